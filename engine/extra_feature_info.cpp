// The extra feature information: the merged package's ZQExtraFeatureInfo
// messages and the other vendors' products that features being installed
// still lack, for the feature-information pages and the silent run.
#include "engine/distribution.h"
#include "engine/internal.h"
#include "model/feature.h"
#include "toolbox/os_services.h"
#include "toolbox/text_conversion.h"

namespace {

// Bits of the Attributes column. Page 4 takes a row only with bit 2 set and bit 1 clear: 2 passes
// there, while 0, 1 and 3 are skipped.
constexpr int kFatal = 1, kShownFirst = 2;

// A feature that is already present gives false, whatever its action state.
bool IsNewlyInstalled(const CFeature& feature) {
  return feature.GetActionState() != INSTALLSTATE_ABSENT && feature.GetCurrentState() == INSTALLSTATE_ABSENT;
}

std::wstring Message(UINT id, const std::wstring& first, const std::wstring* second = nullptr) {
  std::wstring text;
  const CStringW pattern = engine::LoadText(id);
  if (second)
    OstraToolbox::FormatMessageString(text, pattern.GetString(), first.c_str(), second->c_str());
  else
    OstraToolbox::FormatMessageString(text, pattern.GetString(), first.c_str());
  return text;
}

}  // namespace

// Returns the number of fatal entries. With a null out the rows are still evaluated, counted and
// logged, but not handed over.
int CDistribution::GetExtraFeatureInfo(int page, ExtraFeatureInfoMap* out) {
  int fatalCount = 0;
  try {
    MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
    if (database->TableExists(L"ZQExtraFeatureInfo")) {
      // The query for page 0 has no DisplayComplete column, so field 6 may be read only on the
      // other pages.
      MsiSmartPtr<MsiView> view = database->OpenView(
          page == 0 ? L"SELECT `Feature_`, `Condition`, `Attributes`, `Header`, `Info` FROM `ZQExtraFeatureInfo`"
                    : L"SELECT `Feature_`, `Condition`, `Attributes`, `Header`, `Info`, `DisplayComplete` FROM "
                      L"`ZQExtraFeatureInfo`");
      view->Execute();
      while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
        const std::wstring key = row->GetStringValue(1).c_str();
        const std::wstring condition = row->GetStringValue(2).c_str();
        const int attributes = row->GetIntegerOrDefault(3, 0);
        if (page != 0) {
          const std::wstring shownOn = row->GetStringValue(6).c_str();
          // An empty DisplayComplete fits each page; "8" limits the row to page 8, and text
          // without a leading number becomes 0, which matches no page here.
          if (!shownOn.empty() && std::wcstol(shownOn.c_str(), nullptr, 10) != page) continue;
        }
        if (page == 4 && ((attributes & kShownFirst) == 0 || (attributes & kFatal) != 0)) continue;
        CFeature* feature = FindFeature(key.c_str());
        if (!feature) continue;
        bool applies = false;
        if (!condition.empty()) {
          try {
            // The inner try keeps one malformed condition from ending the scan: it is logged,
            // applies stays false and the next row follows.
            applies = EvaluateCondition(condition.c_str()) == 1;
          } catch (const MsiInstallerError&) {
            engine::LogLine(4098, L"Invalid condition on ExtraFeatureInfo for feature " + key);
          }
        } else {
          // A row without a condition applies as it is, except on page 8, where its feature must
          // be going from absent to installed.
          applies = page != 8 || IsNewlyInstalled(*feature);
        }
        if (!applies) continue;
        const bool fatal = (attributes & kFatal) != 0;
        if (fatal) ++fatalCount;
        ExtraFeatureInfoRecord record{attributes, condition.c_str(), row->GetStringValue(4).c_str(),
                                      row->GetStringValue(5).c_str()};
        // The line has to be formatted before the record is moved into the map.
        CStringW line;
        line.Format(fatal ? L"Fatal Error!! Header: \"%s\" Info: \"%s\" Condition: \"%s\" Feature: \"%s\""
                          : L"Info/Warning: Header: \"%s\" Info: \"%s\" Condition: \"%s\" Feature: \"%s\"",
                    record.header.GetString(), record.info.GetString(), condition.c_str(), key.c_str());
        if (out) out->emplace(feature, std::move(record));
        engine::LogLine(config::kLogInfo, line.GetString());
      }
    }

    bool requiredMissing = false;
    // The other vendors' products are looked at only when LogUnsatisfiedDependencies returns 0,
    // and not at all for page 4.
    if (page != 4 && LogUnsatisfiedDependencies(requiredMissing) == 0) {
      for (const Zq3rdPartyDependencyRow& row : m_thirdPartyRows) {
        if (row.GetConditionResult() != 0 || !row.GetFeature() || !IsNewlyInstalled(*row.GetFeature())) continue;
        const std::wstring name =
            row.GetVersionMin().empty() ? row.GetName() : Message(223, row.GetName(), &row.GetVersionMin());
        // Bit 4 makes the product optional: text 224, attributes 0 and no count. Without it the
        // entry gets text 225 and kFatal, and raises the returned count.
        const bool optional = (row.GetAttributes() & 4) != 0;
        ExtraFeatureInfoRecord record;
        record.attributes = optional ? 0 : kFatal;
        record.header = Message(optional ? 224 : 225, name).c_str();
        record.info = row.GetInfo().c_str();
        if (!optional) ++fatalCount;
        CStringW line;
        line.Format(optional ? L"Info/Warning: \"%s\" %s" : L"Fatal Error!! \"%s\" %s", record.header.GetString(),
                    record.info.GetString());
        if (out) out->emplace(row.GetFeature(), std::move(record));
        engine::LogLine(config::kLogInfo,
                        std::wstring(line.GetString()) + L" " + OstraToolbox::GetCurrentTimeString() + L" ---");
      }
    }
  } catch (const MsiInstallerError&) {
    // What was found so far stands.
  }
  return fatalCount;
}
