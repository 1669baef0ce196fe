// The stand-in control classes are all replaced: buttons, statics and
// edits come from the controls library (plat::controls::ControlClasses).
#include "internal.h"

namespace plat::user {

std::vector<BuiltInClass> BuiltInControlClasses() { return {}; }

}  // namespace plat::user
