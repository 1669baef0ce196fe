// The .NET prerequisites installed at start-up, before the distribution is
// loaded: .NET 3.5 through the system's feature tool, .NET 4.x through the
// installer program the distribution carries. Any result but 0 ends setup
// with that result as its exit code.
#pragma once

#include <string>

#include "config/config_info.h"
#include "windows.h"

class CVornCmdLine;

// What the step needs of the application.
class IDotNetInstallHost {
 public:
  virtual ~IDotNetInstallHost() = default;
  // 0 /q, 1 /qb, 2 /qb-, 4 wizard, 8 /linked, 16 /linkedcustom, 32 /qf.
  virtual DWORD GetUserInterfaceLevel() const = 0;
  virtual bool IsSpecFileGenerationMode() const = 0;
  // 1 for /r and /r:n (suppress), 2 for /r:f, 0 otherwise.
  virtual int GetRestartOption() const = 0;
  virtual bool IsSuiteLinkedDistribution() = 0;
  // A restart put off to the end of the run.
  virtual void SetRestartFlag() = 0;
};

// The host over the parsed command line; the restart flag is the caller's.
class CommandLineDotNetHost : public IDotNetInstallHost {
 public:
  CommandLineDotNetHost(CVornCmdLine& commandLine, bool& restartFlag)
      : m_commandLine(commandLine), m_restartFlag(restartFlag) {}
  DWORD GetUserInterfaceLevel() const override;
  bool IsSpecFileGenerationMode() const override;
  int GetRestartOption() const override;
  bool IsSuiteLinkedDistribution() override;
  void SetRestartFlag() override { m_restartFlag = true; }

 private:
  CVornCmdLine& m_commandLine;
  bool& m_restartFlag;
};

class CDotNetRuntimeInstall {
 public:
  // Result codes of the step.
  static constexpr int kUserExit = 1602;
  static constexpr int kDotNet35Failed = -21603;
  static constexpr int kDotNet4Failed = -11603;
  static constexpr int kRebootRequired = -13010;
  static constexpr int kRebootStarted = -11641;

  // The record and the host outlive the object.
  CDotNetRuntimeInstall(const CConfigInfo::DotNetPreinstall& configuration, IDotNetInstallHost& host);

  // .NET 3.5, then .NET 4.x when that returned 0; the first result that is
  // not 0.
  int DoPreInstalls();
  int DoDotNet35PreInstall();
  int DoDotNet40PreInstall();
  // Levels 0 (no user interface), 1 (basic) and 4 (full); any other
  // raises ValueOutOfRange.
  int InstallDotNet35(int level);
  int InstallDotNet40(int level);
  // Whether the .NET 4 installer was started; its exit code then.
  bool RunDotNet40Exe(int level, int& exitCode);
  int PromptForReboot(int level);
  int Reboot();

  // "0" for 4.0, "5.1", "5.2", "6.1", "6.2"; empty without a class.
  const std::wstring& GetVersionText() const { return m_versionText; }

 private:
  void CheckLevel(int level, const wchar_t* function) const;
  // The program's text of the id (the OEM id when the distribution is an
  // OEM one and names one) with %1 and %2 filled.
  std::wstring Message(UINT id, UINT oemId, const wchar_t* first = L"", const wchar_t* second = L"") const;
  int Show(const std::wstring& text, UINT type) const;
  const std::wstring& Title() const;
  const CConfigInfo::DistributionInfo* Distribution() const;

  const CConfigInfo::DotNetPreinstall* m_configuration;
  std::wstring m_versionText;
  IDotNetInstallHost& m_host;
};
