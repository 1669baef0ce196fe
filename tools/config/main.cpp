// setup-config: runs the configuration stages on a distribution folder and
// prints what the installer would take from its setup.ini, or the error
// report of a faulty one.
//
//   setup-config [--ui-lang N] [--lang N] [--wow64] [--no-admin] [--ini FILE]
//                [--pages WxH[,WxH...]] [--png DIR] FOLDER
//
// The run happens on a fresh machine of its own, removed afterwards: a
// 32-bit Windows 10 (64-bit with --wow64) whose administrator (a plain user
// with --no-admin) works in the user-interface language N (1033 unless
// given). --lang is the installer's /lang option. --pages reads the wizard's
// page configurations too and prints them with the pictures chosen for
// each client size; --png writes the composed pictures into DIR.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "tools/config/host.h"
#include "tools/config/pages.h"

namespace {

std::string U8(const std::wstring& text) { return plat::ToUtf8(text); }

int Usage() {
  std::fprintf(stderr,
               "usage: setup-config [--ui-lang N] [--lang N] [--wow64] [--no-admin] [--ini FILE] "
               "[--pages WxH[,WxH...]] [--png DIR] FOLDER\n");
  return 2;
}

std::string Version(ULONGLONG v) {
  return std::to_string(v >> 48) + "." + std::to_string((v >> 32) & 0xFFFF) + "." + std::to_string((v >> 16) & 0xFFFF) +
         "." + std::to_string(v & 0xFFFF);
}

void PrintPart(const char* kind, const CConfigInfo::PartInfo& part) {
  std::printf("%s [%s]: volume %d, path %s, product code %s\n", kind, U8(part.GetName()).c_str(), part.GetVolume(),
              U8(part.GetPath()).c_str(), U8(part.GetProductCode()).c_str());
  for (const auto& [key, value] : part.GetProperties())
    std::printf("  property %s = %s\n", U8(key).c_str(), U8(value).c_str());
}

void Print(CConfigInfo& config) {
  const CConfigInfo::DistributionInfo& d = *config.m_distribution;
  std::string languages;
  for (LANGID l : d.languages) languages += (languages.empty() ? "" : ",") + std::to_string(l);
  std::printf("Root: %s\n", U8(config.m_rootFolder.GetPath()).c_str());
  std::printf("Languages: %s\n", languages.c_str());
  std::printf("Chosen language: %u%s\n", d.chosenLanguage, d.forced ? " (forced)" : "");
  std::printf("Custom resource module: %s\n", d.customModuleFile.empty() ? "none" : U8(d.customModuleFile).c_str());
  std::printf("Standard resource module: %s\n",
              d.standardModuleFile.empty() ? "the program's own" : U8(d.standardModuleFile).c_str());
  if (!d.standardTransforms.empty()) std::printf("Standard transforms: %s\n", U8(d.standardTransforms).c_str());
  std::printf("Title: %s\nGUID: %s\nVersion: %s\n", U8(d.title).c_str(), U8(d.guid).c_str(),
              Version(d.version).c_str());
  PrintPart("Merged", *config.m_merged);
  MsiSmartPtr<MsiSession> session = config.m_merged->GetSession();
  const std::wstring opened = config.m_merged->GetExtractedPath().empty() ? config.m_merged->GetFullPath()
                                                                          : config.m_merged->GetExtractedPath();
  std::printf("Merged session: %s, ProductName %s\n", U8(opened.substr(opened.rfind(L'\\') + 1)).c_str(),
              U8(session->GetProperty(L"ProductName").c_str()).c_str());
  for (size_t i = 0; CConfigInfo::PartInfo* part = config.GetPartInfo(i); ++i) PrintPart("Part", *part);
  for (size_t i = 0; CConfigInfo::KwemBaselinePartInfo* part = config.GetKwemBaselinePart(i); ++i)
    PrintPart("Baseline provider", *part);
  for (size_t i = 0; CConfigInfo::PatchInfo* patch = config.GetPatchInfo(i); ++i)
    std::printf("Patch [%s]: type %s, path %s, product code %s, %s\n", U8(patch->name).c_str(), U8(patch->type).c_str(),
                U8(patch->path).c_str(), U8(patch->productCode).c_str(), patch->required ? "required" : "optional");
  for (const auto& [key, value] : d.mergedProperties)
    std::printf("Merged property %s = %s\n", U8(key).c_str(), U8(value).c_str());
  std::wstring minimum, maximum, message;
  d.GetOSVersionLimits(true, minimum, maximum);
  d.GetOSErrorMessage(message);
  std::printf("OS limits: minimum %s, maximum %s\nOS message: %s\n", U8(minimum).c_str(),
              maximum.empty() ? "none" : U8(maximum).c_str(), U8(message).c_str());
  int last = 1;
  if (!d.mediaLabels.empty()) last = std::max(last, d.mediaLabels.rbegin()->first);
  for (int volume = 1; volume <= last; ++volume)
    std::printf("Prompt %d: %s\n", volume, U8(d.GetDiskPrompt(volume)).c_str());
  for (size_t i = 0; i < config.m_linkedDistributions->GetCount(); ++i) {
    CLinkedDistribution& linked = config.m_linkedDistributions->GetLinkedDistribution(i);
    std::printf("Linked distribution: %s, %s, folder %s\n", U8(linked.title).c_str(), U8(linked.guid).c_str(),
                U8(linked.folder).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, uiLanguage = "1033", language, ini = "setup.ini";
  bool wow64 = false, admin = true, pages = false;
  std::vector<SIZE> sizes;
  std::string png;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--wow64")
      wow64 = true;
    else if (a == "--no-admin")
      admin = false;
    else if (a == "--ui-lang" && i + 1 < argc)
      uiLanguage = argv[++i];
    else if (a == "--lang" && i + 1 < argc)
      language = argv[++i];
    else if (a == "--ini" && i + 1 < argc)
      ini = argv[++i];
    else if (a == "--png" && i + 1 < argc)
      png = argv[++i];
    else if (a == "--pages" && i + 1 < argc) {
      pages = true;
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        const long w = std::strtol(p, &end, 10);
        if (*end != 'x') return Usage();
        const long h = std::strtol(end + 1, &end, 10);
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || (*end && *end != ',')) return Usage();
        sizes.push_back(SIZE{static_cast<LONG>(w), static_cast<LONG>(h)});
        p = *end ? end + 1 : end;
      }
    } else if (a.rfind("--", 0) == 0 || !folder.empty())
      return Usage();
    else
      folder = a;
  }
  if (folder.empty()) return Usage();
  std::error_code error;
  const std::string distribution = std::filesystem::absolute(folder, error).string();

  // A machine of the run's own, so that the answers are the ones asked for.
  std::string machine = (std::filesystem::temp_directory_path(error) / "setup-config-XXXXXX").string();
  if (error || !mkdtemp(machine.data())) {
    std::perror("setup-config: cannot make a machine folder");
    return 1;
  }
  {
    FILE* ini_file = std::fopen((machine + "/machine.ini").c_str(), "w");
    if (!ini_file) {
      std::perror("setup-config: cannot write machine.ini");
      std::filesystem::remove_all(machine, error);
      return 1;
    }
    std::fprintf(ini_file, "[Windows]\nArchitecture=%s\n[User]\nAdmin=%d\n[Locale]\nUserLocale=%s\nUserUILanguage=%s\n",
                 wow64 ? "x64" : "x86", admin ? 1 : 0, uiLanguage.c_str(), uiLanguage.c_str());
    std::fclose(ini_file);
  }
  setenv("SETUP_MACHINE", machine.c_str(), 1);
  plat::ResetMachineState();

  int result = 0;
  {
    if (pages) config::RegisterWizardPageConfigs();
    config::Host host(pages);
    host.commandLine.language = static_cast<LANGID>(std::strtoul(language.c_str(), nullptr, 10));
    CConfigInfo& config = host.configuration;
    try {
      const std::wstring root = plat::WindowsPathFromLinux(distribution);
      const std::wstring iniPath = plat::FromUtf8(ini);
      config::RunAllStages(config, root.c_str(), iniPath.c_str());
      Print(config);
      if (pages) config::PrintPages(config, sizes, png);
    } catch (ZQInstallerError::IInstallerError& e) {
      std::printf("Error %d: %s\n", e.GetErrorCode(), U8(e.GetDescription()).c_str());
      if (const std::wstring debug = e.GetDebugMessage(); !debug.empty() && debug != L"<No Debug Message>")
        std::printf("%s\n", U8(debug).c_str());
      result = 1;
    } catch (const std::exception& e) {
      std::printf("Error: %s\n", e.what());
      result = 1;
    }
    config.ReleaseResources();
  }
  std::filesystem::remove_all(machine, error);
  return result;
}
