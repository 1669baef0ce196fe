// The engine's records of installed products, and the calls between an
// installation and them.
#pragma once

#include <sys/stat.h>

#include <cwctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "journal.h"
#include "session.h"
#include "win/registry.h"

namespace plat::msi {

// Small text and file helpers the record files share.
namespace rec {
inline std::wstring Upper(std::wstring t) {
  for (auto& c : t) c = static_cast<wchar_t>(std::towupper(c));
  return t;
}
// The non-empty parts of a list.
inline std::vector<std::wstring> SplitList(const std::wstring& text, wchar_t sep) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}
inline bool LinuxExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}
// A package path names a file, not a folder.
inline bool IsPackageFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
// A whole-file copy; a failed read or write fails it.
bool CopyLinuxFile(const std::string& from, const std::string& to);
}  // namespace rec

// ---- the product store: the Installer keys of the registry ----
//
// Per machine (the context MSIINSTALLCONTEXT_MACHINE, user data under
// S-1-5-18):
//   HKLM\Software\Classes\Installer\Products\<packed product>   advertised data, SourceList, Patches
//   HKLM\Software\Classes\Installer\Features\<packed product>   one value per feature: its parent
//   HKLM\Software\Classes\Installer\UpgradeCodes\<packed upgrade code>   one value per product
//   HKLM\...\CurrentVersion\Installer\UserData\S-1-5-18\Products\<packed product>\InstallProperties
//   HKLM\...\UserData\S-1-5-18\Products\<packed product>\Features   the installed features
//   HKLM\...\UserData\S-1-5-18\Components\<packed component>   one value per client: the key path
//   HKLM\...\UserData\S-1-5-18\Patches\<packed patch>   LocalPackage
//   HKLM\...\CurrentVersion\Uninstall\{ProductCode}   the entry people see
// Per user (MSIINSTALLCONTEXT_USERUNMANAGED): the advertised keys under
// HKCU\Software\Microsoft\Installer, user data under the user's SID, the
// uninstall entry under HKCU. The Installer keys are in the 64-bit view.

// The folder that caches a product's icons, with a trailing backslash.
inline std::wstring IconFolder(Session& s) {
  return L"C:\\Windows\\Installer\\" + s.Property(L"ProductCode") + L"\\";
}

// Packed GUIDs name products, components and patches in those keys.
std::wstring PackGuid(const std::wstring& guid);      // empty when not a braced GUID
std::wstring UnpackGuid(const std::wstring& packed);  // empty when not 32 hexadecimal digits
// The 20-character form descriptors use: the GUID's 16 bytes as four
// little-endian 32-bit numbers, each written as 5 digits of base 85, the
// lowest first, in printable ASCII without " # / : ; < > \ |.
std::wstring CompressGuid(const std::wstring& guid);    // empty when not a braced GUID
std::wstring ExpandGuid(const std::wstring& compressed);  // empty when not 20 such digits
// A descriptor names a product, a feature and a component: the product's
// compressed code, the feature, then '>' and the component's compressed
// code ('<' and no component when the feature's component is implied).
std::wstring Descriptor(const std::wstring& product, const std::wstring& feature, const std::wstring& component);
struct DescriptorParts {
  std::wstring product, feature, component;  // braced codes; component empty after '<'
  size_t length = 0;                         // characters the descriptor takes
};
bool ParseDescriptor(const std::wstring& text, DescriptorParts& out);

struct ContextKeys {
  DWORD context = 0;
  std::wstring sid;  // "S-1-5-18" for the machine
  HKEY advertiseRoot = nullptr;
  std::wstring advertise;  // holds Products, Features, UpgradeCodes
  std::wstring userData;   // below HKEY_LOCAL_MACHINE
  HKEY uninstallRoot = nullptr;
};
ContextKeys KeysOf(DWORD context);
constexpr REGSAM kInstallerView = KEY_WOW64_64KEY;
extern const wchar_t kUninstallKey[];
extern const wchar_t kSharedDllsKey[];
// The client a permanent component is given, so that no removal takes it.
extern const wchar_t kPermanentClient[];

// The context a product is registered in (MSIINSTALLCONTEXT_NONE when it is
// not), looking in the order Windows does: per user, then per machine.
DWORD ProductContext(const std::wstring& productCode);
// The context a new installation of the session's product goes into, from
// ALLUSERS, Privileged and MSIINSTALLPERUSER.
DWORD SessionContext(Session& s);

// A string, expandable string or number value as text; false when absent.
bool ReadRegText(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring& out,
                 REGSAM view = kInstallerView);

// The key path the store records for a component: a file's full path, a
// folder with its trailing backslash, or a registry value as "RR:\Key\Name"
// (00 to 03 for HKCR, HKCU, HKLM, HKU; 20 to 23 in the 64-bit view).
std::wstring ComponentKeyPath(Session& s, const ComponentEntry& c);
// The Component table's KeyPath file of a component, when it is a file.
std::wstring ComponentKeyFile(Session& s, const ComponentEntry& c);
// Whether removing the session's product from a component must leave it in
// place: another product is a client, or the shared-DLL count holds it.
bool ComponentHasOtherClients(Session& s, const ComponentEntry& c);

// A running installation as its product records see it: the session, the
// undo journal and the machine changes they share with the other actions.
struct RecordRun {
  Session* s = nullptr;
  std::wstring packageName;  // file name of the original package
  NoteFn undo;
  std::function<bool(const std::string&)> setAside;     // moves a file away until the commit
  std::function<bool(const std::string&)> makeFolders;  // a folder and the missing ones above it
  std::function<void(const std::vector<std::wstring>&)> actionData;  // the fields of ACTIONDATA
};

// The actions that write the product's records (or, when no feature is
// left, remove them): ProcessComponents, RegisterUser, RegisterProduct,
// UnpublishFeatures, PublishFeatures, PublishProduct, UnpublishComponents
// and PublishComponents.
UINT RecordAction(RecordRun& run, const std::wstring& action);

// ALLUSERS set to the installation's context ("1" or empty), as Windows
// resets it: an installed product is maintained (or removed) in the
// context it was installed in, a new one goes where ALLUSERS, Privileged
// and MSIINSTALLPERUSER put it.
void ResolveContext(Session& s);
// Before an installation runs: 1638 for another package of an installed
// product (another package code, no REINSTALLMODE v), the records left as
// they are.
UINT BeginProductRun(Session& s);

// What a patch package says of itself in its summary: its code (the first
// GUID of the revision number), the products it targets and its transforms.
struct PatchInfo {
  std::wstring code, targets, transforms;
};
UINT ReadPatch(const std::wstring& path, PatchInfo& info);

// Runs an installation of a package with properties set; originalName names
// the package for the fault seam when the cached copy runs.
UINT RunInstallation(const std::wstring& package, const std::map<std::wstring, std::wstring>& properties,
                     const std::wstring& originalName, const std::wstring& sourceDir);
// An installation on an installed product, from its cached package.
UINT RunOnProduct(LPCWSTR product, std::map<std::wstring, std::wstring> properties);
// The entries (descriptor and application data) published for a category
// and qualifier in every context: ERROR_UNKNOWN_COMPONENT for a category
// nothing publishes, ERROR_INDEX_ABSENT for a qualifier it doesn't have.
UINT QualifiedEntries(const std::wstring& category, const std::wstring& qualifier, std::vector<std::wstring>& out);
// The REINSTALLMODE letters of the REINSTALLMODE_ flags ("p" when none).
std::wstring ReinstallModeLetters(DWORD flags);

// The stored value of a product (empty when none).
std::wstring StoredInfo(const std::wstring& product, const wchar_t* name);

}  // namespace plat::msi
