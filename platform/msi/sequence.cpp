// Running an installation: the package's InstallExecuteSequence in order,
// each action dispatched to its family, messages to the handler and the
// log, and the journal rolled back when the installation fails or is
// cancelled.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <fstream>

#include "customaction.h"
#include "execute.h"
#include "messages.h"
#include "properties.h"
#include "plat/machine.h"
#include "plat/pathmap.h"
#include "plat/process.h"
#include "plat/strconv.h"
#include "win/crt.h"
#include "win/message.h"
#include "win/process.h"
#include "win/sync.h"

namespace plat::msi::exec {

class ExecuteLock {
 public:
  ExecuteLock() {
    mutex_ = CreateMutexW(nullptr, FALSE, L"Global\\_MSIExecute");
    if (!mutex_) return;
    DWORD w = WaitForSingleObject(mutex_, 0);
    held_ = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
  }
  ~ExecuteLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  bool Held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// ---- messages ----

int Send(Installer& in, UINT type, const Record& r, bool formatted) {
  std::wstring text = formatted ? FormatWithSession(in.s.get(), r) : FormatRecordText(r);
  int answer = SendMessageText(type, text);
  if (answer == kIdCancel && (type & 0xff000000) != INSTALLMESSAGE_INSTALLEND) in.cancelled = true;
  if (answer == IDABORT && (type & 0xff000000) == INSTALLMESSAGE_ERROR) in.copyError = ERROR_INSTALL_FAILURE;
  return answer;
}

Record MakeRecord(std::initializer_list<std::wstring> texts) {
  Record r(static_cast<UINT>(texts.size()));
  size_t i = 1;
  for (auto& t : texts) {
    if (!t.empty()) {
      r.fields[i].type = Field::Type::String;
      r.fields[i].text = t;
    }
    ++i;
  }
  return r;
}

Record NumberRecord(std::initializer_list<long long> values) {
  Record r(static_cast<UINT>(values.size()));
  size_t i = 1;
  for (long long v : values) {
    r.fields[i].type = Field::Type::Integer;
    r.fields[i].integer = static_cast<int>(v);
    ++i;
  }
  return r;
}

void Progress(Installer& in, int64_t ticks) {
  if (ticks <= 0) return;
  int64_t before = in.done >> in.progressShift;
  in.done += ticks;
  int64_t step = (in.done >> in.progressShift) - before;
  if (step > 0) Send(in, INSTALLMESSAGE_PROGRESS, NumberRecord({2, step, 0}), false);
}

std::wstring Clock() {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  wchar_t buf[16];
  swprintf(buf, 16, L"%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::wstring Description(Installer& in, const std::wstring& action, std::wstring* templ) {
  Field name;
  name.type = Field::Type::String;
  name.text = action;
  std::vector<std::vector<Field>> rows;
  if (TableExists(*in.s->db, L"ActionText") &&
      RunStatement(*in.s->db, L"SELECT `Description`,`Template` FROM `ActionText` WHERE `Action`=?", {name}, &rows) ==
          ERROR_SUCCESS &&
      !rows.empty() && rows[0].size() == 2) {
    *templ = FieldString(rows[0][1]);
    return FieldString(rows[0][0]);
  }
  static const std::map<std::wstring, std::pair<std::wstring, std::wstring>> builtIn = {
      {L"CostInitialize", {L"Computing space requirements", L""}},
      {L"FileCost", {L"Computing space requirements", L""}},
      {L"CostFinalize", {L"Computing space requirements", L""}},
      {L"InstallValidate", {L"Validating install", L""}},
      {L"ProcessComponents", {L"Updating component registration", L""}},
      {L"RemoveFiles", {L"Removing files", L"File: [1], Directory: [9]"}},
      {L"InstallFiles", {L"Copying new files", L"File: [1],  Directory: [9],  Size: [6]"}},
      {L"CreateFolders", {L"Creating folders", L"Folder: [1]"}},
      {L"RemoveFolders", {L"Removing folders", L"Folder: [1]"}},
      {L"WriteRegistryValues", {L"Writing system registry values", L"Key: [1], Name: [2], Value: [3]"}},
      {L"RemoveRegistryValues", {L"Removing system registry values", L"Key: [1], Name: [2]"}},
      {L"RegisterProduct", {L"Registering product", L"[1]"}},
      {L"PublishFeatures", {L"Publishing Product Features", L"Feature: [1]"}},
      {L"UnpublishFeatures", {L"Unpublishing Product Features", L"Feature: [1]"}},
      {L"PublishProduct", {L"Publishing product information", L""}},
      {L"PublishComponents", {L"Publishing Qualified Components", L"Component ID: [1], Qualifier: [2]"}},
      {L"UnpublishComponents", {L"Unpublishing Qualified Components", L"Component ID: [1], Qualifier: [2]"}},
      {L"RegisterUser", {L"Registering user", L"[1]"}},
      {L"AppSearch", {L"Searching for installed applications", L"Property: [1], Signature: [2]"}},
      {L"FindRelatedProducts", {L"Searching for related applications", L"Found application: [1]"}},
      {L"LaunchConditions", {L"Evaluating launch conditions", L""}},
      {L"MigrateFeatureStates", {L"Migrating feature states from related applications", L"Application: [1]"}},
      {L"MoveFiles", {L"Moving files", L"File: [1],  Directory: [9]"}},
      {L"DuplicateFiles", {L"Creating duplicate files", L"File: [1],  Directory: [9]"}},
      {L"RemoveDuplicateFiles", {L"Removing duplicated files", L"File: [1], Directory: [9]"}},
      {L"WriteIniValues", {L"Writing INI files values", L"File: [1],  Section: [2],  Key: [3], Value: [4]"}},
      {L"RemoveIniValues", {L"Removing INI files entries", L"File: [1],  Section: [2],  Key: [3], Value: [4]"}},
      {L"WriteEnvironmentStrings", {L"Updating environment strings", L"Name: [1], Value: [2], Action [3]"}},
      {L"RemoveEnvironmentStrings", {L"Updating environment strings", L"Name: [1], Value: [2], Action [3]"}},
      {L"CreateShortcuts", {L"Creating shortcuts", L"Shortcut: [1]"}},
      {L"RemoveShortcuts", {L"Removing shortcuts", L"Shortcut: [1]"}},
      {L"RegisterClassInfo", {L"Registering Class servers", L"Class Id: [1]"}},
      {L"UnregisterClassInfo", {L"Unregister Class servers", L"Class Id: [1]"}},
      {L"RegisterProgIdInfo", {L"Registering program identifiers", L"ProgId: [1]"}},
      {L"UnregisterProgIdInfo", {L"Unregistering program identifiers", L"ProgId: [1]"}},
      {L"RegisterExtensionInfo", {L"Registering extension servers", L"Extension: [1]"}},
      {L"UnregisterExtensionInfo", {L"Unregistering extension servers", L"Extension: [1]"}},
      {L"RegisterMIMEInfo", {L"Registering MIME info", L"MIME Content Type: [1], Extension: [2]"}},
      {L"UnregisterMIMEInfo", {L"Unregistering MIME info", L"MIME Content Type: [1], Extension: [2]"}},
      {L"RegisterTypeLibraries", {L"Registering type libraries", L"LibID: [1]"}},
      {L"UnregisterTypeLibraries", {L"Unregistering type libraries", L"LibID: [1]"}},
      {L"InstallServices", {L"Installing new services", L"Service: [2]"}},
      {L"StartServices", {L"Starting services", L"Service: [1]"}},
      {L"StopServices", {L"Stopping services", L"Service: [1]"}},
      {L"DeleteServices", {L"Deleting services", L"Service: [1]"}},
      {L"SelfRegModules", {L"Registering modules", L"File: [1], Folder: [2]"}},
      {L"SelfUnregModules", {L"Unregistering modules", L"File: [1], Folder: [2]"}},
  };
  auto it = builtIn.find(action);
  if (it == builtIn.end()) return L"";
  *templ = it->second.second;
  return it->second.first;
}

// ACTIONDATA for the running action: the record's fields by the action's
// template.
std::wstring g_template;  // set per action; the engine runs one installation at a time
void ActionData(Installer& in, std::initializer_list<std::wstring> fields) {
  Record r = MakeRecord(fields);
  r.fields[0].type = Field::Type::String;
  r.fields[0].text = g_template;
  if (g_template.empty()) r.fields[0].type = Field::Type::Null;
  Send(in, INSTALLMESSAGE_ACTIONDATA, r);
}

// An error of the Error table (or the engine's own text) with its buttons;
// the handler's answer comes back. A cancel marks the installation
// cancelled; an abort fails it.
int ErrorMessage(Installer& in, int number, UINT buttons, std::initializer_list<std::wstring> args) {
  return Send(in, INSTALLMESSAGE_ERROR | buttons | MB_ICONEXCLAMATION, ErrorRecord(*in.s, number, args));
}

// ---- the product records ----

UINT Records(Installer& in, const std::wstring& action) {
  RecordRun run;
  run.s = in.s.get();
  run.packageName = in.packageName;
  run.undo = Noter(in);
  run.setAside = [&in](const std::string& path) { return SetAside(in, path); };
  run.makeFolders = [&in](const std::string& path) { return MakeFolders(in, path); };
  run.actionData = [&in](const std::vector<std::wstring>& fields) {
    ActionData(in, {fields.empty() ? L"" : fields[0], fields.size() > 1 ? fields[1] : L""});
  };
  return RecordAction(run, action);
}

// ---- feature requests of the command line ----

void ApplyRequests(Installer& in) {
  Session& s = *in.s;
  static const wchar_t* const lists[] = {L"ADDLOCAL", L"ADDSOURCE", L"ADVERTISE", L"REINSTALL", L"REMOVE"};
  bool any = false;
  for (auto* l : lists) any = any || !s.Property(l).empty();
  if (!any) return;
  for (auto& f : s.features) f.request = IsOn(f.installed) ? f.installed : INSTALLSTATE_ABSENT;
  auto apply = [&](const wchar_t* prop, int state) {
    std::wstring value = s.Property(prop);
    if (value.empty()) return;
    bool all = value == L"ALL";
    std::set<std::wstring> names;
    for (auto& n : SplitList(value, L',')) names.insert(n);
    for (auto& f : s.features)
      if (all || names.count(f.key)) f.request = state;
  };
  apply(L"ADDLOCAL", INSTALLSTATE_LOCAL);
  apply(L"ADDSOURCE", INSTALLSTATE_SOURCE);
  apply(L"ADVERTISE", INSTALLSTATE_ADVERTISED);
  apply(L"REMOVE", INSTALLSTATE_ABSENT);
  std::wstring reinstall = s.Property(L"REINSTALL");
  in.reinstallAll = reinstall == L"ALL";
  for (auto& n : SplitList(reinstall, L',')) in.reinstallFeatures.insert(n);
  in.reinstallMode = s.Property(L"REINSTALLMODE");
  if (in.reinstallMode.empty()) in.reinstallMode = L"omus";
}

void Plan(Installer& in) {
  if (in.planned) return;
  in.planned = true;
  Session& s = *in.s;
  for (size_t i = 0; i < s.components.size(); ++i) {
    const ComponentEntry& c = s.components[i];
    if (c.action == INSTALLSTATE_LOCAL) in.installComponents.insert(i);
    if (c.action == INSTALLSTATE_ABSENT && c.installed == INSTALLSTATE_LOCAL && !ComponentHasOtherClients(s, c))
      in.removeComponents.insert(i);
    if (c.action == INSTALLSTATE_UNKNOWN && c.installed == INSTALLSTATE_LOCAL && c.enabled)
      for (size_t fi : c.features)
        if (in.reinstallAll || in.reinstallFeatures.count(s.features[fi].key)) {
          in.installComponents.insert(i);
          break;
        }
  }
  int64_t total = 0;
  for (auto& f : FilesOf(in, in.installComponents)) total += std::max<int64_t>(f.second.size, 1);
  total += static_cast<int64_t>(FilesOf(in, in.removeComponents).size());
  total += static_cast<int64_t>(RegistryRows(in, in.installComponents).size());
  total += static_cast<int64_t>(RegistryRows(in, in.removeComponents).size());
  in.total = total;
  while ((total >> in.progressShift) > INT32_MAX) ++in.progressShift;
  Send(in, INSTALLMESSAGE_PROGRESS, NumberRecord({0, total >> in.progressShift, 0, 0}), false);
}

// ---- the fault seam ----

// installer/faults.ini in the machine folder: "package.msi = Action, code"
// makes that package stop at that action with that result.
bool FaultFor(const std::wstring& package, const std::wstring& action, UINT* code) {
  std::ifstream in(MachineRoot() + "/installer/faults.ini", std::ios::binary);
  if (!in || package.empty()) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::wstring l = plat::FromUtf8(line);
    size_t eq = l.find(L'=');
    if (l.empty() || l[0] == L';' || eq == std::wstring::npos) continue;
    auto trim = [](std::wstring t) {
      size_t a = t.find_first_not_of(L" \t\r"), b = t.find_last_not_of(L" \t\r");
      return a == std::wstring::npos ? std::wstring() : t.substr(a, b - a + 1);
    };
    std::wstring name = trim(l.substr(0, eq));
    std::wstring rest = l.substr(eq + 1);
    size_t comma = rest.find(L',');
    if (comma == std::wstring::npos) continue;
    if (_wcsicmp(name.c_str(), package.c_str()) != 0 || trim(rest.substr(0, comma)) != action) continue;
    *code = static_cast<UINT>(std::wcstoul(trim(rest.substr(comma + 1)).c_str(), nullptr, 10));
    return true;
  }
  return false;
}

// ---- the sequence ----

UINT RunSequence(Installer& in);
void PrepareSession(Installer& in, const std::map<std::wstring, std::wstring>& properties,
                    const std::wstring& originalName, const std::wstring& package, const std::wstring& sourceDir);

// Removes the products FindRelatedProducts found, inside this installation:
// a failure later on puts them back.
UINT RemoveExistingProducts(Installer& in) {
  std::set<std::wstring> done;
  for (auto& row : UpgradeRows(*in.s)) {
    if (row.attributes & 2) continue;  // detect only
    for (auto& code : SplitList(in.s->Property(row.property), L';')) {
      if (!done.insert(Upper(code)).second) continue;
      std::wstring local = StoredInfo(code, L"LocalPackage");
      MSIHANDLE handle = 0;
      if (local.empty() || MsiOpenPackageW(local.c_str(), &handle) != ERROR_SUCCESS) return ERROR_INSTALL_FAILURE;
      Installer old;
      old.s = GetSession(handle);
      MsiCloseHandle(handle);
      if (!old.s) return ERROR_INSTALL_FAILURE;
      std::lock_guard<std::recursive_mutex> guard(old.s->lock);
      old.journal = in.journal;
      PrepareSession(old, {{L"REMOVE", L"ALL"}, {L"UPGRADINGPRODUCTCODE", in.s->Property(L"ProductCode")}},
                     StoredInfo(code, L"PackageName"), local, StoredInfo(code, L"InstallSource"));
      UINT r = RunSequence(old);
      if (old.cancelled) in.cancelled = true;
      if (old.restart != ERROR_SUCCESS && in.restart == ERROR_SUCCESS) in.restart = old.restart;
      if (r != ERROR_SUCCESS && r != ERROR_SUCCESS_REBOOT_REQUIRED) return r;
    }
  }
  return ERROR_SUCCESS;
}

namespace {

// Whether a table has a row (an absent table has none).
bool HasRows(Session& s, const wchar_t* table) {
  if (!TableExists(*s.db, table)) return false;
  return !ReadTable(*s.db, L"SELECT * FROM `" + std::wstring(table) + L"`").empty();
}

// A standard action this engine doesn't carry out, with work to do: the
// installation fails, saying which action it was.
UINT NotBuilt(Installer& in, const std::wstring& action) {
  Record r = MakeRecord({NotBuiltText(action)});
  r.fields[0].type = Field::Type::String;
  r.fields[0].text = L"[1]";
  Send(in, INSTALLMESSAGE_ERROR | MB_OK | MB_ICONEXCLAMATION, r);
  return ERROR_INSTALL_FAILURE;
}

UINT Succeed(Installer&, const std::wstring&) { return ERROR_SUCCESS; }
UINT Refuse(Installer& in, const std::wstring& a) { return NotBuilt(in, a); }
UINT OnSession(Installer& in, const std::wstring& a) { return RunSessionAction(*in.s, a); }
UINT ToStore(Installer& in, const std::wstring& a) { return Records(in, a); }
UINT Finalize(Installer& in, const std::wstring&) {
  CloseScript(*in.s);
  return ERROR_SUCCESS;
}
template <UINT (*F)(Installer&)>
UINT Run(Installer& in, const std::wstring&) {
  return F(in);
}

// The tables whose rows an action that isn't built would act on.
const std::map<std::wstring, std::vector<const wchar_t*>>& UnbuiltTables() {
  static const std::map<std::wstring, std::vector<const wchar_t*>> tables = {
      {L"PatchFiles", {L"Patch"}},
      {L"BindImage", {L"BindImage"}},
      {L"IsolateComponents", {L"IsolatedComponent"}},
      {L"SetODBCFolders", {L"ODBCDriver", L"ODBCTranslator"}},
      {L"InstallODBC", {L"ODBCDriver", L"ODBCTranslator", L"ODBCDataSource"}},
      {L"RemoveODBC", {L"ODBCDriver", L"ODBCTranslator", L"ODBCDataSource"}},
      {L"RegisterFonts", {L"Font"}},
      {L"UnregisterFonts", {L"Font"}},
      {L"RegisterComPlus", {L"Complus"}},
      {L"UnregisterComPlus", {L"Complus"}},
      {L"MsiPublishAssemblies", {L"MsiAssembly"}},
      {L"MsiUnpublishAssemblies", {L"MsiAssembly"}},
      {L"InstallSFPCatalogFile", {L"SFPCatalog"}},
      {L"MsiConfigureServices", {L"MsiServiceConfig", L"MsiServiceConfigFailureActions"}},
  };
  return tables;
}

UINT RefuseWhenRows(Installer& in, const std::wstring& a) {
  for (const wchar_t* table : UnbuiltTables().at(a))
    if (HasRows(*in.s, table)) return NotBuilt(in, a);
  return ERROR_SUCCESS;
}

UINT CostStart(Installer& in, const std::wstring& a) {
  UINT r = RunAction(*in.s, a);
  if (r == ERROR_SUCCESS) ApplyRequests(in);
  return r;
}
UINT Costing(Installer& in, const std::wstring& a) { return RunAction(*in.s, a); }
UINT Initialize(Installer& in, const std::wstring&) {
  Plan(in);
  Journal* j = in.journal;
  BeginScript(*in.s, [j](Step s) { j->Undo(std::move(s)); }, [j](Step s) { j->OnCommit(std::move(s)); });
  return ERROR_SUCCESS;
}
UINT Schedule(Installer& in, const std::wstring&) {
  in.restart = ERROR_SUCCESS_REBOOT_REQUIRED;
  return ERROR_SUCCESS;
}
UINT Force(Installer& in, const std::wstring&) {
  in.restart = in.s->Property(L"REBOOT").compare(0, 1, L"R") == 0 ? ERROR_SUCCESS_REBOOT_REQUIRED
                                                                  : ERROR_SUCCESS_REBOOT_INITIATED;
  return ERROR_SUCCESS;
}

}  // namespace

// Every standard action of an execute sequence and what this engine does
// for it.
const std::map<std::wstring, ActionHandler>& StandardActions() {
  static const std::map<std::wstring, ActionHandler> actions = [] {
    std::map<std::wstring, ActionHandler> m = {
        {L"CostInitialize", CostStart},
        {L"FileCost", Costing},
        {L"CostFinalize", Costing},
        {L"InstallValidate", Costing},
        {L"InstallInitialize", Initialize},
        {L"AppSearch", OnSession},
        {L"CCPSearch", OnSession},
        {L"RMCCPSearch", OnSession},
        {L"LaunchConditions", OnSession},
        {L"FindRelatedProducts", OnSession},
        {L"ValidateProductID", OnSession},
        {L"MigrateFeatureStates", OnSession},
        {L"RemoveExistingProducts", Run<RemoveExistingProducts>},
        {L"RemoveFiles", Run<RemoveFiles>},
        {L"InstallFiles", Run<InstallFiles>},
        {L"CreateFolders", Run<CreateFolders>},
        {L"RemoveFolders", Run<RemoveFolders>},
        {L"MoveFiles", Run<MoveFiles>},
        {L"DuplicateFiles", Run<DuplicateFiles>},
        {L"RemoveDuplicateFiles", Run<RemoveDuplicateFiles>},
        {L"WriteIniValues", Run<WriteIniValues>},
        {L"RemoveIniValues", Run<RemoveIniValues>},
        {L"WriteEnvironmentStrings", Run<WriteEnvironmentStrings>},
        {L"RemoveEnvironmentStrings", Run<RemoveEnvironmentStrings>},
        {L"CreateShortcuts", Run<CreateShortcuts>},
        {L"RemoveShortcuts", Run<RemoveShortcuts>},
        {L"RegisterClassInfo", Run<RegisterClassInfo>},
        {L"UnregisterClassInfo", Run<UnregisterClassInfo>},
        {L"RegisterProgIdInfo", Run<RegisterProgIdInfo>},
        {L"UnregisterProgIdInfo", Run<UnregisterProgIdInfo>},
        {L"RegisterExtensionInfo", Run<RegisterExtensionInfo>},
        {L"UnregisterExtensionInfo", Run<UnregisterExtensionInfo>},
        {L"RegisterMIMEInfo", Run<RegisterMIMEInfo>},
        {L"UnregisterMIMEInfo", Run<UnregisterMIMEInfo>},
        {L"RegisterTypeLibraries", Run<RegisterTypeLibraries>},
        {L"UnregisterTypeLibraries", Run<UnregisterTypeLibraries>},
        {L"InstallServices", Run<InstallServices>},
        {L"DeleteServices", Run<DeleteServices>},
        {L"StartServices", Run<StartServices>},
        {L"StopServices", Run<StopServices>},
        {L"SelfRegModules", Run<SelfRegModules>},
        {L"SelfUnregModules", Run<SelfUnregModules>},
        {L"WriteRegistryValues", Run<WriteRegistryValues>},
        {L"RemoveRegistryValues", Run<RemoveRegistryValues>},
        {L"InstallFinalize", Finalize},
        {L"ScheduleReboot", Schedule},
        {L"ForceReboot", Force},
        // The source is known when the installation starts; each action
        // changes the machine as it runs, so there is no script to run
        // part-way; the registry has no quota to grow.
        {L"ResolveSource", Succeed},
        {L"InstallExecute", Succeed},
        {L"InstallExecuteAgain", Succeed},
        {L"AllocateRegistrySpace", Succeed},
        // Administrative installations, rollback switched off and the
        // execute sequence started from an execute sequence aren't built.
        {L"InstallAdminPackage", Refuse},
        {L"DisableRollback", Refuse},
        {L"ExecuteAction", Refuse},
    };
    for (auto& [name, tables] : UnbuiltTables()) m[name] = RefuseWhenRows;
    // The product records: components, features, the user, the product.
    for (const wchar_t* name : {L"ProcessComponents", L"UnpublishFeatures", L"PublishFeatures", L"RegisterUser",
                                L"RegisterProduct", L"PublishProduct", L"UnpublishComponents", L"PublishComponents"})
      m[name] = ToStore;
    return m;
  }();
  return actions;
}

namespace {

// The custom action of that name, or 2726 for an action no table knows.
UINT ActionNotFound(Installer& in, const std::wstring& a) {
  Record r = MakeRecord({L"2726", a});
  r.fields[0].type = Field::Type::String;
  r.fields[0].text = L"Error [1]. Action not found: [2].";
  Send(in, INSTALLMESSAGE_ERROR | MB_OK | MB_ICONEXCLAMATION, r);
  return ERROR_INSTALL_FAILURE;
}

UINT Dispatch(Installer& in, const std::wstring& a) {
  auto& actions = StandardActions();
  auto it = actions.find(a);
  if (it != actions.end()) return it->second(in, a);
  // Custom actions: every action the CustomAction table names goes here.
  UINT r = RunAction(*in.s, a);
  return r == ERROR_FUNCTION_NOT_CALLED ? ActionNotFound(in, a) : r;
}

}  // namespace

UINT RunSequence(Installer& in) {
  auto rows = ReadTable(*in.s->db, L"SELECT `Action`,`Condition`,`Sequence` FROM `InstallExecuteSequence`");
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) {
    return (a.size() == 3 ? IntOf(a[2]) : 0) < (b.size() == 3 ? IntOf(b[2]) : 0);
  });
  for (auto& r : rows) {
    if (r.size() != 3 || IntOf(r[2]) <= 0) continue;
    std::wstring action = FieldString(r[0]);
    std::wstring condition = FieldString(r[1]);
    if (!condition.empty() && EvaluateCondition(*in.s, condition) == MSICONDITION_FALSE) continue;
    std::wstring templ;
    std::wstring description = Description(in, action, &templ);
    g_template = templ;
    Record start = MakeRecord({action, description, templ});
    start.fields[0].type = Field::Type::String;
    start.fields[0].text = L"Action " + Clock() + L": [1]. [2]";
    Send(in, INSTALLMESSAGE_ACTIONSTART, start);
    if (in.cancelled) return ERROR_INSTALL_USEREXIT;
    UINT fault = 0;
    bool faulted = FaultFor(in.packageName, action, &fault);
    UINT result = faulted ? fault : Dispatch(in, action);
    Record end = MakeRecord({action, std::to_wstring(result == ERROR_SUCCESS ? 1 : 3)});
    end.fields[0].type = Field::Type::String;
    end.fields[0].text = L"Action ended " + Clock() + L": [1]. Return value [2].";
    SendMessageText(INSTALLMESSAGE_INFO, FormatWithSession(in.s.get(), end));
    if (in.cancelled) return ERROR_INSTALL_USEREXIT;
    if (result == ERROR_SUCCESS_REBOOT_REQUIRED || result == ERROR_SUCCESS_REBOOT_INITIATED) {
      in.restart = result;
      continue;
    }
    if (result == ERROR_NO_MORE_ITEMS) break;  // a custom action skips the rest
    if (result != ERROR_SUCCESS) {
      in.faulted = faulted;
      return result;
    }
  }
  return ERROR_SUCCESS;
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void PrepareSession(Installer& in, const std::map<std::wstring, std::wstring>& properties,
                    const std::wstring& originalName, const std::wstring& package, const std::wstring& sourceDir) {
  for (auto& d : ReadTable(*in.s->db, L"SELECT `Directory` FROM `Directory`"))
    if (!d.empty() && (FieldString(d[0]) == L"TARGETDIR" || !in.s->Property(FieldString(d[0])).empty()))
      in.systemDirectories.insert(FieldString(d[0]));
  in.packageName = originalName.empty() ? FileNameOf(package) : originalName;
  if (!sourceDir.empty()) in.s->SetProperty(L"SourceDir", sourceDir);
  for (auto& [name, value] : properties) in.s->SetProperty(name, value);
  // The folders of the context the product is installed in, not the one
  // its package would choose now (a removal inside an upgrade too).
  ResolveContext(*in.s);
  SetContextProperties(*in.s, properties);
  // A directory named on the command line is the user's, not the machine's.
  for (auto& [name, value] : properties) in.systemDirectories.erase(name);
}

}  // namespace plat::msi::exec

namespace plat::msi {

using namespace exec;

// Runs an installation of a package with properties set; originalName names
// the package for the fault seam when the cached copy runs.
UINT RunInstallation(const std::wstring& package, const std::map<std::wstring, std::wstring>& properties,
                     const std::wstring& originalName, const std::wstring& sourceDir) {
  std::string linux;
  if (!plat::MapPath(package, linux) || !rec::IsPackageFile(linux)) return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  // The mutex is the owner thread's again when a handler starts another
  // installation from inside this one: that one is refused too.
  static std::atomic<bool> running{false};
  ExecuteLock lock;
  if (!lock.Held() || running.exchange(true)) return ERROR_INSTALL_ALREADY_RUNNING;
  struct Running {
    std::atomic<bool>& flag;
    ~Running() { flag = false; }
  } runningGuard{running};
  // An installation whose process died left its script: the machine goes
  // back to where it was before that one began.
  RollBackUnfinished([](const std::wstring& name, const std::wstring& code) {
    SendMessageText(INSTALLMESSAGE_INFO,
                    L"An installation of " + name + L" (" + code + L") did not finish: it has been rolled back.");
  });
  MSIHANDLE handle = 0;
  if (MsiOpenPackageW(package.c_str(), &handle) != ERROR_SUCCESS) return ERROR_INSTALL_PACKAGE_INVALID;
  Installer in;
  in.s = GetSession(handle);
  MsiCloseHandle(handle);
  if (!in.s || !TableExists(*in.s->db, L"InstallExecuteSequence")) return ERROR_INSTALL_PACKAGE_INVALID;
  std::lock_guard<std::recursive_mutex> guard(in.s->lock);
  PrepareSession(in, properties, originalName, package, sourceDir);
  if (UINT r = BeginProductRun(*in.s); r != ERROR_SUCCESS) return r;
  in.own.Record(ScriptPath(in), in.s->Property(L"ProductCode"), in.s->Property(L"ProductName"));
  g_installer = &in;

  Send(in, INSTALLMESSAGE_INSTALLSTART, MakeRecord({in.s->Property(L"ProductName"), in.s->Property(L"ProductCode")}),
       false);
  UINT result = in.cancelled ? ERROR_INSTALL_USEREXIT : RunSequence(in);
  UINT late = FinishCustomActions(*in.s);
  if (result == ERROR_SUCCESS) result = late;
  if (in.cancelled) result = ERROR_INSTALL_USEREXIT;
  if (result == ERROR_SUCCESS) {
    in.journal->Commit();
    result = in.restart;
    // A package that forces a restart starts one: the machine carries it out.
    if (result == ERROR_SUCCESS_REBOOT_INITIATED)
      plat::RecordPendingRestart(
          L"MsiInstallProductW", EWX_REBOOT,
          SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED, true);
  } else {
    if (!in.faulted && result != ERROR_INSTALL_USEREXIT && result != ERROR_INSTALL_SOURCE_ABSENT &&
        result != ERROR_PATCH_PACKAGE_INVALID && result != ERROR_PATCH_TARGET_NOT_FOUND)
      result = ERROR_INSTALL_FAILURE;
    in.journal->Rollback();
    if (result != ERROR_INSTALL_USEREXIT) PostFatalExit(*in.s);
  }
  LogProperties(*in.s, L'S');
  if (std::string backups = ConfigMsi(); !backups.empty()) ::rmdir(backups.c_str());  // when empty
  Send(in, INSTALLMESSAGE_INSTALLEND,
       MakeRecord({in.s->Property(L"ProductName"), in.s->Property(L"ProductCode"), std::to_wstring(result)}), false);
  g_installer = nullptr;
  return result;
}

}  // namespace plat::msi
