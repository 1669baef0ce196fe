// Message boxes: logged and answered without a person.
#include <cstdio>
#include <deque>
#include <mutex>

#include "../locale/ansi.h"
#include "plat/msgbox.h"
#include "plat/strconv.h"
#include "win/message.h"

namespace plat {
namespace {

std::mutex g_lock;
std::deque<int>& Script() {
  static auto* q = new std::deque<int>;
  return *q;
}
std::vector<ShownMessageBox>& Shown() {
  static auto* v = new std::vector<ShownMessageBox>;
  return *v;
}

// The button a box of this type answers with when nobody presses one.
int DefaultAnswer(UINT type) {
  static const int kButtons[][3] = {
      {IDOK, 0, 0},                     // MB_OK
      {IDOK, IDCANCEL, 0},              // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},     // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},          // MB_YESNOCANCEL
      {IDYES, IDNO, 0},                 // MB_YESNO
      {IDRETRY, IDCANCEL, 0},           // MB_RETRYCANCEL
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
  };
  UINT set = type & MB_TYPEMASK;
  if (set > 6) set = 0;
  UINT def = (type & MB_DEFMASK) >> 8;
  const int* buttons = kButtons[set];
  int count = buttons[2] ? 3 : buttons[1] ? 2 : 1;
  bool help = (type & MB_HELP) != 0;
  if (help && static_cast<int>(def) == count) return IDHELP;
  if (static_cast<int>(def) >= count) def = 0;  // no such button: the first one
  return buttons[def];
}

int Show(LPCWSTR text, LPCWSTR caption, UINT type) {
  std::wstring t = text ? text : L"";
  std::wstring c = caption ? caption : L"Error";
  int answer;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!Script().empty()) {
      answer = Script().front();
      Script().pop_front();
    } else {
      answer = DefaultAnswer(type);
    }
    Shown().push_back(ShownMessageBox{c, t, type, answer});
  }
  std::string line = "MessageBox: " + ToUtf8(c) + ": " + ToUtf8(t) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return answer;
}

}  // namespace

void ScriptMessageBoxAnswers(std::vector<int> answers) {
  std::lock_guard<std::mutex> guard(g_lock);
  Script().assign(answers.begin(), answers.end());
}

std::vector<ShownMessageBox> TakeShownMessageBoxes() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<ShownMessageBox> out;
  out.swap(Shown());
  return out;
}

}  // namespace plat

extern "C" {

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) { return plat::Show(text, caption, type); }

int WINAPI MessageBoxExW(HWND, LPCWSTR text, LPCWSTR caption, UINT type, WORD) {
  return plat::Show(text, caption, type);
}

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  std::wstring t = text ? plat::ansi::ToWide(text, 0) : L"";
  std::wstring c = caption ? plat::ansi::ToWide(caption, 0) : L"Error";
  return plat::Show(t.c_str(), c.c_str(), type);
}

}  // extern "C"
