// A feature: its population from the values the tree read, its links, its
// states and the table rules on it.
#include "model/feature.h"

#include "model/feature_query_cache.h"
#include "model/feature_tree.h"
#include "model/internal.h"
#include "model/part.h"
#include "toolbox/app_errors.h"
#include "toolbox/os_services.h"

using namespace ZQInstallerError;

namespace {

// Builds one node of the feature tree and answers questions about it. Populate runs first: it
// keeps the part, session and cache pointers that later calls use, settles the kind, then reads
// the installed states. The insert methods maintain four raw links without owning the nodes, and
// the walks, visibility tests and transitive tests follow those links up or down. The table rules
// later overwrite level and display, which changes what the visibility and level queries answer.
// The costing abort event is shared by all features.
HANDLE g_costingAbortEvent = nullptr;

std::wstring Text(const wchar_t* text) { return text ? text : L""; }

// Local ranks best, then Source, Advertised, Absent; 0 for any other state.
int Rank(int state) {
  // The raw constants can't be compared directly: Source (4) is above Local (3), and Absent (2) is
  // above Advertised (1).
  switch (state) {
    case INSTALLSTATE_LOCAL:
      return 4;
    case INSTALLSTATE_SOURCE:
      return 3;
    case INSTALLSTATE_ADVERTISED:
      return 2;
    case INSTALLSTATE_ABSENT:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

CFeature::CFeature() {
  // Manual-reset, so once set it stays signalled for every waiter until it is reset.
  if (!g_costingAbortEvent) g_costingAbortEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetRequestState();
}

// The event belongs to the costing, not to a feature: another thread may be
// waiting on it or about to set it when a tree goes, so it lives on.
CFeature::~CFeature() = default;

void CFeature::AbortCosting() {
  // Before the first feature is constructed there is no event, and the abort does nothing.
  if (g_costingAbortEvent) SetEvent(g_costingAbortEvent);
}

HANDLE CFeature::GetCostingAbortEvent() { return g_costingAbortEvent; }

void CFeature::Populate(const wchar_t* key, const wchar_t* originalKey, const wchar_t* title,
                        const wchar_t* description, int display, int level, const wchar_t* directory, int attributes,
                        bool transitive, int transitiveAttributes, const wchar_t* transitiveCondition, CPart* part,
                        MsiSession* session, int specFileState, bool placeholder, FeatureQueryCache* queryCache) {
  m_queryCache = queryCache;
  m_key = Text(key);
  m_originalKey = Text(originalKey);
  m_title = Text(title);
  m_description = Text(description);
  m_display = display;
  m_level = level;
  m_directory = Text(directory);
  m_attributes = attributes;
  m_transitive = transitive ? 1 : 0;
  m_transitiveAttributes = transitiveAttributes;
  m_transitiveCondition = Text(transitiveCondition);
  m_session = session;
  m_specFileState = specFileState;
  // 2 means not evaluated yet. Setting it here drops an answer cached for an earlier condition.
  m_transitiveConditionResult = 2;
  m_part = part;
  model::ProgressLine(L"Entering", L"CFeature::Populate", m_key);

  if (m_part) {
    try {
      bool excluded32 = false, excluded64 = false, hide = false;
      m_part->IsOsExcluded(2, excluded32, hide);
      m_part->IsOsExcluded(3, excluded64, hide);
      // Exclusion under either query overrides the caller's value. This must come before the
      // linked-distribution call below, which is told whether the state is Absent: an excluded
      // feature passed in as Absent is reported there as false.
      if (excluded32 || excluded64) m_specFileState = -1;
    } catch (...) {
      model::LogLine(model::kLogError, L"Error: Exception determining OS compatibly in function CFeature::Populate");
      throw;
    }
  }

  // A null result means the feature is not a linked distribution. When it is one, the part is not
  // told of the feature and the placeholder and third-party checks are skipped.
  if (LinkedDistFakeFeature* choices = CreateLinkedDistFakeFeature(
          session, m_key.c_str(), this, m_specFileState == INSTALLSTATE_ABSENT, queryCache)) {
    m_linkedDistFakeFeature.reset(choices);
    m_kind = kLinkedDistribution;
  } else {
    if (m_part) m_part->AddFeature(this);
    // The order matters: a placeholder counts as one even without a part, and the part is known to
    // exist before IsThirdParty is called. A feature that matches no branch keeps its present
    // kind, initially kOrdinary.
    if (placeholder) {
      m_kind = kInstalledProduct;
    } else if (!m_part) {
      m_kind = kNoPart;
    } else if (m_part->IsThirdParty()) {
      m_kind = kThirdParty;
      SetupThirdPartyInstall();
    }
  }
  // ReadInstalledStates starts by setting both states to Absent, so for a third-party feature it
  // would overwrite anything SetupThirdPartyInstall had stored.
  if (m_kind != kThirdParty) {
    try {
      ReadInstalledStates();
    } catch (...) {
      model::LogLine(model::kLogError, L"Error: Exception in function CFeature::Populate. Feature=\"" + m_key + L"\"");
      throw;
    }
  }
  ReadDirectoryBrowseDisabled();
  model::ProgressLine(L"Exiting", L"CFeature::Populate", m_key);
}

void CFeature::ReadInstalledStates() {
  m_currentState = m_upgradeInstalledState = INSTALLSTATE_ABSENT;
  if (!m_part) return;
  auto read = [&](int productState) {
    int state = productState;
    // Only a product that is installed or advertised is asked about the feature, by its original
    // key rather than its key in this tree. Other product states pass through, and Unknown becomes
    // Absent.
    if (state == INSTALLSTATE_DEFAULT || state == INSTALLSTATE_ADVERTISED)
      state = m_queryCache->GetInstalledFeatureState(m_part->GetProductCode().c_str(), m_originalKey.c_str());
    return state == INSTALLSTATE_UNKNOWN ? INSTALLSTATE_ABSENT : state;
  };
  m_currentState = read(m_part->GetSameProductState());
  m_upgradeInstalledState = read(m_part->GetLowerProductState());
}

bool CFeature::EvaluatesTrue(const wchar_t* condition) const {
  // Only the answer 1 counts as true; without a session the result is false.
  return m_session && m_session->EvaluateCondition(condition) == 1;
}

void CFeature::ReadDirectoryBrowseDisabled() {
  m_directoryBrowseDisabled = 0;
  if (!m_queryCache || !m_session) return;
  MsiSmartPtr<MsiDatabase> database = m_queryCache->GetSessionDatabase(m_session);
  if (!m_queryCache->HasDisableDirectoryBrowse(database)) return;
  if (const std::wstring* condition = m_queryCache->FindDisableDirectoryBrowseCondition(database, m_key)) {
    try {
      if (EvaluatesTrue(condition->c_str())) m_directoryBrowseDisabled = 1;
    } catch (const MsiInstallerError&) {
      // a faulty condition leaves browsing allowed
    }
  }
}

// Returns the first sibling that must follow this feature, or null to append. The list must
// already be sorted by display, then key. Display 4, key "b" among (2,"x"), (4,"a"), (4,"c") gives
// (4,"c"). A full tie goes after the existing entry.
CFeature* CFeature::FindInsertPosition(CFeature* first) const {
  for (CFeature* sibling = first; sibling; sibling = sibling->m_nextSibling) {
    if (sibling->m_display > m_display) return sibling;
    // Code unit by code unit, unsigned: "B" sorts before "a".
    if (sibling->m_display == m_display && sibling->m_key > m_key) return sibling;
  }
  return nullptr;
}

void CFeature::AddChildSorted(CFeature* child) {
  // A node that already has children is not detached either, so a tree has to be linked from the
  // top down.
  if (!child || !child->IsDetached()) return;
  if (!m_firstChild) {
    m_firstChild = child;
    child->m_parent = this;
    return;
  }
  if (CFeature* before = child->FindInsertPosition(m_firstChild))
    before->InsertBefore(child);
  else
    GetLastChild()->InsertAfter(child);
}

void CFeature::InsertBefore(CFeature* feature) {
  feature->m_parent = m_parent;
  feature->m_nextSibling = this;
  feature->m_previousSibling = m_previousSibling;
  // The old neighbour must be relinked before m_previousSibling changes; in the other order the
  // new feature would become its own next sibling.
  if (m_previousSibling) m_previousSibling->m_nextSibling = feature;
  m_previousSibling = feature;
  // Top-level features have no parent to record the head of their list, so GetFirstSibling finds
  // it by walking back.
  if (m_parent && m_parent->m_firstChild == this) m_parent->m_firstChild = feature;
}

void CFeature::InsertAfter(CFeature* feature) {
  feature->m_parent = m_parent;
  feature->m_previousSibling = this;
  feature->m_nextSibling = m_nextSibling;
  // As in InsertBefore, the old neighbour is updated while m_nextSibling still points to it.
  if (m_nextSibling) m_nextSibling->m_previousSibling = feature;
  m_nextSibling = feature;
}

CFeature* CFeature::GetFirstSibling() const {
  const CFeature* f = this;
  while (f->m_previousSibling) f = f->m_previousSibling;
  return const_cast<CFeature*>(f);
}

CFeature* CFeature::GetLastSibling() const {
  const CFeature* f = this;
  while (f->m_nextSibling) f = f->m_nextSibling;
  return const_cast<CFeature*>(f);
}

CFeature* CFeature::GetLastChild() const { return m_firstChild ? m_firstChild->GetLastSibling() : nullptr; }

CFeature* CFeature::GetRoot() const {
  const CFeature* f = this;
  while (f->m_parent) f = f->m_parent;
  return const_cast<CFeature*>(f);
}

CFeature* CFeature::GetNextChild(const CFeature* child) const { return child ? child->m_nextSibling : m_firstChild; }

CFeature* CFeature::GetNextDescendant(const CFeature* previous) const {
  if (!previous) return m_firstChild;
  if (previous->m_firstChild) return previous->m_firstChild;
  // Climbs until an ancestor has a next sibling, stopping at this feature so the walk stays in its
  // subtree. With children A (child A1) and B, the order is A, A1, B, null.
  for (const CFeature* f = previous; f && f != this; f = f->m_parent)
    if (f->m_nextSibling) return f->m_nextSibling;
  return nullptr;
}

CFeature* CFeature::GetNextInTree() const {
  if (m_firstChild) return m_firstChild;
  // Unlike GetNextDescendant, this climbs past the top and goes on to the next top-level feature,
  // so starting at the first one visits the whole tree.
  for (const CFeature* f = this; f; f = f->m_parent)
    if (f->m_nextSibling) return f->m_nextSibling;
  return nullptr;
}

CFeature* CFeature::GetPreviousInTree() const {
  if (!m_previousSibling) return m_parent;
  // The predecessor in depth-first order is the deepest last descendant of the previous sibling:
  // if A has child A1 and B follows A, B's predecessor is A1.
  CFeature* f = m_previousSibling;
  while (CFeature* last = f->GetLastChild()) f = last;
  return f;
}

bool CFeature::IsDescendant(const CFeature* feature) const {
  // Starts at the parent, so a feature is not its own descendant.
  for (const CFeature* f = feature ? feature->m_parent : nullptr; f; f = f->m_parent)
    if (f == this) return true;
  return false;
}

bool CFeature::IsAncestor(const CFeature* feature) const { return feature && feature->IsDescendant(this); }

int CFeature::GetCurrentState() const {
  if (!IsFakeFeature(-1)) return m_currentState;
  // A fake feature reports the best state among its children, found recursively. Children Absent,
  // Source and Local rank 1, 3 and 4, giving Local. If no child has a rank, its own state stands.
  int best = 0, state = m_currentState;
  for (CFeature* child = m_firstChild; child; child = child->m_nextSibling) {
    const int childState = child->GetCurrentState();
    if (Rank(childState) > best) {
      best = Rank(childState);
      state = childState;
    }
  }
  return state;
}

int CFeature::GetActionState() const {
  return model::Application().IsSpecFileGenerationMode() ? m_specFileOutputState : m_actionState;
}

int CFeature::GetLevelState(int installLevel) const {
  // Level 0 means disabled at any install level, hence the separate test; level 100 at install
  // level 100 is still selected.
  return m_level != 0 && m_level <= installLevel ? INSTALLSTATE_DEFAULT : INSTALLSTATE_ABSENT;
}

int CFeature::GetSourcePreference() const {
  // Favoring source wins when both bits are set.
  if (m_attributes & kFavorSource) return 1;
  return (m_attributes & kFollowParent) ? 2 : 0;
}

bool CFeature::IsHidden(bool displayOnly) const {
  for (const CFeature* f = this; f; f = f->m_parent) {
    if (f->m_display == 0) return true;
    // A level of 0 hides the feature and everything below it, unless the spec file asks for that
    // level-0 feature as Local. With displayOnly, levels are ignored.
    if (!displayOnly && f->m_level == 0 && f->m_specFileState != INSTALLSTATE_LOCAL) return true;
  }
  return false;
}

CFeature* CFeature::GetVisibleAncestor() {
  // Starts with the feature itself and tests only each node's own display and level, so a hidden
  // node further up does not rule out the result.
  for (CFeature* f = this; f; f = f->m_parent)
    if (f->m_display != 0 && f->m_level != 0) return f;
  return nullptr;
}

bool CFeature::IsVisibleAndExpanded() const {
  if (IsHidden(false)) return false;
  // Every ancestor must be expanded, but the feature's own expansion does not matter.
  for (const CFeature* f = m_parent; f; f = f->m_parent)
    if (f->IsHidden(false) || !f->IsExpandedOrFake()) return false;
  return true;
}

bool CFeature::HasVisibleChild() const {
  for (CFeature* child = m_firstChild; child; child = child->m_nextSibling)
    if (!child->IsHidden(false)) return true;
  return false;
}

bool CFeature::HasTransitiveAttribute() const {
  for (const CFeature* f = this; f; f = f->m_parent)
    if (f->m_transitiveAttributes & 1) return true;
  return false;
}

bool CFeature::HasAncestorWithAbsentSpecState() const {
  for (const CFeature* f = m_parent; f; f = f->m_parent)
    if (f->m_specFileState == INSTALLSTATE_ABSENT) return true;
  return false;
}

int CFeature::GetPartInstallState() const {
  switch (m_kind) {
    case kThirdParty:
      // The third-party state comes from the feature itself, not from a product: Local, Source and
      // Default all count as installed.
      if (m_currentState >= INSTALLSTATE_LOCAL) return INSTALLSTATE_DEFAULT;
      return m_currentState == INSTALLSTATE_ADVERTISED ? INSTALLSTATE_ADVERTISED : -1;
    case kInstalledProduct:
      return INSTALLSTATE_DEFAULT;
    default:
      break;
  }
  if (m_part) return m_part->GetSameProductState();
  // Without a part of its own, the feature sums up its descendants' parts. One installed product
  // decides at once; Advertised is only remembered, because a later part may still be installed.
  int result = -1;
  for (const CFeature* f = GetNextDescendant(nullptr); f; f = GetNextDescendant(f)) {
    if (!f->m_part) continue;
    const int state = f->m_part->GetSameProductState();
    if (state == INSTALLSTATE_DEFAULT) return INSTALLSTATE_DEFAULT;
    if (state == INSTALLSTATE_ADVERTISED) result = INSTALLSTATE_ADVERTISED;
  }
  return result;
}

bool CFeature::IsTransitive() {
  if (!m_transitive) return false;
  if (m_transitiveCondition.empty()) return true;
  // The condition is evaluated on first need and the answer kept, so later property changes go
  // unnoticed until Populate runs again. Without a session it counts as false.
  if (m_transitiveConditionResult == 2)
    m_transitiveConditionResult = m_session ? m_session->EvaluateCondition(m_transitiveCondition.c_str()) : 0;
  return m_transitiveConditionResult == 1;
}

bool CFeature::InTransitiveChain() {
  for (CFeature* f = this; f; f = f->m_parent)
    if (f->IsTransitive()) return true;
  return false;
}

bool CFeature::TransitiveChainInstalled() {
  // Looks at the ancestors below the root; a root examines itself. Fake nodes are skipped, an
  // installed node settles it as true, and an absent node that is not transitive settles it as
  // false. Only if every node passes does the root decide.
  CFeature* node = m_parent ? m_parent : this;
  for (; node->m_parent; node = node->m_parent) {
    if (node->IsFakeFeature(-1)) continue;
    if (node->m_currentState > INSTALLSTATE_ABSENT) return true;
    if (!node->IsTransitive()) return false;
  }
  return node->IsTransitive() || node->IsFakeFeature(-1);
}

bool CFeature::IsTransitiveRemovable() {
  return IsTransitiveChainKept() && (IsTransitive() || !GetRoot()->IsTransitive());
}

void CFeature::UpdateValidStates() {
  if (m_kind == kThirdParty) return;
  if (m_kind == kInstalledProduct) {
    // Valid states hold one bit per install state. Only the Local bit is set here, so CanAdvertise
    // is false.
    m_validStates = 1 << INSTALLSTATE_LOCAL;
    return;
  }
  try {
    m_validStates = static_cast<int>(m_session->GetFeatureValidStates(m_key.c_str()));
  } catch (const MsiInstallerError& e) {
    m_validStates = 0;
    // The selection manager is not ready yet: every state.
    const MsiSmartPtr<MsiRecord>& record = e.GetErrorRecord();
    // 62 is 2+4+8+16+32, the bits for states 1 (Advertised) to 5 (Default).
    if (e.GetErrorCode() == ERROR_INVALID_HANDLE_STATE && record && record->GetHandle() &&
        record->GetIntegerOrDefault(1, 0) == 2731)
      m_validStates = 62;
    // Zero here means some other error, which goes on to the caller unchanged.
    if (m_validStates == 0) throw;
  }
}

bool CFeature::GetDirectoryValue(std::wstring& value) {
  if (!m_directory.empty()) {
    try {
      m_directoryValue = m_session->GetTargetPath(m_directory.c_str()).c_str();
    } catch (const MsiInstallerError& e) {
      // An unresolved directory counts as having no path, and clearing the value keeps an older
      // path from being returned. Other errors propagate.
      if (e.GetErrorCode() != ERROR_DIRECTORY) throw;
      m_directoryValue.clear();
    }
  }
  value = m_directoryValue;
  return !value.empty();
}

void CFeature::SetDirectory(const wchar_t* path) {
  if (m_directory.empty()) return;
  const std::wstring text = Text(path);
  // Only a change from the last path read or set here is logged.
  if (text != m_directoryValue)
    model::Application().SetDetailedLogDirectoryFeatureItem(m_key.c_str(), m_directory.c_str(), text.c_str());
  m_directoryValue = text;
  m_session->SetTargetPath(m_directory.c_str(), text.c_str());
}

CFeature* CFeature::FindFeature(const wchar_t* key) {
  const std::wstring wanted = Text(key);
  // Going to the root and then to its first sibling makes the search cover all top-level features,
  // whichever node it is called on.
  for (CFeature* f = GetRoot()->GetFirstSibling(); f; f = f->GetNextInTree())
    if (f->m_key == wanted) return f;
  throw ObjectNotFound(__FILE__, __LINE__, typeid(CFeature), L"Feature Name", wanted.c_str(),
                       L"%1 object lookup by %2 failed to find object %3");
}

CFeature::LinkedDistFakeFeature& CFeature::GetLinkedDistFakeFeature() const {
  // Callers should test HasLinkedDistFakeFeature first where the choices may be missing.
  if (!m_linkedDistFakeFeature)
    throw ObjectNotFound(__FILE__, __LINE__, typeid(LinkedDistFakeFeature), L"<None>", L"<None>", nullptr);
  return *m_linkedDistFakeFeature;
}

int CFeature::GetInstalledDottedFeatureState() {
  if (!m_part || !m_part->IsUpgrading()) return 0;
  // Keys are compared without the part after their last dot, so "Core.2" matches an installed
  // "Core.1" and also a plain "Core".
  const size_t dot = m_key.rfind(L'.');
  if (dot == std::wstring::npos) return -1;
  const std::wstring base = m_key.substr(0, dot);
  const CPart::UpgradeModes& modes = m_part->GetUpgradeModes();
  for (size_t i = 0; i < modes.GetCount(); ++i) {
    const std::wstring& product = modes.GetAt(i)->productCode;
    // Windows Installer feature names have at most 38 characters, plus the terminator.
    wchar_t feature[39], parent[39];
    for (DWORD index = 0; MsiEnumFeaturesW(product.c_str(), index, feature, parent) == ERROR_SUCCESS; ++index) {
      std::wstring name = feature;
      if (const size_t last = name.rfind(L'.'); last != std::wstring::npos) name.resize(last);
      if (name != base) continue;
      const INSTALLSTATE state = MsiQueryFeatureStateW(product.c_str(), feature);
      // The first matching feature that is Local or Absent decides. Any other state, such as
      // Advertised, lets the search go on to further features and products.
      if (state == INSTALLSTATE_LOCAL) return 1;
      if (state == INSTALLSTATE_ABSENT) return 0;
    }
  }
  return -1;
}

void CFeature::ResetRequestState() {
  m_requestPriority = 0;
  m_requestedState = m_actionState = m_lastUserRequest = INSTALLSTATE_ABSENT;
  // The constructor also calls this, when there is no menu yet, so both the kind and the pointer
  // are checked.
  if (m_kind == kLinkedDistribution && m_linkedDistFakeFeature)
    m_linkedDistFakeFeature->SelectItem(static_cast<size_t>(m_linkedDistFakeFeature->GetDefaultItemIndex()));
}

void CFeature::ApplyConditionTable(const MsiSmartPtr<MsiDatabase>& database) {
  if (!m_queryCache->HasConditionTable(database)) return;
  MsiSmartPtr<MsiView> view = m_queryCache->GetConditionQuery(database);
  view->Execute(model::Parameter(m_key));
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    // The last row that holds wins, except that level 0 ends the loop: true rows 100, 0, 50 give
    // 0, while 100, 50 give 50. If none holds, the level stays. Unlike in ApplyDisplayTable,
    // evaluation errors are not caught.
    if (!EvaluatesTrue(row->GetStringValue(1).c_str())) continue;
    m_level = row->GetInteger(2);
    if (m_level == 0) break;
  }
}

void CFeature::ApplyDisplayTable(const MsiSmartPtr<MsiDatabase>& database) {
  if (!m_queryCache->HasFeatureDisplay(database)) return;
  MsiSmartPtr<MsiView> view = m_queryCache->GetFeatureDisplayQuery(database);
  view->Execute(model::Parameter(m_key));
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    const std::wstring condition = row->GetStringValue(1).c_str();
    bool holds = false;
    try {
      holds = EvaluatesTrue(condition.c_str());
    } catch (const MsiInstallerError&) {
      model::LogLine(model::kLogInfo, L"ERROR! Feature: " + m_key + L" Condition: " + condition +
                                          L" The conditional expression has a syntax error in the ZQFeatureDisplay "
                                          L"table" +
                                          OstraToolbox::GetCurrentTimeString() + L" ---");
      // A faulty condition costs only its own row; later rows still apply.
      continue;
    }
    if (!holds) continue;
    // A row with the low bit set leaves the display alone. Otherwise the last row that holds sets
    // it, and an empty display value becomes 0, which hides the feature and its subtree.
    if (row->GetIntegerOrDefault(3, 0) & 1)
      m_keepsOwnState = 1;
    else
      m_display = row->GetIntegerOrDefault(2, 0);
  }
}
