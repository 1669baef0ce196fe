// The custom-execute list: built from the merged package's tables and the end
// page's EndExecute list, run one phase at a time, switched off per failed
// part.
#include <algorithm>
#include <cwctype>
#include <set>

#include "config/page_config.h"
#include "engine/distribution.h"
#include "engine/internal.h"
#include "model/part.h"
#include "model/services.h"
#include "toolbox/os_services.h"
#include "toolbox/system_errors.h"
#include "toolbox/version_number.h"

namespace engine {

namespace {

// Collects the programs to run around an installation and launches them phase by phase: 0 before
// it, 1 before the end page, 2 after that page. PopulateCustomExecuteList reads the end page's
// values and then the type 2 rows, keeps those whose condition holds, and stores the formatted
// command beside a copy for the log. CustomExecute later walks this list for one phase, fills in
// the reboot and checkbox markers, whose values are known at launch, and starts equal commands
// once. A checkState of 2 means unchecked or switched off, and such entries are not launched.
bool EndsWord(const std::wstring& text, size_t end) { return end == text.size() || iswspace(text[end]); }

// The search resumes behind the inserted value, so a value that contains the marker is not
// replaced again. The marker must not be empty.
void ReplaceAll(std::wstring& text, const std::wstring& marker, const std::wstring& value) {
  for (size_t at = text.find(marker); at != std::wstring::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
}

// C:\a.exe, C:/a.exe and \\server\a.exe count as absolute; C:a.exe and \a.exe do not, because they
// depend on the current directory or drive.
bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) || path.rfind(L"\\\\", 0) == 0;
}

const wchar_t* PhaseWord(int phase) {
  return phase == 0 ? L"pre-install" : phase == 1 ? L"pre-endDialog" : L"post-endDialog";
}

// Unpacks the Attributes column. The two reboot flags are read for type 2 rows alone; other
// entries keep their defaults for them.
void Flags(int attributes, bool typeTwo, CustomExecuteEntry& entry) {
  entry.synchronous = (attributes & kCeAsynchronous) == 0;
  entry.silentMode = (attributes & kCeSilentMode) != 0;
  entry.ignoreError = (attributes & kCeIgnoreError) != 0;
  entry.hasNoUI = (attributes & kCeHasNoUI) != 0;
  entry.runInLinked = (attributes & kCeRunInLinked) != 0;
  if (typeTwo) {
    entry.skipIfRebootNeeded = (attributes & kCeSkipIfRebootNeeded) != 0;
    entry.runOnlyIfRebootNeeded = (attributes & kCeRunOnlyIfRebootNeeded) != 0;
  }
  // With both phase bits set pre-install wins, and with neither the entry runs after the end page.
  entry.phase = (attributes & kCePreInstall) ? 0 : (attributes & kCePreEndDialog) ? 1 : 2;
}

// A phase-1 entry is not made at the linked levels unless its row asks.
bool DroppedAtLinkedLevel(const CustomExecuteEntry& entry) {
  const int level = model::Application().GetUILevel();
  return entry.phase == 1 && !entry.runInLinked && (level == 8 || level == 16);
}

// Passes two arguments in any case; a format with a single %s ignores the second.
std::wstring Formatted(const wchar_t* format, const std::wstring& a, const std::wstring& b = L"") {
  CStringW text;
  text.Format(format, a.c_str(), b.c_str());
  return text.GetString();
}

}  // namespace

// Separates the program from its arguments. An unquoted path may contain spaces, so the split is
// sought at a known extension first: C:\My Tools\a.exe /s gives C:\My Tools\a.exe and " /s". The
// result is false for blank text and for an empty pair of quotes.
bool SplitProgram(const std::wstring& commandLine, std::wstring& program, std::wstring& rest) {
  size_t start = 0;
  while (start < commandLine.size() && iswspace(commandLine[start])) ++start;
  program.clear();
  rest.clear();
  if (start == commandLine.size()) return false;
  if (commandLine[start] == L'"') {
    const size_t close = commandLine.find(L'"', start + 1);
    // Without a closing quote the whole remainder is the program and there are no arguments.
    const size_t end = close == std::wstring::npos ? commandLine.size() : close;
    program = commandLine.substr(start + 1, end - start - 1);
    rest = close == std::wstring::npos ? L"" : commandLine.substr(close + 1);
    return !program.empty();
  }
  size_t end = std::wstring::npos;
  std::wstring lower = commandLine;
  // Lowered one character at a time, so a position found in this copy fits the original text too.
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  for (const wchar_t* extension : {L".exe", L".com", L".bat", L".cmd"}) {
    for (size_t at = lower.find(extension, start); at != std::wstring::npos; at = lower.find(extension, at + 1)) {
      // The extension must end a word: in a.exe.bat the ".exe" is passed over and ".bat" matches.
      if (!EndsWord(lower, at + 4)) continue;
      // The earliest end among the extensions wins. In "a.cmd b.exe" .exe ends at 11 and .cmd at
      // 5, so the program is a.cmd.
      end = std::min(end, at + 4);
      break;
    }
  }
  // No known extension, so the program ends at the first blank.
  if (end == std::wstring::npos) {
    end = start;
    while (end < commandLine.size() && !iswspace(commandLine[end])) ++end;
  }
  program = commandLine.substr(start, end - start);
  rest = commandLine.substr(end);
  return true;
}

// Escapes quotes by the usual Windows argument rules, so that a quote in the value does not close
// the quotes around it. Backslashes count as escapes just in front of a quote, so they are doubled
// there and left alone elsewhere, as in C:\dir.
std::wstring EscapeCommandLineValue(const std::wstring& value) {
  std::wstring out;
  size_t backslashes = 0;
  for (wchar_t c : value) {
    if (c == L'"') {
      // The loop has already copied the preceding backslashes; adding as many again and one more
      // makes a\"b into a\\\"b, which is read back as a\"b.
      out.append(backslashes + 1, L'\\');
      backslashes = 0;
    } else {
      backslashes = c == L'\\' ? backslashes + 1 : 0;
    }
    out += c;
  }
  return out;
}

}  // namespace engine

using engine::CustomExecuteEntry;

namespace {

constexpr wchar_t kRebootMarker[] = L"ZQOSTRAREBOOT";
constexpr wchar_t kCheckboxMarker[] = L"ZQENDDLGCHECKBOXSTATE";
bool IsNameChar(wchar_t c) { return iswalnum(c) || c == L'_' || c == L'.'; }

// Both lie in Unicode's private use area, where no standard character is assigned, so they stand
// apart from ordinary command text.
constexpr wchar_t kPlaceholderOpen = 0xE000, kPlaceholderClose = 0xE001;

// Null when page 18 is not configured and also when its information is of another type, so callers
// test just one pointer.
CConfigInfo::EndDialogInfo* EndPageInfo(CConfigInfo& configuration) {
  CConfigInfo::DialogInfo* info = nullptr;
  if (!configuration.GetDialogInfo(18, info)) return nullptr;
  return dynamic_cast<CConfigInfo::EndDialogInfo*>(info);
}

}  // namespace

// Both ways of preparing a command call this before evaluating a condition, and the first call
// does the work. The flag is set beforehand, so a push that throws is not repeated by the next
// entry.
void CDistribution::PushFeatureStatesOnce() {
  if (m_featureStatesPushed) return;
  m_featureStatesPushed = true;
  ApplyFeatureStatesToSession();
}

// An exception becomes 3, the code the session itself uses for an unreadable condition, so callers
// handle both failures alike.
int CDistribution::CustomExecuteCondition(const wchar_t* condition) {
  try {
    return EvaluateCondition(condition);
  } catch (const MsiInstallerError&) {
    return 3;
  }
}

// Expands the references in a command in three steps: plain property references are swapped for
// numbered placeholders, the session formats what is left, and the values are put back. Brackets
// or braces inside a property's value are therefore not formatted in turn. The log text is built
// alongside, with the hidden values found in the first step shown as asterisks.
std::wstring CDistribution::FormatCommandLine(const std::wstring& text, std::wstring* logged) {
  MsiSmartPtr<MsiSession> session = GetMergedSession();
  // Plain [NAME] references outside conditional groups and nested references
  // become placeholders, so that a value cannot change the command's words.
  std::vector<std::pair<std::wstring, std::wstring>> values;  // (value, as logged)
  // The added semicolons let a search for ";NAME;" match whole names at either end of the list,
  // and keep PASS from matching PASSWORD.
  std::wstring hidden = L";" + std::wstring(session->GetProperty(L"MsiHiddenProperties").c_str()) + L";";
  std::wstring shaped;
  int groups = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // The depth of open braces. A group disappears when a property in it is empty, which the
    // session can judge only if the reference is still there, so references inside groups are left
    // to it.
    if (c == L'{') ++groups;
    if (c == L'}' && groups > 0) --groups;
    // A letter or underscore must follow, so special forms such as [#file], [\x] and [~] go to the
    // session's formatter unchanged.
    if (c == L'[' && groups == 0 && (i == 0 || text[i - 1] != L'[') && i + 1 < text.size() &&
        (iswalpha(text[i + 1]) || text[i + 1] == L'_')) {
      size_t end = i + 1;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      if (end < text.size() && text[end] == L']') {
        const std::wstring name = text.substr(i + 1, end - i - 1);
        const std::wstring value = engine::EscapeCommandLineValue(session->GetProperty(name.c_str()).c_str());
        // An empty secret is not masked, so the log shows that there was no value.
        const bool secret =
            (hidden.find(L";" + name + L";") != std::wstring::npos || model::IsSecretPropertyName(name)) &&
            !value.empty();
        values.emplace_back(value, secret ? L"*****" : value);
        // The index ties the placeholder to its value: the first reference becomes the number 0
        // between the two marker characters.
        shaped += kPlaceholderOpen + std::to_wstring(values.size() - 1) + kPlaceholderClose;
        i = end;
        continue;
      }
    }
    shaped += c;
  }
  // Field 0 of a record is its format template, which Format resolves against the session's
  // properties.
  MsiSmartPtr<MsiRecord> record = MsiRecord::Create(1);
  record->SetString(0, shaped.c_str());
  const std::wstring formatted = record->Format(session.get()).c_str();
  std::wstring out, log;
  for (size_t i = 0; i < formatted.size(); ++i) {
    if (formatted[i] == kPlaceholderOpen) {
      const size_t close = formatted.find(kPlaceholderClose, i);
      if (close != std::wstring::npos) {
        const size_t index = std::stoul(formatted.substr(i + 1, close - i - 1));
        // A number that belongs to no stored value is copied as it stands.
        if (index < values.size()) {
          out += values[index].first;
          log += values[index].second;
          // The loop's own increment then steps past the closing character.
          i = close;
          continue;
        }
      }
    }
    out += formatted[i];
    log += formatted[i];
  }
  if (logged) *logged = log;
  return out;
}

// Evaluates the entry's condition and, if it holds, formats the command in place. Otherwise the
// command and the log text stay as they were, and the caller drops the entry.
void CDistribution::PrepareCustomExecuteCommand(const wchar_t* name, std::wstring& commandLine, bool& conditionTrue,
                                                const wchar_t* condition, std::wstring* logged) {
  PushFeatureStatesOnce();
  const std::wstring text = condition ? condition : L"";
  const int result = CustomExecuteCondition(text.c_str());
  // 2 stands for an empty condition, so an entry without one is kept.
  conditionTrue = result == 1 || result == 2;
  const std::wstring head = std::wstring(L"CustomExecute ") + (name ? name : L"") + L" condition \"" + text + L"\"";
  // A condition the session cannot read makes no entry rather than ending
  // the whole installation.
  if (result == 3) engine::LogLine(config::kLogError, head + L" cannot be evaluated");
  engine::LogLine(config::kLogError, head + (conditionTrue ? L" evaluates to TRUE" : L" evaluates to FALSE"));
  if (!conditionTrue) return;
  // Whether a reboot is due is not settled yet. The property gets its own name as value, so
  // [ZQOSTRAREBOOT] formats to ZQOSTRAREBOOT, which CustomExecute later replaces with "1" or
  // nothing. This must come before the formatting.
  if (commandLine.find(kRebootMarker) != std::wstring::npos) SetProperty(kRebootMarker, kRebootMarker);
  if (CConfigInfo::EndDialogInfo* end = EndPageInfo(GetConfiguration())) {
    CheckboxInfo checkbox;
    // The checkbox property is deferred in the same way: its reference formats to the checkbox
    // marker, and CustomExecute puts in the state at launch.
    if (end->GetCheckboxInfo(checkbox) && !checkbox.stateProperty.empty() &&
        commandLine.find(checkbox.stateProperty) != std::wstring::npos)
      SetProperty(checkbox.stateProperty.c_str(), kCheckboxMarker);
  }
  commandLine = FormatCommandLine(commandLine, logged);
}

// Looks a command up in ZQOstraCustomExecute by its key. With no row, or with a condition that
// does not hold, found is false and the command is left alone.
void CDistribution::GetOstraCustomExecuteCommand(const wchar_t* executable, std::wstring& commandLine, bool& found,
                                                 std::wstring* logged) {
  found = false;
  PushFeatureStatesOnce();
  MsiSmartPtr<MsiView> view = GetMergedDatabase()->OpenView(
      L"SELECT `ZQOstraCustomExecute`.`Condition`, `ZQOstraCustomExecute`.`CmdLineFormatted` FROM "
      L"`ZQOstraCustomExecute` WHERE `ZQOstraCustomExecute`.`ZQExecutable`=?");
  view->Execute(engine::Parameter(executable));
  MsiSmartPtr<MsiRecord> row = view->Fetch();
  if (!row) return;
  const int result = CustomExecuteCondition(row->GetStringValue(1).c_str());
  if (result != 1 && result != 2) return;
  found = true;
  commandLine = FormatCommandLine(row->GetStringValue(2).c_str(), logged);
}

// An empty result means that no product is recorded, whether the table or the row is missing.
std::wstring CDistribution::GetCustomExecuteProductCode(MsiDatabase& database, const wchar_t* executable) {
  if (!database.TableExists(L"ZQCustomExecuteProduct")) return L"";
  MsiSmartPtr<MsiView> view =
      database.OpenView(L"SELECT `ProductCode` FROM `ZQCustomExecuteProduct` WHERE `ZQExecutable`=?");
  view->Execute(engine::Parameter(executable));
  MsiSmartPtr<MsiRecord> row = view->Fetch();
  return row ? std::wstring(row->GetStringValue(1).c_str()) : std::wstring();
}

// Adds to the list without clearing it, so a second call would append the entries again. End-page
// values come first, in their configured order; the type 2 rows are then placed around them by
// their special identifier.
void CDistribution::PopulateCustomExecuteList() {
  MsiSmartPtr<MsiDatabase> database = GetMergedDatabase();
  CConfigInfo::EndDialogInfo* end = EndPageInfo(GetConfiguration());
  engine::LogLine(config::kLogInfo, L" --- Start: Populating CustomExecute list");
  const bool hasTable = database->TableExists(L"ZQCustomExecute");

  if (end) {
    size_t index = 0;
    for (const std::wstring& value : end->GetEndExecute()) {
      // Follows the position in the configuration, so if the first value yields no entry the
      // checkbox does not pass to the second.
      const bool first = index++ == 0;
      try {
        MsiSmartPtr<MsiRecord> row;
        if (hasTable) {
          MsiSmartPtr<MsiView> view = database->OpenView(
              L"SELECT `Name`, `CmdLineFormatted`, `Condition`, `Attributes` FROM "
              L"`ZQCustomExecute` WHERE `ZQExecutable`=? AND `CustomExecuteType`=1");
          view->Execute(engine::Parameter(value.c_str()));
          row = view->Fetch();
        }
        if (row) {
          CustomExecuteEntry entry;
          entry.name = row->GetStringValue(1).c_str();
          entry.cmdLineFormatted = row->GetStringValue(2).c_str();
          engine::Flags(row->GetIntegerOrDefault(4, 0), false, entry);
          // Dropped before the condition is evaluated, so nothing about it is logged.
          if (engine::DroppedAtLinkedLevel(entry)) continue;
          bool conditionTrue = false;
          PrepareCustomExecuteCommand(entry.name.c_str(), entry.cmdLineFormatted, conditionTrue,
                                      row->GetStringValue(3).c_str(), &entry.cmdLineLogged);
          if (!conditionTrue) continue;
          // The end page's checkbox governs the first value. Its entry is moved to phase 2
          // whatever its attributes say, because the user's choice is known after the page.
          if (first && !end->GetCheckboxes().empty()) {
            CheckboxInfo checkbox;
            end->GetCheckboxInfo(checkbox);
            entry.phase = 2;
            // 1 is checked and 2 is unchecked.
            entry.checkState = checkbox.defaultState ? 1 : 2;
          }
          entry.productCode = GetCustomExecuteProductCode(*database, value.c_str());
          m_customExecutes.push_back(entry);
          continue;
        }
        // A value without a type 1 row may still be published; its command then comes from
        // ZQOstraCustomExecute.
        if (!database->TableExists(L"ZQCustomExecutePublish")) continue;
        MsiSmartPtr<MsiView> view = database->OpenView(
            L"SELECT `ZQCustomExecutePublish`.`Name` FROM `ZQCustomExecutePublish` WHERE "
            L"`ZQCustomExecutePublish`.`ZQExecutable_`=?");
        view->Execute(engine::Parameter(value.c_str()));
        MsiSmartPtr<MsiRecord> published = view->Fetch();
        if (!published) continue;
        CustomExecuteEntry entry;
        entry.name = published->GetStringValue(1).c_str();
        bool found = false;
        GetOstraCustomExecuteCommand(value.c_str(), entry.cmdLineFormatted, found, &entry.cmdLineLogged);
        // A published entry keeps the default flags and phase and has no product code.
        if (found) m_customExecutes.push_back(entry);
      } catch (const MsiInstallerError&) {
        // This value gives no entry; the next one is read.
      }
    }
  }

  if (hasTable) {
    MsiSmartPtr<MsiView> view = database->OpenView(
        L"SELECT `Name`, `CmdLineFormatted`, `Condition`, `SpecialIdentifier`, `Attributes`, "
        L"`ZQExecutable` FROM `ZQCustomExecute` WHERE `CustomExecuteType`=2");
    view->Execute(MsiSmartPtr<MsiRecord>());
    // The map orders the rows by ZQExecutable instead of the database's order, and of several rows
    // with one key it keeps the first.
    std::map<std::wstring, MsiSmartPtr<MsiRecord>> rows;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch()) rows.emplace(row->GetStringValue(6).c_str(), row);
    for (const auto& [executable, row] : rows) {
      CustomExecuteEntry entry;
      entry.name = row->GetStringValue(1).c_str();
      entry.cmdLineFormatted = row->GetStringValue(2).c_str();
      entry.specialIdentifier = row->GetStringValue(4).c_str();
      engine::Flags(row->GetIntegerOrDefault(5, 0), true, entry);
      if (engine::DroppedAtLinkedLevel(entry)) continue;
      bool conditionTrue = false;
      PrepareCustomExecuteCommand(entry.name.c_str(), entry.cmdLineFormatted, conditionTrue,
                                  row->GetStringValue(3).c_str(), &entry.cmdLineLogged);
      if (!conditionTrue) continue;
      entry.productCode = GetCustomExecuteProductCode(*database, executable.c_str());
      // Finds the first entry that carries none of the given identifiers, which is the place right
      // behind those leading groups.
      auto firstOther = [&](std::initializer_list<const wchar_t*> skipped) {
        return std::find_if(m_customExecutes.begin(), m_customExecutes.end(), [&](const CustomExecuteEntry& e) {
          for (const wchar_t* s : skipped)
            if (e.specialIdentifier == s) return false;
          return true;
        });
      };
      // Without a special rule an entry goes to the end, but ahead of an UpdateServiceEndExe entry
      // that is last. Package managers lead, then ZQPackageManagerEx, then ZQDriverSigning: with a
      // list of ZQPackageManager and A, a new ZQDriverSigning entry lands between the two.
      auto at = m_customExecutes.end();
      if (entry.specialIdentifier == L"ZQPackageManager")
        at = m_customExecutes.begin();
      else if (entry.specialIdentifier == L"ZQPackageManagerEx")
        at = firstOther({L"ZQPackageManager"});
      else if (entry.specialIdentifier == L"ZQDriverSigning")
        at = firstOther({L"ZQPackageManager", L"ZQPackageManagerEx"});
      else if (!m_customExecutes.empty() && m_customExecutes.back().specialIdentifier == L"UpdateServiceEndExe")
        at = std::prev(m_customExecutes.end());
      m_customExecutes.insert(at, entry);
    }
  }
  engine::LogLine(config::kLogInfo, L" --- End: Populating CustomExecute list");
}

// Switches the entries of a failed part off but leaves them in the list, where cache mode still
// records them as unchecked. A null code is taken as empty and so matches the entries that have no
// product code.
void CDistribution::RemoveCustomExecutesOfPart(const wchar_t* productCode) {
  const std::wstring code = productCode ? productCode : L"";
  for (CustomExecuteEntry& entry : m_customExecutes) {
    if (entry.productCode != code) continue;
    engine::LogLine(config::kLogInfo,
                    engine::Formatted(L"Removing Custom Execute %s because the part it originates from failed to "
                                      L"install.",
                                      entry.name) +
                        L" " + OstraToolbox::GetCurrentTimeString() + L" ---");
    entry.checkState = 2;
  }
}

namespace {

enum class WaitEnd { kEnded, kQuit, kTimedOut, kFailed };

// Waits for the program while the calling thread's messages go on being
// handled, so that a phase on the user-interface thread freezes no window.
WaitEnd WaitPumping(HANDLE process, engine::ICustomExecutePage* page, DWORD timeout) {
  // The elapsed time is an unsigned difference, which stays right when the tick counter wraps to
  // zero.
  const DWORD started = GetTickCount();
  for (;;) {
    bool quit = false;
    int quitCode = 0;
    MSG message;
    // The queue is emptied before each wait, because the wait reacts to newly arrived input and
    // not to messages already looked at.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(message.wParam);
        // The quit is remembered while the remaining messages are still handled.
        continue;
      }
      // Gives the page first refusal, and a message it has handled is not dispatched again.
      if (page && page->PreTranslateMessage(&message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (quit) {
      // Posted again, since the loop above took it out of the queue and the thread's main loop
      // needs it to end.
      PostQuitMessage(quitCode);
      return WaitEnd::kQuit;
    }
    const DWORD spent = GetTickCount() - started;
    if (spent >= timeout) return WaitEnd::kTimedOut;
    // Waits for the process or a message, whichever is first, and just for the time left: with a
    // limit of 5000 and 1200 spent, 3800. A message leads to another round of the loop.
    const DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, timeout - spent, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return WaitEnd::kEnded;
    if (r == WAIT_FAILED) return WaitEnd::kFailed;
  }
}

}  // namespace

// Runs the entries of one phase in list order. Without a page just the silent-mode entries take
// part, outside cache mode. The result is 0 or the code of the last package manager that failed;
// failures of other programs are logged and do not change it. m_customHost must be set before the
// call.
int CDistribution::CustomExecute(int phase, engine::ICustomExecutePage* page) {
  engine::ICustomExecuteHost& host = *m_customHost;
  // In cache mode phase 2 writes its entries to the cache file and starts nothing, which is why
  // unchecked and non-silent entries are let through below.
  const bool cacheMode = phase == 2 && host.IsCacheModeRequested();
  int result = 0;
  std::set<std::wstring> launched;
  bool first = true;
  const HWND pageWindow = page ? page->GetWindow() : nullptr;

  for (const CustomExecuteEntry& entry : m_customExecutes) {
    if (!page && !cacheMode && !entry.silentMode) continue;
    if (!cacheMode && entry.checkState == 2) continue;
    if (entry.phase != phase || (phase == 1 && !entry.synchronous)) continue;
    // Within a suite the two reboot attributes are not applied here.
    if (!IsRunningInSuite()) {
      const bool reboot = host.ShouldReboot(false, false);
      const wchar_t* skipped = entry.skipIfRebootNeeded && reboot       ? L"128"
                               : entry.runOnlyIfRebootNeeded && !reboot ? L"256"
                                                                        : nullptr;
      if (skipped) {
        engine::LogLine(config::kLogError, std::wstring(L"CustomExecute: Skipping because of attribute ") + skipped +
                                               L". Name: " + entry.name + L" CmdLineFormatted: \"" +
                                               entry.cmdLineLogged + L"\".");
        continue;
      }
    }

    // Works on copies, so the stored entry keeps its markers and a later call can fill them in
    // afresh.
    std::wstring commandLine = entry.cmdLineFormatted, logged = entry.cmdLineLogged;
    auto replace = [&](const std::wstring& marker, const std::wstring& value) {
      engine::ReplaceAll(commandLine, marker, value);
      engine::ReplaceAll(logged, marker, value);
    };
    const bool suiteKeepsMarker =
        IsRunningInSuite() && OstraToolbox::VersionNumber(GetSuiteVersion().GetString()).IsAtLeast(L"2.7.0.0");
    if (!suiteKeepsMarker) replace(kRebootMarker, host.ShouldReboot(page == nullptr, true) ? L"1" : L"");
    // Without a page the state is -1, and the marker is replaced by nothing, as for any value
    // other than 0 and 1.
    const int checkbox = page ? page->GetEndCheckboxState() : -1;
    replace(kCheckboxMarker, checkbox == 0 ? L"0" : checkbox == 1 ? L"1" : L"");
    // Compared after the markers are filled in, so two entries that end up with the same command
    // run once, under the first one's name and flags.
    if (!launched.insert(commandLine).second) continue;

    if (cacheMode) {
      std::map<CStringW, CStringW> attributes;
      attributes[L"name"] = entry.name.c_str();
      if (entry.checkState == 1 || entry.checkState == 2)
        attributes[L"checkState"] = entry.checkState == 1 ? L"checked" : L"unchecked";
      if (entry.silentMode) attributes[L"silentMode"] = L"true";
      if (!entry.synchronous) attributes[L"synchronous"] = L"false";
      if (entry.ignoreError) attributes[L"ignoreError"] = L"true";
      if (entry.hasNoUI) attributes[L"hasNoUI"] = L"true";
      if (!entry.specialIdentifier.empty()) attributes[L"specialIdentifier"] = entry.specialIdentifier.c_str();
      host.AddCacheFileEntry(L"customExecute", attributes, commandLine.c_str());
      continue;
    }

    // The opening line waits for the first real launch; a phase with nothing to start logs neither
    // this line nor the closing one.
    if (first) {
      first = false;
      engine::LogLine(config::kLogInfo,
                      engine::Formatted(L"--- Starting launching %s executes: ", engine::PhaseWord(phase)) +
                          OstraToolbox::GetCurrentTimeString() + L" ---");
    }
    // SendMessage returns after the page has handled the message, so the pointer to the name need
    // not live longer.
    if (phase == 1 && pageWindow)
      SendMessageW(pageWindow, WM_USER + 24, 0, reinterpret_cast<LPARAM>(entry.name.c_str()));

    // The program is named on its own and quoted; a package manager lies in
    // the distribution's root folder.
    std::wstring program, rest;
    engine::SplitProgram(commandLine, program, rest);
    if (entry.specialIdentifier == L"ZQPackageManager")
      program = std::wstring(GetConfiguration().m_rootFolder.GetPath()) + program;
    // Keeps program and arguments apart: "a.exe"/s splits into a.exe and /s, and the blank is put
    // back here.
    if (!rest.empty() && !iswspace(rest[0])) rest = L" " + rest;
    commandLine = L"\"" + program + L"\"" + rest;
    std::wstring loggedProgram, loggedRest;
    engine::SplitProgram(logged, loggedProgram, loggedRest);
    if (!loggedRest.empty() && !iswspace(loggedRest[0])) loggedRest = L" " + loggedRest;
    logged = L"\"" + program + L"\"" + loggedRest;
    engine::LogLine(config::kLogInfo, engine::Formatted(L"CustomExecute: About to get launched. Action: %s. "
                                                        L"CmdLineFormatted: %s.",
                                                        entry.name, logged));

    // An absolute program is named to the system on its own; a relative one
    // is looked for as Windows does, under its quoted name only.
    const wchar_t* application = engine::IsAbsolute(program) ? program.c_str() : nullptr;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line it is given, so it gets a modifiable buffer
    // with its own terminating null.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    std::wstring resultText = L"0";
    if (!CreateProcessW(application, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      const DWORD error = GetLastError();
      resultText = std::to_wstring(error);
      CStringW message;
      message.Format(engine::LoadText(5010), static_cast<int>(error), entry.name.c_str());
      // A failed start is shown only with a page and without the ignore-error flag, but it is
      // logged either way.
      if (page && !entry.ignoreError) MessageBoxW(host.GetMainWindow(), message, L"setup", MB_OK);
      engine::LogLine(config::kLogError,
                      std::wstring(L"CustomExecute: ") + message.GetString() + L" CmdLineFormatted: " + logged + L".");
    } else {
      engine::LogLine(config::kLogError,
                      engine::Formatted(L"CustomExecute: Successfully returned. Action: %s.", entry.name));
      // An asynchronous program is not waited for, and its exit code is not looked at.
      if (entry.synchronous) {
        const WaitEnd end = WaitPumping(process.hProcess, page, m_customExecuteTimeout);
        if (end == WaitEnd::kTimedOut) {
          // A hung program is left running; a package manager that never
          // answered has failed.
          engine::LogLine(config::kLogError,
                          engine::Formatted(L"CustomExecute: Timed out waiting. Action: %s.", entry.name));
          resultText = std::to_wstring(ERROR_TIMEOUT);
          if (IsPackageManagerName(entry.specialIdentifier.c_str())) result = ERROR_TIMEOUT;
        } else if (IsPackageManagerName(entry.specialIdentifier.c_str())) {
          DWORD exitCode = 0;
          GetExitCodeProcess(process.hProcess, &exitCode);
          // Exit codes are unsigned, and the cast brings negative ones back: 4294842225 becomes
          // -125071, the code tested below for a reboot request.
          const int code = static_cast<int>(exitCode);
          if (code == 0) {
            engine::LogLine(config::kLogInfo, L"Trelvin returned successfully without an error.");
          } else if (code == -125071) {
            engine::LogLine(config::kLogInfo, L"Trelvin requires reboot.");
            host.SetRebootNeeded();
          } else {
            engine::LogLine(config::kLogInfo, L"Error! Trelvin returned an error code " + std::to_wstring(code));
            if (page) {
              CStringW message;
              message.Format(L"Trelvin returned an error code: %d", code);
              MessageBoxW(nullptr, message, L"setup", MB_OK | MB_ICONERROR);
            }
            // A later failure overwrites an earlier one, while a later success leaves it standing.
            result = code;
          }
        }
      }
      // Closing the handles does not end the program, so one that is asynchronous or timed out
      // runs on.
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    // Records 0 for a started program, the system's error code for a failed start, or
    // ERROR_TIMEOUT. A package manager's own exit code is not recorded here.
    host.SetDetailedLogCustomExecuteItem(entry.name.c_str(), entry.cmdLineLogged.c_str(), resultText.c_str());
  }

  // Written once after the loop, so the entries gathered in cache mode reach the file together.
  host.WriteCacheFile();
  if (phase == 1 && pageWindow) SendMessageW(pageWindow, WM_USER + 25, 0, 0);
  if (!first)
    engine::LogLine(config::kLogInfo,
                    engine::Formatted(L"--- Finished launching %s executes: ", engine::PhaseWord(phase)) +
                        OstraToolbox::GetCurrentTimeString() + L" ---");
  return result;
}

// Any state other than 0 counts, including the 2 that RemoveCustomExecutesOfPart sets.
bool CDistribution::HasCheckBoxCustomExecutes() const {
  return std::any_of(m_customExecutes.begin(), m_customExecutes.end(),
                     [](const CustomExecuteEntry& e) { return e.checkState != 0; });
}

// Counts by phase and state alone. The silent-mode and reboot rules of CustomExecute are not
// applied, so fewer programs may be started than this number.
int CDistribution::CountCustomExecutes(int phase, bool includeUnchecked) const {
  return static_cast<int>(std::count_if(
      m_customExecutes.begin(), m_customExecutes.end(),
      [&](const CustomExecuteEntry& e) { return e.phase == phase && (includeUnchecked || e.checkState != 2); }));
}

// Entries with a checkbox state and those marked as having no user interface are left out, so true
// means that a program with its own windows may follow the end page.
bool CDistribution::HasPostEndDialogCustomExecuteWithoutCheckBox() const {
  return std::any_of(m_customExecutes.begin(), m_customExecutes.end(),
                     [](const CustomExecuteEntry& e) { return e.phase == 2 && e.checkState == 0 && !e.hasNoUI; });
}

// Changes one entry at most, the first in list order with state 1; with none checked the list
// stays as it is.
void CDistribution::UncheckFirstCheckedCustomExecute() {
  for (CustomExecuteEntry& entry : m_customExecutes)
    if (entry.checkState == 1) {
      entry.checkState = 2;
      return;
    }
}
