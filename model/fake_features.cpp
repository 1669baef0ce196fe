// Fake features: a linked distribution shown as a feature with a menu of
// choices, and another vendor's installer shown as a feature whose cost goes
// into the merged session as temporary components.
#include "config/config_info.h"
#include "model/feature.h"
#include "model/feature_query_cache.h"
#include "model/internal.h"
#include "model/part.h"
#include "msi/table_information.h"
#include "toolbox/app_errors.h"

using namespace ZQInstallerError;

using model::Parameters;

const CFeature::LinkedDistFakeFeature::Item& CFeature::LinkedDistFakeFeature::GetItem(size_t index) const {
  if (index >= m_items.size()) throw ValueOutOfRange(__FILE__, __LINE__, L"Index", static_cast<long>(index), nullptr);
  return m_items[index];
}

int CFeature::LinkedDistFakeFeature::GetDefaultItemIndex() const {
  const model::IApplication& application = model::Application();
  if (application.StartsAtFeatureTree() || application.IsLinkingDisabled())
    for (size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i].type == 0) return static_cast<int>(i);
  return m_defaultIndex;
}

void CFeature::LinkedDistFakeFeature::SelectItem(size_t index) {
  const int level = GetItem(index).level;
  m_selected = static_cast<int>(index);
  if (m_distribution) {
    m_distribution->install = level != -1 ? 1 : 0;
    if (level != -1) {
      m_distribution->chosen = 1;
      m_distribution->installLevel = level;
    }
  }
  m_owner->SetLinkedDistributionState(level != -1 ? INSTALLSTATE_LOCAL : INSTALLSTATE_ABSENT);
}

bool CFeature::SetLinkedDistributionState(int state) {
  if (m_kind != kLinkedDistribution) return false;
  if (m_level == 0) return true;
  m_requestedState = m_actionState = state;
  const int applicationLevel = model::Application().GetInstallLevel();
  if (state == INSTALLSTATE_LOCAL && applicationLevel < m_level) m_level = 1;
  if (state == INSTALLSTATE_ABSENT && applicationLevel >= m_level) {
    model::IDistribution* distribution = model::Application().GetDistribution();
    m_level = (distribution ? distribution->GetInstallLevel() : 0) / 10 + applicationLevel;
  }
  return true;
}

CFeature::LinkedDistFakeFeature* CFeature::CreateLinkedDistFakeFeature(MsiSession* session, const wchar_t* key,
                                                                       CFeature* feature, bool specFileAbsent,
                                                                       FeatureQueryCache* queryCache) {
  if (!session || !queryCache) return nullptr;
  MsiSmartPtr<MsiDatabase> database = queryCache->GetSessionDatabase(session);
  if (!queryCache->HasLinkedDistFakeFeatureTables(database)) return nullptr;
  // Most features are none: the join below runs only for those that are.
  if (!queryCache->IsLinkedDistFeature(database, key ? key : L"")) return nullptr;
  std::unique_ptr<LinkedDistFakeFeature> choices;
  try {
    // The key is bound: it comes from the package's rows.
    MsiSmartPtr<MsiView> links = queryCache->GetLinkedDistQuery(database);
    links->Execute(model::Parameter(key ? key : L""));
    MsiSmartPtr<MsiView> menu = queryCache->GetLinkedDistMenuQuery(database);
    model::IDistribution* distribution = model::Application().GetDistribution();
    while (MsiSmartPtr<MsiRecord> link = links->Fetch()) {
      if (!choices) choices = std::make_unique<LinkedDistFakeFeature>(feature);
      if (distribution && distribution->IsRunningInSuite()) feature->m_level = 0;
      menu->Execute(Parameters({link->GetStringValue(1).c_str()}));
      CConfigInfo::LinkedDistributionInfo* linked =
          distribution ? distribution->GetConfiguration().m_linkedDistributions.get() : nullptr;
      if (!linked)
        throw ObjectNotFound(__FILE__, __LINE__, typeid(CLinkedDistribution), L"Key", link->GetStringValue(2).c_str(),
                             L"%1 object lookup by %2 failed to find object %3");
      choices->m_distribution = &linked->GetLinkedDistributionByKey(link->GetStringValue(2).c_str());
      choices->m_menuDefaultIndex = 0;
      int index = 0;
      while (MsiSmartPtr<MsiRecord> item = menu->Fetch()) {
        choices->m_items.push_back({item->GetStringValue(1).c_str(), item->GetInteger(2), item->GetInteger(3)});
        if (!specFileAbsent && wcscmp(item->GetStringValue(5).c_str(), item->GetStringValue(4).c_str()) == 0)
          choices->m_menuDefaultIndex = index;
        if (item->GetInteger(2) == 0) choices->m_lastType0Index = index;
        ++index;
      }
    }
    if (!choices) return nullptr;
    // A menu without a choice would fail only when the requests are reset.
    if (choices->m_items.empty())
      throw LinkDistFakeFeature(
          __FILE__, __LINE__,
          (L"The linked distribution feature " + std::wstring(key ? key : L"") + L" has no menu items.").c_str(),
          L"%1");
    choices->m_defaultIndex = feature->m_level > model::Application().GetInstallLevel() || specFileAbsent
                                  ? choices->m_lastType0Index
                                  : choices->m_menuDefaultIndex;
  } catch (IInstallerError& e) {
    if (!dynamic_cast<MsiInstallerError*>(&e) && !dynamic_cast<ObjectNotFound*>(&e)) throw;
    throw LinkDistFakeFeature(__FILE__, __LINE__, e.GetDescription(), L"%1");
  }
  return choices.release();
}

bool CFeature::HasThirdPartyCurrentConditions() {
  if (m_thirdPartyHasCurrentConditions < 0) {
    MsiSmartPtr<MsiView> view = m_session->GetActiveDatabase()->OpenView(L"SELECT * FROM ZQ3rdPartyInstallFakeFeature");
    m_thirdPartyHasCurrentConditions = view->GetColumnNames()->GetFieldCount() > 13 ? 1 : 0;
  }
  return m_thirdPartyHasCurrentConditions == 1;
}

void CFeature::SetupThirdPartyInstall() {
  MsiSmartPtr<MsiDatabase> database = m_session->GetActiveDatabase();
  for (const wchar_t* table :
       {L"ZQFakeFeature", L"ZQ3rdPartyInstallCostMap", L"ZQ3rdPartyInstallCost", L"ZQ3rdPartyInstallFakeFeature"})
    if (!database->TableExists(table)) return;
  const bool current = HasThirdPartyCurrentConditions();
  CStringW query;
  // The key is bound; the Type stays literal.
  query.Format(
      L"SELECT ZQ3rdPartyInstallCost.Directory_, ZQ3rdPartyInstallCost.CostLocal, ZQ3rdPartyInstallCost.CostSource, "
      L"ZQ3rdPartyInstallFakeFeature.LocalCondition, ZQ3rdPartyInstallFakeFeature.SourceCondition, "
      L"ZQ3rdPartyInstallFakeFeature.AdvertiseCondition, ZQ3rdPartyInstallFakeFeature.LocalCmd, "
      L"ZQ3rdPartyInstallFakeFeature.SourceCmd, ZQ3rdPartyInstallFakeFeature.AdvertiseCmd, "
      L"ZQ3rdPartyInstallFakeFeature.RemoveCmd%s FROM ZQFakeFeature, ZQ3rdPartyInstallCostMap, "
      L"ZQ3rdPartyInstallCost, ZQ3rdPartyInstallFakeFeature WHERE ZQFakeFeature.Feature_=? AND "
      L"ZQFakeFeature.Reference_=ZQ3rdPartyInstallCostMap.Reference_ AND "
      L"ZQFakeFeature.Reference_=ZQ3rdPartyInstallFakeFeature.Reference AND ZQFakeFeature.Type=%i AND "
      L"ZQ3rdPartyInstallCostMap.InstallCost_=ZQ3rdPartyInstallCost.InstallCost",
      current ? L", ZQ3rdPartyInstallFakeFeature.CurrentLocalCondition, "
                L"ZQ3rdPartyInstallFakeFeature.CurrentSourceCondition, "
                L"ZQ3rdPartyInstallFakeFeature.CurrentAdvertisedCondition"
              : L"",
      4);
  MsiSmartPtr<MsiView> view = database->OpenView(L"%s", query.GetString());
  view->Execute(model::Parameter(m_key));
  MsiTableInformation components(database, L"Component");
  MsiSmartPtr<MsiView> insertComponent = database->OpenView(
      L"INSERT INTO Component (Component, ComponentId, Directory_, Attributes) VALUES (?, ?, ?, 0) TEMPORARY");
  MsiSmartPtr<MsiView> insertFeatureComponent =
      database->OpenView(L"INSERT INTO FeatureComponents (Feature_, Component_) VALUES (?, ?) TEMPORARY");
  model::IDistribution* distribution = model::Application().GetDistribution();
  const bool msiCosting = distribution && distribution->UsesMsiCosting();
  MsiSmartPtr<MsiView> costs;
  std::unique_ptr<MsiTableInformation> reserve;
  bool first = true;
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    if (first) {
      static const struct {
        unsigned condition, currentCondition;
        int state;
      } rules[] = {{4, 11, INSTALLSTATE_LOCAL}, {5, 12, INSTALLSTATE_SOURCE}, {6, 13, INSTALLSTATE_ADVERTISED}};
      m_currentState = INSTALLSTATE_ABSENT;
      for (const auto& rule : rules) {
        if (m_currentState != INSTALLSTATE_ABSENT) break;
        const bool holds = EvaluatesTrue(row->GetStringValue(rule.condition).c_str());
        const std::wstring currentCondition = current ? row->GetStringValue(rule.currentCondition).c_str() : L"";
        if (!currentCondition.empty()) {
          m_currentState = EvaluatesTrue(currentCondition.c_str()) ? rule.state : INSTALLSTATE_ABSENT;
          m_actionState = holds ? INSTALLSTATE_ABSENT : rule.state;
          break;
        }
        if (holds) m_currentState = rule.state;
      }
      if (m_currentState != INSTALLSTATE_ABSENT) m_display = 0;
      m_validStates = 0;
      static const struct {
        unsigned column;
        int state;
      } commands[] = {
          {7, INSTALLSTATE_LOCAL}, {8, INSTALLSTATE_SOURCE}, {9, INSTALLSTATE_ADVERTISED}, {10, INSTALLSTATE_ABSENT}};
      for (const auto& command : commands)
        if (row->GetStringValue(command.column).c_str()[0]) m_validStates |= 1 << command.state;
    }
    const std::wstring component = components.GetUniqueKeyValue(database, L"Component", L"ZQ3rdPartyInstall");
    const std::wstring directory = row->GetStringValue(1).c_str();
    insertComponent->Execute(Parameters({component, MsiInstaller::CreateGuid().c_str(), directory}));
    insertFeatureComponent->Execute(Parameters({m_key, component}));
    const int costLocal = row->GetIntegerOrDefault(2, 0);
    const int costSource = row->GetIntegerOrDefault(3, 0);
    // Temporary rows go in by INSERT ... TEMPORARY: the engine's view
    // modify cannot key a table that lives only in the session.
    if (msiCosting) {
      if (first) {
        if (!database->TableExists(L"ReserveCost")) {
          static const MsiColumnDescriptor columns[] = {{L"ReserveKey", L"g72", true},
                                                        {L"Component_", L"g72", false},
                                                        {L"ReserveFolder", L"g72", false},
                                                        {L"ReserveLocal", L"j4", false},
                                                        {L"ReserveSource", L"j4", false}};
          database->CreateTable(L"ReserveCost", columns, 5, true);
        }
        costs = database->OpenView(
            L"INSERT INTO ReserveCost (ReserveKey, Component_, ReserveFolder, ReserveLocal, ReserveSource) VALUES "
            L"(?, ?, ?, ?, ?) TEMPORARY");
        reserve = std::make_unique<MsiTableInformation>(database, L"ReserveCost");
      }
      MsiSmartPtr<MsiRecord> record = MsiRecord::Create(5);
      record->SetString(1, reserve->GetUniqueKeyValue(database, L"ReserveKey", L"ZQ3rdPartyInstall"));
      record->SetString(2, component.c_str());
      record->SetString(3, directory.c_str());
      record->SetInteger(4, costLocal);
      record->SetInteger(5, costSource);
      costs->Execute(record);
    } else {
      if (first)
        costs = database->OpenView(
            L"INSERT INTO ZQComponentCost (Component_, FileCostsIn4KB, NumFiles, RegCosts) VALUES (?, ?, ?, ?) "
            L"TEMPORARY");
      MsiSmartPtr<MsiRecord> record = MsiRecord::Create(4);
      record->SetString(1, component.c_str());
      // Whole 4096-byte units, rounded up.
      record->SetInteger(2, costLocal <= 0 ? 0 : static_cast<int>((static_cast<long long>(costLocal) + 4095) / 4096));
      record->SetInteger(3, 1);
      record->SetInteger(4, 0);
      costs->Execute(record);
    }
    first = false;
  }
}
