// The machine's record of installed products, read from the Installer keys
// of the registry (records.h gives the layout) afresh by every query, so
// that other processes' changes show at once. Only a component's client
// keys are kept between calls, and only while the registry's change count
// says nothing changed.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>
#include <set>

#include "plat/pathmap.h"
#include "plat/registry.h"
#include "records.h"
#include "win/crt.h"

namespace plat::msi {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kSharedDllsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const wchar_t kPermanentClient[] = L"00000000000000000000000000000000";

namespace {

using rec::Upper;

const wchar_t kUserDataKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";
const wchar_t kMachineSid[] = L"S-1-5-18";

bool IsGuid(LPCWSTR text) {
  if (!text) return false;
  static const wchar_t pattern[] = L"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  for (int i = 0; i < 38; ++i) {
    wchar_t c = text[i];
    if (pattern[i] == L'X') {
      if (!std::iswxdigit(c)) return false;
    } else if (c != pattern[i]) {
      return false;
    }
  }
  return text[38] == 0;
}

bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = kInstallerView) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Names of a key's subkeys or values, in the registry's order.
std::vector<std::wstring> Names(HKEY root, const std::wstring& path, bool values) {
  std::vector<std::wstring> out;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | kInstallerView, &k) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD n = 16384;
    LSTATUS r = values ? RegEnumValueW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr)
                       : RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  RegCloseKey(k);
  return out;
}

std::wstring Text(HKEY root, const std::wstring& path, const wchar_t* name) {
  std::wstring v;
  ReadRegText(root, path, name, v);
  return v;
}

// A GUID into a caller's 39-character buffer.
UINT CopyGuid(const std::wstring& code, LPWSTR buffer) {
  DWORD room = 39;
  return CopyOut(code, buffer, &room);
}

const DWORD kContexts[] = {MSIINSTALLCONTEXT_USERUNMANAGED, MSIINSTALLCONTEXT_MACHINE};

std::wstring ProductKey(const ContextKeys& k, const std::wstring& packed) {
  return k.advertise + L"\\Products\\" + packed;
}
std::wstring UserDataProduct(const ContextKeys& k, const std::wstring& packed) {
  return k.userData + L"\\Products\\" + packed;
}

// The products registered in a context, by code.
std::vector<std::wstring> ProductsIn(DWORD context) {
  ContextKeys k = KeysOf(context);
  std::vector<std::wstring> out;
  for (auto& packed : Names(k.advertiseRoot, k.advertise + L"\\Products", false)) {
    std::wstring code = UnpackGuid(packed);
    if (!code.empty()) out.push_back(code);
  }
  return out;
}

// A feature's recorded state in a context.
INSTALLSTATE FeatureState(const ContextKeys& k, const std::wstring& packed, const std::wstring& feature) {
  std::wstring parent;
  if (!ReadRegText(k.advertiseRoot, k.advertise + L"\\Features\\" + packed, feature.c_str(), parent))
    return INSTALLSTATE_UNKNOWN;
  if (!parent.empty() && parent[0] == L'\x06') return INSTALLSTATE_ABSENT;
  std::wstring components;
  if (!ReadRegText(HKEY_LOCAL_MACHINE, UserDataProduct(k, packed) + L"\\Features", feature.c_str(), components))
    return INSTALLSTATE_ADVERTISED;
  return INSTALLSTATE_LOCAL;
}

INSTALLSTATE PathState(const std::wstring& path) {
  if (path.size() > 3 && std::iswdigit(path[0]) && std::iswdigit(path[1]) && path[2] == L':') {
    // A registry key path: "RR:\Key\Name".
    int root = (path[0] - L'0') * 10 + (path[1] - L'0');
    REGSAM view = root >= 20 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    static const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
    if (root % 20 > 3) return INSTALLSTATE_ABSENT;
    std::wstring rest = path.substr(4);
    size_t slash = rest.find_last_of(L'\\');
    std::wstring key = slash == std::wstring::npos ? rest : rest.substr(0, slash);
    std::wstring name = slash == std::wstring::npos ? L"" : rest.substr(slash + 1);
    HKEY k = nullptr;
    if (RegOpenKeyExW(roots[root % 20], key.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS)
      return INSTALLSTATE_ABSENT;
    LSTATUS r = RegQueryValueExW(k, name.c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? INSTALLSTATE_LOCAL : INSTALLSTATE_ABSENT;
  }
  std::string linux;
  struct stat st {};
  std::wstring target = path;
  if (target.size() > 3 && target.back() == L'\\') target.pop_back();
  if (path.empty() || !plat::MapPath(target, linux) || ::stat(linux.c_str(), &st) != 0) return INSTALLSTATE_ABSENT;
  return INSTALLSTATE_LOCAL;
}

// A value's data as text: a number in decimal, a list without its closing
// NULs, a string up to its NUL.
std::wstring ValueText(DWORD type, const BYTE* data, size_t size) {
  if (type == REG_DWORD && size >= 4) {
    DWORD v = 0;
    std::memcpy(&v, data, 4);
    return std::to_wstring(v);
  }
  std::wstring out(size / sizeof(wchar_t), L'\0');
  if (!out.empty()) std::memcpy(out.data(), data, out.size() * sizeof(wchar_t));
  if (type == REG_MULTI_SZ) {
    while (!out.empty() && out.back() == 0) out.pop_back();
  } else {
    size_t nul = out.find(L'\0');
    if (nul != std::wstring::npos) out.resize(nul);
  }
  return out;
}

// A component's client keys in every SID, in the registry's order: each
// client's packed product code, its code (none for the permanent client or
// a name that is no code) and the key path it recorded.
struct ComponentClients {
  struct Client {
    std::wstring sid, product, code, path;
  };
  std::vector<Client> clients;
  std::map<std::wstring, size_t> bySidAndProduct;  // upper-cased "sid\product"
  void Add(const std::wstring& sid, std::wstring product, std::wstring path) {
    std::wstring code = _wcsicmp(product.c_str(), kPermanentClient) == 0 ? L"" : UnpackGuid(product);
    bySidAndProduct.emplace(Upper(sid + L"\\" + product), clients.size());
    clients.push_back({sid, std::move(product), std::move(code), std::move(path)});
  }
  const Client* Find(const std::wstring& sid, const std::wstring& packedProduct) const {
    auto it = bySidAndProduct.find(Upper(sid + L"\\" + packedProduct));
    return it == bySidAndProduct.end() ? nullptr : &clients[it->second];
  }
};

constexpr DWORD kNoIndex = ~0u;

// The component's client keys as this thread last read them, kept while the
// registry's change count stays: an enumeration by index, and the path
// lookups made with it, read the keys once rather than once per call. Given
// the index an enumeration asks for, the next index of this thread's last
// enumeration of the component is answered from what it has read without
// taking the count: Windows asks for an enumeration to stay on one thread,
// and for a change to be met by a restart at index 0, which looks again.
std::shared_ptr<const ComponentClients> ClientsOf(const std::wstring& packedComponent, DWORD index = kNoIndex) {
  struct Cache {
    uint64_t count = 0;
    bool sidsRead = false;
    std::vector<std::wstring> sids;
    std::wstring component;
    std::shared_ptr<const ComponentClients> clients;
    DWORD next = kNoIndex;  // the index that continues the last enumeration
  };
  thread_local Cache cache;
  const bool same = cache.clients && cache.component == packedComponent;
  if (same && index != kNoIndex && index > 0 && index == cache.next) {
    cache.next = index + 1;
    return cache.clients;
  }
  const uint64_t now = plat::RegistryChangeCount();
  if (now != cache.count) cache = Cache{now};
  if (index != kNoIndex) cache.next = index + 1;
  if (!cache.sidsRead) {
    cache.sids = Names(HKEY_LOCAL_MACHINE, std::wstring(kUserDataKey), false);
    cache.sidsRead = true;
  }
  if (cache.clients && cache.component == packedComponent) return cache.clients;
  auto read = std::make_shared<ComponentClients>();
  for (auto& sid : cache.sids) {
    std::vector<plat::RegValue> values;
    if (plat::ReadRegValues(HKEY_LOCAL_MACHINE, kUserDataKey + sid + L"\\Components\\" + packedComponent,
                            kInstallerView, &values) != ERROR_SUCCESS)
      continue;
    for (auto& v : values) read->Add(sid, std::move(v.name), ValueText(v.type, v.data.data(), v.data.size()));
  }
  cache.component = packedComponent;
  cache.clients = read;
  return read;
}

// The product's installed-property value names and the advertised ones.
struct PropertyPlace {
  const wchar_t* property;
  const wchar_t* value;
  int where;  // 0 InstallProperties, 1 the Products key, 2 SourceList, 3 SourceList\Media
};
const PropertyPlace kProperties[] = {
    {L"InstalledProductName", L"DisplayName", 0},
    {L"VersionString", L"DisplayVersion", 0},
    {L"HelpLink", L"HelpLink", 0},
    {L"HelpTelephone", L"HelpTelephone", 0},
    {L"InstallLocation", L"InstallLocation", 0},
    {L"InstallSource", L"InstallSource", 0},
    {L"InstallDate", L"InstallDate", 0},
    {L"Publisher", L"Publisher", 0},
    {L"LocalPackage", L"LocalPackage", 0},
    {L"URLInfoAbout", L"URLInfoAbout", 0},
    {L"URLUpdateInfo", L"URLUpdateInfo", 0},
    {L"VersionMinor", L"VersionMinor", 0},
    {L"VersionMajor", L"VersionMajor", 0},
    {L"ProductID", L"ProductID", 0},
    {L"RegCompany", L"RegCompany", 0},
    {L"RegOwner", L"RegOwner", 0},
    {L"InstalledLanguage", L"Language", 0},
    {L"Transforms", L"Transforms", 1},
    {L"Language", L"Language", 1},
    {L"ProductName", L"ProductName", 1},
    {L"AssignmentType", L"Assignment", 1},
    {L"PackageCode", L"PackageCode", 1},
    {L"Version", L"Version", 1},
    {L"ProductIcon", L"ProductIcon", 1},
    {L"InstanceType", L"InstanceType", 1},
    {L"AuthorizedLUAApp", L"AuthorizedLUAApp", 1},
    {L"PackageName", L"PackageName", 2},
    {L"LastUsedSource", L"LastUsedSource", 2},
    {L"LastUsedType", L"LastUsedSource", 2},
    {L"MediaPackagePath", L"MediaPackage", 3},
    {L"DiskPrompt", L"DiskPrompt", 3},
};

// A product's property in one context: ERROR_UNKNOWN_PRODUCT when the
// product is not there, ERROR_UNKNOWN_PROPERTY for a name Windows does not
// know (or an installed property of a product only advertised).
UINT ProductProperty(const std::wstring& product, DWORD context, const std::wstring& property, std::wstring& value) {
  ContextKeys k = KeysOf(context);
  std::wstring packed = PackGuid(product);
  std::wstring key = ProductKey(k, packed);
  if (packed.empty() || !KeyExists(k.advertiseRoot, key)) return ERROR_UNKNOWN_PRODUCT;
  std::wstring installed = UserDataProduct(k, packed) + L"\\InstallProperties";
  bool isInstalled = KeyExists(HKEY_LOCAL_MACHINE, installed);
  value.clear();
  if (property == L"State") {
    value = std::to_wstring(isInstalled ? INSTALLSTATE_DEFAULT : INSTALLSTATE_ADVERTISED);
    return ERROR_SUCCESS;
  }
  for (auto& p : kProperties) {
    if (property != p.property) continue;
    switch (p.where) {
      case 0:
        if (!isInstalled) return ERROR_UNKNOWN_PROPERTY;
        value = Text(HKEY_LOCAL_MACHINE, installed, p.value);
        break;
      case 1:
        value = Text(k.advertiseRoot, key, p.value);
        break;
      case 2:
        value = Text(k.advertiseRoot, key + L"\\SourceList", p.value);
        break;
      default:
        value = Text(k.advertiseRoot, key + L"\\SourceList\\Media", p.value);
        break;
    }
    if (property == L"PackageCode") value = UnpackGuid(value);
    if (property == L"LastUsedSource" || property == L"LastUsedType") {
      // Kept as "type;index;source".
      size_t first = value.find(L';'), second = first == std::wstring::npos ? first : value.find(L';', first + 1);
      if (property == L"LastUsedType")
        value = value.substr(0, first == std::wstring::npos ? 0 : first);
      else if (second != std::wstring::npos)
        value = value.substr(second + 1);
    }
    return ERROR_SUCCESS;
  }
  return ERROR_UNKNOWN_PROPERTY;
}

}  // namespace

namespace {

// Reverses the first 8, the next 4 and the next 4 digits, then swaps the
// two digits of each remaining byte: its own inverse.
std::wstring Swapped(const std::wstring& hex) {
  std::wstring out;
  for (auto [from, n] : {std::pair<size_t, size_t>{0, 8}, {8, 4}, {12, 4}})
    for (size_t i = 0; i < n; ++i) out += hex[from + n - 1 - i];
  for (size_t i = 16; i < 32; i += 2) {
    out += hex[i + 1];
    out += hex[i];
  }
  return out;
}

}  // namespace

std::wstring PackGuid(const std::wstring& guid) {
  if (!IsGuid(guid.c_str())) return L"";
  std::wstring hex;
  for (wchar_t c : guid)
    if (std::iswxdigit(c)) hex += c;
  return Upper(Swapped(hex));
}

std::wstring UnpackGuid(const std::wstring& packed) {
  if (packed.size() != 32) return L"";
  for (wchar_t c : packed)
    if (!std::iswxdigit(c)) return L"";
  std::wstring hex = Upper(Swapped(packed));
  return L"{" + hex.substr(0, 8) + L"-" + hex.substr(8, 4) + L"-" + hex.substr(12, 4) + L"-" + hex.substr(16, 4) +
         L"-" + hex.substr(20) + L"}";
}

namespace {

const wchar_t* Digits85() {
  static const std::wstring digits = [] {
    std::wstring d;
    for (wchar_t c = 0x21; c < 0x7f; ++c)
      if (!std::wcschr(L"\"#/:;<>\\|", c)) d += c;
    return d;
  }();
  return digits.c_str();
}

// The GUID's bytes as Windows keeps them in memory, from its braced text.
bool GuidBytes(const std::wstring& guid, uint8_t bytes[16]) {
  if (!IsGuid(guid.c_str())) return false;
  std::wstring hex;
  for (wchar_t c : guid)
    if (std::iswxdigit(c)) hex += c;
  auto byte = [&](size_t at) { return static_cast<uint8_t>(std::stoul(hex.substr(at * 2, 2), nullptr, 16)); };
  // Data1, Data2 and Data3 are little-endian numbers; Data4 is bytes.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) bytes[i] = byte(static_cast<size_t>(order[i]));
  return true;
}

}  // namespace

std::wstring CompressGuid(const std::wstring& guid) {
  uint8_t bytes[16];
  if (!GuidBytes(guid, bytes)) return L"";
  std::wstring out;
  for (int part = 0; part < 4; ++part) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | bytes[part * 4 + i];
    for (int i = 0; i < 5; ++i, n /= 85) out += Digits85()[n % 85];
  }
  return out;
}

std::wstring ExpandGuid(const std::wstring& compressed) {
  if (compressed.size() != 20) return L"";
  uint8_t bytes[16];
  for (int part = 0; part < 4; ++part) {
    uint64_t n = 0;
    for (int i = 4; i >= 0; --i) {
      const wchar_t* at = std::wcschr(Digits85(), compressed[static_cast<size_t>(part * 5 + i)]);
      if (!at || !*at) return L"";
      n = n * 85 + static_cast<uint64_t>(at - Digits85());
    }
    if (n > 0xffffffffu) return L"";
    for (int i = 0; i < 4; ++i) bytes[part * 4 + i] = static_cast<uint8_t>(n >> (8 * i));
  }
  wchar_t text[40];
  swprintf(text, 40, L"{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[3], bytes[2],
           bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8], bytes[9], bytes[10], bytes[11],
           bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::wstring Descriptor(const std::wstring& product, const std::wstring& feature, const std::wstring& component) {
  std::wstring p = CompressGuid(product), c = CompressGuid(component);
  if (p.empty() || c.empty()) return L"";
  return p + feature + L">" + c;
}

bool ParseDescriptor(const std::wstring& text, DescriptorParts& out) {
  out = DescriptorParts();
  if (text.size() < 21) return false;
  out.product = ExpandGuid(text.substr(0, 20));
  size_t mark = text.find_first_of(L"<>", 20);
  if (out.product.empty() || mark == std::wstring::npos) return false;
  out.feature = text.substr(20, mark - 20);
  out.length = mark + 1;
  if (text[mark] == L'<') return true;
  out.component = ExpandGuid(text.substr(mark + 1, 20));
  out.length = mark + 21;
  return !out.component.empty();
}

ContextKeys KeysOf(DWORD context) {
  ContextKeys k;
  k.context = context;
  if (context == MSIINSTALLCONTEXT_MACHINE) {
    k.sid = kMachineSid;
    k.advertiseRoot = HKEY_LOCAL_MACHINE;
    k.advertise = L"Software\\Classes\\Installer";
    k.uninstallRoot = HKEY_LOCAL_MACHINE;
  } else {
    k.sid = plat::CurrentUserSid();
    k.advertiseRoot = HKEY_CURRENT_USER;
    k.advertise = L"Software\\Microsoft\\Installer";
    k.uninstallRoot = HKEY_CURRENT_USER;
  }
  k.userData = kUserDataKey + k.sid;
  return k;
}

DWORD ProductContext(const std::wstring& productCode) {
  std::wstring packed = PackGuid(productCode);
  if (packed.empty()) return MSIINSTALLCONTEXT_NONE;
  for (DWORD context : kContexts) {
    ContextKeys k = KeysOf(context);
    if (KeyExists(k.advertiseRoot, ProductKey(k, packed))) return context;
  }
  return MSIINSTALLCONTEXT_NONE;
}

DWORD SessionContext(Session& s) {
  std::wstring all = s.Property(L"ALLUSERS");
  bool privileged = !s.Property(L"Privileged").empty();
  if (all == L"1") return MSIINSTALLCONTEXT_MACHINE;
  if (all == L"2")
    return s.Property(L"MSIINSTALLPERUSER") == L"1" || !privileged ? MSIINSTALLCONTEXT_USERUNMANAGED
                                                                   : MSIINSTALLCONTEXT_MACHINE;
  return MSIINSTALLCONTEXT_USERUNMANAGED;
}

bool ReadRegText(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring& out, REGSAM view) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  LSTATUS r = RegQueryValueExW(k, name, nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size + sizeof(wchar_t));
  if (r == ERROR_SUCCESS) r = RegQueryValueExW(k, name, nullptr, &type, data.data(), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS) return false;
  out = ValueText(type, data.data(), size);
  return true;
}

namespace {

// One column of a row found by its primary key (empty when none).
std::wstring Lookup(Session& s, const wchar_t* sql, const std::wstring& key, std::vector<Field>* row = nullptr) {
  Field k;
  k.type = Field::Type::String;
  k.text = key;
  std::vector<std::vector<Field>> rows;
  if (RunStatement(*s.db, sql, {k}, &rows) != ERROR_SUCCESS || rows.empty() || rows[0].empty()) return L"";
  if (row) *row = rows[0];
  return FieldString(rows[0][0]);
}

}  // namespace

std::wstring ComponentKeyFile(Session& s, const ComponentEntry& c) {
  if (c.attributes & 4) return L"";  // a registry key path
  std::wstring file = Lookup(s, L"SELECT `KeyPath` FROM `Component` WHERE `Component`=?", c.key);
  return file.empty() ? L"" : FilePath(s, file, false);
}

std::wstring ComponentKeyPath(Session& s, const ComponentEntry& c) {
  if (c.attributes & 4) {
    std::wstring registry = Lookup(s, L"SELECT `KeyPath` FROM `Component` WHERE `Component`=?", c.key);
    std::vector<Field> row;
    if (registry.empty() ||
        (Lookup(s, L"SELECT `Root`,`Key`,`Name` FROM `Registry` WHERE `Registry`=?", registry, &row), row.size() != 3))
      return L"";
    int root = row[0].type == Field::Type::Integer ? row[0].integer : -1;
    if (root == -1) root = SessionContext(s) == MSIINSTALLCONTEXT_MACHINE ? 2 : 1;
    if (root < 0 || root > 3) return L"";
    if (c.attributes & 0x100) root += 20;
    wchar_t prefix[8];
    swprintf(prefix, 8, L"%02d:\\", root);
    return prefix + FormatText(s, FieldString(row[1])) + L"\\" + FormatText(s, FieldString(row[2]));
  }
  std::wstring file = ComponentKeyFile(s, c);
  return file.empty() ? ComponentDirectory(s, c.key) : file;
}

bool ComponentHasOtherClients(Session& s, const ComponentEntry& c) {
  std::wstring packed = PackGuid(c.id), self = PackGuid(s.Property(L"ProductCode"));
  if (packed.empty()) return false;
  for (auto& client : ClientsOf(packed)->clients)
    if (_wcsicmp(client.product.c_str(), self.c_str()) != 0) return true;
  // A shared-DLL count above this product's own reference.
  std::wstring file = ComponentKeyFile(s, c), count;
  REGSAM view = (c.attributes & 0x100) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  if (file.empty() || !ReadRegText(HKEY_LOCAL_MACHINE, kSharedDllsKey, file.c_str(), count, view)) return false;
  return _wtoi(count.c_str()) > 1;
}

UINT QualifiedEntries(const std::wstring& category, const std::wstring& qualifier, std::vector<std::wstring>& out) {
  out.clear();
  bool known = false;
  for (DWORD context : kContexts) {
    ContextKeys k = KeysOf(context);
    std::wstring key = k.advertise + L"\\Components\\" + PackGuid(category), entries;
    known = known || KeyExists(k.advertiseRoot, key);
    if (!ReadRegText(k.advertiseRoot, key, qualifier.c_str(), entries)) continue;
    for (auto& e : rec::SplitList(entries, L'\0')) out.push_back(e);
  }
  if (!out.empty()) return ERROR_SUCCESS;
  return known ? ERROR_INDEX_ABSENT : ERROR_UNKNOWN_COMPONENT;
}

StoredProductStates StoredStates(const std::wstring& productCode) {
  StoredProductStates out;
  DWORD context = ProductContext(productCode);
  if (context == MSIINSTALLCONTEXT_NONE) return out;
  ContextKeys k = KeysOf(context);
  std::wstring packed = PackGuid(productCode);
  out.installed = true;
  for (auto& f : Names(k.advertiseRoot, k.advertise + L"\\Features\\" + packed, true))
    out.features[f] = FeatureState(k, packed, f);
  for (auto& component : Names(HKEY_LOCAL_MACHINE, k.userData + L"\\Components", false)) {
    std::wstring path;
    if (ReadRegText(HKEY_LOCAL_MACHINE, k.userData + L"\\Components\\" + component, packed.c_str(), path))
      out.components[UnpackGuid(component)] = INSTALLSTATE_LOCAL;
  }
  return out;
}

}  // namespace plat::msi

using namespace plat::msi;

namespace {

// The context a caller names: a user context needs the current user (or no
// SID), the machine context no SID at all.
bool ContextArguments(LPCWSTR userSid, DWORD context) {
  if (context == MSIINSTALLCONTEXT_MACHINE) return !userSid;
  if (context != MSIINSTALLCONTEXT_USERUNMANAGED && context != MSIINSTALLCONTEXT_USERMANAGED) return false;
  return !userSid || _wcsicmp(userSid, plat::CurrentUserSid().c_str()) == 0;
}

}  // namespace

extern "C" INSTALLSTATE WINAPI MsiQueryProductStateW(LPCWSTR product) {
  if (!IsGuid(product)) return INSTALLSTATE_INVALIDARG;
  DWORD context = ProductContext(product);
  if (context == MSIINSTALLCONTEXT_NONE) {
    // Installed for another user only.
    std::wstring packed = PackGuid(product);
    for (auto& sid : Names(HKEY_LOCAL_MACHINE, std::wstring(kUserDataKey), false))
      if (KeyExists(HKEY_LOCAL_MACHINE, kUserDataKey + sid + L"\\Products\\" + packed + L"\\InstallProperties"))
        return INSTALLSTATE_ABSENT;
    return INSTALLSTATE_UNKNOWN;
  }
  ContextKeys k = KeysOf(context);
  return KeyExists(HKEY_LOCAL_MACHINE, UserDataProduct(k, PackGuid(product)) + L"\\InstallProperties")
             ? INSTALLSTATE_DEFAULT
             : INSTALLSTATE_ADVERTISED;
}

extern "C" INSTALLSTATE WINAPI MsiQueryFeatureStateW(LPCWSTR product, LPCWSTR feature) {
  if (!IsGuid(product) || !feature || !*feature) return INSTALLSTATE_INVALIDARG;
  DWORD context = ProductContext(product);
  if (context == MSIINSTALLCONTEXT_NONE) return INSTALLSTATE_UNKNOWN;
  return FeatureState(KeysOf(context), PackGuid(product), feature);
}

extern "C" UINT WINAPI MsiGetProductInfoExW(LPCWSTR product, LPCWSTR userSid, MSIINSTALLCONTEXT context,
                                            LPCWSTR property, LPWSTR buffer, LPDWORD chars) {
  if (!IsGuid(product) || !property || !*property || (buffer && !chars) || !ContextArguments(userSid, context))
    return ERROR_INVALID_PARAMETER;
  std::wstring value;
  UINT r = ProductProperty(product, context, property, value);
  return r == ERROR_SUCCESS ? CopyOut(value, buffer, chars) : r;
}

extern "C" UINT WINAPI MsiGetProductInfoW(LPCWSTR product, LPCWSTR property, LPWSTR buffer, LPDWORD chars) {
  if (!IsGuid(product) || !property || !*property || (buffer && !chars)) return ERROR_INVALID_PARAMETER;
  DWORD context = ProductContext(product);
  if (context == MSIINSTALLCONTEXT_NONE) return ERROR_UNKNOWN_PRODUCT;
  std::wstring value;
  UINT r = ProductProperty(product, context, property, value);
  // "State" is a property of the extended call only.
  if (r == ERROR_SUCCESS && std::wstring(property) == L"State") r = ERROR_UNKNOWN_PROPERTY;
  return r == ERROR_SUCCESS ? CopyOut(value, buffer, chars) : r;
}

namespace {

// The user an enumeration asks for: ERROR_NO_MORE_ITEMS for another user.
// This machine has one user: "s-1-1-0" (everyone) and the current user's
// SID name the same records.
UINT EnumUser(LPCWSTR userSid, DWORD contexts) {
  if (contexts == 0 || (contexts & ~7u)) return ERROR_INVALID_PARAMETER;
  bool everyone = userSid && _wcsicmp(userSid, L"s-1-1-0") == 0;
  if (userSid && !everyone && _wcsicmp(userSid, plat::CurrentUserSid().c_str()) != 0) return ERROR_NO_MORE_ITEMS;
  if (userSid && contexts == MSIINSTALLCONTEXT_MACHINE) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// One answer of an enumeration by context: the code, its context and the
// SID it is recorded under (none for the machine).
UINT EnumAnswer(const std::wstring& code, DWORD context, LPWSTR buffer, MSIINSTALLCONTEXT* installedContext,
                LPWSTR sidBuffer, LPDWORD sidChars) {
  if (buffer) CopyGuid(code, buffer);
  if (installedContext) *installedContext = static_cast<MSIINSTALLCONTEXT>(context);
  if (!sidChars) return ERROR_SUCCESS;
  return CopyOut(context == MSIINSTALLCONTEXT_MACHINE ? L"" : KeysOf(context).sid, sidBuffer, sidChars);
}

// A component's clients in a context, the permanent one left out.
template <typename Each>
void ClientsIn(DWORD context, const ComponentClients& all, Each each) {
  const std::wstring sid = KeysOf(context).sid;
  for (auto& client : all.clients)
    if (!client.code.empty() && _wcsicmp(client.sid.c_str(), sid.c_str()) == 0 && !each(client.code)) return;
}

// The key path a product recorded for a component in a context, and whether
// it is there.
INSTALLSTATE RecordedPath(const ComponentClients& all, DWORD context, const std::wstring& packedProduct, LPWSTR buffer,
                          LPDWORD chars) {
  const ComponentClients::Client* client = all.Find(KeysOf(context).sid, packedProduct);
  if (!client) return INSTALLSTATE_UNKNOWN;
  if (CopyOut(client->path, buffer, chars) == ERROR_MORE_DATA) return INSTALLSTATE_MOREDATA;
  return PathState(client->path);
}

}  // namespace

extern "C" UINT WINAPI MsiEnumProductsExW(LPCWSTR product, LPCWSTR userSid, DWORD contexts, DWORD index,
                                          LPWSTR productBuffer, MSIINSTALLCONTEXT* installedContext, LPWSTR sidBuffer,
                                          LPDWORD sidChars) {
  if ((product && *product && !IsGuid(product)) || (sidBuffer && !sidChars)) return ERROR_INVALID_PARAMETER;
  if (UINT r = EnumUser(userSid, contexts); r != ERROR_SUCCESS) return r;
  DWORD n = 0;
  for (DWORD context : kContexts) {
    if (!(contexts & context)) continue;
    for (auto& code : ProductsIn(context)) {
      if (product && *product && _wcsicmp(code.c_str(), product) != 0) continue;
      if (n++ == index) return EnumAnswer(code, context, productBuffer, installedContext, sidBuffer, sidChars);
    }
  }
  return ERROR_NO_MORE_ITEMS;
}

extern "C" UINT WINAPI MsiEnumComponentsExW(LPCWSTR userSid, DWORD contexts, DWORD index, LPWSTR componentBuffer,
                                            MSIINSTALLCONTEXT* installedContext, LPWSTR sidBuffer, LPDWORD sidChars) {
  if (sidBuffer && !sidChars) return ERROR_INVALID_PARAMETER;
  if (UINT r = EnumUser(userSid, contexts); r != ERROR_SUCCESS) return r;
  DWORD n = 0;
  for (DWORD context : kContexts) {
    if (!(contexts & context)) continue;
    for (auto& packed : Names(HKEY_LOCAL_MACHINE, KeysOf(context).userData + L"\\Components", false)) {
      std::wstring code = UnpackGuid(packed);
      bool any = false;
      if (!code.empty())
        ClientsIn(context, *ClientsOf(packed), [&](const std::wstring&) {
          any = true;
          return false;
        });
      if (!any) continue;
      if (n++ == index) return EnumAnswer(code, context, componentBuffer, installedContext, sidBuffer, sidChars);
    }
  }
  return ERROR_NO_MORE_ITEMS;
}

extern "C" UINT WINAPI MsiEnumClientsExW(LPCWSTR component, LPCWSTR userSid, DWORD contexts, DWORD index,
                                         LPWSTR productBuffer, MSIINSTALLCONTEXT* installedContext, LPWSTR sidBuffer,
                                         LPDWORD sidChars) {
  if (!IsGuid(component) || (sidBuffer && !sidChars)) return ERROR_INVALID_PARAMETER;
  if (UINT r = EnumUser(userSid, contexts); r != ERROR_SUCCESS) return r;
  DWORD n = 0;
  bool known = false;
  const auto all = ClientsOf(PackGuid(component), index);
  for (DWORD context : kContexts) {
    if (!(contexts & context)) continue;
    bool found = false;
    UINT answer = ERROR_SUCCESS;
    ClientsIn(context, *all, [&](const std::wstring& code) {
      known = true;
      if (n++ != index) return true;
      found = true;
      answer = EnumAnswer(code, context, productBuffer, installedContext, sidBuffer, sidChars);
      return false;
    });
    if (found) return answer;
  }
  return known ? ERROR_NO_MORE_ITEMS : ERROR_UNKNOWN_COMPONENT;
}

extern "C" UINT WINAPI MsiEnumProductsW(DWORD index, LPWSTR productBuffer) {
  if (!productBuffer) return ERROR_INVALID_PARAMETER;
  return MsiEnumProductsExW(nullptr, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED | MSIINSTALLCONTEXT_MACHINE, index,
                            productBuffer, nullptr, nullptr, nullptr);
}

extern "C" UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR upgradeCode, DWORD reserved, DWORD index, LPWSTR productBuffer) {
  if (!IsGuid(upgradeCode) || reserved != 0 || !productBuffer) return ERROR_INVALID_PARAMETER;
  DWORD n = 0;
  for (DWORD context : kContexts) {
    ContextKeys k = KeysOf(context);
    for (auto& packed : Names(k.advertiseRoot, k.advertise + L"\\UpgradeCodes\\" + PackGuid(upgradeCode), true)) {
      std::wstring code = UnpackGuid(packed);
      if (code.empty() || ProductContext(code) != context) continue;
      if (n++ == index) return CopyGuid(code, productBuffer);
    }
  }
  return ERROR_NO_MORE_ITEMS;
}

extern "C" UINT WINAPI MsiEnumPatchesW(LPCWSTR product, DWORD index, LPWSTR patchBuffer, LPWSTR transformsBuffer,
                                       LPDWORD transformsChars) {
  if (!IsGuid(product) || !patchBuffer || !transformsBuffer || !transformsChars) return ERROR_INVALID_PARAMETER;
  DWORD context = ProductContext(product);
  if (context == MSIINSTALLCONTEXT_NONE) return ERROR_UNKNOWN_PRODUCT;
  ContextKeys k = KeysOf(context);
  std::wstring key = ProductKey(k, PackGuid(product)) + L"\\Patches", list;
  ReadRegText(k.advertiseRoot, key, L"Patches", list);
  std::vector<std::wstring> patches;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(L'\0', start);
    if (end == std::wstring::npos) end = list.size();
    if (end > start) patches.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  if (index >= patches.size()) return ERROR_NO_MORE_ITEMS;
  std::wstring transforms = Text(k.advertiseRoot, key, patches[index].c_str());
  DWORD room = *transformsChars;
  if (room <= transforms.size()) {
    *transformsChars = static_cast<DWORD>(transforms.size());
    return ERROR_MORE_DATA;
  }
  CopyGuid(UnpackGuid(patches[index]), patchBuffer);
  return CopyOut(transforms, transformsBuffer, transformsChars);
}

extern "C" UINT WINAPI MsiGetPatchInfoW(LPCWSTR patch, LPCWSTR attribute, LPWSTR buffer, LPDWORD chars) {
  if (!IsGuid(patch) || !attribute || (buffer && !chars)) return ERROR_INVALID_PARAMETER;
  if (std::wstring(attribute) != L"LocalPackage") return ERROR_UNKNOWN_PROPERTY;
  for (DWORD context : kContexts) {
    std::wstring local;
    if (ReadRegText(HKEY_LOCAL_MACHINE, KeysOf(context).userData + L"\\Patches\\" + PackGuid(patch), L"LocalPackage",
                    local))
      return CopyOut(local, buffer, chars);
  }
  return ERROR_UNKNOWN_PRODUCT;
}

extern "C" UINT WINAPI MsiEnumFeaturesW(LPCWSTR product, DWORD index, LPWSTR featureBuffer, LPWSTR parentBuffer) {
  if (!IsGuid(product) || !featureBuffer) return ERROR_INVALID_PARAMETER;
  DWORD context = ProductContext(product);
  if (context == MSIINSTALLCONTEXT_NONE) return ERROR_UNKNOWN_PRODUCT;
  ContextKeys k = KeysOf(context);
  std::wstring key = k.advertise + L"\\Features\\" + PackGuid(product);
  auto features = Names(k.advertiseRoot, key, true);
  if (index >= features.size()) return ERROR_NO_MORE_ITEMS;
  // Feature names are at most 38 characters: both buffers hold 39.
  DWORD room = 39;
  UINT r = CopyOut(features[index], featureBuffer, &room);
  if (r != ERROR_SUCCESS) return r;
  if (parentBuffer) {
    std::wstring parent = Text(k.advertiseRoot, key, features[index].c_str());
    if (!parent.empty() && parent[0] == L'\x06') parent.erase(0, 1);
    room = 39;
    r = CopyOut(parent, parentBuffer, &room);
  }
  return r;
}

extern "C" UINT WINAPI MsiEnumComponentsW(DWORD index, LPWSTR componentBuffer) {
  if (!componentBuffer) return ERROR_INVALID_PARAMETER;
  std::set<std::wstring> seen;
  DWORD n = 0;
  for (auto& sid : Names(HKEY_LOCAL_MACHINE, std::wstring(kUserDataKey), false))
    for (auto& packed : Names(HKEY_LOCAL_MACHINE, kUserDataKey + sid + L"\\Components", false)) {
      std::wstring code = UnpackGuid(packed);
      if (code.empty() || !seen.insert(code).second) continue;
      if (n++ == index) return CopyGuid(code, componentBuffer);
    }
  return ERROR_NO_MORE_ITEMS;
}

extern "C" UINT WINAPI MsiEnumClientsW(LPCWSTR component, DWORD index, LPWSTR productBuffer) {
  if (!IsGuid(component) || !productBuffer) return ERROR_INVALID_PARAMETER;
  DWORD n = 0;
  const auto all = ClientsOf(PackGuid(component), index);
  bool known = !all->clients.empty();
  for (auto& client : all->clients)
    if (!client.code.empty() && n++ == index) return CopyGuid(client.code, productBuffer);
  return known ? ERROR_NO_MORE_ITEMS : ERROR_UNKNOWN_COMPONENT;
}

extern "C" INSTALLSTATE WINAPI MsiGetComponentPathExW(LPCWSTR product, LPCWSTR component, LPCWSTR userSid,
                                                     MSIINSTALLCONTEXT context, LPWSTR buffer, LPDWORD chars) {
  if (!IsGuid(product) || !IsGuid(component) || (buffer && !chars) || !ContextArguments(userSid, context))
    return INSTALLSTATE_INVALIDARG;
  return RecordedPath(*ClientsOf(PackGuid(component)), context, PackGuid(product), buffer, chars);
}

extern "C" INSTALLSTATE WINAPI MsiGetComponentPathW(LPCWSTR product, LPCWSTR component, LPWSTR buffer, LPDWORD chars) {
  if (!IsGuid(product) || !IsGuid(component) || (buffer && !chars)) return INSTALLSTATE_INVALIDARG;
  const auto all = ClientsOf(PackGuid(component));
  for (DWORD context : kContexts) {
    INSTALLSTATE state = RecordedPath(*all, context, PackGuid(product), buffer, chars);
    if (state != INSTALLSTATE_UNKNOWN) return state;
  }
  return INSTALLSTATE_UNKNOWN;
}

extern "C" UINT WINAPI MsiEnumComponentQualifiersW(LPCWSTR category, DWORD index, LPWSTR qualifierBuffer,
                                                   LPDWORD qualifierChars, LPWSTR appDataBuffer,
                                                   LPDWORD appDataChars) {
  if (!IsGuid(category) || !qualifierBuffer || !qualifierChars || (appDataBuffer && !appDataChars))
    return ERROR_INVALID_PARAMETER;
  bool known = false;
  std::set<std::wstring> seen;
  DWORD n = 0;
  for (DWORD context : kContexts) {
    ContextKeys k = KeysOf(context);
    std::wstring key = k.advertise + L"\\Components\\" + PackGuid(category);
    known = known || KeyExists(k.advertiseRoot, key);
    for (auto& qualifier : Names(k.advertiseRoot, key, true)) {
      if (!seen.insert(qualifier).second || n++ != index) continue;
      // The application data follows the first entry's descriptor.
      std::wstring entries = Text(k.advertiseRoot, key, qualifier.c_str()), first = entries.substr(0, entries.find(L'\0'));
      DescriptorParts d;
      std::wstring appData = ParseDescriptor(first, d) ? first.substr(d.length) : L"";
      UINT r = CopyOut(qualifier, qualifierBuffer, qualifierChars);
      if (appDataChars) {
        UINT a = CopyOut(appData, appDataBuffer, appDataChars);
        if (r == ERROR_SUCCESS) r = a;
      }
      return r;
    }
  }
  return known ? ERROR_NO_MORE_ITEMS : ERROR_UNKNOWN_COMPONENT;
}

extern "C" INSTALLSTATE WINAPI MsiLocateComponentW(LPCWSTR component, LPWSTR buffer, LPDWORD chars) {
  if (!IsGuid(component) || (buffer && !chars)) return INSTALLSTATE_INVALIDARG;
  wchar_t product[39];
  for (DWORD i = 0; MsiEnumClientsW(component, i, product) == ERROR_SUCCESS; ++i) {
    INSTALLSTATE state = MsiGetComponentPathW(product, component, buffer, chars);
    if (state != INSTALLSTATE_UNKNOWN) return state;
  }
  return INSTALLSTATE_UNKNOWN;
}
