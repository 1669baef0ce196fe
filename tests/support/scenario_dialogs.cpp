// The driver's person for the common dialogs.
#include "support/scenario_dialogs.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "plat/commdlg.h"
#include "support/scenario.h"

namespace tests {
namespace {

struct Answer {
  std::deque<DialogStep> steps;
  HWND dialog = nullptr;  // the dialog it answers, once one went idle
  bool cancelled = false;
};

std::mutex g_lock;
std::deque<Answer>& Answers() {
  static auto* a = new std::deque<Answer>;
  return *a;
}

void OnIdle(HWND dialog) {
  DialogStep step;
  bool stuck = false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto& answers = Answers();
    // An answer whose dialog has gone is done.
    while (!answers.empty() && answers.front().dialog && !IsWindow(answers.front().dialog)) {
      if (!answers.front().steps.empty()) ADD_FAILURE() << "a dialog ended with steps of its answer left";
      answers.pop_front();
    }
    if (answers.empty()) return;
    Answer& a = answers.front();
    if (!a.dialog) a.dialog = dialog;
    if (a.dialog != dialog) return;  // a dialog above the one answered
    if (a.steps.empty()) {
      stuck = !a.cancelled;
      a.cancelled = true;
    } else {
      step = std::move(a.steps.front());
      a.steps.pop_front();
    }
  }
  if (stuck) {
    ADD_FAILURE() << "a dialog stayed open after its answer";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  if (step) step(dialog);
  // The loop goes idle again after this, even when the step gave it nothing to do.
  if (IsWindow(dialog)) PostMessageW(dialog, WM_NULL, 0, 0);
}

void Queue(std::deque<DialogStep> steps) {
  std::lock_guard<std::mutex> guard(g_lock);
  Answers().push_back(Answer{std::move(steps)});
  plat::SetCommonDialogPerson(&OnIdle);
}

}  // namespace

DialogStep TypeInto(int controlId, const std::wstring& text) {
  return [controlId, text](HWND dialog) {
    HWND control = GetDlgItem(dialog, controlId);
    ASSERT_NE(control, nullptr) << "no control " << controlId;
    Click(control);
    PumpUntilIdle(dialog);  // keys go where the focus is when they are sent
    Press('A', {VK_CONTROL});
    Type(text);
  };
}

DialogStep PressKey(UINT vk) {
  return [vk](HWND) { Press(vk); };
}

void AnswerNextDialog(std::deque<DialogStep> steps) { Queue(std::move(steps)); }

void AnswerNextFileDialog(const std::wstring& name) { Queue({TypeInto(edt1, name), PressKey(VK_RETURN)}); }

void AnswerNextFolderDialog(const std::wstring& folder) {
  Queue({[folder](HWND dialog) {
    // The folder box, when the browser shows one.
    HWND box = GetDlgItem(dialog, 14150);
    if (box && IsWindowVisible(box)) {
      TypeInto(14150, folder)(dialog);
      return;
    }
    // Else the list, from its top: the drive, then each folder in turn.
    HWND list = GetDlgItem(dialog, 14147);
    ASSERT_NE(list, nullptr);
    Click(list, POINT{2, 2});
    PumpUntilIdle(dialog);
    for (int i = 0; i < 64; ++i) Press(VK_LEFT);
    std::vector<std::wstring> parts;
    size_t at = 0;
    while (at < folder.size()) {
      size_t slash = folder.find(L'\\', at);
      std::wstring part = folder.substr(at, slash == std::wstring::npos ? std::wstring::npos : slash - at);
      if (!part.empty()) parts.push_back(part);
      if (slash == std::wstring::npos) break;
      at = slash + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      Type(parts[i]);  // each folder shown starts a new search
      if (i + 1 < parts.size()) Press(VK_RIGHT);
    }
  },
         PressKey(VK_RETURN)});
}

void CancelNextDialog() { Queue({PressKey(VK_ESCAPE)}); }

bool ForgetDialogAnswers() {
  std::lock_guard<std::mutex> guard(g_lock);
  bool none = true;
  for (const Answer& a : Answers()) none = none && a.steps.empty();
  Answers().clear();
  plat::SetCommonDialogPerson({});
  return none;
}

}  // namespace tests
