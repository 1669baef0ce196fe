// Probes for the installed .NET Framework versions and the Windows Imaging
// Component, and the command line that turns on the .NET 3.5 feature.
#pragma once

#include <string>

namespace OstraToolbox {

// "Install" = 1 (REG_DWORD) under the key in HKLM, the program's own view.
bool IsNetFxKeyInstalled(const wchar_t* key);
bool IsNetFx20Installed();
bool IsNetFx35Installed();
bool IsNetFx4FullInstalled();
bool IsNetFx4ReleaseAtLeast378675();
bool IsNetFx4ReleaseAtLeast379893();
bool IsNetFx4ReleaseAtLeast394254();
bool IsNetFx4ReleaseAtLeast394802();

// Always there from Vista on; before, Windowscodecs.dll in the system folder.
bool IsWindowsCodecsInstalled();

// The deployment tool's command line that enables NetFX3, the tool taken
// from the native system folder (Sysnative under WOW64); empty when a
// folder can't be obtained. It is not run here.
std::wstring EnableNetFx3Feature();

}  // namespace OstraToolbox
