#include "logging/bstr_variant.h"

#include <atomic>
#include <cstring>

#include "logging/errors.h"
#include "logging/output.h"

namespace OstraToolbox {

namespace {
std::atomic<UINT> g_conversionCodePage{CP_THREAD_ACP};
}  // namespace

UINT GetBstrConversionCodePage() { return g_conversionCodePage.load(std::memory_order_relaxed); }

void SetBstrConversionCodePage(UINT codePage) { g_conversionCodePage.store(codePage, std::memory_order_relaxed); }

void InitVariant(VARIANT* variant) {
  if (variant) VariantInit(variant);
}

int StringFromVariant(const VARIANT* variant, std::wstring& text) {
  if (variant && variant->vt == VT_BSTR && variant->bstrVal)
    text.assign(variant->bstrVal);  // up to the first NUL
  else
    text.clear();
  return 0;
}

int BstrFromString(const wchar_t* text, BSTR* result) {
  BSTR bstr = SysAllocString(text);
  if (!bstr && text) ReportLastWindowsError(L"SysAllocString");
  if (result)
    *result = bstr;
  else
    SysFreeString(bstr);
  return 0;
}

int BstrFromString(const std::wstring& text, BSTR* result) { return BstrFromString(text.c_str(), result); }

int BstrFromMultiByte(const char* text, BSTR* result, int byteCount) {
  BSTR bstr = nullptr;
  if (result) *result = nullptr;
  try {
    if (!result) ReportError(kErrorBadCall, L"OstraToolbox: BstrFromMultiByte without an output.");
    if (!text) {
      *result = SysAllocString(nullptr);
      return 0;
    }
    if (byteCount == 0) {
      bstr = SysAllocString(L"");
      if (!bstr) ReportLastWindowsError(L"SysAllocString");
      *result = bstr;
      return 0;
    }
    UINT codePage = GetBstrConversionCodePage();
    int length = MultiByteToWideChar(codePage, 0, text, byteCount, nullptr, 0);
    if (length == 0) ReportLastWindowsError(L"MultiByteToWideChar");
    bstr = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (!bstr) ReportLastWindowsError(L"SysAllocStringLen");
    int converted = MultiByteToWideChar(codePage, 0, text, byteCount, bstr, length);
    if (converted == 0) ReportLastWindowsError(L"MultiByteToWideChar");
    bstr[converted] = L'\0';
    *result = bstr;
    return 0;
  } catch (...) {
    SysFreeString(bstr);
    if (result) *result = nullptr;
    ThrowIfAbortRequested();
    return HandleCurrentException();
  }
}

int BstrFromMultiByte(const char* text, BSTR* result) {
  return BstrFromMultiByte(text, result, text ? static_cast<int>(std::strlen(text)) : 0);
}

int BstrFromMultiByte(const std::string& text, BSTR* result) {
  return BstrFromMultiByte(text.c_str(), result, static_cast<int>(text.size()));
}

int VariantFromString(const wchar_t* text, VARIANT* variant) {
  if (!variant) return 0;
  VariantInit(variant);
  BSTR bstr = nullptr;
  BstrFromString(text, &bstr);
  variant->vt = VT_BSTR;
  variant->bstrVal = bstr;
  return 0;
}

int VariantFromString(const std::wstring& text, VARIANT* variant) { return VariantFromString(text.c_str(), variant); }

int VariantFromStringIfOk(int status, const std::wstring& text, VARIANT* variant) {
  return status != 0 ? status : VariantFromString(text, variant);
}

}  // namespace OstraToolbox
