// The toolbox's wide-character strings: a string holds a counted reference
// to a separate buffer and shares it with its copies until one of them
// writes. One string class serves two buffer kinds, reached through the
// abstract buffer interface: the class library's CStringW
// (MfcZarithString) and a plain heap array (CharPtrZarithString).
//
// Reference counts are atomic: errors holding strings are thrown on worker
// threads and reported on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>
#include <cstdarg>
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>

#include "afx/cstring.h"

namespace OstraToolbox {}

class ZarithOutOfRange : public std::out_of_range {
 public:
  ZarithOutOfRange() : std::out_of_range("ZarithString position index out of bounds.") {}
  ZarithOutOfRange(const ZarithOutOfRange&) = default;
};

class ZarithMismatchedCOWs : public std::invalid_argument {
 public:
  ZarithMismatchedCOWs() : std::invalid_argument("Attempt to assign mismatched IZarithStringCOW derived objects.") {}
  ZarithMismatchedCOWs(const ZarithMismatchedCOWs&) = default;
};

// Exhausted memory in the raw buffer.
class ZarithBadAlloc : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "String Memory Alloc Failed"; }
};

// The abstract buffer.
template <typename CharT>
class IZarithStringCOW {
 public:
  virtual ~IZarithStringCOW() = default;
  virtual IZarithStringCOW* CreateEmpty() const = 0;
  virtual IZarithStringCOW* Clone() const = 0;
  virtual int Reserve(int n) = 0;
  virtual void* GetStorage() = 0;
  virtual const void* GetConstStorage() const = 0;
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  virtual long GetRefCount() const = 0;
  virtual bool IsUnshareable() const = 0;
  virtual CharT* GetBuffer(int n) = 0;
  virtual const CharT* c_str() const = 0;
  virtual void SetLength(int n) = 0;
  virtual int GetClassId() const = 0;
  virtual void SetClassId(int id) = 0;

  // The class-wide kind number, assigned from a process-wide counter on
  // first use.
  int GetKind();
};

namespace zarith_detail {
int NextClassId();
}

template <typename CharT>
int IZarithStringCOW<CharT>::GetKind() {
  int id = GetClassId();
  if (id == 0) {
    id = zarith_detail::NextClassId();
    SetClassId(id);
    id = GetClassId();  // another thread may have won the race
  }
  return id;
}

// Shared by both buffer kinds: the count and the class-wide kind number.
template <typename CharT, typename Derived>
class ZarithCOWBase : public IZarithStringCOW<CharT> {
 public:
  long AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  long Release() override {
    long left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left < 1) delete this;
    return left;
  }
  long GetRefCount() const override { return m_refs.load(std::memory_order_acquire); }
  bool IsUnshareable() const override { return false; }
  int GetClassId() const override { return s_classId.load(std::memory_order_acquire); }
  void SetClassId(int id) override {
    int expected = 0;
    s_classId.compare_exchange_strong(expected, id, std::memory_order_acq_rel);
  }

 protected:
  std::atomic<long> m_refs{0};

 private:
  static inline std::atomic<int> s_classId{0};
};

// Buffer over the class library's wide string.
class MfcZarithStringCOW : public ZarithCOWBase<wchar_t, MfcZarithStringCOW> {
 public:
  MfcZarithStringCOW();
  ~MfcZarithStringCOW() override;
  MfcZarithStringCOW(const MfcZarithStringCOW&) = delete;
  MfcZarithStringCOW& operator=(const MfcZarithStringCOW&) = delete;

  IZarithStringCOW* CreateEmpty() const override;
  IZarithStringCOW* Clone() const override;
  int Reserve(int n) override;
  void* GetStorage() override { return m_string; }
  const void* GetConstStorage() const override { return m_string; }
  wchar_t* GetBuffer(int n) override;
  const wchar_t* c_str() const override;
  void SetLength(int n) override;

 private:
  CStringW* m_string;
  bool m_owned;
};

// Buffer over a plain heap array of characters.
template <typename CharT>
class BasicCharPtrZarithStringCOW : public ZarithCOWBase<CharT, BasicCharPtrZarithStringCOW<CharT>> {
 public:
  BasicCharPtrZarithStringCOW() = default;
  ~BasicCharPtrZarithStringCOW() override {
    if (m_owned) std::free(m_chars);
  }
  BasicCharPtrZarithStringCOW(const BasicCharPtrZarithStringCOW&) = delete;
  BasicCharPtrZarithStringCOW& operator=(const BasicCharPtrZarithStringCOW&) = delete;

  IZarithStringCOW<CharT>* CreateEmpty() const override { return new BasicCharPtrZarithStringCOW; }
  IZarithStringCOW<CharT>* Clone() const override {
    auto* copy = new (std::nothrow) BasicCharPtrZarithStringCOW;
    if (!copy) throw ZarithBadAlloc();
    if (m_chars) {
      copy->Resize(m_allocated);
      std::char_traits<CharT>::copy(copy->m_chars, m_chars, static_cast<size_t>(m_allocated));
    }
    return copy;
  }
  int Reserve(int n) override {
    if (Capacity() >= n) return Capacity();
    Resize(n + 1);
    return n;
  }
  void* GetStorage() override { return &m_chars; }
  const void* GetConstStorage() const override { return m_chars ? m_chars : Empty(); }
  CharT* GetBuffer(int n) override {
    Resize(n + 1);
    return m_chars;
  }
  const CharT* c_str() const override { return m_chars ? m_chars : Empty(); }
  void SetLength(int n) override {
    if (m_chars && 2 * n < m_allocated) Resize(n + 1);
  }
  // Characters of room, without the terminator.
  int Capacity() const { return m_allocated > 0 ? m_allocated - 1 : 0; }

 private:
  static const CharT* Empty() {
    static const CharT empty[1] = {0};
    return empty;
  }
  // The block holds exactly `chars` characters afterwards; those that fit stay.
  void Resize(int chars) {
    if (chars < 1) chars = 1;
    void* p = std::realloc(m_chars, static_cast<size_t>(chars) * sizeof(CharT));
    if (!p) throw ZarithBadAlloc();
    m_chars = static_cast<CharT*>(p);
    if (m_allocated == 0) m_chars[0] = 0;
    m_allocated = chars;
  }

  CharT* m_chars = nullptr;
  int m_allocated = 0;  // characters in the block, with the terminator
  bool m_owned = true;
};

// The one field of a string that refers to its buffer.
template <typename CharT>
class ZarithCOWHandle {
 public:
  ZarithCOWHandle() = default;
  explicit ZarithCOWHandle(IZarithStringCOW<CharT>* cow) : m_cow(cow) {
    if (m_cow) m_cow->AddRef();
  }
  ZarithCOWHandle(const ZarithCOWHandle&) = delete;
  ZarithCOWHandle& operator=(const ZarithCOWHandle&) = delete;
  ~ZarithCOWHandle() {
    if (m_cow) m_cow->Release();
  }

  IZarithStringCOW<CharT>* Get() const { return m_cow; }

  IZarithStringCOW<CharT>* MakeUnique() {
    if (m_cow && m_cow->GetRefCount() > 1) {
      IZarithStringCOW<CharT>* clone = m_cow->Clone();
      if (!clone) throw std::bad_alloc();
      clone->AddRef();
      m_cow->Release();
      m_cow = clone;
    }
    return m_cow;
  }
  IZarithStringCOW<CharT>* GetWritableCOW() { return MakeUnique(); }

  // Shares the other handle's buffer; buffers of different kinds throw
  // ZarithMismatchedCOWs and change nothing.
  void Assign(const ZarithCOWHandle& other) {
    if (m_cow == other.m_cow) return;
    if (m_cow && other.m_cow && m_cow->GetKind() != other.m_cow->GetKind()) throw ZarithMismatchedCOWs();
    if (other.m_cow) other.m_cow->AddRef();
    if (m_cow) m_cow->Release();
    m_cow = other.m_cow;
  }
  // Holds a new buffer (the old one released).
  void Reset(IZarithStringCOW<CharT>* cow) {
    if (cow) cow->AddRef();
    if (m_cow) m_cow->Release();
    m_cow = cow;
  }

 private:
  IZarithStringCOW<CharT>* m_cow = nullptr;
};

namespace zarith_detail {
// Formats into at most `limit` characters; -1 when the output did not fit,
// -2 for an invalid format.
int FormatInto(wchar_t* buffer, int limit, const wchar_t* format, va_list args);
}

template <typename Traits>
struct zarith_char_traits : Traits {};

// The abstract string.
template <typename CharT, typename Traits = zarith_char_traits<std::char_traits<CharT>>>
class IZarithString {
 public:
  static constexpr int npos = -1;

  virtual ~IZarithString() = default;
  virtual IZarithString* CreateFilled(CharT ch, int count) const = 0;
  virtual IZarithString* CreateFromChars(const CharT* text, int pos, int count) const = 0;
  virtual IZarithString* CreateFromString(const IZarithString& source, int pos, int count) const = 0;
  virtual IZarithString* CreateEmpty() const = 0;
  virtual void Destroy(IZarithString* made) const { delete made; }
  virtual ZarithCOWHandle<CharT>& GetCOWHandle() { return m_handle; }
  virtual const ZarithCOWHandle<CharT>& GetConstCOWHandle() const { return m_handle; }

  const CharT* c_str() const { return m_handle.Get()->c_str(); }
  int length() const { return static_cast<int>(Traits::length(c_str())); }
  bool empty() const { return c_str()[0] == 0; }
  operator const CharT*() const { return c_str(); }

  CharT* GetBuffer(int n) { return GetCOWHandle().MakeUnique()->GetBuffer(n); }
  void ReleaseBuffer(int n = -1) {
    if (n == -1) n = length();
    GetCOWHandle().MakeUnique()->SetLength(n);
  }
  void clear() {
    CharT* p = GetBuffer(0);
    p[0] = 0;
    ReleaseBuffer(-1);
  }

  IZarithString& assign(CharT ch, int count) {
    if (count < 0) throw ZarithOutOfRange();
    clear();
    CharT* p = GetBuffer(count + 1);
    for (int i = 0; i < count; ++i) p[i] = ch;
    p[count] = 0;
    ReleaseBuffer(-1);
    return *this;
  }

  int assign(const CharT* text, int pos = 0, int count = npos) {
    std::basic_string<CharT> copy;
    CheckRange(text, pos, count, copy);
    clear();
    CharT* p = GetBuffer(count + 1);
    Traits::copy(p, text + pos, static_cast<size_t>(count));
    p[count] = 0;
    ReleaseBuffer(-1);
    return count;
  }

  int assign(const IZarithString& source, int pos = 0, int count = npos) {
    if (&source == this && pos == 0 && (count == npos || count >= length())) return length();
    int sourceLen = source.length();
    if (pos == 0 && (count == npos || count >= sourceLen) && !source.GetConstCOWHandle().Get()->IsUnshareable()) {
      try {
        GetCOWHandle().Assign(source.GetConstCOWHandle());
      } catch (const ZarithMismatchedCOWs&) {
        assign(source.c_str(), 0, npos);
      }
      return length();
    }
    return assign(source.c_str(), pos, count);
  }

  int append(const CharT* text, int pos = 0, int count = npos) {
    std::basic_string<CharT> copy;
    CheckRange(text, pos, count, copy);
    int old = length();
    CharT* p = GetBuffer(old + count + 1);
    Traits::copy(p + old, text + pos, static_cast<size_t>(count));
    p[old + count] = 0;
    ReleaseBuffer(-1);
    return old + count;
  }
  int append(const IZarithString& source, int pos = 0, int count = npos) {
    return append(source.c_str(), pos, count);
  }

  // Text helpers (positions and counts in characters; -1 is not found, or
  // to the end).
  bool IsEmpty() const { return length() == 0; }
  bool Equals(const CharT* text) const {
    return std::basic_string_view<CharT>(c_str()) == std::basic_string_view<CharT>(text ? text : EmptyText());
  }
  // Keeps count characters from start, in place.
  void Keep(int start, int count = npos) {
    std::basic_string<CharT> t = c_str();
    int len = static_cast<int>(t.size());
    if (start < 0 || start > len) start = len;
    if (count < 0 || count > len - start) count = len - start;
    assign(t.substr(static_cast<size_t>(start), static_cast<size_t>(count)).c_str());
  }
  // The first occurrence of text at or after start.
  int Find(const CharT* text, int start = 0) const {
    std::basic_string_view<CharT> t = c_str();
    if (!text || start < 0 || start > static_cast<int>(t.size())) return -1;
    size_t at = t.find(text, static_cast<size_t>(start));
    return at == t.npos ? -1 : static_cast<int>(at);
  }
  // The last occurrence of text ending at most skip characters before the end.
  int ReverseFind(const CharT* text, int skip = 0) const {
    std::basic_string_view<CharT> t = c_str();
    if (!text || skip < 0 || skip > static_cast<int>(t.size())) return -1;
    size_t n = Traits::length(text);
    size_t end = t.size() - static_cast<size_t>(skip);
    if (n > end) return -1;
    size_t at = t.rfind(text, end - n);
    return at == t.npos ? -1 : static_cast<int>(at);
  }
  int ReverseFind(CharT ch, int skip = 0) const {
    const CharT text[2] = {ch, 0};
    return ReverseFind(text, skip);
  }
  // Replaces count characters at pos by text; returns the new length.
  int ReplaceAt(int pos, int count, const CharT* text) {
    std::basic_string<CharT> t = c_str();
    int len = static_cast<int>(t.size());
    if (pos < 0 || pos > len) pos = len;
    if (count < 0 || count > len - pos) count = len - pos;
    t.replace(static_cast<size_t>(pos), static_cast<size_t>(count), text ? text : EmptyText());
    assign(t.c_str());
    return static_cast<int>(t.size());
  }
  // Replaces every occurrence, left to right, going on after each inserted
  // text; returns the number of replacements.
  int ReplaceAll(const CharT* from, const CharT* to) {
    if (!from || !*from) return 0;
    std::basic_string<CharT> t = c_str(), f = from, r = to ? to : EmptyText();
    int count = 0;
    for (size_t at = t.find(f); at != t.npos; at = t.find(f, at + r.size())) {
      t.replace(at, f.size(), r);
      ++count;
    }
    if (count) assign(t.c_str());
    return count;
  }
  // Appends printf-style text behind the contents, growing by the capacity
  // hint until it fits; returns the new length (-1 for an invalid format).
  int AppendFormat(const CharT* format, ...) {
    std::basic_string<CharT> buffer;
    for (int size = m_capacityHint;; size += m_capacityHint) {
      buffer.resize(static_cast<size_t>(size) + 1);
      va_list args;
      va_start(args, format);
      int n = zarith_detail::FormatInto(buffer.data(), size, format, args);
      va_end(args);
      if (n == -2) return -1;
      if (n >= 0) {
        buffer.resize(static_cast<size_t>(n));
        append(buffer.c_str());
        return length();
      }
    }
  }

  // printf-style formatting with the Microsoft rules; replaces the contents
  // and returns the number of characters written (-1 for an invalid format,
  // which leaves the string empty).
  int FormatV(const CharT* format, va_list args);
  int Format(const CharT* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(format, args);
    va_end(args);
    return n;
  }

  int GetCapacityHint() const { return m_capacityHint; }

 protected:
  IZarithString() : m_locale() {}
  IZarithString(const IZarithString& other) : m_capacityHint(other.m_capacityHint), m_locale(other.m_locale) {}
  IZarithString& operator=(const IZarithString&) = delete;

  int m_capacityHint = 64;
  std::locale m_locale;  // kept for the interface; no operation reads it
  ZarithCOWHandle<CharT> m_handle;

 private:
  static const CharT* EmptyText() {
    static const CharT empty[1] = {0};
    return empty;
  }
  // Validates pos and count against the text (ZarithOutOfRange otherwise)
  // and resolves count; a text inside our own buffer, which a write gives
  // up, is first copied into `copy`.
  void CheckRange(const CharT*& text, int& pos, int& count, std::basic_string<CharT>& copy) const {
    if (!text) text = EmptyText();
    int textLen = static_cast<int>(Traits::length(text));
    if (pos < 0 || pos > textLen) throw ZarithOutOfRange();
    if (count == npos) count = textLen - pos;
    if (count < 0 || count > textLen - pos) throw ZarithOutOfRange();
    if (Aliases(text)) {
      copy.assign(text + pos, static_cast<size_t>(count));
      text = copy.c_str();
      pos = 0;
    }
  }
  bool Aliases(const CharT* text) const {
    const CharT* own = c_str();
    std::less_equal<const CharT*> le;
    return le(own, text) && le(text, own + length());
  }
};


template <typename CharT, typename Traits>
int IZarithString<CharT, Traits>::FormatV(const CharT* format, va_list args) {
  int size = m_capacityHint;
  for (;;) {
    CharT* p = GetBuffer(size);
    va_list copy;
    va_copy(copy, args);
    int n = zarith_detail::FormatInto(p, size - 1, format, copy);
    va_end(copy);
    if (n == -2) {
      p[0] = 0;
      ReleaseBuffer(-1);
      return -1;
    }
    if (n >= 0) {
      p[n] = 0;
      ReleaseBuffer(-1);
      return n;
    }
    size += m_capacityHint;
  }
}

// A string over one buffer class.
template <typename BufferT, typename CharT, typename COW,
          typename Traits = zarith_char_traits<std::char_traits<CharT>>>
class ZarithString : public IZarithString<CharT, Traits> {
  using Base = IZarithString<CharT, Traits>;

 public:
  using Base::npos;

  ZarithString() { NewBuffer(); }
  ZarithString(CharT ch, int count) {
    NewBuffer();
    Base::assign(ch, count);
  }
  ZarithString(const CharT* text, int pos = 0, int count = npos) {
    NewBuffer();
    Base::assign(text, pos, count);
  }
  // Takes the source's buffer when the whole string is copied and the buffer
  // can be shared, whatever its kind; else copies the range.
  ZarithString(const Base& source, int pos = 0, int count = npos) : Base(source) { InitFrom(source, pos, count); }
  ZarithString(const ZarithString& source) : Base(source) { InitFrom(source, 0, npos); }
  ~ZarithString() override = default;

  ZarithString& operator=(const ZarithString& other) {
    Base::assign(other, 0, npos);
    return *this;
  }
  ZarithString& operator=(const Base& other) {
    Base::assign(other, 0, npos);
    return *this;
  }
  ZarithString& operator=(const CharT* text) {
    Base::assign(text, 0, npos);
    return *this;
  }

  Base* CreateFilled(CharT ch, int count) const override { return new ZarithString(ch, count); }
  Base* CreateFromChars(const CharT* text, int pos, int count) const override {
    return new ZarithString(text, pos, count);
  }
  Base* CreateFromString(const Base& source, int pos, int count) const override {
    auto* s = new ZarithString(source, Fresh{});
    try {
      s->Base::assign(source, pos, count);
    } catch (...) {
      delete s;
      throw;
    }
    return s;
  }
  Base* CreateEmpty() const override { return new ZarithString(); }

 private:
  struct Fresh {};
  // A string with the source's hint and locale and a buffer of its own.
  ZarithString(const Base& source, Fresh) : Base(source) { NewBuffer(); }

  void NewBuffer() { this->m_handle.Reset(new COW); }
  void InitFrom(const Base& source, int pos, int count) {
    auto* cow = source.GetConstCOWHandle().Get();
    if (pos == 0 && (count == npos || count >= source.length()) && cow && !cow->IsUnshareable()) {
      this->m_handle.Reset(cow);
      return;
    }
    NewBuffer();
    Base::assign(source.c_str(), pos, count);
  }
};

using IZarithStringW = IZarithString<wchar_t>;

class MfcZarithString : public ZarithString<CStringW, wchar_t, MfcZarithStringCOW> {
  using Base = ZarithString<CStringW, wchar_t, MfcZarithStringCOW>;

 public:
  using Base::Base;
  MfcZarithString() = default;
  MfcZarithString(const MfcZarithString&) = default;
  MfcZarithString& operator=(const MfcZarithString& other) {
    Base::operator=(other);
    return *this;
  }
  using Base::operator=;
};

using CharPtrZarithString = ZarithString<wchar_t*, wchar_t, BasicCharPtrZarithStringCOW<wchar_t>>;
