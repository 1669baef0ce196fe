// The request engine's records: one feature whose request changed with its
// current choice of dependency subsets, the changes of one resolution
// level, and the queue of levels a resolution works through.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "model/feature.h"

class FeatureRequestChange {
 public:
  struct Choice {
    const CFeatureSubsetOr* dependency;
    size_t position;
  };
  FeatureRequestChange(CFeature* feature, int priority, bool subtree);

  // Every choice back to the first subset of its dependency.
  void ResetChoices();
  // Advances the choices like an odometer; false when every choice was on
  // its last subset (all are back at the first then).
  bool NextChoice();

  CFeature* GetFeature() const { return m_feature; }
  int GetPriority() const { return m_priority; }
  bool IsSubtree() const { return m_subtree; }
  const std::vector<Choice>& GetChoices() const { return m_choices; }

 private:
  CFeature* m_feature;
  std::vector<Choice> m_choices;
  int m_priority;
  bool m_subtree;
};

class RequestChangeList : public std::vector<FeatureRequestChange> {
 public:
  void ResetChoices();
  // The odometer over all changes of the level, in list order.
  bool NextAlternative();

 private:
  friend class RequestChangeQueue;
  friend class CFeature;
  size_t m_mark = 0;  // the undo journal's length when the level was processed
};

class RequestChangeQueue {
 public:
  RequestChangeQueue();
  ~RequestChangeQueue();
  RequestChangeQueue(const RequestChangeQueue&) = delete;
  RequestChangeQueue& operator=(const RequestChangeQueue&) = delete;

  void Append(RequestChangeList level) { m_levels.push_back(std::move(level)); }
  bool IsEmpty() const { return m_levels.empty(); }
  size_t GetLevelCount() const { return m_levels.size(); }
  RequestChangeList& Back() { return m_levels.back(); }
  // Takes back what the failed level made, then tries its next combination
  // of choices, else drops it and tries the level before; false when no
  // level is left.
  bool Backtrack();

 private:
  friend class CFeature;
  struct Saved {
    CFeature* feature;
    int requestedState, priority, lastUserRequest, specFileOutputState;
  };
  void Undo(size_t mark);
  std::deque<RequestChangeList> m_levels;
  std::vector<Saved> m_journal;
  RequestChangeQueue* m_outer;
};
