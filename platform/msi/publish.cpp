// The product records an installation writes into the registry (records.h
// gives the layout), the cached package and the cached patches; every write
// noted in the installation's journal, so that a rollback puts back the
// records as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <cwctype>
#include <random>

#include "plat/pathmap.h"
#include "records.h"
#include "win/crt.h"
#include "win/message.h"

namespace plat::msi {
namespace {

using rec::LinuxExists;
using rec::SplitList;
using rec::Upper;

bool IsOn(int state) {
  return state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE || state == INSTALLSTATE_ADVERTISED;
}

std::string Utf16(const std::wstring& t) {
  // Registry strings are the platform's wide characters, terminated.
  return std::string(reinterpret_cast<const char*>(t.c_str()), (t.size() + 1) * sizeof(wchar_t));
}

// Registry writes with their undo in the installation's journal.
class Writer {
 public:
  explicit Writer(RecordRun& in) : in_(in) {}

  bool Set(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name, DWORD type,
           const std::string& data) {
    HKEY k = nullptr;
    if (!Create(root, path, view, &k)) return false;
    Note(k, root, path, view, name);
    LSTATUS r = RegSetValueExW(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size()));
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
  }
  bool Text(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name, const std::wstring& value,
            DWORD type = REG_SZ) {
    return Set(root, path, view, name, type, Utf16(value));
  }
  bool Number(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name, DWORD value) {
    return Set(root, path, view, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
  }
  // Takes a value out (absent is fine), then the keys it leaves empty.
  bool Remove(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &k) != ERROR_SUCCESS) return true;
    bool ok = true;
    if (RegQueryValueExW(k, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      Note(k, root, path, view, name);
      ok = RegDeleteValueW(k, name.c_str()) == ERROR_SUCCESS;
    }
    RegCloseKey(k);
    return ok && Prune(root, path, view);
  }
  // Takes a key out with everything below it, then the keys above it that
  // it leaves empty.
  bool RemoveTree(HKEY root, const std::wstring& path, REGSAM view) {
    std::vector<SavedKey> saved;
    if (!Save(root, path, view, saved)) return true;  // not there
    // Noted first: a delete that fails half way is undone whole. Noted
    // last to first, so that the rollback makes the keys and their values
    // again in their first order.
    for (auto key = saved.rbegin(); key != saved.rend(); ++key) {
      for (auto v = key->values.rbegin(); v != key->values.rend(); ++v)
        in_.undo(step::PutValue(root, view, key->path, v->name, v->type, v->data));
      in_.undo(step::CreateKey(root, view, key->path));
    }
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      if (RegDeleteKeyExW(root, it->path.c_str(), view, 0) != ERROR_SUCCESS) return false;
    return Prune(root, path, view);
  }

 private:
  struct SavedValue {
    std::wstring name;
    DWORD type = 0;
    std::string data;
  };
  struct SavedKey {
    std::wstring path;
    std::vector<SavedValue> values;
  };

  // A key and everything below it, parents first.
  bool Save(HKEY root, const std::wstring& path, REGSAM view, std::vector<SavedKey>& out) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
    SavedKey key;
    key.path = path;
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
      wchar_t name[16384];
      DWORD n = 16384, type = 0, size = 0;
      if (RegEnumValueW(k, i, name, &n, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
      SavedValue v;
      v.name.assign(name, n);
      v.type = type;
      v.data.resize(size);
      RegQueryValueExW(k, v.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(v.data.data()), &size);
      key.values.push_back(std::move(v));
    }
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD n = 256;
      if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      subkeys.emplace_back(name, n);
    }
    RegCloseKey(k);
    out.push_back(std::move(key));
    for (auto& sub : subkeys) Save(root, path + L"\\" + sub, view, out);
    return true;
  }

  bool Create(HKEY root, const std::wstring& path, REGSAM view, HKEY* out) {
    return CreateKeyNoted(in_.undo, root, view, path, out);
  }
  void Note(HKEY k, HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) {
    NoteValue(in_.undo, k, root, view, path, name);
  }

  // The keys every machine has, which no removal takes.
  static bool MachineKey(HKEY root, const std::wstring& key) {
    if (key.find(L'\\') == std::wstring::npos) return true;
    if (_wcsicmp(key.c_str(), L"Software\\Classes") == 0) return true;
    return root == HKEY_LOCAL_MACHINE &&
           (_wcsicmp(key.c_str(), L"Software\\Microsoft") == 0 || _wcsicmp(key.c_str(), L"Software\\WOW6432Node") == 0);
  }

  // Takes out the empty keys of a path, deepest first, down to the
  // machine's own keys.
  bool Prune(HKEY root, const std::wstring& path, REGSAM view) {
    auto parts = SplitList(path, L'\\');
    for (size_t n = parts.size(); n > 0; --n) {
      std::wstring key;
      for (size_t i = 0; i < n; ++i) key += (i ? L"\\" : L"") + parts[i];
      if (MachineKey(root, key)) break;
      HKEY k = nullptr;
      if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) continue;
      DWORD subkeys = 0, values = 0;
      LSTATUS r = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                   nullptr, nullptr);
      RegCloseKey(k);
      if (r != ERROR_SUCCESS || subkeys || values) break;
      if (RegDeleteKeyExW(root, key.c_str(), view, 0) != ERROR_SUCCESS) return false;
      in_.undo(step::CreateKey(root, view, key));
    }
    return true;
  }

  RecordRun& in_;
};


std::wstring SummaryText(MSIHANDLE summary, UINT property) {
  UINT type = 0;
  INT number = 0;
  FILETIME time{};
  DWORD n = 0;
  wchar_t none[1] = {0};
  // An unset property reads as a non-string type.
  if (MsiSummaryInfoGetPropertyW(summary, property, &type, &number, &time, none, &n) != ERROR_MORE_DATA && n == 0)
    return L"";
  if (type != 30) return L"";  // VT_LPSTR
  std::wstring value(n + 1, L'\0');
  DWORD room = n + 1;
  if (MsiSummaryInfoGetPropertyW(summary, property, &type, &number, &time, value.data(), &room) != ERROR_SUCCESS)
    return L"";
  value.resize(room);
  return value;
}

// The package's code (its revision number) and platform (its template).
struct PackageSummary {
  std::wstring code, platform;
};
PackageSummary SummaryOf(Session& s) {
  PackageSummary out;
  MSIHANDLE summary = 0;
  std::wstring path = s.Property(L"OriginalDatabase");
  if (path.empty() || MsiGetSummaryInformationW(0, path.c_str(), 0, &summary) != ERROR_SUCCESS) return out;
  out.code = Upper(SummaryText(summary, PID_REVNUMBER).substr(0, 38));
  std::wstring templ = SummaryText(summary, PID_TEMPLATE);
  out.platform = templ.substr(0, templ.find(L';'));
  MsiCloseHandle(summary);
  return out;
}

// Copies a package into the machine's cache under a fresh name.
std::wstring CacheCopy(RecordRun& in, const std::wstring& from, const wchar_t* extension) {
  std::string dir, source;
  if (!plat::MapPath(L"C:\\Windows\\Installer", dir) || !in.makeFolders(dir) || !plat::MapPath(from, source))
    return L"";
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    wchar_t name[24];
    swprintf(name, 24, L"%x%ls", static_cast<unsigned>(rd()) & 0xfffffff, extension);
    std::wstring windows = std::wstring(L"C:\\Windows\\Installer\\") + name;
    std::string linux;
    if (!plat::MapPath(windows, linux) || LinuxExists(linux)) continue;
    in.undo(step::Unlink(linux));
    if (!rec::CopyLinuxFile(source, linux)) return L"";
    return windows;
  }
  return L"";
}

// Sets a cached file aside until the commit.
bool Uncache(RecordRun& in, const std::wstring& path) {
  std::string linux;
  return path.empty() || !plat::MapPath(path, linux) || !LinuxExists(linux) || in.setAside(linux);
}

std::wstring Today() {
  wchar_t date[16];
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  swprintf(date, 16, L"%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return date;
}

std::wstring Read(HKEY root, const std::wstring& path, const wchar_t* name) {
  std::wstring v;
  ReadRegText(root, path, name, v);
  return v;
}

std::vector<std::wstring> MultiText(const std::wstring& text) {
  std::vector<std::wstring> out;
  for (auto& part : SplitList(text, L'\0')) out.push_back(part);
  return out;
}
std::string MultiData(const std::vector<std::wstring>& parts) {
  std::string data;
  for (auto& p : parts) data += Utf16(p);
  return data + std::string(sizeof(wchar_t), '\0');
}

// Whether another product than `self` lists a patch.
bool PatchUsedElsewhere(const std::wstring& packedPatch, const std::wstring& self) {
  wchar_t product[39];
  for (DWORD i = 0; MsiEnumProductsW(i, product) == ERROR_SUCCESS; ++i) {
    if (_wcsicmp(product, self.c_str()) == 0) continue;
    DWORD context = ProductContext(product);
    ContextKeys k = KeysOf(context);
    std::wstring list =
        Read(k.advertiseRoot, k.advertise + L"\\Products\\" + PackGuid(product) + L"\\Patches", L"Patches");
    for (auto& p : MultiText(list))
      if (_wcsicmp(p.c_str(), packedPatch.c_str()) == 0) return true;
  }
  return false;
}

DWORD VersionNumber(const std::wstring& version, unsigned* majorOut = nullptr, unsigned* minorOut = nullptr) {
  unsigned major = 0, minor = 0, build = 0;
  swscanf(version.c_str(), L"%u.%u.%u", &major, &minor, &build);
  if (majorOut) *majorOut = major;
  if (minorOut) *minorOut = minor;
  return (major & 0xff) << 24 | (minor & 0xff) << 16 | (build & 0xffff);
}

// The shared-DLL count of a component's key file: one up or down; a count
// that reaches zero goes.
bool CountSharedDll(Writer& w, Session& s, const ComponentEntry& c, int delta) {
  std::wstring file = ComponentKeyFile(s, c), count;
  if (file.empty()) return true;
  REGSAM view = (c.attributes & 0x100) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  bool counted = ReadRegText(HKEY_LOCAL_MACHINE, kSharedDllsKey, file.c_str(), count, view);
  // msidbComponentAttributesSharedDllRefCount asks for a count; without it
  // only a count already there is kept up.
  if (!counted && (delta < 0 || !(c.attributes & 8))) return true;
  long n = (counted ? _wtol(count.c_str()) : 0) + delta;
  if (n <= 0) return w.Remove(HKEY_LOCAL_MACHINE, kSharedDllsKey, view, file);
  return w.Number(HKEY_LOCAL_MACHINE, kSharedDllsKey, view, file, static_cast<DWORD>(n));
}

// The product's client values under the components' keys.
bool RegisterComponents(Writer& w, Session& s, const ContextKeys& k, const std::wstring& packed) {
  for (auto& c : s.components) {
    std::wstring component = PackGuid(c.id);
    if (component.empty()) continue;
    std::wstring key = k.userData + L"\\Components\\" + component, recorded;
    bool client = ReadRegText(HKEY_LOCAL_MACHINE, key, packed.c_str(), recorded);
    int state = c.action != INSTALLSTATE_UNKNOWN ? c.action : c.installed;
    if (state == INSTALLSTATE_LOCAL) {
      if (!w.Text(HKEY_LOCAL_MACHINE, key, kInstallerView, packed, ComponentKeyPath(s, c))) return false;
      // A permanent component has the null product as a client: no removal takes it.
      if ((c.attributes & 0x10) &&
          !w.Text(HKEY_LOCAL_MACHINE, key, kInstallerView, kPermanentClient, ComponentKeyPath(s, c)))
        return false;
      if (!client && !CountSharedDll(w, s, c, +1)) return false;
    } else if (client) {
      if (!w.Remove(HKEY_LOCAL_MACHINE, key, kInstallerView, packed) || !CountSharedDll(w, s, c, -1)) return false;
    }
  }
  return true;
}

// The values of the uninstall entry, which InstallProperties repeats.
bool WriteUninstallValues(Writer& w, Session& s, HKEY root, const std::wstring& key, REGSAM view,
                          const std::wstring& code) {
  bool ok = true;
  auto text = [&](const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
    ok = ok && w.Text(root, key, view, name, value, type);
  };
  auto number = [&](const wchar_t* name, DWORD value) { ok = ok && w.Number(root, key, view, name, value); };
  // A flag property gives a value of 1 when set; the value goes when not.
  auto flag = [&](const wchar_t* name, const wchar_t* property) {
    if (!s.Property(property).empty())
      number(name, 1);
    else
      ok = ok && w.Remove(root, key, view, name);
  };
  std::wstring version = s.Property(L"ProductVersion");
  unsigned major = 0, minor = 0;
  DWORD packedVersion = VersionNumber(version, &major, &minor);
  text(L"AuthorizedCDFPrefix", s.Property(L"ARPAUTHORIZEDCDFPREFIX"));
  text(L"Comments", s.Property(L"ARPCOMMENTS"));
  text(L"Contact", s.Property(L"ARPCONTACT"));
  text(L"DisplayName", s.Property(L"ProductName"));
  text(L"DisplayVersion", version);
  if (!s.Property(L"ARPPRODUCTICON").empty()) text(L"DisplayIcon", IconFolder(s) + s.Property(L"ARPPRODUCTICON"));
  text(L"HelpLink", s.Property(L"ARPHELPLINK"));
  text(L"HelpTelephone", s.Property(L"ARPHELPTELEPHONE"));
  text(L"InstallDate", Today());
  text(L"InstallLocation", s.Property(L"ARPINSTALLLOCATION"));
  text(L"InstallSource", s.Property(L"SourceDir"));
  text(L"ModifyPath", L"MsiExec.exe /I" + code, REG_EXPAND_SZ);
  text(L"Publisher", s.Property(L"Manufacturer"));
  text(L"Readme", s.Property(L"ARPREADME"));
  text(L"Size", L"");
  // Without a change dialog, removal is the only maintenance there is.
  bool noModify = !s.Property(L"ARPNOMODIFY").empty();
  text(L"UninstallString", (noModify ? L"MsiExec.exe /X" : L"MsiExec.exe /I") + code, REG_EXPAND_SZ);
  text(L"URLInfoAbout", s.Property(L"ARPURLINFOABOUT"));
  text(L"URLUpdateInfo", s.Property(L"ARPURLUPDATEINFO"));
  flag(L"NoModify", L"ARPNOMODIFY");
  flag(L"NoRemove", L"ARPNOREMOVE");
  flag(L"NoRepair", L"ARPNOREPAIR");
  flag(L"SystemComponent", L"ARPSYSTEMCOMPONENT");
  // The size in kilobytes: ARPSIZE, else what costing found.
  int64_t bytes = 0;
  for (auto& c : s.components) {
    int state = c.action != INSTALLSTATE_UNKNOWN ? c.action : c.installed;
    if (state == INSTALLSTATE_LOCAL) bytes += c.cost;
  }
  std::wstring size = s.Property(L"ARPSIZE");
  number(L"EstimatedSize",
         size.empty() ? static_cast<DWORD>((bytes + 1023) / 1024) : static_cast<DWORD>(_wtol(size.c_str())));
  number(L"Language", static_cast<DWORD>(_wtol(s.Property(L"ProductLanguage").c_str())));
  number(L"Version", packedVersion);
  number(L"VersionMajor", major);
  number(L"VersionMinor", minor);
  number(L"WindowsInstaller", 1);
  return ok;
}

// What every record action starts from: the product, its context and
// whether any feature stays.
struct ProductRun {
  Session& s;
  RecordRun& in;
  Writer w;
  std::wstring code, packed;
  ContextKeys k;
  bool anyOn = false;
  REGSAM uninstallView = KEY_WOW64_32KEY;
  PackageSummary package;
  HKEY ad = nullptr;
  std::wstring product, userData, properties;

  explicit ProductRun(RecordRun& run) : s(*run.s), in(run), w(run) {
    code = Upper(s.Property(L"ProductCode"));
    packed = PackGuid(code);
    DWORD context = ProductContext(code);
    k = KeysOf(context != MSIINSTALLCONTEXT_NONE ? context : SessionContext(s));
    for (auto& f : s.features) anyOn = anyOn || IsOn(f.action != INSTALLSTATE_UNKNOWN ? f.action : f.installed);
    package = SummaryOf(s);
    bool native = package.platform == L"x64" || package.platform == L"Intel64" || package.platform == L"Arm64";
    uninstallView = native ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    ad = k.advertiseRoot;
    product = k.advertise + L"\\Products\\" + packed;
    userData = k.userData + L"\\Products\\" + packed;
    properties = userData + L"\\InstallProperties";
  }
  int State(const FeatureEntry& f) const { return f.action != INSTALLSTATE_UNKNOWN ? f.action : f.installed; }
};

constexpr REGSAM v = kInstallerView;

// The product's client values under the components' keys.
UINT ProcessComponents(ProductRun& p) {
  return RegisterComponents(p.w, p.s, p.k, p.packed) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// The owner, company and product ID of the registration.
UINT RegisterUser(ProductRun& p) {
  if (!p.anyOn) return ERROR_SUCCESS;  // the product's removal takes them
  Session& s = p.s;
  p.in.actionData({s.Property(L"USERNAME")});
  bool ok = p.w.Text(HKEY_LOCAL_MACHINE, p.properties, v, L"RegOwner", s.Property(L"USERNAME")) &&
            p.w.Text(HKEY_LOCAL_MACHINE, p.properties, v, L"RegCompany", s.Property(L"COMPANYNAME")) &&
            p.w.Text(HKEY_LOCAL_MACHINE, p.properties, v, L"ProductID", s.Property(L"ProductID"));
  return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// The installed product: its cached package, its installed properties and
// its uninstall entry; on removal all of them go.
UINT RegisterProduct(ProductRun& p) {
  Session& s = p.s;
  std::wstring entry = std::wstring(kUninstallKey) + L"\\" + p.code;
  std::wstring localPackage = Read(HKEY_LOCAL_MACHINE, p.properties, L"LocalPackage");
  if (!p.anyOn) {
    // The entry goes from both views: the package may no longer say which.
    bool ok = Uncache(p.in, localPackage) && p.w.RemoveTree(HKEY_LOCAL_MACHINE, p.userData, v) &&
              p.w.RemoveTree(p.k.uninstallRoot, entry, KEY_WOW64_64KEY) &&
              p.w.RemoveTree(p.k.uninstallRoot, entry, KEY_WOW64_32KEY);
    return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
  }
  p.in.actionData({s.Property(L"ProductName")});
  // Another package of the product (REINSTALLMODE v) replaces the cached one.
  std::wstring storedCode = UnpackGuid(Read(p.ad, p.product, L"PackageCode"));
  if (!localPackage.empty() && !p.package.code.empty() && !storedCode.empty() && storedCode != p.package.code) {
    if (!Uncache(p.in, localPackage)) return ERROR_INSTALL_FAILURE;
    localPackage.clear();
  }
  if (localPackage.empty()) localPackage = CacheCopy(p.in, s.Property(L"OriginalDatabase"), L".msi");
  if (localPackage.empty()) return ERROR_INSTALL_FAILURE;
  bool ok = WriteUninstallValues(p.w, s, HKEY_LOCAL_MACHINE, p.properties, v, p.code) &&
            p.w.Text(HKEY_LOCAL_MACHINE, p.properties, v, L"LocalPackage", localPackage) &&
            WriteUninstallValues(p.w, s, p.k.uninstallRoot, entry, p.uninstallView, p.code);
  return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// Features removed by this installation, named; on the product's removal
// its feature keys go.
UINT UnpublishFeatures(ProductRun& p) {
  for (auto& f : p.s.features)
    if (f.action == INSTALLSTATE_ABSENT && IsOn(f.installed)) p.in.actionData({f.key});
  if (p.anyOn) return ERROR_SUCCESS;
  bool ok = p.w.RemoveTree(p.ad, p.k.advertise + L"\\Features\\" + p.packed, v) &&
            p.w.RemoveTree(HKEY_LOCAL_MACHINE, p.userData + L"\\Features", v);
  return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// Each feature with its parent (an absent one marked), the installed ones
// with their components under the user data.
UINT PublishFeatures(ProductRun& p) {
  if (!p.anyOn) return ERROR_SUCCESS;
  std::wstring features = p.k.advertise + L"\\Features\\" + p.packed, installed = p.userData + L"\\Features";
  bool ok = p.w.RemoveTree(p.ad, features, v) && p.w.RemoveTree(HKEY_LOCAL_MACHINE, installed, v);
  for (auto& f : p.s.features) {
    if (!ok) break;
    int state = p.State(f);
    ok = p.w.Text(p.ad, features, v, f.key, (IsOn(state) ? L"" : L"\x06") + f.parent);
    if (!ok || !IsOn(state) || state == INSTALLSTATE_ADVERTISED) continue;
    p.in.actionData({f.key});
    std::wstring components;
    for (size_t c : f.components) components += CompressGuid(p.s.components[c].id);
    ok = p.w.Text(HKEY_LOCAL_MACHINE, installed, v, f.key, components);
  }
  return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// The advertised product: its key with the source list, its upgrade code
// and the patches the command line applies; on removal they go, with the
// cached patches no other product lists.
UINT PublishProduct(ProductRun& p) {
  Session& s = p.s;
  Writer& w = p.w;
  std::wstring patchesKey = p.product + L"\\Patches";
  std::wstring upgrade = PackGuid(s.Property(L"UpgradeCode"));
  std::wstring upgradeKey = p.k.advertise + L"\\UpgradeCodes\\" + upgrade;
  auto patches = MultiText(Read(p.ad, patchesKey, L"Patches"));
  if (!p.anyOn) {
    for (auto& patch : patches) {
      if (PatchUsedElsewhere(patch, p.code)) continue;
      std::wstring key = p.k.userData + L"\\Patches\\" + patch;
      if (!Uncache(p.in, Read(HKEY_LOCAL_MACHINE, key, L"LocalPackage")) || !w.RemoveTree(HKEY_LOCAL_MACHINE, key, v))
        return ERROR_INSTALL_FAILURE;
    }
    bool ok = w.RemoveTree(p.ad, p.product, v) && (upgrade.empty() || w.Remove(p.ad, upgradeKey, v, p.packed));
    return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
  }
  HKEY ad = p.ad;
  const std::wstring& product = p.product;
  std::wstring source = s.Property(L"SourceDir");
  bool ok = w.Text(ad, product, v, L"ProductName", s.Property(L"ProductName")) &&
            w.Text(ad, product, v, L"PackageCode", PackGuid(p.package.code)) &&
            w.Number(ad, product, v, L"Language", static_cast<DWORD>(_wtol(s.Property(L"ProductLanguage").c_str()))) &&
            w.Number(ad, product, v, L"Version", VersionNumber(s.Property(L"ProductVersion"))) &&
            w.Number(ad, product, v, L"Assignment", p.k.context == MSIINSTALLCONTEXT_MACHINE ? 1 : 0) &&
            w.Number(ad, product, v, L"AdvertiseFlags", 0x184) && w.Number(ad, product, v, L"InstanceType", 0) &&
            w.Number(ad, product, v, L"AuthorizedLUAApp", 0) && w.Number(ad, product, v, L"DeploymentFlags", 3) &&
            w.Set(ad, product, v, L"Clients", REG_MULTI_SZ, MultiData({L":"})) &&
            w.Text(ad, product + L"\\SourceList", v, L"PackageName", p.in.packageName) &&
            w.Text(ad, product + L"\\SourceList", v, L"LastUsedSource", L"n;1;" + source, REG_EXPAND_SZ) &&
            w.Text(ad, product + L"\\SourceList\\Net", v, L"1", source, REG_EXPAND_SZ);
  // The media: "label;prompt" for each disk of the Media table.
  std::wstring media = product + L"\\SourceList\\Media";
  auto disks = ReadTable(*s.db, L"SELECT `DiskId`,`VolumeLabel`,`DiskPrompt` FROM `Media` ORDER BY `DiskId`");
  if (disks.empty()) ok = ok && w.Text(ad, media, v, L"1", L";");
  for (auto& d : disks)
    if (ok && d.size() == 3 && d[0].type == Field::Type::Integer)
      ok = w.Text(ad, media, v, std::to_wstring(d[0].integer), FieldString(d[1]) + L";" + FieldString(d[2]));
  if (ok && !s.Property(L"DiskPrompt").empty()) ok = w.Text(ad, media, v, L"DiskPrompt", s.Property(L"DiskPrompt"));
  if (ok && !s.Property(L"ARPPRODUCTICON").empty())
    ok = w.Text(ad, product, v, L"ProductIcon", IconFolder(s) + s.Property(L"ARPPRODUCTICON"));
  if (ok && !s.Property(L"TRANSFORMS").empty()) ok = w.Text(ad, product, v, L"Transforms", s.Property(L"TRANSFORMS"));
  if (ok && !upgrade.empty()) ok = w.Text(ad, upgradeKey, v, p.packed, L"");
  if (!ok) return ERROR_INSTALL_FAILURE;

  for (auto& path : SplitList(s.Property(L"PATCH"), L';')) {
    PatchInfo patch;
    if (ReadPatch(path, patch) != ERROR_SUCCESS) return ERROR_PATCH_PACKAGE_INVALID;
    if (Upper(patch.targets).find(p.code) == std::wstring::npos) return ERROR_PATCH_TARGET_NOT_FOUND;
    std::wstring packedPatch = PackGuid(Upper(patch.code));
    bool listed = false;
    for (auto& q : patches) listed = listed || _wcsicmp(q.c_str(), packedPatch.c_str()) == 0;
    if (listed) continue;
    std::wstring cached = CacheCopy(p.in, path, L".msp");
    if (cached.empty()) return ERROR_INSTALL_FAILURE;
    patches.push_back(packedPatch);
    if (!w.Set(ad, patchesKey, v, L"Patches", REG_MULTI_SZ, MultiData(patches)) ||
        !w.Text(ad, patchesKey, v, packedPatch, patch.transforms) ||
        !w.Text(HKEY_LOCAL_MACHINE, p.k.userData + L"\\Patches\\" + packedPatch, v, L"LocalPackage", cached) ||
        !w.Number(HKEY_LOCAL_MACHINE, p.userData + L"\\Patches\\" + packedPatch, v, L"State", 1))
      return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

// The PublishComponent table's rows: category, qualifier, component, app
// data, feature.
struct QualifiedRow {
  std::wstring category, qualifier, component, appData, feature;
};
std::vector<QualifiedRow> QualifiedRows(Session& s) {
  std::vector<QualifiedRow> out;
  if (!TableExists(*s.db, L"PublishComponent")) return out;
  for (auto& r : ReadTable(*s.db, L"SELECT `ComponentId`,`Qualifier`,`Component_`,`AppData`,`Feature_` FROM "
                                  L"`PublishComponent`"))
    if (r.size() == 5)
      out.push_back({Upper(FieldString(r[0])), FieldString(r[1]), FieldString(r[2]), FieldString(r[3]),
                     FieldString(r[4])});
  return out;
}

// One row's entry in its category's value: this product's entries for the
// row's component go, and with `publish` the row's own goes in; an empty
// value goes with the keys it leaves empty.
bool SetQualified(ProductRun& p, const QualifiedRow& row, const std::wstring& componentId, bool publish) {
  std::wstring packed = PackGuid(row.category);
  std::wstring key = p.k.advertise + L"\\Components\\" + packed;
  std::vector<std::wstring> entries;
  for (auto& entry : MultiText(Read(p.ad, key, row.qualifier.c_str()))) {
    DescriptorParts d;
    bool mine = ParseDescriptor(entry, d) && _wcsicmp(d.product.c_str(), p.code.c_str()) == 0 &&
                _wcsicmp(d.component.c_str(), componentId.c_str()) == 0;
    if (!mine) entries.push_back(entry);
  }
  if (publish) entries.push_back(Descriptor(p.code, row.feature, componentId) + row.appData);
  if (entries.empty()) return p.w.Remove(p.ad, key, v, row.qualifier);
  return p.w.Set(p.ad, key, v, row.qualifier, REG_MULTI_SZ, MultiData(entries));
}

// Qualified components: each row of a feature that stays on is published
// under its category (PublishComponents), each of a feature going away is
// taken out (UnpublishComponents).
UINT QualifiedComponents(ProductRun& p, bool publishing) {
  for (auto& row : QualifiedRows(p.s)) {
    const FeatureEntry* feature = nullptr;
    for (auto& f : p.s.features)
      if (f.key == row.feature) feature = &f;
    std::wstring componentId;
    for (auto& c : p.s.components)
      if (c.key == row.component) componentId = c.id;
    if (!feature || PackGuid(row.category).empty() || PackGuid(componentId).empty()) return ERROR_INSTALL_FAILURE;
    bool on = p.anyOn && IsOn(p.State(*feature));
    if (on != publishing || (!publishing && !IsOn(feature->installed))) continue;
    p.in.actionData({row.category, row.qualifier});
    if (!SetQualified(p, row, componentId, publishing)) return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

}  // namespace

UINT ReadPatch(const std::wstring& path, PatchInfo& info) {
  std::string linux;
  if (path.empty() || !plat::MapPath(path, linux) || !LinuxExists(linux)) return ERROR_PATCH_PACKAGE_OPEN_FAILED;
  MSIHANDLE db = 0, summary = 0;
  if (MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS) return ERROR_PATCH_PACKAGE_INVALID;
  UINT r = MsiGetSummaryInformationW(db, nullptr, 0, &summary);
  if (r == ERROR_SUCCESS) {
    info.code = SummaryText(summary, PID_REVNUMBER).substr(0, 38);
    info.targets = SummaryText(summary, PID_TEMPLATE);
    info.transforms = SummaryText(summary, PID_LASTAUTHOR);
    MsiCloseHandle(summary);
  }
  MsiCloseHandle(db);
  if (r != ERROR_SUCCESS || PackGuid(info.code).empty() || info.targets.empty()) return ERROR_PATCH_PACKAGE_INVALID;
  return ERROR_SUCCESS;
}

UINT RecordAction(RecordRun& run, const std::wstring& action) {
  ProductRun p(run);
  if (p.packed.empty()) return ERROR_INSTALL_FAILURE;
  if (action == L"ProcessComponents") return ProcessComponents(p);
  if (action == L"RegisterUser") return RegisterUser(p);
  if (action == L"RegisterProduct") return RegisterProduct(p);
  if (action == L"UnpublishFeatures") return UnpublishFeatures(p);
  if (action == L"PublishFeatures") return PublishFeatures(p);
  if (action == L"PublishProduct") return PublishProduct(p);
  if (action == L"PublishComponents") return QualifiedComponents(p, true);
  if (action == L"UnpublishComponents") return QualifiedComponents(p, false);
  return ERROR_FUNCTION_NOT_CALLED;
}

void ResolveContext(Session& s) {
  DWORD context = ProductContext(s.Property(L"ProductCode"));
  if (context == MSIINSTALLCONTEXT_NONE) context = SessionContext(s);
  s.SetProperty(L"ALLUSERS", context == MSIINSTALLCONTEXT_MACHINE ? L"1" : L"");
}

UINT BeginProductRun(Session& s) {
  std::wstring code = s.Property(L"ProductCode");
  if (ProductContext(code) == MSIINSTALLCONTEXT_NONE) return ERROR_SUCCESS;
  std::wstring stored = Upper(StoredInfo(code, L"PackageCode"));
  std::wstring mine = SummaryOf(s).code;
  if (stored.empty() || mine.empty() || stored == mine) return ERROR_SUCCESS;
  // REINSTALLMODE v: the package is recached.
  if (Upper(s.Property(L"REINSTALLMODE")).find(L'V') != std::wstring::npos) return ERROR_SUCCESS;
  SendMessageText(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR,
                  L"Another version of this product is already installed.  Installation of this version cannot "
                  L"continue.  To configure or remove the existing version of this product, use Add/Remove Programs "
                  L"on the Control Panel.");
  return ERROR_PRODUCT_VERSION;
}

namespace rec {

bool CopyLinuxFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  // The kernel copies (or shares the blocks, where the file system can).
  bool ok = true;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    // Across file systems that refuse it: plain reads and writes.
    ok = ::lseek(in, 0, SEEK_SET) == 0 && ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0;
    char buf[1 << 16];
    ssize_t n = 0;
    while (ok && (n = ::read(in, buf, sizeof buf)) > 0) ok = ::write(out, buf, static_cast<size_t>(n)) == n;
    ok = ok && n == 0;
  }
  ok = ::close(out) == 0 && ok;
  ::close(in);
  return ok;
}

}  // namespace rec

}  // namespace plat::msi
