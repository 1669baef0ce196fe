// The distribution's own programs run around the installation: one entry
// per program with its phase, flags and check-box state, and what running a
// phase needs of the application and of the page that runs it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "afx/cstring.h"
#include "windows.h"

namespace engine {

// Attributes bits of the custom-execute rows.
enum CustomExecuteAttribute : int {
  kCeAsynchronous = 0x1,
  kCeSilentMode = 0x2,
  kCePreInstall = 0x4,
  kCePreEndDialog = 0x8,
  kCeIgnoreError = 0x10,
  kCeHasNoUI = 0x20,
  kCeRunInLinked = 0x40,
  kCeSkipIfRebootNeeded = 0x80,
  kCeRunOnlyIfRebootNeeded = 0x100,
};

struct CustomExecuteEntry {
  std::wstring name;
  // Formatted in the merged session; the restart and check-box markers are
  // replaced at launch.
  std::wstring cmdLineFormatted;
  std::wstring productCode;
  bool synchronous = true;
  bool silentMode = false;
  bool ignoreError = false;
  std::wstring specialIdentifier;
  int phase = 2;       // 0 pre-install, 1 pre-endDialog, 2 post-endDialog
  int checkState = 0;  // 0 no check box, 1 ticked, 2 unticked
  bool hasNoUI = false;
  bool runInLinked = false;
  bool skipIfRebootNeeded = false;
  bool runOnlyIfRebootNeeded = false;
  // The command line as logs show it: values of hidden properties masked.
  std::wstring cmdLineLogged;
};

// What a phase run needs of the application.
class ICustomExecuteHost {
 public:
  virtual ~ICustomExecuteHost() = default;
  // /cache with its x flag: phase 2 is written to the cache file, not run.
  virtual bool IsCacheModeRequested() const = 0;
  virtual bool ShouldReboot(bool onlyOnSuccess, bool ignoreNoRestart) const = 0;
  virtual void SetRebootNeeded() = 0;
  virtual void AddCacheFileEntry(const wchar_t* element, const std::map<CStringW, CStringW>& attributes,
                                 const wchar_t* text) = 0;
  virtual void WriteCacheFile() = 0;
  virtual void SetDetailedLogCustomExecuteItem(const wchar_t* name, const wchar_t* commandLine,
                                               const wchar_t* result) = 0;
  virtual HWND GetMainWindow() const = 0;
};

// The application for programs without the shell (tools, tests): plain
// values, the cache file's elements kept in memory.
struct DefaultCustomExecuteHost : ICustomExecuteHost {
  struct CacheEntry {
    std::wstring element;
    std::map<CStringW, CStringW> attributes;
    std::wstring text;
  };
  bool IsCacheModeRequested() const override { return cacheMode; }
  bool ShouldReboot(bool, bool) const override { return rebootNeeded; }
  void SetRebootNeeded() override { rebootNeeded = true; }
  void AddCacheFileEntry(const wchar_t* element, const std::map<CStringW, CStringW>& attributes,
                         const wchar_t* text) override {
    cacheEntries.push_back({element, attributes, text});
  }
  void WriteCacheFile() override { ++cacheWrites; }
  void SetDetailedLogCustomExecuteItem(const wchar_t* name, const wchar_t* commandLine,
                                       const wchar_t* result) override {
    detailedLog.push_back({name, commandLine, result});
  }
  HWND GetMainWindow() const override { return mainWindow; }

  bool cacheMode = false;
  bool rebootNeeded = false;
  std::vector<CacheEntry> cacheEntries;
  int cacheWrites = 0;
  std::vector<std::vector<std::wstring>> detailedLog;
  HWND mainWindow = nullptr;
};

// The page that runs a phase (the wizard's end-execute and end pages).
class ICustomExecutePage {
 public:
  virtual ~ICustomExecutePage() = default;
  virtual HWND GetWindow() const = 0;
  virtual BOOL PreTranslateMessage(MSG* message) = 0;
  // The end page's check box: 0 or 1, anything else when this is no end
  // page or it has no such box.
  virtual int GetEndCheckboxState() const = 0;
};

// A program's path taken from the front of a command line: quoted, or
// unquoted up to the first ".exe", ".com", ".bat" or ".cmd" that ends a
// word (so "C:\Program Files\x.exe /a" names C:\Program Files\x.exe and never
// C:\Program.exe), else up to the first blank. `rest` keeps what follows.
bool SplitProgram(const std::wstring& commandLine, std::wstring& program, std::wstring& rest);
// A value put into a command line: each double quote escaped by the
// command-line rules (its backslashes doubled, then \"), so that it can
// neither end a quoted argument nor start one.
std::wstring EscapeCommandLineValue(const std::wstring& value);

}  // namespace engine
