// The machine's record of installed products: installer/products.ini in the
// machine folder, UTF-8, read afresh by every query so that other processes'
// changes show at once.
//
//   [{PRODUCT-CODE}]
//   ProductName = Sample            any product property, by its name
//   VersionString = 1.2.3
//   UpgradeCode = {...}
//   State = 5                       the product's install state (default 5)
//   Feature = Main|3                name|state[|parent]
//   Component = {COMPONENT-ID}|3|C:\path\key.file
//   Patch = {PATCH-CODE}|C:\Windows\Installer\x.msp|transforms
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>
#include <fstream>
#include <map>
#include <sstream>

#include "plat/machine.h"
#include "plat/strconv.h"
#include "session.h"
#include "win/crt.h"

namespace plat::msi {
namespace {

struct StoredFeature {
  std::wstring name, parent;
  int state = INSTALLSTATE_LOCAL;
};
struct StoredComponent {
  std::wstring id, path;
  int state = INSTALLSTATE_LOCAL;
};
struct StoredPatch {
  std::wstring code, localPackage, transforms;
};
struct StoredProduct {
  std::wstring code;
  std::map<std::wstring, std::wstring> info;  // by upper-case name
  std::map<std::wstring, std::wstring> names;  // upper-case -> as written
  std::vector<StoredFeature> features;
  std::vector<StoredComponent> components;
  std::vector<StoredPatch> patches;
  int state = INSTALLSTATE_DEFAULT;
};

std::wstring Upper(std::wstring t) {
  for (auto& c : t) c = static_cast<wchar_t>(std::towupper(c));
  return t;
}

std::wstring Trim(const std::wstring& t) {
  size_t a = t.find_first_not_of(L" \t\r\n");
  if (a == std::wstring::npos) return L"";
  size_t b = t.find_last_not_of(L" \t\r\n");
  return t.substr(a, b - a + 1);
}

std::vector<std::wstring> Split(const std::wstring& t) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = t.find(L'|', start);
    parts.push_back(Trim(t.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start)));
    if (bar == std::wstring::npos) break;
    start = bar + 1;
  }
  return parts;
}

std::vector<StoredProduct> ReadStore() {
  std::vector<StoredProduct> products;
  std::ifstream in(MachineRoot() + "/installer/products.ini", std::ios::binary);
  if (!in) return products;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string bytes = buffer.str();
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::wstring text = plat::FromUtf8(bytes);
  std::wistringstream lines(text);
  std::wstring line;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == L';' || line[0] == L'#') continue;
    if (line.front() == L'[' && line.back() == L']') {
      StoredProduct p;
      p.code = Trim(line.substr(1, line.size() - 2));
      products.push_back(std::move(p));
      continue;
    }
    size_t eq = line.find(L'=');
    if (eq == std::wstring::npos || products.empty()) continue;
    StoredProduct& p = products.back();
    std::wstring key = Trim(line.substr(0, eq));
    std::wstring value = Trim(line.substr(eq + 1));
    std::wstring ukey = Upper(key);
    if (ukey == L"FEATURE") {
      auto parts = Split(value);
      StoredFeature f;
      f.name = parts[0];
      if (parts.size() > 1) f.state = _wtoi(parts[1].c_str());
      if (parts.size() > 2) f.parent = parts[2];
      p.features.push_back(std::move(f));
    } else if (ukey == L"COMPONENT") {
      auto parts = Split(value);
      StoredComponent c;
      c.id = parts[0];
      if (parts.size() > 1) c.state = _wtoi(parts[1].c_str());
      if (parts.size() > 2) c.path = parts[2];
      p.components.push_back(std::move(c));
    } else if (ukey == L"PATCH") {
      auto parts = Split(value);
      StoredPatch pa;
      pa.code = parts[0];
      if (parts.size() > 1) pa.localPackage = parts[1];
      if (parts.size() > 2) pa.transforms = parts[2];
      p.patches.push_back(std::move(pa));
    } else if (ukey == L"STATE") {
      p.state = _wtoi(value.c_str());
    } else {
      p.info[ukey] = value;
    }
  }
  return products;
}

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

const StoredProduct* Find(const std::vector<StoredProduct>& products, LPCWSTR code) {
  for (auto& p : products)
    if (_wcsicmp(p.code.c_str(), code) == 0) return &p;
  return nullptr;
}

// A GUID into a caller's 39-character buffer.
UINT CopyGuid(const std::wstring& code, LPWSTR buffer) {
  DWORD room = 39;
  return CopyOut(code, buffer, &room);
}

}  // namespace

StoredProductStates StoredStates(const std::wstring& productCode) {
  StoredProductStates out;
  if (productCode.empty()) return out;
  auto products = ReadStore();
  const StoredProduct* p = Find(products, productCode.c_str());
  if (!p) return out;
  out.installed = true;
  for (auto& f : p->features) out.features[f.name] = f.state;
  for (auto& c : p->components) out.components[Upper(c.id)] = c.state;
  return out;
}

std::string ReadStoreBytes() {
  std::ifstream in(MachineRoot() + "/installer/products.ini", std::ios::binary);
  if (!in) return std::string();
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool WriteStoreBytes(const std::string& bytes) {
  std::string dir = MachineRoot() + "/installer";
  std::string path = dir + "/products.ini";
  if (bytes.find('[') == std::string::npos) {
    // No product left: the store goes, as it was before the first install.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  }
  ::mkdir(dir.c_str(), 0755);
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << bytes;
    if (!out.flush()) return false;
  }
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

std::string StoreWithSection(const std::string& bytes, const std::wstring& code, const std::wstring& body) {
  // Drops the product's section, whatever its case, and appends the new one.
  std::string out;
  std::istringstream lines(bytes);
  std::string line;
  bool skipping = false;
  std::string header = "[" + plat::ToUtf8(code) + "]";
  while (std::getline(lines, line)) {
    std::string t = line;
    while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
    if (!t.empty() && t.front() == '[') skipping = _stricmp(t.c_str(), header.c_str()) == 0;
    if (!skipping) out += line + "\n";
  }
  if (!body.empty()) {
    if (!out.empty() && out.find('[') != std::string::npos && out.size() > 1 && out[out.size() - 2] != '\n') out += "\n";
    out += header + "\n" + plat::ToUtf8(body);
  }
  return out;
}

}  // namespace plat::msi

using namespace plat::msi;

extern "C" INSTALLSTATE WINAPI MsiQueryProductStateW(LPCWSTR product) {
  if (!IsGuid(product)) return INSTALLSTATE_INVALIDARG;
  auto products = ReadStore();
  const StoredProduct* p = Find(products, product);
  return p ? static_cast<INSTALLSTATE>(p->state) : INSTALLSTATE_UNKNOWN;
}

extern "C" INSTALLSTATE WINAPI MsiQueryFeatureStateW(LPCWSTR product, LPCWSTR feature) {
  if (!IsGuid(product) || !feature || !*feature) return INSTALLSTATE_INVALIDARG;
  auto products = ReadStore();
  const StoredProduct* p = Find(products, product);
  if (!p) return INSTALLSTATE_UNKNOWN;
  for (auto& f : p->features)
    if (f.name == feature) return static_cast<INSTALLSTATE>(f.state);
  return INSTALLSTATE_UNKNOWN;
}

extern "C" UINT WINAPI MsiGetProductInfoW(LPCWSTR product, LPCWSTR property, LPWSTR buffer, LPDWORD chars) {
  if (!IsGuid(product) || !property || !*property || (buffer && !chars)) return ERROR_INVALID_PARAMETER;
  auto products = ReadStore();
  const StoredProduct* p = Find(products, product);
  if (!p) return ERROR_UNKNOWN_PRODUCT;
  static const wchar_t* const known[] = {
      L"InstalledProductName", L"VersionString", L"HelpLink", L"HelpTelephone", L"InstallLocation", L"InstallSource",
      L"InstallDate", L"Publisher", L"LocalPackage", L"URLInfoAbout", L"URLUpdateInfo", L"VersionMinor",
      L"VersionMajor", L"ProductID", L"RegCompany", L"RegOwner", L"InstanceType", L"Transforms", L"Language",
      L"ProductName", L"AssignmentType", L"PackageCode", L"Version", L"ProductIcon", L"PackageName",
      L"AuthorizedLUAApp", L"LastUsedSource", L"LastUsedType", L"MediaPackagePath", L"DiskPrompt",
      L"InstalledLanguage", L"UpgradeCode"};
  std::wstring name = property;
  bool isKnown = false;
  for (const wchar_t* k : known) isKnown = isKnown || name == k;
  if (!isKnown) return ERROR_UNKNOWN_PROPERTY;
  auto get = [&](const wchar_t* key) {
    auto it = p->info.find(Upper(key));
    return it == p->info.end() ? std::wstring() : it->second;
  };
  std::wstring value = get(name.c_str());
  if (value.empty()) {
    // Figures derived from what the store keeps.
    std::wstring version = get(L"VersionString");
    unsigned major = 0, minor = 0, build = 0;
    swscanf(version.c_str(), L"%u.%u.%u", &major, &minor, &build);
    if (name == L"InstalledProductName") value = get(L"ProductName");
    else if (name == L"ProductName") value = get(L"InstalledProductName");
    else if (!version.empty() && name == L"Version")
      value = std::to_wstring((major & 0xff) << 24 | (minor & 0xff) << 16 | (build & 0xffff));
    else if (!version.empty() && name == L"VersionMajor") value = std::to_wstring(major);
    else if (!version.empty() && name == L"VersionMinor") value = std::to_wstring(minor);
  }
  return CopyOut(value, buffer, chars);
}

extern "C" UINT WINAPI MsiEnumProductsW(DWORD index, LPWSTR productBuffer) {
  if (!productBuffer) return ERROR_INVALID_PARAMETER;
  auto products = ReadStore();
  if (index >= products.size()) return ERROR_NO_MORE_ITEMS;
  return CopyGuid(products[index].code, productBuffer);
}

extern "C" UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR upgradeCode, DWORD reserved, DWORD index,
                                               LPWSTR productBuffer) {
  if (!IsGuid(upgradeCode) || reserved != 0 || !productBuffer) return ERROR_INVALID_PARAMETER;
  DWORD n = 0;
  for (auto& p : ReadStore()) {
    auto it = p.info.find(L"UPGRADECODE");
    if (it == p.info.end() || _wcsicmp(it->second.c_str(), upgradeCode) != 0) continue;
    if (n++ == index) return CopyGuid(p.code, productBuffer);
  }
  return ERROR_NO_MORE_ITEMS;
}

extern "C" UINT WINAPI MsiEnumPatchesW(LPCWSTR product, DWORD index, LPWSTR patchBuffer, LPWSTR transformsBuffer,
                                       LPDWORD transformsChars) {
  if (!IsGuid(product) || !patchBuffer || !transformsBuffer || !transformsChars) return ERROR_INVALID_PARAMETER;
  auto products = ReadStore();
  const StoredProduct* p = Find(products, product);
  if (!p) return ERROR_UNKNOWN_PRODUCT;
  if (index >= p->patches.size()) return ERROR_NO_MORE_ITEMS;
  const StoredPatch& patch = p->patches[index];
  DWORD room = *transformsChars;
  if (room <= patch.transforms.size()) {
    *transformsChars = static_cast<DWORD>(patch.transforms.size());
    return ERROR_MORE_DATA;
  }
  CopyGuid(patch.code, patchBuffer);
  return CopyOut(patch.transforms, transformsBuffer, transformsChars);
}

extern "C" UINT WINAPI MsiGetPatchInfoW(LPCWSTR patch, LPCWSTR attribute, LPWSTR buffer, LPDWORD chars) {
  if (!IsGuid(patch) || !attribute || (buffer && !chars)) return ERROR_INVALID_PARAMETER;
  if (std::wstring(attribute) != L"LocalPackage") return ERROR_UNKNOWN_PROPERTY;
  for (auto& p : ReadStore())
    for (auto& pa : p.patches)
      if (_wcsicmp(pa.code.c_str(), patch) == 0) return CopyOut(pa.localPackage, buffer, chars);
  return ERROR_UNKNOWN_PRODUCT;
}

extern "C" UINT WINAPI MsiEnumFeaturesW(LPCWSTR product, DWORD index, LPWSTR featureBuffer, LPWSTR parentBuffer) {
  if (!IsGuid(product) || !featureBuffer) return ERROR_INVALID_PARAMETER;
  auto products = ReadStore();
  const StoredProduct* p = Find(products, product);
  if (!p) return ERROR_UNKNOWN_PRODUCT;
  if (index >= p->features.size()) return ERROR_NO_MORE_ITEMS;
  // Feature names are at most 38 characters: both buffers hold 39.
  DWORD room = 39;
  UINT r = CopyOut(p->features[index].name, featureBuffer, &room);
  if (r != ERROR_SUCCESS) return r;
  if (parentBuffer) {
    room = 39;
    r = CopyOut(p->features[index].parent, parentBuffer, &room);
  }
  return r;
}

extern "C" UINT WINAPI MsiEnumClientsW(LPCWSTR component, DWORD index, LPWSTR productBuffer) {
  if (!IsGuid(component) || !productBuffer) return ERROR_INVALID_PARAMETER;
  DWORD n = 0;
  bool known = false;
  for (auto& p : ReadStore())
    for (auto& c : p.components)
      if (_wcsicmp(c.id.c_str(), component) == 0) {
        known = true;
        if (n++ == index) return CopyGuid(p.code, productBuffer);
        break;
      }
  return known ? ERROR_NO_MORE_ITEMS : ERROR_UNKNOWN_COMPONENT;
}

extern "C" INSTALLSTATE WINAPI MsiGetComponentPathW(LPCWSTR product, LPCWSTR component, LPWSTR buffer,
                                                    LPDWORD chars) {
  if (!IsGuid(product) || !IsGuid(component) || (buffer && !chars)) return INSTALLSTATE_INVALIDARG;
  auto products = ReadStore();
  const StoredProduct* p = Find(products, product);
  if (!p) return INSTALLSTATE_UNKNOWN;
  for (auto& c : p->components)
    if (_wcsicmp(c.id.c_str(), component) == 0) {
      if (CopyOut(c.path, buffer, chars) == ERROR_MORE_DATA) return INSTALLSTATE_MOREDATA;
      return static_cast<INSTALLSTATE>(c.state);
    }
  return INSTALLSTATE_UNKNOWN;
}
