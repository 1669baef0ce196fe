// Which components a feature has, what change each component undergoes
// given the action states of the features that share it, and what the
// changed components cost, per drive and in 512-byte units.
#include <map>
#include <vector>

#include "model/feature.h"
#include "model/feature_query_cache.h"
#include "model/feature_tree.h"
#include "model/internal.h"
#include "model/part.h"
#include "model/services.h"
#include "toolbox/app_errors.h"

using namespace ZQInstallerError;

namespace {

// Polls without waiting, and a missing event counts as not aborted. CollectComponents and
// ComputeCosts poll once to leave a loop and again to throw, which needs a manual-reset event:
// with an auto-reset one the first poll would clear the signal and the second would miss it.
bool Aborted() {
  HANDLE event = CFeature::GetCostingAbortEvent();
  return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

[[noreturn]] void ThrowAborted() { throw OperationAborted(__FILE__, __LINE__, L"Feature Costing", L"%1"); }

// The costing operations running on this thread. Only the outermost resets
// the abort event, so a cancel set while a loop runs is not lost to an inner
// operation's reset.
thread_local int g_costingDepth = 0;

// keepEvent matters for an outermost scope: true respects a cancel set before the operation began,
// false discards it. The destructor lowers the depth on a throw too, so an aborted operation
// doesn't stop the next one from resetting the event.
class CostingScope {
 public:
  explicit CostingScope(bool keepEvent) {
    if (g_costingDepth++ == 0 && !keepEvent)
      if (HANDLE event = CFeature::GetCostingAbortEvent()) ResetEvent(event);
  }
  ~CostingScope() { --g_costingDepth; }
  CostingScope(const CostingScope&) = delete;
  CostingScope& operator=(const CostingScope&) = delete;
};

// The FeatureComponents and Component rows, read once while one cost loop
// runs: asking the tables per component scans them per component.
struct ComponentIndex {
  struct Row {
    std::wstring id, directory, condition;
    int attributes = 0;
  };
  std::map<std::wstring, std::vector<std::wstring>> features;  // component -> Feature_ in row order
  std::map<std::wstring, Row> components;

  explicit ComponentIndex(const MsiSmartPtr<MsiDatabase>& database) {
    MsiSmartPtr<MsiView> links = database->OpenView(L"SELECT `Component_`, `Feature_` FROM `FeatureComponents`");
    links->Execute();
    while (MsiSmartPtr<MsiRecord> row = links->Fetch())
      features[row->GetStringValue(1).c_str()].push_back(row->GetStringValue(2).c_str());
    MsiSmartPtr<MsiView> rows = database->OpenView(
        L"SELECT `Component`, `ComponentId`, `Directory_`, `Condition`, `Attributes` FROM `Component`");
    rows->Execute();
    while (MsiSmartPtr<MsiRecord> row = rows->Fetch())
      components[row->GetStringValue(1).c_str()] = {row->GetStringValue(2).c_str(), row->GetStringValue(3).c_str(),
                                                    row->GetStringValue(4).c_str(), row->GetIntegerOrDefault(5, 0)};
  }
};
// Points at the index on the stack of EnumComponentCosts while its loop runs. While it is set,
// GetComponentStates and ComputeCosts take both tables from it and don't query the database passed
// to them for those rows.
thread_local const ComponentIndex* g_componentIndex = nullptr;

bool Changes(const CFeature* feature) { return feature->GetCurrentState() != feature->GetActionState(); }

}  // namespace

namespace model {

// Sums per drive and ignores case in the name: 5120 bytes for "C:" and then 3072 for "c:" leave
// one entry of 8192.
void DriveCostTable::Add(const wchar_t* drive, long long bytes) {
  if (Drive* known = Find(drive)) {
    known->required += bytes;
    return;
  }
  Insert(drive).required = bytes;
}

DriveCostTable::Drive* DriveCostTable::Find(const wchar_t* drive) {
  for (Drive& known : m_drives)
    if (_wcsicmp(known.name.c_str(), drive ? drive : L"") == 0) return &known;
  return nullptr;
}

DriveCostTable::Drive& DriveCostTable::Insert(const wchar_t* drive) {
  m_drives.push_back(Drive());
  m_drives.back().name = drive ? drive : L"";
  return m_drives.back();
}

// Asks Windows Installer for one component's cost, drive by drive. A requestedState of -1 is how
// ComputeCosts reports a component that doesn't change, so it adds nothing. The feature serves
// just to reach the session.
void IDistribution::AddComponentCostsToDrives(DriveCostTable& table, const wchar_t* component, int requestedState, int,
                                              CFeature* feature, int, EnumComponentCostsFunction function) {
  if (!UsesMsiCosting() || !function || !feature || !feature->GetSession() || requestedState == -1) return;
  const MSIHANDLE session = feature->GetSession()->GetHandle();
  for (DWORD index = 0;; ++index) {
    wchar_t drive[MAX_PATH];
    // The call overwrites chars with the length it wrote, so the buffer size has to be set again
    // for each drive.
    DWORD chars = MAX_PATH;
    INT cost = 0, temporary = 0;
    if (function(session, component, index, static_cast<INSTALLSTATE>(requestedState), drive, &chars, &cost,
                 &temporary) != ERROR_SUCCESS)
      break;
    // Widened before multiplying: 5,000,000 units are 2,560,000,000 bytes, more than an int holds.
    // The temporary cost isn't added.
    table.Add(drive, static_cast<long long>(cost) * 512);
  }
}

}  // namespace model

// Adds this feature to the set of each component it lists. A component shared by two features
// stays one map key and is later costed once.
void CFeature::CollectComponents(const MsiSmartPtr<MsiDatabase>& database, ComponentMap& components) {
  int count = 0;
  if (database) {
    MsiSmartPtr<MsiView> view =
        database->OpenView(L"SELECT `Component_` FROM `FeatureComponents` WHERE `FeatureComponents`.`Feature_`=?");
    view->Execute(model::Parameter(m_key));
    while (!Aborted()) {
      MsiSmartPtr<MsiRecord> row = view->Fetch();
      if (!row) break;
      ++count;
      components[row->GetStringValue(1).c_str()].insert(this);
    }
  }
  // Comes before the count is stored, so an aborted loop can't leave a partial number in
  // m_componentCount, where -1 means not counted yet.
  if (Aborted()) ThrowAborted();
  if (m_componentCount == -1) m_componentCount = count;
}

int CFeature::GetComponentCount() {
  if (m_componentCount == -1) {
    CostingScope scope(false);
    ComponentMap scratch;
    CollectComponents(Database(), scratch);
  }
  return m_componentCount;
}

// A feature with components of its own answers from its m_validStates bit, 1 << 3 = 8 for local.
// One without them asks its children, and a single child that can is enough. With neither, the
// answer is true. An abort while counting gives false.
bool CFeature::CanInstallLocal() {
  try {
    if (GetComponentCount() > 0) return (m_validStates & (1 << INSTALLSTATE_LOCAL)) != 0;
    if (!m_firstChild) return true;
    for (CFeature* child = m_firstChild; child; child = child->m_nextSibling)
      if (child->CanInstallLocal()) return true;
    return false;
  } catch (const OperationAborted&) {
    return false;
  }
}

// Same walk as CanInstallLocal with the bit 1 << 4 = 16, except that a feature with neither
// components nor children answers false.
bool CFeature::CanRunFromSource() {
  try {
    if (GetComponentCount() > 0) return (m_validStates & (1 << INSTALLSTATE_SOURCE)) != 0;
    for (CFeature* child = m_firstChild; child; child = child->m_nextSibling)
      if (child->CanRunFromSource()) return true;
    return false;
  } catch (const OperationAborted&) {
    return false;
  }
}

// Derives requestedState from the features sharing the component and installedState from the
// products registered for it on this machine. The caller must initialize *feature, because it is
// written just when one of those features was found.
void CFeature::ComputeCosts(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* component,
                            const wchar_t* condition, int attributes, int& installedState, int& requestedState,
                            CFeature** feature, bool keepEvent) {
  CostingScope scope(keepEvent);
  // No condition at all holds: a transitive component without one stays.
  bool conditionHolds = false;
  try {
    conditionHolds = m_session && m_session->EvaluateCondition(condition ? condition : L"") != 0;
  } catch (const MsiInstallerError&) {
    conditionHolds = false;
  }
  requestedState = -1;
  installedState = INSTALLSTATE_ABSENT;
  CFeature* found = nullptr;
  const std::wstring key = component ? component : L"";
  CFeatureTree* tree = nullptr;
  if (model::IDistribution* distribution = model::Application().GetDistribution())
    tree = &distribution->GetFeatureTree();

  // The features listing the component (of those with a Component row).
  std::vector<std::wstring> names;
  if (g_componentIndex) {
    const auto listed = g_componentIndex->features.find(key);
    if (listed != g_componentIndex->features.end() && g_componentIndex->components.count(key)) names = listed->second;
  } else {
    MsiSmartPtr<MsiView> features = database->OpenView(
        L"SELECT `Feature_`, `ComponentId`, `Directory_` FROM `FeatureComponents`, `Component` WHERE `Component_`=? "
        L"AND `FeatureComponents`.`Component_`=`Component`.`Component`");
    features->Execute(model::Parameter(key));
    while (MsiSmartPtr<MsiRecord> row = features->Fetch()) names.push_back(row->GetStringValue(1).c_str());
  }
  // Local (3) wins and ends the loop, source (4) replaces absent (2) or -1, and absent doesn't
  // displace source. Features wanting absent, source and absent give 4; a local one after them
  // gives 3. Features whose state doesn't change have no say.
  for (size_t next = 0; next < names.size() && requestedState != INSTALLSTATE_LOCAL && !Aborted(); ++next) {
    CFeature* f = nullptr;
    try {
      f = tree && tree->GetRoot() == GetRoot()->GetFirstSibling() ? tree->FindFeature(names[next].c_str())
                                                                  : FindFeature(names[next].c_str());
    } catch (const ObjectNotFound&) {
      continue;
    }
    // Set before the change test, so the feature handed back is the last one reached, even if its
    // own state stays the same.
    found = f;
    const int action = f->GetActionState();
    if (action == f->GetCurrentState()) continue;
    if (action == INSTALLSTATE_LOCAL)
      requestedState = INSTALLSTATE_LOCAL;
    else if (action == INSTALLSTATE_SOURCE && requestedState < INSTALLSTATE_LOCAL)
      requestedState = INSTALLSTATE_SOURCE;
    else if ((action == INSTALLSTATE_ADVERTISED || action == INSTALLSTATE_ABSENT) &&
             requestedState < INSTALLSTATE_LOCAL)
      requestedState = INSTALLSTATE_ABSENT;
  }

  // Installed: a product that keeps the component in the folder this
  // session would put it.
  try {
    bool found = false;
    std::wstring id, directory;
    if (g_componentIndex) {
      const auto row = g_componentIndex->components.find(key);
      if ((found = row != g_componentIndex->components.end())) {
        id = row->second.id;
        directory = row->second.directory;
      }
    } else {
      MsiSmartPtr<MsiView> view =
          database->OpenView(L"SELECT `ComponentId`, `Directory_` FROM `Component` WHERE `Component`=?");
      view->Execute(model::Parameter(key));
      if (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
        found = true;
        id = row->GetStringValue(1).c_str();
        directory = row->GetStringValue(2).c_str();
      }
    }
    if (found) {
      const std::wstring target = m_session->GetTargetPath(directory.c_str()).c_str();
      wchar_t product[39];
      // Walks the products using the component. If none has it in the target folder,
      // installedState stays absent, even when a product keeps it elsewhere.
      for (DWORD index = 0; MsiEnumClientsW(id.c_str(), index, product) == ERROR_SUCCESS; ++index) {
        wchar_t path[MAX_PATH] = L"";
        DWORD chars = MAX_PATH;
        const INSTALLSTATE state = MsiGetComponentPathW(product, id.c_str(), path, &chars);
        // Cuts the key path to its folder and keeps the final backslash: C:\App\x.dll becomes
        // C:\App\. A path without a backslash becomes empty.
        std::wstring folder = path;
        folder.erase(folder.rfind(L'\\') == std::wstring::npos ? 0 : folder.rfind(L'\\') + 1);
        if (_wcsicmp(folder.c_str(), target.c_str()) == 0) {
          installedState = state;
          break;
        }
      }
    }
  } catch (const MsiInstallerError&) {
    // the values reached stand
  }

  // A component already in the wanted state needs no work: local wanted and local installed, 3 and
  // 3, give -1.
  if (requestedState == installedState) requestedState = -1;
  // Has to follow the equality test so it can override -1: a transitive component (0x40) installed
  // as 3 and wanted as 3 still becomes absent when its condition is false.
  if (installedState != INSTALLSTATE_ABSENT && (attributes & 0x40) && !conditionHolds)
    requestedState = INSTALLSTATE_ABSENT;
  // An abort may have ended the feature loop early, leaving a requestedState drawn from some of
  // the features; throwing keeps it from being costed.
  if (Aborted()) ThrowAborted();
  if (feature && found) *feature = found;
}

// Reads the component's condition and attributes and leaves the states to ComputeCosts. A
// component without a row gets absent twice and a null feature, which AddComponentCostsToDrives
// skips.
void CFeature::GetComponentStates(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* component,
                                  int& installedState, int& requestedState, CFeature** feature, bool keepEvent) {
  const std::wstring key = component ? component : L"";
  std::wstring condition;
  int attributes = 0;
  bool found = false;
  if (g_componentIndex) {
    const auto row = g_componentIndex->components.find(key);
    if ((found = row != g_componentIndex->components.end())) {
      condition = row->second.condition;
      attributes = row->second.attributes;
    }
  } else {
    MsiSmartPtr<MsiView> view =
        database->OpenView(L"SELECT `Condition`, `Attributes` FROM `Component` WHERE `Component`=?");
    view->Execute(model::Parameter(key));
    if (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
      found = true;
      condition = row->GetStringValue(1).c_str();
      attributes = row->GetIntegerOrDefault(2, 0);
    }
  }
  if (!found) {
    installedState = requestedState = INSTALLSTATE_ABSENT;
    if (feature) *feature = nullptr;
    return;
  }
  ComputeCosts(database, component, condition.c_str(), attributes, installedState, requestedState, feature, keepEvent);
}

void CFeature::EnumComponentCosts(const MsiSmartPtr<MsiDatabase>& database, const ComponentMap& components,
                                  int64_t& total, model::DriveCostTable* drives) {
  total = 0;
  model::EnumComponentCostsFunction function = nullptr;
  // If msi.dll isn't loaded or lacks the export, function stays null and no drive costs are added.
  // GetModuleHandleW takes no reference to release.
  if (HMODULE msi = GetModuleHandleW(L"msi.dll"))
    function = reinterpret_cast<model::EnumComponentCostsFunction>(GetProcAddress(msi, "MsiEnumComponentCostsW"));
  model::IDistribution* distribution = model::Application().GetDistribution();
  if (distribution)
    if (model::DriveCostTable* table = distribution->GetDriveCostTable()) table->ResetCosts();
  const ComponentIndex index(database);
  const ComponentIndex* outer = g_componentIndex;
  g_componentIndex = &index;
  // Runs on a throw as well; without it an abort would leave g_componentIndex pointing at a
  // destroyed index.
  struct Restore {
    const ComponentIndex* outer;
    ~Restore() { g_componentIndex = outer; }
  } restore{outer};
  model::DriveCostTable fresh;
  model::DriveCostTable& local = drives ? *drives : fresh;
  local = model::DriveCostTable();
  for (const auto& [component, features] : components) {
    if (Aborted()) ThrowAborted();
    int installed = INSTALLSTATE_ABSENT, requested = -1;
    CFeature* feature = nullptr;
    GetComponentStates(database, component.c_str(), installed, requested, &feature, true);
    if (distribution)
      distribution->AddComponentCostsToDrives(local, component.c_str(), requested, installed, feature, 0, function);
    if (Aborted()) ThrowAborted();
  }
  // Turns bytes back into units: drives holding 8192 and 1024 bytes give 16 + 2 = 18.
  for (const auto& drive : local.GetDrives()) total += drive.required / 512;
}

// Mode 1 adds the changed hidden direct children, mode 2 the changed descendants at any depth, and
// other values just this feature. One map gathers them all, so components they share are not
// counted twice.
int CFeature::ComputeCost(int mode, bool keepEvent, model::DriveCostTable* drives) {
  CostingScope scope(keepEvent);
  MsiSmartPtr<MsiDatabase> database = Database();
  ComponentMap components;
  if (Changes(this)) CollectComponents(database, components);
  if (mode == 1) {
    for (CFeature* child = m_firstChild; child; child = child->m_nextSibling)
      if (child->IsHidden(false) && Changes(child)) child->CollectComponents(database, components);
  } else if (mode == 2) {
    for (CFeature* d = GetNextDescendant(nullptr); d; d = GetNextDescendant(d))
      if (Changes(d)) d->CollectComponents(database, components);
  }
  int64_t total = 0;
  if (database) EnumComponentCosts(database, components, total, drives);
  // The product cache's copy of the part's files counts once, on the part's
  // topmost feature.
  if (m_part && (!m_parent || m_parent->m_part != m_part) && m_part->NeedsCaching())
    total += static_cast<int64_t>(m_part->GetCacheSize(1) / 512);
  return static_cast<int>(total);
}

// An unchanged feature answers 0 before its hidden children are looked at.
int CFeature::GetCostWithHiddenChildren(bool keepEvent) {
  return GetCurrentState() == GetActionState() ? 0 : ComputeCost(1, keepEvent);
}
