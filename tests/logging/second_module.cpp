// A second module of the process carrying its own copy of the toolbox.
#include "logging/errors.h"
#include "logging/output.h"

extern "C" void* SecondModule_Engine() { return OstraToolbox::GetSharedOutputData(); }

extern "C" int SecondModule_Raise() {
  try {
    OstraToolbox::ReportError(OstraToolbox::kErrorNotFound, L"raised in %s", L"the second module");
  } catch (...) {
    return OstraToolbox::HandleCurrentException();
  }
  return 0;
}

extern "C" int LoggingTest_Marker() { return 2; }
