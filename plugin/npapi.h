// The browser plug-in interface (NPAPI) as the plug-in and its hosts use it:
// the instance and stream records, the window and print records, and the
// two function tables. Only the members in use here are named; the tables
// keep the interface's order, so that a host's table lines up.
#pragma once

#include <cstdint>

typedef int16_t NPError;
typedef unsigned char NPBool;
typedef char* NPMIMEType;

#define NPERR_NO_ERROR 0
#define NPERR_GENERIC_ERROR 1
#define NPERR_INVALID_INSTANCE_ERROR 2
#define NPERR_INVALID_FUNCTABLE_ERROR 3
#define NPERR_OUT_OF_MEMORY_ERROR 5
#define NPERR_INCOMPATIBLE_VERSION_ERROR 8

#define NP_EMBED 1
#define NP_FULL 2

#define NP_NORMAL 1
#define NP_ASFILEONLY 4

// The browser's values the plug-in asks for (NPN_GetValue).
enum NPNVariable { NPNVdocumentOrigin = 22 };

struct NPP_t {
  void* pdata;  // the plug-in's
  void* ndata;  // the browser's
};
typedef NPP_t* NPP;

struct NPRect {
  uint16_t top, left, bottom, right;
};

enum NPWindowType { NPWindowTypeWindow = 1, NPWindowTypeDrawable = 2 };

struct NPWindow {
  void* window;  // the plug-in window's handle
  int32_t x, y;
  uint32_t width, height;
  NPRect clipRect;
  NPWindowType type;
};

struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

struct NPSavedData {
  int32_t len;
  void* buf;
};

struct NPFullPrint {
  NPBool pluginPrinted;  // set false: the browser prints the page itself
  NPBool printOne;
  void* platformPrint;
};

struct NPEmbedPrint {
  NPWindow window;
  void* platformPrint;  // the printer's device context
};

struct NPPrint {
  uint16_t mode;  // NP_EMBED or NP_FULL
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
};

typedef NPError (*NPP_NewProcPtr)(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                                  char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPError reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPError reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, int variable, void* value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, int variable, void* value);

// The plug-in's table, filled by NP_GetEntryPoints.
struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
};

typedef void* (*NPN_ProcPtr)();
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

// The browser's table, given to NP_Initialize. A host's table may end
// before a member: `size` says how much of it there is.
struct NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;  // major in the high byte, minor in the low byte
  NPN_ProcPtr geturl;
  NPN_ProcPtr posturl;
  NPN_ProcPtr requestread;
  NPN_ProcPtr newstream;
  NPN_ProcPtr write;
  NPN_ProcPtr destroystream;
  NPN_StatusProcPtr status;
  NPN_UserAgentProcPtr uagent;
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_ProcPtr memflush;
  NPN_ProcPtr reloadplugins;
  NPN_ProcPtr getJavaEnv;
  NPN_ProcPtr getJavaPeer;
  NPN_ProcPtr geturlnotify;
  NPN_ProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_ProcPtr setvalue;
};

extern "C" {
typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* browserFuncs);
typedef NPError (*NP_ShutdownFunc)();
}
