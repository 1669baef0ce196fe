#include "msi/zarith_helpers.h"

#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "windows.h"

namespace ZarithText {

bool Equals(const IZarithStringW& s, const wchar_t* text) { return std::wcscmp(s.c_str(), text ? text : L"") == 0; }

void Keep(IZarithStringW& s, int start, int count) {
  std::wstring t = s.c_str();
  int length = static_cast<int>(t.size());
  if (start < 0 || start > length) start = length;
  if (count < 0 || count > length - start) count = length - start;
  s.assign(t.substr(static_cast<size_t>(start), static_cast<size_t>(count)).c_str());
}

int Find(const IZarithStringW& s, const wchar_t* text, int start) {
  std::wstring t = s.c_str();
  if (!text || start < 0 || start > static_cast<int>(t.size())) return -1;
  size_t at = t.find(text, static_cast<size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int ReverseFind(const IZarithStringW& s, const wchar_t* text, int skip) {
  std::wstring t = s.c_str();
  if (!text || skip < 0 || skip > static_cast<int>(t.size())) return -1;
  size_t n = std::wcslen(text);
  size_t end = t.size() - static_cast<size_t>(skip);  // the match must end by here
  if (n > end) return -1;
  size_t at = t.rfind(text, end - n);
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int ReverseFind(const IZarithStringW& s, wchar_t ch, int skip) {
  wchar_t text[2] = {ch, 0};
  return ReverseFind(s, text, skip);
}

int ReplaceAt(IZarithStringW& s, int pos, int count, const wchar_t* text) {
  std::wstring t = s.c_str();
  int length = static_cast<int>(t.size());
  if (pos < 0 || pos > length) pos = length;
  if (count < 0 || count > length - pos) count = length - pos;
  t.replace(static_cast<size_t>(pos), static_cast<size_t>(count), text ? text : L"");
  s.assign(t.c_str());
  return static_cast<int>(t.size());
}

int ReplaceAll(IZarithStringW& s, const wchar_t* from, const wchar_t* to) {
  if (!from || !*from) return 0;
  std::wstring t = s.c_str();
  std::wstring f = from, r = to ? to : L"";
  int count = 0;
  for (size_t at = t.find(f); at != std::wstring::npos; at = t.find(f, at + r.size())) {
    t.replace(at, f.size(), r);
    ++count;
  }
  if (count) s.assign(t.c_str());
  return count;
}

int AppendFormat(IZarithStringW& s, const wchar_t* format, ...) {
  int step = s.GetCapacityHint() > 0 ? s.GetCapacityHint() : 64;
  std::vector<wchar_t> buffer;
  for (int size = step;; size += step) {
    buffer.resize(static_cast<size_t>(size));
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer.data(), static_cast<size_t>(size), format, args);
    va_end(args);
    if (n >= 0 && n < size) {
      s.append(buffer.data(), 0, n);
      return s.length();
    }
    if (n < -1 || size > (1 << 24)) return -1;
  }
}

}  // namespace ZarithText
