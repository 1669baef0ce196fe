// The control classes of this library, for the window system's list of
// system classes. Each family of controls adds its entries here.
#include "plat/controls.h"
#include "plat/richedit.h"

namespace plat::controls {

std::vector<ControlClass> ControlClasses() {
  std::vector<ControlClass> all;
  for (const ControlClass& c : plat::richedit::WindowClasses()) all.push_back(c);
  return all;
}

}  // namespace plat::controls
