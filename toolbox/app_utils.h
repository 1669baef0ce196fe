// Functions the application's subsystems share: operating-system tests,
// file and folder tests, restart, window helpers, resources, start-up, the
// cost correction for large clusters, cabinet extraction and the lookup of
// command-line properties.
#pragma once

#include <map>

#include "afx/cstring.h"
#include "windows.h"

// Property name to value, names compared exactly.
using PropertyMap = std::map<CStringW, CStringW>;

// What the toolbox needs of the application object. The application shell
// registers it at start-up, before worker threads start; until then each
// hook is missing and its users find nothing (no log, no properties).
struct ApplicationHooks {
  // Writes a text to the application log at a level and a wrap width.
  void (*writeLog)(unsigned level, unsigned width, const wchar_t* text) = nullptr;
  // The property assignments of the command line (null before parsing).
  const PropertyMap* (*commandLineProperties)() = nullptr;
  // The configuration's merged properties (null until they are read).
  const PropertyMap* (*mergedProperties)() = nullptr;
  // The class library's current resource module; null: the program's own.
  HMODULE (*resourceModule)() = nullptr;
  // Whether the log takes text now; unset: whenever writeLog is set.
  bool (*logOpen)() = nullptr;
};
void RegisterApplicationHooks(const ApplicationHooks& hooks);
// The registered current resource module, else the program's own module.
HMODULE CurrentResourceModule();
// Writes through the registered log hook; nothing without one.
void WriteApplicationLog(unsigned level, unsigned width, const wchar_t* text);
// Whether written text reaches a log: lines costly to build (a time stamp per
// feature) are built only then.
bool IsApplicationLogOpen();

// Operating system.
bool IsWindowsNT();
bool IsWindows2000OrLater();
bool IsWindowsXPOrVista();
// Binds CoInitializeEx (else CoInitialize) in ole32.dll, which stays loaded.
HRESULT InitializeCom(void* reserved, DWORD concurrency);
// EWX_REBOOT or EWX_SHUTDOWN; false when the shutdown failed.
bool RebootSystem(UINT flags);
// "English_United States.1252": the C run time's form of a locale name.
CStringW GetCrtLocaleName(LCID locale);

// Files and folders.
// A file or folder found by the path (wildcards allowed).
bool FileExists(const wchar_t* path);
// A folder that could be made the current directory. Decided without
// changing the current directory, which other threads depend on.
bool IsDirectoryAccessible(const wchar_t* path);
// The relative path taken against the base folder, "." and ".." resolved;
// empty when the result would exceed MAX_PATH. The current directory is not
// touched.
CStringW MakeAbsolutePath(const wchar_t* baseFolder, const wchar_t* relativePath);
bool ExtractFromCabinet(const wchar_t* cabinet, const wchar_t* folder);

class CurrentDirectoryRestorer {
 public:
  CurrentDirectoryRestorer();
  ~CurrentDirectoryRestorer();
  CurrentDirectoryRestorer(const CurrentDirectoryRestorer&) = delete;
  CurrentDirectoryRestorer& operator=(const CurrentDirectoryRestorer&) = delete;

 private:
  CStringW m_saved;
};

// Windows and resources.
// Follows GetParent to the last window that has none.
HWND GetTopLevelParent(HWND window);
void FlashTaskbarWindow(HWND window, UINT count);
// Pixels to dialog units in place; false when the window has none.
bool PixelsToDialogUnits(HWND window, RECT* rect);
// The dialog template of the module (or of the current resource module);
// null when it is missing.
HGLOBAL LoadResourceFromModule(HMODULE module, UINT id);
HGLOBAL LoadAppResource(const wchar_t* name);

// Keeps a window's place while other windows come and go: Save records its
// placement and the window it follows in the z-order, Restore gives both to
// the target window.
class WindowPlacementSaver {
 public:
  // `target` is skipped when looking for the window to follow.
  void Save(HWND window, HWND target);
  // The target takes the recorded place, show state and z-order position,
  // with its own size; `show` false hides it. It comes to the foreground
  // when the recorded window was in front.
  void Restore(bool show);

 private:
  HWND m_window = nullptr;
  HWND m_target = nullptr;
  HWND m_insertAfter = nullptr;
  UINT m_flags = 0;
  WINDOWPLACEMENT m_placement{};
};

// Start-up.
// The image stays mapped from its file on this platform; nothing to do.
void PreloadImagePages(void* imageBase);
// Deletes the value that resumes the installer after a restart; logs the
// scheduler's message.
DWORD RemoveResumeAfterRebootValue();
// The command line's properties first, then the merged ones; exact names.
bool GetCommandLineProperty(const wchar_t* name, CStringW& value);

// Package model support: bytes of a cost given in 4096-byte units, with the
// waste of clusters larger than 4096 bytes.
unsigned long long AdjustCostForClusterSize(unsigned long long cost, unsigned long long clusterSize,
                                            unsigned long long fileCount);
