// The built-in control classes of the controls library, registered by the
// window system with its system classes.
#pragma once

#include <vector>

#include "windows.h"

namespace plat::controls {

struct ControlClass {
  const wchar_t* name;
  WNDPROC proc;
  UINT style;
  int windowExtra;
};

std::vector<ControlClass> ControlClasses();

}  // namespace plat::controls
