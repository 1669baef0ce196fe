// Code pages. The single- and double-byte pages come from glibc's iconv,
// read once into tables so that every conversion is a lookup and the error
// rules (invalid bytes, the default character) are ours, as on Windows.
// UTF-8 is decoded here; UTF-7 goes through iconv whole.
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/error.h"
#include "plat/machine.h"
#include "plat/strconv.h"
#include "win/core.h"
#include "win/text.h"

namespace {

enum class Kind { kSbcs, kDbcs, kUtf8, kUtf7 };

struct PageDef {
  UINT cp;
  const char* iconvName;
  Kind kind;
  uint8_t leads[4];  // lead-byte ranges, low and high, 0 where unused
};

constexpr PageDef kPages[] = {
    {437, "CP437", Kind::kSbcs, {}},
    {850, "CP850", Kind::kSbcs, {}},
    {852, "CP852", Kind::kSbcs, {}},
    {866, "CP866", Kind::kSbcs, {}},
    {874, "CP874", Kind::kSbcs, {}},
    {932, "CP932", Kind::kDbcs, {0x81, 0x9F, 0xE0, 0xFC}},
    {936, "CP936", Kind::kDbcs, {0x81, 0xFE, 0, 0}},
    {949, "CP949", Kind::kDbcs, {0x81, 0xFE, 0, 0}},
    {950, "CP950", Kind::kDbcs, {0x81, 0xFE, 0, 0}},
    {1250, "CP1250", Kind::kSbcs, {}},
    {1251, "CP1251", Kind::kSbcs, {}},
    {1252, "CP1252", Kind::kSbcs, {}},
    {1253, "CP1253", Kind::kSbcs, {}},
    {1254, "CP1254", Kind::kSbcs, {}},
    {1255, "CP1255", Kind::kSbcs, {}},
    {1256, "CP1256", Kind::kSbcs, {}},
    {1257, "CP1257", Kind::kSbcs, {}},
    {1258, "CP1258", Kind::kSbcs, {}},
    {10000, "MACINTOSH", Kind::kSbcs, {}},
    {20127, "ASCII", Kind::kSbcs, {}},
    {20866, "KOI8-R", Kind::kSbcs, {}},
    {21866, "KOI8-U", Kind::kSbcs, {}},
    {28591, "ISO-8859-1", Kind::kSbcs, {}},
    {28592, "ISO-8859-2", Kind::kSbcs, {}},
    {28593, "ISO-8859-3", Kind::kSbcs, {}},
    {28594, "ISO-8859-4", Kind::kSbcs, {}},
    {28595, "ISO-8859-5", Kind::kSbcs, {}},
    {28596, "ISO-8859-6", Kind::kSbcs, {}},
    {28597, "ISO-8859-7", Kind::kSbcs, {}},
    {28598, "ISO-8859-8", Kind::kSbcs, {}},
    {28599, "ISO-8859-9", Kind::kSbcs, {}},
    {28603, "ISO-8859-13", Kind::kSbcs, {}},
    {28605, "ISO-8859-15", Kind::kSbcs, {}},
    {CP_UTF7, "UTF-7", Kind::kUtf7, {}},
    {CP_UTF8, nullptr, Kind::kUtf8, {}},
};
constexpr size_t kPageCount = sizeof(kPages) / sizeof(kPages[0]);

constexpr char32_t kNone = 0xFFFFFFFF;

struct Table {
  bool ok = false;
  char32_t single[256];
  bool lead[256] = {};
  std::vector<char32_t> pairs;    // by lead << 8 | trail
  std::vector<uint16_t> reverse;  // by BMP character: a byte, or lead << 8 | trail; 0 unmapped
  char32_t unicodeDefault = '?';
};

struct Page {
  const PageDef* def;
  const Table* table;  // null for UTF-8 and UTF-7
};

bool DecodeOne(iconv_t cd, const unsigned char* bytes, size_t n, char32_t& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  size_t inLeft = n;
  unsigned char buf[16];
  char* o = reinterpret_cast<char*>(buf);
  size_t oLeft = sizeof buf;
  if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1)) return false;
  // A page that holds back a base character to combine it gives it up here.
  if (iconv(cd, nullptr, nullptr, &o, &oLeft) == static_cast<size_t>(-1)) return false;
  if (inLeft != 0 || sizeof buf - oLeft != 4) return false;
  out = static_cast<char32_t>(buf[0]) | static_cast<char32_t>(buf[1]) << 8 | static_cast<char32_t>(buf[2]) << 16 |
        static_cast<char32_t>(buf[3]) << 24;
  return true;
}

void BuildTable(const PageDef& def, Table& t) {
  iconv_t cd = iconv_open("UTF-32LE", def.iconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (char32_t& c : t.single) c = kNone;
  if (def.kind == Kind::kDbcs) {
    for (int r = 0; r < 4; r += 2)
      if (def.leads[r] != 0)
        for (int b = def.leads[r]; b <= def.leads[r + 1]; ++b) t.lead[b] = true;
  }
  for (int b = 0; b < 256; ++b) {
    if (t.lead[b]) continue;
    unsigned char byte = static_cast<unsigned char>(b);
    char32_t c;
    if (DecodeOne(cd, &byte, 1, c)) t.single[b] = c;
  }
  // Bytes Windows defines where glibc's tables leave a hole.
  if (def.cp == 1252) {
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
      if (t.single[b] == kNone) t.single[b] = static_cast<char32_t>(b);
  }
  if (def.cp == 932) {
    t.unicodeDefault = 0x30FB;
    const std::pair<int, char32_t> extra[] = {{0x80, 0x80}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};
    for (auto [b, c] : extra)
      if (t.single[b] == kNone) t.single[b] = c;
  }
  if (def.kind == Kind::kDbcs) {
    t.pairs.assign(0x10000, kNone);
    for (int l = 0; l < 256; ++l) {
      if (!t.lead[l]) continue;
      for (int tr = 1; tr < 256; ++tr) {
        unsigned char two[2] = {static_cast<unsigned char>(l), static_cast<unsigned char>(tr)};
        char32_t c;
        if (DecodeOne(cd, two, 2, c)) t.pairs[l << 8 | tr] = c;
      }
    }
  }
  iconv_close(cd);

  t.reverse.assign(0x10000, 0);
  auto put = [&](char32_t c, uint16_t code) {
    if (c != 0 && c < 0x10000 && t.reverse[c] == 0) t.reverse[c] = code;
  };
  for (int b = 1; b < 256; ++b)
    if (t.single[b] != kNone) put(t.single[b], static_cast<uint16_t>(b));
  if (def.kind == Kind::kDbcs) {
    // Where a character has two codes the first one is Windows' choice,
    // except that in 932 the IBM extensions (FA..FC) win over NEC's
    // selection of them (ED, EE).
    auto late = [&](int l) { return def.cp == 932 && (l == 0xED || l == 0xEE); };
    for (int pass = 0; pass < 2; ++pass)
      for (int l = 0; l < 256; ++l) {
        if (!t.lead[l] || late(l) != (pass == 1)) continue;
        for (int tr = 1; tr < 256; ++tr)
          if (t.pairs[l << 8 | tr] != kNone) put(t.pairs[l << 8 | tr], static_cast<uint16_t>(l << 8 | tr));
      }
  }
  t.ok = true;
}

const Table* LoadTable(size_t index) {
  static std::once_flag once[kPageCount];
  static std::unique_ptr<Table> tables[kPageCount];
  std::call_once(once[index], [index] {
    auto t = std::make_unique<Table>();
    BuildTable(kPages[index], *t);
    tables[index] = std::move(t);
  });
  return tables[index]->ok ? tables[index].get() : nullptr;
}

UINT ResolveCodePage(UINT cp) {
  switch (cp) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return plat::Machine().ansiCodePage;
    case CP_OEMCP:
      return plat::Machine().oemCodePage;
    case CP_MACCP:
      return 10000;
    default:
      return cp;
  }
}

// The page for a code page number (CP_ACP and its kin resolved), or false.
bool FindPage(UINT cp, Page& page) {
  cp = ResolveCodePage(cp);
  for (size_t i = 0; i < kPageCount; ++i) {
    if (kPages[i].cp != cp) continue;
    page.def = &kPages[i];
    page.table = nullptr;
    if (kPages[i].kind == Kind::kSbcs || kPages[i].kind == Kind::kDbcs) {
      page.table = LoadTable(i);
      if (page.table == nullptr) return false;
    }
    return true;
  }
  return false;
}

// UTF-8 with the replacement of each maximal invalid part by U+FFFD.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::wstring& out) {
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    size_t k = 1;
    if (len != 0) {
      for (; k < static_cast<size_t>(len) && i + k < n; ++k) {
        unsigned char cb = s[i + k];
        if (cb < (k == 1 ? lo : 0x80) || cb > (k == 1 ? hi : 0xBF)) break;
        c = (c << 6) | (cb & 0x3F);
      }
    }
    if (len == 0 || k < static_cast<size_t>(len)) {
      if (strict) return false;
      out += static_cast<wchar_t>(0xFFFD);
      i += k;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += len;
  }
  return true;
}


bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The characters of wide text, a surrogate pair held in two elements taken
// as the one character it stands for. Lone surrogates come out as they are.
template <typename F>
void ForEachChar(const wchar_t* s, size_t n, F f) {
  for (size_t i = 0; i < n; ++i) {
    char32_t c = static_cast<char32_t>(s[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      char32_t d = static_cast<char32_t>(s[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      }
    }
    f(c);
  }
}

bool DecodeUtf7(const unsigned char* s, size_t n, std::wstring& out) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-7");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(s));
  size_t inLeft = n;
  std::string buf;
  unsigned char chunk[1024];
  while (inLeft > 0) {
    char* o = reinterpret_cast<char*>(chunk);
    size_t oLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    buf.append(reinterpret_cast<char*>(chunk), sizeof chunk - oLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A byte UTF-7 can't read: replaced, and reading goes on after it.
    uint32_t fffd = 0xFFFD;
    buf.append(reinterpret_cast<char*>(&fffd), 4);
    if (errno == EINVAL) break;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  for (size_t i = 0; i + 4 <= buf.size(); i += 4) {
    uint32_t c;
    std::memcpy(&c, buf.data() + i, 4);
    out += static_cast<wchar_t>(c);
  }
  return true;
}

bool EncodeUtf7(const wchar_t* s, size_t n, std::string& out) {
  std::vector<uint32_t> chars;
  ForEachChar(s, n, [&](char32_t c) { chars.push_back(IsSurrogate(c) || c > 0x10FFFF ? 0xFFFD : c); });
  iconv_t cd = iconv_open("UTF-7", "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = reinterpret_cast<char*>(chars.data());
  size_t inLeft = chars.size() * 4;
  char chunk[1024];
  for (;;) {
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    size_t r = inLeft > 0 ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(chunk, sizeof chunk - oLeft);
    if (r == static_cast<size_t>(-1) && errno == E2BIG) continue;
    if (r == static_cast<size_t>(-1)) {
      iconv_close(cd);
      return false;
    }
    if (inLeft == 0) {
      // Close any open base64 run.
      o = chunk;
      oLeft = sizeof chunk;
      iconv(cd, nullptr, nullptr, &o, &oLeft);
      out.append(chunk, sizeof chunk - oLeft);
      break;
    }
  }
  iconv_close(cd);
  return true;
}

bool Decode(const Page& page, const unsigned char* s, size_t n, bool strict, std::wstring& out) {
  switch (page.def->kind) {
    case Kind::kUtf8:
      return DecodeUtf8(s, n, strict, out);
    case Kind::kUtf7:
      return DecodeUtf7(s, n, out);
    default:
      break;
  }
  const Table& t = *page.table;
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (t.lead[b]) {
      if (i + 1 < n && t.pairs[b << 8 | s[i + 1]] != kNone) {
        out += static_cast<wchar_t>(t.pairs[b << 8 | s[i + 1]]);
        i += 2;
        continue;
      }
      if (strict) return false;
      out += static_cast<wchar_t>(t.unicodeDefault);
      // A byte that can't be a trail byte is read again as itself.
      i += (i + 1 < n && s[i + 1] >= 0x40) ? 2 : 1;
      continue;
    }
    if (t.single[b] == kNone) {
      if (strict) return false;
      out += static_cast<wchar_t>(t.unicodeDefault);
    } else {
      out += static_cast<wchar_t>(t.single[b]);
    }
    ++i;
  }
  return true;
}

bool Encode(const Page& page, const wchar_t* s, size_t n, bool strict, const char* defaultChar, std::string& out,
            bool& usedDefault) {
  switch (page.def->kind) {
    case Kind::kUtf8: {
      bool ok = true;
      ForEachChar(s, n, [&](char32_t c) {
        if (IsSurrogate(c) || c > 0x10FFFF) {
          if (strict) ok = false;
          c = 0xFFFD;
        }
        plat::AppendUtf8(out, c);
      });
      return ok;
    }
    case Kind::kUtf7:
      return EncodeUtf7(s, n, out);
    default:
      break;
  }
  const Table& t = *page.table;
  std::string def = "?";
  if (defaultChar != nullptr) {
    unsigned char d0 = static_cast<unsigned char>(defaultChar[0]);
    def.assign(1, defaultChar[0]);
    if (t.lead[d0] && defaultChar[1] != 0) def += defaultChar[1];
  }
  ForEachChar(s, n, [&](char32_t c) {
    if (c == 0) {
      out += '\0';
      return;
    }
    uint16_t code = c < 0x10000 ? t.reverse[c] : 0;
    if (code == 0) {
      // Windows sees a character above U+FFFF as two units, each unmappable.
      out += def;
      if (c >= 0x10000) out += def;
      usedDefault = true;
    } else if (code < 0x100) {
      out += static_cast<char>(code);
    } else {
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    }
  });
  return true;
}

size_t Utf16Units(const std::wstring& text) {
  size_t n = 0;
  for (wchar_t c : text) n += static_cast<uint32_t>(c) >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace

extern "C" {

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (lpWideCharStr == nullptr && cchWideChar > 0) ||
      (lpWideCharStr != nullptr && static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)))
    return plat::Fail(ERROR_INVALID_PARAMETER, 0);
  Page page;
  if (!FindPage(CodePage, page)) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
  const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((dwFlags & ~known) != 0 || (dwFlags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE))
    return plat::Fail(ERROR_INVALID_FLAGS, 0);
  if (page.def->kind == Kind::kUtf8 && (dwFlags & ~MB_ERR_INVALID_CHARS) != 0)
    return plat::Fail(ERROR_INVALID_FLAGS, 0);
  if (page.def->kind == Kind::kUtf7 && dwFlags != 0) return plat::Fail(ERROR_INVALID_FLAGS, 0);

  size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::wstring out;
  if (!Decode(page, reinterpret_cast<const unsigned char*>(lpMultiByteStr), n, (dwFlags & MB_ERR_INVALID_CHARS) != 0,
              out))
    return plat::Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  if (cchWideChar == 0) {
    size_t units = Utf16Units(out);
    if (units > static_cast<size_t>(INT_MAX)) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
    return static_cast<int>(units);
  }
  if (out.size() > static_cast<size_t>(cchWideChar)) {
    std::wmemcpy(lpWideCharStr, out.data(), static_cast<size_t>(cchWideChar));
    return plat::Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  std::wmemcpy(lpWideCharStr, out.data(), out.size());
  return static_cast<int>(out.size());
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (lpMultiByteStr == nullptr && cbMultiByte > 0) ||
      (lpMultiByteStr != nullptr && static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)))
    return plat::Fail(ERROR_INVALID_PARAMETER, 0);
  Page page;
  if (!FindPage(CodePage, page)) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
  switch (page.def->kind) {
    case Kind::kUtf8:
      if ((dwFlags & ~WC_ERR_INVALID_CHARS) != 0) return plat::Fail(ERROR_INVALID_FLAGS, 0);
      if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
      break;
    case Kind::kUtf7:
      if (dwFlags != 0) return plat::Fail(ERROR_INVALID_FLAGS, 0);
      if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
      break;
    default: {
      const DWORD known = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
      if ((dwFlags & ~known) != 0) return plat::Fail(ERROR_INVALID_FLAGS, 0);
      break;
    }
  }

  size_t n = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::string out;
  bool used = false;
  if (!Encode(page, lpWideCharStr, n, (dwFlags & WC_ERR_INVALID_CHARS) != 0, lpDefaultChar, out, used))
    return plat::Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = used ? TRUE : FALSE;
  if (out.size() > static_cast<size_t>(INT_MAX)) return plat::Fail(ERROR_INVALID_PARAMETER, 0);
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(cbMultiByte)) {
    std::memcpy(lpMultiByteStr, out.data(), static_cast<size_t>(cbMultiByte));
    return plat::Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return static_cast<int>(out.size());
}

BOOL WINAPI IsValidCodePage(UINT CodePage) {
  // The symbolic values name no code page of their own.
  if (CodePage == CP_ACP || CodePage == CP_OEMCP || CodePage == CP_MACCP || CodePage == CP_THREAD_ACP) return FALSE;
  Page page;
  return FindPage(CodePage, page) ? TRUE : FALSE;
}

BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo) {
  Page page;
  if (lpCPInfo == nullptr || !FindPage(CodePage, page)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::memset(lpCPInfo, 0, sizeof *lpCPInfo);
  lpCPInfo->DefaultChar[0] = '?';
  switch (page.def->kind) {
    case Kind::kUtf8:
      lpCPInfo->MaxCharSize = 4;
      break;
    case Kind::kUtf7:
      lpCPInfo->MaxCharSize = 5;
      break;
    case Kind::kSbcs:
      lpCPInfo->MaxCharSize = 1;
      break;
    case Kind::kDbcs:
      lpCPInfo->MaxCharSize = 2;
      for (int i = 0; i < 4; ++i) lpCPInfo->LeadByte[i] = page.def->leads[i];
      break;
  }
  return TRUE;
}

BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
  Page page;
  if (!FindPage(CodePage, page)) return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  return page.table != nullptr && page.table->lead[TestChar] ? TRUE : FALSE;
}

LPSTR WINAPI CharNextExA(WORD CodePage, LPCSTR lpCurrentChar, DWORD dwFlags) {
  if (lpCurrentChar == nullptr) return nullptr;
  if (*lpCurrentChar == 0) return const_cast<LPSTR>(lpCurrentChar);
  Page page;
  if (FindPage(CodePage, page) && page.table != nullptr &&
      page.table->lead[static_cast<unsigned char>(*lpCurrentChar)] && lpCurrentChar[1] != 0)
    return const_cast<LPSTR>(lpCurrentChar + 2);
  return const_cast<LPSTR>(lpCurrentChar + 1);
}

}  // extern "C"
