// A dialog with a tree view, a list view, a tab control and a progress
// bar, made from a template as the wizard makes its pages, written to PNG
// and checked at a few pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "windows.h"

namespace tests {
namespace {

#pragma pack(push, 2)
struct ItemTemplate {  // DLGITEMTEMPLATE
  DWORD style;
  DWORD dwExtendedStyle;
  short x, y, cx, cy;
  WORD id;
};
#pragma pack(pop)

// An in-memory dialog template: DLGTEMPLATE with a font, then the items.
class Template {
 public:
  Template(const wchar_t* title, short cx, short cy) {
    DLGTEMPLATE t{};
    t.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.cx = cx;
    t.cy = cy;
    Raw(&t, sizeof t);
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
    Word(8);
    Text(L"MS Shell Dlg");
  }
  void Add(const wchar_t* cls, DWORD style, short x, short y, short cx, short cy, WORD id) {
    Align();
    ItemTemplate item{};
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    Raw(&item, sizeof item);
    Text(cls);
    Text(L"");
    Word(0);  // no creation data
    ++reinterpret_cast<DLGTEMPLATE*>(bytes_.data())->cdit;
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Word(WORD w) { Raw(&w, sizeof w); }
  void Text(const wchar_t* s) {
    for (; *s; ++s) Word(static_cast<WORD>(*s));
    Word(0);
  }
  void Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  std::vector<unsigned char> bytes_;
};

INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

enum { kTree = 201, kList = 202, kTab = 203, kProgress = 204 };

class ViewsSnapshot : public MachineTest {};

TEST_F(ViewsSnapshot, ADialogOfTreeListTabsAndProgressLooksRight) {
  Template t(L"Views", 300, 170);
  t.Add(WC_TABCONTROLW, WS_TABSTOP, 4, 4, 292, 162, kTab);  // first: painted under the others
  t.Add(PROGRESS_CLASSW, PBS_SMOOTH, 150, 148, 138, 10, kProgress);
  t.Add(WC_TREEVIEWW,
        WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES | TVS_SHOWSELALWAYS,
        12, 24, 130, 136, kTree);
  t.Add(WC_LISTVIEWW, WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 150, 24, 138, 118, kList);
  HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, &PageProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND tree = GetDlgItem(dialog, kTree), list = GetDlgItem(dialog, kList), tab = GetDlgItem(dialog, kTab);
  HWND progress = GetDlgItem(dialog, kProgress);
  ASSERT_TRUE(tree && list && tab && progress);
  SendMessageW(progress, PBM_SETRANGE32, 0, 100);
  SendMessageW(progress, PBM_SETPOS, 60, 0);

  for (const wchar_t* text : {L"Licence", L"Features", L"Disk usage"}) {
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(text);
    TabCtrl_InsertItem(tab, TabCtrl_GetItemCount(tab), &it);
  }
  TabCtrl_SetCurSel(tab, 1);

  // The tree: 32 by 16 images, one with an overlay, one item checked.
  HIMAGELIST images = ImageList_Create(32, 16, ILC_COLOR32 | ILC_MASK, 3, 1);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  for (COLORREF c : {RGB(0, 128, 0), RGB(200, 120, 0), RGB(255, 220, 0)}) {
    HBITMAP bm = CreateCompatibleBitmap(screen, 32, 16);
    HGDIOBJ old = SelectObject(mem, bm);
    RECT all{0, 0, 32, 16};
    HBRUSH key = CreateSolidBrush(RGB(1, 1, 1));
    FillRect(mem, &all, key);
    DeleteObject(key);
    RECT box = c == RGB(255, 220, 0) ? RECT{22, 6, 32, 16} : RECT{2, 2, 14, 14};
    HBRUSH b = CreateSolidBrush(c);
    FillRect(mem, &box, b);
    DeleteObject(b);
    SelectObject(mem, old);
    ImageList_AddMasked(images, bm, RGB(1, 1, 1));
    DeleteObject(bm);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  ImageList_SetOverlayImage(images, 2, 1);
  TreeView_SetImageList(tree, images, TVSIL_NORMAL);
  auto add = [&](HTREEITEM parent, const wchar_t* text, int image, UINT state) {
    TVINSERTSTRUCTW is{};
    is.hParent = parent;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    is.item.pszText = const_cast<LPWSTR>(text);
    is.item.iImage = is.item.iSelectedImage = image;
    is.item.state = state;
    is.item.stateMask = TVIS_OVERLAYMASK;
    return TreeView_InsertItem(tree, &is);
  };
  HTREEITEM product = add(TVI_ROOT, L"Product", 0, 0);
  HTREEITEM core = add(product, L"Core files", 0, 0);
  HTREEITEM samples = add(product, L"Samples", 1, INDEXTOOVERLAYMASK(1));
  add(samples, L"Tutorial", 1, 0);
  add(TVI_ROOT, L"Documentation", 0, 0);
  TreeView_Expand(tree, product, TVE_EXPAND);
  TreeView_SetCheckState(tree, core, TRUE);
  TreeView_SelectItem(tree, samples);

  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 60;
  col.pszText = const_cast<LPWSTR>(L"Volume");
  ListView_InsertColumn(list, 0, &col);
  col.pszText = const_cast<LPWSTR>(L"Free");
  ListView_InsertColumn(list, 1, &col);
  const wchar_t* rows[][2] = {{L"C:", L"12 GB"}, {L"D:", L"480 MB"}, {L"E:", L"2 TB"}};
  for (int i = 0; i < 3; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(rows[i][0]);
    ListView_InsertItem(list, &it);
    ListView_SetItemText(list, i, 1, rows[i][1]);
  }
  ListView_SetColumnWidth(list, 1, LVSCW_AUTOSIZE_USEHEADER);
  ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

  SetFocus(tree);
  PumpUntilIdle(dialog);
  EXPECT_TRUE(plat::WriteWindowPng(dialog, std::string(SETUP_SNAPSHOT_DIR) + "/controls_views_dialog.png"));

  // The selected tree item is highlighted (the tree has the focus); the
  // list's selected row shows in the unfocused colour.
  RECT label;
  ASSERT_TRUE(TreeView_GetItemRect(tree, samples, &label, TRUE));
  HDC dc = GetDC(tree);
  EXPECT_EQ(GetPixel(dc, label.left + 1, label.top + 1), GetSysColor(COLOR_HIGHLIGHT));
  // The checked box has ink in its middle; the unchecked one does not.
  RECT coreRow, productRow;
  TreeView_GetItemRect(tree, core, &coreRow, TRUE);
  TreeView_GetItemRect(tree, product, &productRow, TRUE);
  int boxLeft = coreRow.left - 32 - 3 - 16;  // state image, then the image and its gap
  auto ink = [&](RECT row, int left) {
    int n = 0;
    for (int y = row.top + 4; y < row.bottom - 4; ++y)
      for (int x = left + 4; x < left + 12; ++x) n += GetPixel(dc, x, y) == RGB(0, 0, 0);
    return n;
  };
  EXPECT_GT(ink(coreRow, boxLeft), 4);
  EXPECT_EQ(ink(productRow, productRow.left - 32 - 3 - 16), 0);
  // The image with its overlay: green box, yellow corner from the overlay.
  RECT samplesRow;
  TreeView_GetItemRect(tree, samples, &samplesRow, TRUE);
  int imageLeft = samplesRow.left - 3 - 32;
  EXPECT_EQ(GetPixel(dc, imageLeft + 8, samplesRow.top + 8), RGB(200, 120, 0));
  EXPECT_EQ(GetPixel(dc, imageLeft + 28, samplesRow.top + 14), RGB(255, 220, 0));
  ReleaseDC(tree, dc);
  RECT row{};
  row.left = LVIR_LABEL;
  ListView_GetItemRect(list, 1, &row, LVIR_LABEL);
  dc = GetDC(list);
  EXPECT_EQ(GetPixel(dc, row.left + 2, row.top + 2), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(list, dc);
  // The bar is filled to 60 of 100: highlight near its left, not at its right.
  RECT bar;
  GetClientRect(progress, &bar);
  dc = GetDC(progress);
  EXPECT_EQ(GetPixel(dc, bar.right / 4, bar.bottom / 2), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_NE(GetPixel(dc, bar.right - 4, bar.bottom / 2), GetSysColor(COLOR_HIGHLIGHT));
  ReleaseDC(progress, dc);

  DestroyWindow(dialog);
  ImageList_Destroy(images);
}

}  // namespace
}  // namespace tests
