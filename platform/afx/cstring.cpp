#include "afx/cstring.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>

#include "plat/format.h"
#include "plat/strconv.h"
#include "windows.h"

namespace {
constexpr int kMaxLength = (INT32_MAX - 64) / static_cast<int>(sizeof(wchar_t));
}  // namespace

// One shared empty block; its count is negative so nobody frees it or
// writes into it.
wchar_t* CStringW::NilChars() noexcept {
  struct Nil {
    Data header;
    wchar_t chars[2];
  };
  static Nil nil{{{-1}, 0, 0}, {0, 0}};
  static_assert(offsetof(Nil, chars) == sizeof(Data), "characters follow the header");
  return nil.chars;
}

CStringW::Data* CStringW::Allocate(int alloc) {
  if (alloc < 0 || alloc > kMaxLength) AfxThrowMemoryException();
  // Room rounded up to a multiple of 8 characters with the terminator, as the
  // class library's string manager does.
  int chars = ((alloc + 1) + 7) & ~7;
  void* p = std::malloc(sizeof(Data) + static_cast<size_t>(chars) * sizeof(wchar_t));
  if (!p) AfxThrowMemoryException();
  Data* d = new (p) Data;
  d->refs.store(1, std::memory_order_relaxed);
  d->length = 0;
  d->alloc = chars - 1;
  d->chars()[0] = 0;
  return d;
}

void CStringW::Release() noexcept {
  Data* d = Header();
  if (d->refs.load(std::memory_order_relaxed) < 0) return;
  if (d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    d->~Data();
    std::free(d);
  }
}

long CStringW::GetRefCount() const noexcept { return Header()->refs.load(std::memory_order_relaxed); }

CStringW::CStringW() noexcept : m_pszData(NilChars()) {}

CStringW::CStringW(const CStringW& other) noexcept : m_pszData(other.m_pszData) {
  Data* d = Header();
  if (d->refs.load(std::memory_order_relaxed) >= 0) d->refs.fetch_add(1, std::memory_order_relaxed);
}

CStringW::CStringW(CStringW&& other) noexcept : m_pszData(other.m_pszData) { other.m_pszData = NilChars(); }

CStringW::CStringW(const wchar_t* text) : m_pszData(NilChars()) { SetString(text); }

CStringW::CStringW(const wchar_t* text, int length) : m_pszData(NilChars()) { SetString(text, length); }

CStringW::CStringW(std::wstring_view text) : m_pszData(NilChars()) {
  if (text.size() > static_cast<size_t>(kMaxLength)) AfxThrowMemoryException();
  SetString(text.data(), static_cast<int>(text.size()));
}

CStringW::CStringW(const char* text) : m_pszData(NilChars()) { *this = text; }

CStringW::CStringW(wchar_t ch, int count) : m_pszData(NilChars()) {
  if (count < 0) AfxThrowInvalidArgException();
  if (count > 0) {
    wchar_t* p = GetBuffer(count);
    std::wmemset(p, ch, static_cast<size_t>(count));
    ReleaseBuffer(count);
  }
}

CStringW::~CStringW() { Release(); }

CStringW& CStringW::operator=(const CStringW& other) noexcept {
  if (m_pszData != other.m_pszData) {
    Data* d = other.Header();
    if (d->refs.load(std::memory_order_relaxed) >= 0) d->refs.fetch_add(1, std::memory_order_relaxed);
    Release();
    m_pszData = other.m_pszData;
  }
  return *this;
}

CStringW& CStringW::operator=(CStringW&& other) noexcept {
  if (this != &other) {
    Release();
    m_pszData = other.m_pszData;
    other.m_pszData = NilChars();
  }
  return *this;
}

CStringW& CStringW::operator=(const wchar_t* text) {
  SetString(text);
  return *this;
}

CStringW& CStringW::operator=(const char* text) {
  if (!text || !*text) {
    Empty();
    return *this;
  }
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) {
    Empty();
    return *this;
  }
  wchar_t* p = GetBuffer(n);
  int got = MultiByteToWideChar(CP_ACP, 0, text, -1, p, n);
  ReleaseBuffer(got > 0 ? got - 1 : 0);
  return *this;
}

CStringW& CStringW::operator=(wchar_t ch) {
  SetString(&ch, 1);
  return *this;
}

void CStringW::Empty() {
  Data* d = Header();
  if (d->length == 0 && d->refs.load(std::memory_order_relaxed) < 0) return;
  if (d->refs.load(std::memory_order_relaxed) > 1) {
    Release();
    m_pszData = NilChars();
  } else {
    SetLength(0);
  }
}

void CStringW::Fork(int minAlloc) {
  Data* old = Header();
  Data* d = Allocate(std::max(minAlloc, old->length));
  std::wmemcpy(d->chars(), old->chars(), static_cast<size_t>(old->length) + 1);
  d->length = old->length;
  Release();
  m_pszData = d->chars();
}

void CStringW::PrepareWrite(int minAlloc) {
  if (minAlloc < 0) AfxThrowInvalidArgException();
  Data* d = Header();
  long refs = d->refs.load(std::memory_order_acquire);
  if (refs != 1) {
    // Shared (or the nil block): a block of our own.
    Fork(minAlloc);
    return;
  }
  if (d->alloc < minAlloc) {
    // Grow by half again, at least to what was asked.
    long grown = static_cast<long>(d->alloc) + d->alloc / 2;
    int target = grown > kMaxLength ? minAlloc : std::max(static_cast<int>(grown), minAlloc);
    Data* n = Allocate(target);
    std::wmemcpy(n->chars(), d->chars(), static_cast<size_t>(d->length) + 1);
    n->length = d->length;
    Release();
    m_pszData = n->chars();
  }
}

void CStringW::SetLength(int length) {
  Data* d = Header();
  if (length < 0 || length > d->alloc) AtlThrow(E_INVALIDARG);
  if (d->refs.load(std::memory_order_relaxed) < 0) return;  // the nil block holds 0 already
  d->length = length;
  m_pszData[length] = 0;
}

wchar_t* CStringW::GetBuffer(int minLength) {
  PrepareWrite(std::max(minLength, 0));
  return m_pszData;
}

wchar_t* CStringW::GetBufferSetLength(int length) {
  wchar_t* p = GetBuffer(length);
  SetLength(length);
  return p;
}

void CStringW::ReleaseBuffer(int newLength) {
  Data* d = Header();
  if (newLength == -1) {
    newLength = static_cast<int>(wcsnlen(m_pszData, static_cast<size_t>(d->alloc) + 1));
    if (newLength > d->alloc) newLength = d->alloc;
  }
  SetLength(newLength);
}

void CStringW::SetString(const wchar_t* text) { SetString(text, text ? static_cast<int>(wcslen(text)) : 0); }

void CStringW::SetString(const wchar_t* text, int length) {
  if (length < 0) AfxThrowInvalidArgException();
  if (length == 0) {
    Empty();
    return;
  }
  if (!text) AfxThrowInvalidArgException();
  // The source may lie inside our own block: copy it before the block moves.
  const wchar_t* base = m_pszData;
  if (text >= base && text <= base + GetAllocLength()) {
    std::wstring copy(text, static_cast<size_t>(length));
    wchar_t* p = GetBuffer(length);
    std::wmemcpy(p, copy.data(), static_cast<size_t>(length));
  } else {
    wchar_t* p = GetBuffer(length);
    std::wmemcpy(p, text, static_cast<size_t>(length));
  }
  SetLength(length);
}

void CStringW::Preallocate(int length) { PrepareWrite(std::max(length, GetLength())); }

void CStringW::FreeExtra() {
  Data* d = Header();
  if (d->refs.load(std::memory_order_relaxed) < 0 || d->alloc == d->length) return;
  CStringW tmp(m_pszData, d->length);
  *this = std::move(tmp);
}

void CStringW::Truncate(int length) {
  if (length < 0 || length > GetLength()) AfxThrowInvalidArgException();
  GetBuffer(length);
  SetLength(length);
}

void CStringW::Append(const wchar_t* text, int length) {
  if (length < 0) AfxThrowInvalidArgException();
  if (length == 0) return;
  if (!text) AfxThrowInvalidArgException();
  int old = GetLength();
  if (length > kMaxLength - old) AfxThrowMemoryException();
  const wchar_t* base = m_pszData;
  if (text >= base && text <= base + GetAllocLength()) {
    std::wstring copy(text, static_cast<size_t>(length));
    wchar_t* p = GetBuffer(old + length);
    std::wmemcpy(p + old, copy.data(), static_cast<size_t>(length));
  } else {
    wchar_t* p = GetBuffer(old + length);
    std::wmemcpy(p + old, text, static_cast<size_t>(length));
  }
  SetLength(old + length);
}

void CStringW::Append(const wchar_t* text) {
  if (text) Append(text, static_cast<int>(wcslen(text)));
}

CStringW& CStringW::operator+=(const CStringW& other) {
  Append(other);
  return *this;
}
CStringW& CStringW::operator+=(const wchar_t* text) {
  Append(text);
  return *this;
}
CStringW& CStringW::operator+=(wchar_t ch) {
  AppendChar(ch);
  return *this;
}
CStringW& CStringW::operator+=(const char* text) {
  Append(CStringW(text));
  return *this;
}

wchar_t CStringW::GetAt(int index) const {
  if (index < 0 || index > GetLength()) AfxThrowInvalidArgException();
  return m_pszData[index];
}

void CStringW::SetAt(int index, wchar_t ch) {
  if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
  int len = GetLength();
  wchar_t* p = GetBuffer(len);
  p[index] = ch;
  SetLength(len);
}

namespace {
// The formatted text; an invalid format is the class library's invalid argument.
std::wstring FormatOrThrow(const wchar_t* format, va_list args) {
  if (!format) AfxThrowInvalidArgException();
  std::wstring out;
  va_list copy;
  va_copy(copy, args);
  int n = plat::FormatW(out, format, copy);
  va_end(copy);
  if (n < 0) AfxThrowInvalidArgException();
  return out;
}
}  // namespace

void CStringW::FormatV(const wchar_t* format, va_list args) {
  std::wstring out = FormatOrThrow(format, args);
  SetString(out.data(), static_cast<int>(out.size()));
}

void CStringW::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void CStringW::AppendFormatV(const wchar_t* format, va_list args) {
  std::wstring out = FormatOrThrow(format, args);
  Append(out.data(), static_cast<int>(out.size()));
}

void CStringW::AppendFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    AppendFormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

BOOL CStringW::LoadString(UINT id) { return LoadString(GetModuleHandleW(nullptr), id); }

BOOL CStringW::LoadString(HINSTANCE module, UINT id) {
  const wchar_t* text = nullptr;
  int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) {
    Empty();
    return FALSE;
  }
  SetString(text, n);
  return TRUE;
}

BOOL CStringW::LoadString(HINSTANCE module, UINT id, WORD language) {
  // A string table block is resource (id / 16) + 1 of type RT_STRING.
  HRSRC res = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), language);
  if (!res) {
    Empty();
    return FALSE;
  }
  HGLOBAL data = LoadResource(module, res);
  const unsigned char* p = static_cast<const unsigned char*>(LockResource(data));
  DWORD size = SizeofResource(module, res);
  if (!p) {
    Empty();
    return FALSE;
  }
  // Sixteen counted UTF-16 strings.
  size_t off = 0;
  for (UINT i = 0; i < 16; ++i) {
    if (off + 2 > size) break;
    unsigned len = p[off] | (p[off + 1] << 8);
    off += 2;
    if (i == (id & 15)) {
      if (len == 0 || off + 2 * len > size) break;
      std::u16string u(len, u'\0');
      for (unsigned k = 0; k < len; ++k) u[k] = static_cast<char16_t>(p[off + 2 * k] | (p[off + 2 * k + 1] << 8));
      std::wstring w = plat::FromUtf16(u);
      SetString(w.data(), static_cast<int>(w.size()));
      return TRUE;
    }
    off += 2 * len;
  }
  Empty();
  return FALSE;
}

int CStringW::Compare(const wchar_t* text) const {
  if (!text) AfxThrowInvalidArgException();
  int r = wcscmp(m_pszData, text);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CStringW::CompareNoCase(const wchar_t* text) const {
  if (!text) AfxThrowInvalidArgException();
  int r = _wcsicmp(m_pszData, text);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CStringW::Find(wchar_t ch, int start) const {
  int len = GetLength();
  if (start < 0 || start >= len) return -1;
  const wchar_t* p = wcschr(m_pszData + start, ch);
  return p && ch != 0 ? static_cast<int>(p - m_pszData) : -1;
}

int CStringW::Find(const wchar_t* sub, int start) const {
  if (!sub) return -1;
  int len = GetLength();
  if (start < 0 || start > len) return -1;
  const wchar_t* p = wcsstr(m_pszData + start, sub);
  return p ? static_cast<int>(p - m_pszData) : -1;
}

int CStringW::ReverseFind(wchar_t ch) const {
  const wchar_t* p = wcsrchr(m_pszData, ch);
  return p && ch != 0 ? static_cast<int>(p - m_pszData) : -1;
}

int CStringW::FindOneOf(const wchar_t* chars) const {
  if (!chars) return -1;
  const wchar_t* p = wcspbrk(m_pszData, chars);
  return p ? static_cast<int>(p - m_pszData) : -1;
}

CStringW CStringW::Mid(int first) const { return Mid(first, GetLength() - first); }

CStringW CStringW::Mid(int first, int count) const {
  int len = GetLength();
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first > len) first = len;
  if (count > len - first) count = len - first;
  if (first == 0 && count == len) return *this;
  return CStringW(m_pszData + first, count);
}

CStringW CStringW::Left(int count) const {
  if (count < 0) count = 0;
  if (count >= GetLength()) return *this;
  return CStringW(m_pszData, count);
}

CStringW CStringW::Right(int count) const {
  int len = GetLength();
  if (count < 0) count = 0;
  if (count >= len) return *this;
  return CStringW(m_pszData + len - count, count);
}

CStringW CStringW::SpanIncluding(const wchar_t* chars) const {
  if (!chars) AfxThrowInvalidArgException();
  return Left(static_cast<int>(wcsspn(m_pszData, chars)));
}

CStringW CStringW::SpanExcluding(const wchar_t* chars) const {
  if (!chars) AfxThrowInvalidArgException();
  return Left(static_cast<int>(wcscspn(m_pszData, chars)));
}

CStringW CStringW::Tokenize(const wchar_t* delimiters, int& start) const {
  int len = GetLength();
  if (start < 0 || start > len || !delimiters) {
    start = -1;
    return CStringW();
  }
  if (!*delimiters) {
    // No delimiters: the rest is one token.
    if (start < len) {
      CStringW rest = Mid(start);
      start = len;
      return rest;
    }
    start = -1;
    return CStringW();
  }
  const wchar_t* p = m_pszData + start;
  p += wcsspn(p, delimiters);
  if (*p == 0) {
    start = -1;
    return CStringW();
  }
  size_t tokenLen = wcscspn(p, delimiters);
  int tokenStart = static_cast<int>(p - m_pszData);
  start = tokenStart + static_cast<int>(tokenLen) + 1;
  if (start > len) start = len;
  return CStringW(m_pszData + tokenStart, static_cast<int>(tokenLen));
}

CStringW& CStringW::MakeUpper() {
  int len = GetLength();
  if (len == 0) return *this;
  wchar_t* p = GetBuffer(len);
  CharUpperBuffW(p, static_cast<DWORD>(len));
  SetLength(len);
  return *this;
}

CStringW& CStringW::MakeLower() {
  int len = GetLength();
  if (len == 0) return *this;
  wchar_t* p = GetBuffer(len);
  CharLowerBuffW(p, static_cast<DWORD>(len));
  SetLength(len);
  return *this;
}

CStringW& CStringW::MakeReverse() {
  int len = GetLength();
  if (len < 2) return *this;
  wchar_t* p = GetBuffer(len);
  std::reverse(p, p + len);
  SetLength(len);
  return *this;
}

namespace {
bool IsTrimSpace(wchar_t c) { return iswspace(static_cast<wint_t>(c)) != 0; }
}  // namespace

template <typename Pred>
CStringW& CStringW::TrimRightIf(Pred trim) {
  int len = GetLength();
  int end = len;
  while (end > 0 && trim(m_pszData[end - 1])) --end;
  if (end != len) Truncate(end);
  return *this;
}

template <typename Pred>
CStringW& CStringW::TrimLeftIf(Pred trim) {
  int first = 0;
  while (m_pszData[first] && trim(m_pszData[first])) ++first;
  if (first) Delete(0, first);
  return *this;
}

CStringW& CStringW::TrimRight() { return TrimRightIf(IsTrimSpace); }
CStringW& CStringW::TrimRight(wchar_t ch) {
  return TrimRightIf([ch](wchar_t c) { return c == ch; });
}
CStringW& CStringW::TrimRight(const wchar_t* chars) {
  if (!chars || !*chars) return *this;
  return TrimRightIf([chars](wchar_t c) { return wcschr(chars, c) != nullptr; });
}
CStringW& CStringW::TrimLeft() { return TrimLeftIf(IsTrimSpace); }
CStringW& CStringW::TrimLeft(wchar_t ch) {
  return TrimLeftIf([ch](wchar_t c) { return c == ch; });
}
CStringW& CStringW::TrimLeft(const wchar_t* chars) {
  if (!chars || !*chars) return *this;
  return TrimLeftIf([chars](wchar_t c) { return wcschr(chars, c) != nullptr; });
}

CStringW& CStringW::Trim() { return TrimRight().TrimLeft(); }
CStringW& CStringW::Trim(wchar_t ch) { return TrimRight(ch).TrimLeft(ch); }
CStringW& CStringW::Trim(const wchar_t* chars) { return TrimRight(chars).TrimLeft(chars); }

int CStringW::Replace(wchar_t oldCh, wchar_t newCh) {
  if (oldCh == newCh) return 0;
  int len = GetLength();
  int count = 0;
  for (int i = 0; i < len; ++i)
    if (m_pszData[i] == oldCh) ++count;
  if (!count) return 0;
  wchar_t* p = GetBuffer(len);
  for (int i = 0; i < len; ++i)
    if (p[i] == oldCh) p[i] = newCh;
  SetLength(len);
  return count;
}

int CStringW::Replace(const wchar_t* oldText, const wchar_t* newText) {
  if (!oldText || !*oldText) return 0;
  if (!newText) newText = L"";
  std::wstring src(m_pszData, static_cast<size_t>(GetLength()));
  std::wstring from(oldText), to(newText);
  std::wstring out;
  int count = 0;
  size_t pos = 0;
  for (;;) {
    size_t hit = src.find(from, pos);
    if (hit == std::wstring::npos) break;
    out.append(src, pos, hit - pos);
    out += to;
    pos = hit + from.size();
    ++count;
  }
  if (!count) return 0;
  out.append(src, pos, std::wstring::npos);
  SetString(out.data(), static_cast<int>(out.size()));
  return count;
}

int CStringW::Remove(wchar_t ch) {
  int len = GetLength();
  int count = 0;
  for (int i = 0; i < len; ++i)
    if (m_pszData[i] == ch) ++count;
  if (!count) return 0;
  wchar_t* p = GetBuffer(len);
  int w = 0;
  for (int i = 0; i < len; ++i)
    if (p[i] != ch) p[w++] = p[i];
  SetLength(w);
  return count;
}

int CStringW::Insert(int index, wchar_t ch) { return Insert(index, std::wstring(1, ch).c_str()); }

int CStringW::Insert(int index, const wchar_t* text) {
  int len = GetLength();
  if (index < 0) index = 0;
  if (index > len) index = len;
  if (!text || !*text) return len;
  std::wstring s(m_pszData, static_cast<size_t>(len));
  s.insert(static_cast<size_t>(index), text);
  SetString(s.data(), static_cast<int>(s.size()));
  return GetLength();
}

int CStringW::Delete(int index, int count) {
  int len = GetLength();
  if (index < 0) index = 0;
  if (count <= 0 || index >= len) return len;
  if (count > len - index) count = len - index;
  wchar_t* p = GetBuffer(len);
  std::wmemmove(p + index, p + index + count, static_cast<size_t>(len - index - count));
  SetLength(len - count);
  return len - count;
}

CStringW operator+(const CStringW& a, const CStringW& b) {
  CStringW r(a);
  r += b;
  return r;
}
CStringW operator+(const CStringW& a, const wchar_t* b) {
  CStringW r(a);
  r += b;
  return r;
}
CStringW operator+(const wchar_t* a, const CStringW& b) {
  CStringW r(a);
  r += b;
  return r;
}
CStringW operator+(const CStringW& a, wchar_t b) {
  CStringW r(a);
  r += b;
  return r;
}
CStringW operator+(wchar_t a, const CStringW& b) {
  CStringW r(a, 1);
  r += b;
  return r;
}
bool operator==(const CStringW& a, const CStringW& b) { return a.GetLength() == b.GetLength() && a.Compare(b) == 0; }
bool operator==(const CStringW& a, const wchar_t* b) { return b && a.Compare(b) == 0; }
bool operator==(const wchar_t* a, const CStringW& b) { return b == a; }
bool operator!=(const CStringW& a, const CStringW& b) { return !(a == b); }
bool operator!=(const CStringW& a, const wchar_t* b) { return !(a == b); }
bool operator!=(const wchar_t* a, const CStringW& b) { return !(b == a); }
bool operator<(const CStringW& a, const CStringW& b) { return a.Compare(b) < 0; }
bool operator>(const CStringW& a, const CStringW& b) { return a.Compare(b) > 0; }
bool operator<=(const CStringW& a, const CStringW& b) { return a.Compare(b) <= 0; }
bool operator>=(const CStringW& a, const CStringW& b) { return a.Compare(b) >= 0; }
