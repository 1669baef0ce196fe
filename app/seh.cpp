/*
 * Turns structured exceptions into C++ exceptions and finds the text that describes them. The
 * translator picks the class by code and throws; whoever catches the object asks GetMessage for
 * its text. SEH_Exception takes that text from the message table of ntdll.dll through
 * CMessageTableReader, while DelayLoadException fills a pattern from the program's own strings.
 * Both keep bare pointers into the raised record and copy nothing, so the text must be fetched
 * while that record still exists.
 */
#include "app/seh.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kAccessViolation = 0xC0000005;

// Built from single bytes because the position in the resource needn't be aligned. The top byte is
// widened first: shifted as an int, a value of 0x80 or more would run into the sign bit.
DWORD Read32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

// Copies text into a buffer of `size` characters, cutting it when needed.
void CopyInto(wchar_t* buffer, DWORD size, const CStringW& text) {
  // A size of 0 must stop here, since size - 1 below would wrap to a huge number. With size 5,
  // "abcdef" is cut to "abcd".
  if (!buffer || size == 0) return;
  const DWORD n = static_cast<DWORD>(text.GetLength()) < size - 1 ? static_cast<DWORD>(text.GetLength()) : size - 1;
  std::wmemcpy(buffer, text.GetString(), n);
  buffer[n] = L'\0';
}

}  // namespace

// Text beyond 1023 characters is cut by LoadStringW to fit the buffer.
CStringW LoadProgramString(UINT id) {
  wchar_t buffer[1024];
  int n = LoadStringW(GetModuleHandleW(nullptr), id, buffer, 1024);
  return n > 0 ? CStringW(buffer) : CStringW();
}

// The pattern must not name a higher insert than the list supplies: FormatMessageW trusts the
// array and would read past its end. A null insert is passed as empty text.
CStringW FormatInserts(const CStringW& pattern, std::initializer_list<const wchar_t*> inserts) {
  std::vector<DWORD_PTR> args;
  for (const wchar_t* insert : inserts) args.push_back(reinterpret_cast<DWORD_PTR>(insert ? insert : L""));
  wchar_t* formatted = nullptr;
  if (!FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                      pattern.GetString(), 0, 0, reinterpret_cast<LPWSTR>(&formatted), 0,
                      reinterpret_cast<va_list*>(args.data())))
    return CStringW();
  CStringW text(formatted);
  // FormatMessageW allocated this buffer itself, and LocalFree is the matching release.
  LocalFree(formatted);
  return text;
}

// ---- SEH_Exception ----

void __cdecl SEH_Exception::Translator(unsigned int code, EXCEPTION_POINTERS* pointers) {
  // A failed late binding carries its own record with the names involved, so these two codes get
  // the class that can read it.
  if (code == kDelayLoadModuleNotFound || code == kDelayLoadProcNotFound) throw DelayLoadException(code, pointers);
  throw SEH_Exception(code, pointers);
}

DWORD SEH_Exception::GetMessage(wchar_t* buffer, DWORD& size) {
  // FindMessage overwrites size with the text's length, so the capacity is saved for the copy at
  // the end.
  const DWORD capacity = size;
  CMessageTableReader table(LoadLibraryW(L"ntdll.dll"), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  const DWORD result = table.FindMessage(m_code, buffer, size);
  if (result != 0 || m_code != kAccessViolation) return result;
  // The record may be anything a raiser gave: every step checks before it
  // reads, and a failure only leaves the plain text.
  try {
    const EXCEPTION_POINTERS* pointers = m_pointers;
    if (!pointers || IsBadReadPtr(pointers, sizeof *pointers)) return result;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    // An access violation carries two parameters, the kind of access and the address referenced;
    // with fewer there is nothing to fill in.
    if (!record || IsBadReadPtr(record, sizeof *record) || record->NumberParameters < 2) return result;
    const void* instruction = record->ExceptionAddress;
    const ULONG_PTR kind = record->ExceptionInformation[0];
    const void* referenced = reinterpret_cast<const void*>(record->ExceptionInformation[1]);
    wchar_t word[51] = {};
    LoadStringW(GetModuleHandleW(nullptr), kind == 0 ? 284 : 200, word, 51);
    wchar_t formatted[261] = {};
    // The system's text, already in the buffer, serves as the format here and takes the two
    // addresses and the word in this order. The limit of 260 leaves the last zero of the array in
    // place.
    _snwprintf(formatted, 260, buffer, instruction, referenced, word);
    CStringW text = LoadProgramString(19);
    text += formatted;
    CopyInto(buffer, capacity, text);
  } catch (...) {
  }
  return result;
}

// ---- DelayLoadException ----

DelayLoadException::DelayLoadException(DWORD code, EXCEPTION_POINTERS* pointers)
    : SEH_Exception(code, pointers), m_info(nullptr) {
  // The first parameter of a delay-load exception is the address of its record. Without one m_info
  // stays null, which the methods below test before they read.
  if (pointers && pointers->ExceptionRecord && pointers->ExceptionRecord->NumberParameters >= 1)
    m_info = reinterpret_cast<const DelayLoadInfo*>(pointers->ExceptionRecord->ExceptionInformation[0]);
}

CStringW DelayLoadException::GetLibraryName() const {
  if (!m_info || !m_info->szDll) return CStringW();
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, m_info->szDll, -1, wide, MAX_PATH);
  return CStringW(wide);
}

// A result of 0 means failure here, otherwise it is the text's length. A missing string 5001 is
// also reported through SetLastError.
DWORD DelayLoadException::GetMessage(wchar_t* buffer, DWORD& size) {
  CStringW pattern = LoadProgramString(5001);
  if (pattern.IsEmpty()) {
    SetLastError(1814);
    return 0;
  }
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  const wchar_t* fileName = program;
  for (const wchar_t* p = program; *p; ++p)
    if (*p == L'\\' || *p == L'/') fileName = p + 1;
  CStringW library = GetLibraryName();
  CStringW procedure;
  // Name and ordinal share storage in the record, so the flag has to be read before either of
  // them.
  if (m_info && m_info->dlp.fImportByName && m_info->dlp.szProcName) {
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, m_info->dlp.szProcName, -1, wide, MAX_PATH);
    procedure = wide;
  } else if (m_info) {
    procedure.Format(L"%lu", static_cast<unsigned long>(m_info->dlp.dwOrdinal));
  }
  const CStringW text = FormatInserts(pattern, {fileName, library.GetString(), procedure.GetString()});
  // size comes back without the terminator: a text of 40 characters needs a buffer of 41.
  if (static_cast<DWORD>(text.GetLength()) + 1 > size) {
    size = static_cast<DWORD>(text.GetLength());
    return 0;
  }
  CopyInto(buffer, size, text);
  size = static_cast<DWORD>(text.GetLength());
  return size;
}

// ---- CMessageTableReader ----

CMessageTableReader::CMessageTableReader(HMODULE module, WORD language) {
  HRSRC found = FindResourceExW(module, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), language);
  // Leaves m_data null, as the next return does, and FindMessage then answers that there is no
  // table.
  if (!found) return;
  m_resource = LoadResource(module, found);
  if (!m_resource) return;
  m_data = static_cast<const BYTE*>(LockResource(m_resource));
  m_size = SizeofResource(module, found);
}

CMessageTableReader::~CMessageTableReader() {
  if (m_resource) FreeResource(m_resource);
}

DWORD CMessageTableReader::FindMessage(DWORD id, wchar_t* buffer, DWORD& size) const {
  if (!m_data || m_size < 4) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  const DWORD blocks = Read32(m_data);
  for (DWORD b = 0; b < blocks; ++b) {
    // Block b must lie wholly inside the resource before it is read; the first one needs 16 bytes,
    // 4 for the count and 12 for itself.
    if (4 + 12 * (b + 1) > m_size) break;
    const BYTE* block = m_data + 4 + 12 * b;
    const DWORD low = Read32(block);
    const DWORD high = Read32(block + 4);
    if (id < low || id > high) continue;
    DWORD offset = Read32(block + 8);
    // Entries vary in length, so the one wanted is reached by stepping over those before it: id
    // low + 2 skips two. As id lies within the block's range, the walk ends there at the latest.
    for (DWORD at = low;; ++at) {
      if (offset + 4 > m_size) return ERROR_RESOURCE_NAME_NOT_FOUND;
      const WORD length = static_cast<WORD>(m_data[offset] | (m_data[offset + 1] << 8));
      const WORD flags = static_cast<WORD>(m_data[offset + 2] | (m_data[offset + 3] << 8));
      if (length < 4 || offset + length > m_size) return ERROR_RESOURCE_NAME_NOT_FOUND;
      if (at < id) {
        offset += length;
        continue;
      }
      const BYTE* text = m_data + offset + 4;
      const DWORD bytes = length - 4u;
      std::wstring wide;
      // Flag 1 marks UTF-16 text; other entries hold code-page text. Both may be padded with
      // zeros, so each reading stops at the first one.
      if (flags & 1) {
        for (DWORD i = 0; i + 1 < bytes; i += 2) {
          const wchar_t c = static_cast<wchar_t>(text[i] | (text[i + 1] << 8));
          if (!c) break;
          wide.push_back(c);
        }
      } else {
        const DWORD n = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(text), bytes));
        const int chars =
            MultiByteToWideChar(CP_THREAD_ACP, 0, reinterpret_cast<const char*>(text), static_cast<int>(n), nullptr, 0);
        wide.resize(chars > 0 ? static_cast<size_t>(chars) : 0);
        if (chars > 0)
          MultiByteToWideChar(CP_THREAD_ACP, 0, reinterpret_cast<const char*>(text), static_cast<int>(n), wide.data(),
                              chars);
      }
      const DWORD capacity = size;
      size = static_cast<DWORD>(wide.size());
      // The length is already in size at this point, so a call with a null buffer serves to ask
      // for it.
      if (!buffer || wide.size() + 1 > capacity) return ERROR_MORE_DATA;
      std::wmemcpy(buffer, wide.data(), wide.size());
      buffer[wide.size()] = L'\0';
      return 0;
    }
  }
  return ERROR_RESOURCE_NAME_NOT_FOUND;
}
