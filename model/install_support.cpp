// Helpers of the installing parts of the package model.
#include "config/config_info.h"
#include "model/install_internal.h"
#include "model/internal.h"
#include "model/part.h"
#include "model/patch.h"
#include "toolbox/app_errors.h"
#include "toolbox/strict_path.h"

namespace model {

// Shows messages, reads product properties from Windows Installer, and shapes paths and quoted
// text for the code that installs parts. ReportMissingFiles goes through ShowMessage, so at UI
// level 0 its text lands in the log instead of a box. The helpers keep no state of their own.
int ShowMessage(const std::wstring& text, const wchar_t* caption, UINT type) {
  if (Application().GetUILevel() == 0) {
    LogLine(kLogError, std::wstring(caption) + L": " + text);
    // Nobody pressed a button, so a question yields 0, which matches no button id.
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : 0;
  }
  return MessageBoxW(nullptr, text.c_str(), caption, type);
}

void ReportMissingFiles(IDistribution& distribution, const std::wstring& missing) {
  ZQInstallerError::MissingFileError error(__FILE__, __LINE__, missing.c_str(), nullptr);
  ShowMessage(error.GetDescription(), distribution.GetInstallValues().title.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

std::wstring ProductInfoText(const wchar_t* productCode, const wchar_t* property) {
  wchar_t none[1] = {0};
  DWORD chars = 0;
  if (MsiGetProductInfoW(productCode, property, none, &chars) != ERROR_MORE_DATA) return L"";
  // The reported length leaves out the terminating null: 38 characters need room for 39, and the
  // resize below trims back to 38.
  std::wstring value(chars + 1, L'\0');
  DWORD room = chars + 1;
  if (MsiGetProductInfoW(productCode, property, value.data(), &room) != ERROR_SUCCESS) return L"";
  value.resize(room);
  return value;
}

std::wstring BehindCurrentRoot(IDistribution& distribution, const std::wstring& path) {
  std::wstring text = path;
  if (!text.empty() && text[0] == L'\\') text.erase(0, 1);
  if (text.size() > 1 && (text[1] == L':' || text[1] == L'\\')) return text;
  std::wstring root = distribution.GetCurrentRootPath().GetString();
  if (!root.empty() && root.back() != L'\\') root += L'\\';
  return root + text;
}

std::wstring QuotedValue(const std::wstring& value) {
  std::wstring quoted = L"\"";
  for (wchar_t c : value) {
    // An embedded quote is doubled: a"b becomes "a""b".
    if (c == L'"') quoted += L'"';
    quoted += c;
  }
  return quoted + L"\"";
}

}  // namespace model
