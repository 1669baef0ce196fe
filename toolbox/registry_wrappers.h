// Thin registry functions that fix the reserved arguments, check value types
// and grow their buffers until a value fits. Each returns the Windows result
// (0 on success) and never throws.
#pragma once

#include <string>

#include "windows.h"

LSTATUS OstraRegOpenKeyEx(HKEY key, const wchar_t* subKey, REGSAM access, HKEY* result);
LSTATUS OstraRegCreateKeyEx(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, HKEY* result, DWORD* disposition = nullptr);
// A REG_DWORD value; ERROR_INVALID_DATA when the value has another type.
LSTATUS OstraRegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* value);
// A REG_SZ value, cut at its first NUL; ERROR_INVALID_DATA for another type.
LSTATUS OstraRegQueryValueEx(HKEY key, const wchar_t* valueName, std::wstring& value);
LSTATUS OstraRegSetValueEx(HKEY key, const wchar_t* valueName, DWORD value);
// A REG_SZ value with its terminator; a null text writes no data.
LSTATUS OstraRegSetValueEx(HKEY key, const wchar_t* valueName, const wchar_t* text);
LSTATUS OstraRegDeleteValue(HKEY key, const wchar_t* valueName);
// The name of the subkey at the index; ERROR_NO_MORE_ITEMS past the last.
LSTATUS OstraRegEnumKeyEx(HKEY key, DWORD index, std::wstring& name);

namespace OstraToolbox {

// One value of any type, read at construction into its own buffer. String
// data always ends in a NUL; a failed read leaves no data.
class RegistryValue {
 public:
  RegistryValue(HKEY key, const wchar_t* valueName);
  ~RegistryValue();
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;

  LSTATUS GetResult() const { return m_result; }
  DWORD GetType() const { return m_type; }
  const BYTE* GetData() const { return m_buffer; }
  DWORD GetSize() const { return m_size; }

  // The text of a REG_SZ value, else the empty text.
  const wchar_t* GetString() const;
  // Characters of a REG_SZ value without its terminator, else 0.
  size_t GetStringLength() const;
  // The number of a REG_DWORD value, else 0.
  DWORD GetDword() const;

 private:
  LSTATUS m_result = ERROR_SUCCESS;
  DWORD m_type = REG_NONE;
  BYTE* m_buffer = nullptr;
  DWORD m_size = 0;
};

}  // namespace OstraToolbox
