/*
 * Hosts controls in a real top-level window and turns the WM_NOTIFY messages they send it into
 * Note records. SetUp publishes the running test through g_current, since the static Proc has no
 * object of its own; Proc then appends to notes_ and returns what answer_ says, or 0 without one.
 * Notes and Codes read that record, which grows until Clear. SolidImages stands apart and builds
 * image lists for the controls.
 */
#include "views_fixture.h"

#include "support/scenario.h"

namespace tests {
namespace {
ViewsTest* g_current = nullptr;
}

void ViewsTest::SetUp() {
  MachineTest::SetUp();
  SetMachineIni("[Clock]\nVirtual=1\n");  // clicks are double clicks only when a test says so
  // Set before the window exists, so that no notification can arrive without a test to record it.
  g_current = this;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &ViewsTest::Proc;
  // A class brush made from a system colour is its index plus one, which keeps index 0 distinct
  // from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"ViewsTestParent";
  RegisterClassExW(&wc);
  parent_ = CreateWindowExW(0, L"ViewsTestParent", L"views", WS_POPUP | WS_VISIBLE, 40, 40, 520, 400, nullptr, nullptr,
                            nullptr, nullptr);
  ASSERT_NE(parent_, nullptr);
  SetForegroundWindow(parent_);
  PumpUntilIdle();
}

void ViewsTest::TearDown() {
  // The parent may already be gone if a test destroyed it. Notifications sent during destruction
  // still reach this test, as g_current is cleared later.
  if (IsWindow(parent_)) DestroyWindow(parent_);
  PumpUntilIdle();
  UnregisterClassW(L"ViewsTestParent", nullptr);
  g_current = nullptr;
  MachineTest::TearDown();
}

HWND ViewsTest::Make(LPCWSTR cls, DWORD style, int x, int y, int cx, int cy, int id) {
  HWND w = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  PumpUntilIdle();
  return w;
}

std::vector<Note> ViewsTest::Notes(UINT code) const {
  std::vector<Note> out;
  for (const Note& n : notes_)
    if (n.code == code) out.push_back(n);
  return out;
}

std::vector<UINT> ViewsTest::Codes() const {
  std::vector<UINT> out;
  for (const Note& n : notes_) out.push_back(n.code);
  return out;
}

LRESULT CALLBACK ViewsTest::Proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && g_current) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    Note n;
    n.code = hdr->code;
    wchar_t cls[64] = {};
    GetClassNameW(hdr->hwndFrom, cls, 64);
    std::wstring name = cls;
    bool custom = hdr->code == NM_CUSTOMDRAW;
    // The codes ruled out here don't come with an NMTREEVIEWW, so casting them would misread
    // memory; they keep only their code.
    if (name == WC_TREEVIEWW && !custom && hdr->code != NM_CLICK && hdr->code != NM_DBLCLK && hdr->code != NM_RCLICK &&
        hdr->code != NM_SETFOCUS && hdr->code != NM_KILLFOCUS && hdr->code != TVN_KEYDOWN &&
        hdr->code != TVN_GETDISPINFOW) {
      if (hdr->code == TVN_ITEMCHANGINGW || hdr->code == TVN_ITEMCHANGEDW) {
        auto* c = reinterpret_cast<NMTVITEMCHANGE*>(lParam);
        n.newItem = c->hItem;
        n.newState = c->uStateNew;
        n.oldState = c->uStateOld;
      } else if (hdr->code == TVN_BEGINLABELEDITW || hdr->code == TVN_ENDLABELEDITW) {
        n.newItem = reinterpret_cast<NMTVDISPINFOW*>(lParam)->item.hItem;
      } else {
        auto* t = reinterpret_cast<NMTREEVIEWW*>(lParam);
        n.oldItem = t->itemOld.hItem;
        n.newItem = t->itemNew.hItem;
        n.action = t->action;
        // A deletion describes its item in itemOld, the other codes in itemNew.
        n.lParam = hdr->code == TVN_DELETEITEMW ? t->itemOld.lParam : t->itemNew.lParam;
      }
    } else if (name == WC_LISTVIEWW && !custom && hdr->code != LVN_GETDISPINFOW && hdr->code != LVN_KEYDOWN &&
               hdr->code != NM_SETFOCUS && hdr->code != NM_KILLFOCUS && hdr->code != LVN_BEGINLABELEDITW &&
               hdr->code != LVN_ENDLABELEDITW) {
      auto* l = reinterpret_cast<NMLISTVIEW*>(lParam);
      n.item = l->iItem;
      n.newState = l->uNewState;
      n.oldState = l->uOldState;
      // For list views, action holds the subitem; -1 becomes 4294967295.
      n.action = static_cast<UINT>(l->iSubItem);
      n.lParam = l->lParam;
    }
    // Custom draw goes unrecorded but still reaches answer_.
    if (!custom) g_current->notes_.push_back(n);
    if (g_current->answer_) return g_current->answer_(hdr);
    return 0;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

// The caller owns the returned list.
HIMAGELIST SolidImages(std::initializer_list<COLORREF> colors, int cx, int cy) {
  HIMAGELIST list = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, static_cast<int>(colors.size()), 1);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  for (COLORREF c : colors) {
    HBITMAP bm = CreateCompatibleBitmap(screen, cx, cy);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT r{0, 0, cx, cy};
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
    // The bitmap must leave the DC before the image list can use it.
    SelectObject(dc, old);
    // Magenta is the mask colour, so an image of RGB(255, 0, 255) would come out wholly
    // transparent.
    ImageList_AddMasked(list, bm, RGB(255, 0, 255));
    DeleteObject(bm);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return list;
}

}  // namespace tests
