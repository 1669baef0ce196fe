// Command lines of installations: PROPERTY=value pairs separated by blanks. A
// value may be quoted, with "" standing for one quote inside; the last of
// several settings of one property wins.
#include "session.h"

namespace plat::msi {

UINT ParseCommandLine(const std::wstring& text, std::map<std::wstring, std::wstring>& properties) {
  size_t i = 0, n = text.size();
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  for (;;) {
    while (i < n && blank(text[i])) ++i;
    if (i >= n) return ERROR_SUCCESS;
    size_t start = i;
    while (i < n && text[i] != L'=' && !blank(text[i]) && text[i] != L'"') ++i;
    std::wstring name = text.substr(start, i - start);
    while (i < n && blank(text[i])) ++i;
    if (name.empty() || i >= n || text[i] != L'=') return ERROR_INVALID_COMMAND_LINE;
    ++i;
    while (i < n && blank(text[i])) ++i;
    std::wstring value;
    bool quoted = false;
    while (i < n) {
      wchar_t c = text[i];
      if (c == L'"') {
        if (quoted && i + 1 < n && text[i + 1] == L'"') {
          value += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && blank(c)) break;
      value += c;
      ++i;
    }
    if (quoted) return ERROR_INVALID_COMMAND_LINE;
    properties[name] = value;
  }
}

}  // namespace plat::msi
