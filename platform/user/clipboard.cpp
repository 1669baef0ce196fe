// The clipboard: text for every process of the machine folder. What is on
// it lives in a file of the machine ("clipboard": the owner's handle, then
// the text in UTF-16LE), replaced whole by a rename, so a reader sees the
// old text or the new, never a mix. Opening it takes an exclusive lock on a
// file beside it, so one window of the machine has it open at a time.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "plat/error.h"
#include "plat/machine.h"
#include "windows.h"

namespace {

struct Clipboard {
  std::mutex lock;
  bool open = false;
  DWORD tid = 0;
  HWND window = nullptr;
  int lockFd = -1;
  std::vector<HGLOBAL> handedOut;  // what GetClipboardData gave, freed when the text changes
};

void ForgetOpenState();

Clipboard& Board() {
  static Clipboard* b = [] {
    plat::OnMachineReset(&ForgetOpenState);
    return new Clipboard;
  }();
  return *b;
}

std::string DataPath() { return plat::MachineRoot() + "/clipboard"; }

void FreeHandedOut(Clipboard& b) {
  for (HGLOBAL h : b.handedOut) GlobalFree(h);
  b.handedOut.clear();
}

void ForgetOpenState() {
  Clipboard& b = Board();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.lockFd >= 0) close(b.lockFd);
  b.lockFd = -1;
  b.open = false;
  b.window = nullptr;
  FreeHandedOut(b);
}

struct Content {
  uint32_t owner = 0;
  std::u16string text;
  bool present = false;
};

Content Read() {
  Content c;
  std::ifstream in(DataPath(), std::ios::binary);
  if (!in) return c;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 4) return c;
  std::memcpy(&c.owner, bytes.data(), 4);
  c.text.resize((bytes.size() - 4) / 2);
  std::memcpy(c.text.data(), bytes.data() + 4, c.text.size() * 2);
  c.present = true;
  return c;
}

bool Write(HWND owner, const std::u16string* text) {
  std::string path = DataPath();
  if (!text) {
    std::remove(path.c_str());
    return true;
  }
  std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner));
    out.write(reinterpret_cast<const char*>(&handle), 4);
    out.write(reinterpret_cast<const char*>(text->data()), static_cast<std::streamsize>(text->size() * 2));
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// The clipboard is open on the calling thread.
bool OpenHere(Clipboard& b) { return b.open && b.tid == GetCurrentThreadId(); }

}  // namespace

extern "C" {

BOOL WINAPI OpenClipboard(HWND owner) {
  Clipboard& b = Board();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.open) {
    if (b.tid == GetCurrentThreadId()) {
      b.window = owner;
      return TRUE;
    }
    return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  int fd = open((DataPath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return plat::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return plat::Fail(ERROR_ACCESS_DENIED, FALSE);  // another process has it open
  }
  b.lockFd = fd;
  b.open = true;
  b.tid = GetCurrentThreadId();
  b.window = owner;
  return TRUE;
}

BOOL WINAPI CloseClipboard() {
  Clipboard& b = Board();
  std::lock_guard<std::mutex> guard(b.lock);
  if (!OpenHere(b)) return plat::Fail(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
  close(b.lockFd);
  b.lockFd = -1;
  b.open = false;
  b.window = nullptr;
  return TRUE;
}

BOOL WINAPI EmptyClipboard() {
  Clipboard& b = Board();
  std::lock_guard<std::mutex> guard(b.lock);
  if (!OpenHere(b)) return plat::Fail(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
  FreeHandedOut(b);
  return Write(b.window, nullptr) ? TRUE : plat::Fail(ERROR_ACCESS_DENIED, FALSE);
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE data) {
  Clipboard& b = Board();
  std::lock_guard<std::mutex> guard(b.lock);
  if (!OpenHere(b)) return plat::Fail(ERROR_CLIPBOARD_NOT_OPEN, HANDLE{nullptr});
  // Text only, given at once: delayed rendering and other formats are not kept.
  if ((format != CF_UNICODETEXT && format != CF_TEXT) || !data) return plat::Fail(ERROR_NOT_SUPPORTED, HANDLE{nullptr});
  const void* p = GlobalLock(data);
  if (!p) return plat::Fail(ERROR_INVALID_HANDLE, HANDLE{nullptr});
  SIZE_T bytes = GlobalSize(data);
  std::u16string text;
  if (format == CF_UNICODETEXT) {
    const auto* units = static_cast<const wchar_t*>(p);
    for (SIZE_T i = 0; i < bytes / sizeof(wchar_t) && units[i]; ++i) text.push_back(static_cast<char16_t>(units[i]));
  } else {
    const auto* chars = static_cast<const char*>(p);
    int n = static_cast<int>(strnlen(chars, bytes));
    std::wstring wide(static_cast<size_t>(n), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, chars, n, wide.data(), n)));
    for (wchar_t c : wide) text.push_back(static_cast<char16_t>(c));
  }
  GlobalUnlock(data);
  if (!Write(b.window, &text)) return plat::Fail(ERROR_ACCESS_DENIED, HANDLE{nullptr});
  // The system owns the data now; the text is kept, the memory given back.
  GlobalFree(data);
  FreeHandedOut(b);
  return data;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  Clipboard& b = Board();
  std::lock_guard<std::mutex> guard(b.lock);
  if (!OpenHere(b)) return plat::Fail(ERROR_CLIPBOARD_NOT_OPEN, HANDLE{nullptr});
  Content c = Read();
  if (!c.present || (format != CF_UNICODETEXT && format != CF_TEXT)) return plat::Fail(0, HANDLE{nullptr});
  HGLOBAL h;
  if (format == CF_UNICODETEXT) {
    h = GlobalAlloc(GMEM_MOVEABLE, (c.text.size() + 1) * sizeof(wchar_t));
    if (!h) return nullptr;
    auto* out = static_cast<wchar_t*>(GlobalLock(h));
    for (size_t i = 0; i < c.text.size(); ++i) out[i] = static_cast<wchar_t>(c.text[i]);
    out[c.text.size()] = 0;
  } else {
    std::wstring wide(c.text.begin(), c.text.end());
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    h = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(n) + 1);
    if (!h) return nullptr;
    auto* out = static_cast<char*>(GlobalLock(h));
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out, n, nullptr, nullptr);
    out[n] = 0;
  }
  GlobalUnlock(h);
  b.handedOut.push_back(h);
  return h;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  if (format != CF_UNICODETEXT && format != CF_TEXT) return FALSE;
  return Read().present ? TRUE : FALSE;
}

HWND WINAPI GetClipboardOwner() {
  Content c = Read();
  return c.present ? reinterpret_cast<HWND>(static_cast<uintptr_t>(c.owner)) : nullptr;
}

HWND WINAPI GetOpenClipboardWindow() {
  Clipboard& b = Board();
  std::lock_guard<std::mutex> guard(b.lock);
  return b.open ? b.window : nullptr;
}

}  // extern "C"

namespace plat {

bool PutClipboardText(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  bool put = false;
  if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
    auto* p = static_cast<wchar_t*>(GlobalLock(h));
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = 0;
    GlobalUnlock(h);
    put = SetClipboardData(CF_UNICODETEXT, h) != nullptr;
    if (!put) GlobalFree(h);
  }
  CloseClipboard();
  return put;
}

bool TakeClipboardText(HWND owner, std::wstring& text) {
  text.clear();
  if (!OpenClipboard(owner)) return false;
  bool got = false;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      text = p;
      got = true;
    }
    GlobalUnlock(h);
  }
  CloseClipboard();
  return got;
}

}  // namespace plat
