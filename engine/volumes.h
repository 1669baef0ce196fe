// Finding the folder of another volume of the distribution: by probing the
// usual places, else by asking the user through the progress page.
#pragma once

#include <memory>

#include "afx/cstring.h"
#include "config/config_info.h"
#include "windows.h"

namespace engine {

// The media request the install thread hands to the progress page with
// WM_USER+24 (wparam: the prompt): the page sets `answer` (1 accepted,
// 2 cancelled) and then the reply event.
struct MediaRequest {
  HANDLE replyEvent = nullptr;
  int answer = 0;
};
constexpr UINT kMediaPromptMessage = WM_USER + 24;
constexpr int kMediaAccepted = 1;
constexpr int kMediaCancelled = 2;

// Hands a prompt to the page (WM_USER+24, not waiting for it to be handled)
// and waits for the page's answer in `request`, the install's abort or the
// page going away: WAIT_OBJECT_0 answered, WAIT_OBJECT_0 + 1 aborted,
// WAIT_TIMEOUT the page is gone. The reply event is reset first.
DWORD AskPageForMedium(HWND page, void* prompt, MediaRequest& request, HANDLE replyEvent, HANDLE abortEvent);

// Whether `folder` holds volume `number` of the distribution: its ID file
// names the distribution's GUID, version and that volume.
bool IsSpannedVolumeAt(const CConfigInfo::DistributionInfo& section, unsigned number, const CStringW& folder);

// The prompt for a volume: probes a location without a window; the
// wizard's insert-media dialog takes its place and shows itself when the
// page receives it.
class IVolumePrompt {
 public:
  virtual ~IVolumePrompt() = default;
  virtual void SetVolume(const CConfigInfo::DistributionInfo& section, unsigned number, const CStringW& candidate) = 0;
  virtual void SetCandidatePath(const CStringW& folder) = 0;
  virtual bool IsCurrentLocationValid() = 0;
  // The location probed last, or the folder the user accepted.
  virtual CStringW GetLocation() const = 0;
};

// The engine's own prompt: the location test alone.
class CVolumeProbe : public IVolumePrompt {
 public:
  void SetVolume(const CConfigInfo::DistributionInfo& section, unsigned number, const CStringW& candidate) override;
  void SetCandidatePath(const CStringW& folder) override { m_location = folder; }
  bool IsCurrentLocationValid() override;
  CStringW GetLocation() const override { return m_location; }

 private:
  const CConfigInfo::DistributionInfo* m_section = nullptr;
  unsigned m_number = 0;
  CStringW m_location;
};

// Where the wizard puts its prompt; null restores the engine's own.
using VolumePromptFactory = std::unique_ptr<IVolumePrompt> (*)();
void RegisterVolumePromptFactory(VolumePromptFactory factory);

// The command line's volume options, read when a volume is changed.
class IMediaOptions {
 public:
  virtual ~IMediaOptions() = default;
  // /VolumePath<n>: false when not given.
  virtual bool GetVolumePath(unsigned number, CStringW& path) const = 0;
  // /diskPromptDir: empty when not given.
  virtual CStringW GetDiskPromptDir() const = 0;
};

}  // namespace engine
