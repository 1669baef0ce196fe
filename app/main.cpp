// setup: the program's entry and its one application object.
#include "app/distribution_link.h"
#include "app/installer_app.h"
#include "app/os_checks.h"
#include "tools/config/pages.h"

namespace {

CVornInstallerApp theApp;

}  // namespace

int main() {
  // The wizard's pages are not built yet: their numbers, levels and
  // configurations are registered so that setup.ini's page sections are read.
  config::RegisterWizardPageConfigs();
  ShellLinks links;
  links.newEngine = &NewDistributionLink;
  RegisterShellLinks(links);
  if (!CheckMinimumOS()) return -1;
  return AfxWinMain();
}
