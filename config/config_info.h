// The configuration of one run: setup.ini read into typed records in
// stages, the language and its resource modules, the merged package's
// session.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/lang_id_map.h"
#include "config/linked_distribution.h"
#include "config/page_items.h"
#include "config/services.h"
#include "msi/msi_object.h"
#include "toolbox/app_errors.h"
#include "toolbox/cpath.h"
#include "toolbox/ini_error_list.h"
#include "toolbox/ini_text_file.h"
#include "toolbox/strict_path.h"
#include "windows.h"

// An INI section read whole, in ordinal key order.
using IniKeyValueMap = std::map<std::wstring, std::wstring>;

// Cuts at every separator; the text after the last one only when not empty.
int SplitString(const std::wstring& text, wchar_t separator, std::vector<std::wstring>& pieces);
// Up to four unsigned numbers separated by "," into left, top, right, bottom.
void ParseRect(const wchar_t* text, LONG& left, LONG& top, LONG& right, LONG& bottom, std::wstring* rest = nullptr);
// "RGB(r,g,b)"; the colour is left unchanged when a component exceeds 255.
void ParseRgb(const wchar_t* text, COLORREF& colour);
// A decimal LANGID after any leading "0" characters (01033 is 1033).
LANGID ParseLangId(const wchar_t* text);

class CConfigInfo {
 public:
  class InfoBase {
   public:
    explicit InfoBase(CConfigInfo* owner) : m_owner(owner) {}
    InfoBase(const InfoBase& other) = default;
    virtual ~InfoBase() = default;
    virtual void Load(IniErrorList& errors) = 0;
    CConfigInfo* GetOwner() const { return m_owner; }
    // The distribution's custom resource module, when there is one yet.
    HMODULE GetResourceModule() const;

   protected:
    CConfigInfo* m_owner;
  };

  // The configuration of one wizard page; the pages' own records derive
  // from it (page_config.h).
  class DialogInfo : public InfoBase {
   public:
    DialogInfo(CConfigInfo* owner, const wchar_t* pageName);
    ~DialogInfo() override;
    // The part every page reads: the page's pictures and whether it is on.
    void Load(IniErrorList& errors) override;
    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetSectionName() const { return m_section; }
    bool IsEnabled() const { return m_enabled; }
    // A page text: a string id of the module or a text, then optionally
    // ";left,top,right,bottom" and ";RGB(r,g,b)". Fields not given keep
    // their values.
    void ReadText(const wchar_t* section, const wchar_t* key, HMODULE module, std::wstring& text, RECT* rect = nullptr,
                  COLORREF* colour = nullptr) const;

    size_t GetTextCount() const { return m_texts.size(); }
    // The font is the base font with the fields the item's mask selects
    // replaced; the colour the item's own, else the window text colour.
    bool GetText(size_t index, const LOGFONTW& base, std::wstring& text, RECT& rect, LOGFONTW& font, UINT& format,
                 COLORREF& colour) const;
    size_t AddText(const std::wstring& text, const RECT& rect, const LOGFONTW* mask, const LOGFONTW* font,
                   UINT alignment, const COLORREF* colour);
    size_t GetImageCount() const { return m_images.size(); }
    size_t AddImage(const std::vector<ResourceIdOrName>& names, HMODULE module, const std::vector<CPath>& files,
                    const RECT& rect, const int anchors[4]);
    // The picture composed for the parent's client area; false when the
    // index is out of range. The bitmap stays the item's (null when no
    // candidate loads).
    bool GetImage(size_t index, HWND parent, HBITMAP& bitmap, RECT& placement, RECT& picture);
    bool GetImage(size_t index, HWND parent, HBITMAP& bitmap, RECT& placement) {
      RECT picture;
      return GetImage(index, parent, bitmap, placement, picture);
    }
    const DialogImageItem* GetImageItem(size_t index) const;
    bool CheckImagesExist(const std::vector<ResourceIdOrName>& names, HMODULE module,
                          const std::vector<CPath>& files) const;
    void CollectPageImages(const wchar_t* section, const wchar_t* key, std::vector<ResourceIdOrName>& names,
                           std::vector<CPath>& files);

   protected:
    std::wstring m_name;
    std::wstring m_section;
    bool m_enabled = false;
    CPath m_cabPath;
    std::vector<std::unique_ptr<DialogTextItem>> m_texts;
    std::vector<std::unique_ptr<DialogImageItem>> m_images;
  };
  class WelcomeDialogInfo;
  class LicenseTypeInfo;
  class LicenseInfo;
  class LicenseDialogInfo;
  class UserInfoDialogInfo;
  class SingleDirectoryDialogInfo;
  class WinFastStartupDialogInfo;
  class EndDialogInfo;
  class InstallTypeDialogInfo;

  class IDialogConfigFactory {
   public:
    virtual ~IDialogConfigFactory() = default;
    virtual DialogInfo* Create(CConfigInfo* owner, const wchar_t* pageName) const = 0;
  };
  // The factory of pages without settings of their own; the pages' own
  // factories are in page_config.h.
  class DialogInfoFactory : public IDialogConfigFactory {
   public:
    DialogInfo* Create(CConfigInfo* owner, const wchar_t* pageName) const override;
  };
  class WelcomeDialogInfoFactory;
  class UserInfoDialogInfoFactory;
  class SingleDirectoryDialogInfoFactory;
  class InstallTypeDialogInfoFactory;
  class LicenseDialogInfoFactory;
  class WinFastStartupDialogInfoFactory;
  class EndDialogInfoFactory;

  class PartInfo : public InfoBase {
   public:
    PartInfo(CConfigInfo* owner, const wchar_t* name) : InfoBase(owner), m_name(name) {}
    void Load(IniErrorList& errors) override;
    virtual bool IsBaselinePart() const { return false; }

    const std::wstring& GetName() const { return m_name; }
    int GetVolume() const { return m_volume; }
    const IniKeyValueMap& GetProperties() const { return m_properties; }
    const std::wstring& GetProductId() const { return m_productId; }
    const LangIdMap<std::wstring>& GetLangTransforms() const { return m_langXfm; }
    const LangIdMap<std::wstring>& GetLangDatabases() const { return m_langDb; }

    // The package of the chosen language, else the path.
    std::wstring GetPath() const;
    std::wstring GetProductCode() const;
    bool GetLangTransform(LANGID language, std::wstring& file) const;
    // The local copy when there is one; else the path behind the root of
    // the distribution volume in use.
    std::wstring GetFullPath() const;
    const std::wstring& GetExtractedPath() const { return m_extractedPath; }
    // Appends each missing file, separated by line feeds; false when any is.
    bool VerifyFilesExist(std::wstring& missing) const;
    MsiSmartPtr<MsiSession> GetSession();
    MsiSmartPtr<MsiDatabase> GetDatabase();
    void CloseSession();
    void ApplyLanguageTransform(const MsiSmartPtr<MsiDatabase>& database) const;
    // Marks a local copy of the package for 64-bit Windows; the package
    // given by the distribution is never touched.
    bool ConvertTo64bitMSI();

   protected:
    // "merged.bin" extracted from a cabinet; throws OperationAborted.
    void ExtractMergedCabinet(const std::wstring& cabinet);
    std::wstring BehindRoot(const std::wstring& path) const;

    std::wstring m_name;
    int m_volume = 1;
    IniKeyValueMap m_properties;
    LangIdMap<std::wstring> m_langXfm, m_langDb, m_langProductCode;
    MsiSmartPtr<MsiSession> m_session;
    MsiSmartPtr<MsiDatabase> m_database;
    std::wstring m_path;
    std::wstring m_extractedPath;
    std::wstring m_productCode;
    std::wstring m_productId;
  };

  class KwemBaselinePartInfo : public PartInfo {
   public:
    using PartInfo::PartInfo;
    void Load(IniErrorList& errors) override;
    bool IsBaselinePart() const override { return true; }
    bool IsNewerVersionInstalled() const { return m_highestInstalled > m_productVersion; }

    std::wstring versions, driverProperty, secondaryDriverProperty, upgradeCode;
    ULONGLONG versionMin = 0, versionMax = 0, secondaryVersionMin = 0, secondaryVersionMax = 0;
    ULONGLONG m_productVersion = 0;
    ULONGLONG m_highestInstalled = 0;
  };

  class PatchInfo : public InfoBase {
   public:
    PatchInfo(CConfigInfo* owner, const wchar_t* name) : InfoBase(owner), name(name) {}
    void Load(IniErrorList& errors) override;
    std::wstring GetFullPath() const;
    bool VerifyFilesExist(std::wstring& missing) const;
    bool GetLangTransform(LANGID language, std::wstring& file) const;

    std::vector<std::wstring> patchTargets;
    std::wstring type;
    bool required = false;
    std::wstring path;
    std::wstring name;
    std::wstring productId, productCode, patchCode;
    int volume = 1;
    LangIdMap<std::wstring> langXfm;
  };

  class DistributionInfo : public InfoBase {
   public:
    using InfoBase::InfoBase;
    ~DistributionInfo() override;
    void Load(IniErrorList& errors) override;

    LANGID GetLanguage(size_t index) const { return index < languages.size() ? languages[index] : 0; }
    std::wstring GetDiskPrompt(int volume) const;
    bool GetVolumeLabel(int volume, std::wstring& label) const;
    std::wstring GetIdFilePath() const;
    std::wstring GetDistributionRoot(const wchar_t* baseFolder) const;
    void GetOSVersionLimits(bool isNT, std::wstring& minimum, std::wstring& maximum) const;
    void GetOSErrorMessage(std::wstring& text) const;
    // Loads a resource file as data only; a cabinet is extracted first.
    void LoadResourceModule(const std::wstring& file, HMODULE& module, bool isCabinet, const std::wstring& cabinet);
    // Frees what LoadLanguageResource loaded.
    void FreeResourceModules();

    // Language (first half of the reading).
    std::vector<LANGID> languages;
    bool forced = false;
    LANGID chosenLanguage = 0;
    HMODULE customModule = nullptr;
    HMODULE standardModule = nullptr;
    // The files the two modules were loaded from (empty: none, or the
    // program's own resources).
    std::wstring customModuleFile, standardModuleFile;
    std::wstring standardTransforms;

    // The distribution as a whole.
    std::wstring title, guid, packageGuid;
    ULONGLONG version = 0;
    std::wstring idPath = L"zqdist.id";
    std::wstring mediaPrompt, defaultMediaLabel;
    std::map<int, std::wstring> mediaLabels, volumeLabels;
    int defaultInstallLevel = 10;
    int rebootMode = 0;
    bool isBeta = false, isOem = false, has64bitPart = false;
    std::wstring postProcessorPath;
    std::wstring os9xMin, os9xMax, osNtMin, osNtMax;
    bool allowWindowsStarter = false;
    OstraToolbox::StrictPath commonProductsDir;
    IniKeyValueMap mergedProperties;
    OstraToolbox::StrictPath msiEngine45Root;

   private:
    void ReadLocalization(IniErrorList& errors);
    void ChooseLanguage(IniErrorList& errors, const LangIdMap<std::wstring>& standardRes,
                        const LangIdMap<std::wstring>& customRes, const LangIdMap<std::wstring>& transforms);
    HMODULE LoadLanguageModule(const std::wstring& value, const wchar_t* debugText, std::wstring& file);
    void ReadDistribution(IniErrorList& errors);
    void ReadMediaLabels(const wchar_t* section, bool namedKeys, IniErrorList& errors);
    bool m_ownsStandardModule = false;
  };

  class LinkedDistributionInfo : public InfoBase {
   public:
    using InfoBase::InfoBase;
    void Load(IniErrorList& errors) override;
    size_t GetCount() const { return m_distributions.size(); }
    CLinkedDistribution& GetLinkedDistribution(size_t index);
    CLinkedDistribution& GetLinkedDistributionByKey(const wchar_t* key);
    const std::vector<std::wstring>& GetProperties() const { return m_properties; }

   private:
    std::map<std::wstring, std::unique_ptr<CLinkedDistribution>> m_distributions;
    std::vector<std::wstring> m_properties;
  };

  class DebugInfo : public InfoBase {
   public:
    using InfoBase::InfoBase;
    void Load(IniErrorList& errors) override;
    std::wstring logPath, logFlags;
    bool costLog = false;
  };

  class DotNetPreinstall : public InfoBase {
   public:
    using InfoBase::InfoBase;
    void Load(IniErrorList& errors) override;
    bool dotNet35 = false;
    // At most one: below 4.5; between 4.5 and 4.5.51209.34209; exactly
    // 4.5.51209.34209; exactly 4.6.1055.0; exactly 4.6.1590.0.
    bool versionClass[5] = {};
    bool ignoreDotNet4Reboot = false;
    OstraToolbox::StrictPath dotNet4Path;
  };

  class PhoneHomeInfo : public DialogInfo {
   public:
    explicit PhoneHomeInfo(CConfigInfo* owner) : DialogInfo(owner, L"PhoneHome") {}
    void Load(IniErrorList& errors) override;
    std::wstring GetLibPath() const;
    bool visible = false;
    bool defaultState = false;
    std::wstring libPath;
  };

  explicit CConfigInfo(const config::Services& services);
  virtual ~CConfigInfo();
  CConfigInfo(const CConfigInfo&) = delete;
  CConfigInfo& operator=(const CConfigInfo&) = delete;

  // Stages, in this order.
  void OpenIniFile(const wchar_t* root, const wchar_t* ini);
  void PrePopulateInfo();
  void LoadLanguageResource();
  void PopulateDotNetInfo();
  void PopulateDialogInfo();
  void Populate();
  void ReleaseResources();

  bool GetDialogInfo(int state, DialogInfo*& info) const;
  bool IsDialogEnabled(int state) const;
  PartInfo* GetPartInfo(size_t index) const { return index < m_parts.size() ? m_parts[index].get() : nullptr; }
  PatchInfo* GetPatchInfo(size_t index) const { return index < m_patches.size() ? m_patches[index].get() : nullptr; }
  KwemBaselinePartInfo* GetKwemBaselinePart(size_t index) const {
    return index < m_baselineParts.size() ? m_baselineParts[index].get() : nullptr;
  }
  size_t GetKwemBaselinePartCount() const { return m_baselineParts.size(); }
  PartInfo* FindPartInfo(const wchar_t* name) const;

  // Readers of setup.ini.
  bool GetIniString(const wchar_t* section, const wchar_t* key, std::wstring& out, const wchar_t* defaultText,
                    HMODULE module);
  bool GetIniInt(const wchar_t* section, const wchar_t* key, int& out, int defaultValue, HMODULE module);
  int ReadSection(const wchar_t* section, IniKeyValueMap& map, bool profileFallback,
                  std::vector<std::wstring>* keys = nullptr, std::vector<std::wstring>* values = nullptr);
  static bool ReadLangIdValue(const wchar_t* prefix, const std::wstring& key, const std::wstring& value,
                              LangIdMap<std::wstring>& map);
  static int LoadResourceString(HMODULE module, UINT id, std::wstring& out);
  // The section of the loaded file, found without regard to case; null
  // when it has none.
  const OstraToolbox::IniTextSection* FindSection(const wchar_t* name) const;
  bool HasSection(const std::wstring& name) const { return FindSection(name.c_str()) != nullptr; }

  int ReadParts(IniErrorList& errors);
  int ReadKwemBaselineParts(IniErrorList& errors);
  int ReadPatches(IniErrorList& errors);

  // A relative path (neither drive nor UNC) behind the root folder, one
  // leading backslash dropped.
  std::wstring BehindRoot(const std::wstring& path) const;
  const config::Services& GetServices() const { return m_services; }
  config::IApplicationServices& Application() const;
  config::IDistributionServices& Distribution() const;
  const config::ICommandLineValues& CommandLine() const;

  // Members read directly.
  CPath m_rootFolder;
  OstraToolbox::IniTextFile m_iniFile;
  bool m_languageResourceLoaded = false;
  bool m_prePopulated = false;
  bool m_populated = false;
  std::unique_ptr<PartInfo> m_merged;
  std::vector<std::unique_ptr<DialogInfo>> m_dialogs;
  std::vector<std::unique_ptr<PartInfo>> m_parts;
  std::vector<std::unique_ptr<KwemBaselinePartInfo>> m_baselineParts;
  std::wstring m_kwemCoreUpgradeCode;
  std::vector<std::unique_ptr<PatchInfo>> m_patches;
  std::unique_ptr<DistributionInfo> m_distribution;
  std::unique_ptr<LinkedDistributionInfo> m_linkedDistributions;
  std::unique_ptr<DotNetPreinstall> m_dotNet;
  std::unique_ptr<DebugInfo> m_debug;
  std::unique_ptr<PhoneHomeInfo> m_phoneHome;

 private:
  void RequireIniFile() const;
  config::Services m_services;
  // Sections by their ASCII-folded names (the first of a name), so that a
  // file of thousands of sections is not scanned once per lookup.
  std::unordered_map<std::wstring, const OstraToolbox::IniTextSection*> m_sectionIndex;
};

namespace config {

class IPageRegistry {
 public:
  virtual ~IPageRegistry() = default;
  // The registered page after `state`; 0 gives the first, 0 after the last.
  virtual int GetNextDialogState(int state) const = 0;
  // A new configuration of the page, made by the factory it registered.
  virtual CConfigInfo::DialogInfo* CreateDialogConfig(int state, CConfigInfo* owner) const = 0;
  // A rectangle of a page from dialog units to the page's pixels, with the
  // page's scaling.
  virtual void MapDialogRectScaled(HWND page, RECT& rect) const { MapDialogRect(page, &rect); }
};

// Application log levels.
constexpr unsigned kLogInfo = 16;
constexpr unsigned kLogError = 2;
void Log(unsigned level, const std::wstring& text);

}  // namespace config
