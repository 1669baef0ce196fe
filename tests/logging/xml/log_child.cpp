// Another installer on the same machine: adds its own summary entry and
// details log, as a linked installer does while its parent waits.
#include <cstdio>

#include "logging/output.h"
#include "logging/summary_log.h"

int main() {
  try {
    SystemWideLog log;
    if (!log.OpenSummaryLog()) return 2;
    log.SetInstallEventAttribute(L"eventType", L"install");
    log.SetInstallEventAttribute(L"returnCode", L"-1");
    log.SetInstallEventItemValue(L"distribution", L"Child Dist");
    if (!log.OpenDetailsLog()) return 3;
    log.AddMsi(L"child.msi", L"0");
    log.SetInstallEventAttribute(L"returnCode", L"0");
    return 0;
  } catch (...) {
    OstraToolbox::HandleCurrentException();
    return 1;
  }
}
