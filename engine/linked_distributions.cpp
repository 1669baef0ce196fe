// Linked distributions: each chosen child distribution's medium found, its
// installer started as a child process with a command line made of this
// installer's state, followed (through any process that replaces it) to its
// exit code, and the codes merged.
#include <cwchar>
#include <sstream>
#include <vector>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/id_file.h"
#include "engine/install_driver.h"
#include "engine/internal.h"
#include "engine/linked_prompt.h"
#include "engine/volumes.h"
#include "model/part.h"
#include "model/services.h"
#include "toolbox/app_utils.h"
#include "toolbox/path_utils.h"
#include "toolbox/system_errors.h"
#include "toolbox/version_number.h"

namespace {

constexpr const char* kSourceFile = "LinkedDistribution";
constexpr const wchar_t* kMask = L"*****";
// A child of this version or later takes the accepted licences.
constexpr const wchar_t* kEulaOptionVersion = L"2.6.1.0";

engine::LinkedPromptFactory g_promptFactory = nullptr;

std::unique_ptr<engine::ILinkedPrompt> NewPrompt() {
  if (g_promptFactory) return g_promptFactory();
  return std::make_unique<engine::CLinkedProbe>();
}

// The text after the last backslash (all of it without one).
CStringW LastElement(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return (slash == std::wstring::npos ? path : path.substr(slash + 1)).c_str();
}

// ExePath comes from the medium: it must name a file below the volume root,
// never an absolute path, a drive, a stream or a climb out of the root.
bool StaysInsideRoot(const CStringW& relative) {
  const std::wstring text(relative.GetString());
  if (text.empty() || text[0] == L'\\' || text[0] == L'/') return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring element = text.substr(start, end - start);
    if (element.empty() || element == L".." || element.find(L':') != std::wstring::npos) return false;
    start = end + 1;
  }
  return true;
}

// For the child's /prop reader: ',' as "\,", and the backslashes before a
// comma or at the end doubled (so that a value may end in one); then quoted.
std::wstring PropertyValue(const std::wstring& value) {
  std::wstring escaped;
  size_t backslashes = 0;
  for (wchar_t c : value) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    escaped.append(c == L',' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    escaped += c;
  }
  escaped.append(backslashes * 2, L'\\');
  return engine::QuoteArgument(escaped);
}

// The pieces of the command line, built twice: as run and as logged (secret
// property values and licence checksums masked).
struct ChildCommandLine {
  std::wstring run, logged;
  void Add(const std::wstring& text) { Add(text, text); }
  void Add(const std::wstring& text, const std::wstring& shown) {
    run += text;
    logged += shown;
  }
};

ULONGLONG ProgramVersion(engine::IInstallHost& host, const CStringW& program) {
  // Read from the file's version resource, never by loading the program.
  const CStringW copy = host.CopyIfOnRemovableMedia(program);
  OstraToolbox::VersionNumber version;
  if (!version.SetFromFile(copy.IsEmpty() ? program.GetString() : copy.GetString())) return 0;
  return version.GetPacked();
}

// The image a process runs, in one form for every process.
std::wstring ProcessImage(HANDLE process) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  if (!QueryFullProcessImageNameW(process, 0, buffer, &size)) return std::wstring();
  return std::wstring(buffer, size);
}

// The process that started `process` (0 when unknown).
DWORD CreatorOf(HANDLE process) {
  PROCESS_BASIC_INFORMATION info{};
  ULONG length = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof info, &length) != 0) return 0;
  return static_cast<DWORD>(info.InheritedFromUniqueProcessId);
}

struct RunningChild {
  PROCESS_INFORMATION process{};
  std::wstring image;  // of the process that may announce a successor
  DWORD id = 0;
};

void CloseChild(PROCESS_INFORMATION& process) {
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  process.hThread = process.hProcess = nullptr;
}

}  // namespace

namespace engine {

std::wstring QuoteArgument(const std::wstring& text) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

CStringW LinkedMediumLocation(const CLinkedDistribution& linked, const CStringW& root) {
  CStringW volume;
  UINT type = DRIVE_UNKNOWN;
  if (GetVolumePath(root, volume)) type = GetDriveTypeW(volume);
  if (!linked.pathGiven && (type == DRIVE_CDROM || type == DRIVE_REMOVABLE)) return root;
  if (linked.folder.empty()) return root;
  return MakeAbsolutePath(root, linked.folder.c_str());
}

bool IsLinkedMediumAt(const CLinkedDistribution& linked, const CStringW& folder) {
  if (folder.IsEmpty()) return false;
  CStringW file = folder;
  AddTrailingBackslash(file);
  file += linked.idFile.c_str();
  if (!FileExists(file)) return false;
  CIdFile id(true);
  try {
    id.Read(file);
  } catch (const ZQInstallerError::IniFileErrors&) {
    return false;
  }
  return _wcsicmp(id.m_distributionGuid, linked.guid.c_str()) == 0;
}

void CLinkedProbe::SetLinkedDistribution(CLinkedDistribution& linked, const CStringW& root) {
  m_linked = &linked;
  m_location = LinkedMediumLocation(linked, root);
}

void RegisterLinkedPromptFactory(LinkedPromptFactory factory) { g_promptFactory = factory; }

}  // namespace engine

void CLinkedDistribution::Launch(const CStringW& root, HWND master, PROCESS_INFORMATION& process,
                                 CDistribution& distribution) {
  using engine::LinkedDistVolumeInvalid;
  CStringW idPath = root;
  AddTrailingBackslash(idPath);
  idPath += LastElement(idFile);
  const wchar_t* name = title.c_str();
  if (!FileExists(idPath))
    throw LinkedDistVolumeInvalid(kSourceFile, __LINE__, name, root, idPath, L"", L"",
                                  L"The ID file %3 was not found.");
  CIdFile id(true);
  try {
    id.Read(idPath);
  } catch (const ZQInstallerError::IniFileErrors&) {
    throw LinkedDistVolumeInvalid(kSourceFile, __LINE__, name, root, idPath, L"", L"", L"The id file %3 is not valid.");
  }
  if (_wcsicmp(id.m_distributionGuid, guid.c_str()) != 0)
    throw LinkedDistVolumeInvalid(kSourceFile, __LINE__, name, root, idPath, id.m_distributionGuid, L"",
                                  L"The GUID %4 listed in %3 does not match the distribution GUID.");
  CStringW relative = id.m_exePath;
  RemoveLeadingBackslash(relative);
  CStringW program = root;
  AddTrailingBackslash(program);
  program += relative;
  if (!StaysInsideRoot(relative))
    throw LinkedDistVolumeInvalid(kSourceFile, __LINE__, name, root, idPath, L"", program,
                                  L"The ExePath %5 listed in %3 leaves the volume.");
  if (!FileExists(program))
    throw LinkedDistVolumeInvalid(kSourceFile, __LINE__, name, root, idPath, L"", program,
                                  L"The ExePath %5 listed in %3 was not found");

  engine::IInstallHost& host = distribution.InstallHost();
  const int uiLevel = model::Application().GetUILevel();
  ChildCommandLine line;
  line.Add(L"\"" + std::wstring(program.GetString()) + L"\"");
  // A silent child needs the licence answer: a silent parent that got this
  // far was given /acceptlicenses yes (with "no" it ends at start-up).
  line.Add(uiLevel == 0 ? L" /qn /acceptlicenses yes" : L" /linkedcustom");
  if (chosen && installLevel != 0) line.Add(L" /level " + std::to_wstring(installLevel));
  if (master) {
    wchar_t window[24];
    swprintf(window, std::size(window), L" /masterHwnd %lx",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(master)));
    line.Add(window);
  }
  const CStringW logFile = distribution.GetEngineApplication().GetLogFileName();
  if (!logFile.IsEmpty()) {
    std::wstring flags = host.GetLogFlags().GetString();
    if (flags.find(L'+') == std::wstring::npos) flags += L'+';
    line.Add(L" /" + flags + L" " + engine::QuoteArgument(logFile.GetString()));
  }
  // Quoted: a temporary folder may hold blanks.
  if (!specFile.empty()) line.Add(L" " + engine::QuoteArgument(specFile));
  if (!IsWindowsNT()) {
    CStringW bare = root;
    RemoveTrailingBackslash(bare);
    line.Add(L" /root " + engine::QuoteArgument(bare.GetString()) + L" /ini \"setup.ini\"");
  }
  const auto& properties = distribution.GetLinkedInstallerProperties();
  if (!properties.empty()) {
    line.Add(L" /prop ");
    for (const auto& [key, value] : properties) {
      const std::wstring itemName = std::wstring(key.GetString()) + L"=";
      const std::wstring shown = model::IsSecretPropertyName(key.GetString()) ? kMask : value.GetString();
      line.Add(itemName + PropertyValue(value.GetString()) + L",", itemName + PropertyValue(shown) + L",");
    }
  }
  const auto& licences = distribution.GetLicenseChecksums();
  if (!licences.empty()) {
    const ULONGLONG version = ProgramVersion(host, program);
    const ULONGLONG wanted = ParseVersionString(kEulaOptionVersion);
    if (version != 0 && version >= wanted) {
      std::wstring list, shown;
      for (const auto& [licence, checksum] : licences) {
        if (!list.empty()) list += L";", shown += L";";
        list += std::wstring(licence.GetString()) + L":" + checksum.GetString();
        shown += std::wstring(licence.GetString()) + L":" + kMask;
      }
      line.Add(L" /disableEULAs " + engine::QuoteArgument(list), L" /disableEULAs " + engine::QuoteArgument(shown));
    }
  }
  engine::LogLine(config::kLogInfo,
                  L"***Launching slave distribution with the following commandline: \"" + line.logged + L"\"");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::vector<wchar_t> buffer(line.run.begin(), line.run.end());
  buffer.push_back(0);
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    throw engine::LinkedDistCreateProcess(kSourceFile, __LINE__, name, line.logged.c_str(), WindowsError(error, L""),
                                          L"Failed to start %1 with command line %2.\nWindows Error %3");
  }
}

namespace {

// Waits for the child; in mode 2 the page's handler is asked every 50 ms,
// and while it answers a cancellation the page and the child are told.
void WaitForChild(const RunningChild& child, int mode, const engine::InstallUiContext* context, HWND window) {
  if (mode != 2) {
    WaitForSingleObject(child.process.hProcess, INFINITE);
    return;
  }
  while (WaitForSingleObject(child.process.hProcess, 50) == WAIT_TIMEOUT) {
    if (!context || !context->handler) continue;
    const int answer = context->handler(context->handlerContext, INSTALLMESSAGE_ACTIONDATA,
                                        L"Please wait while the installer initializes...");
    if (answer != IDCANCEL) continue;
    if (window) SendMessageW(window, engine::kUserExitMessage, 0, 0);
    PostThreadMessageW(child.process.dwThreadId, engine::kLinkedCancelMessage, 0, 0);
  }
}

// The process that announced itself as the child's successor, when it
// descends from the child or runs the child's program; else refused.
void AdoptSuccessor(RunningChild& child, HWND window) {
  DWORD threadId = 0, processId = 0;
  const LRESULT announced =
      window ? SendMessageW(window, engine::kLinkedRespawnMessage, reinterpret_cast<WPARAM>(&threadId),
                            reinterpret_cast<LPARAM>(&processId))
             : 0;
  if (announced == 0 || processId == 0)
    throw engine::UninitializedObject(kSourceFile, __LINE__, typeid(processId), L"dwProcessId",
                                      L"Process ID of respawned process not received.");
  const DWORD access = IsWindowsNT() ? (SYNCHRONIZE | PROCESS_QUERY_INFORMATION) : 0x1F0FFF;
  HANDLE successor = OpenProcess(access, FALSE, processId);
  wchar_t idText[16];
  swprintf(idText, std::size(idText), L"0x%x", processId);
  if (!successor)
    throw engine::ObjectNotFound(kSourceFile, __LINE__, typeid(processId), L"Process Id", idText,
                                 L"Failed to get process handle for %2=%3");
  const std::wstring image = ProcessImage(successor);
  const bool descends = CreatorOf(successor) == child.id;
  const bool sameImage = !image.empty() && !child.image.empty() && _wcsicmp(image.c_str(), child.image.c_str()) == 0;
  if (!descends && !sameImage) {
    CloseHandle(successor);
    engine::LogLine(config::kLogError, L"A process that is not the linked installer's successor announced itself: " +
                                           std::wstring(idText) + L" " + image);
    throw engine::UninitializedObject(kSourceFile, __LINE__, typeid(processId), L"dwProcessId",
                                      L"Process ID of respawned process not received.");
  }
  child.process.hProcess = successor;
  child.process.hThread = nullptr;
  child.process.dwProcessId = processId;
  child.process.dwThreadId = threadId;
  child.id = processId;
  child.image = image;
}

}  // namespace

int CDistribution::InstallLinkedDistributions(int mode, engine::InstallUiContext* context) {
  ReleaseMsiForChildInstall();
  HWND window = nullptr;
  if ((mode == 1 || mode == 2) && context && context->page) window = context->page->GetWindow();
  CConfigInfo::LinkedDistributionInfo* list = GetConfiguration().m_linkedDistributions.get();
  int result = 0;
  int lastExit = 0;
  const size_t count = list ? list->GetCount() : 0;
  for (size_t index = 0; index < count && lastExit != ERROR_INSTALL_USEREXIT; ++index) {
    CLinkedDistribution& linked = list->GetLinkedDistribution(index);
    if (!linked.install) continue;
    std::unique_ptr<engine::ILinkedPrompt> prompt = NewPrompt();
    prompt->SetLinkedDistribution(linked, GetCurrentRootPath());
    if (!window) {
      if (!prompt->IsCurrentLocationValid()) {
        // Nobody to ask: the entry is left out.
        engine::LogLine(config::kLogError, L"The medium of the linked distribution " + linked.title +
                                               L" was not found at " + prompt->GetLocation().GetString() + L".");
        continue;
      }
    } else {
      m_pendingLinkedPrompt.reset();
      m_pendingLinkedRequest.reset();
      auto request = std::make_unique<engine::MediaRequest>();
      const DWORD waited = engine::AskPageForMedium(window, prompt.get(), *request, m_replyEvent, m_abortEvent);
      if (waited != WAIT_OBJECT_0) {
        // Cancelled or the page went away: the page may still hold both.
        m_pendingLinkedPrompt = std::move(prompt);
        m_pendingLinkedRequest = std::move(request);
        break;
      }
      if (request->answer != engine::kMediaAccepted) continue;
    }
    if (window)
      SendMessageW(window, engine::kLinkedBeginMessage, index, reinterpret_cast<LPARAM>(linked.title.c_str()));
    if (index == 0) m_installHost->UnloadSystemWideLogging();
    // A child without a master window takes the single-instance lock
    // itself (the same one a second install is refused by), so a master
    // without a window hands it over.
    if (!window) m_installHost->ReleaseSingleInstance();
    RunningChild child;
    try {
      linked.Launch(prompt->GetLocation(), window, child.process, *this);
      child.id = child.process.dwProcessId;
      child.image = ProcessImage(child.process.hProcess);
      for (;;) {
        WaitForChild(child, mode, context, window);
        DWORD code = 0;
        GetExitCodeProcess(child.process.hProcess, &code);
        CloseChild(child.process);
        lastExit = static_cast<int>(code);
        if (lastExit != engine::kChildRespawned) break;
        AdoptSuccessor(child, window);
      }
    } catch (ZQInstallerError::VornInstallerError& error) {
      CloseChild(child.process);
      engine::LogLine(config::kLogError, std::wstring(L"The linked distribution ") + linked.title + L" failed: " +
                                             error.GetDescription() + L" " + error.GetDebugMessage());
      if (window) m_installHost->ShowFatalError(window, error);
      lastExit = error.GetErrorCode();
    }
    engine::MergeResultCode(&result, lastExit);
    if (window) SendMessageW(window, engine::kLinkedEndMessage, index, 0);
  }
  m_installHost->ReloadSystemWideLogging();
  return result;
}
