#include "tools/engine/host.h"

#include <sstream>

#include "plat/registry.h"
#include "toolbox/os_services.h"

namespace engine {

EngineHost::EngineHost()
    : distribution(engineApplication),
      configuration(config::Services{&application, &commandLine, &distribution, &pages}) {
  modelApplication.distribution = &distribution;
  model::RegisterApplication(&modelApplication);
}

EngineHost::~EngineHost() {
  if (&model::Application() == &modelApplication) model::RegisterApplication(nullptr);
  configuration.ReleaseResources();
}

void EngineHost::Load(const wchar_t* root, const wchar_t* ini, ProgressCallback callback, void* context) {
  config::RunAllStages(configuration, root, ini ? ini : L"setup.ini");
  distribution.PopulateFromIniInfo(configuration, callback, context);
}

std::wstring DumpDistribution(CDistribution& distribution, bool writeRegistration) {
  std::wostringstream out;
  CStringW root;
  try {
    root = distribution.GetCurrentRootPath();
  } catch (const ZQInstallerError::PriorOperationRequired&) {
    root = L"(not loaded)";
  }
  out << L"Root: " << root.GetString() << L"\n";
  out << L"MSI costing: " << (distribution.UsesMsiCosting() ? L"on" : L"off") << L"\n";
  for (size_t i = 0; i < distribution.GetPartCount(); ++i) {
    const CPart& part = *distribution.GetPart(i);
    out << L"Part " << i << L": " << part.GetPartInfo()->GetName() << L" " << part.GetProductCode() << L" volume "
        << part.GetPartInfo()->GetVolume() << L"\n";
  }
  for (size_t i = 0; i < distribution.GetPartCount(); ++i) {
    const std::wstring& code = distribution.GetPart(i)->GetProductCode();
    if (distribution.FindPartByProductCode(code.c_str()) == distribution.GetPart(i))
      out << L"ProductCode index: " << code << L" -> part " << i << L"\n";
  }
  for (size_t i = 0; i < distribution.GetPartCount(); ++i) {
    const std::wstring& code = distribution.GetPart(i)->GetUpgradeCode();
    if (distribution.FindPartByUpgradeCode(code.c_str(), 0) != distribution.GetPart(i)) continue;
    out << L"UpgradeCode index: " << code << L" ->";
    for (unsigned n = 0; CPart* part = distribution.FindPartByUpgradeCode(code.c_str(), n); ++n)
      for (size_t j = 0; j < distribution.GetPartCount(); ++j)
        if (distribution.GetPart(j) == part) out << L" part " << j;
    out << L"\n";
  }
  for (size_t i = 0; i < distribution.GetPatchCount(); ++i) {
    const CPatch& patch = *distribution.GetPatch(i);
    out << L"Patch " << i << L": " << patch.GetPatchInfo()->name << L" " << patch.GetProductId() << L", "
        << patch.GetProductCode() << L" volume " << patch.GetPatchInfo()->volume << L"\n";
  }
  for (const DistributionVolume& volume : distribution.GetVolumes())
    out << L"Volume " << volume.GetNumber() << L": " << volume.GetLabel() << L"\n";
  if (const ZQDistributionInfo* record = distribution.GetRegistration()) {
    if (writeRegistration) {
      record->WriteToRegistry();
      // Written by a 32-bit process: under WOW6432Node on a 64-bit machine.
      const std::wstring software = OstraToolbox::IsWow64() ? L"SOFTWARE\\WOW6432Node\\" : L"SOFTWARE\\";
      out << plat::ExportRegText(HKEY_LOCAL_MACHINE,
                                 software + L"Tervain\\Common\\Installer\\Distributions\\" + record->GetKeyName());
    }
  } else {
    out << L"Registration: none\n";
  }
  return out.str();
}

}  // namespace engine
