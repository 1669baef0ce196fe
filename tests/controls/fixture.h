// A parent window for the controls' tests that writes down what its
// controls tell it, and answers their colour messages as a test asks.
#pragma once

#include <string>
#include <vector>

#include "support/machine_test.h"
#include "support/scenario.h"
#include "support/scenario_controls.h"
#include "windows.h"

namespace controls_test {

// One WM_COMMAND, WM_VSCROLL or WM_HSCROLL the parent received.
struct Heard {
  UINT message;
  int id;      // WM_COMMAND's control id
  int code;    // the notification or scroll code
  int pos;     // the scroll position of SB_THUMBTRACK and SB_THUMBPOSITION
  bool operator==(const Heard&) const = default;
};

class ControlsTest : public tests::MachineTest {
 protected:
  void SetUp() override;
  // What the test's machine.ini says (before any window is made), if anything.
  virtual const char* MachineIni() const { return nullptr; }
  void TearDown() override;
  // A child control of the parent window.
  HWND Make(LPCWSTR cls, LPCWSTR text, DWORD style, RECT at, int id);
  // The WM_COMMAND codes heard from one control.
  std::vector<int> CodesFrom(int id) const;
  int Count(int id, int code) const;

  HWND parent_ = nullptr;
  std::vector<Heard> heard_;
  std::vector<DRAWITEMSTRUCT> drawn_;  // WM_DRAWITEM, as received
  int parentClicks_ = 0;               // WM_LBUTTONDOWN in the parent's own client area
  // When set, the parent answers WM_CTLCOLORSTATIC and WM_CTLCOLORBTN with
  // this brush and sets this text colour.
  HBRUSH colorBrush_ = nullptr;
  COLORREF colorText_ = 0;
  int colorAsked_ = 0;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
};

// A 32-bit colour bitmap of one colour.
HBITMAP SolidBitmap(int cx, int cy, COLORREF color);
// A 32x32 icon of one colour.
HICON SolidIcon(COLORREF color);

}  // namespace controls_test
