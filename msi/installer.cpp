#include <cctype>
#include <vector>
#include <new>

#include "msi/msi_api.h"
#include "msi/msi_object.h"
#include "toolbox/system_errors.h"

int MsiInstaller::QueryProductState(const wchar_t* product) const {
  int state = MsiApi::QueryProductState(product);
  if (state == INSTALLSTATE_INVALIDARG) ThrowMsiError(ERROR_INVALID_PARAMETER, this);
  return state;
}

IZarithStringW& MsiInstaller::GetProductInfo(const wchar_t* product, const wchar_t* property,
                                             IZarithStringW& value) const {
  DWORD room = 260;
  for (;;) {
    wchar_t* p = value.GetBuffer(static_cast<int>(room));
    DWORD chars = room;
    UINT r = MsiApi::GetProductInfo(product, property, p, &chars);
    if (r == ERROR_SUCCESS) {
      p[chars] = 0;
      value.ReleaseBuffer(static_cast<int>(chars));
      return value;
    }
    p[0] = 0;
    value.ReleaseBuffer(0);
    if (r != ERROR_MORE_DATA) ThrowMsiError(r, this);
    room = chars + 1;
  }
}

bool MsiInstaller::EnumRelatedProducts(const wchar_t* upgradeCode, int index, IZarithStringW& product) const {
  wchar_t code[39] = {};
  UINT r = MsiApi::EnumRelatedProducts(upgradeCode, 0, static_cast<DWORD>(index), code);
  if (r == ERROR_NO_MORE_ITEMS) return false;
  if (r != ERROR_SUCCESS) ThrowMsiError(r, this);
  product.assign(code);
  return true;
}

bool MsiInstaller::EnumPatches(const wchar_t* product, int index, IZarithStringW& patch) const {
  patch.clear();
  wchar_t code[100] = {};
  std::vector<wchar_t> transforms(256);
  for (;;) {
    DWORD chars = static_cast<DWORD>(transforms.size());
    UINT r = MsiApi::EnumPatches(product, static_cast<DWORD>(index), code, transforms.data(), &chars);
    if (r == ERROR_MORE_DATA) {
      transforms.resize(transforms.size() * 2);
      continue;
    }
    if (r == ERROR_NO_MORE_ITEMS || r == ERROR_UNKNOWN_PRODUCT) return false;
    if (r != ERROR_SUCCESS) ThrowMsiError(r, this);
    patch.assign(code);
    return true;
  }
}

MfcZarithString MsiInstaller::CreateGuid() {
  UUID uuid;
  UuidCreate(&uuid);
  RPC_CSTR text = nullptr;
  RPC_STATUS status = UuidToStringA(&uuid, &text);
  if (status == 14) throw std::bad_alloc();  // RPC_S_OUT_OF_MEMORY
  if (status != 0 || !text) throw std::bad_alloc();
  for (unsigned char* p = text; *p; ++p) *p = static_cast<unsigned char>(std::toupper(*p));
  MfcZarithString guid;
  CStringW formatted;
  formatted.Format(L"{%S}", reinterpret_cast<const char*>(text));
  RpcStringFreeA(&text);
  guid.assign(formatted.GetString());
  return guid;
}

MfcZarithString MsiInstaller::CreateIdentifier() {
  MfcZarithString id = CreateGuid();
  id.Keep(1, id.length() - 2);
  id.ReplaceAll(L"-", L"_");
  return id;
}
