// The tool's request scripts: each line drives the request engine the way
// the distribution or the wizard would, and the tree is printed after it.
#include "tools/model/script.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "plat/strconv.h"

namespace model {
namespace {

std::string U8(const std::wstring& text) { return plat::ToUtf8(text); }

// ParseState compares against these names, so they are the script's input words as well as its
// output. Changing one changes what scripts must say.
const char* StateName(int state) {
  switch (state) {
    case -7:
      return "NoChange";
    case INSTALLSTATE_UNKNOWN:
      return "Unknown";
    case INSTALLSTATE_ADVERTISED:
      return "Advertised";
    case INSTALLSTATE_ABSENT:
      return "Absent";
    case INSTALLSTATE_LOCAL:
      return "Local";
    case INSTALLSTATE_SOURCE:
      return "Source";
    case INSTALLSTATE_DEFAULT:
      return "Default";
    default:
      return "Invalid";
  }
}

// The reverse of StateName, by trying each value that has a name: "Local" gives 3. "Invalid" is
// never accepted, since no candidate produces it. A new state has to be added in both places. On
// failure the caller's state is left alone.
bool ParseState(const std::string& name, int& state) {
  for (int candidate : {-7, -1, 1, 2, 3, 4, 5})
    if (name == StateName(candidate)) {
      state = candidate;
      return true;
    }
  return false;
}

void PrintTree(CFeatureTree& tree) {
  for (CFeature* f = tree.GetNextFeature(nullptr); f; f = tree.GetNextFeature(f)) {
    int depth = 0;
    for (CFeature* p = f->GetParent(); p; p = p->GetParent()) ++depth;
    std::printf("%*s%s: %s, priority %d, last %s\n", depth * 2 + 2, "", U8(f->GetKey()).c_str(),
                StateName(f->GetActionState()), f->GetRequestPriority(), StateName(f->GetLastUserRequest()));
  }
}

// An empty text gives no parts at all, and a separator at the very end adds none: "a|" gives one
// part, "a||b" gives three with an empty one in the middle.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // For "  ab " the first kept index is 2 and the last is 3, so the length is 3 + 1 - 2 = 2.
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

}  // namespace

// Needs the tree loaded by LoadFeatures. Stops at the first bad line and returns false; what
// earlier lines did to the tree stays. A script with no commands succeeds.
bool RunRequestScript(HostDistribution& distribution, std::istream& script) {
  CFeatureTree& tree = distribution.GetFeatureTree();
  std::string line;
  // Blank and comment lines are counted too, so the number in a failure message matches the script
  // file.
  for (int number = 1; std::getline(script, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string command;
    words >> command;
    auto fail = [&](const std::string& why) {
      std::printf("line %d: %s: %s\n", number, why.c_str(), line.c_str());
      return false;
    };
    // Turns the exception for an unknown key into null, so that each command can report it with
    // its script line.
    auto feature = [&](const std::string& key) -> CFeature* {
      try {
        return tree.FindFeature(plat::FromUtf8(key).c_str());
      } catch (const ZQInstallerError::ObjectNotFound&) {
        return nullptr;
      }
    };
    std::printf("> %s\n", line.c_str());
    if (command == "level") {
      int level = 0;
      if (!(words >> level) || !tree.GetRoot()) return fail("a level and a tree are needed");
      distribution.GetApplication().installLevel = level;
      tree.GetRoot()->ApplyInstallLevel(level);
    } else if (command == "user") {
      std::string stateName, key, subtree;
      int state = 0;
      // A missing word leaves its string empty, which is how an absent "subtree" is told from a
      // wrong one.
      words >> stateName >> key >> subtree;
      if (!ParseState(stateName, state)) return fail("unknown state");
      CFeature* f = feature(key);
      if (!f || (!subtree.empty() && subtree != "subtree")) return fail("unknown feature or word");
      std::printf("= %s\n", StateName(f->RequestState(state, !subtree.empty())));
    } else if (command == "generate") {
      std::string value;
      words >> value;
      // Any word but "on", or none, switches this off. Only switching it on resets the tree.
      distribution.GetApplication().generatingSpecFile = value == "on";
      if (value == "on" && tree.GetRoot()) tree.GetRoot()->ResetForSpecFileGeneration();
    } else if (command == "depend") {
      std::string key, on;
      words >> key >> on;
      CFeature* f = feature(key);
      if (!f || on != "on") return fail("unknown feature or word");
      std::string rest;
      std::getline(words, rest);
      unsigned flags = 0;
      // In "depend F on A:1+B|C flags 4" the rest is " A:1+B|C flags 4". The word is found at 8,
      // "4" is read from 15, and the cut leaves two alternatives: A with 1 and B with 0, or C with
      // 0. Both carry flags 4.
      if (const size_t at = rest.find(" flags "); at != std::string::npos) {
        flags = static_cast<unsigned>(std::stoul(rest.substr(at + 7)));
        rest.resize(at);
      }
      std::vector<CFeatureSubsetDependency> subsets;
      for (const std::string& alternative : Split(rest, '|')) {
        CFeatureSubsetDependency subset;
        subset.flags = flags;
        // Blanks are trimmed around a whole alternative but not around "+", so the items must be
        // written without blanks between them.
        for (const std::string& item : Split(Trim(alternative), '+')) {
          const std::vector<std::string> parts = Split(item, ':');
          CFeature* needed = parts.empty() ? nullptr : feature(parts[0]);
          if (!needed) return fail("unknown feature " + item);
          subset.features[needed] = parts.size() > 1 ? static_cast<unsigned>(std::stoul(parts[1])) : 0;
        }
        subsets.push_back(subset);
      }
      // Handed over only once every alternative has been read, so a line with an unknown feature
      // adds nothing.
      f->AddSubsetDependency(subsets);
      continue;
    } else if (command == "cost") {
      std::string key;
      words >> key;
      CFeature* f = feature(key);
      if (!f) return fail("unknown feature");
      DriveCostTable drives;
      // A statement of its own, because the arguments of printf are evaluated in no fixed order
      // and GetCost is to be read after the computation.
      const int subtree = f->ComputeCost(2, false, &drives);
      std::printf("cost %s: feature %d, with hidden children %d, subtree %d", key.c_str(), f->GetCost(),
                  f->GetCostWithHiddenChildren(), subtree);
      // The division drops any remainder: 4096 prints 8, 1000 prints 1.
      for (const auto& drive : drives.GetDrives())
        std::printf(", %s %lld", U8(drive.name).c_str(), drive.required / 512);
      std::printf("\n");
      continue;
    } else if (command == "blocked") {
      std::string key;
      words >> key;
      CFeature* f = feature(key);
      if (!f) return fail("unknown feature");
      int reason = 0;
      const bool blocked = f->IsBlocked(&reason);
      std::printf("blocked %s: %s, reason %d\n", key.c_str(), blocked ? "yes" : "no", reason);
      continue;
    } else {
      return fail("unknown command");
    }
    // Reached after "level", "user" and "generate"; the other commands continue past it, as they
    // print their own answer or only record a dependency.
    PrintTree(tree);
  }
  return true;
}

}  // namespace model
