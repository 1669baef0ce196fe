// The window system's own control classes, registered after the controls
// library's. Every built-in control now comes from the controls library, so
// none is left here; the list stays for classes the window system must
// keep for itself.
#include "internal.h"

namespace plat::user {

std::vector<BuiltInClass> BuiltInControlClasses() { return {}; }

}  // namespace plat::user
