// The errors the distribution engine raises. Their classes live with the
// application's other errors (one hierarchy, one string table); this header
// is what the engine's sources include, and names the ones it raises.
#pragma once

#include "toolbox/app_errors.h"

namespace engine {

using ZQInstallerError::BadCondition;
using ZQInstallerError::DllUnloadFailed;
using ZQInstallerError::InvalidDependencies;
using ZQInstallerError::InvalidFeatureTree;
using ZQInstallerError::LaunchConditionFailed;
using ZQInstallerError::LinkedDistCreateProcess;
using ZQInstallerError::LinkedDistVolumeInvalid;
using ZQInstallerError::MissingPatchReq;
using ZQInstallerError::MSIServiceStartError;
using ZQInstallerError::MultipleCoreParts;
using ZQInstallerError::ObjectNotFound;
using ZQInstallerError::OperationAborted;
using ZQInstallerError::PriorOperationRequired;
using ZQInstallerError::ServiceControlError;
using ZQInstallerError::UninitializedObject;
using ZQInstallerError::ValueOutOfRange;

}  // namespace engine
