// The export tables of the built-in modules: one function per module, its
// exports grouped by the area that implements them.
#include "plat/modules.h"
#include "win/com.h"
#include "win/core.h"
#include "win/module.h"
#include "win/msi.h"
#include "win/file.h"
#include "win/imagehlp.h"
#include "win/locale.h"
#include "win/process.h"
#include "win/sysinfo.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/message.h"
#include "win/window.h"
#include "win/commdlg.h"
#include "win/shlobj.h"
#include "win/progress.h"

#define EXPORT(fn) plat::BuiltinExport{#fn, 0, reinterpret_cast<void*>(&fn)}
#define EXPORT_ORDINAL(fn, ordinal) plat::BuiltinExport{#fn, ordinal, reinterpret_cast<void*>(&fn)}

namespace {

void Kernel32() {
  plat::RegisterBuiltinModule(L"kernel32.dll", {
      // core
      EXPORT(GetLastError),
      EXPORT(SetLastError),
      EXPORT(CloseHandle),
      // process and locale
      EXPORT(IsWow64Process),
      EXPORT(GetProductInfo),
      EXPORT(GetNativeSystemInfo),
      EXPORT(GetUserDefaultLocaleName),
      EXPORT(GetLocaleInfoEx),
      EXPORT(LCIDToLocaleName),
      // modules
      EXPORT(LoadLibraryW),
      EXPORT(LoadLibraryA),
      EXPORT(LoadLibraryExW),
      EXPORT(LoadLibraryExA),
      EXPORT(GetProcAddress),
      EXPORT(FreeLibrary),
      EXPORT(GetModuleHandleW),
      EXPORT(GetModuleHandleA),
      EXPORT(GetModuleHandleExW),
      EXPORT(GetModuleFileNameW),
      EXPORT(GetModuleFileNameA),
      EXPORT(SetDllDirectoryW),
      EXPORT(SetDefaultDllDirectories),
      EXPORT(AddDllDirectory),
      EXPORT(RemoveDllDirectory),
      EXPORT(VirtualQuery),
      EXPORT(K32EnumProcessModules),
      EXPORT(K32GetModuleFileNameExW),
      EXPORT(K32GetModuleBaseNameW),
      EXPORT(K32GetModuleInformation),
      // files
      EXPORT(CopyFileExW),
      EXPORT(MoveFileWithProgressW),
      EXPORT(GetVolumePathNameW),
      EXPORT(GetDiskFreeSpaceExW),
  });
}

void Psapi() {
  plat::RegisterBuiltinModule(L"psapi.dll", {
      EXPORT(EnumProcessModules),
      EXPORT(GetModuleFileNameExW),
      EXPORT(GetModuleFileNameExA),
      EXPORT(GetModuleBaseNameW),
      EXPORT(GetModuleBaseNameA),
      EXPORT(GetModuleInformation),
  });
}

void Shlwapi() {
  plat::RegisterBuiltinModule(L"shlwapi.dll", {
      // shell
      EXPORT(PathAddBackslashW),
      EXPORT(PathIsRelativeW),
      EXPORT(PathRemoveBackslashW),
      EXPORT(UrlEscapeW),
      EXPORT(PathIsUNCW),
      EXPORT(PathGetCharTypeW),
      EXPORT(PathFileExistsW),
  });
}

void Version() {
  plat::RegisterBuiltinModule(L"version.dll", {
      EXPORT(GetFileVersionInfoSizeW),
      EXPORT(GetFileVersionInfoW),
      EXPORT(VerQueryValueW),
  });
}

void User32() {
  plat::RegisterBuiltinModule(L"user32.dll", {
      EXPORT(FlashWindow),
      EXPORT(FlashWindowEx),
      EXPORT(GetForegroundWindow),
      EXPORT(SetForegroundWindow),
      EXPORT(EnumWindows),
      EXPORT(GetWindowThreadProcessId),
      EXPORT(IsWindow),
      EXPORT(PostMessageW),
      EXPORT(SendMessageW),
      EXPORT(MessageBoxW),
  });
}

void Comdlg32() {
  plat::RegisterBuiltinModule(L"comdlg32.dll", {
      EXPORT(GetOpenFileNameW),
      EXPORT(GetSaveFileNameW),
      EXPORT(CommDlgExtendedError),
  });
}

void Shell32() {
  plat::RegisterBuiltinModule(L"shell32.dll", {
      EXPORT(SHBrowseForFolderW),
      EXPORT(SHGetPathFromIDListW),
      EXPORT(ILCreateFromPathW),
      EXPORT(ILFree),
  });
}

// The common controls: the controls themselves are system classes.
void Comctl32() {
  plat::RegisterBuiltinModule(L"comctl32.dll", {
      EXPORT_ORDINAL(InitCommonControls, 17),
      EXPORT(InitCommonControlsEx),
  });
}

// Active Accessibility: programs test that the module is there; the
// proxies themselves are not offered.
HRESULT WINAPI CreateStdAccessibleObject(HWND, LONG, REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOTIMPL;
}

void Oleacc() {
  plat::RegisterBuiltinModule(L"oleacc.dll", {
      EXPORT(CreateStdAccessibleObject),
  });
}

// The rich-edit modules: loading one is what makes its window classes
// available on Windows; here the classes are always registered, and the
// modules export nothing the installer binds.
void RichEdit() {
  plat::RegisterBuiltinModule(L"riched32.dll", {});
  plat::RegisterBuiltinModule(L"riched20.dll", {});
  plat::RegisterBuiltinModule(L"msftedit.dll", {});
}

// Windows Installer: bound by ordinal by the installer; the rest by name.
void Ole32() {
  plat::RegisterBuiltinModule(L"ole32.dll", {
      EXPORT(CoInitialize),
      EXPORT(CoInitializeEx),
      EXPORT(CoUninitialize),
      EXPORT(CoCreateInstance),
      EXPORT(CoCreateGuid),
      EXPORT(CoTaskMemAlloc),
      EXPORT(CoTaskMemFree),
      EXPORT(StringFromGUID2),
      EXPORT(CLSIDFromString),
      EXPORT(IIDFromString),
  });
}

void Msi() {
  plat::RegisterBuiltinModule(L"msi.dll", {
      EXPORT_ORDINAL(MsiCloseHandle, 8),
      EXPORT_ORDINAL(MsiCreateRecord, 17),
      EXPORT_ORDINAL(MsiDatabaseApplyTransformW, 19),
      EXPORT_ORDINAL(MsiDatabaseExportW, 22),
      EXPORT_ORDINAL(MsiDatabaseGetPrimaryKeysW, 26),
      EXPORT_ORDINAL(MsiDatabaseImportW, 28),
      EXPORT_ORDINAL(MsiDatabaseOpenViewW, 32),
      EXPORT_ORDINAL(MsiGetLastErrorRecord, 48),
      EXPORT_ORDINAL(MsiGetSummaryInformationW, 78),
      EXPORT_ORDINAL(MsiOpenDatabaseW, 92),
      EXPORT_ORDINAL(MsiRecordGetFieldCount, 115),
      EXPORT_ORDINAL(MsiRecordGetInteger, 116),
      EXPORT_ORDINAL(MsiRecordGetStringW, 118),
      EXPORT_ORDINAL(MsiRecordReadStream, 120),
      EXPORT_ORDINAL(MsiRecordSetInteger, 121),
      EXPORT_ORDINAL(MsiRecordSetStreamW, 123),
      EXPORT_ORDINAL(MsiRecordSetStringW, 125),
      EXPORT_ORDINAL(MsiSummaryInfoGetPropertyW, 150),
      EXPORT_ORDINAL(MsiSummaryInfoPersist, 151),
      EXPORT_ORDINAL(MsiSummaryInfoSetPropertyW, 153),
      EXPORT_ORDINAL(MsiViewClose, 158),
      EXPORT_ORDINAL(MsiViewExecute, 159),
      EXPORT_ORDINAL(MsiViewFetch, 160),
      EXPORT_ORDINAL(MsiViewModify, 163),
      EXPORT_ORDINAL(MsiViewGetColumnInfo, 166),
      EXPORT_ORDINAL(MsiFormatRecordW, 171),
      EXPORT(MsiCloseAllHandles),
      EXPORT(MsiRecordIsNull),
      EXPORT(MsiRecordDataSize),
      EXPORT(MsiRecordClearData),
      EXPORT(MsiDatabaseCommit),
      EXPORT(MsiGetDatabaseState),
      EXPORT(MsiSummaryInfoGetPropertyCount),
      EXPORT_ORDINAL(MsiDoActionW, 34),
      EXPORT(MsiGetMode),
      EXPORT_ORDINAL(MsiEnumClientsW, 37),
      EXPORT_ORDINAL(MsiEnumFeaturesW, 43),
      EXPORT_ORDINAL(MsiEvaluateConditionW, 47),
      EXPORT_ORDINAL(MsiGetActiveDatabase, 49),
      EXPORT_ORDINAL(MsiGetFeatureValidStatesW, 62),
      EXPORT_ORDINAL(MsiGetProductInfoW, 70),
      EXPORT_ORDINAL(MsiGetPropertyW, 74),
      EXPORT_ORDINAL(MsiGetTargetPathW, 80),
      EXPORT_ORDINAL(MsiOpenPackageW, 94),
      EXPORT_ORDINAL(MsiProcessMessage, 103),
      EXPORT_ORDINAL(MsiQueryFeatureStateW, 111),
      EXPORT_ORDINAL(MsiQueryProductStateW, 113),
      EXPORT_ORDINAL(MsiSetExternalUIW, 137),
      EXPORT_ORDINAL(MsiSetFeatureStateW, 139),
      EXPORT_ORDINAL(MsiSetInstallLevel, 140),
      EXPORT_ORDINAL(MsiSetInternalUI, 141),
      EXPORT_ORDINAL(MsiSetPropertyW, 145),
      EXPORT_ORDINAL(MsiSetTargetPathW, 147),
      EXPORT_ORDINAL(MsiEnableLogW, 169),
      EXPORT_ORDINAL(MsiGetComponentPathW, 173),
      EXPORT_ORDINAL(MsiGetPatchInfoW, 179),
      EXPORT_ORDINAL(MsiEnumPatchesW, 181),
      EXPORT_ORDINAL(MsiEnumRelatedProductsW, 205),
      EXPORT(MsiGetFeatureStateW),
      EXPORT(MsiGetFeatureCostW),
      EXPORT(MsiGetComponentStateW),
      EXPORT(MsiEnumComponentCostsW),
      EXPORT(MsiEnumProductsW),
      EXPORT(MsiEnumProductsExW),
      EXPORT(MsiGetProductInfoExW),
      EXPORT(MsiLocateComponentW),
      EXPORT(MsiEnumComponentsW),
      EXPORT(MsiEnumComponentsExW),
      EXPORT(MsiEnumClientsExW),
      EXPORT(MsiGetComponentPathExW),
      EXPORT(MsiEnumComponentQualifiersW),
      EXPORT(MsiProvideQualifiedComponentW),
      EXPORT(MsiInstallProductW),
      EXPORT(MsiConfigureProductW),
      EXPORT(MsiConfigureProductExW),
      EXPORT(MsiReinstallProductW),
      EXPORT(MsiVerifyPackageW),
      EXPORT(MsiOpenProductW),
      EXPORT(MsiApplyPatchW),
      EXPORT(MsiApplyMultiplePatchesW),
  });
}

void ImageHlp() {
  plat::RegisterBuiltinModule(L"imagehlp.dll", {
      EXPORT(SymInitialize),
      EXPORT(SymCleanup),
      EXPORT(StackWalk),
      EXPORT(SymFunctionTableAccess),
      EXPORT(SymGetModuleBase),
      EXPORT(SymGetSymFromAddr),
      EXPORT(SymLoadModule),
      EXPORT(SymSetOptions),
      EXPORT(SymGetOptions),
      EXPORT(UnDecorateSymbolName),
  });
}

}  // namespace

namespace plat {

void RegisterBuiltinExports() {
  Msi();
  Kernel32();
  Psapi();
  Shlwapi();
  Version();
  Ole32();
  User32();
  ImageHlp();
  resources::RegisterNtdll();
  Comdlg32();
  Shell32();
  Comctl32();
  Oleacc();
  RichEdit();
}

}  // namespace plat
