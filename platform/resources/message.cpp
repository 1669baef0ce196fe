// FormatMessage: message templates from a string, a module's message table
// or the system's, with their inserts and escapes.
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../locale/ansi.h"
#include "internal.h"
#include "plat/error.h"
#include "plat/format.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "system_messages.h"
#include "win/core.h"
#include "win/message.h"
#include "win/resource.h"

namespace plat::resources {
namespace {

// How an argument is taken from the caller's list.
enum class ArgKind { Pointer, Int32, Int64 };

struct Directive {
  std::string flags;
  int width = -1;         // -1: none
  int precision = -1;     // -1: none
  bool widthStar = false;
  bool precisionStar = false;
  std::string length;     // h, hh, l, ll, I64, I32, I, w, z, j, t
  char conversion = 's';
};

bool ParseDirective(const std::wstring& spec, Directive& d) {
  size_t i = 0;
  while (i < spec.size() && std::wstring(L"-+ 0#").find(spec[i]) != std::wstring::npos)
    d.flags.push_back(static_cast<char>(spec[i++]));
  if (i < spec.size() && spec[i] == L'*') {
    d.widthStar = true;
    ++i;
  } else {
    while (i < spec.size() && spec[i] >= L'0' && spec[i] <= L'9') {
      d.width = (d.width < 0 ? 0 : d.width) * 10 + (spec[i++] - L'0');
      if (d.width > 4096) return false;
    }
  }
  if (i < spec.size() && spec[i] == L'.') {
    ++i;
    d.precision = 0;
    if (i < spec.size() && spec[i] == L'*') {
      d.precisionStar = true;
      ++i;
    } else {
      while (i < spec.size() && spec[i] >= L'0' && spec[i] <= L'9') {
        d.precision = d.precision * 10 + (spec[i++] - L'0');
        if (d.precision > 4096) return false;
      }
    }
  }
  static const wchar_t* kLengths[] = {L"I64", L"I32", L"ll", L"hh", L"h", L"l", L"I", L"w", L"z", L"j", L"t", L"L"};
  for (const wchar_t* len : kLengths) {
    size_t n = std::wcslen(len);
    if (spec.compare(i, n, len) == 0) {
      for (size_t k = 0; k < n; ++k) d.length.push_back(static_cast<char>(len[k]));
      i += n;
      break;
    }
  }
  if (i + 1 != spec.size()) return false;
  wchar_t c = spec[i];
  if (std::wstring(L"diouxXcCsSpeEfgGaA").find(c) == std::wstring::npos) return false;
  d.conversion = static_cast<char>(c);
  return true;
}

bool Is64(const Directive& d) {
  return d.length == "I64" || d.length == "ll" || d.length == "j" || d.length == "z" || d.length == "t" ||
         d.length == "I";
}

ArgKind KindOf(const Directive& d) {
  switch (d.conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c': case 'C':
      return Is64(d) ? ArgKind::Int64 : ArgKind::Int32;
    default:
      return ArgKind::Pointer;
  }
}

// One element of a parsed template.
struct Piece {
  enum Type { Text, Insert, Stop } type = Text;
  std::wstring text;  // literal text, or the raw insert for IGNORE_INSERTS
  int index = 0;
  Directive directive;
  bool hard = false;  // a %n line break, kept under every width rule
};

// One printf directive of the run-time's formatter.
std::wstring FormatNumber(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring out;
  if (plat::FormatW(out, format, args) < 0) out.clear();
  va_end(args);
  return out;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Parses a template. Literal line breaks are marked with '\n' pieces so the
// width rules can treat them; %n becomes a hard "\r\n".
bool ParseTemplate(const std::wstring& tmpl, bool ignoreInserts, std::vector<Piece>& pieces) {
  std::wstring text;
  auto flush = [&] {
    if (!text.empty()) pieces.push_back(Piece{Piece::Text, text, 0, {}});
    text.clear();
  };
  for (size_t i = 0; i < tmpl.size(); ++i) {
    wchar_t c = tmpl[i];
    if (c != L'%') {
      text.push_back(c);
      continue;
    }
    if (i + 1 >= tmpl.size()) break;  // a lone % at the end is dropped
    wchar_t n = tmpl[++i];
    if (IsDigit(n) && n != L'0') {
      size_t start = i - 1;
      int index = n - L'0';
      if (i + 1 < tmpl.size() && IsDigit(tmpl[i + 1])) index = index * 10 + (tmpl[++i] - L'0');
      std::wstring spec = L"s";
      if (i + 1 < tmpl.size() && tmpl[i + 1] == L'!') {
        size_t close = tmpl.find(L'!', i + 2);
        if (close == std::wstring::npos) return false;
        spec = tmpl.substr(i + 2, close - (i + 2));
        i = close;
      }
      if (ignoreInserts) {
        text += tmpl.substr(start, i + 1 - start);
        continue;
      }
      Piece p;
      p.type = Piece::Insert;
      p.index = index;
      if (!ParseDirective(spec, p.directive)) return false;
      flush();
      pieces.push_back(std::move(p));
      continue;
    }
    switch (n) {
      case L'0':
        flush();
        pieces.push_back(Piece{Piece::Stop, {}, 0, {}});
        return true;
      case L'n':
        flush();
        pieces.push_back(Piece{Piece::Text, L"\r\n", 0, {}, true});
        break;
      case L'r':
        text.push_back(L'\r');
        break;
      case L't':
        text.push_back(L'\t');
        break;
      default:
        // %%, "% ", "%.", "%!" and any other character stand for themselves.
        text.push_back(n);
        break;
    }
  }
  flush();
  return true;
}

struct Args {
  bool narrow = false;  // the A form: %s is a narrow string
  std::vector<ULONG_PTR> values;  // by index - 1
};

std::wstring Widen(const char* s) { return plat::ansi::ToWide(s, 0); }

std::wstring Pad(std::wstring body, const Directive& d, int width) {
  if (width > 0 && static_cast<int>(body.size()) < width) {
    bool left = d.flags.find('-') != std::string::npos;
    std::wstring fill(static_cast<size_t>(width) - body.size(), L' ');
    body = left ? body + fill : fill + body;
  }
  return body;
}

// Formats one insert; a '*' width or precision takes the argument at the
// insert's index and the value the one after it.
std::wstring FormatInsert(const Piece& p, const Args& args) {
  const Directive& d = p.directive;
  size_t at = static_cast<size_t>(p.index - 1);
  auto take = [&]() -> ULONG_PTR { return at < args.values.size() ? args.values[at++] : 0; };
  int width = d.width, precision = d.precision;
  if (d.widthStar) width = static_cast<int>(static_cast<INT_PTR>(take()));
  if (d.precisionStar) precision = static_cast<int>(static_cast<INT_PTR>(take()));
  if (width > 4096) width = 4096;
  if (precision > 4096) precision = 4096;
  ULONG_PTR v = take();
  switch (d.conversion) {
    case 's':
    case 'S': {
      bool narrowArg = d.length == "h" ? true : (d.length == "l" || d.length == "w") ? false
                       : (d.conversion == 'S') != args.narrow;
      std::wstring s;
      if (v == 0) {
        s = L"(null)";
      } else if (narrowArg) {
        s = Widen(reinterpret_cast<const char*>(v));
      } else {
        s = reinterpret_cast<const wchar_t*>(v);
      }
      if (precision >= 0 && static_cast<size_t>(precision) < s.size()) s.resize(static_cast<size_t>(precision));
      return Pad(s, d, width);
    }
    case 'c':
    case 'C': {
      bool narrowArg = d.length == "h" ? true : (d.length == "l" || d.length == "w") ? false
                       : (d.conversion == 'C') != args.narrow;
      std::wstring s;
      if (narrowArg) {
        char ch = static_cast<char>(v & 0xFF);
        s = Widen(std::string(1, ch).c_str());
      } else {
        s.push_back(static_cast<wchar_t>(v & 0xFFFF));
      }
      return Pad(s, d, width);
    }
    case 'p': {
      wchar_t buf[32];
      std::swprintf(buf, 32, L"%016llX", static_cast<unsigned long long>(v));
      return Pad(buf, d, width);
    }
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': {
      std::wstring fmt = L"%";
      for (char f : d.flags) fmt.push_back(static_cast<wchar_t>(f));
      if (width >= 0) fmt += std::to_wstring(width);
      if (precision >= 0) fmt += L"." + std::to_wstring(precision);
      fmt += L"ll";
      fmt.push_back(static_cast<wchar_t>(d.conversion));
      bool wide = KindOf(d) == ArgKind::Int64;
      bool isSigned = d.conversion == 'd' || d.conversion == 'i';
      long long sv;
      unsigned long long uv;
      if (d.length == "hh") {
        sv = static_cast<signed char>(v);
        uv = static_cast<unsigned char>(v);
      } else if (d.length == "h") {
        sv = static_cast<short>(v);
        uv = static_cast<unsigned short>(v);
      } else if (wide) {
        sv = static_cast<long long>(v);
        uv = static_cast<unsigned long long>(v);
      } else {
        sv = static_cast<int32_t>(v);
        uv = static_cast<uint32_t>(v);
      }
      std::wstring out = isSigned ? FormatNumber(fmt.c_str(), sv) : FormatNumber(fmt.c_str(), uv);
      return out;
    }
    default:
      // Floating-point conversions are not supported by FormatMessage.
      return std::wstring();
  }
}

// Replaces literal line breaks (not the ones %n made) with blanks, then
// breaks lines longer than the width at blanks.
std::wstring ApplyWidth(const std::vector<std::pair<std::wstring, bool>>& parts, DWORD width) {
  std::wstring out;
  for (const auto& [text, literal] : parts) {
    if (!literal || width == 0) {
      out += text;
      continue;
    }
    for (size_t i = 0; i < text.size(); ++i) {
      wchar_t c = text[i];
      if (c == L'\r' || c == L'\n') {
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        out.push_back(L' ');
      } else {
        out.push_back(c);
      }
    }
  }
  if (width == 0 || width == FORMAT_MESSAGE_MAX_WIDTH_MASK) return out;
  std::wstring wrapped;
  size_t lineStart = 0;
  size_t i = 0;
  while (i < out.size()) {
    if (out.compare(i, 2, L"\r\n") == 0) {
      wrapped += L"\r\n";
      i += 2;
      lineStart = wrapped.size();
      continue;
    }
    // The next word and the blanks before it.
    size_t j = i;
    while (j < out.size() && out[j] == L' ') ++j;
    size_t k = j;
    while (k < out.size() && out[k] != L' ' && out.compare(k, 2, L"\r\n") != 0) ++k;
    size_t lineLength = wrapped.size() - lineStart;
    if (lineLength > 0 && lineLength + (k - i) > width && k > j) {
      wrapped += L"\r\n";
      lineStart = wrapped.size();
      wrapped.append(out, j, k - j);
    } else {
      wrapped.append(out, i, k - i);
    }
    i = k;
  }
  return wrapped;
}

// The whole formatting of a template; false with the last error set.
bool Format(const std::wstring& tmpl, DWORD flags, va_list* vaArgs, bool narrow, std::wstring& result) {
  bool ignore = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  std::vector<Piece> pieces;
  if (!ParseTemplate(tmpl, ignore, pieces)) return Fail(ERROR_INVALID_PARAMETER, false);
  // Which argument slots are used and how wide each is.
  int maxIndex = 0;
  std::map<int, ArgKind> kinds;
  for (const auto& p : pieces) {
    if (p.type != Piece::Insert) continue;
    int i = p.index;
    if (p.directive.widthStar) kinds.emplace(i++, ArgKind::Int32);
    if (p.directive.precisionStar) kinds.emplace(i++, ArgKind::Int32);
    kinds.emplace(i, KindOf(p.directive));
    if (i > maxIndex) maxIndex = i;
  }
  Args args;
  args.narrow = narrow;
  if (maxIndex > 0) {
    if (!vaArgs) return Fail(ERROR_INVALID_PARAMETER, false);
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      auto* array = reinterpret_cast<const DWORD_PTR*>(vaArgs);
      args.values.assign(array, array + maxIndex);
    } else {
      for (int i = 1; i <= maxIndex; ++i) {
        auto it = kinds.find(i);
        ArgKind k = it == kinds.end() ? ArgKind::Pointer : it->second;
        if (k == ArgKind::Int32)
          args.values.push_back(static_cast<ULONG_PTR>(static_cast<uint32_t>(va_arg(*vaArgs, int))));
        else if (k == ArgKind::Int64)
          args.values.push_back(static_cast<ULONG_PTR>(va_arg(*vaArgs, long long)));
        else
          args.values.push_back(reinterpret_cast<ULONG_PTR>(va_arg(*vaArgs, void*)));
      }
    }
  }
  std::vector<std::pair<std::wstring, bool>> parts;
  for (const auto& p : pieces) {
    if (p.type == Piece::Stop) break;
    if (p.type == Piece::Text) {
      parts.emplace_back(p.text, !p.hard);
    } else {
      parts.emplace_back(FormatInsert(p, args), false);
    }
  }
  result = ApplyWidth(parts, flags & FORMAT_MESSAGE_MAX_WIDTH_MASK);
  return true;
}

bool IsNeutralRequest(DWORD language) {
  WORD primary = PRIMARYLANGID(language);
  WORD sub = SUBLANGID(language);
  return primary == LANG_NEUTRAL && (sub == SUBLANG_NEUTRAL || sub == SUBLANG_DEFAULT || sub == SUBLANG_SYS_DEFAULT);
}

// The template of a message from a module's message table.
bool ModuleTemplate(HMODULE module, DWORD id, DWORD language, std::wstring& tmpl) {
  HRSRC r = FindResourceExW(module, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), static_cast<WORD>(language));
  if (!r) {
    if (GetLastError() != ERROR_RESOURCE_LANG_NOT_FOUND) SetLastError(ERROR_MR_MID_NOT_FOUND);
    return false;
  }
  HGLOBAL g = LoadResource(module, r);
  DWORD size = SizeofResource(module, r);
  if (!g) return false;
  std::u16string unicodeText;
  std::string ansiText;
  bool unicode = false;
  if (!res::FindMessage({static_cast<const uint8_t*>(LockResource(g)), size}, id, unicodeText, ansiText, unicode))
    return false;
  tmpl = unicode ? FromUtf16(unicodeText) : plat::ansi::ToWide(ansiText, 0);
  return true;
}

bool SystemTemplate(DWORD id, DWORD language, std::wstring& tmpl) {
  WORD lang;
  if (IsNeutralRequest(language)) {
    lang = PRIMARYLANGID(Machine().userUiLanguage);
    if (!HasSystemMessageLanguage(lang)) lang = LANG_ENGLISH;
  } else {
    lang = PRIMARYLANGID(language);
    if (!HasSystemMessageLanguage(lang)) return Fail(ERROR_RESOURCE_LANG_NOT_FOUND, false);
  }
  const wchar_t* text = SystemMessage(id, lang);
  if (!text) text = SystemMessage(id, LANG_ENGLISH);
  if (!text) return Fail(ERROR_MR_MID_NOT_FOUND, false);
  tmpl = text;
  return true;
}

// Everything but the output: the formatted text, or false with the error.
bool Produce(DWORD flags, LPCVOID source, DWORD id, DWORD language, va_list* args, bool narrow,
             std::wstring& result) {
  std::wstring tmpl;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) return Fail(ERROR_INVALID_PARAMETER, false);
    tmpl = narrow ? plat::ansi::ToWide(static_cast<const char*>(source), 0) : static_cast<const wchar_t*>(source);
  } else if (flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM)) {
    bool found = false;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
      HMODULE module = static_cast<HMODULE>(const_cast<void*>(source));
      found = ModuleTemplate(module, id, language, tmpl);
      if (!found && (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND))
        return false;
    }
    if (!found && !SystemTemplate(id, language, tmpl)) return false;
  } else {
    return Fail(ERROR_INVALID_PARAMETER, false);
  }
  return Format(tmpl, flags, args, narrow, result);
}

}  // namespace
}  // namespace plat::resources

using namespace plat;
using namespace plat::resources;

extern "C" {

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                            DWORD size, va_list* arguments) {
  if (!buffer) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) *reinterpret_cast<LPWSTR*>(buffer) = nullptr;
  std::wstring text;
  if (!Produce(flags, source, messageId, languageId, arguments, false, text)) return 0;
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    size_t chars = text.size() + 1 > size ? text.size() + 1 : size;
    auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, chars * sizeof(wchar_t)));
    if (!out) return 0;
    text.copy(out, text.size());
    out[text.size()] = 0;
    *reinterpret_cast<LPWSTR*>(buffer) = out;
  } else {
    if (text.size() + 1 > size) return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
  }
  return static_cast<DWORD>(text.size());
}

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                            DWORD size, va_list* arguments) {
  if (!buffer) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) *reinterpret_cast<LPSTR*>(buffer) = nullptr;
  std::wstring text;
  if (!Produce(flags, source, messageId, languageId, arguments, true, text)) return 0;
  std::string narrow = plat::ansi::FromWide(text, 0);
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    size_t bytes = narrow.size() + 1 > size ? narrow.size() + 1 : size;
    auto* out = static_cast<LPSTR>(LocalAlloc(LMEM_FIXED, bytes));
    if (!out) return 0;
    narrow.copy(out, narrow.size());
    out[narrow.size()] = 0;
    *reinterpret_cast<LPSTR*>(buffer) = out;
  } else {
    if (narrow.size() + 1 > size) return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
    narrow.copy(buffer, narrow.size());
    buffer[narrow.size()] = 0;
  }
  return static_cast<DWORD>(narrow.size());
}

}  // extern "C"
