// Volume changes: the candidate folders of a volume probed in order, the
// user asked through the progress page only when none holds it, and the
// folder found recorded as the volume's root in the registration.
#include <cwchar>
#include <vector>

#include "engine/distribution.h"
#include "engine/errors.h"
#include "engine/id_file.h"
#include "engine/internal.h"
#include "toolbox/app_utils.h"
#include "toolbox/path_utils.h"
#include "toolbox/version_number.h"

namespace {

engine::VolumePromptFactory g_promptFactory = nullptr;

std::unique_ptr<engine::IVolumePrompt> NewPrompt() {
  if (g_promptFactory) return g_promptFactory();
  return std::make_unique<engine::CVolumeProbe>();
}

// The file name of the ID file: the last element of [Distribution] IDPath.
std::wstring IdFileName(const CConfigInfo::DistributionInfo& section) {
  const size_t slash = section.idPath.rfind(L'\\');
  return slash == std::wstring::npos ? section.idPath : section.idPath.substr(slash + 1);
}

struct Candidates {
  CStringW paths[5];
};

// Five folders, in the order they are tried; the command line's folder for
// the volume replaces the usual ones.
Candidates CandidatesOf(const DistributionVolume& volume, const engine::IMediaOptions* options) {
  Candidates c;
  CStringW root = volume.GetDistributionInfo().GetDistributionRoot(nullptr).c_str();
  AddTrailingBackslash(root);
  CStringW given;
  if (options && options->GetVolumePath(volume.GetNumber(), given)) {
    c.paths[0] = MakeAbsolutePath(root, given);
    return c;
  }
  const std::wstring& label = volume.GetLabel();
  c.paths[0] = MakeAbsolutePath(root, (L"..\\" + label).c_str());
  c.paths[1] = MakeAbsolutePath(root, label.c_str());
  CStringW numbered;
  numbered.Format(L"..\\Vol%u", volume.GetNumber());
  c.paths[2] = MakeAbsolutePath(root, numbered);
  c.paths[3] = root;
  if (options) c.paths[4] = options->GetDiskPromptDir();
  return c;
}

// Tries the folder; an empty one is never probed (it would mean the
// process's current directory).
bool Probe(engine::IVolumePrompt& prompt, const CStringW& folder) {
  if (folder.IsEmpty()) return false;
  prompt.SetCandidatePath(folder);
  return prompt.IsCurrentLocationValid();
}

bool ProbeSubfolders(engine::IVolumePrompt& prompt, const CStringW& parent) {
  if (parent.IsEmpty()) return false;
  CStringW base = parent;
  AddTrailingBackslash(base);
  std::vector<CStringW> folders;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(base + L"*", &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    folders.push_back(base + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const CStringW& folder : folders)
    if (Probe(prompt, folder)) return true;
  return false;
}

}  // namespace

namespace engine {

DWORD AskPageForMedium(HWND page, void* prompt, MediaRequest& request, HANDLE replyEvent, HANDLE abortEvent) {
  ResetEvent(replyEvent);
  request.replyEvent = replyEvent;
  SendNotifyMessageW(page, kMediaPromptMessage, reinterpret_cast<WPARAM>(prompt), reinterpret_cast<LPARAM>(&request));
  const HANDLE events[] = {replyEvent, abortEvent};
  DWORD waited = WAIT_TIMEOUT;
  while (waited == WAIT_TIMEOUT) {
    waited = WaitForMultipleObjects(abortEvent ? 2 : 1, events, FALSE, 250);
    if (waited == WAIT_TIMEOUT && !IsWindow(page)) break;
  }
  return waited;
}

bool IsSpannedVolumeAt(const CConfigInfo::DistributionInfo& section, unsigned number, const CStringW& folder) {
  if (folder.IsEmpty()) return false;
  CStringW file = folder;
  AddTrailingBackslash(file);
  file += IdFileName(section).c_str();
  if (!FileExists(file)) return false;
  CIdFile id(false);
  try {
    id.Read(file);
  } catch (const ZQInstallerError::IniFileErrors&) {
    return false;
  }
  if (_wcsicmp(id.m_distributionGuid, section.guid.c_str()) != 0) return false;
  if (ParseVersionString(id.m_distributionVersion) != section.version) return false;
  wchar_t* end = nullptr;
  const wchar_t* text = id.m_volume.GetString();
  const unsigned long value = wcstoul(text, &end, 10);
  return end != text && *end == 0 && value == number;
}

void CVolumeProbe::SetVolume(const CConfigInfo::DistributionInfo& section, unsigned number, const CStringW& candidate) {
  m_section = &section;
  m_number = number;
  m_location = candidate;
}

bool CVolumeProbe::IsCurrentLocationValid() { return m_section && IsSpannedVolumeAt(*m_section, m_number, m_location); }

void RegisterVolumePromptFactory(VolumePromptFactory factory) { g_promptFactory = factory; }

}  // namespace engine

int CDistribution::ChangeVolume(unsigned number, bool* abort, HWND window) {
  if (number == 0 || number > m_volumes.size())
    throw ZQInstallerError::ValueOutOfRange("Distribution", __LINE__, L"Volume Number", static_cast<long>(number),
                                            nullptr);
  const DistributionVolume& volume = m_volumes[number - 1];
  const Candidates candidates = CandidatesOf(volume, m_mediaOptions);

  std::unique_ptr<engine::IVolumePrompt> prompt = NewPrompt();
  prompt->SetVolume(volume.GetDistributionInfo(), number, candidates.paths[0]);
  bool found = Probe(*prompt, candidates.paths[0]) || Probe(*prompt, candidates.paths[1]) ||
               Probe(*prompt, candidates.paths[2]) || ProbeSubfolders(*prompt, candidates.paths[3]) ||
               Probe(*prompt, candidates.paths[3]) || Probe(*prompt, candidates.paths[4]);

  if (!found) {
    if (!window || !IsWindow(window)) {
      engine::LogLine(config::kLogError, L"Volume " + std::to_wstring(number) + L" (" + volume.GetLabel() +
                                             L") was found in none of its usual folders, and there is no one to "
                                             L"ask for it.");
      if (abort) *abort = true;
      return ERROR_INSTALL_FAILURE;
    }
    // A prompt left with the page by an earlier change may still answer;
    // it is let go only now, and its late reply is cleared.
    m_pendingPrompt.reset();
    m_pendingRequest.reset();
    auto request = std::make_unique<engine::MediaRequest>();
    const DWORD waited = engine::AskPageForMedium(window, prompt.get(), *request, m_replyEvent, m_abortEvent);
    if (waited != WAIT_OBJECT_0) {
      const bool aborted = waited == WAIT_OBJECT_0 + 1;
      // The page may hold the prompt still: keep both alive for it.
      m_pendingPrompt = std::move(prompt);
      m_pendingRequest = std::move(request);
      if (aborted) return ERROR_INSTALL_USEREXIT;
      if (abort) *abort = true;
      return ERROR_INSTALL_FAILURE;
    }
    if (request->answer == engine::kMediaCancelled) return ERROR_INSTALL_USEREXIT;
  }

  CStringW location = prompt->GetLocation();
  AddTrailingBackslash(location);
  m_rootPath = location;
  m_currentVolume = number;
  if (m_registration) {
    m_registration->ReplaceDistRoot(static_cast<int>(number), location);
    m_registration->WriteToRegistry();
  }
  return ERROR_SUCCESS;
}
