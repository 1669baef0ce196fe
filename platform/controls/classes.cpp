// The control classes of this library, for the window system's list of
// system classes. Each family of controls adds its entries here.
#include "common_internal.h"
#include "internal.h"
#include "plat/controls.h"

namespace plat::controls {

ControlClass EditClass();                 // edit.cpp
std::vector<ControlClass> ListClasses();  // list.cpp

std::vector<ControlClass> ControlClasses() {
  std::vector<ControlClass> all;
  all.push_back(ButtonClass());
  all.push_back(StaticClass());
  all.push_back(ProgressClass());
  all.push_back(EditClass());
  for (const ControlClass& c : ListClasses()) all.push_back(c);
  all.push_back(TreeViewClass());
  all.push_back(ListViewClass());
  all.push_back(HeaderClass());
  all.push_back(TabControlClass());
  return all;
}

}  // namespace plat::controls
