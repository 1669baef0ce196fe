// Suppression of Windows AutoPlay while the installer asks for another
// volume: a dedicated thread owns the system's AutoPlay object and begins
// and ends the suppression on request; callers only post requests.
#pragma once

#include "windows.h"

// The system's AutoPlay object, created as a local server.
extern "C" const CLSID CLSID_AutoPlaySuppressor;
extern "C" const IID IID_IAutoPlaySuppressor;

struct IAutoPlaySuppressor : IUnknown {
  // The slot before the two the installer uses; it never calls it.
  STDMETHOD(GetSuppressionState)() = 0;
  STDMETHOD(BeginSuppression)() = 0;
  STDMETHOD(EndSuppression)() = 0;

 protected:
  ~IAutoPlaySuppressor() = default;
};

namespace OstraAutoPlay {

// Nested calls suppress once, from the first begin to the last end. None of
// the three raises; without a running thread the requests are dropped.
void BeginSuppression();
void EndSuppression();
// Stops the thread (waiting at most 4 s) and forgets the suppressor.
void Shutdown();

}  // namespace OstraAutoPlay
