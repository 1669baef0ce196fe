// Finding a linked distribution's medium: where it is looked for, and the
// test of a folder. The wizard's insert-media dialog takes the probe's place
// and shows itself when the progress page receives it.
#pragma once

#include <memory>

#include "afx/cstring.h"
#include "config/linked_distribution.h"
#include "windows.h"

namespace engine {

// Where the entry's medium is expected, seen from the root the master runs
// from: its Path or "..\<label>" against that root, unless the root lies on
// a disc or removable drive and no Path was given (then the child's disc
// goes into the same drive, at the root).
CStringW LinkedMediumLocation(const CLinkedDistribution& linked, const CStringW& root);
// Whether `folder` holds the entry: its ID file (the whole IDFile value
// under the folder) reads with ExePath and names the entry's GUID.
bool IsLinkedMediumAt(const CLinkedDistribution& linked, const CStringW& folder);

// The prompt for a linked medium. The linked installs hand it to the page
// with WM_USER+24 (wparam: the ILinkedPrompt*, lparam: the MediaRequest of
// engine/volumes.h); the page shows it unless the location holds the
// medium, and answers kMediaAccepted with the accepted folder as location.
class ILinkedPrompt {
 public:
  virtual ~ILinkedPrompt() = default;
  virtual void SetLinkedDistribution(CLinkedDistribution& linked, const CStringW& root) = 0;
  virtual void SetCandidatePath(const CStringW& folder) = 0;
  virtual bool IsCurrentLocationValid() = 0;
  virtual CStringW GetLocation() const = 0;
};

// The engine's own prompt: the location test alone.
class CLinkedProbe : public ILinkedPrompt {
 public:
  void SetLinkedDistribution(CLinkedDistribution& linked, const CStringW& root) override;
  void SetCandidatePath(const CStringW& folder) override { m_location = folder; }
  bool IsCurrentLocationValid() override { return m_linked && IsLinkedMediumAt(*m_linked, m_location); }
  CStringW GetLocation() const override { return m_location; }

 private:
  const CLinkedDistribution* m_linked = nullptr;
  CStringW m_location;
};

// Where the wizard puts its prompt; null restores the engine's own.
using LinkedPromptFactory = std::unique_ptr<ILinkedPrompt> (*)();
void RegisterLinkedPromptFactory(LinkedPromptFactory factory);

// The pieces of a linked installer's command line that need quoting: the
// text in double quotes, read back whole by the child's argument splitting
// (a quote as \", backslashes before a quote or the closing one doubled).
std::wstring QuoteArgument(const std::wstring& text);

}  // namespace engine
