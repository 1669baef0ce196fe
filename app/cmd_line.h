// The parsed command line of setup. The class library's parser hands every
// argument to ParseParam (the base class's own options are not used); options set a value at once or make the next
// plain argument their value. Faults only set the error flag: the parser never stops, and start-up turns the flag into
// the usage box.
#pragma once

#include <map>

#include "afx/afxwin.h"
#include "afx/cstring.h"
#include "config/services.h"
#include "toolbox/app_utils.h"
#include "windows.h"

// Names that compare without regard to case (the licence list).
struct CaseInsensitiveLess {
  bool operator()(const CStringW& a, const CStringW& b) const { return a.CompareNoCase(b) < 0; }
};

class CVornCmdLine : public CCommandLineInfo, public config::ICommandLineValues {
 public:
  // What the next plain argument is the value of.
  enum Pending {
    kPendingSpecFile = 0,
    kPendingLogFile,
    kPendingLanguage,
    kPendingEulaLanguage,
    kPendingLevel,
    kPendingMasterWindow,
    kPendingIniFile,
    kPendingRoot,
    kPendingVolumePath,
    kPendingCacheFile,
    kPendingProperties,
    kPendingAcceptLicenses,
    kPendingGeneratedSpecFile,
    kPendingDisabledEulas,
    kPendingDiskPromptDir,
    kPendingRegDist,
    kPendingCacheProductInstallers,
  };

  CVornCmdLine() = default;
  ~CVornCmdLine() override;

  // One argument: `isOption` when it began with "/" or "-" (that character
  // already removed), `isLast` for the last one.
  void ParseParam(const wchar_t* argument, BOOL isOption, BOOL isLast) override;

  // Levels 0 (/q), 1 (/qb) and 32 (/qf).
  bool IsQuietMode() const;
  bool GetVolumePath(int number, CStringW& path) const;
  bool GetDisabledEulaChecksum(const wchar_t* name, CStringW& value) const;
  // The ZQOSTRASUITELINKEDDIST property is set and not empty; worked out once.
  bool IsSuiteLinkedDistribution();
  bool IsSpecFileGenerationMode() const { return m_generateSpecFile; }

  // config::ICommandLineValues
  LANGID GetLanguage() const override { return m_language; }
  const wchar_t* GetRoot() const override { return m_root.IsEmpty() ? nullptr : m_root.GetString(); }
  const wchar_t* GetIniFile() const override { return m_iniFile.IsEmpty() ? nullptr : m_iniFile.GetString(); }
  LANGID GetEulaLanguage() const override { return m_eulaLanguage; }
  bool IsNotificationCheckDisabled() const override { return m_noNotificationCheck; }

  // The lines of the usage text after "Command-line usage:\n" and the
  // application name, joined with "\n".
  static CStringW UsageBody();

  bool m_reinstall = false;
  DWORD m_uiLevel = 4;
  bool m_help = false;
  bool m_error = false;
  bool m_logRequested = false;
  bool m_startAtTree = false;
  CStringW m_specFile;
  CStringW m_logFile;
  CStringW m_logFlags;
  bool m_costLog = false;
  bool m_validatePathDirTable = false;
  int m_restartOption = 0;
  bool m_noLinking = false;
  bool m_noMutex = false;
  LANGID m_language = 0;
  LANGID m_eulaLanguage = 0;
  int m_installLevel = 0;
  HWND m_masterWindow = nullptr;
  bool m_deleteExeAtRestart = false;
  CStringW m_iniFile;
  CStringW m_root;
  bool m_graphicsDebug = false;
  std::map<int, CStringW> m_volumePaths;
  bool m_cacheSkipsCustomExecutes = false;
  bool m_cacheSkipsExtraFeatureInfo = false;
  CStringW m_cacheFile;
  bool m_generateSpecFile = false;
  CStringW m_generatedSpecFile;
  CStringW m_diskPromptDir;
  DWORD m_registerDistribution = 0;
  int m_installerCacheMode = 0;
  int m_cacheProductInstallers = -1;
  CStringW m_commandLineText;
  int m_pending = kPendingSpecFile;
  int m_pendingVolume = 0;
  int m_argumentCount = 0;
  PropertyMap m_properties;
  int m_acceptLicenses = -1;
  bool m_costOstra = false;
  bool m_costMsi = false;
  bool m_confirmCriticalWarnings = false;
  bool m_noNotificationCheck = false;
  std::map<CStringW, CStringW, CaseInsensitiveLess> m_disabledEulas;
  int m_suiteLinkedDistribution = -1;

 private:
  void TakeValue(const CStringW& value);
  void TakeOption(const CStringW& option);
  void ParseLanguage(const CStringW& text, LANGID& language);
  void ParseProperties(const CStringW& text);
  void ParseDisabledEulas(const CStringW& text);
  void CheckAtEnd();
};
