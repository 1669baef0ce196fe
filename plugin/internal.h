// What the plug-in's sources share: the process-wide state, the engine's
// function table and the traces.
#pragma once

#include <cstdint>

#include "plugin/npapi.h"
#include "plugin/plugin_instance.h"
#include "windows.h"

// The engine function table, bound in this order; every export is required.
enum EngineSlot {
  kInitGXClient,
  kUninitGXClient,
  kWaitGXClientReady,
  kNPThreadFunc,
  kDBPrintf,
  kFDisposePath,
  kFTextToPath,
  kMoveBlock,
  kPostUserEvent,
  kStrNCaseCmp,
  kGetManagerLong,
  kNPGetRemotePanelErrorString,
  kFDestroyPath,
  kFPBrowserPluginDrawForPrinting,
  kWAbortIfTracking,
  kWWantsKey,
  kEngineSlotCount
};

extern FARPROC g_engineSlots[kEngineSlotCount];
// 0, or 5 to 9: every instance shows its message in place of a panel.
extern int32_t g_globalError;
extern uint32_t g_engineVersion;
extern uint32_t g_requiredPluginVersion;

template <typename F>
F EngineFunction(EngineSlot slot) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(g_engineSlots[slot]));
}

// A trace line through the engine's DBPrintf, skipped while it is not bound.
template <typename... Args>
void Trace(const char* format, Args... args) {
  if (DBPrintfProc print = EngineFunction<DBPrintfProc>(kDBPrintf)) print(format, args...);
}

// The plug-in window's property holding its record.
inline constexpr wchar_t kInstanceProperty[] = L"VistrelPluginInstance";

// The plug-in window of a record; null without one.
inline HWND PluginWindow(const PluginInstance* record) {
  return record->window ? static_cast<HWND>(record->window->window) : nullptr;
}

// The message a global or instance error shows; 0 for none.
inline int32_t ShownError(const PluginInstance* record) {
  return g_globalError ? g_globalError : record->instanceError;
}

// Painting (paint.cpp).
LRESULT CALLBACK PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool DrawPluginStatus(PluginInstance* record, PrintInfo* print);
void NPDrawForPrinting(PluginInstance* record, PrintInfo* print);
