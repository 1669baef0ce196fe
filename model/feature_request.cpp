// The feature request engine: requests with priorities, their propagation
// to parents, children, dependencies and dependents, the search over the
// dependencies' alternatives, and the commit into the action states.
#include "model/feature_request.h"

#include <algorithm>

#include "model/feature_query_cache.h"
#include "model/internal.h"
#include "model/part.h"
#include "model/services.h"

namespace {

// The resolution whose journal records the requests made; one per thread.
thread_local RequestChangeQueue* g_activeQueue = nullptr;

// A resolution that has not settled after this many processed levels gives
// up: the search over alternatives is exponential in the worst case.
constexpr unsigned kMaxResolutionSteps = 100000;

// Default counts as installing because it leaves the choice between Local and Source to the
// feature; Advertised does not, since it puts no files in place.
bool Installs(int state) {
  return state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE || state == INSTALLSTATE_DEFAULT;
}

bool Generating() { return model::Application().IsSpecFileGenerationMode(); }

// Every feature of the tree the feature is in, depth-first from the first
// top-level feature.
template <typename Visit>
void ForEachInTree(CFeature* any, Visit visit) {
  for (CFeature* f = any->GetRoot()->GetFirstSibling(); f; f = f->GetNextInTree()) visit(f);
}

// The feature and every feature reachable through the dependents, each once.
template <typename Visit>
bool AnyReachableDependent(CFeature* start, bool withStart, Visit visit) {
  // The start is marked as seen before the walk, so a dependency cycle leading back to it neither
  // visits it twice nor loops. The walk stops at the first visit that returns true, which callers
  // use either as a search or, by returning false throughout, as a full traversal.
  std::set<CFeature*> seen{start};
  std::vector<CFeature*> pending{start};
  while (!pending.empty()) {
    CFeature* f = pending.back();
    pending.pop_back();
    if ((f != start || withStart) && visit(f)) return true;
    for (const auto& entry : f->GetDependents())
      if (seen.insert(entry.feature).second) pending.push_back(entry.feature);
  }
  return false;
}

}  // namespace

// Flags and attributes take part in the order, so one feature reached under different flags stays
// as separate entries in the set of selected dependencies. std::less gives unrelated pointers a
// total order, which the plain operator does not promise.
bool CFeature::DependencyEntry::operator<(const DependencyEntry& other) const {
  if (feature != other.feature) return std::less<CFeature*>()(feature, other.feature);
  if (flags != other.flags) return flags < other.flags;
  return attributes < other.attributes;
}

// Dependencies without alternatives are left out, so position 0 is a valid index for each choice
// kept. The choices point into the feature's m_dependencies, which therefore has to stay unchanged
// while this object is in use.
FeatureRequestChange::FeatureRequestChange(CFeature* feature, int priority, bool subtree)
    : m_feature(feature), m_priority(priority), m_subtree(subtree) {
  for (const CFeatureSubsetOr& dependency : feature->m_dependencies)
    if (!dependency.GetDependencies().empty()) m_choices.push_back({&dependency, 0});
}

void FeatureRequestChange::ResetChoices() {
  for (Choice& choice : m_choices) choice.position = 0;
}

// Counts through the combinations like an odometer whose first choice turns fastest. With two and
// three alternatives the positions run (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); the call after
// that returns false.
bool FeatureRequestChange::NextChoice() {
  for (size_t i = 0; i < m_choices.size(); ++i) {
    if (m_choices[i].position + 1 < m_choices[i].dependency->GetDependencies().size()) {
      ++m_choices[i].position;
      for (size_t j = 0; j < i; ++j) m_choices[j].position = 0;
      return true;
    }
  }
  // Wrapping back to the first combination lets RequestChangeList::NextAlternative carry over to
  // the next change, as one digit carries into the next.
  ResetChoices();
  return false;
}

void RequestChangeList::ResetChoices() {
  for (FeatureRequestChange& change : *this) change.ResetChoices();
}

// The changes of a level form one larger counter: a change that wraps is back at its first
// combination and the next one advances. False means that the whole level has been tried and
// stands at its start again.
bool RequestChangeList::NextAlternative() {
  for (FeatureRequestChange& change : *this)
    if (change.NextChoice()) return true;
  return false;
}

// Queues nest like a stack: the new one takes over the journaling and the destructor gives it back
// to the outer one. They must therefore be destroyed in the reverse order of their creation, on
// the thread that created them.
RequestChangeQueue::RequestChangeQueue() : m_outer(g_activeQueue) { g_activeQueue = this; }

RequestChangeQueue::~RequestChangeQueue() { g_activeQueue = m_outer; }

// Rolls back to a journal length noted earlier. The newest entry goes first, so a feature
// journaled several times ends with the values it had at the mark.
void RequestChangeQueue::Undo(size_t mark) {
  while (m_journal.size() > mark) {
    const Saved& saved = m_journal.back();
    saved.feature->m_requestedState = saved.requestedState;
    saved.feature->m_requestPriority = saved.priority;
    saved.feature->m_lastUserRequest = saved.lastUserRequest;
    saved.feature->m_specFileOutputState = saved.specFileOutputState;
    m_journal.pop_back();
  }
}

// Works from the deepest level outwards: undo what processing the level did, try its next
// combination, and drop the level when none is left. False means that no combination on any level
// remains, and the request has to be refused.
bool RequestChangeQueue::Backtrack() {
  // A failed branch leaves no requests behind, so the next one starts from
  // the state the level was reached with.
  while (!m_levels.empty()) {
    Undo(m_levels.back().m_mark);
    if (m_levels.back().NextAlternative()) return true;
    m_levels.pop_back();
  }
  return false;
}

// Must run before any of the four saved fields is changed, or Undo would restore the new value.
// Without an active queue it does nothing, so changes made outside a resolution are final.
void CFeature::Remember() {
  if (g_activeQueue)
    g_activeQueue->m_journal.push_back(
        {this, m_requestedState, m_requestPriority, m_lastUserRequest, m_specFileOutputState});
}

MsiSmartPtr<MsiDatabase> CFeature::Database() const {
  if (!m_queryCache || !m_session) return MsiSmartPtr<MsiDatabase>();
  return m_queryCache->GetSessionDatabase(m_session);
}

// Decides whether a request prevails over the one the feature already holds. kChanged tells the
// caller to queue the feature for propagation, kAccepted that nothing more follows, and kConflict
// that an equal or stronger request wants another state; a conflict leaves the feature untouched.
int CFeature::SetRequest(int state, int priority, bool recordAsUser) {
  if (priority == kNoPriority) return kConflict;
  int answer;
  // The comparison is strict, so among equal priorities the first request wins. A feature asked to
  // be Local at user priority answers a later Absent at user or rule priority with kConflict.
  if (m_requestPriority < priority) {
    Remember();
    m_requestPriority = priority;
    // Compared before the state is overwritten. A stronger request for the same state raises the
    // priority but answers kAccepted, so it is not propagated again.
    answer = state == m_requestedState ? kAccepted : kChanged;
    m_requestedState = state;
  } else if (priority == kLevelPriority) {
    // A default may still upgrade a pending removal or advertisement.
    answer = (m_requestedState == INSTALLSTATE_ABSENT && state != INSTALLSTATE_ABSENT) ||
                     (m_requestedState == INSTALLSTATE_ADVERTISED && Installs(state))
                 ? kChanged
                 : kAccepted;
    if (answer == kChanged) {
      Remember();
      m_requestedState = state;
    }
  } else if (priority == kInstalledLevelPriority) {
    // Defaults of installed features never conflict: when a request of at least this priority is
    // already there, they give way without touching it.
    return kAccepted;
  } else {
    answer = state == m_requestedState ? kAccepted : kConflict;
  }
  if (answer == kConflict) return answer;
  // A change above has already been journaled, but these two fields are about to change as well.
  // The second entry holds the new requested state; Undo pops it first and the earlier entry then
  // restores the old one.
  if (recordAsUser || (answer == kChanged && Generating())) Remember();
  if (recordAsUser) m_lastUserRequest = m_requestedState;
  if (answer == kChanged && Generating()) m_specFileOutputState = m_requestedState;
  return answer;
}

// Nothing is journaled here, so the clearing cannot be undone. It belongs before a resolution, not
// inside one.
void CFeature::ClearRequest() {
  m_requestPriority = kNoPriority;
  m_requestedState = INSTALLSTATE_UNKNOWN;
}

void CFeature::ClearAllRequests() {
  ForEachInTree(this, [](CFeature* f) {
    if (f->m_kind != kLinkedDistribution) f->ClearRequest();
  });
}

// Translates what is asked for into a state this feature can really take. Callers pass their wish
// through here before SetRequest, so the states compared there are already the achievable ones.
int CFeature::GetStateForRequestType(int type) {
  // Install level 0 disables a feature whatever is requested, except when the spec file state says
  // Local.
  if (m_level == 0 && m_specFileState != INSTALLSTATE_LOCAL) return INSTALLSTATE_ABSENT;
  if (type == INSTALLSTATE_ADVERTISED) return CanAdvertise() ? INSTALLSTATE_ADVERTISED : INSTALLSTATE_ABSENT;
  // The range test relies on the numeric order Local 3, Source 4, Default 5. The unset values -1
  // and -7 thus fall to Absent as well.
  if (type < INSTALLSTATE_LOCAL || type > INSTALLSTATE_DEFAULT) return INSTALLSTATE_ABSENT;
  int preference = GetSourcePreference();
  if (preference == 2 && m_parent) {
    CFeature* last = nullptr;
    for (CFeature* a = m_parent; a && a->GetSourcePreference() == 2; a = a->m_parent) last = a;
    if (last) preference = last->GetRequestState() == INSTALLSTATE_SOURCE ? 1 : 0;
  }
  switch (type) {
    case INSTALLSTATE_LOCAL:
      return INSTALLSTATE_LOCAL;
    case INSTALLSTATE_SOURCE:
      // A feature that cannot run from source is installed locally instead of being refused.
      return CanRunFromSource() ? INSTALLSTATE_SOURCE : INSTALLSTATE_LOCAL;
    default:
      return preference == 1 && CanRunFromSource() ? INSTALLSTATE_SOURCE : INSTALLSTATE_LOCAL;
  }
}

// Combines the spec file states of the feature and its descendants into the strongest one.
// Starting from -1, a descendant with Advertised gives Advertised, and a later one with Local
// raises that to Local and ends the walk. An Absent descendant is skipped and never lowers the
// result.
int CFeature::GetSpecFileSubtreeState(int installLevel) {
  // The value -7 stands in for the current state, both here and for the descendants below.
  int s = m_specFileState == -7 ? GetCurrentState() : m_specFileState;
  for (CFeature* d = GetNextDescendant(nullptr); d && s != INSTALLSTATE_LOCAL && s != INSTALLSTATE_ABSENT;
       d = GetNextDescendant(d)) {
    const int c = d->m_specFileState;
    if (c == -1 || c == INSTALLSTATE_ABSENT) continue;
    const bool take = s == -1 || (s == INSTALLSTATE_ADVERTISED && Installs(c)) ||
                      (s == INSTALLSTATE_DEFAULT && (c == INSTALLSTATE_LOCAL || c == INSTALLSTATE_SOURCE)) ||
                      (s == INSTALLSTATE_SOURCE && c == INSTALLSTATE_LOCAL);
    if (!take) continue;
    if (c == -7) {
      if (Installs(d->GetCurrentState())) s = d->GetCurrentState();
    } else {
      s = c;
    }
  }
  // Neither the feature nor its subtree named a state, so the install level decides.
  return s == -1 ? GetLevelState(installLevel) : s;
}

// Chooses a feature's default from the spec file and install level, or from what is installed
// already. The call is not a pure query: it can clear m_transitive, and no journal restores that.
int CFeature::GetInstallLevelState(int installLevel) {
  const int p = GetPartInstallState();
  const bool installed = p == INSTALLSTATE_DEFAULT || p == INSTALLSTATE_ADVERTISED;
  const bool notInstalled = !installed && !model::Application().StartsAtFeatureTree();
  if (notInstalled || (installed && IsTransitiveChainKept())) {
    int r = GetSpecFileSubtreeState(installLevel);
    if (!(m_part && IsTransitiveRemovable() && installed)) {
      const bool hidden = IsHidden(false);
      // An ancestor whose own default is Absent takes the feature with it. A hidden feature stops
      // looking as soon as an ancestor is requested to be installed, since it comes along with
      // that one.
      for (CFeature* a = m_parent; a && r != INSTALLSTATE_ABSENT; a = a->m_parent) {
        if (hidden && Installs(a->GetRequestState())) break;
        if (a->GetSpecFileSubtreeState(installLevel) == INSTALLSTATE_ABSENT) r = INSTALLSTATE_ABSENT;
      }
    }
    // For an installed feature with the transitive attribute, an Absent result is not final: the
    // attribute is cleared and the installed state decides below.
    if (notInstalled || r != INSTALLSTATE_ABSENT || !HasTransitiveAttribute()) return r;
    m_transitive = 0;
  }
  if (m_specFileState != -1 && m_specFileState != -7) return m_specFileState;
  if (HasAncestorWithAbsentSpecState()) return INSTALLSTATE_ABSENT;
  const int state = m_part ? GetCurrentState() : p;
  return state != -1 ? state : INSTALLSTATE_ABSENT;
}

// Outside generation mode the committed action state is returned, so a caller notices a refusal by
// the state not having moved. In generation mode the type itself is stored and returned.
int CFeature::RequestState(int type, bool subtree, Observer observer, void* context) {
  RequestStateInternal(type, subtree, observer, context);
  if (!Generating()) return m_actionState;
  m_specFileOutputState = type;
  if (subtree)
    for (CFeature* d = GetNextDescendant(nullptr); d; d = GetNextDescendant(d)) d->m_specFileOutputState = type;
  return m_specFileOutputState;
}

bool CFeature::RequestStateInternal(int type, bool subtree, Observer observer, void* context) {
  // CommitRequests drops the priority of just those features whose state it changes. Priorities
  // left over from an earlier resolution would otherwise make this one run into conflicts.
  ClearAllRequests();
  // In generation mode only Local and Absent are resolved; Source and the
  // rest are merely stored.
  if (!Generating() || type == INSTALLSTATE_LOCAL || type == INSTALLSTATE_ABSENT) {
    // The queue lives in this block alone, so its journal is closed before CommitRequests writes
    // the final states.
    RequestChangeQueue queue;
    SetRequest(GetStateForRequestType(type), kUserPriority, true);
    RequestChangeList level;
    level.emplace_back(this, kUserPriority, subtree);
    queue.Append(std::move(level));
    // Returning before the commit leaves the action states as they were when the request cannot be
    // satisfied.
    if (!ResolveRequestQueue(queue, 0)) return false;
  }
  CommitRequests(observer, context);
  // Records what was really committed, which can differ from the request, for instance Absent for
  // a blocked feature.
  for (CFeature* f = this; f; f = f->m_parent) f->m_lastUserRequest = f->GetActionState();
  return true;
}

void CFeature::ApplyInstallLevel(int installLevel) {
  MsiSmartPtr<MsiDatabase> database = Database();
  ForEachInTree(this, [&](CFeature* f) {
    f->ResetRequestState();
    if (database) {
      f->ApplyConditionTable(database);
      f->ApplyDisplayTable(database);
    }
    f->m_lastUserRequest = f->GetLevelState(installLevel);
  });
  // A separate pass, because the one above still writes m_lastUserRequest for features further
  // along the tree and would overwrite what disabling a dependent has set.
  ForEachInTree(this, [&](CFeature* f) {
    if (f->m_level != 0) return;
    model::LogLine(model::kLogInfo,
                   L"\nFeature " + f->m_key + L" has install level 0, hence disabling all following dependents:");
    std::set<CFeature*> visited;
    f->DisableLevelZeroDependents(visited);
  });
  RequestChangeQueue queue;
  RequestChangeList level;
  // The top-level features share one level, so their subtrees are resolved together and can see
  // each other's requests. Each is queued whatever SetRequest answers, because the children need
  // their defaults even where the top feature itself does not change.
  for (CFeature* top = GetRoot()->GetFirstSibling(); top; top = top->m_nextSibling) {
    top->SetRequest(top->GetStateForRequestType(top->GetInstallLevelState(installLevel)), kLevelPriority, false);
    level.emplace_back(top, kLevelPriority, false);
  }
  queue.Append(std::move(level));
  if (!ResolveRequestQueue(queue, installLevel)) return;
  CommitRequests();
  ForEachInTree(this, [&](CFeature* f) {
    if (!f->m_part) {
      f->m_lastUserRequest = f->GetLevelState(installLevel);
      return;
    }
    const CFeature* parent = f->m_parent;
    // A feature with a part follows its level when the product is not installed, is not visible,
    // or has a parent of the same product that was itself left out. Otherwise the installed state
    // is taken as the user's last wish.
    const bool byLevel = f->m_part->GetSameProductState() < INSTALLSTATE_LOCAL || !f->m_part->IsArpVisible() ||
                         (parent && !parent->IsFakeFeature(-1) && parent->m_lastUserRequest <= INSTALLSTATE_ABSENT &&
                          parent->m_part && parent->m_part->GetProductCode() == f->m_part->GetProductCode());
    f->m_lastUserRequest =
        byLevel || f->IsTransitiveChainKept() ? f->GetLevelState(installLevel) : f->m_currentState;
  });
}

// Drives the search: 0 means that a further level was queued, 1 a conflict that needs another
// alternative, and 2 that nothing is left to propagate. Retried levels count as steps too, so the
// limit covers the whole search and not just its depth.
bool CFeature::ResolveRequestQueue(RequestChangeQueue& queue, int installLevel) {
  for (unsigned steps = 0;; ++steps) {
    if (steps == kMaxResolutionSteps) {
      model::LogLine(model::kLogError, L"Error: the requests for feature " + m_key + L" did not settle after " +
                                           std::to_wstring(kMaxResolutionSteps) + L" steps; the request is refused");
      return false;
    }
    const int answer = ProcessRequestChange(queue, installLevel);
    if (answer == 2) return true;
    if (answer == 1 && !queue.Backtrack()) return false;
  }
}

// Flattens the alternative currently chosen for each dependency into one set. It has to be
// repeated whenever positions may have moved, as after a backtrack.
void CFeature::RefreshSelectedDependencies(const FeatureRequestChange& change) {
  m_selectedDependencies.clear();
  for (const FeatureRequestChange::Choice& choice : change.GetChoices()) {
    const CFeatureSubsetDependency& subset = choice.dependency->GetDependencies()[choice.position];
    for (const auto& [feature, attributes] : subset.features)
      m_selectedDependencies.insert({feature, subset.flags, attributes});
  }
}

// Handles the last level and gathers the features it changed into the next one. An installLevel
// other than 0 means that defaults are being applied; 0 stands for a single request by the user.
int CFeature::ProcessRequestChange(RequestChangeQueue& queue, int installLevel) {
  RequestChangeList& current = queue.Back();
  // Taken before the level makes its first request, so Backtrack undoes the consequences of the
  // level but not the requests that led to it.
  current.m_mark = queue.m_journal.size();
  RequestChangeList next;
  // Stronger changes go first and claim the features they need; weaker ones then meet these claims
  // in SetRequest.
  for (int pass = kUserPriority; pass >= kLevelPriority; --pass) {
    for (size_t i = 0; i < current.size(); ++i) {
      FeatureRequestChange& change = current[i];
      if (change.GetPriority() != pass) continue;
      // Read now rather than when the change was queued, since another change may have moved the
      // feature since.
      const int s = change.GetFeature()->GetRequestState();
      int answer;
      if (s == INSTALLSTATE_ADVERTISED || s == INSTALLSTATE_ABSENT)
        answer = ProcessGoingAway(change, pass, installLevel, next);
      else if (s == INSTALLSTATE_LOCAL || s == INSTALLSTATE_SOURCE)
        answer = ProcessComingIn(change, pass, installLevel, next);
      else
        answer = 1;
      if (answer == 1) return 1;
    }
  }
  if (next.empty()) return 2;
  // Nothing may use the reference to the current level after this, because appending can move the
  // levels in memory.
  queue.Append(std::move(next));
  return 0;
}

// Spreads a removal or advertisement to the children, the dependents, the dependencies no longer
// needed and the grouping parents, in that order. The result 1 abandons the branch and 2 means
// done.
int CFeature::ProcessGoingAway(const FeatureRequestChange& change, int pass, int installLevel,
                               std::vector<FeatureRequestChange>& next) {
  CFeature* f = change.GetFeature();
  const int s = f->GetRequestState();
  const bool generating = Generating();
  for (CFeature* g = f->m_firstChild; g; g = g->m_nextSibling) {
    int m, priority;
    if (installLevel != 0) {
      m = g->GetInstallLevelState(installLevel);
      const int p = g->GetPartInstallState();
      priority = p == INSTALLSTATE_ADVERTISED || p == INSTALLSTATE_DEFAULT ? kInstalledLevelPriority : kLevelPriority;
    } else {
      const int gs = g->GetRequestState();
      // The child is already at or below the parent's new state: an Absent child stays Absent when
      // its parent becomes Advertised.
      if (s == INSTALLSTATE_ADVERTISED && (gs == INSTALLSTATE_ADVERTISED || gs == INSTALLSTATE_ABSENT)) continue;
      if (s == INSTALLSTATE_ABSENT && gs == INSTALLSTATE_ABSENT && !generating) continue;
      // Another installed product still needs this hidden child, so it is asked to stay as it is,
      // with a priority that cannot cause a conflict.
      if (g->IsHeldByInstalledProducts()) {
        m = g->GetCurrentState();
        priority = kInstalledLevelPriority;
      } else if (!g->HasSameParent(this) || g->IsHidden(false) || IsOnFirstDependentChain(g) ||
                 g->IsOnFirstDependentChain(this)) {
        m = s;
        priority = pass;
      } else {
        m = g->m_lastUserRequest;
        priority = kUserPriority;
      }
    }
    const int answer = g->SetRequest(g->GetStateForRequestType(m), priority, false);
    if (answer == kChanged) next.emplace_back(g, priority, false);
    // A clash at rule priority or below is tolerated and the child keeps its state; a stronger one
    // fails the branch.
    if (answer == kConflict && priority > kRulePriority) return 1;
  }
  for (const DependencyEntry& entry : f->m_dependents) {
    // A dependency carrying flag 4 does not force its dependent out; the same flag keeps it from
    // blocking in IsDependencyBlocked.
    if (entry.flags & 4) continue;
    CFeature* d = entry.feature;
    if (d->GetRequestState() == INSTALLSTATE_ABSENT && !generating) continue;
    const int answer = d->SetRequest(d->GetStateForRequestType(INSTALLSTATE_ABSENT), pass, false);
    if (answer == kChanged) next.emplace_back(d, pass, false);
    if (answer == kConflict && pass > kRulePriority) return 1;
  }
  if (installLevel != 0) return 2;

  // What only this feature pulled in goes with it.
  f->RefreshSelectedDependencies(change);
  const SelectedDependencies selected = f->m_selectedDependencies;
  bool pmDetected = false;
  bool pmRead = false;
  for (const DependencyEntry& entry : selected) {
    bool ownSubtree = true;
    for (CFeature* n = entry.feature; n; n = n->m_parent) {
      // Picks features that are present although the user last wanted them absent, and that no
      // requested dependent needs any more. If this feature is merely advertised it still counts
      // as a dependent, because the count leaves out just the Absent ones.
      if (n->GetRequestState() != INSTALLSTATE_ABSENT && n->m_lastUserRequest == INSTALLSTATE_ABSENT &&
          n->CountRequestedDependents(true, ownSubtree) == 0 && n->IsAbsentAllowed() && !IsAncestor(n)) {
        // The property is read when the first candidate turns up and kept for the rest of the
        // loop. When it is YES, in any case, candidates that are currently Local are left in
        // place.
        if (!pmRead && n->m_session) {
          pmDetected = _wcsicmp(n->m_session->GetProperty(L"ZQPMDETECTED64").c_str(), L"YES") == 0;
          pmRead = true;
        }
        if (!pmDetected || n->GetCurrentState() != INSTALLSTATE_LOCAL) {
          if (n->SetRequest(n->GetStateForRequestType(INSTALLSTATE_ABSENT), kRulePriority, false) == kChanged) {
            next.emplace_back(n, kRulePriority, false);
            if (generating) {
              // SetRequest has just stored the removal as output state. Generation replaces it
              // with Default, journaled first so that a backtrack restores it.
              n->Remember();
              n->m_specFileOutputState = INSTALLSTATE_DEFAULT;
            }
          }
        }
      }
      // Up to the first visible feature, dependents inside the candidate's own subtree are
      // disregarded; above it they count and hold the ancestor in place.
      if (!n->IsHidden(false)) ownSubtree = false;
    }
  }

  // A grouping feature without a part goes when its last present child goes.
  for (CFeature* a = f->m_parent; a && a->m_kind == kNoPart; a = a->m_parent) {
    bool present = false;
    for (CFeature* child = a->m_firstChild; child && !present; child = child->m_nextSibling) {
      if (child == f) continue;
      // Generation looks at the output states. Otherwise a sibling counts as present by its
      // committed state, unless its removal is already pending in this resolution, which the
      // commit has not yet written.
      if (generating)
        present = child->m_specFileOutputState != INSTALLSTATE_ABSENT;
      else
        present = child->GetActionState() != INSTALLSTATE_ABSENT &&
                  !(child->HasSameParent(f) && child->m_requestPriority > 0 &&
                    child->m_requestedState == INSTALLSTATE_ABSENT);
    }
    if (present) break;
    if (a->SetRequest(a->GetStateForRequestType(INSTALLSTATE_ABSENT), kRulePriority, false) != kChanged) break;
    next.emplace_back(a, kRulePriority, false);
  }
  return 2;
}

// Spreads an installation to the parent, then to the chosen dependencies, then to the children.
// The result 1 sends the search on to another alternative.
int CFeature::ProcessComingIn(FeatureRequestChange& change, int pass, int installLevel,
                              std::vector<FeatureRequestChange>& next) {
  CFeature* f = change.GetFeature();
  const int s = f->GetRequestState();
  if (CFeature* parent = f->m_parent) {
    const int answer = parent->SetRequest(parent->GetStateForRequestType(s), pass, false);
    if (answer == kChanged) next.emplace_back(parent, pass, false);
    if (answer == kConflict && pass > kRulePriority) return 1;
  }

  // While defaults are applied, a dependency is asked for at user priority, so it outranks a level
  // default that would leave it out.
  const int dependencyPriority = installLevel != 0 ? kUserPriority : pass;
  f->RefreshSelectedDependencies(change);
  const SelectedDependencies selected = f->m_selectedDependencies;
  for (const DependencyEntry& entry : selected) {
    CFeature* w = entry.feature;
    const int e = w->SetRequest(w->GetStateForRequestType(INSTALLSTATE_DEFAULT), dependencyPriority, false);
    if (e == kConflict) {
      // This is where alternatives come into play. If a dependency offers A or B and A already
      // holds Absent at user priority, the branch fails and Backtrack moves the choice on to B. At
      // a lower priority the dependency is passed over.
      if (dependencyPriority >= kUserPriority) return 1;
      continue;
    }
    // With attribute 1 the subtree still needs its defaults, even if the dependency itself was
    // already requested.
    if (e == kAccepted && !(entry.attributes & 1)) continue;
    if (entry.attributes & 1) {
      // The dependency's subtree takes its install-level defaults.
      MsiSmartPtr<MsiDatabase> database = w->Database();
      const int applicationLevel = model::Application().GetInstallLevel();
      for (CFeature* g = w->GetNextDescendant(nullptr); g; g = w->GetNextDescendant(g)) {
        if (database) g->ApplyConditionTable(database);
        const int h = g->GetStateForRequestType(g->GetLevelState(applicationLevel));
        const int installed = g->GetCurrentState();
        const int requested = g->GetRequestState();
        if (h == requested) continue;
        // An installed descendant is not removed by a default if attribute 2 is set or an
        // installed product depends on it.
        if (h == INSTALLSTATE_ABSENT && Installs(installed) && ((entry.attributes & 2) || g->CountDependents(32)))
          continue;
        // A descendant just being brought in is kept when its subtree has installed dependents; 25
        // is 16 + 8 + 1 in CountDependentsFrom.
        if (h == INSTALLSTATE_ABSENT && installed == INSTALLSTATE_ABSENT && Installs(requested) &&
            g->CountDependents(25) != 0)
          continue;
        if (g->SetRequest(h, kRulePriority, false) == kChanged) next.emplace_back(g, kRulePriority, false);
      }
    }
    if (e == kChanged) next.emplace_back(w, kUserPriority, false);
  }

  // Decides child by child: level defaults, an earlier wish of the user, the parent's state for a
  // subtree request, or Default for a child that may not be absent. The remaining children are
  // optional and get no request.
  for (CFeature* v = f->m_firstChild; v; v = v->m_nextSibling) {
    int m, priority = kRulePriority;
    bool asUser = false, subtree = false;
    if (installLevel != 0) {
      m = v->GetInstallLevelState(installLevel);
      const int p = v->GetPartInstallState();
      priority = p == INSTALLSTATE_ADVERTISED || p == INSTALLSTATE_DEFAULT ? kInstalledLevelPriority : kLevelPriority;
    } else if (v->IsHidden(false) && Installs(v->m_lastUserRequest)) {
      m = GetStateForRequestType(v->m_lastUserRequest);
    } else if (v->IsAncestor(this) && !change.IsSubtree() && Installs(v->m_lastUserRequest)) {
      m = GetStateForRequestType(v->m_lastUserRequest);
    } else if (change.IsSubtree() && !v->m_keepsOwnState) {
      m = s;
      asUser = subtree = true;
    } else if (!v->IsAbsentAllowed()) {
      m = INSTALLSTATE_DEFAULT;
    } else {
      if (v->HasSameParent(this) && !v->IsHidden(false) && !IsOnFirstDependentChain(v) &&
          !v->IsOnFirstDependentChain(this)) {
        Remember();
        m_lastUserRequest = v->GetRequestState();
      }
      continue;
    }
    if (m == -1) continue;
    const int given = v->GetStateForRequestType(m);
    const int answer = v->SetRequest(given, priority, asUser);
    // A child that is already Local is queued all the same in a subtree request; otherwise the
    // request would stop there and never reach the grandchildren.
    if (answer == kChanged || (answer == kAccepted && given == INSTALLSTATE_LOCAL && subtree))
      next.emplace_back(v, kUserPriority, subtree);
  }
  return 2;
}

// Turns the resolved requests into action states across the whole tree. A blocked feature ends as
// Absent whatever was requested, and is reported to the observer even if it was Absent before.
void CFeature::CommitRequests(Observer observer, void* context) {
  const bool generating = Generating();
  ForEachInTree(this, [&](CFeature* f) {
    const bool blocked = f->IsBlocked(nullptr);
    if (f->GetRequestState() != f->m_actionState || blocked) {
      // The observer runs before the assignment, so it can still read the old action state.
      if (observer) observer(f, context);
      f->m_actionState = blocked ? INSTALLSTATE_ABSENT : f->GetRequestState();
      f->m_changed = 1;
      f->m_requestPriority = kNoPriority;
    } else if (generating && observer) {
      observer(f, context);
    }
    if (f->m_kind == kLinkedDistribution && f->m_linkedDistFakeFeature) {
      LinkedDistFakeFeature& choices = *f->m_linkedDistFakeFeature;
      choices.SelectItem(static_cast<size_t>(f->GetActionState() == INSTALLSTATE_LOCAL ? choices.m_menuDefaultIndex
                                                                                      : choices.m_lastType0Index));
    }
  });
}

// The first reason found wins: 1 for the part, 2 for a dependency, 3 for the core part, 0 for
// none. Each test gets its own set, since features marked as visited by one would be skipped by
// the next.
bool CFeature::IsBlocked(int* reason) {
  int found = 0;
  std::set<CFeature*> a, b, c;
  if (IsPartRefused(a))
    found = 1;
  else if (IsDependencyBlocked(b))
    found = 2;
  else if (IsBasePartRefused(c))
    found = 3;
  if (reason) *reason = found;
  return found != 0;
}

// A feature with a part answers from its own upgrade modes. One without is refused when none of
// its descendants could be installed, which also holds when it has no descendants.
bool CFeature::IsPartRefused(std::set<CFeature*>& visited) {
  if (m_part) return !m_part->GetUpgradeModes().AllowsInstall();
  if (m_kind == kLinkedDistribution || m_kind == kInstalledProduct) return false;
  for (CFeature* d = GetNextDescendant(nullptr); d; d = GetNextDescendant(d)) {
    std::set<CFeature*> a, b, c;
    if (!d->IsPartRefused(a) && !d->IsDependencyBlocked(b) && !d->IsBasePartRefused(c)) return false;
  }
  (void)visited;
  return true;
}

bool CFeature::IsDependencyBlocked(std::set<CFeature*>& visited) {
  if ((m_part && m_part->GetSameProductState() == INSTALLSTATE_DEFAULT) || m_kind == kInstalledProduct) return false;
  for (const CFeatureSubsetOr& dependency : m_dependencies)
    for (const CFeatureSubsetDependency& subset : dependency.GetDependencies()) {
      if (subset.flags & 4) continue;
      for (const auto& [feature, attributes] : subset.features) {
        // A feature already examined is skipped, which ends the recursion when dependencies form a
        // cycle.
        if (!visited.insert(feature).second) continue;
        if (feature->IsBasePartRefused(visited) || feature->IsPartRefused(visited) ||
            feature->IsDependencyBlocked(visited))
          return true;
      }
    }
  return false;
}

// Refuses when the core part may not be installed and none of its upgrade modes finds a sibling in
// this part's product. Without any upgrade modes there is nothing to refuse by.
bool CFeature::IsBasePartRefused(std::set<CFeature*>&) {
  if (!m_part || m_part->GetSameProductState() == INSTALLSTATE_DEFAULT || m_kind == kInstalledProduct) return false;
  // Core parts come with the part's install settings; without one nothing refuses.
  CPart* core = m_part->GetCorePart();
  if (!core || core->GetUpgradeModes().AllowsInstall()) return false;
  const CPart::UpgradeModes& modes = core->GetUpgradeModes();
  if (modes.GetCount() == 0) return false;
  for (size_t i = 0; i < modes.GetCount(); ++i)
    if (modes.GetAt(i)->IsSiblingPart(m_part->GetProductCode().c_str())) return false;
  return true;
}

// Keeps both directions in step: removal and the counting methods rely on m_dependents. A feature
// named in two alternatives gets two entries and is counted twice.
void CFeature::AddDependency(const CFeatureSubsetOr& dependency) {
  m_dependencies.push_back(dependency);
  for (const CFeatureSubsetDependency& subset : dependency.GetDependencies())
    for (const auto& [feature, attributes] : subset.features)
      feature->m_dependents.push_back({this, subset.flags, attributes});
}

void CFeature::AddSubsetDependency(const std::vector<CFeatureSubsetDependency>& subsets) {
  CFeatureSubsetOr dependency;
  for (const CFeatureSubsetDependency& subset : subsets) dependency.Append(subset);
  AddDependency(dependency);
}

// The flags are a bit mask: 1 wants dependents with an installing action state, 8 skips entries
// with flag 2 or 4, 4 skips the reference itself, 2 skips those it reports as descendants, and 32
// wants installed products. 16 adds the children's counts, and 64 leaves out children held by
// installed products. The reference stays the same throughout the recursion.
int CFeature::CountDependentsFrom(int flags, const CFeature* reference) {
  int count = 0;
  for (const DependencyEntry& entry : m_dependents) {
    CFeature* d = entry.feature;
    if ((flags & 1) && !Installs(d->GetActionState())) continue;
    if ((flags & 8) && (entry.flags & 6)) continue;
    if ((flags & 4) && d == reference) continue;
    if ((flags & 2) && reference->IsDescendant(d)) continue;
    if ((flags & 32) && d->m_kind != kInstalledProduct) continue;
    ++count;
  }
  if (flags & 16)
    for (CFeature* child = m_firstChild; child; child = child->m_nextSibling) {
      if ((flags & 64) && child->IsHeldByInstalledProducts()) continue;
      count += child->CountDependentsFrom(flags, reference);
    }
  return count;
}

int CFeature::CountDependents(int flags) { return CountDependentsFrom(flags, this); }

// Goes by the pending requests rather than the committed states, so a dependent already on its way
// out in this resolution no longer counts.
int CFeature::CountRequestedDependentsFrom(bool withChildren, bool exclude, const CFeature* reference) {
  int count = 0;
  for (const DependencyEntry& entry : m_dependents) {
    CFeature* d = entry.feature;
    if (d->GetRequestState() == INSTALLSTATE_ABSENT) continue;
    if (exclude && (d == reference || reference->IsDescendant(d))) continue;
    ++count;
  }
  if (withChildren)
    for (CFeature* child = m_firstChild; child; child = child->m_nextSibling)
      count += child->CountRequestedDependentsFrom(true, exclude, reference);
  return count;
}

int CFeature::CountRequestedDependents(bool withChildren, bool excludeOwnSubtree) {
  return CountRequestedDependentsFrom(withChildren, excludeOwnSubtree, this);
}

// The mask 48 is 32 + 16: installed products that depend on the feature or its subtree. It must
// not include 64, because CountDependentsFrom would then call back into this method.
bool CFeature::IsHeldByInstalledProducts() {
  return m_parent && GetCurrentState() == INSTALLSTATE_LOCAL && IsHidden(false) && CountDependents(48) != 0 &&
         m_part != m_parent->m_part;
}

// Follows just the first dependent at each step, not the whole graph. The set of passed features
// ends the walk when the chain runs into a cycle.
bool CFeature::IsOnFirstDependentChain(const CFeature* other) const {
  std::set<const CFeature*> passed;
  for (const CFeature* f = this; !f->m_dependents.empty() && passed.insert(f).second;) {
    f = f->m_dependents.front().feature;
    if (f == other) return true;
  }
  return false;
}

bool CFeature::HasDependentBlockedByPart() {
  return AnyReachableDependent(this, false, [](CFeature* f) {
    int reason = 0;
    return f->IsBlocked(&reason) && reason == 1;
  });
}

bool CFeature::NoDependentIsInstalledProduct() {
  return !AnyReachableDependent(this, true, [](CFeature* f) { return f->m_kind == kInstalledProduct; });
}

// Replaces each dependent reached by its nearest visible feature, itself or an ancestor. The
// result is the size of the set, including whatever the caller had put in before.
size_t CFeature::CollectVisibleDependents(std::set<CFeature*>& visible) {
  AnyReachableDependent(this, true, [&](CFeature* f) {
    for (CFeature* n = f; n; n = n->m_parent)
      if (!n->IsHidden(false)) {
        visible.insert(n);
        break;
      }
    return false;
  });
  return visible.size();
}

void CFeature::DisableLevelZeroDependents(std::set<CFeature*>& visited) {
  // Each feature once: a dependency cycle would otherwise never end.
  if (!visited.insert(this).second) return;
  for (const DependencyEntry& entry : m_dependents) {
    // Entries with flag 8 do not pass the disabling on to their dependent.
    if (entry.flags & 8) continue;
    CFeature* d = entry.feature;
    model::LogLine(model::kLogInfo, L"\t\t" + d->m_key);
    // GetStateForRequestType answers Absent for level 0, so later requests cannot bring the
    // dependent back unless its spec file state is Local.
    d->m_level = 0;
    d->m_lastUserRequest = d->GetLevelState(0);
    d->DisableLevelZeroDependents(visited);
  }
}

void CFeature::ResetForSpecFileGeneration() {
  if (!Generating()) return;
  ForEachInTree(this, [](CFeature* f) {
    f->ResetRequestState();
    f->m_specFileOutputState = INSTALLSTATE_DEFAULT;
    int display = 0;
    if (f->IsDisplayedByTables(&display)) {
      f->m_display = display;
      // A displayed feature must stay selectable while generating; at level 0
      // GetStateForRequestType would turn its requests into Absent.
      if (f->m_level == 0) f->m_level = 10;
    }
    if (f->m_linkedDistFakeFeature) f->m_linkedDistFakeFeature->generation = true;
  });
}
