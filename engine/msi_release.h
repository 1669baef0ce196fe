// Before child installers run on Windows before 6.0, the one Windows
// Installer service must be free for them: the program lets go of the
// Windows Installer library and stops the service, which the child starts
// afresh.
#pragma once

namespace engine {

// Raises DllUnloadFailed when the library can't be unloaded (the service is
// then left alone) and ServiceControlError when the service can't be
// stopped. Does nothing from Windows 6.0 on.
void ReleaseMsiForChildInstall();

}  // namespace engine
