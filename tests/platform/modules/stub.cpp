// stub.dll: a few exports, resource bytes in a .res section, and a
// constructor that shows whether the library was run.
#include <cstdlib>

#include "stub_resources.h"

extern "C" {
__attribute__((visibility("default"))) int StubAdd(int a, int b) { return a + b; }
__attribute__((visibility("default"))) const char* StubName() { return "stub"; }
__attribute__((visibility("default"))) int StubCounter = 7;
}

__attribute__((section(".res"), used)) static const unsigned char kSection[] = {STUB_RESOURCE_BYTES};

__attribute__((constructor)) static void Loaded() { setenv("MODULES_STUB_LOADED", "1", 1); }
