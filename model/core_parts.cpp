// Core parts and patches: which core product claims which member, and the
// conflict texts of members claimed twice.
#include <algorithm>

#include "model/install_internal.h"
#include "model/part.h"
#include "model/patch.h"
#include "toolbox/app_errors.h"

namespace model {

namespace {

// One conflict text; `code` gives the product's second field.
template <typename T, typename Code>
void ReportClaims(std::vector<CStringW>& report, const T& claimed, const std::vector<const T*>& claimants, Code code) {
  CStringW text;
  text += (claimed.GetProductName() + L" " + code(claimed) + L"\r\n").c_str();
  text += L"is claimed by the following core parts:\r\n";
  std::vector<const T*> distinct;
  for (const T* claimant : claimants)
    if (std::find(distinct.begin(), distinct.end(), claimant) == distinct.end()) distinct.push_back(claimant);
  for (const T* claimant : distinct)
    text += (L"   " + claimant->GetProductName() + L" " + code(*claimant) + L"\r\n").c_str();
  report.push_back(text);
}

}  // namespace

void ReportPartClaims(std::vector<CStringW>& report, const CPart& claimed, const std::vector<const CPart*>& claimants) {
  ReportClaims(report, claimed, claimants, [](const CPart& p) { return p.GetProductCode(); });
}

void ReportPatchClaims(std::vector<CStringW>& report, const CPatch& claimed,
                       const std::vector<const CPatch*>& claimants) {
  ReportClaims(report, claimed, claimants, [](const CPatch& p) { return p.GetProductId(); });
}

}  // namespace model

void CPart::ResolveCoreParts(model::IDistribution* distribution, std::vector<CStringW>& report) {
  if (!m_memberCodes) return;
  for (const std::wstring& code : *m_memberCodes) {
    CPart* member = nullptr;
    try {
      member = distribution->FindPartByProductCode(code.c_str());
    } catch (const ZQInstallerError::ObjectNotFound&) {
      continue;  // a code without a part of the distribution
    }
    if (member->m_corePart) {
      model::ReportPartClaims(report, *member, {member->m_corePart, this});
      continue;
    }
    member->m_corePart = this;
    m_memberParts.push_back(member);
  }
  if (!m_corePart) m_corePart = this;
  m_memberCodes.reset();
}

void CPatch::ResolveCoreParts(model::IDistribution* distribution, std::vector<CStringW>& report) {
  if (!m_memberCodes) return;
  for (const std::wstring& code : *m_memberCodes) {
    CPatch* member = nullptr;
    try {
      member = distribution->FindPartByProductIdAndCode(m_productId.c_str(), code.c_str());
    } catch (const ZQInstallerError::ObjectNotFound&) {
      continue;
    }
    if (member->m_corePatch) {
      model::ReportPatchClaims(report, *member, {member->m_corePatch, this});
      continue;
    }
    member->m_corePatch = this;
    if (member->m_productId.empty()) member->m_productId = m_productId;
    m_memberPatches.push_back(member);
  }
  if (!m_corePatch) m_corePatch = this;
  m_memberCodes.reset();
}
