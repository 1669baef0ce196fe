// Registry values of an installation's components: the Registry table
// written and removed, each change noted for a rollback.
#include "win/registry.h"

#include <algorithm>
#include <cwchar>

#include "execute.h"

namespace plat::msi::exec {

// ---- registry ----

HKEY RootKey(Installer& in, int root) {
  switch (root) {
    case -1:
      return SessionContext(*in.s) == MSIINSTALLCONTEXT_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    case 0:
      return HKEY_CLASSES_ROOT;
    case 1:
      return HKEY_CURRENT_USER;
    case 2:
      return HKEY_LOCAL_MACHINE;
    case 3:
      return HKEY_USERS;
    default:
      return nullptr;
  }
}

std::vector<RegistryRow> RegistryRows(Installer& in, const std::set<size_t>& components) {
  std::vector<RegistryRow> out;
  for (auto& r : ReadTable(*in.s->db, L"SELECT `Root`,`Key`,`Name`,`Value`,`Component_` FROM `Registry`")) {
    if (r.size() != 5) continue;
    auto c = in.s->componentIndex.find(FieldString(r[4]));
    if (c == in.s->componentIndex.end() || !components.count(c->second)) continue;
    RegistryRow row;
    row.root = RootKey(in, IntOf(r[0], 99));
    if (!row.root) continue;
    row.view = (in.s->components[c->second].attributes & 0x100) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    row.key = FormatText(*in.s, FieldString(r[1]));
    row.hasName = r[2].type != Field::Type::Null;
    row.name = FormatText(*in.s, FieldString(r[2]));
    row.hasValue = r[3].type != Field::Type::Null;
    row.value = FieldString(r[3]);
    out.push_back(std::move(row));
  }
  return out;
}

// The type and bytes a Registry table value stands for.
void EncodeValue(Installer& in, const std::wstring& raw, DWORD& type, std::string& data) {
  auto utf16 = [](const std::wstring& t) {
    // Registry strings are the platform's wide characters, terminated.
    return std::string(reinterpret_cast<const char*>(t.c_str()), (t.size() + 1) * sizeof(wchar_t));
  };
  if (raw.size() >= 2 && raw[0] == L'#' && raw[1] == L'#') {
    type = REG_SZ;
    data = utf16(FormatText(*in.s, raw.substr(1)));
  } else if (raw.size() >= 2 && raw[0] == L'#' && (raw[1] == L'x' || raw[1] == L'X')) {
    type = REG_BINARY;
    std::wstring hex = FormatText(*in.s, raw.substr(2));
    data.clear();
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      data.push_back(static_cast<char>(std::wcstol(hex.substr(i, 2).c_str(), nullptr, 16)));
  } else if (raw.size() >= 2 && raw[0] == L'#' && raw[1] == L'%') {
    type = REG_EXPAND_SZ;
    data = utf16(FormatText(*in.s, raw.substr(2)));
  } else if (!raw.empty() && raw[0] == L'#') {
    type = REG_DWORD;
    DWORD v = static_cast<DWORD>(std::wcstol(FormatText(*in.s, raw.substr(1)).c_str(), nullptr, 10));
    data.assign(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (raw.find(L"[~]") != std::wstring::npos) {
    type = REG_MULTI_SZ;
    data.clear();
    std::wstring text = raw;
    for (size_t p; (p = text.find(L"[~]")) != std::wstring::npos;) text.replace(p, 3, std::wstring(1, L'\x1'));
    for (auto& part : SplitList(text, L'\x1')) data += utf16(FormatText(*in.s, part));
    data.append(sizeof(wchar_t), '\0');
  } else {
    type = REG_SZ;
    data = utf16(FormatText(*in.s, raw));
  }
}

bool CreateKeyPath(Installer& in, const RegistryRow& row, HKEY* key) {
  return CreateKeyNoted(Noter(in), row.root, row.view, row.key, key);
}

void NoteValue(Installer& in, HKEY key, const RegistryRow& row, const std::wstring& name) {
  plat::msi::NoteValue(Noter(in), key, row.root, row.view, row.key, name);
}

bool KeyIsEmpty(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  LSTATUS r = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr);
  RegCloseKey(k);
  return r == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Takes out the empty keys of a path, deepest first, below its first part.
void PruneKeys(Installer& in, HKEY root, const std::wstring& key, REGSAM view) {
  auto parts = SplitList(key, L'\\');
  for (size_t n = parts.size(); n > 1; --n) {
    std::wstring path;
    for (size_t i = 0; i < n; ++i) path += (i ? L"\\" : L"") + parts[i];
    if (!KeyIsEmpty(root, path, view)) break;
    if (RegDeleteKeyExW(root, path.c_str(), view, 0) != ERROR_SUCCESS) break;
    in.journal->Undo(step::CreateKey(root, view, path));
  }
}

UINT WriteRegistryValues(Installer& in) {
  for (auto& row : RegistryRows(in, in.installComponents)) {
    if (in.cancelled) return ERROR_INSTALL_USEREXIT;
    HKEY key = nullptr;
    if (!CreateKeyPath(in, row, &key)) return ERROR_INSTALL_FAILURE;
    bool keyOnly = !row.hasValue && (!row.hasName || row.name == L"+" || row.name == L"-" || row.name == L"*");
    if (!keyOnly) {
      DWORD type = REG_SZ;
      std::string data;
      EncodeValue(in, row.value, type, data);
      std::wstring name = row.hasName ? row.name : L"";
      NoteValue(in, key, row, name);
      LSTATUS r = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size()));
      if (r != ERROR_SUCCESS) {
        RegCloseKey(key);
        return ERROR_INSTALL_FAILURE;
      }
    }
    RegCloseKey(key);
    ActionData(in, {row.key, row.name, FormatText(*in.s, row.value)});
    Progress(in, 1);
  }
  return in.cancelled ? ERROR_INSTALL_USEREXIT : ERROR_SUCCESS;
}

// The RemoveRegistry table: values (or, for the name "-", whole keys) a
// component takes out of the machine when it is installed.
UINT RemoveRegistryRows(Installer& in) {
  for (auto& r :
       ComponentRows(in, L"SELECT `Root`,`Key`,`Name`,`Component_` FROM `RemoveRegistry`", 3, in.installComponents)) {
    HKEY root = RootKey(in, IntOf(r[0], 99));
    if (!root) continue;
    auto c = in.s->componentIndex.find(FieldString(r[3]));
    REGSAM view = (in.s->components[c->second].attributes & 0x100) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    std::wstring key = FormatText(*in.s, FieldString(r[1])), name = FormatText(*in.s, FieldString(r[2]));
    if (name == L"-") {
      RemoveValues(in, KeyTree(root, view, key));
    } else {
      RegValue v;
      v.root = root;
      v.view = view;
      v.key = key;
      v.name = name;
      RemoveValues(in, {v});
    }
    ActionData(in, {key, name});
  }
  return in.cancelled ? ERROR_INSTALL_USEREXIT : ERROR_SUCCESS;
}

UINT RemoveRegistryValues(Installer& in) {
  if (UINT r = RemoveRegistryRows(in); r != ERROR_SUCCESS) return r;
  for (auto& row : RegistryRows(in, in.removeComponents)) {
    if (in.cancelled) return ERROR_INSTALL_USEREXIT;
    // A key named "-" or "*" goes on removal with all that is below it.
    if (row.hasName && !row.hasValue && (row.name == L"-" || row.name == L"*")) {
      RemoveValues(in, KeyTree(row.root, row.view, row.key));
      ActionData(in, {row.key, row.name});
      Progress(in, 1);
      continue;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(row.root, row.key.c_str(), 0, KEY_ALL_ACCESS | row.view, &key) == ERROR_SUCCESS) {
      std::wstring name = row.hasName ? row.name : L"";
      bool keyOnly = !row.hasValue && (!row.hasName || name == L"+" || name == L"-" || name == L"*");
      if (!keyOnly && RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        NoteValue(in, key, row, name);
        RegDeleteValueW(key, name.c_str());
      }
      RegCloseKey(key);
      PruneKeys(in, row.root, row.key, row.view);
    }
    ActionData(in, {row.key, row.name});
    Progress(in, 1);
  }
  return in.cancelled ? ERROR_INSTALL_USEREXIT : ERROR_SUCCESS;
}

std::string WideBytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

RegValue StringValue(HKEY root, REGSAM view, const std::wstring& key, const std::wstring& name,
                     const std::wstring& text, DWORD type) {
  RegValue v;
  v.root = root;
  v.view = view;
  v.key = key;
  v.name = name;
  v.type = type;
  v.data = WideBytes(text);
  return v;
}

bool WriteValues(Installer& in, const std::vector<RegValue>& values) {
  for (auto& v : values) {
    RegistryRow row;
    row.root = v.root;
    row.view = v.view;
    row.key = v.key;
    HKEY key = nullptr;
    if (!CreateKeyPath(in, row, &key)) return false;
    NoteValue(in, key, row, v.name);
    LSTATUS r = RegSetValueExW(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                               static_cast<DWORD>(v.data.size()));
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return false;
  }
  return true;
}

void RemoveValues(Installer& in, const std::vector<RegValue>& values) {
  for (auto& v : values) {
    RegistryRow row;
    row.root = v.root;
    row.view = v.view;
    row.key = v.key;
    HKEY key = nullptr;
    if (RegOpenKeyExW(v.root, v.key.c_str(), 0, KEY_ALL_ACCESS | v.view, &key) != ERROR_SUCCESS) continue;
    if (RegQueryValueExW(key, v.name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      NoteValue(in, key, row, v.name);
      RegDeleteValueW(key, v.name.c_str());
    }
    RegCloseKey(key);
  }
  // Deepest keys first, so that a parent empties after its children.
  std::vector<const RegValue*> order;
  for (auto& v : values) order.push_back(&v);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->key.size() > b->key.size(); });
  for (auto* v : order) PruneKeys(in, v->root, v->key, v->view);
}

std::vector<RegValue> KeyTree(HKEY root, REGSAM view, const std::wstring& path) {
  std::vector<RegValue> out;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return out;
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD n = 256, type = 0, size = 0;
    if (RegEnumValueW(k, i, name, &n, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    RegValue v;
    v.root = root;
    v.view = view;
    v.key = path;
    v.name = name;
    out.push_back(v);
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD n = 256;
    if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.push_back(name);
  }
  RegCloseKey(k);
  // A key with no values still goes: its default value stands for it.
  if (out.empty()) out.push_back(StringValue(root, view, path, L"", L""));
  for (auto& sub : subkeys)
    for (auto& v : KeyTree(root, view, path + L"\\" + sub)) out.push_back(std::move(v));
  return out;
}

std::vector<std::vector<Field>> ComponentRows(Installer& in, const std::wstring& sql, size_t componentColumn,
                                              const std::set<size_t>& components) {
  std::vector<std::vector<Field>> out;
  size_t table = sql.find(L"FROM `");
  if (table == std::wstring::npos) return out;
  std::wstring name = sql.substr(table + 6, sql.find(L'`', table + 6) - table - 6);
  if (!TableExists(*in.s->db, name)) return out;
  for (auto& r : ReadTable(*in.s->db, sql)) {
    if (r.size() <= componentColumn) continue;
    auto c = in.s->componentIndex.find(FieldString(r[componentColumn]));
    if (c != in.s->componentIndex.end() && components.count(c->second)) out.push_back(std::move(r));
  }
  return out;
}

HKEY MachineOrUser(Installer& in) { return RootKey(in, -1); }

}  // namespace plat::msi::exec
