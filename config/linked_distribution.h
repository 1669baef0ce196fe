// One linked distribution: another distribution that this one launches as
// a linked installer. The configuration fills it; the distribution engine
// launches it.
#pragma once

#include <string>

#include "afx/cstring.h"

#include "windows.h"

class CDistribution;

namespace config {
class IApplicationServices;
}

class CLinkedDistribution {
 public:
  explicit CLinkedDistribution(config::IApplicationServices& application) : m_application(application) {}
  virtual ~CLinkedDistribution() = default;
  CLinkedDistribution(const CLinkedDistribution&) = delete;
  CLinkedDistribution& operator=(const CLinkedDistribution&) = delete;

  // Keeps a temporary copy of the spec file; the launch passes that copy.
  void SetSpecFile(const wchar_t* path);
  const std::wstring& GetSpecFile() const { return specFile; }

  std::wstring title, guid, mediaPrompt, promptTitle, leftButtonText, rightButtonText;
  std::wstring idFile = L"zqdist.id";
  ULONGLONG versionMin = 0, versionMax = 0;
  std::wstring folder;
  // The folder came from a Path key (else from VolumeLabel, or none).
  bool pathGiven = false;
  std::wstring specFile;
  // Written by the linked distribution's feature choices and the
  // installation type: the level goes to the child only once chosen.
  int installLevel = 10;
  BYTE chosen = 0;
  BYTE install = 1;

  // Checks the medium at `root`, builds the child's command line from the
  // distribution's state and starts the child (the engine defines it);
  // `master` may be null. The caller closes the handles.
  void Launch(const CStringW& root, HWND master, PROCESS_INFORMATION& process, CDistribution& distribution);

 private:
  config::IApplicationServices& m_application;
};
