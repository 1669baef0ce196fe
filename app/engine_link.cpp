#include "app/engine_link.h"

#include <typeinfo>

#include "toolbox/app_errors.h"

namespace {

// Both pointers are null until a registration. Access is not locked, so register before other
// threads start to read.
ShellLinks g_links;

// Being noreturn, it lets the overrides below that promise a value consist of this call alone,
// with no made-up result after it.
[[noreturn]] void NotBuilt(const wchar_t* operation) {
  throw ZQInstallerError::UninitializedObject(__FILE__, __LINE__, typeid(IDistributionEngine), operation,
                                              L"%2 is not built in this program.");
}

// The configuration's neighbour as far as the configuration itself can
// answer: the root of the first volume, the merged package's session. The
// distribution's own work is not built yet and says so.
class CUnbuiltEngine : public IDistributionEngine {
 public:
  // The pointer is borrowed, so the configuration must outlive its use here. Attaching null puts
  // GetCurrentRootPath and SetProperty back to throwing.
  void Attach(CConfigInfo* configuration) override { m_config = configuration; }
  CStringW GetCurrentRootPath() override {
    // A missing configuration and one without its distribution data give the same error, which
    // names the load step that has to come first.
    if (!m_config || !m_config->m_distribution)
      throw ZQInstallerError::PriorOperationRequired(__FILE__, __LINE__, L"CConfigInfo::LoadLanguageResource",
                                                     L"CDistribution::GetCurrentRootPath",
                                                     L"%1 must be called before calling %2");
    return m_config->m_rootFolder.GetPath();
  }
  void SetProperty(const wchar_t* name, const wchar_t* value) override {
    // The property lives in the merged package's session, so without a merged package there is
    // nowhere to put it.
    if (!m_config || !m_config->m_merged) NotBuilt(L"CDistribution::SetProperty");
    m_config->m_merged->GetSession()->SetProperty(name, value);
  }
  CStringW GetGraphicsFolder() override { return m_graphicsFolder.c_str(); }
  // Null clears the folder. Assigning a null pointer to a std::wstring would be undefined.
  void SetGraphicsFolder(const wchar_t* folder) override { m_graphicsFolder = folder ? folder : L""; }
  void SetLicenseTypesAbsent(bool absent) override { m_licenseTypesAbsent = absent; }
  int GetPathsDefinitionAttributes(const wchar_t*) override {
    NotBuilt(L"CDistribution::GetPathsDefinitionAttributes");
  }

  void PopulateFromIniInfo(CConfigInfo&, LoadProgressCallback, void*) override {
    NotBuilt(L"CDistribution::PopulateFromIniInfo");
  }
  void Initialize(LoadProgressCallback, void*) override { NotBuilt(L"CDistribution::Initialize"); }
  bool IsAborted() override { return m_aborted; }
  // Works without a real engine, so the shell can abort and test for it as usual. Nothing sets the
  // flag back.
  void Abort() override { m_aborted = true; }
  bool FindFeature(const std::wstring&, std::wstring&) override { NotBuilt(L"CDistribution::FindFeature"); }
  void SetFeatureDirectory(const std::wstring&, const std::wstring&) override { NotBuilt(L"CFeature::SetDirectory"); }
  bool ValidateDirectory(const std::wstring&, const std::wstring&, std::wstring&) override {
    NotBuilt(L"CDistribution::ValidateDirectory");
  }
  void SetTargetPath(const std::wstring&, const std::wstring&) override { NotBuilt(L"CDistribution::SetTargetPath"); }
  int DoDotNetPreInstalls(CConfigInfo&) override { NotBuilt(L"CDotNetRuntimeInstall::DoPreInstalls"); }
  void SetInstallLevel(int) override { NotBuilt(L"CDistribution::SetInstallLevel"); }
  void FindBrokenDependencies() override { NotBuilt(L"CDistribution::FindBrokenDependencies"); }
  bool CheckDiskSpace() override { NotBuilt(L"CDistribution::CheckDiskSpace"); }
  int GetExtraFeatureInfo() override { NotBuilt(L"CDistribution::GetExtraFeatureInfo"); }
  void CheckForUpdates(bool, bool&, bool&) override { NotBuilt(L"CDistribution::PhoneHome"); }
  void WarnNewerVersionInstalled() override { NotBuilt(L"CDistribution::WarnNewerVersionInstalled"); }
  void CheckPatchRequirements() override { NotBuilt(L"CDistribution::CheckPatchRequirements"); }
  int Install() override { NotBuilt(L"CDistribution::Install"); }
  int CustomExecute(int) override { NotBuilt(L"CDistribution::CustomExecute"); }

 private:
  CConfigInfo* m_config = nullptr;
  std::wstring m_graphicsFolder;
  bool m_licenseTypesAbsent = false;
  bool m_aborted = false;
};

class CUnbuiltFrame : public IWizardFrame {
 public:
  // Throws instead of returning false, because false means that a real window could not be created
  // and that the last error says why.
  bool Create() override {
    throw ZQInstallerError::UninitializedObject(__FILE__, __LINE__, typeid(IWizardFrame), L"CTopDialog",
                                                L"%2 (the wizard) is not built in this program.");
  }
  HWND GetWindow() const override { return nullptr; }
  void SetStartPage(int) override {}
  HWND GetWelcomePage() const override { return nullptr; }
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }
  void ShowFirstPage() override {}
  // A caller that creates the frame first does not get this far, as Create throws. The value, like
  // the null windows above, only completes the interface.
  int RunModalLoop() override { return -1; }
};

class CUnbuiltWizard : public IWizardFactory {
 public:
  IWizardFrame* CreateFrame() override { return new CUnbuiltFrame; }
};

}  // namespace

// Replaces the whole structure, so a field left null in the new links also drops the one
// registered before.
void RegisterShellLinks(const ShellLinks& links) { g_links = links; }
const ShellLinks& GetShellLinks() { return g_links; }
// The caller owns the result. Each engine is a new object because it carries state, unlike the
// shared wizard factory below.
IDistributionEngine* NewUnbuiltEngine() { return new CUnbuiltEngine; }
IWizardFactory& UnbuiltWizard() {
  // Built on the first call and kept until the program ends, so the reference stays valid.
  static CUnbuiltWizard wizard;
  return wizard;
}
