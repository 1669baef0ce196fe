// The engine's helpers over libmsi, shared by its database parts.
#pragma once

#include <libmsi.h>

#include <cwctype>
#include <string>
#include <vector>

#include "plat/msi_engine.h"

#ifndef ERROR_INSTALL_TRANSFORM_FAILURE
#define ERROR_INSTALL_TRANSFORM_FAILURE 1624L
#endif

namespace plat::msi {

enum class ColumnClass { String, Integer, Stream };
// "s72", "I2", "v0", ... by their letter.
ColumnClass ClassOfType(const std::wstring& type);

std::vector<std::wstring> RecordStrings(LibmsiRecord* record);
LibmsiRecord* ToLibmsi(const std::vector<Field>& params);
std::vector<Field> FromLibmsi(LibmsiRecord* record, const std::vector<std::wstring>& types);
bool IsReadStatement(const std::wstring& sql);
std::vector<std::wstring> PrimaryKeys(Database& db, const std::wstring& table);

// MSI SQL has no escaping: a name holding a quote or backquote is refused.
bool IsSafeName(const std::wstring& name);
std::wstring Quote(const std::wstring& name);
// "`k1`=? AND `k2`=?"
std::wstring KeyCondition(const std::vector<std::wstring>& keys);

inline bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return i == a.size() && !b[i];
}

}  // namespace plat::msi
