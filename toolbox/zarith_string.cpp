#include "toolbox/zarith_string.h"

#include <atomic>

#include "windows.h"

namespace zarith_detail {

int NextClassId() {
  static std::atomic<int> counter{0};
  return counter.fetch_add(1, std::memory_order_acq_rel) + 1;
}

int FormatInto(wchar_t* buffer, int limit, const wchar_t* format, va_list args) {
  if (!format) return -2;
  va_list copy;
  va_copy(copy, args);
  int n = _vsnwprintf(buffer, static_cast<size_t>(limit), format, copy);
  va_end(copy);
  if (n >= 0) return n;  // fits (exactly `limit` characters leave no terminator; the caller adds it)
  // Truncated, or the format is bad: only a count can tell.
  va_copy(copy, args);
  int needed = _vscwprintf(format, copy);
  va_end(copy);
  return needed < 0 ? -2 : -1;
}

}  // namespace zarith_detail

MfcZarithStringCOW::MfcZarithStringCOW() : m_string(new CStringW), m_owned(true) {}

MfcZarithStringCOW::~MfcZarithStringCOW() {
  if (m_owned) delete m_string;
}

IZarithStringCOW<wchar_t>* MfcZarithStringCOW::CreateEmpty() const { return new MfcZarithStringCOW; }

IZarithStringCOW<wchar_t>* MfcZarithStringCOW::Clone() const {
  auto* copy = new MfcZarithStringCOW;
  *copy->m_string = *m_string;  // the class library shares the storage until written
  return copy;
}

int MfcZarithStringCOW::Reserve(int n) {
  m_string->GetBuffer(n);
  m_string->ReleaseBuffer(m_string->GetLength());
  return n;
}

wchar_t* MfcZarithStringCOW::GetBuffer(int n) { return m_string->GetBuffer(n); }

const wchar_t* MfcZarithStringCOW::c_str() const { return m_string->GetString(); }

void MfcZarithStringCOW::SetLength(int n) { m_string->ReleaseBuffer(n); }
