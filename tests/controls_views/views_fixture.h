// A parent window that records the notifications its controls send and
// answers them as a test asks, for the tree view, list view and tab tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/machine_test.h"
#include "windows.h"

namespace tests {

struct Note {
  UINT code = 0;
  HTREEITEM oldItem = nullptr;  // tree views: itemOld.hItem
  HTREEITEM newItem = nullptr;  // tree views: itemNew.hItem
  UINT action = 0;
  int item = -1;  // list views and headers: iItem
  UINT newState = 0, oldState = 0;
  LPARAM lParam = 0;
};

class ViewsTest : public MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A child control of the parent window at (x, y) of its client area.
  HWND Make(LPCWSTR cls, DWORD style, int x, int y, int cx, int cy, int id = 100);
  // The notifications of one code, or all of them.
  std::vector<Note> Notes(UINT code) const;
  std::vector<UINT> Codes() const;
  void Clear() { notes_.clear(); }

  HWND parent_ = nullptr;
  std::vector<Note> notes_;
  // Asked for each notification; its answer is the parent's result.
  std::function<LRESULT(NMHDR*)> answer_;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
};

// A 16 by 16 image list of solid colours, one image per colour.
HIMAGELIST SolidImages(std::initializer_list<COLORREF> colors, int cx = 16, int cy = 16);

}  // namespace tests
