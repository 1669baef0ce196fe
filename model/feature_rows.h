// A feature's own rows of the merged package, read for the distribution.
#pragma once

#include "msi/msi_object.h"

class CFeature;
class FeatureQueryCache;

namespace model {

// False when the feature is off (Level 0) with no Condition row turning it
// on, or has no display value of its own nor a ZQFeatureDisplay row; else
// the answer of its parent (true at the top). `display` gets the value.
bool IsFeatureDisplayedByRows(const MsiSmartPtr<MsiDatabase>& database, FeatureQueryCache& cache,
                              const CFeature& feature, int* display);
// A Condition row of the feature naming ZQKVX_DISABLED_THIS_FEATURE holds.
bool IsFeatureDisabledByKvxRows(const MsiSmartPtr<MsiDatabase>& database, FeatureQueryCache& cache, MsiSession& session,
                                const CFeature& feature);

}  // namespace model
