// A part's install: the values it passes on, its Windows Installer command
// line, and the commands of a 3rd party part run as child processes.
#include <algorithm>
#include <cwctype>
#include <map>

#include "model/feature.h"
#include "model/feature_tree.h"
#include "model/install_internal.h"
#include "model/internal.h"
#include "model/part.h"
#include "toolbox/app_errors.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"

using model::Parameter;

namespace {

constexpr unsigned kLogDetail = 4112;
// Four hours in milliseconds, 14,400,000. One limit is shared by all parts and applies to each
// child process separately, not to their sum.
DWORD g_thirdPartyTimeLimit = 4 * 60 * 60 * 1000;

void DetailLine(const std::wstring& text) { WriteApplicationLog(kLogDetail, 100, (text + L"\r\n").c_str()); }

// Only a to z count. Windows Installer takes a property with a lowercase letter in its name as
// private, so it cannot be set on a command line; CollectDirectoriesAndProperties uses this to
// pass such names over.
bool HasLowercase(const std::wstring& name) {
  return std::any_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'a' && c <= L'z'; });
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring StateName(int state) { return ZQInstallerError::GetInstallStateName(state); }

}  // namespace

namespace model {

// Names whose values the log never shows, whatever the package says.
bool IsSecretPropertyName(const std::wstring& name) {
  // The words below are in capitals, so the name is raised to capitals first and the match ignores
  // case.
  const std::wstring upper = [&] {
    std::wstring u = name;
    for (wchar_t& c : u) c = static_cast<wchar_t>(std::towupper(c));
    return u;
  }();
  // A word may stand anywhere in the name: DbPassword1 becomes DBPASSWORD1 and matches PASSWORD.
  for (const wchar_t* word : {L"PASSWORD", L"SECRET", L"PIDKEY", L"SERIAL"})
    if (upper.find(word) != std::wstring::npos) return true;
  return false;
}

// The new limit holds for processes waited on afterwards; a wait already running keeps the value
// it began with.
void SetThirdPartyTimeLimit(DWORD milliseconds) { g_thirdPartyTimeLimit = milliseconds; }
DWORD GetThirdPartyTimeLimit() { return g_thirdPartyTimeLimit; }

}  // namespace model

// An empty list only leaves an extra blank between its neighbours. Entries in directories and
// properties carry their own trailing blank, which is why reinstallMode can follow without a
// separator.
std::wstring CPart::MsiCommandLine::Text() const {
  return addLocal + L" " + addSource + L" " + advertise + L" " + remove + L" " + reinstall + L" " + directories +
         properties + reinstallMode;
}

// The first value given for a name stays: emplace ignores a later call with the same name. Values
// set here before the settings are collected therefore win over those of the distribution and the
// session.
void CPart::SetProperty(const wchar_t* name, const wchar_t* value) { m_propertyValues.emplace(name, value); }

// Has to run before Install, which works only from what is gathered here: commands for a 3rd party
// part, directory and property values for any other.
void CPart::CollectInstallSettings(MsiSession& session, const ValueMaps& distributionValues) {
  if (m_thirdParty)
    CollectThirdPartyCommands(session);
  else
    CollectDirectoriesAndProperties(session, distributionValues);
}

// Gives the directory or property names that the package ties to this part's product code. The
// first call for a kind fills the lists of all the distribution's parts; later calls on them
// return the stored list without a query.
const std::vector<std::wstring>& CPart::GetProductRowNames(bool directories) {
  const int kind = directories ? 0 : 1;
  if (!m_productRowsKnown[kind]) {
    // One query serves every part of the distribution: a keyed join per part
    // would read the whole table once per part.
    std::map<std::wstring, CPart*> byCode;
    for (size_t i = 0; i < m_distribution->GetPartCount(); ++i)
      if (CPart* part = m_distribution->GetPart(i)) {
        // Marked as known before the query runs, so a part without rows, or a package without the
        // table, counts as answered with an empty list and is not asked again.
        part->m_productRowNames[kind].clear();
        part->m_productRowsKnown[kind] = true;
        byCode.emplace(part->m_productCode, part);
      }
    // Repeated for this part in case the distribution does not list it. When it does, clearing
    // again is harmless and emplace keeps the entry already there.
    m_productRowNames[kind].clear();
    m_productRowsKnown[kind] = true;
    byCode.emplace(m_productCode, this);
    MsiSmartPtr<MsiDatabase> database = m_distribution->GetMergedDatabase();
    if (database->TableExists(directories ? L"ZQDirectoryProduct" : L"ZQPropertyProduct")) {
      MsiSmartPtr<MsiView> view = database->OpenView(
          directories
              ? L"SELECT `Directory`, `ZQDirectoryProduct`.`ProductCode` FROM `Directory`, `ZQDirectoryProduct` "
                L"WHERE `Directory`.`Directory`=`ZQDirectoryProduct`.`Directory_`"
              : L"SELECT `Property`, `ZQPropertyProduct`.`ProductCode` FROM `Property`, `ZQPropertyProduct` "
                L"WHERE `Property`.`Property`=`ZQPropertyProduct`.`Property_`");
      view->Execute();
      // Fetch gives a null record after the last row, which ends the loop. Rows whose product code
      // belongs to no known part are dropped.
      while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        if (auto part = byCode.find(row->GetStringValue(2).c_str()); part != byCode.end())
          part->second->m_productRowNames[kind].emplace_back(row->GetStringValue(1).c_str());
    }
  }
  return m_productRowNames[kind];
}

// Fills both value maps by falling priority: what is already in the map, then the distribution's
// values, then what the session holds for the names tied to this product.
void CPart::CollectDirectoriesAndProperties(MsiSession& session, const ValueMaps& distributionValues) {
  for (const bool directories : {true, false}) {
    ValueMap& values = directories ? m_directoryValues : m_propertyValues;
    // insert leaves existing names alone, so a value set on the part itself is not replaced by the
    // distribution's.
    for (const auto& entry : directories ? distributionValues.first : distributionValues.second) values.insert(entry);
    for (const std::wstring& name : GetProductRowNames(directories)) {
      // Names that already have a value skip the session altogether, which keeps the higher
      // priority and spares the lookup.
      if (HasLowercase(name) || values.count(name)) continue;
      try {
        values.emplace(name, directories ? session.GetTargetPath(name.c_str()).c_str()
                                         : session.GetProperty(name.c_str()).c_str());
      } catch (const MsiInstallerError&) {
        // A value that cannot be read is left out.
      }
    }
  }
}

// Turns the features whose state is to change into commands, in the order of m_features.
// InstallThirdParty later runs them from the stored list without the session.
void CPart::CollectThirdPartyCommands(MsiSession& session) {
  // Maps a target state to its command column and to the place of its flags in Attributes. Each
  // state owns two low bits: local 0 and 1, source 2 and 3, advertised 4 and 5, absent 6 and 7.
  static const struct {
    int state;
    const wchar_t* column;
    int shift;
  } kColumns[] = {{INSTALLSTATE_LOCAL, L"LocalCmd", 0},
                  {INSTALLSTATE_DEFAULT, L"LocalCmd", 0},
                  {INSTALLSTATE_SOURCE, L"SourceCmd", 2},
                  {INSTALLSTATE_ADVERTISED, L"AdvertiseCmd", 4},
                  {INSTALLSTATE_ABSENT, L"RemoveCmd", 6}};
  MsiSmartPtr<MsiDatabase> database = m_distribution->GetMergedDatabase();
  for (CFeature* feature : m_features) {
    if (!feature->IsFakeFeature(CFeature::kThirdParty)) continue;
    const int state = feature->GetActionState();
    // A feature that stays as it is needs no command.
    if (state == feature->GetCurrentState()) continue;
    const auto* column =
        std::find_if(std::begin(kColumns), std::end(kColumns), [&](auto& c) { return c.state == state; });
    if (column == std::end(kColumns)) continue;
    CStringW query;
    // The column name cannot be a query parameter, so it is formatted in; it comes only from the
    // fixed table above. The feature key is bound to the question mark instead.
    query.Format(
        L"SELECT Title, MsiPath, %s, Attributes FROM ZQ3rdPartyInstallFakeFeature, ZQFakeFeature WHERE "
        L"ZQFakeFeature.Feature_=? AND ZQFakeFeature.Reference_=ZQ3rdPartyInstallFakeFeature.Reference AND "
        L"ZQFakeFeature.Type=4",
        column->column);
    // Passed through a %s format so that the finished query is not itself read as a format string.
    MsiSmartPtr<MsiView> view = database->OpenView(L"%s", query.GetString());
    view->Execute(Parameter(feature->GetKey()));
    MsiSmartPtr<MsiRecord> row = view->Fetch();
    if (!row) continue;
    ThirdPartyCommand command;
    command.title = row->GetStringValue(1).c_str();
    command.msiPath = session.FormatText(row->GetStringValue(2).c_str()).c_str();
    command.command = session.FormatText(row->GetStringValue(3).c_str()).c_str();
    int attributes = row->GetIntegerOrDefault(4, 0);
    // Read before the shift because these two bits are common to all states. With both set, 0x100
    // wins and the order is -1.
    command.order = (attributes & 0x100) ? -1 : (attributes & 0x200) ? 1 : 0;
    // Brings the state's own flags down to bits 0 and 1. For a source install, Attributes 0x08
    // shifted by 2 gives 2: runsPackage is false and ignoreExitCode true.
    attributes >>= column->shift;
    command.runsPackage = (attributes & 1) != 0;
    command.ignoreExitCode = (attributes & 2) != 0;
    // Tested after the shift, so the stored bit depends on the state: 0x400 for local, 0x1000 for
    // source, 0x4000 for advertised and 0x10000 for absent.
    command.restartExitCode = (attributes & (1 << 10)) != 0;
    command.state = state;
    m_thirdPartyCommands.push_back(std::move(command));
  }
}

// Adds defaults only: emplace keeps a name that already has a value, so a collected REBOOT or
// REINSTALLMODE overrides the one here. This also lets BuildMsiCommandLine call it twice on the
// same map without changing the result.
void CPart::AddStandardProperties(ValueMap& properties) {
  const model::IDistribution::InstallValues values = m_distribution->GetInstallValues();
  auto add = [&](const std::wstring& name, const std::wstring& value) { properties.emplace(name, value); };
  add(L"REBOOT", L"Suppress");
  add(L"ZQOSTRALAUNCHED", L"1");
  add(L"PROMPTROLLBACKCOST", L"D");
  add(L"REINSTALLMODE", L"vemus");
  add(L"ZQOSTRADISTTITLE", values.title);
  add(L"ZQOSTRALANGID", std::to_wstring(values.language));
  add(L"ZQOSTRADISTROOT", values.rootFolder);
  if (!values.kvxBuilt.empty()) add(L"ZQKVXBUILTDIST", values.kvxBuilt);
  if (!values.oemBuilt.empty()) add(L"ZQOEMBUILTDIST", values.oemBuilt);
  if (values.updateServiceRequested) add(L"UPDATESERVICEREQUESTED", L"1");
  add(L"ZQOSTRAINSTALLERVERSIONNUMERIC", values.installerVersionNumeric);
  if (!values.certificateValue.empty()) add(values.certificateProperty, values.certificateValue);
  if (model::Application().IsPathsValidateRequested()) add(L"ZQPATHSVALIDATEDIRTABLE", L"1");
}

// Replaces text with one TRANSFORMS entry that joins, in this order, the given value, the language
// transform and the standard transforms. With a.mst given and b.mst as the standard one, the list
// is a.mst;b.mst. With nothing to apply, text becomes empty.
void CPart::BuildTransformsProperty(std::wstring& text, const std::wstring& transformsValue) {
  std::wstring list = transformsValue;
  CConfigInfo& config = m_distribution->GetConfiguration();
  const LANGID language = config.m_distribution ? config.m_distribution->chosenLanguage : 0;
  if (std::wstring file; m_partInfo && m_partInfo->GetLangTransform(language, file)) {
    if (!list.empty()) list += L';';
    list += model::BehindCurrentRoot(*m_distribution, file);
  }
  if (config.m_distribution && !config.m_distribution->standardTransforms.empty()) {
    if (!list.empty()) list += L';';
    list += config.m_distribution->standardTransforms;
  }
  text = list.empty() ? L"" : L"TRANSFORMS=" + model::QuotedValue(list) + L" ";
}

// Only the order is cached, not the action states, so BuildMsiCommandLine still sees states that
// change after the first call. A feature added to the tree or moved later would not show up here.
const std::vector<CFeature*>& CPart::GetFeaturesInTreeOrder() {
  if (!m_treeOrderKnown) {
    // One walk of the tree serves every part of the distribution.
    for (size_t i = 0; i < m_distribution->GetPartCount(); ++i)
      if (CPart* part = m_distribution->GetPart(i)) {
        part->m_treeOrderFeatures.clear();
        part->m_treeOrderKnown = true;
      }
    // As with the product rows, this covers a part that the distribution does not list; the filter
    // in the walk below accepts only parts marked as known.
    m_treeOrderFeatures.clear();
    m_treeOrderKnown = true;
    CFeatureTree& tree = m_distribution->GetFeatureTree();
    for (CFeature* f = tree.GetNextFeature(nullptr); f; f = tree.GetNextFeature(f))
      if (CPart* part = f->GetPart(); part && part->m_treeOrderKnown && part->m_distribution == m_distribution)
        part->m_treeOrderFeatures.push_back(f);
  }
  return m_treeOrderFeatures;
}

bool CPart::IsSecretProperty(const std::wstring& name) {
  // A null pointer means the list was not read yet, while an empty set means the package hides
  // nothing. The list is read once per part.
  if (!m_hiddenProperties) {
    m_hiddenProperties = std::make_unique<std::set<std::wstring>>();
    // The package is closed before the parts install: a value read while it
    // was open spares opening it again.
    FeatureQueryCache& cache = m_distribution->GetQueryCache();
    const std::wstring* known = cache.FindProperty(L"MsiHiddenProperties");
    const std::wstring hidden =
        known ? *known : cache.GetProperty(m_distribution->GetMergedDatabase(), L"MsiHiddenProperties");
    // Splits at semicolons and skips empty pieces: A;;B gives A and B. The last piece has no
    // semicolon, so its end is cut back to the text's length, and start then passes that length
    // and ends the loop.
    for (size_t start = 0; start <= hidden.size();) {
      const size_t end = std::min(hidden.find(L';', start), hidden.size());
      if (end > start) m_hiddenProperties->insert(hidden.substr(start, end - start));
      start = end + 1;
    }
  }
  return model::IsSecretPropertyName(name) || m_hiddenProperties->count(name) != 0;
}

// With masked set, secret values become asterisks and the text is fit for the log only; the
// unmasked text is what Windows Installer gets. Both calls work from the same stored values and
// feature states. Standard properties are added to m_propertyValues as a side effect.
CPart::MsiCommandLine CPart::BuildMsiCommandLine(bool masked) {
  MsiCommandLine line;
  const bool reinstallOption = model::Application().IsReinstallRequested();
  const bool minorUpgrade = m_upgradeModes && m_upgradeModes->GetUpgradeMode() == 3;
  // Opens the list at its first key and puts a comma before later ones. Keys A and B give
  // ADDLOCAL="A,B with the quote still open; the loop after the switch closes the lists that were
  // started.
  auto list = [](std::wstring& text, const wchar_t* name, const std::wstring& key) {
    text += text.empty() ? std::wstring(name) + L"=\"" : L",";
    text += key;
  };
  for (CFeature* feature : GetFeaturesInTreeOrder()) {
    // The original key, where there is one, takes the place of the feature's own key on the
    // command line.
    const std::wstring& key = feature->GetOriginalKey().empty() ? feature->GetKey() : feature->GetOriginalKey();
    switch (feature->GetActionState()) {
      case INSTALLSTATE_ADVERTISED:
        list(line.advertise, L"ADVERTISE", key);
        break;
      case INSTALLSTATE_ABSENT:
        list(line.remove, L"REMOVE", key);
        break;
      case INSTALLSTATE_LOCAL:
        // In Windows Installer's numbering local is 3, source 4 and default 5, while absent is 2
        // and advertised 1, so the comparison means present in a usable form. With the reinstall
        // option, a feature now at source goes to REINSTALL and an absent one to ADDLOCAL.
        if ((feature->GetCurrentState() >= INSTALLSTATE_LOCAL && reinstallOption) ||
            (feature->GetUpgradeInstalledState() >= INSTALLSTATE_LOCAL && minorUpgrade))
          list(line.reinstall, L"REINSTALL", key);
        else
          list(line.addLocal, L"ADDLOCAL", key);
        break;
      case INSTALLSTATE_SOURCE:
        list(line.addSource, L"ADDSOURCE", key);
        break;
      // A feature with another action state, such as unknown, is left out of the command line.
      default:
        break;
    }
  }
  for (std::wstring* text : {&line.addLocal, &line.addSource, &line.advertise, &line.remove, &line.reinstall})
    if (!text->empty()) *text += L"\"";

  // Directory values are quoted as property values are: a quote inside one
  // would otherwise end it and add properties of its own.
  for (const auto& [name, value] : m_directoryValues)
    line.directories += name + L"=" + model::QuotedValue(masked && IsSecretProperty(name) ? L"*****" : value) + L" ";
  AddStandardProperties(m_propertyValues);
  std::wstring transforms;
  for (const auto& [name, value] : m_propertyValues) {
    // Held back so that it can be merged with the language and standard transforms into a single
    // TRANSFORMS entry below.
    if (name == L"TRANSFORMS") {
      transforms = value;
      continue;
    }
    line.properties += name + L"=" + model::QuotedValue(masked && IsSecretProperty(name) ? L"*****" : value) + L" ";
  }
  std::wstring transformsText;
  BuildTransformsProperty(transformsText, transforms);
  line.properties += transformsText;
  if (minorUpgrade) line.reinstallMode = L"REINSTALLMODE=vomus";
  return line;
}

// The files are checked before either kind of install starts, so a missing one ends the call with
// nothing launched and ranExecutable false.
int CPart::Install(model::IDistribution* distribution, bool& ranExecutable) {
  ranExecutable = false;
  if (std::wstring missing; m_partInfo && !m_partInfo->VerifyFilesExist(missing)) {
    model::ReportMissingFiles(*distribution, missing);
    return ERROR_FILE_NOT_FOUND;
  }
  return m_thirdParty ? InstallThirdParty(distribution, ranExecutable) : InstallMsi(distribution);
}

int CPart::InstallMsi(model::IDistribution* distribution) {
  const MsiCommandLine line = BuildMsiCommandLine(false);
  // Built separately for the log lines below; line itself must not be logged, since it holds the
  // secret values in full.
  const MsiCommandLine shown = BuildMsiCommandLine(true);
  model::LogLine(model::kLogInfo, L"--- Installing Part " + m_productName + L" ---");
  DetailLine(L"ADDLOCAL: " + shown.addLocal);
  DetailLine(L"ADDSOURCE: " + shown.addSource);
  DetailLine(L"ADVERTISE: " + shown.advertise);
  DetailLine(L"REMOVE: " + shown.remove);
  DetailLine(L"REINSTALL: " + shown.reinstall);
  DetailLine(L"REINSTALLMODE: " + shown.reinstallMode);
  DetailLine(L"Directories: " + shown.directories);
  DetailLine(L"Properties: " + shown.properties);
  const std::wstring title = distribution->GetInstallValues().title;
  UpdateVolumeCache(title.c_str());
  const std::wstring package = GetPackagePath();
  // Returns when the installation has ended. The value is a Windows error code, with 0 for
  // success, and is handed on unchanged to the log, m_resultCode and the caller.
  const int result = static_cast<int>(MsiInstallProductW(package.c_str(), line.Text().c_str()));
  model::LogLine(model::kLogInfo, L"Part returned " + std::to_wstring(result));
  model::LogLine(model::kLogInfo,
                 L"--- Finished Running Part " + m_productName + L" ---" + OstraToolbox::GetCurrentTimeString());
  std::wstring file = m_partInfo ? m_partInfo->GetPath() : package;
  // Leaves the bare file name: D:\Setup\a.msi and D:a.msi both become a.msi. A name without either
  // separator stays whole.
  if (const size_t cut = file.find_last_of(L"\\:"); cut != std::wstring::npos) file.erase(0, cut + 1);
  model::Application().SetDetailedLogMSIItem(file.c_str(), std::to_wstring(result).c_str());
  m_resultCode = result;
  return result;
}

// Starts one command and waits for it. The outcome goes to result, which comes in holding the
// previous command's value and keeps it when the exit code is to be ignored.
int CPart::RunThirdPartyExecutable(const std::wstring& folder, const ThirdPartyCommand& command, int& result) {
  // The program path is always quoted and named as the application, so a
  // folder with blanks never lets a shorter planted program run instead.
  std::wstring base = folder;
  // Adds a backslash only if neither side brings one. An empty folder gets none, which leaves the
  // command's path as it stands.
  if (!base.empty() && base.back() != L'\\' && (command.command.empty() || command.command[0] != L'\\')) base += L'\\';
  // Only used to find the extension in any case. Lowering goes character by character, so
  // positions found here also fit the original text.
  const std::wstring lower = Lower(command.command);
  // The program ends at the first extension followed by a blank, with .exe tried before the
  // others. In folder D:\App, setup.exe /q gives the program D:\App\setup.exe and the arguments "
  // /q", blank included. Without such a match the whole command is the program name and there are
  // no arguments.
  size_t end = std::wstring::npos;
  for (const wchar_t* extension : {L".exe ", L".cmd ", L".bat "})
    if ((end = lower.find(extension)) != std::wstring::npos) break;
  const std::wstring program =
      base + (end == std::wstring::npos ? command.command : command.command.substr(0, end + 4));
  const std::wstring arguments = end == std::wstring::npos ? L"" : command.command.substr(end + 4);
  std::wstring commandLine = L"\"" + program + L"\"" + arguments;
  model::LogLine(model::kLogInfo, L"Launching 3rd Party Install Executable for " + m_productName);
  model::LogLine(model::kLogInfo, L"Command: " + commandLine);
  if (model::Application().GetUILevel() != 0) m_distribution->ShowPartProgress(*this);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant one.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    model::LogLine(model::kLogError, L"ERROR: Failed to launch 3rd Party product " + m_productName + L". Error: " +
                                         std::to_wstring(GetLastError()));
    result = ERROR_INSTALL_FAILURE;
    return result;
  }
  DWORD exitCode = 0;
  if (WaitForSingleObject(process.hProcess, model::GetThirdPartyTimeLimit()) != WAIT_OBJECT_0) {
    // A hung installer must not hang the install: it is stopped and fails.
    TerminateProcess(process.hProcess, ERROR_INSTALL_FAILURE);
    // TerminateProcess only requests the end; waiting makes sure the process is gone before the
    // next command starts.
    WaitForSingleObject(process.hProcess, INFINITE);
    model::LogLine(model::kLogError, L"ERROR: 3rd Party product " + m_productName + L" did not finish within " +
                                         std::to_wstring(model::GetThirdPartyTimeLimit() / 1000) + L" seconds.");
    exitCode = ERROR_INSTALL_FAILURE;
    // A timeout counts as a failure even when the command says to ignore its exit code.
    result = ERROR_INSTALL_FAILURE;
  } else {
    GetExitCodeProcess(process.hProcess, &exitCode);
    model::LogLine(model::kLogInfo, L"EXE returned " + std::to_wstring(static_cast<int>(exitCode)));
    // When ignored, result is left alone and not set to 0.
    if (!command.ignoreExitCode) result = static_cast<int>(exitCode);
    // This flag is applied after ignoreExitCode and overrides it for codes other than 0: -125071
    // becomes a required restart, and 5 is reported as 5. An exit code of 0 changes nothing here.
    if (command.restartExitCode) {
      if (static_cast<int>(exitCode) == -125071)
        result = ERROR_SUCCESS_REBOOT_REQUIRED;
      else if (exitCode != 0)
        result = static_cast<int>(exitCode);
      model::LogLine(model::kLogInfo, L"3rd Party installer exit code: " + std::to_wstring(static_cast<int>(exitCode)));
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

// Runs the collected commands one after another and goes on after a failure. The first real
// failure becomes the part's result; without one, the value left by the last command does.
int CPart::InstallThirdParty(model::IDistribution* distribution, bool& ranExecutable) {
  ranExecutable = false;
  int result = 0;
  std::wstring folder = GetPackagePath();
  // Command paths are relative to the folder that holds the part's package. A path without a
  // backslash gives an empty folder.
  const size_t slash = folder.rfind(L'\\');
  folder = slash == std::wstring::npos ? L"" : folder.substr(0, slash);
  model::LogLine(model::kLogInfo,
                 L"--- Installing 3rd Party Part " + m_productName + L" --- " + OstraToolbox::GetCurrentTimeString());
  // A failure of an earlier command stays the result: a later success
  // would otherwise report a half-installed product as installed.
  int failure = 0;
  for (const ThirdPartyCommand& command : m_thirdPartyCommands) {
    if (!command.runsPackage) ranExecutable = true;
    if (command.command.empty()) {
      model::LogLine(model::kLogInfo, L"No command line provided for state " + StateName(command.state) +
                                          L".  Skipping " + command.title + L".");
      continue;
    }
    // A package command goes to Windows Installer within this process, with the command text as
    // its property list; any other is started as a program of its own.
    if (command.runsPackage) {
      std::wstring package = folder;
      if (!package.empty() && package.back() != L'\\' && (command.msiPath.empty() || command.msiPath[0] != L'\\'))
        package += L'\\';
      package += command.msiPath;
      std::wstring commandLine = command.command;
      if (commandLine.find(L"REBOOT") == std::wstring::npos) commandLine += L" REBOOT=ReallySupress";
      WriteApplicationLog(model::kLogInfo, 70, (L"Launching 3rd Party MSI for " + m_productName + L"\r\n").c_str());
      WriteApplicationLog(model::kLogInfo, 70, (L"Path: " + package + L"\r\n").c_str());
      WriteApplicationLog(model::kLogInfo, 70, (L"Command: " + commandLine + L"\r\n").c_str());
      result = static_cast<int>(MsiInstallProductW(package.c_str(), commandLine.c_str()));
      model::LogLine(model::kLogInfo, L"Part returned " + std::to_wstring(result));
    } else {
      RunThirdPartyExecutable(folder, command, result);
    }
    // The two restart codes mean the install worked, so they are not failures. If three commands
    // return 1603, 0 and 1618, failure is set to 1603 at the first and stays there.
    if (result != 0 && result != ERROR_SUCCESS_REBOOT_REQUIRED && result != ERROR_SUCCESS_REBOOT_INITIATED &&
        failure == 0)
      failure = result;
  }
  model::LogLine(model::kLogInfo, L"--- Finished Running 3rd Party Part " + m_productName + L" --- " +
                                      OstraToolbox::GetCurrentTimeString());
  m_resultCode = failure != 0 ? failure : result;
  return m_resultCode;
}
