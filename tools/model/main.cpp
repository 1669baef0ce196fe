// setup-model: runs the configuration stages on a distribution folder,
// creates its parts from the merged package on the machine the environment
// names (SETUP_MACHINE), and prints what each part found there.
//
//   setup-model [--lang N] [--volume N] [--ini FILE] [--volume-cache] [--features [--msi-costing]] [--log]
//               [--script FILE] FOLDER
//
// --lang is the installer's /lang option, --volume the number of the volume
// in place (1 unless given). --volume-cache writes each part's volume labels
// into Windows Installer's media source list, --features builds and prints
// the feature tree (with Windows Installer costing for 3rd party features
// under --msi-costing), --log prints the application log's lines. --script
// builds the feature tree (with Windows Installer costing) and applies the
// requests of the file to it (tools/model/script.h); its lines replace the
// parts' and the tree's.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "logging/output.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"
#include "tools/model/host.h"
#include "tools/model/script.h"

namespace {

std::string U8(const std::wstring& text) { return plat::ToUtf8(text); }

// Returns 2, which keeps a wrong command line apart from a run that failed, for which main returns
// 1.
int Usage() {
  std::fprintf(stderr,
               "usage: setup-model [--lang N] [--volume N] [--ini FILE] [--volume-cache] [--features [--msi-costing]] "
               "[--log] [--script FILE] FOLDER\n");
  return 2;
}

// Number first, then the name in brackets, so that a state stays readable in the output even where
// its name says little.
std::string State(int state) {
  std::wostringstream name;
  WriteInstallStateName(name, state);
  return std::to_string(state) + " (" + U8(name.str()) + ")";
}

// Joins the items with commas: "a" and "b" give "a, b". The separator depends on the text so far,
// so empty items at the front leave no comma, and a list of nothing but one empty item prints
// "none" like an empty list.
std::string List(const std::vector<std::wstring>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + U8(item);
  return text.empty() ? "none" : text;
}

void PrintPart(CPart& part) {
  std::printf("  Name: %s\n  Version: %s\n  Language: %u\n", U8(part.GetProductName()).c_str(),
              U8(part.GetProductVersion()).c_str(), part.GetLanguage());
  std::printf("  ARP visible: %s\n  3rd party: %s\n", part.IsArpVisible() ? "yes" : "no",
              part.IsThirdParty() ? "yes" : "no");
  std::printf("  Volume labels: %s\n", List(part.GetVolumeLabels()).c_str());
  // A null pointer means the part has no member codes; it prints the same "none" as an empty list.
  std::printf("  Member codes: %s\n", part.GetMemberCodes() ? List(*part.GetMemberCodes()).c_str() : "none");
  // The part files are printed under this test too, so a part without a cache name shows neither
  // line.
  if (!part.GetCacheName().IsEmpty()) {
    std::printf("  Product cache: %s, climb %s, attributes %d%d%d\n", U8(part.GetCacheName().GetPath()).c_str(),
                U8(part.GetCoreClimbPath().GetPath()).c_str(), part.GetCacheAttribute(0), part.GetCacheAttribute(1),
                part.GetCacheAttribute(2));
    for (const auto& file : part.GetPartFiles())
      std::printf("  Part file: %s, %lu bytes, attributes %lu\n", U8(file.path.GetPath()).c_str(),
                  static_cast<unsigned long>(file.size), static_cast<unsigned long>(file.attributes));
  }
  std::printf("  Same-product state: %s\n  Lower-product state: %s\n", State(part.GetSameProductState()).c_str(),
              State(part.GetLowerProductState()).c_str());
  CPart::RelatedPartList& related = part.GetRelatedParts();
  for (size_t i = 0; i < related.GetCount(); ++i) {
    CPart::RelatedPart& r = related.GetAt(i);
    std::printf("  Related: %s %s %s%s%s\n", U8(r.productCode).c_str(), U8(r.version).c_str(), U8(r.language).c_str(),
                r.exclusive ? " exclusive" : "", r.IsInDistribution() ? " in distribution" : "");
  }
  std::printf("  Removing: %s\n", List(part.GetRemovingParts().GetPackageCodes()).c_str());
  for (const auto& patch : part.GetInstalledPatches().GetPatches())
    std::printf("  Installed patch: %s %s\n", U8(patch.patchCode).c_str(), U8(patch.localPackage).c_str());
  const CPart::UpgradeModes& modes = part.GetUpgradeModes();
  std::printf("  Language mode: %d %s\n", modes.GetLanguageMode(),
              U8(CPart::UpgradeModes::LanguageModeName(modes.GetLanguageMode())).c_str());
  std::printf("  Version mode: %d %s\n", modes.GetVersionMode(),
              U8(CPart::UpgradeModes::VersionModeName(modes.GetVersionMode())).c_str());
  std::printf("  Upgrade mode: %d %s\n", modes.GetUpgradeMode(),
              U8(CPart::UpgradeModes::UpgradeModeName(modes.GetUpgradeMode())).c_str());
  std::printf("  AllowsInstall: %s\n", modes.AllowsInstall() ? "yes" : "no");
  // The exclusivity that can shut the part out on this Windows.
  bool excluded = false, hide = false;
  // The first argument depends on whether the tool runs under WOW64: 2 there, 3 otherwise. Both
  // flags are outputs and start as false.
  part.IsOsExcluded(OstraToolbox::IsWow64() ? 2 : 3, excluded, hide);
  std::printf("  OS excluded: %s%s\n", excluded ? "yes" : "no", hide ? ", hidden from the summary" : "");
  // Finding the package can fail for one part alone. The error is caught here and printed in place
  // of the path, so the parts after it are still listed.
  try {
    std::printf("  Package path: %s\n", U8(part.GetPackagePath()).c_str());
  } catch (ZQInstallerError::IInstallerError& e) {
    std::printf("  Package path: %s\n", U8(model::DescribeError(e)).c_str());
  } catch (const OstraToolbox::OstraOutput::PrivateException&) {
    std::printf("  Package path: %s\n", U8(model::DescribeToolboxError()).c_str());
  }
}

std::string Text(const std::wstring& text) { return U8(text); }

// Prints each row of a query as "TABLE: field, field". The table name serves the existence test
// and the line prefix; the query names its table itself, so the two must be kept in step.
void PrintRows(MsiSession& session, const wchar_t* table, const wchar_t* query) {
  MsiSmartPtr<MsiDatabase> database = session.GetActiveDatabase();
  // Windows Installer refuses a query on a table the database lacks, and packages need not carry
  // these tables, so a missing one prints nothing.
  if (!database->TableExists(table)) return;
  // The query goes in as an argument and not as the format, so a percent sign in it would not be
  // read as a conversion.
  MsiSmartPtr<MsiView> view = database->OpenView(L"%s", query);
  view->Execute();
  while (MsiSmartPtr<MsiRecord> row = view->Fetch()) {
    std::string line;
    // Record fields count from 1 in Windows Installer, and the last index equals the field count,
    // hence the <= in the test.
    for (unsigned i = 1; i <= row->GetFieldCount(); ++i)
      line += (i > 1 ? ", " : "") + Text(row->GetStringValue(i).c_str());
    std::printf("%s: %s\n", U8(table).c_str(), line.c_str());
  }
}

// Expects LoadFeatures to have run: the valid states need its costing, and the subset lines need
// its resolved subsets. The session is used for the table rows at the end.
void PrintTree(model::HostDistribution& parts, MsiSession& session) {
  CFeatureTree& tree = parts.GetFeatureTree();
  std::printf("Feature tree: %zu features\n", tree.GetFeatureCount());
  for (CFeature* f = tree.GetNextFeature(nullptr); f; f = tree.GetNextFeature(f)) {
    int depth = 0;
    // Counts the ancestors, so a root has depth 0. The indent is depth * 2 + 2: two blanks for a
    // root, six for a feature at depth 2.
    for (CFeature* p = f->GetParent(); p; p = p->GetParent()) ++depth;
    std::string valid;
    // The try is inside the loop, so a Windows Installer error for one feature shows up as its
    // "valid" value, and the walk goes on with the next.
    try {
      f->UpdateValidStates();
      valid = std::to_string(f->GetValidStates());
    } catch (const MsiInstallerError& e) {
      valid = "error " + std::to_string(e.GetErrorCode());
    }
    // The c_str() pointers taken from temporary strings here stay valid because the temporaries
    // live until the whole printf call is done. Moving one into a pointer variable ahead of the
    // call would leave it dangling.
    std::printf("%*s%s: kind %d, display %d, level %d, installed %s, action %s, valid %s%s%s%s%s%s\n", depth * 2 + 2,
                "", Text(f->GetKey()).c_str(), f->GetKind(), f->GetDisplay(), f->GetLevel(),
                State(f->GetCurrentState()).c_str(), State(f->GetActionState()).c_str(), valid.c_str(),
                f->GetPart() ? (", part " + Text(f->GetPart()->GetProductCode())).c_str() : "",
                f->HasTransitiveRow()
                    ? (", transitive " + std::to_string(f->GetTransitiveAttributes()) +
                       (f->GetTransitiveCondition().empty() ? "" : " if " + Text(f->GetTransitiveCondition())))
                          .c_str()
                    : "",
                f->IsTransitive() ? ", in chain" : "", f->IsDirectoryBrowseDisabled() ? ", no browse" : "",
                f->IsFakeFeature(CFeature::kInstalledProduct) ? (", \"" + Text(f->GetTitle()) + "\"").c_str() : "");
    if (f->HasLinkedDistFakeFeature()) {
      CFeature::LinkedDistFakeFeature& choices = f->GetLinkedDistFakeFeature();
      // A menu is indented two blanks deeper than its feature, and its items two more: for a
      // feature at depth 1 that is 4, 6 and 8 blanks.
      std::printf("%*smenu: default %d, selected %d\n", depth * 2 + 4, "", choices.GetDefaultItemIndex(),
                  choices.GetSelectedItem());
      for (size_t i = 0; i < choices.GetItemCount(); ++i)
        std::printf("%*s%zu %s: type %d, level %d\n", depth * 2 + 6, "", i, Text(choices.GetItem(i).title).c_str(),
                    choices.GetItem(i).type, choices.GetItem(i).level);
    }
  }
  for (const auto& problem : parts.GetSubsetProblems())
    std::printf("Subset problem: %s names %s, which no feature has\n", Text(problem.subsetName).c_str(),
                Text(problem.feature).c_str());
  for (size_t i = 0; i < parts.GetPartCount(); ++i)
    for (CFeatureSubset* subset : parts.GetPart(i)->GetFeatureSubsets()) {
      std::string features;
      // Each feature is followed by its attributes in brackets, as in "Key(0)", with a blank
      // before each one; a subset with no features ends right after the colon.
      for (const auto& [feature, attributes] : *subset->GetResolved())
        features += " " + Text(feature->GetKey()) + "(" + std::to_string(attributes) + ")";
      std::printf("Subset %s \"%s\":%s\n", Text(parts.GetPart(i)->GetProductName()).c_str(),
                  Text(subset->GetSubsetName()).c_str(), features.c_str());
    }
  for (const auto& row : parts.GetDependencyRows())
    std::printf("Dependency row: %s for %s\n", Text(row.GetUpgradeCode()).c_str(), Text(row.GetFeature()).c_str());
  // Keeps only the components with no attribute bit set.
  PrintRows(session, L"Component", L"SELECT `Component`, `Directory_` FROM `Component` WHERE `Attributes` = 0");
  PrintRows(session, L"ReserveCost",
            L"SELECT `ReserveKey`, `Component_`, `ReserveFolder`, `ReserveLocal`, `ReserveSource` FROM `ReserveCost`");
  PrintRows(session, L"ZQComponentCost",
            L"SELECT `Component_`, `FileCostsIn4KB`, `NumFiles`, `RegCosts` FROM `ZQComponentCost`");
}

}  // namespace

// Parses the options, runs the configuration stages, then loads the parts. After that either the
// script runs, or the parts, the tree and the volume cache are handled in that order. Returns 0 on
// success, 1 when something failed and 2 for a wrong command line.
int main(int argc, char** argv) {
  std::string folder, language, ini = "setup.ini", script;
  int volume = 1;
  bool volumeCache = false, log = false, features = false, msiCosting = false;
  // An option with a value matches only when another argument follows. A trailing "--lang"
  // therefore falls through to the "--" test and prints the usage, as does a second folder. The
  // value is taken as it comes: in "--lang --log" the language becomes "--log".
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--volume-cache")
      volumeCache = true;
    else if (a == "--log")
      log = true;
    else if (a == "--features")
      features = true;
    else if (a == "--msi-costing")
      msiCosting = true;
    else if (a == "--lang" && i + 1 < argc)
      language = argv[++i];
    else if (a == "--volume" && i + 1 < argc)
      volume = std::atoi(argv[++i]);
    else if (a == "--script" && i + 1 < argc)
      script = argv[++i];
    else if (a == "--ini" && i + 1 < argc)
      ini = argv[++i];
    else if (a.rfind("--", 0) == 0 || !folder.empty())
      return Usage();
    else
      folder = a;
  }
  if (folder.empty()) return Usage();
  std::error_code error;
  const std::string distribution = std::filesystem::absolute(folder, error).string();
  // The hook is registered ahead of the stages, so that their log lines are printed as well.
  if (log) {
    ApplicationHooks hooks;
    hooks.writeLog = model::PrintLogLine;
    RegisterApplicationHooks(hooks);
  }

  int result = 0;
  config::Host host;
  // Without --lang the conversion yields 0, and so does text that is not a number. 1033 arrives as
  // 1033.
  host.commandLine.language = static_cast<LANGID>(std::strtoul(language.c_str(), nullptr, 10));
  CConfigInfo& config = host.configuration;
  try {
    const std::wstring root = plat::WindowsPathFromLinux(distribution);
    const std::wstring iniPath = plat::FromUtf8(ini);
    config::RunAllStages(config, root.c_str(), iniPath.c_str());
    // Lives inside the try block so that it is destroyed, with its parts and tree, before
    // ReleaseResources runs on the configuration it refers to. This holds on the error paths too.
    model::HostDistribution parts(config);
    // Has to come before Load, since populating a part may ask the distribution for its current
    // volume.
    parts.SetCurrentVolume(volume);
    parts.Load();
    if (!script.empty()) {
      std::ifstream in(script);
      if (!in) {
        std::printf("Error: cannot read %s\n", script.c_str());
        result = 1;
      } else {
        // Set before LoadFeatures, so the costing mode is already decided when the tree is built.
        parts.SetMsiCosting(true);
        parts.LoadFeatures();
        MsiSmartPtr<MsiSession> session = config.m_merged->GetSession();
        // LoadFeatures has run these actions once already; this pass follows the loading of the
        // subsets and comes before the valid states are updated. The order is fixed by Windows
        // Installer: CostInitialize opens the costing and CostFinalize closes it.
        for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session->DoAction(action);
        CFeatureTree& tree = parts.GetFeatureTree();
        // Unlike in PrintTree, a Windows Installer error here is not kept with its feature: it
        // goes to the handler below, and the script does not start.
        for (CFeature* f = tree.GetNextFeature(nullptr); f; f = tree.GetNextFeature(f)) f->UpdateValidStates();
        result = model::RunRequestScript(parts, in) ? 0 : 1;
      }
      // Keeps the blocks below from loading the features a second time and from writing volume
      // labels after a script, whatever options were given.
      features = volumeCache = false;
    }
    for (const auto& entry : parts.GetEntries()) {
      if (!script.empty()) break;
      // A baseline provider's code comes from the merged package.
      const std::wstring code = entry.part ? entry.part->GetProductCode() : entry.info->GetProductCode();
      std::printf("Part [%s]: ProductCode %s\n", U8(entry.info->GetName()).c_str(), U8(code).c_str());
      // Tested first because a dropped entry has no part either, and its error text is empty.
      if (entry.dropped)
        std::printf("  Not in ZQSummaryProduct: dropped\n");
      else if (!entry.part)
        std::printf("  %s\n", U8(entry.error).c_str());
      else
        PrintPart(*entry.part);
    }
    if (features) {
      // --msi-costing takes effect only here, so without --features it changes nothing.
      parts.SetMsiCosting(msiCosting);
      parts.LoadFeatures();
      PrintTree(parts, *config.m_merged->GetSession());
    }
    if (volumeCache)
      for (const auto& entry : parts.GetEntries())
        if (entry.part) entry.part->UpdateVolumeCache(config.m_distribution->title.c_str());
  } catch (ZQInstallerError::IInstallerError& e) {
    std::printf("%s\n", U8(model::DescribeError(e)).c_str());
    result = 1;
  } catch (const OstraToolbox::OstraOutput::PrivateException&) {
    std::printf("%s\n", U8(model::DescribeToolboxError()).c_str());
    result = 1;
  } catch (const MsiInstallerError& e) {
    MfcZarithString text;
    std::printf("Windows Installer error %d: %s\n", e.GetErrorCode(), U8(e.GetMessageText(text).c_str()).c_str());
    result = 1;
  } catch (const std::exception& e) {
    // Also reached from a script: std::stoul throws when the number after "flags" or a colon
    // cannot be read.
    std::printf("Error: %s\n", e.what());
    result = 1;
  }
  // The handlers above return nothing themselves, so a run that failed in one of them releases the
  // configuration just like one that succeeded.
  config.ReleaseResources();
  return result;
}
