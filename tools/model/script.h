// The tool's script of feature requests, one per line:
//
//   level N                        ApplyInstallLevel(N)
//   user STATE KEY [subtree]       the user's request (Local, Source, Absent, Advertised, Default)
//   depend KEY on A+B:1 | C [flags N]
//                                  KEY needs A and B (B with attributes 1), or C
//   generate on|off                spec-file generation mode
//   cost KEY                       the feature's costs, with the drives of its subtree
//   blocked KEY                    whether and why the feature is blocked
//   # ...                          a comment
//
// After each level, user and generate line every feature's action state,
// request priority and last user request are printed.
#pragma once

#include <istream>

#include "tools/model/host.h"

namespace model {

// A faulty line is printed as "line N: why: line" and ends the script with
// false.
bool RunRequestScript(HostDistribution& distribution, std::istream& script);

}  // namespace model
