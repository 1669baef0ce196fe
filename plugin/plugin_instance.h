// The plug-in's per-instance record and the run-time engine's exports as
// the plug-in calls them. The engine reads and writes the record in place,
// so its layout is a fixed interface between the two, checked below offset
// by offset (64-bit, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/npapi.h"
#include "windows.h"

constexpr size_t kPanelNameSize = 256;

struct PluginInstance {
  NPWindow* window;  // the browser's window record last given to NPP_SetWindow
  uint8_t engine8[8];
  int32_t state;          // PluginState
  int32_t instanceError;  // 0 or an InstanceError
  int32_t engineError;    // set by the engine
  char panelName[kPanelNameSize];
  uint8_t engine284[4];
  const char* engineErrorText;  // set by the engine; painted before the text for engineError
  void* path;                   // engine path of the downloaded stream file
  uint16_t mode;                // NP_EMBED or NP_FULL
  uint8_t unused306[2];
  uint32_t flags;  // PluginFlag
  char* host;      // of the stream URL, from NPN_MemAlloc
  int32_t port;
  int32_t secure;    // 1 for an HTTPS stream URL
  HWND panelWindow;  // set by the engine
  uint8_t engine336[4];
  int32_t browserKind;
  WNDPROC previousProc;  // of the plug-in window, before the plug-in's
  HWND topLevelWindow;
  float progressPercent;  // set by the engine while downloading
  int32_t totalBytes;     // set by the engine
  int32_t libraryFlag;    // 1 when SRC names a ".dwo" library
  uint8_t engine372[28];
};

static_assert(sizeof(void*) == 8, "the record layout is the 64-bit one");
static_assert(sizeof(PluginInstance) == 400);
static_assert(offsetof(PluginInstance, window) == 0);
static_assert(offsetof(PluginInstance, engine8) == 8);
static_assert(offsetof(PluginInstance, state) == 16);
static_assert(offsetof(PluginInstance, instanceError) == 20);
static_assert(offsetof(PluginInstance, engineError) == 24);
static_assert(offsetof(PluginInstance, panelName) == 28);
static_assert(offsetof(PluginInstance, engine284) == 284);
static_assert(offsetof(PluginInstance, engineErrorText) == 288);
static_assert(offsetof(PluginInstance, path) == 296);
static_assert(offsetof(PluginInstance, mode) == 304);
static_assert(offsetof(PluginInstance, unused306) == 306);
static_assert(offsetof(PluginInstance, flags) == 308);
static_assert(offsetof(PluginInstance, host) == 312);
static_assert(offsetof(PluginInstance, port) == 320);
static_assert(offsetof(PluginInstance, secure) == 324);
static_assert(offsetof(PluginInstance, panelWindow) == 328);
static_assert(offsetof(PluginInstance, engine336) == 336);
static_assert(offsetof(PluginInstance, browserKind) == 340);
static_assert(offsetof(PluginInstance, previousProc) == 344);
static_assert(offsetof(PluginInstance, topLevelWindow) == 352);
static_assert(offsetof(PluginInstance, progressPercent) == 360);
static_assert(offsetof(PluginInstance, totalBytes) == 364);
static_assert(offsetof(PluginInstance, libraryFlag) == 368);
static_assert(offsetof(PluginInstance, engine372) == 372);
static_assert(sizeof(float) == 4);

enum PluginState : int32_t {
  kStateIdle = 0,
  kStateSettingUpWindow = 1,  // only while NPP_SetWindow runs
  kStateDownloading = 2,
  kStateConnectionBroken = 3,  // set by the engine
};

enum PluginFlag : uint32_t {
  kFlagNewClientPosted = 1,
  kFlagNewClientPending = 2,
  kFlagCreated = 4,
  kFlagRequestControl = 8,  // REQCTRL
  kFlagRunLocally = 16,     // RUNLOCALLY
};

enum InstanceError : int32_t {
  // The stream's server is neither the page's own nor a trusted one: the
  // engine is not sent there (shown with the unknown-error text).
  kInstanceErrorUntrustedServer = 4,
  kInstanceErrorNoPanelName = 11,
};

// Engine events the plug-in posts.
constexpr int32_t kFPNewClientInstance = 38;
constexpr int32_t kFPCloseClientInstance = 39;

// {device context, target rectangle}, for printing.
struct PrintInfo {
  HDC dc;
  RECT* rect;
};

// The engine's exports. An engine path is the engine's own opaque value.
extern "C" {
typedef void (*GetPluginCompatVersProc)(uint32_t* engineVersion, uint32_t* requiredPluginVersion);
typedef int32_t (*InitGXClientProc)(void** client, int32_t kind, int32_t options);
typedef int32_t (*UninitGXClientProc)(void* client);
typedef int32_t (*WaitGXClientReadyProc)(void* client);
typedef int32_t (*NPThreadFuncProc)(PluginInstance* record, int32_t mode);
typedef int32_t (*DBPrintfProc)(const char* format, ...);
typedef int32_t (*FDisposePathProc)(void* path);
typedef int32_t (*FTextToPathProc)(const char* text, int32_t length, void** path);
typedef void (*MoveBlockProc)(const void* from, void* to, size_t size);
typedef int32_t (*PostUserEventProc)(int32_t target, int32_t event, PluginInstance* record, int32_t a4, int32_t a5,
                                     int32_t a6, int32_t a7, int32_t a8, int32_t a9, int32_t a10, int32_t a11,
                                     int32_t a12, int32_t a13);
typedef int32_t (*StrNCaseCmpProc)(const char* a, const char* b, int32_t n);
typedef int32_t (*GetManagerLongProc)(int32_t* value, int32_t selector);
typedef int32_t (*NPGetRemotePanelErrorStringProc)(int32_t code, char* buffer);
typedef int32_t (*FDestroyPathProc)(void** path);
typedef int32_t (*FPBrowserPluginDrawForPrintingProc)(PluginInstance* record, PrintInfo* info);
typedef int32_t (*WAbortIfTrackingProc)(uint32_t window);
typedef int32_t (*WWantsKeyProc)(void* event);
}

// The size of the buffer NPGetRemotePanelErrorString writes.
constexpr size_t kEngineErrorTextSize = 512;
