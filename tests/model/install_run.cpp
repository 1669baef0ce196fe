// install-run: a silent run of the package model on a distribution folder of
// the machine SETUP_MACHINE names: the parts loaded with their features and
// patches, core parts resolved, every feature of a part requested Local
// (unless --absent names it), the settings collected, the parts sorted and
// installed in order, the product cache filled, the patches tested and
// installed. Prints what happened, in that order.
//
//   install-run [--absent KEY] [--dir NAME=VALUE] [--cache-mode N] [--cache-root PATH]
//               [--third-party ATTRIBUTES:COMMAND] [--time-limit MS] [--log] FOLDER
//
// --third-party replaces the collected commands of 3rd party parts by the
// ones given, in order (attributes as in the package's table, for LocalCmd).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "logging/output.h"
#include "model/feature.h"
#include "model/patch.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "tools/model/host.h"

namespace {

std::string U8(const std::wstring& text) { return plat::ToUtf8(text); }

// Log hook installed by --log. It strips every trailing CR and LF and then adds one newline of its
// own, so a message that ends in a line break doesn't leave a blank line in the output. Breaks
// inside the message stay.
void PrintLog(unsigned level, unsigned, const wchar_t* text) {
  std::wstring line = text;
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  std::printf("log %u: %s\n", level, U8(line).c_str());
}

// The host distribution with the patches of the configuration and a
// product-cache mode.
class RunDistribution : public model::HostDistribution {
 public:
  using HostDistribution::HostDistribution;
  size_t GetPatchCount() const override { return patches.size(); }
  // An index past the end gives null. The pointer is borrowed: the vector below keeps ownership,
  // so it is valid only as long as this distribution lives.
  CPatch* GetPatch(size_t index) const override { return index < patches.size() ? patches[index].get() : nullptr; }
  int GetProductCacheMode() const override { return cacheMode; }

  // Held through unique_ptr so that a CPatch keeps its address when the vector grows during
  // loading.
  std::vector<std::unique_ptr<CPatch>> patches;
  int cacheMode = 0;
};

// Puts a multi-line text on one output line: CR is dropped and LF becomes '|', so "a\r\nb" prints
// as "a|b". Working byte by byte is sound because UTF-8 never uses these two values inside a
// longer sequence. The tests match on the '|' form.
std::string Escaped(const std::wstring& text) {
  std::string out;
  for (char c : U8(text)) {
    if (c == '\r') continue;
    out += c == '\n' ? std::string("|") : std::string(1, c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::set<std::wstring> absent;
  CPart::ValueMaps values;
  int cacheMode = 0;
  std::wstring cacheRoot;
  std::vector<CPart::ThirdPartyCommand> thirdParty;
  bool replaceThirdParty = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that takes a value is recognised only when another argument follows it.
    const bool more = i + 1 < argc;
    if (a == "--absent" && more) {
      absent.insert(plat::FromUtf8(argv[++i]));
    } else if (a == "--dir" && more) {
      const std::wstring pair = plat::FromUtf8(argv[++i]);
      // Splits at the first '=', so the value may itself contain '=' and quotes, which the tests
      // use to try to smuggle in a second property.
      values.first.emplace(pair.substr(0, pair.find(L'=')), pair.substr(pair.find(L'=') + 1));
    } else if (a == "--cache-mode" && more) {
      cacheMode = std::atoi(argv[++i]);
    } else if (a == "--cache-root" && more) {
      cacheRoot = plat::FromUtf8(argv[++i]);
    } else if (a == "--third-party" && more) {
      const std::string spec = argv[++i];
      // Splits at the first ':', so the command may contain colons. "1024:fail.exe /exit 5" gives
      // attributes 1024, which sets only restartExitCode (bit 10), and the command "fail.exe /exit
      // 5".
      const int attributes = std::atoi(spec.substr(0, spec.find(':')).c_str());
      CPart::ThirdPartyCommand command;
      command.title = L"Given";
      command.command = plat::FromUtf8(spec.substr(spec.find(':') + 1));
      command.runsPackage = (attributes & 1) != 0;
      command.ignoreExitCode = (attributes & 2) != 0;
      command.restartExitCode = (attributes & (1 << 10)) != 0;
      command.state = INSTALLSTATE_LOCAL;
      thirdParty.push_back(command);
      replaceThirdParty = true;
    } else if (a == "--time-limit" && more) {
      model::SetThirdPartyTimeLimit(static_cast<DWORD>(std::atol(argv[++i])));
    } else if (a == "--log") {
      ApplicationHooks hooks;
      hooks.writeLog = PrintLog;
      RegisterApplicationHooks(hooks);
    } else {
      folder = a;
    }
  }
  std::error_code error;
  const std::string distribution = std::filesystem::absolute(folder, error).string();
  int result = 0;
  // Declared outside the try block so that its resources can be released after both a normal run
  // and a caught error.
  config::Host host;
  CConfigInfo& config = host.configuration;
  try {
    const std::wstring root = plat::WindowsPathFromLinux(distribution);
    config::RunAllStages(config, root.c_str(), L"setup.ini");
    RunDistribution parts(config);
    parts.cacheMode = cacheMode;
    parts.GetApplication().uiLevel = 0;
    parts.Load();
    // A part that failed to load is reported here and doesn't stop the run.
    for (const auto& entry : parts.GetEntries())
      if (!entry.part)
        std::printf("Part [%s] failed: %s\n", U8(entry.info->GetName()).c_str(), U8(entry.error).c_str());
    MsiSmartPtr<MsiDatabase> database = parts.GetMergedDatabase();
    // The patch list has no count: the first null from GetPatchInfo ends it.
    for (size_t i = 0; CConfigInfo::PatchInfo* info = config.GetPatchInfo(i); ++i) {
      auto patch = std::make_unique<CPatch>();
      patch->Populate(database, &parts, info);
      parts.patches.push_back(std::move(patch));
    }
    parts.LoadFeatures();

    // The engine's core-part step: every part, then every patch.
    std::vector<CStringW> report;
    // Runs only once all parts and patches exist, since a claim links one to another. Both loops
    // add to the same report, so a single text covers part and patch claims.
    for (size_t i = 0; i < parts.GetPartCount(); ++i) parts.GetPart(i)->ResolveCoreParts(&parts, report);
    for (auto& patch : parts.patches) patch->ResolveCoreParts(&parts, report);
    if (!report.empty()) {
      // The error object is built only for its description and is not thrown, so conflicting
      // claims are printed and the run goes on.
      ZQInstallerError::MultipleCoreParts claims(__FILE__, __LINE__, report, nullptr);
      std::printf("Claims: %s\n", Escaped(claims.GetDescription()).c_str());
    }
    for (size_t i = 0; i < parts.GetPartCount(); ++i) {
      CPart* part = parts.GetPart(i);
      std::printf("Core of %s: %s\n", U8(part->GetProductName()).c_str(),
                  part->GetCorePart() ? U8(part->GetCorePart()->GetProductName()).c_str() : "none");
    }
    for (auto& patch : parts.patches)
      std::printf("Core of %s: %s, ProductId %s\n", U8(patch->GetPatchInfo()->name).c_str(),
                  patch->GetCorePatch() ? U8(patch->GetCorePatch()->GetPatchInfo()->name).c_str() : "none",
                  U8(patch->GetProductId()).c_str());

    CFeatureTree& tree = parts.GetFeatureTree();
    // Null starts the walk and each feature leads to the next until null comes back. Features
    // without a part get no request.
    for (CFeature* f = tree.GetNextFeature(nullptr); f; f = tree.GetNextFeature(f))
      if (f->GetPart()) f->RequestState(absent.count(f->GetKey()) ? INSTALLSTATE_ABSENT : INSTALLSTATE_LOCAL, false);

    MsiSmartPtr<MsiSession> session = config.m_merged->GetSession();
    std::vector<CPart*> order;
    for (size_t i = 0; i < parts.GetPartCount(); ++i) {
      CPart* part = parts.GetPart(i);
      // Follows the feature requests above, so the settings are collected with the requested
      // states in place. The replacement on the next line has to come after it, because it
      // substitutes commands that were collected here.
      part->CollectInstallSettings(*session, values);
      if (replaceThirdParty && part->IsThirdParty()) part->ReplaceThirdPartyCommands(thirdParty);
      order.push_back(part);
    }
    model::SortInInstallOrder(order);
    std::string names;
    for (CPart* part : order)
      names += (names.empty() ? "" : ", ") + U8(part->GetPartInfo()->GetName()) + "(" +
               std::to_string(part->GetOrderCategory()) + ")";
    std::printf("Order: %s\n", names.c_str());
    for (CPart* part : order) {
      if (!part->HasAction()) {
        std::printf("Part [%s]: no action\n", U8(part->GetPartInfo()->GetName()).c_str());
        continue;
      }
      bool ranExecutable = false;
      const int code = part->Install(&parts, ranExecutable);
      std::printf("Part [%s]: %d%s\n", U8(part->GetPartInfo()->GetName()).c_str(), code,
                  ranExecutable ? " (ran an executable)" : "");
      // 3010 and 1641 are Windows Installer's success codes for a restart that is required or
      // already started, so they count as installed. After any other code the part's files are not
      // cached.
      if (code == 0 || code == 3010 || code == 1641) {
        // Called for every part that installed, while the result is printed only for parts that
        // need caching. The 4096 given to GetCacheSize is the cluster size file sizes are rounded
        // to.
        const bool complete = part->CacheFiles(cacheRoot.c_str());
        if (part->NeedsCaching())
          std::printf("Cache [%s]: %s, %llu bytes\n", U8(part->GetPartInfo()->GetName()).c_str(),
                      complete ? "complete" : "incomplete", static_cast<unsigned long long>(part->GetCacheSize(4096)));
      }
    }
    // Patches are tested only after all parts have been installed, so the answers reflect the
    // machine as the parts left it. The command line is printed even for a patch that is then not
    // installed.
    for (auto& patch : parts.patches) {
      const bool condition = patch->IsConditionTrue(), applicable = patch->IsApplicable();
      std::printf("Patch [%s]: condition %s, applicable %s, command %s\n", U8(patch->GetPatchInfo()->name).c_str(),
                  condition ? "yes" : "no", applicable ? "yes" : "no", U8(patch->BuildCommandLine()).c_str());
      if (condition && applicable)
        std::printf("Patch [%s] returned %d\n", U8(patch->GetPatchInfo()->name).c_str(), patch->Install(&parts));
    }
  } catch (ZQInstallerError::IInstallerError& e) {
    // By the time a handler runs, unwinding has destroyed the parts, patches and session of the
    // try block. Only exceptions set the exit status to 1; a failing part or patch code is just
    // printed.
    std::printf("%s\n", U8(model::DescribeError(e)).c_str());
    result = 1;
  } catch (const OstraToolbox::OstraOutput::PrivateException&) {
    std::printf("%s\n", U8(model::DescribeToolboxError()).c_str());
    result = 1;
  } catch (const MsiInstallerError& e) {
    MfcZarithString text;
    std::printf("Windows Installer error %d: %s\n", e.GetErrorCode(), U8(e.GetMessageText(text).c_str()).c_str());
    result = 1;
  }
  // Reached on success and after a caught error, and in both cases after the distribution built on
  // this configuration is gone.
  config.ReleaseResources();
  return result;
}
