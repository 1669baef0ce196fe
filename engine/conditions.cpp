// Conditions evaluated with the feature tree's states, and the checks before
// an installation: required patches and newer installed versions.
#include <cwctype>
#include <string>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/internal.h"
#include "registry/system_info.h"
#include "toolbox/app_utils.h"
#include "toolbox/version_number.h"

namespace {

// Turns a condition that names features into one the merged package's session can evaluate, and
// runs two checks over the distribution's patches and parts. EvaluateCondition passes its text
// through SubstituteFeatureStates, which puts the tree's action state for &Name and its current
// state for !Name, so the answer follows the feature tree. The patch check ends by exception at a
// required patch that will not be installed, while the newer-version check just writes warnings to
// the application log.
bool IsFeatureNameChar(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) || c == L'.' || c == L'_'; }

// Replaces every `marker` followed by a known feature's name with the state
// `state` gives; names the tree does not know stay for the session to judge.
void SubstituteMarker(std::wstring& text, wchar_t marker, CFeatureTree& tree, int (CFeature::*state)() const) {
  size_t position = 0;
  while (position < text.size()) {
    const size_t found = text.find(marker, position);
    if (found == std::wstring::npos) return;
    size_t end = found + 1;
    while (end < text.size() && IsFeatureNameChar(text[end])) ++end;
    const std::wstring name = text.substr(found + 1, end - found - 1);
    CFeature* feature = nullptr;
    try {
      feature = tree.FindFeature(name.c_str());
    } catch (const ZQInstallerError::ObjectNotFound&) {
      // An unknown name keeps its marker; the search goes on one character later, or it would find
      // the same marker for ever.
      position = found + 1;
      continue;
    }
    const std::wstring number = std::to_wstring((feature->*state)());
    text.replace(found, end - found, number);
    // Resuming after the digits keeps the scan moving through the changed text: with action state
    // 3, "&Main=3" becomes "3=3" and the search goes on at index 1.
    position = found + number.size();
  }
}

}  // namespace

std::wstring CDistribution::SubstituteFeatureStates(const wchar_t* condition) {
  std::wstring text = condition ? condition : L"";
  // The two passes cannot disturb each other, since the numbers put in contain neither marker. A
  // null condition has become empty text by now.
  SubstituteMarker(text, L'&', m_featureTree, &CFeature::GetActionState);
  SubstituteMarker(text, L'!', m_featureTree, &CFeature::GetCurrentState);
  return text;
}

int CDistribution::EvaluateCondition(const wchar_t* condition) {
  const std::wstring text = SubstituteFeatureStates(condition);
  return GetMergedSession()->EvaluateCondition(text.c_str());
}

void CDistribution::CheckPatchRequirements() {
  // Starts from zero so that a repeated check does not add to the last count. After an exception
  // it holds just the patches counted before the failing one.
  m_patchesToInstall = 0;
  for (const auto& patch : m_patches) {
    if (patch->ShouldInstall()) {
      ++m_patchesToInstall;
      continue;
    }
    const CConfigInfo::PatchInfo* info = patch->GetPatchInfo();
    if (!info || !info->required) continue;
    const int state = MsiQueryProductStateW(info->productCode.c_str());
    throw ZQInstallerError::MissingPatchReq("Distribution", __LINE__, patch->GetProductName().c_str(), state, nullptr);
  }
}

void CDistribution::WarnNewerVersionInstalled() {
  ZQDependentInfoList* dependents = ZQSystemInfo::GetDependentInfoList();
  for (const auto& part : m_parts) {
    const std::wstring& name = part->GetProductName();
    const OstraToolbox::VersionNumber version(part->GetProductVersion().c_str());
    // A product code has 38 characters with its braces, plus the terminating null.
    wchar_t product[39] = {};
    for (DWORD index = 0; MsiEnumRelatedProductsW(part->GetUpgradeCode().c_str(), 0, index, product) == ERROR_SUCCESS;
         ++index) {
      wchar_t installed[256] = {};
      DWORD length = 255;
      if (MsiGetProductInfoW(product, L"VersionString", installed, &length) != ERROR_SUCCESS) continue;
      // An equal or older installed version gives no warning.
      if (OstraToolbox::VersionNumber(installed).Compare(version) <= 0) continue;
      const int found = dependents->FindIndex(product);
      if (found < 0) continue;
      const ZQDependentInfo* record = dependents->At(found);
      if (!record->HasBrokenDependency()) continue;
      std::wstring text = L"WARNING: " + name +
                          L" cannot install because a newer version already exists on the system. The installed "
                          L"newer version has missing dependencies and may not function as expected. If any "
                          L"products depending on " +
                          name + L" are installed from this installer, they also may not function as expected. ";
      if (const wchar_t* infocode = record->GetRegisteredInfocode(); infocode && *infocode)
        text += L" For more information, visit " + m_infocodePage + L" and enter the info code " + infocode + L".";
      WriteApplicationLog(4, 0, text.c_str());
      // One warning per part is enough, however many newer products share its upgrade code.
      break;
    }
  }
}

void CDistribution::FinishSpecFileGeneration() {
  // Errors leave by exception here, so the closing message appears just for a run without them.
  m_initHost->ThrowSpecFileErrors();
  const CConfigInfo::DistributionInfo* distribution = m_config ? m_config->m_distribution.get() : nullptr;
  const std::wstring title = distribution ? distribution->title : std::wstring();
  MessageBoxW(nullptr, engine::LoadText(5004), title.c_str(), MB_OK);
}
