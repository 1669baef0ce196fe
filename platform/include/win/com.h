// COM basics: apartments, class objects, BSTR, VARIANT and GUID text.
#pragma once

#include "win/types.h"
#include "win/winerror.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define REGCLS_MULTI_SEPARATE 2

#define STDMETHOD(name) virtual HRESULT STDMETHODCALLTYPE name
#define STDMETHOD_(type, name) virtual type STDMETHODCALLTYPE name

extern "C" const IID IID_IUnknown;
extern "C" const IID IID_IClassFactory;
extern "C" const GUID GUID_NULL;

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID iid, void** object) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) = 0;
  STDMETHOD(LockServer)(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// VARIANT.
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_FILETIME = 64,
  VT_BYREF = 0x4000,
};

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    CHAR cVal;
    BYTE bVal;
    FLOAT fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    void* byref;
  };
} VARIANT, VARIANTARG, *LPVARIANT;

extern "C" {
HRESULT WINAPI CoInitialize(LPVOID reserved);
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
void WINAPI CoUninitialize();
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server, REFIID iid, LPVOID* object);
HRESULT WINAPI CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, LPDWORD cookie);
HRESULT WINAPI CoRevokeClassObject(DWORD cookie);
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
LPVOID WINAPI CoTaskMemRealloc(LPVOID p, SIZE_T size);
void WINAPI CoTaskMemFree(LPVOID p);
HRESULT WINAPI CoCreateGuid(GUID* guid);

BSTR WINAPI SysAllocString(const OLECHAR* text);
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length);
INT WINAPI SysReAllocString(BSTR* bstr, const OLECHAR* text);
INT WINAPI SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);
void WINAPI SysFreeString(BSTR bstr);
UINT WINAPI SysStringLen(BSTR bstr);
UINT WINAPI SysStringByteLen(BSTR bstr);

void WINAPI VariantInit(VARIANTARG* v);
HRESULT WINAPI VariantClear(VARIANTARG* v);
HRESULT WINAPI VariantCopy(VARIANTARG* dest, const VARIANTARG* source);

typedef WCHAR* RPC_WSTR;
typedef unsigned char* RPC_CSTR;
typedef LONG RPC_STATUS;
RPC_STATUS WINAPI UuidCreate(UUID* uuid);
RPC_STATUS WINAPI UuidCreateNil(UUID* uuid);
RPC_STATUS WINAPI UuidToStringW(const UUID* uuid, RPC_WSTR* text);
RPC_STATUS WINAPI UuidToStringA(const UUID* uuid, RPC_CSTR* text);
RPC_STATUS WINAPI UuidFromStringW(RPC_WSTR text, UUID* uuid);
RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* text);
RPC_STATUS WINAPI RpcStringFreeA(RPC_CSTR* text);
int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int chars);
HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT WINAPI StringFromIID(REFIID iid, LPOLESTR* text);
HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid);
}
