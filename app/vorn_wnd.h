// The guard of every window procedure of the program's windows: the class's
// own procedure (VornWindowProc) runs inside the catch layer; what escapes is
// reported once and, when it maps to a non-zero exit code, ends the thread's
// message loop with that code.
#pragma once

#include "afx/afxwin.h"
#include "app/catch_layer.h"

template <typename Base>
class TVornWnd : public Base {
 public:
  using Base::Base;

 protected:
  // The class's own message procedure: by default the class layer's.
  virtual LRESULT VornWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return Base::WindowProc(message, wParam, lParam);
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    LRESULT result = 0;
    CaughtError caught;
    if (RunInCatchLayer([&] { result = VornWindowProc(message, wParam, lParam); }, caught, 0)) return result;
    // An exception of no known kind keeps 0: the report is shown and the
    // window goes on.
    if (caught.exitCode != 0) ::PostQuitMessage(caught.exitCode);
    return 0;
  }
};
