// The class library's wide string: reference-counted, copy on write.
//
// The characters are preceded by a header holding the reference count, the
// length and the allocated length; an empty string points at one shared nil
// block. A writer (GetBuffer, SetAt, Format, ...) first makes its block
// unique.
#pragma once

#include <atomic>
#include <cstdarg>
#include <string_view>

#include "afx/exceptions.h"
#include "win/types.h"

class CStringW {
 public:
  CStringW() noexcept;
  CStringW(const CStringW& other) noexcept;
  CStringW(CStringW&& other) noexcept;
  CStringW(const wchar_t* text);                 // null: empty
  CStringW(const wchar_t* text, int length);
  CStringW(const char* text);                    // converted from the ANSI code page
  CStringW(wchar_t ch, int count = 1);
  explicit CStringW(std::wstring_view text);
  ~CStringW();

  CStringW& operator=(const CStringW& other) noexcept;
  CStringW& operator=(CStringW&& other) noexcept;
  CStringW& operator=(const wchar_t* text);
  CStringW& operator=(const char* text);
  CStringW& operator=(wchar_t ch);

  int GetLength() const noexcept { return Header()->length; }
  bool IsEmpty() const noexcept { return GetLength() == 0; }
  int GetAllocLength() const noexcept { return Header()->alloc; }
  const wchar_t* GetString() const noexcept { return m_pszData; }
  operator const wchar_t*() const noexcept { return m_pszData; }
  void Empty();

  wchar_t GetAt(int index) const;
  void SetAt(int index, wchar_t ch);
  wchar_t operator[](int index) const { return GetAt(index); }

  // Writable room for at least minLength characters plus the terminator.
  wchar_t* GetBuffer(int minLength);
  wchar_t* GetBuffer() { return GetBuffer(0); }
  wchar_t* GetBufferSetLength(int length);
  // newLength -1: up to the first NUL within the allocated length.
  void ReleaseBuffer(int newLength = -1);
  void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
  void SetString(const wchar_t* text, int length);
  void SetString(const wchar_t* text);
  void Preallocate(int length);
  void FreeExtra();
  void Truncate(int length);

  void Append(const wchar_t* text, int length);
  void Append(const wchar_t* text);
  void Append(const CStringW& other) { Append(other.m_pszData, other.GetLength()); }
  void AppendChar(wchar_t ch) { Append(&ch, 1); }
  CStringW& operator+=(const CStringW& other);
  CStringW& operator+=(const wchar_t* text);
  CStringW& operator+=(wchar_t ch);
  CStringW& operator+=(const char* text);

  // printf-style formatting with the Microsoft rules (%s wide, %hs narrow,
  // %I64u, ...); replaces the contents. An invalid format throws
  // CInvalidArgException.
  void Format(const wchar_t* format, ...);
  void FormatV(const wchar_t* format, va_list args);
  void AppendFormat(const wchar_t* format, ...);
  void AppendFormatV(const wchar_t* format, va_list args);
  // Loads the string of the id from the program's resources (false when absent).
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE module, UINT id);
  BOOL LoadString(HINSTANCE module, UINT id, WORD language);

  int Compare(const wchar_t* text) const;
  int CompareNoCase(const wchar_t* text) const;
  int Collate(const wchar_t* text) const { return Compare(text); }
  int CollateNoCase(const wchar_t* text) const { return CompareNoCase(text); }

  int Find(wchar_t ch, int start = 0) const;
  int Find(const wchar_t* sub, int start = 0) const;
  int ReverseFind(wchar_t ch) const;
  int FindOneOf(const wchar_t* chars) const;
  CStringW Mid(int first) const;
  CStringW Mid(int first, int count) const;
  CStringW Left(int count) const;
  CStringW Right(int count) const;
  CStringW SpanIncluding(const wchar_t* chars) const;
  CStringW SpanExcluding(const wchar_t* chars) const;
  CStringW Tokenize(const wchar_t* delimiters, int& start) const;

  CStringW& MakeUpper();
  CStringW& MakeLower();
  CStringW& MakeReverse();
  CStringW& Trim();
  CStringW& Trim(wchar_t ch);
  CStringW& Trim(const wchar_t* chars);
  CStringW& TrimLeft();
  CStringW& TrimLeft(wchar_t ch);
  CStringW& TrimLeft(const wchar_t* chars);
  CStringW& TrimRight();
  CStringW& TrimRight(wchar_t ch);
  CStringW& TrimRight(const wchar_t* chars);
  int Replace(wchar_t oldCh, wchar_t newCh);
  int Replace(const wchar_t* oldText, const wchar_t* newText);
  int Remove(wchar_t ch);
  int Insert(int index, wchar_t ch);
  int Insert(int index, const wchar_t* text);
  int Delete(int index, int count = 1);

  // Whether two strings share one block (for tests of the sharing rules).
  bool SharesBufferWith(const CStringW& other) const noexcept { return m_pszData == other.m_pszData; }
  long GetRefCount() const noexcept;

 private:
  struct Data {
    std::atomic<long> refs;  // below 0: the shared empty block, never freed
    int length;
    int alloc;               // characters of room, without the terminator
    wchar_t* chars() { return reinterpret_cast<wchar_t*>(this + 1); }
  };
  Data* Header() const noexcept { return reinterpret_cast<Data*>(m_pszData) - 1; }
  static wchar_t* NilChars() noexcept;
  static Data* Allocate(int alloc);
  void Release() noexcept;
  void Fork(int minAlloc);          // unique block with at least minAlloc characters
  void PrepareWrite(int minAlloc);  // unique and large enough
  void SetLength(int length);
  template <typename Pred>
  CStringW& TrimRightIf(Pred trim);
  template <typename Pred>
  CStringW& TrimLeftIf(Pred trim);

  wchar_t* m_pszData;
};

typedef CStringW CString;

CStringW operator+(const CStringW& a, const CStringW& b);
CStringW operator+(const CStringW& a, const wchar_t* b);
CStringW operator+(const wchar_t* a, const CStringW& b);
CStringW operator+(const CStringW& a, wchar_t b);
CStringW operator+(wchar_t a, const CStringW& b);
bool operator==(const CStringW& a, const CStringW& b);
bool operator==(const CStringW& a, const wchar_t* b);
bool operator==(const wchar_t* a, const CStringW& b);
bool operator!=(const CStringW& a, const CStringW& b);
bool operator!=(const CStringW& a, const wchar_t* b);
bool operator!=(const wchar_t* a, const CStringW& b);
bool operator<(const CStringW& a, const CStringW& b);
bool operator>(const CStringW& a, const CStringW& b);
bool operator<=(const CStringW& a, const CStringW& b);
bool operator>=(const CStringW& a, const CStringW& b);
