// The browser plug-in npgx2017win64: its exports, the engine's start, and
// the instances with their windows, streams and engine events.
//
// The page decides little: the engine is sent only to the page's own server
// or to one an administrator trusts (the TrustedServers key below, one
// value named by each origin), and a page may ask to run its panel locally
// only from such a trusted origin.
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/internal.h"
#include "plugin/messages.h"
#include "plugin/parse.h"
#include "rtloader/engine_search.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

FARPROC g_engineSlots[kEngineSlotCount];
int32_t g_globalError = 0;
uint32_t g_engineVersion = 0;
uint32_t g_requiredPluginVersion = kPluginVersion;

namespace {

constexpr uint32_t kRecordSize = sizeof(PluginInstance);
constexpr int32_t kWriteReady = 0x0FFFFFFF;
constexpr size_t kOriginSize = 1024;
const wchar_t kTrustedServersKey[] = L"SOFTWARE\\Tervain\\Vistrel Run-Time\\17.0\\TrustedServers";

const char* const kEngineSlotNames[kEngineSlotCount] = {"InitGXClient",      "UninitGXClient",
                                                        "WaitGXClientReady", "NPThreadFunc",
                                                        "DBPrintf",          "FDisposePath",
                                                        "FTextToPath",       "MoveBlock",
                                                        "PostUserEvent",     "StrNCaseCmp",
                                                        "GetManagerLong",    "NPGetRemotePanelErrorString",
                                                        "FDestroyPath",      "FPBrowserPluginDrawForPrinting",
                                                        "WAbortIfTracking",  "WWantsKey"};

NPNetscapeFuncs* g_browser = nullptr;
NPPluginFuncs* g_pluginFuncs = nullptr;
HMODULE g_engine = nullptr;
void* g_client = nullptr;

// The window each record's procedure is installed on: the browser may hand
// over a new handle in the same window record, so the record can't say.
struct Subclass {
  PluginInstance* record;
  HWND window;
};
std::vector<Subclass> g_subclasses;

// A member of the browser's table, null when the table ends before it.
#define BROWSER_FUNCTION(member)                                                                                     \
  (g_browser && offsetof(NPNetscapeFuncs, member) + sizeof(g_browser->member) <= g_browser->size ? g_browser->member \
                                                                                                 : nullptr)

void* MemAlloc(uint32_t size) {
  auto alloc = BROWSER_FUNCTION(memalloc);
  return alloc ? alloc(size) : nullptr;
}
void MemFree(void* block) {
  if (auto free = BROWSER_FUNCTION(memfree)) free(block);
}
void Status(NPP instance, const char* text) {
  if (auto status = BROWSER_FUNCTION(status)) status(instance, text);
}

int32_t ThreadFunc(PluginInstance* record, int32_t mode) {
  auto run = EngineFunction<NPThreadFuncProc>(kNPThreadFunc);
  return run ? run(record, mode) : 0;
}

int32_t PostEvent(int32_t event, PluginInstance* record) {
  auto post = EngineFunction<PostUserEventProc>(kPostUserEvent);
  return post ? post(-2, event, record, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0) : 0;
}

// ---- The engine ----

// Only a failed start stops the client: a started engine stays with the
// process, so there are no messages of its own to pump before it goes.
void ReleaseGXLib() {
  if (!FreeLibrary(g_engine)) Trace(" !!!!! ERROR - ReleaseGXLib: gxrt.dll is not released !!!");
  for (FARPROC& slot : g_engineSlots) slot = nullptr;
  g_engine = nullptr;
}

void ShutdownRuntimeClient() {
  if (g_client) {
    Trace("NPP_Shutdown called");
    if (auto uninit = EngineFunction<UninitGXClientProc>(kUninitGXClient)) uninit(g_client);
    Trace("NPP_Shutdown: UninitGXClient called");
    g_client = nullptr;
  }
  if (g_engine) ReleaseGXLib();
  Sleep(1000);
}

int32_t CheckPluginCompatVersion() {
  FARPROC proc = GetProcAddress(g_engine, "GetPluginCompatVers");
  if (!proc) return 8;
  uint32_t engine = 0, required = 0;
  reinterpret_cast<GetPluginCompatVersProc>(reinterpret_cast<void*>(proc))(&engine, &required);
  g_engineVersion = engine;
  g_requiredPluginVersion = required;
  if (engine < kMinimumEngineVersion) return 8;
  if (required > kPluginVersion) return 9;
  return 0;
}

bool LoadVistrelExportFuncPtr() {
  for (int i = 0; i < kEngineSlotCount; ++i) {
    g_engineSlots[i] = GetProcAddress(g_engine, kEngineSlotNames[i]);
    if (!g_engineSlots[i]) return false;
  }
  return true;
}

void SetRuntimeOptions() {
  auto get = EngineFunction<GetManagerLongProc>(kGetManagerLong);
  int32_t value = 1;
  for (int32_t selector : {10, 11, 19}) get(&value, selector);
}

int32_t NPInitGXClient() {
  if (EngineFunction<InitGXClientProc>(kInitGXClient)(&g_client, 3, 0) != 0 || !g_client) return 4;
  return EngineFunction<WaitGXClientReadyProc>(kWaitGXClientReady)(g_client) != 0 ? 4 : 0;
}

NPError NPP_Initialize() {
  Trace("NPP_Initialize");
  if (g_engine) {
    Trace("NPP_Initialize: Vistrel run time library has already been loaded!");
    return NPERR_NO_ERROR;
  }
  RuntimeLocation location;
  InitRuntimeLocation(&location, kPluginVersionText, "%ProgramFiles%\\Tervain\\Shared\\Vistrel Run-Time",
                      "c:\\Program Files\\Tervain\\Shared\\Vistrel Run-Time", "Tervain\\Shared\\Vistrel Run-Time",
                      "SOFTWARE\\Tervain\\Vistrel Run-Time", "GXRT", nullptr);
  HMODULE engine = nullptr;
  LoadRuntimeLibrary("gxrt.dll", &engine, nullptr, 0, &location);
  g_engine = engine;
  Trace("NPP_Initialize: LoadVistrelRunTimeLib returned successfully");
  if (!g_engine) {
    g_globalError = 5;
    return NPERR_NO_ERROR;
  }
  if (int32_t result = CheckPluginCompatVersion()) {
    ShutdownRuntimeClient();
    g_globalError = result;
    return NPERR_NO_ERROR;
  }
  if (!LoadVistrelExportFuncPtr()) {
    ShutdownRuntimeClient();
    g_globalError = 6;
    return NPERR_NO_ERROR;
  }
  Trace("NPP_Initialize: LoadVistrelExportFuncPtr returned successfully");
  SetRuntimeOptions();
  int32_t result = NPInitGXClient();
  Trace("NPP_Initialize: NPInitGXClient called err = 0x%lx", static_cast<unsigned long>(result));
  if (result) {
    ShutdownRuntimeClient();
    g_globalError = 7;
  }
  return NPERR_NO_ERROR;
}

// ---- Where the engine may go ----

// The page's origin as the browser tells it; false when it doesn't.
bool PageOrigin(NPP instance, char* out, size_t size) {
  auto getValue = BROWSER_FUNCTION(getvalue);
  char* origin = nullptr;
  if (!getValue || getValue(instance, NPNVdocumentOrigin, &origin) != NPERR_NO_ERROR || !origin) return false;
  size_t n = strnlen(origin, size - 1);
  std::memcpy(out, origin, n);
  out[n] = '\0';
  MemFree(origin);
  return true;
}

// Whether an administrator lists the server's origin as trusted.
bool IsTrustedServer(const StreamServer& server) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTrustedServersKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS)
    return false;
  bool trusted = false;
  for (DWORD i = 0; !trusted; ++i) {
    wchar_t name[kOriginSize];
    DWORD length = kOriginSize;
    LONG result = RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;  // longer than any origin
    if (result != ERROR_SUCCESS) break;
    char text[kOriginSize];
    int n = WideCharToMultiByte(CP_ACP, 0, name, static_cast<int>(length), text, sizeof text - 1, nullptr, nullptr);
    if (n <= 0) continue;
    StreamServer listed;
    trusted = ParseOrigin(text, static_cast<size_t>(n), &listed) && SameServer(listed, server);
  }
  RegCloseKey(key);
  return trusted;
}

// The page's server, parsed from its origin into `text`.
bool PageServer(NPP instance, char* text, size_t size, StreamServer* page) {
  return PageOrigin(instance, text, size) && ParseOrigin(text, std::strlen(text), page);
}

bool IsTrustedPage(NPP instance) {
  char origin[kOriginSize];
  StreamServer page;
  return PageServer(instance, origin, sizeof origin, &page) && IsTrustedServer(page);
}

// The stream's server, when the engine may be sent there: the page's own
// server, or a trusted one.
bool MaySendEngineTo(NPP instance, const StreamServer& server) {
  char origin[kOriginSize];
  StreamServer page;
  return (PageServer(instance, origin, sizeof origin, &page) && SameServer(page, server)) || IsTrustedServer(server);
}

// ---- Instances ----

int32_t GetBrowserKind(NPP instance) {
  auto userAgent = BROWSER_FUNCTION(uagent);
  const char* agent = userAgent ? userAgent(instance) : nullptr;
  if (!agent) return 3;
  if (!std::strstr(agent, "compatible")) return 1;
  return std::strstr(agent, "MSIE") ? 2 : 3;
}

Subclass* FindSubclass(const PluginInstance* record) {
  for (Subclass& s : g_subclasses)
    if (s.record == record) return &s;
  return nullptr;
}

void SubclassPluginWindow(PluginInstance* record) {
  HWND window = PluginWindow(record);
  if (!window || record->previousProc) return;
  SetPropW(window, kInstanceProperty, record);
  record->previousProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginWindowProc)));
  g_subclasses.push_back({record, window});
}

// Gives the window its own procedure back, unless someone has put another
// over the plug-in's since, and forgets it.
void UnsubclassPluginWindow(PluginInstance* record) {
  Subclass* s = FindSubclass(record);
  if (!s) return;
  HWND window = s->window;
  if (IsWindow(window)) {
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&PluginWindowProc))
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previousProc));
    RemovePropW(window, kInstanceProperty);
  }
  record->previousProc = nullptr;
  *s = g_subclasses.back();
  g_subclasses.pop_back();
}

void NPPostNewFPClient(NPP instance, PluginInstance* record) {
  if (HWND window = PluginWindow(record)) {
    HWND top = window;
    while (HWND parent = GetParent(top)) top = parent;
    record->topLevelWindow = top;
  }
  record->flags |= kFlagNewClientPosted;
  Trace("NPPostNewFPCLient: %p Post kFPNewClientInstance", static_cast<void*>(record));
  PostEvent(kFPNewClientInstance, record);
  Trace("NPPostNewFPClient: kFPNewClientInstance Message posted");
  Status(instance, "Downloading YW");
  ThreadFunc(record, 1);
  Trace("NPPostNewFPClient: kFPNewClientInstance Message processed");
  record->flags &= ~kFlagNewClientPending;
}

NPError NPP_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved) {
  Trace("NPP_New");
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  auto* record = static_cast<PluginInstance*>(MemAlloc(kRecordSize));
  instance->pdata = record;
  if (!record) return NPERR_OUT_OF_MEMORY_ERROR;
  std::memset(static_cast<void*>(record), 0, kRecordSize);
  if (g_globalError) return NPERR_NO_ERROR;
  record->flags = kFlagNewClientPending | kFlagCreated;
  record->mode = mode;
  record->browserKind = GetBrowserKind(instance);
  ThreadFunc(record, 0);
  record->libraryFlag = 0;
  if (ApplyEmbedParameters(record, argc, argn, argv, EngineFunction<StrNCaseCmpProc>(kStrNCaseCmp),
                           IsTrustedPage(instance)))
    Trace("NPP_New: RUNLOCALLY refused: the page is not a trusted server");
  if (!record->panelName[0])
    record->instanceError = kInstanceErrorNoPanelName;
  else
    Trace("NPP_New: %p %s", static_cast<void*>(record), record->panelName);
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData** save) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  auto* record = static_cast<PluginInstance*>(instance->pdata);
  if (!record) return NPERR_NO_ERROR;
  Trace("NPP_Destroy: %p %s", static_cast<void*>(record), record->panelName);
  HWND panel = record->panelWindow;
  if (panel && !IsWindow(panel)) record->panelWindow = nullptr;
  if (!ShownError(record)) {
    if (record->state != kStateConnectionBroken && record->engineError == 0) {
      // The engine takes window handles as 32-bit values.
      if (auto abort = EngineFunction<WAbortIfTrackingProc>(kWAbortIfTracking))
        abort(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(panel)));
      PostEvent(kFPCloseClientInstance, record);
      Trace("NPP_Destroy: kFPCloseClientInstance Message posted");
      ThreadFunc(record, 1);
      ThreadFunc(record, 3);
      Trace("NPP_Destroy: kFPCloseClientInstance has been processed");
    }
    if (auto destroyPath = EngineFunction<FDestroyPathProc>(kFDestroyPath)) destroyPath(&record->path);
  }
  if (record->host) MemFree(record->host);
  UnsubclassPluginWindow(record);
  MemFree(record);
  instance->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
  Trace("NPP_SetWindow");
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  auto* record = static_cast<PluginInstance*>(instance->pdata);
  if (!record) return NPERR_NO_ERROR;
  int32_t state = record->state;
  record->state = kStateSettingUpWindow;
  HWND handle = window ? static_cast<HWND>(window->window) : nullptr;
  if (window) Trace("NPP_SetWindow: window->window=%p", window->window);
  if (record->window) {
    // The handle the procedure is on: the browser may have written the new
    // one into the record held.
    const Subclass* s = FindSubclass(record);
    HWND held = s ? s->window : nullptr;
    auto traceGeometry = [&](const char* format) {
      Trace(format, static_cast<unsigned long>(window->x), static_cast<unsigned long>(window->y),
            static_cast<unsigned long>(window->height), static_cast<unsigned long>(window->width));
    };
    if (handle && handle != held) {
      traceGeometry("NPP_SetWindow: window->window changed: x = 0x%lx, y = 0x%lx, height = 0x%lx, width = 0x%lx");
      // The old window gets its own procedure back; the new one gets the plug-in's.
      UnsubclassPluginWindow(record);
      record->window = window;
      SubclassPluginWindow(record);
    } else if (handle) {
      traceGeometry(
          "NPP_SetWindow: window->window doesn't change: x = 0x%lx, y = 0x%lx, height = 0x%lx, width = 0x%lx");
      record->window = window;
    } else {
      Trace("NPP_SetWindow: pInst->npWin exists but no window or window->window");
      record->window = window;
    }
  } else if (handle) {
    record->window = window;
    SubclassPluginWindow(record);
    if ((record->flags & kFlagNewClientPending) && record->panelName[0] && !ShownError(record)) {
      bool ready = (record->flags & kFlagRunLocally) ? record->path != nullptr : record->host != nullptr;
      if (ready) NPPostNewFPClient(instance, record);
    }
  } else {
    Trace("NPP_SetWindow: no pInst->window and no window or no window->window");
    record->window = window;
  }
  record->state = state;
  return NPERR_NO_ERROR;
}

bool IsPanelStreamType(const char* type) {
  return type && (std::strcmp(type, "application/x-vistrelrpyw170") == 0 ||
                  std::strcmp(type, "application/x-vistrelrpyw170-rpyw170") == 0);
}

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  const char* url = stream && stream->url ? stream->url : "";
  Trace("NPP_NewStream: %s of %d bytes.", url, stream ? static_cast<int>(stream->end) : 0);
  if (!IsPanelStreamType(type)) Trace("NPP_NewStream: WARNING: Incorrect MIME type: %s", type ? type : "");
  if (stype) *stype = NP_ASFILEONLY;
  auto* record = static_cast<PluginInstance*>(instance->pdata);
  if (!record) return NPERR_NO_ERROR;

  StreamServer server;
  if (ParseOrigin(url, std::strlen(url), &server) && MaySendEngineTo(instance, server)) {
    if (record->host) MemFree(record->host);
    record->host = static_cast<char*>(MemAlloc(static_cast<uint32_t>(server.hostLength + 1)));
    if (record->host) {
      std::memcpy(record->host, server.host, server.hostLength);
      record->host[server.hostLength] = '\0';
    }
    record->port = server.port;
    record->secure = server.secure;
  } else {
    Trace("NPP_NewStream: refused: %s is neither the page's server nor a trusted one", url);
    if (!record->instanceError) record->instanceError = kInstanceErrorUntrustedServer;
  }
  record->state = kStateDownloading;
  if (PluginWindow(record)) DrawPluginStatus(record, nullptr);
  Status(instance, "Begin Downloading...");
  return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
  Trace("NPP_StreamAsFile: %s", fname ? fname : "");
  if (!instance || !instance->pdata) return;
  auto* record = static_cast<PluginInstance*>(instance->pdata);
  if (int32_t error = ShownError(record)) {
    if (HWND window = PluginWindow(record)) InvalidateRect(window, nullptr, TRUE);
    char text[kStatusMessageSize];
    FormatStatusMessage(error, g_engineVersion, g_requiredPluginVersion, text, sizeof text);
    Status(instance, text);
    return;
  }
  // A second file replaces the first.
  auto destroyPath = EngineFunction<FDestroyPathProc>(kFDestroyPath);
  if (record->path && destroyPath) destroyPath(&record->path);
  auto textToPath = EngineFunction<FTextToPathProc>(kFTextToPath);
  if (fname && textToPath) textToPath(fname, static_cast<int32_t>(std::strlen(fname)), &record->path);
  if ((record->flags & kFlagNewClientPending) && PluginWindow(record)) NPPostNewFPClient(instance, record);
  record->state = kStateIdle;
  Status(instance, "Finished Downloading");
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPError reason) {
  Trace("NPP_DestroyStream");
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

int32_t NPP_WriteReady(NPP instance, NPStream* stream) {
  Trace("NPP_WriteReady");
  return kWriteReady;
}

int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
  Trace("NPP_Write");
  return len;
}

void NPP_Print(NPP instance, NPPrint* print) {
  Trace("NPP_Print");
  if (!print || !instance || !instance->pdata) return;
  if (print->mode == NP_FULL) {
    print->print.fullPrint.pluginPrinted = false;
    return;
  }
  const NPWindow& target = print->print.embedPrint.window;
  auto edge = [](int32_t from, uint32_t extent) {
    int64_t to = static_cast<int64_t>(from) + extent;
    return static_cast<LONG>(to > INT32_MAX ? INT32_MAX : to);
  };
  RECT rect{target.x, target.y, edge(target.x, target.width), edge(target.y, target.height)};
  PrintInfo info{static_cast<HDC>(print->print.embedPrint.platformPrint), &rect};
  NPDrawForPrinting(static_cast<PluginInstance*>(instance->pdata), &info);
}

void NPP_URLNotify(NPP instance, const char* url, NPError reason, void* notifyData) { Trace("NPP_URLNotify"); }

void* NPP_GetJavaClass() {
  Trace("NPP_GetJavaClass");
  return nullptr;
}

void NPP_Shutdown() { Trace("NPP_Shutdown"); }

// A member of the plug-in's table, when the browser's size covers it.
#define PLUGIN_TABLE_HAS(member) \
  (offsetof(NPPluginFuncs, member) + sizeof(g_pluginFuncs->member) <= g_pluginFuncs->size)

}  // namespace

PLUGIN_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
  if (!funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  g_pluginFuncs = funcs;
  funcs->version = 17;
  funcs->newp = NPP_New;
  funcs->destroy = NPP_Destroy;
  funcs->setwindow = NPP_SetWindow;
  funcs->newstream = NPP_NewStream;
  funcs->destroystream = NPP_DestroyStream;
  funcs->asfile = NPP_StreamAsFile;
  funcs->writeready = NPP_WriteReady;
  funcs->write = NPP_Write;
  funcs->print = NPP_Print;
  funcs->event = nullptr;
  return NPERR_NO_ERROR;
}

PLUGIN_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser) {
  if (!browser) return NPERR_INVALID_FUNCTABLE_ERROR;
  g_browser = browser;
  if (browser->version >> 8) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if ((browser->version & 0xFF) >= 9 && g_pluginFuncs) {
    if (PLUGIN_TABLE_HAS(urlnotify)) g_pluginFuncs->urlnotify = NPP_URLNotify;
    if (PLUGIN_TABLE_HAS(javaClass)) g_pluginFuncs->javaClass = NPP_GetJavaClass();
  }
  return NPP_Initialize();
}

PLUGIN_EXPORT NPError NP_Shutdown() {
  NPP_Shutdown();
  g_browser = nullptr;
  return NPERR_NO_ERROR;
}
