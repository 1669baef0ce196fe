#include "model/services.h"

namespace model {

namespace {

IApplication* g_application = nullptr;

}  // namespace

IApplication& Application() {
  static DefaultApplication fallback;
  return g_application ? *g_application : fallback;
}

void RegisterApplication(IApplication* application) { g_application = application; }

}  // namespace model
