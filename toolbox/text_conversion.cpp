#include "toolbox/text_conversion.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "logging/errors.h"
#include "toolbox/locale.h"
#include "toolbox/os_services.h"
#include "toolbox/registry_wrappers.h"

namespace OstraToolbox {

namespace {

constexpr DWORD kFormatRoomStep = 128;

// One insert of a message template: its number and what its format reads.
struct Insert {
  int index;
  int starCount;           // '*' widths and precisions read the next arguments
  detail::InsertKind kind;
  bool anyKind;            // %p and the like read the value as it is
};

// The inserts of a FormatMessageW template, in order.
std::vector<Insert> ScanInserts(const wchar_t* tmpl) {
  std::vector<Insert> inserts;
  for (const wchar_t* p = tmpl; *p; ++p) {
    if (*p != L'%') continue;
    wchar_t next = p[1];
    if (next == L'0') break;
    if (next < L'1' || next > L'9') {
      if (next) ++p;  // "%%", "%n", "%!" and kin are one unit
      continue;
    }
    int index = next - L'0';
    p += 1;
    if (p[1] >= L'0' && p[1] <= L'9') {
      index = index * 10 + (p[1] - L'0');
      ++p;
    }
    Insert insert{index, 0, detail::InsertKind::WideText, false};
    if (p[1] == L'!') {
      const wchar_t* f = p + 2;
      const wchar_t* end = f;
      while (*end && *end != L'!') ++end;
      std::wstring format(f, end);
      for (wchar_t c : format)
        if (c == L'*') ++insert.starCount;
      wchar_t conversion = format.empty() ? L's' : format.back();
      bool narrow = format.find(L'h') != std::wstring::npos;
      switch (conversion) {
        case L's':
          insert.kind = narrow ? detail::InsertKind::NarrowText : detail::InsertKind::WideText;
          break;
        case L'S':
          insert.kind = format.find(L'l') != std::wstring::npos || format.find(L'w') != std::wstring::npos
                            ? detail::InsertKind::WideText
                            : detail::InsertKind::NarrowText;
          break;
        case L'p':
          insert.anyKind = true;
          break;
        default:
          insert.kind = detail::InsertKind::Number;
          break;
      }
      p = *end ? end : end - 1;
    }
    inserts.push_back(insert);
  }
  return inserts;
}

// The highest argument a template reads.
int HighestArgument(const std::vector<Insert>& inserts) {
  int highest = 0;
  for (const auto& insert : inserts)
    if (insert.index + insert.starCount > highest) highest = insert.index + insert.starCount;
  return highest;
}

// FormatMessageW into a growing string.
int FormatInto(std::wstring& out, const wchar_t* tmpl, DWORD flags, va_list* args) {
  DWORD room = kFormatRoomStep;
  for (;;) {
    out.assign(room, L'\0');
    va_list copy;
    DWORD length;
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, tmpl, 0, 0, out.data(), room, args);
    } else {
      va_copy(copy, *args);
      length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, tmpl, 0, 0, out.data(), room, &copy);
      va_end(copy);
    }
    if (length != 0) {
      out.resize(length);
      return static_cast<int>(length);
    }
    DWORD error = GetLastError();
    out.clear();
    if (error != ERROR_INSUFFICIENT_BUFFER) return -static_cast<int>(error);
    room += kFormatRoomStep;
  }
}

}  // namespace

int FormatMessageString(std::wstring& out, const wchar_t* tmpl, int argumentCount, va_list args) {
  out.clear();
  if (!tmpl) return -static_cast<int>(ERROR_INVALID_PARAMETER);
  if (HighestArgument(ScanInserts(tmpl)) > argumentCount) return -static_cast<int>(ERROR_INVALID_PARAMETER);
  va_list copy;
  va_copy(copy, args);
  int result = FormatInto(out, tmpl, 0, &copy);
  va_end(copy);
  return result;
}

namespace detail {

int FormatMessageArray(std::wstring& out, const wchar_t* tmpl, const InsertArgument* args, int count) {
  out.clear();
  if (!tmpl) return -static_cast<int>(ERROR_INVALID_PARAMETER);
  std::vector<Insert> inserts = ScanInserts(tmpl);
  if (HighestArgument(inserts) > count) return -static_cast<int>(ERROR_INVALID_PARAMETER);
  for (const auto& insert : inserts) {
    for (int i = 0; i < insert.starCount; ++i)
      if (args[insert.index - 1 + i].kind != InsertKind::Number) return -static_cast<int>(ERROR_INVALID_PARAMETER);
    const InsertArgument& value = args[insert.index - 1 + insert.starCount];
    if (!insert.anyKind && value.kind != insert.kind) return -static_cast<int>(ERROR_INVALID_PARAMETER);
  }
  std::vector<DWORD_PTR> values(static_cast<size_t>(count) + 1, 0);
  for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = args[i].value;
  return FormatInto(out, tmpl, FORMAT_MESSAGE_ARGUMENT_ARRAY, reinterpret_cast<va_list*>(values.data()));
}

}  // namespace detail

void WideToMultiByteString(const wchar_t* text, std::string& out, UINT codePage) {
  if (!text) {
    out.clear();
    return;
  }
  int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size == 0) ReportLastWindowsError(L"WideCharToMultiByte");
  out.assign(static_cast<size_t>(size), '\0');
  int written = WideCharToMultiByte(codePage, 0, text, -1, out.data(), size, nullptr, nullptr);
  if (written == 0) {
    out.clear();
    ReportLastWindowsError(L"WideCharToMultiByte");
  }
  out.resize(static_cast<size_t>(written - 1));
}

void MultiByteToWideString(const char* text, std::wstring& out, UINT codePage) {
  if (!text) {
    out.clear();
    return;
  }
  int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (size == 0) ReportLastWindowsError(L"MultiByteToWideChar");
  out.assign(static_cast<size_t>(size), L'\0');
  int written = MultiByteToWideChar(codePage, 0, text, -1, out.data(), size);
  if (written == 0) {
    out.clear();
    ReportLastWindowsError(L"MultiByteToWideChar");
  }
  out.resize(static_cast<size_t>(written - 1));
}

bool ReadLine(ScopedFilePtr& file, std::wstring& line) {
  line.clear();
  FILE* stream = file.Get();
  if (!stream) return false;
  std::string bytes;
  bool any = false;
  char chunk[256];
  for (;;) {
    chunk[254] = '\0';
    if (!std::fgets(chunk, sizeof chunk, stream)) {
      if (std::ferror(stream)) {
        int error = errno;
        MultiByteToWideString(bytes.c_str(), line, CP_ACP);
        RaiseCRuntimeErrorCode(L"fgets", error);
      }
      break;
    }
    any = true;
    bytes += chunk;
    // A full chunk that did not reach the line's end: the line goes on.
    if (chunk[254] == '\0' || chunk[254] == '\n') break;
  }
  if (!any) return false;
  if (!bytes.empty() && bytes.back() == '\n') {
    bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  MultiByteToWideString(bytes.c_str(), line, CP_ACP);
  return true;
}

int GetIEVersion() {
  int version = 0;
  try {
    HKEY key = nullptr;
    if (OstraRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", KEY_READ, &key) !=
        ERROR_SUCCESS)
      return 0;
    // Internet Explorer 10 and later keep "Version" at 9.x and say the real
    // version in "svcVersion".
    std::wstring text;
    if (OstraRegQueryValueEx(key, L"svcVersion", text) != ERROR_SUCCESS || text.empty())
      OstraRegQueryValueEx(key, L"Version", text);
    RegCloseKey(key);
    for (wchar_t c : text) {
      if (c < L'0' || c > L'9') break;
      version = version * 10 + (c - L'0');
      if (version > 100000) break;
    }
  } catch (...) {
    AddMessageToDebugLog(L"%s: Unexpected error trying to read IE version from registry.",
                         L"OstraToolbox::GetIEVersion");
  }
  return version;
}

void GetWindowsInstaller45PackageName(std::wstring& out) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return;
  if (info.dwMajorVersion == 5)
    out = info.dwMinorVersion == 1 ? L"WindowsXP-KB942288-v3-x86.exe" : L"WindowsServer2003-KB942288-v4-x86.exe";
  else if (info.dwMajorVersion == 6)
    out = IsWow64() ? L"Windows6.0-KB942288-v2-x64.msu" : L"Windows6.0-KB942288-v2-x86.msu";
}

bool ScopedFilePtr::ReadLine(std::wstring& line) { return OstraToolbox::ReadLine(*this, line); }

}  // namespace OstraToolbox
