// One node of the feature tree: a Feature row of the merged package with its
// part, kind, install states and tree links, or a fake feature (a grouping
// node, a linked distribution with a menu of choices, a placeholder for an
// installed product, another vendor's installer).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/feature_subset.h"
#include "msi/msi_object.h"
#include "windows.h"

class CPart;
class CBrokenDependency;
class CLinkedDistribution;
class FeatureQueryCache;
class RequestChangeQueue;
class FeatureRequestChange;

class CFeature;
// The features a walk over dependencies has passed.
using VisitedFeatureSet = std::set<CFeature*>;

class CFeature {
 public:
  enum Kind { kOrdinary = 0, kNoPart = 1, kLinkedDistribution = 2, kInstalledProduct = 3, kThirdParty = 4 };
  // Attributes bits.
  enum : int { kFavorSource = 1, kFollowParent = 2, kDisallowAdvertise = 8, kUIDisallowAbsent = 16 };

  class LinkedDistFakeFeature;

  CFeature();
  virtual ~CFeature();
  CFeature(const CFeature&) = delete;
  CFeature& operator=(const CFeature&) = delete;

  void Populate(const wchar_t* key, const wchar_t* originalKey, const wchar_t* title, const wchar_t* description,
                int display, int level, const wchar_t* directory, int attributes, bool transitive,
                int transitiveAttributes, const wchar_t* transitiveCondition, CPart* part, MsiSession* session,
                int specFileState, bool placeholder, FeatureQueryCache* queryCache);

  // Tree links.
  bool IsDetached() const { return !m_parent && !m_firstChild && !m_nextSibling && !m_previousSibling; }
  // Links a detached child among the children in sibling order; a child
  // that is not detached is ignored.
  void AddChildSorted(CFeature* child);
  void InsertBefore(CFeature* feature);
  void InsertAfter(CFeature* feature);
  CFeature* GetParent() const { return m_parent; }
  CFeature* GetFirstChild() const { return m_firstChild; }
  CFeature* GetNextSibling() const { return m_nextSibling; }
  CFeature* GetPreviousSibling() const { return m_previousSibling; }
  CFeature* GetFirstSibling() const;
  CFeature* GetLastSibling() const;
  CFeature* GetLastChild() const;
  CFeature* GetRoot() const;
  CFeature* GetNextChild(const CFeature* child) const;
  // Depth-first over this feature's subtree; null gives the first child.
  CFeature* GetNextDescendant(const CFeature* previous) const;
  CFeature* GetNextInTree() const;
  CFeature* GetPreviousInTree() const;
  bool IsDescendant(const CFeature* feature) const;
  bool IsParent(const CFeature* feature) const { return feature && m_parent == feature; }
  bool HasSameParent(const CFeature* feature) const { return feature && m_parent == feature->m_parent; }
  bool IsAncestor(const CFeature* feature) const;
  bool HasChild(const CFeature* feature) const { return feature && feature->m_parent == this; }

  // States and attributes.
  bool IsFakeFeature(int kind) const { return kind == -1 ? m_kind != kOrdinary : m_kind == kind; }
  int GetKind() const { return m_kind; }
  int GetCurrentState() const;
  int GetActionState() const;
  int GetRequestState() const { return m_requestPriority > 0 ? m_requestedState : m_actionState; }
  int GetUpgradeInstalledState() const { return m_upgradeInstalledState; }
  int GetLevelState(int installLevel) const;
  bool IsExpanded() const { return (m_display & 1) != 0; }
  bool IsExpandedOrFake() const { return IsExpanded() || IsFakeFeature(-1); }
  bool IsAbsentAllowed() const { return (m_attributes & kUIDisallowAbsent) == 0; }
  void DisallowAbsent() { m_attributes |= kUIDisallowAbsent; }
  int GetSourcePreference() const;
  bool CanAdvertise() const { return (m_validStates & (1 << INSTALLSTATE_ADVERTISED)) != 0; }
  bool IsHidden(bool displayOnly) const;
  CFeature* GetVisibleAncestor();
  bool IsVisibleAndExpanded() const;
  bool HasVisibleChild() const;
  bool HasTransitiveAttribute() const;
  bool HasAncestorWithAbsentSpecState() const;
  int GetPartInstallState() const;

  // Transitive conditions.
  bool IsTransitive();
  bool InTransitiveChain();
  bool TransitiveChainInstalled();
  bool IsTransitiveChainKept() { return InTransitiveChain() && TransitiveChainInstalled(); }
  bool IsTransitiveRemovable();

  void UpdateValidStates();
  int GetValidStates() const { return m_validStates; }
  // The directory's target path; true when it is not empty.
  bool GetDirectoryValue(std::wstring& value);
  void SetDirectory(const wchar_t* path);

  // The first feature of the whole tree with exactly this key; ObjectNotFound.
  CFeature* FindFeature(const wchar_t* key);
  LinkedDistFakeFeature& GetLinkedDistFakeFeature() const;
  bool HasLinkedDistFakeFeature() const { return m_linkedDistFakeFeature != nullptr; }
  // 1 installed locally, 0 absent (or no upgrading part), -1 undecided.
  int GetInstalledDottedFeatureState();

  void ResetRequestState();
  // In spec-file generation mode only: every feature of the tree back to no
  // request, output state Default, display from the tables.
  void ResetForSpecFileGeneration();
  void PrepareForSpecFileGeneration() { ResetForSpecFileGeneration(); }
  // Table rules the request engine applies.
  void ApplyConditionTable(const MsiSmartPtr<MsiDatabase>& database);
  void ApplyDisplayTable(const MsiSmartPtr<MsiDatabase>& database);
  // Local or Absent for a linked-distribution feature; false for other kinds.
  bool SetLinkedDistributionState(int state);

  // Where a feature query does not apply.
  static bool ReturnFalse() { return false; }
  // The costing abort event, made by the first feature constructed.
  static void AbortCosting();
  static HANDLE GetCostingAbortEvent();

  // The request engine.
  // Request priorities.
  enum : int { kNoPriority = 0, kLevelPriority = 1, kInstalledLevelPriority = 2, kRulePriority = 3, kUserPriority = 4 };
  // SetRequest answers.
  enum : int { kConflict = 0, kAccepted = 1, kChanged = 2 };
  // One feature a dependency names: the subset's dependency flags and the
  // feature's attributes in the subset.
  struct DependencyEntry {
    CFeature* feature = nullptr;
    unsigned flags = 0;
    unsigned attributes = 0;
    bool operator<(const DependencyEntry& other) const;
  };
  using DependencyEntries = std::vector<DependencyEntry>;
  using SelectedDependencies = std::set<DependencyEntry>;
  // Called for every feature a commit changes.
  using Observer = void (*)(CFeature* feature, void* context);

  int SetRequest(int state, int priority, bool recordAsUser);
  void ClearRequest();
  void ClearAllRequests();
  int GetStateForRequestType(int type);
  int GetSpecFileSubtreeState(int installLevel);
  int GetInstallLevelState(int installLevel);
  // The user's request; the resulting action state (in spec-file generation
  // mode the output state).
  int RequestState(int type, bool subtree, Observer observer = nullptr, void* context = nullptr);
  // False when the requests could not be resolved; nothing is committed then.
  bool RequestStateInternal(int type, bool subtree, Observer observer = nullptr, void* context = nullptr);
  void ApplyInstallLevel(int installLevel);
  bool ResolveRequestQueue(RequestChangeQueue& queue, int installLevel = 0);
  // 0 a new level was appended, 1 conflict, 2 settled.
  int ProcessRequestChange(RequestChangeQueue& queue, int installLevel);
  void CommitRequests(Observer observer = nullptr, void* context = nullptr);
  // Reason 1 the part is refused, 2 a needed dependency is blocked, 3 the
  // base part is refused.
  bool IsBlocked(int* reason = nullptr);
  void AddDependency(const CFeatureSubsetOr& dependency);
  void AddSubsetDependency(const std::vector<CFeatureSubsetDependency>& subsets);
  // A dependency on one subset.
  void AddSubsetDependency(const FeatureAttributeMap& subset, unsigned flags) {
    AddSubsetDependency({CFeatureSubsetDependency{subset, flags}});
  }
  int CountDependents(int flags);
  int CountRequestedDependents(bool withChildren, bool excludeOwnSubtree);
  bool IsHeldByInstalledProducts();
  bool HasDependentBlockedByPart();
  bool NoDependentIsInstalledProduct();
  size_t CollectVisibleDependents(std::set<CFeature*>& visible);
  bool IsOnFirstDependentChain(const CFeature* other) const;
  void DisableLevelZeroDependents(std::set<CFeature*>& visited);
  const std::vector<CFeatureSubsetOr>& GetDependencies() const { return m_dependencies; }
  DependencyEntries::const_iterator DependentsBegin() const { return m_dependents.begin(); }
  DependencyEntries::const_iterator DependentsEnd() const { return m_dependents.end(); }
  const DependencyEntries& GetDependents() const { return m_dependents; }
  SelectedDependencies::const_iterator SelectedDependenciesBegin() const { return m_selectedDependencies.begin(); }
  SelectedDependencies::const_iterator SelectedDependenciesEnd() const { return m_selectedDependencies.end(); }
  int GetRequestPriority() const { return m_requestPriority; }
  int GetRequestedState() const { return m_requestedState; }
  int GetLastUserRequest() const { return m_lastUserRequest; }
  int GetSpecFileOutputState() const { return m_specFileOutputState; }
  int GetChanged() const { return m_changed; }
  bool IsChanged() const { return m_changed != 0; }

  // Broken dependencies: records of the distribution's list, not owned.
  size_t AddBrokenDependency(CBrokenDependency* record);
  // Drops the links before the distribution recomputes its list.
  void ClearBrokenDependencies() { m_brokenDependencies.clear(); }
  CBrokenDependency* GetBrokenDependency(size_t index) const;
  size_t GetBrokenDependencyCount() const { return m_brokenDependencies.size(); }
  int CountUnsatisfiedBrokenDependencies();
  bool CanRepairBrokenDependencies() const;

  // Components and costs, in 512-byte units.
  using ComponentMap = std::map<std::wstring, std::set<CFeature*>>;
  void CollectComponents(const MsiSmartPtr<MsiDatabase>& database, ComponentMap& components);
  int GetComponentCount();
  bool CanInstallLocal();
  bool CanRunFromSource();
  void ComputeCosts(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* component, const wchar_t* condition,
                    int attributes, int& installedState, int& requestedState, CFeature** feature, bool keepEvent);
  void GetComponentStates(const MsiSmartPtr<MsiDatabase>& database, const wchar_t* component, int& installedState,
                          int& requestedState, CFeature** feature, bool keepEvent);
  // `drives`, when given, gets the figures per drive.
  void EnumComponentCosts(const MsiSmartPtr<MsiDatabase>& database, const ComponentMap& components, int64_t& total,
                          model::DriveCostTable* drives = nullptr);
  // Mode 0 the feature, 1 with its hidden children, 2 its whole subtree.
  int ComputeCost(int mode, bool keepEvent, model::DriveCostTable* drives = nullptr);
  int GetCost(bool keepEvent = false) { return ComputeCost(0, keepEvent); }
  int GetCostWithHiddenChildren(bool keepEvent = false);
  int GetSubtreeCost(bool keepEvent = false) { return ComputeCost(2, keepEvent); }

  const std::wstring& GetKey() const { return m_key; }
  const std::wstring& GetOriginalKey() const { return m_originalKey; }
  const std::wstring& GetTitle() const { return m_title; }
  const std::wstring& GetDescription() const { return m_description; }
  const std::wstring& GetDirectory() const { return m_directory; }
  // The distribution's answers about the feature's own rows.
  bool IsDisplayedByTables(int* display) const;
  bool IsDisabledByKvx() const;
  int GetDisplay() const { return m_display; }
  int GetLevel() const { return m_level; }
  int GetAttributes() const { return m_attributes; }
  bool KeepsOwnState() const { return m_keepsOwnState != 0; }
  bool HasTransitiveRow() const { return m_transitive != 0; }
  int GetTransitiveAttributes() const { return m_transitiveAttributes; }
  const std::wstring& GetTransitiveCondition() const { return m_transitiveCondition; }
  CPart* GetPart() const { return m_part; }
  MsiSession* GetSession() const { return m_session; }
  int GetSpecFileState() const { return m_specFileState; }
  bool IsDirectoryBrowseDisabled() const { return m_directoryBrowseDisabled != 0; }

 private:
  friend class CFeatureTree;
  CFeature* FindInsertPosition(CFeature* first) const;
  void ReadInstalledStates();
  void ReadDirectoryBrowseDisabled();
  bool EvaluatesTrue(const wchar_t* condition) const;
  // Fake features (kinds 2 and 4).
  static LinkedDistFakeFeature* CreateLinkedDistFakeFeature(MsiSession* session, const wchar_t* key, CFeature* feature,
                                                            bool specFileAbsent, FeatureQueryCache* queryCache);
  void SetupThirdPartyInstall();
  bool HasThirdPartyCurrentConditions();

  friend class FeatureRequestChange;
  friend class RequestChangeQueue;
  // Undo journal of the resolution in progress.
  void Remember();
  void RefreshSelectedDependencies(const FeatureRequestChange& change);
  int ProcessGoingAway(const FeatureRequestChange& change, int passPriority, int installLevel,
                       std::vector<FeatureRequestChange>& next);
  int ProcessComingIn(FeatureRequestChange& change, int passPriority, int installLevel,
                      std::vector<FeatureRequestChange>& next);
  bool IsPartRefused(std::set<CFeature*>& visited);
  bool IsDependencyBlocked(std::set<CFeature*>& visited);
  bool IsBasePartRefused(std::set<CFeature*>& visited);
  int CountDependentsFrom(int flags, const CFeature* reference);
  int CountRequestedDependentsFrom(bool withChildren, bool exclude, const CFeature* reference);
  MsiSmartPtr<MsiDatabase> Database() const;

  std::wstring m_key, m_originalKey, m_title, m_description, m_directory;
  int m_display = 0;
  int m_level = 0;
  int m_attributes = 0;
  BYTE m_keepsOwnState = 0;
  int m_validStates = 0;
  std::wstring m_directoryValue;
  CPart* m_part = nullptr;
  std::unique_ptr<LinkedDistFakeFeature> m_linkedDistFakeFeature;
  BYTE m_transitive = 0;
  int m_transitiveAttributes = 0;
  std::wstring m_transitiveCondition;
  int m_transitiveConditionResult = 2;
  int m_kind = kOrdinary;
  int m_currentState = INSTALLSTATE_ABSENT;
  int m_actionState = INSTALLSTATE_ABSENT;
  int m_requestedState = INSTALLSTATE_ABSENT;
  int m_lastUserRequest = INSTALLSTATE_ABSENT;
  int m_specFileState = -1;
  int m_upgradeInstalledState = INSTALLSTATE_ABSENT;
  int m_requestPriority = 0;
  int m_changed = 0;
  CFeature *m_parent = nullptr, *m_firstChild = nullptr, *m_nextSibling = nullptr, *m_previousSibling = nullptr;
  MsiSession* m_session = nullptr;
  BYTE m_directoryBrowseDisabled = 0;
  int m_componentCount = -1;
  int m_specFileOutputState = INSTALLSTATE_DEFAULT;
  FeatureQueryCache* m_queryCache = nullptr;
  int m_thirdPartyHasCurrentConditions = -1;
  std::vector<CFeatureSubsetOr> m_dependencies;
  SelectedDependencies m_selectedDependencies;
  DependencyEntries m_dependents;
  std::vector<CBrokenDependency*> m_brokenDependencies;
};

// The choices of a linked-distribution feature.
class CFeature::LinkedDistFakeFeature {
 public:
  struct Item {
    std::wstring title;
    int type = 0;
    int level = 0;
  };
  explicit LinkedDistFakeFeature(CFeature* owner) : m_owner(owner) {}
  virtual ~LinkedDistFakeFeature() = default;

  // ValueOutOfRange for an index past the items.
  const Item& GetItem(size_t index) const;
  int GetItemType(size_t index) const { return GetItem(index).type; }
  int GetItemLevel(size_t index) const { return GetItem(index).level; }
  size_t GetItemCount() const { return m_items.size(); }
  int GetSelectedItem() const { return m_selected; }
  CLinkedDistribution* GetLinkedDistribution() const { return m_distribution; }
  int GetDefaultItemIndex() const;
  void SelectItem(size_t index);
  bool generation = false;

 private:
  friend class CFeature;
  CFeature* m_owner;
  CLinkedDistribution* m_distribution = nullptr;
  std::vector<Item> m_items;
  int m_selected = 0;
  int m_defaultIndex = -1;
  int m_menuDefaultIndex = 0;
  int m_lastType0Index = 0;
};
