// setup-engine: runs the configuration stages on a distribution folder and
// loads the distribution from it without a wizard, on the machine the
// environment names (SETUP_MACHINE), then prints the distribution's state.
//
//   setup-engine --dump [--qn] [--cost:ostra] [--cost:msi] [--ini FILE] [--lang N] [--log] FOLDER
//
// --qn runs at user-interface level 0, --cost:ostra and --cost:msi are the
// installer's costing switches, --log prints the application log's lines.
// The dump writes the registration record into the machine's registry and
// prints it from there.
#include <cstdio>
#include <filesystem>
#include <string>

#include "plat/msgbox.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "toolbox/app_utils.h"
#include "tools/engine/host.h"
#include "tools/model/host.h"

namespace {

std::string U8(const std::wstring& text) { return plat::ToUtf8(text); }

int Usage() {
  std::fprintf(stderr,
               "usage: setup-engine --dump [--qn] [--cost:ostra] [--cost:msi] [--ini FILE] [--lang N] [--log] "
               "FOLDER\n");
  return 2;
}

void CountStep(void* context, int kind) {
  if (kind == 1) ++*static_cast<int*>(context);
}

void PrintMessageBoxes() {
  for (const plat::ShownMessageBox& box : plat::TakeShownMessageBoxes())
    std::printf("Message box \"%s\": %s\n", U8(box.caption).c_str(), U8(box.text).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, language, ini = "setup.ini";
  bool dump = false, log = false;
  engine::EngineHost host;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dump")
      dump = true;
    else if (a == "--qn")
      host.modelApplication.uiLevel = 0;
    else if (a == "--cost:ostra")
      host.engineApplication.costOstra = true;
    else if (a == "--cost:msi")
      host.engineApplication.costMsi = true;
    else if (a == "--log")
      log = true;
    else if (a == "--ini" && i + 1 < argc)
      ini = argv[++i];
    else if (a == "--lang" && i + 1 < argc)
      language = argv[++i];
    else if (a.rfind("--", 0) == 0 || !folder.empty())
      return Usage();
    else
      folder = a;
  }
  if (folder.empty() || !dump) return Usage();
  std::error_code error;
  const std::string distribution = std::filesystem::absolute(folder, error).string();
  if (log) {
    ApplicationHooks hooks;
    hooks.writeLog = model::PrintLogLine;
    RegisterApplicationHooks(hooks);
  }
  host.commandLine.language = static_cast<LANGID>(std::strtoul(language.c_str(), nullptr, 10));

  int result = 0, steps = 0;
  try {
    const std::wstring root = plat::WindowsPathFromLinux(distribution);
    host.Load(root.c_str(), plat::FromUtf8(ini).c_str(), CountStep, &steps);
  } catch (ZQInstallerError::IInstallerError& e) {
    std::printf("%s\n", U8(model::DescribeError(e)).c_str());
    result = 1;
  } catch (const MsiInstallerError& e) {
    MfcZarithString text;
    std::printf("Windows Installer error %d: %s\n", e.GetErrorCode(), U8(e.GetMessageText(text).c_str()).c_str());
    result = 1;
  } catch (const std::exception& e) {
    std::printf("Error: %s\n", e.what());
    result = 1;
  }
  PrintMessageBoxes();
  std::printf("Progress steps: %d\n", steps);
  try {
    std::printf("%s", U8(engine::DumpDistribution(host.distribution, result == 0)).c_str());
  } catch (ZQInstallerError::IInstallerError& e) {
    std::printf("%s\n", U8(model::DescribeError(e)).c_str());
    result = 1;
  }
  return result;
}
