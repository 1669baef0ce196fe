// Helpers the installing parts of the package model share: parts, patches,
// the product cache and the claims of core parts.
#pragma once

#include <string>
#include <vector>

#include "afx/cstring.h"
#include "model/services.h"
#include "windows.h"

class CPart;
class CPatch;

namespace model {

// A message box, or at user-interface level 0 (nobody to answer it) the
// text in the application log; the box's default answer then.
int ShowMessage(const std::wstring& text, const wchar_t* caption, UINT type);
// "Error: Missing installation files:" with the list, captioned with the
// distribution title.
void ReportMissingFiles(IDistribution& distribution, const std::wstring& missing);
// Windows Installer's product information; empty when it cannot be read.
std::wstring ProductInfoText(const wchar_t* productCode, const wchar_t* property);
// A configured path, one leading backslash dropped, behind the current
// root unless it has a drive or is a UNC path.
std::wstring BehindCurrentRoot(IDistribution& distribution, const std::wstring& path);
// A command-line value in double quotes, each quote inside doubled, so that
// no value can end itself early and add a property.
std::wstring QuotedValue(const std::wstring& value);

// The conflict text of one part (or patch) claimed by several core parts.
void ReportPartClaims(std::vector<CStringW>& report, const CPart& claimed, const std::vector<const CPart*>& claimants);
void ReportPatchClaims(std::vector<CStringW>& report, const CPatch& claimed,
                       const std::vector<const CPatch*>& claimants);

}  // namespace model
