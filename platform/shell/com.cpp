// COM basics: per-thread apartments, class objects registered in the
// process (tests and built-in servers register theirs), task memory, BSTR,
// VARIANT and the text forms of GUIDs.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "plat/strconv.h"
#include "windows.h"

extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

namespace {

struct Apartment {
  int count = 0;
  DWORD model = 0;
};
thread_local Apartment t_apartment;

struct ClassEntry {
  CLSID clsid;
  IUnknown* object;
  DWORD context;
  DWORD cookie;
};

std::mutex g_classLock;
std::vector<ClassEntry>& Classes() {
  static std::vector<ClassEntry> c;
  return c;
}
DWORD g_nextCookie = 1;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" or the same without braces.
bool ParseGuid(const wchar_t* text, bool braces, GUID& out) {
  if (!text) return false;
  size_t len = wcslen(text);
  size_t expected = braces ? 38 : 36;
  if (len != expected) return false;
  const wchar_t* p = text;
  if (braces) {
    if (p[0] != L'{' || p[37] != L'}') return false;
    ++p;
  }
  auto hex = [](wchar_t c, int& v) {
    if (c >= L'0' && c <= L'9') v = c - L'0';
    else if (c >= L'a' && c <= L'f') v = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') v = c - L'A' + 10;
    else return false;
    return true;
  };
  auto read = [&](size_t pos, int digits, uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
      int v;
      if (!hex(p[pos + i], v)) return false;
      value = value * 16 + static_cast<uint64_t>(v);
    }
    return true;
  };
  if (p[8] != L'-' || p[13] != L'-' || p[18] != L'-' || p[23] != L'-') return false;
  uint64_t a, b, c, d, e;
  if (!read(0, 8, a) || !read(9, 4, b) || !read(14, 4, c) || !read(19, 4, d) || !read(24, 12, e)) return false;
  out.Data1 = static_cast<uint32_t>(a);
  out.Data2 = static_cast<uint16_t>(b);
  out.Data3 = static_cast<uint16_t>(c);
  out.Data4[0] = static_cast<uint8_t>(d >> 8);
  out.Data4[1] = static_cast<uint8_t>(d);
  for (int i = 0; i < 6; ++i) out.Data4[2 + i] = static_cast<uint8_t>(e >> (40 - 8 * i));
  return true;
}

std::wstring GuidText(const GUID& g, bool upper) {
  const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  std::wstring s;
  auto put = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s += digits[(v >> (4 * i)) & 15];
  };
  put(g.Data1, 8);
  s += L'-';
  put(g.Data2, 4);
  s += L'-';
  put(g.Data3, 4);
  s += L'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  s += L'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  return s;
}

// BSTR: a 32-bit byte length (UTF-16 units times two, as Windows counts)
// stands before the characters.
struct BstrHeader {
  uint32_t bytes;
  uint32_t chars;
};

BstrHeader* HeaderOf(BSTR b) { return reinterpret_cast<BstrHeader*>(b) - 1; }

}  // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID, DWORD coInit) {
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (t_apartment.count > 0) {
    if (t_apartment.model != model) return RPC_E_CHANGED_MODE;
    ++t_apartment.count;
    return S_FALSE;
  }
  t_apartment.count = 1;
  t_apartment.model = model;
  return S_OK;
}

extern "C" HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

extern "C" void WINAPI CoUninitialize() {
  if (t_apartment.count > 0) --t_apartment.count;
}

extern "C" HRESULT WINAPI CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD, LPDWORD cookie) {
  if (!object || !cookie) return E_INVALIDARG;
  object->AddRef();
  std::lock_guard<std::mutex> guard(g_classLock);
  *cookie = g_nextCookie++;
  Classes().push_back({clsid, object, context, *cookie});
  return S_OK;
}

extern "C" HRESULT WINAPI CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_classLock);
    auto& c = Classes();
    for (auto it = c.begin(); it != c.end(); ++it) {
      if (it->cookie == cookie) {
        object = it->object;
        c.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

extern "C" HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  IUnknown* found = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_classLock);
    for (const auto& e : Classes())
      if (e.clsid == clsid && (e.context & context)) {
        found = e.object;
        found->AddRef();
        break;
      }
  }
  if (!found) return REGDB_E_CLASSNOTREG;
  HRESULT hr = found->QueryInterface(iid, object);
  found->Release();
  return hr;
}

extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                           LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return hr;
}

extern "C" LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
extern "C" LPVOID WINAPI CoTaskMemRealloc(LPVOID p, SIZE_T size) { return std::realloc(p, size ? size : 1); }
extern "C" void WINAPI CoTaskMemFree(LPVOID p) { std::free(p); }

extern "C" RPC_STATUS WINAPI UuidCreate(UUID* uuid) {
  if (!uuid) return ERROR_INVALID_PARAMETER;
  static std::mutex lock;
  static std::random_device device;
  uint8_t bytes[16];
  {
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < 16; i += 4) {
      uint32_t r = device();
      std::memcpy(bytes + i, &r, 4);
    }
  }
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant
  std::memcpy(&uuid->Data1, bytes, 4);
  std::memcpy(&uuid->Data2, bytes + 4, 2);
  uuid->Data3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
  std::memcpy(uuid->Data4, bytes + 8, 8);
  uuid->Data3 = static_cast<uint16_t>((uuid->Data3 & 0x0FFF) | 0x4000);
  return RPC_S_OK;
}

extern "C" RPC_STATUS WINAPI UuidCreateNil(UUID* uuid) {
  if (!uuid) return ERROR_INVALID_PARAMETER;
  *uuid = GUID_NULL;
  return RPC_S_OK;
}

extern "C" HRESULT WINAPI CoCreateGuid(GUID* guid) { return UuidCreate(guid) == RPC_S_OK ? S_OK : E_INVALIDARG; }

extern "C" RPC_STATUS WINAPI UuidToStringW(const UUID* uuid, RPC_WSTR* text) {
  if (!uuid || !text) return ERROR_INVALID_PARAMETER;
  std::wstring s = GuidText(*uuid, false);
  auto* out = static_cast<WCHAR*>(std::malloc((s.size() + 1) * sizeof(WCHAR)));
  if (!out) return ERROR_OUTOFMEMORY;
  std::wmemcpy(out, s.c_str(), s.size() + 1);
  *text = out;
  return RPC_S_OK;
}

extern "C" RPC_STATUS WINAPI UuidToStringA(const UUID* uuid, RPC_CSTR* text) {
  if (!uuid || !text) return ERROR_INVALID_PARAMETER;
  std::wstring s = GuidText(*uuid, false);
  auto* out = static_cast<unsigned char*>(std::malloc(s.size() + 1));
  if (!out) return ERROR_OUTOFMEMORY;
  for (size_t i = 0; i <= s.size(); ++i) out[i] = static_cast<unsigned char>(i < s.size() ? s[i] : 0);
  *text = out;
  return RPC_S_OK;
}

extern "C" RPC_STATUS WINAPI UuidFromStringW(RPC_WSTR text, UUID* uuid) {
  if (!uuid) return ERROR_INVALID_PARAMETER;
  if (!text) {
    *uuid = GUID_NULL;
    return RPC_S_OK;
  }
  return ParseGuid(text, false, *uuid) ? RPC_S_OK : RPC_S_INVALID_STRING_UUID;
}

extern "C" RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* text) {
  if (text) {
    std::free(*text);
    *text = nullptr;
  }
  return RPC_S_OK;
}

extern "C" RPC_STATUS WINAPI RpcStringFreeA(RPC_CSTR* text) {
  if (text) {
    std::free(*text);
    *text = nullptr;
  }
  return RPC_S_OK;
}

extern "C" int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int chars) {
  std::wstring s = L"{" + GuidText(guid, true) + L"}";
  if (!text || chars < static_cast<int>(s.size() + 1)) return 0;
  std::wmemcpy(text, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size() + 1);
}

extern "C" HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, out, 39);
  *text = out;
  return S_OK;
}

extern "C" HRESULT WINAPI StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

extern "C" HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  if (!ParseGuid(text, true, *clsid)) {
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

extern "C" HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = GUID_NULL;
    return S_OK;
  }
  return ParseGuid(text, true, *iid) ? S_OK : E_INVALIDARG;
}

extern "C" BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > 0x3FFFFFF0u) return nullptr;
  void* block = std::malloc(sizeof(BstrHeader) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR));
  if (!block) return nullptr;
  auto* h = static_cast<BstrHeader*>(block);
  BSTR b = reinterpret_cast<BSTR>(h + 1);
  h->chars = length;
  h->bytes = static_cast<uint32_t>(2 * (text ? plat::Utf16Length(std::wstring_view(text, length)) : length));
  if (text)
    std::wmemcpy(b, text, length);
  else
    std::wmemset(b, 0, length);
  b[length] = 0;
  return b;
}

extern "C" BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(wcslen(text)));
}

extern "C" INT WINAPI SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
  if (!bstr) return FALSE;
  BSTR n = SysAllocStringLen(text, length);
  if (!n) return FALSE;
  SysFreeString(*bstr);
  *bstr = n;
  return TRUE;
}

extern "C" INT WINAPI SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  return SysReAllocStringLen(bstr, text, text ? static_cast<UINT>(wcslen(text)) : 0);
}

extern "C" void WINAPI SysFreeString(BSTR bstr) {
  if (bstr) std::free(HeaderOf(bstr));
}

extern "C" UINT WINAPI SysStringLen(BSTR bstr) { return bstr ? HeaderOf(bstr)->chars : 0; }

extern "C" UINT WINAPI SysStringByteLen(BSTR bstr) { return bstr ? HeaderOf(bstr)->bytes : 0; }

extern "C" void WINAPI VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

extern "C" HRESULT WINAPI VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt == VT_BSTR)
      SysFreeString(v->bstrVal);
    else if (v->vt == VT_UNKNOWN && v->punkVal)
      v->punkVal->Release();
  }
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
  return S_OK;
}

extern "C" HRESULT WINAPI VariantCopy(VARIANTARG* dest, const VARIANTARG* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (dest == source) return S_OK;
  VARIANT copy = *source;
  if (!(source->vt & VT_BYREF)) {
    if (source->vt == VT_BSTR) {
      copy.bstrVal = source->bstrVal ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal)) : nullptr;
      if (source->bstrVal && !copy.bstrVal) return E_OUTOFMEMORY;
    } else if (source->vt == VT_UNKNOWN && source->punkVal) {
      source->punkVal->AddRef();
    }
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}
