#include "toolbox/registry_wrappers.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr DWORD kCharSize = sizeof(WCHAR);
// Subkey names are at most 255 characters; the room stops doubling well past that.
constexpr DWORD kMaxNameRoom = 1u << 16;

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

void CutAtNul(std::wstring& text) {
  size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
}

}  // namespace

LSTATUS OstraRegOpenKeyEx(HKEY key, const wchar_t* subKey, REGSAM access, HKEY* result) {
  return RegOpenKeyExW(key, subKey, 0, access, result);
}

LSTATUS OstraRegCreateKeyEx(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, HKEY* result, DWORD* disposition) {
  DWORD local = 0;
  LSTATUS status = RegCreateKeyExW(key, subKey, 0, nullptr, options, access, security, result, &local);
  if (disposition) *disposition = local;
  return status;
}

LSTATUS OstraRegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* value) {
  DWORD number = 0, type = REG_NONE, size = sizeof number;
  LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
  if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return status;
  if (type != REG_DWORD) return ERROR_INVALID_DATA;
  if (status == ERROR_SUCCESS && value) *value = number;
  return status;
}

LSTATUS OstraRegQueryValueEx(HKEY key, const wchar_t* valueName, std::wstring& value) {
  DWORD room = 64 + 1;  // characters
  for (;;) {
    value.assign(room, L'\0');
    DWORD type = REG_NONE, size = room * kCharSize;
    LSTATUS status =
        RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    if (status == ERROR_MORE_DATA) {
      // The reported size is in bytes; one more character keeps a terminator.
      DWORD needed = size / kCharSize + 1;
      room = needed > room ? needed : room * 2;
      continue;
    }
    if (status != ERROR_SUCCESS) {
      value.clear();
      return status;
    }
    if (size / kCharSize < value.size()) value.resize(size / kCharSize);
    CutAtNul(value);
    if (type != REG_SZ) {
      value.clear();
      return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
  }
}

LSTATUS OstraRegSetValueEx(HKEY key, const wchar_t* valueName, DWORD value) {
  return RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LSTATUS OstraRegSetValueEx(HKEY key, const wchar_t* valueName, const wchar_t* text) {
  DWORD size = text ? static_cast<DWORD>((std::wcslen(text) + 1) * kCharSize) : 0;
  return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
}

LSTATUS OstraRegDeleteValue(HKEY key, const wchar_t* valueName) { return RegDeleteValueW(key, valueName); }

LSTATUS OstraRegEnumKeyEx(HKEY key, DWORD index, std::wstring& name) {
  DWORD room = 64;
  LSTATUS status;
  for (;;) {
    name.assign(room, L'\0');
    DWORD length = room;
    status = RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_MORE_DATA || room >= kMaxNameRoom) break;
    room *= 2;
  }
  if (status != ERROR_SUCCESS) {
    name.clear();
    return status;
  }
  CutAtNul(name);
  return status;
}

namespace OstraToolbox {

RegistryValue::RegistryValue(HKEY key, const wchar_t* valueName) {
  DWORD capacity = 128;
  m_buffer = static_cast<BYTE*>(std::calloc(capacity, 1));
  if (!m_buffer) {
    m_result = ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  m_size = capacity;
  m_result = RegQueryValueExW(key, valueName, nullptr, &m_type, m_buffer, &m_size);
  if (m_result == ERROR_MORE_DATA) {
    DWORD grown = m_size + (IsStringType(m_type) ? kCharSize : 0);
    if (auto* bigger = static_cast<BYTE*>(std::realloc(m_buffer, grown))) {
      m_buffer = bigger;
      capacity = grown;
      std::memset(m_buffer, 0, capacity);
      m_size = capacity;
      m_result = RegQueryValueExW(key, valueName, nullptr, &m_type, m_buffer, &m_size);
    } else {
      m_result = ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  if (m_result == ERROR_SUCCESS && IsStringType(m_type)) {
    // Whole characters only; a text that does not end in NUL gets one.
    DWORD whole = m_size / kCharSize * kCharSize;
    bool terminated = whole >= kCharSize && reinterpret_cast<const WCHAR*>(m_buffer)[whole / kCharSize - 1] == 0;
    if (!terminated) {
      DWORD needed = whole + kCharSize;
      if (needed > capacity) {
        if (auto* bigger = static_cast<BYTE*>(std::realloc(m_buffer, needed))) {
          m_buffer = bigger;
          capacity = needed;
        } else {
          m_result = ERROR_NOT_ENOUGH_MEMORY;
        }
      }
      if (m_result == ERROR_SUCCESS) {
        std::memset(m_buffer + whole, 0, needed - whole);
        m_size = needed;
      }
    } else {
      m_size = whole;
    }
  }
  if (m_result != ERROR_SUCCESS) {
    std::memset(m_buffer, 0, capacity);
    m_size = 0;
  }
}

RegistryValue::~RegistryValue() { std::free(m_buffer); }

const wchar_t* RegistryValue::GetString() const {
  if (m_type != REG_SZ || m_size == 0) return L"";
  return reinterpret_cast<const wchar_t*>(m_buffer);
}

size_t RegistryValue::GetStringLength() const {
  if (m_type != REG_SZ || m_size == 0) return 0;
  return wcsnlen(reinterpret_cast<const wchar_t*>(m_buffer), m_size / kCharSize);
}

DWORD RegistryValue::GetDword() const {
  if (m_type != REG_DWORD || m_size < sizeof(DWORD)) return 0;
  DWORD value;
  std::memcpy(&value, m_buffer, sizeof value);
  return value;
}

}  // namespace OstraToolbox
