// Installing, configuring, repairing and patching products: the exported
// calls, each an installation run by the engine. Each call is recorded, with
// its package or product, its command line and its result, in the machine
// folder's msi-calls.log (readable by its owner only: command lines
// can carry secrets), so that tests see the command lines a program built.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "records.h"
#include "win/crt.h"

namespace plat::msi {

// The stored value of a product (empty when none).
std::wstring StoredInfo(const std::wstring& product, const wchar_t* name) {
  DWORD n = 0;
  wchar_t none[1] = {0};
  if (MsiGetProductInfoW(product.c_str(), name, none, &n) != ERROR_MORE_DATA) return L"";
  std::wstring value(n + 1, L'\0');
  DWORD room = n + 1;
  if (MsiGetProductInfoW(product.c_str(), name, value.data(), &room) != ERROR_SUCCESS) return L"";
  value.resize(room);
  return value;
}

std::wstring ReinstallModeLetters(DWORD flags) {
  static const std::pair<DWORD, wchar_t> letters[] = {
      {REINSTALLMODE_FILEMISSING, L'p'}, {REINSTALLMODE_FILEOLDERVERSION, L'o'}, {REINSTALLMODE_FILEEQUALVERSION, L'e'},
      {REINSTALLMODE_FILEEXACT, L'd'},   {REINSTALLMODE_FILEVERIFY, L'c'},       {REINSTALLMODE_FILEREPLACE, L'a'},
      {REINSTALLMODE_MACHINEDATA, L'm'}, {REINSTALLMODE_USERDATA, L'u'},         {REINSTALLMODE_SHORTCUT, L's'},
      {REINSTALLMODE_PACKAGE, L'v'}};
  std::wstring mode;
  for (auto& [bit, letter] : letters)
    if (flags & bit) mode += letter;
  return mode.empty() ? L"p" : mode;
}

namespace {

std::string LogField(const wchar_t* text) {
  std::string out;
  for (char c : plat::ToUtf8(text ? text : L"")) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

}  // namespace

UINT RecordCall(const char* function, LPCWSTR target, LPCWSTR commandLine, UINT result) {
  const std::string line = std::string(function) + "\t" + LogField(target) + "\t" + LogField(commandLine) + "\t" +
                           std::to_string(result) + "\n";
  int fd = open((plat::MachineRoot() + "/msi-calls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // One write per line keeps the lines of several processes whole.
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
  }
  return result;
}

UINT RunOnProduct(LPCWSTR product, std::map<std::wstring, std::wstring> properties) {
  std::wstring local = StoredInfo(product, L"LocalPackage");
  if (local.empty()) return ERROR_UNKNOWN_PRODUCT;
  return RunInstallation(local, properties, StoredInfo(product, L"PackageName"), StoredInfo(product, L"InstallSource"));
}

}  // namespace plat::msi

using namespace plat::msi;
using plat::msi::rec::SplitList;

static UINT MsiInstallProductWImpl(LPCWSTR packagePath, LPCWSTR commandLine) {
  if (!packagePath || !*packagePath) return ERROR_INVALID_PARAMETER;
  std::map<std::wstring, std::wstring> properties;
  UINT r = ParseCommandLine(commandLine ? commandLine : L"", properties);
  if (r != ERROR_SUCCESS) return r;
  return RunInstallation(packagePath, properties, L"", L"");
}

extern "C" UINT WINAPI MsiInstallProductW(LPCWSTR packagePath, LPCWSTR commandLine) {
  return RecordCall("MsiInstallProductW", packagePath, commandLine, MsiInstallProductWImpl(packagePath, commandLine));
}

static UINT MsiConfigureProductExWImpl(LPCWSTR product, int installLevel, INSTALLSTATE installState,
                                       LPCWSTR commandLine) {
  if (!product || wcslen(product) != 38) return ERROR_INVALID_PARAMETER;
  std::map<std::wstring, std::wstring> properties;
  UINT r = ParseCommandLine(commandLine ? commandLine : L"", properties);
  if (r != ERROR_SUCCESS) return r;
  if (MsiQueryProductStateW(product) == INSTALLSTATE_UNKNOWN) return ERROR_UNKNOWN_PRODUCT;
  switch (installState) {
    case INSTALLSTATE_ABSENT:
      properties[L"REMOVE"] = L"ALL";
      break;
    case INSTALLSTATE_LOCAL:
      properties[L"ADDLOCAL"] = L"ALL";
      break;
    case INSTALLSTATE_SOURCE:
      properties[L"ADDSOURCE"] = L"ALL";
      break;
    case INSTALLSTATE_ADVERTISED:
      properties[L"ADVERTISE"] = L"ALL";
      break;
    case INSTALLSTATE_DEFAULT:
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  if (installLevel != INSTALLLEVEL_DEFAULT && installState == INSTALLSTATE_DEFAULT)
    properties[L"INSTALLLEVEL"] = std::to_wstring(installLevel == INSTALLLEVEL_MAXIMUM ? 32767 : installLevel);
  return RunOnProduct(product, properties);
}

extern "C" UINT WINAPI MsiConfigureProductExW(LPCWSTR product, int installLevel, INSTALLSTATE installState,
                                              LPCWSTR commandLine) {
  return RecordCall("MsiConfigureProductExW", product, commandLine,
                    MsiConfigureProductExWImpl(product, installLevel, installState, commandLine));
}

extern "C" UINT WINAPI MsiConfigureProductW(LPCWSTR product, int installLevel, INSTALLSTATE installState) {
  return MsiConfigureProductExW(product, installLevel, installState, nullptr);
}

static UINT MsiReinstallProductWImpl(LPCWSTR product, DWORD reinstallMode) {
  if (!product || wcslen(product) != 38 || reinstallMode == 0) return ERROR_INVALID_PARAMETER;
  if (MsiQueryProductStateW(product) == INSTALLSTATE_UNKNOWN) return ERROR_UNKNOWN_PRODUCT;
  return RunOnProduct(product, {{L"REINSTALL", L"ALL"}, {L"REINSTALLMODE", ReinstallModeLetters(reinstallMode)}});
}

extern "C" UINT WINAPI MsiReinstallProductW(LPCWSTR product, DWORD reinstallMode) {
  return RecordCall("MsiReinstallProductW", product, ReinstallModeLetters(reinstallMode).c_str(),
                    MsiReinstallProductWImpl(product, reinstallMode));
}

extern "C" UINT WINAPI MsiVerifyPackageW(LPCWSTR packagePath) {
  if (!packagePath || !*packagePath) return ERROR_INVALID_PARAMETER;
  std::string linux;
  if (!plat::MapPath(packagePath, linux) || !rec::IsPackageFile(linux)) return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  MSIHANDLE db = 0;
  if (MsiOpenDatabaseW(packagePath, MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS) return ERROR_INSTALL_PACKAGE_INVALID;
  MsiCloseHandle(db);
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiOpenProductW(LPCWSTR product, MSIHANDLE* install) {
  if (!product || wcslen(product) != 38 || !install) return ERROR_INVALID_PARAMETER;
  std::wstring local = StoredInfo(product, L"LocalPackage");
  if (local.empty()) return ERROR_UNKNOWN_PRODUCT;
  UINT r = MsiOpenPackageW(local.c_str(), install);
  return r == ERROR_INSTALL_PACKAGE_OPEN_FAILED ? ERROR_INSTALL_SOURCE_ABSENT : r;
}

namespace {

bool LooksLikeGuid(const std::wstring& t) { return t.size() == 38 && t[0] == L'{' && t[37] == L'}'; }

// The product a package path or product code names (empty when neither).
std::wstring ProductOf(const std::wstring& target) {
  if (LooksLikeGuid(target)) return target;
  MSIHANDLE install = 0;
  if (MsiOpenPackageW(target.c_str(), &install) != ERROR_SUCCESS) return L"";
  std::wstring code;
  if (auto s = GetSession(install)) {
    std::lock_guard<std::recursive_mutex> guard(s->lock);
    code = s->Property(L"ProductCode");
  }
  MsiCloseHandle(install);
  return code;
}

UINT ApplyPatch(const std::wstring& patchPath, const std::wstring& target,
                std::map<std::wstring, std::wstring> properties) {
  PatchInfo patch;
  UINT r = ReadPatch(patchPath, patch);
  if (r != ERROR_SUCCESS) return r;
  std::vector<std::wstring> products;
  for (auto& code : SplitList(patch.targets, L';')) {
    if (!LooksLikeGuid(code) || MsiQueryProductStateW(code.c_str()) == INSTALLSTATE_UNKNOWN) continue;
    if (!target.empty() && _wcsicmp(code.c_str(), target.c_str()) != 0) continue;
    products.push_back(code);
  }
  if (products.empty()) return ERROR_PATCH_TARGET_NOT_FOUND;
  std::wstring full;
  if (!plat::FullWindowsPath(patchPath, full)) return ERROR_PATCH_PACKAGE_OPEN_FAILED;
  properties[L"PATCH"] = full;
  properties[L"REINSTALL"] = L"ALL";
  if (!properties.count(L"REINSTALLMODE")) properties[L"REINSTALLMODE"] = L"omus";
  // A restart one product needs is owed whatever the later ones return.
  UINT restart = ERROR_SUCCESS;
  for (auto& product : products) {
    r = RunOnProduct(product.c_str(), properties);
    if (r == ERROR_SUCCESS_REBOOT_REQUIRED)
      restart = r;
    else if (r != ERROR_SUCCESS)
      return r;
  }
  return restart;
}

}  // namespace

static UINT MsiApplyPatchWImpl(LPCWSTR patchPackage, LPCWSTR installPackage, INSTALLTYPE installType,
                               LPCWSTR commandLine) {
  if (!patchPackage || !*patchPackage) return ERROR_INVALID_PARAMETER;
  if (installType != INSTALLTYPE_DEFAULT && installType != INSTALLTYPE_SINGLE_INSTANCE) return ERROR_INVALID_PARAMETER;
  if (installType == INSTALLTYPE_SINGLE_INSTANCE && (!installPackage || !LooksLikeGuid(installPackage)))
    return ERROR_INVALID_PARAMETER;
  std::map<std::wstring, std::wstring> properties;
  UINT r = ParseCommandLine(commandLine ? commandLine : L"", properties);
  if (r != ERROR_SUCCESS) return r;
  std::wstring target;
  if (installPackage && *installPackage) {
    target = ProductOf(installPackage);
    if (target.empty()) return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  return ApplyPatch(patchPackage, target, properties);
}

extern "C" UINT WINAPI MsiApplyPatchW(LPCWSTR patchPackage, LPCWSTR installPackage, INSTALLTYPE installType,
                                      LPCWSTR commandLine) {
  return RecordCall("MsiApplyPatchW", patchPackage, commandLine,
                    MsiApplyPatchWImpl(patchPackage, installPackage, installType, commandLine));
}

extern "C" UINT WINAPI MsiApplyMultiplePatchesW(LPCWSTR patchPackages, LPCWSTR productCode, LPCWSTR properties) {
  if (!patchPackages || !*patchPackages) return ERROR_INVALID_PARAMETER;
  if (productCode && *productCode && !LooksLikeGuid(productCode)) return ERROR_INVALID_PARAMETER;
  std::map<std::wstring, std::wstring> props;
  UINT r = ParseCommandLine(properties ? properties : L"", props);
  if (r != ERROR_SUCCESS) return r;
  UINT last = ERROR_SUCCESS;
  for (auto& patch : SplitList(patchPackages, L';')) {
    r = ApplyPatch(patch, productCode ? productCode : L"", props);
    if (r == ERROR_SUCCESS_REBOOT_REQUIRED)
      last = r;
    else if (r != ERROR_SUCCESS)
      return r;
  }
  return last;
}

namespace {

// A component's key path as a product recorded it, and its state.
INSTALLSTATE ComponentPath(const DescriptorParts& d, std::wstring& path) {
  DWORD n = 0;
  wchar_t none[1] = {0};
  INSTALLSTATE state = MsiGetComponentPathW(d.product.c_str(), d.component.c_str(), none, &n);
  if (state != INSTALLSTATE_MOREDATA) return state;
  path.assign(n + 1, L'\0');
  DWORD room = n + 1;
  state = MsiGetComponentPathW(d.product.c_str(), d.component.c_str(), path.data(), &room);
  path.resize(room);
  return state;
}

}  // namespace

extern "C" UINT WINAPI MsiProvideQualifiedComponentW(LPCWSTR category, LPCWSTR qualifier, DWORD installMode,
                                                     LPWSTR pathBuffer, LPDWORD pathChars) {
  if (!category || !qualifier || (pathBuffer && !pathChars)) return ERROR_INVALID_PARAMETER;
  int mode = static_cast<int>(installMode);
  if (mode < INSTALLMODE_NODETECTION_ANY) return ERROR_INVALID_PARAMETER;
  bool detect = mode != INSTALLMODE_NODETECTION && mode != INSTALLMODE_NODETECTION_ANY;
  std::vector<std::wstring> entries;
  UINT r = QualifiedEntries(category, qualifier, entries);
  if (r != ERROR_SUCCESS) return r;
  // The first product whose component is there serves (any recorded one
  // without detection); without one, the first entry's feature is
  // installed or repaired, unless the mode asks for what exists.
  DescriptorParts first;
  for (auto& entry : entries) {
    DescriptorParts d;
    if (!ParseDescriptor(entry, d) || d.component.empty()) continue;
    if (first.product.empty()) first = d;
    std::wstring path;
    INSTALLSTATE state = ComponentPath(d, path);
    if (state == INSTALLSTATE_LOCAL || (!detect && state != INSTALLSTATE_UNKNOWN))
      return CopyOut(path, pathBuffer, pathChars);
  }
  if (first.product.empty()) return ERROR_INDEX_ABSENT;
  if (mode < 0) return ERROR_FILE_NOT_FOUND;
  std::map<std::wstring, std::wstring> properties;
  if (MsiQueryFeatureStateW(first.product.c_str(), first.feature.c_str()) == INSTALLSTATE_LOCAL) {
    properties[L"REINSTALL"] = first.feature;
    properties[L"REINSTALLMODE"] = mode == INSTALLMODE_DEFAULT ? L"pmus" : ReinstallModeLetters(installMode);
  } else {
    properties[L"ADDLOCAL"] = first.feature;
  }
  r = RunOnProduct(first.product.c_str(), properties);
  if (r != ERROR_SUCCESS && r != ERROR_SUCCESS_REBOOT_REQUIRED) return r;
  std::wstring path;
  if (ComponentPath(first, path) != INSTALLSTATE_LOCAL) return ERROR_FILE_NOT_FOUND;
  return CopyOut(path, pathBuffer, pathChars);
}
