// Conversions between the program's strings and the COM types BSTR and
// VARIANT, raising or returning toolbox errors.
#pragma once

#include <string>

#include "windows.h"

namespace OstraToolbox {

// The code page of narrow-to-BSTR conversions; CP_THREAD_ACP at first.
UINT GetBstrConversionCodePage();
void SetBstrConversionCodePage(UINT codePage);

// VariantInit when the pointer is not null.
void InitVariant(VARIANT* variant);
// The text of a VT_BSTR variant up to its first NUL; otherwise (also for a
// null BSTR or a null pointer) the output is emptied. Returns 0.
int StringFromVariant(const VARIANT* variant, std::wstring& text);

// SysAllocString of the text (a null text gives a null BSTR); an allocation
// failure raises -12. Returns 0.
int BstrFromString(const wchar_t* text, BSTR* result);
int BstrFromString(const std::wstring& text, BSTR* result);

// Converts `byteCount` bytes of narrow text in the conversion code page.
// Never raises but for a pending abort: a failure frees the BSTR, leaves the
// output null and returns the toolbox error code.
int BstrFromMultiByte(const char* text, BSTR* result, int byteCount);
int BstrFromMultiByte(const char* text, BSTR* result);
int BstrFromMultiByte(const std::string& text, BSTR* result);

// Nothing for a null variant; otherwise a VT_BSTR variant holding a copy of
// the text. Returns 0.
int VariantFromString(const wchar_t* text, VARIANT* variant);
int VariantFromString(const std::wstring& text, VARIANT* variant);
// The previous status when it is not 0, else VariantFromString.
int VariantFromStringIfOk(int status, const std::wstring& text, VARIANT* variant);

}  // namespace OstraToolbox
