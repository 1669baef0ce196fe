// The control, menu and drawing wrappers over the real controls and GDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "afx/afxcmn.h"
#include "afx/afxdlgs.h"
#include "afx/afxwin.h"
#include "support/machine_test.h"
#include "support/scenario.h"
#include "support/scenario_dialogs.h"

namespace {

// Gives each test a visible top-level window that can serve as parent to the controls and as the
// source of a DC.
class WrapperTest : public tests::MachineTest {
 protected:
  // The base sets up first because the window needs its surroundings; TearDown goes the other way
  // round. A fatal failure here keeps the test body from running.
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(
        host_.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr));
  }
  void TearDown() override {
    host_.DestroyWindow();
    MachineTest::TearDown();
  }
  CWnd host_;
};

TEST_F(WrapperTest, TreeListTabAndProgressAnswerThroughTheirMessages) {
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS, CRect(0, 0, 200, 150), &host_, 10));
  HTREEITEM root = tree.InsertItem(L"Product");
  // The 1 and 2 are the indexes of the normal and the selected image. They are read back below,
  // and no image list has to be attached for that.
  HTREEITEM child = tree.InsertItem(L"Feature", 1, 2, root);
  tree.SetItemData(child, 42);
  EXPECT_EQ(tree.GetCount(), 2u);
  EXPECT_EQ(tree.GetRootItem(), root);
  EXPECT_EQ(tree.GetChildItem(root), child);
  EXPECT_EQ(tree.GetParentItem(child), root);
  EXPECT_TRUE(tree.ItemHasChildren(root));
  EXPECT_STREQ(tree.GetItemText(child), L"Feature");
  EXPECT_EQ(tree.GetItemData(child), 42u);
  int image = 0, selected = 0;
  EXPECT_TRUE(tree.GetItemImage(child, image, selected));
  EXPECT_EQ(image, 1);
  EXPECT_EQ(selected, 2);
  tree.Expand(root, TVE_EXPAND);
  EXPECT_TRUE(tree.GetItemState(root, TVIS_EXPANDED) & TVIS_EXPANDED);
  EXPECT_TRUE(tree.SelectItem(child));
  EXPECT_EQ(tree.GetSelectedItem(), child);
  CRect r;
  // TRUE asks for the rectangle of the text alone, so its centre is a point on the label for
  // HitTest. The child has a rectangle only while its parent is expanded, which the steps above
  // see to.
  ASSERT_TRUE(tree.GetItemRect(child, &r, TRUE));
  EXPECT_EQ(tree.HitTest(r.CenterPoint()), child);
  EXPECT_TRUE(tree.SetItemText(child, L"Renamed"));
  EXPECT_STREQ(tree.GetItemText(child), L"Renamed");

  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 160, 300, 300), &host_, 11));
  EXPECT_EQ(list.InsertColumn(0, L"Volume", LVCFMT_LEFT, 80), 0);
  EXPECT_EQ(list.InsertColumn(1, L"Space"), 1);
  EXPECT_EQ(list.InsertItem(0, L"C:"), 0);
  EXPECT_EQ(list.InsertItem(1, L"D:"), 1);
  EXPECT_TRUE(list.SetItemText(1, 1, L"12 MB"));
  list.SetItemData(1, 7);
  EXPECT_EQ(list.GetItemCount(), 2);
  EXPECT_STREQ(list.GetItemText(1, 1), L"12 MB");
  EXPECT_EQ(list.GetItemData(1), 7u);
  // The first value gives the new state and the second the mask of bits to change, so other state
  // bits stay as they are.
  EXPECT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  // Starting from -1 puts the search before the first item, so item 0 is looked at too.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list.GetSelectedCount(), 1u);
  EXPECT_EQ(list.GetColumnWidth(0), 80);

  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_VISIBLE, CRect(210, 0, 490, 150), &host_, 12));
  EXPECT_EQ(tabs.InsertItem(0, L"General"), 0);
  EXPECT_EQ(tabs.InsertItem(1, L"Details"), 1);
  EXPECT_EQ(tabs.GetItemCount(), 2);
  tabs.SetCurSel(1);
  EXPECT_EQ(tabs.GetCurSel(), 1);
  CRect display(0, 0, 280, 150);
  // FALSE turns the control's whole area into the part left for a page. The row of tabs takes its
  // share from the top, so the top moves down from 0.
  tabs.AdjustRect(FALSE, &display);
  EXPECT_GT(display.top, 0);

  CProgressCtrl progress;
  ASSERT_TRUE(progress.Create(WS_VISIBLE, CRect(0, 310, 300, 330), &host_, 13));
  progress.SetRange32(0, 1000);
  progress.SetStep(250);
  // From 100, one step of 250 leads to 350, well inside the range, so the step is taken in full.
  progress.SetPos(100);
  EXPECT_EQ(progress.StepIt(), 100);  // the position before the step
  EXPECT_EQ(progress.GetPos(), 350);
  int lower = -1, upper = -1;
  progress.GetRange(lower, upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1000);
  EXPECT_TRUE(progress.IsKindOf(RUNTIME_CLASS(CProgressCtrl)));
}

TEST_F(WrapperTest, ImageListsAndDrawingObjects) {
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2));
  CClientDC screen(&host_);
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 32, 16));
  // A bitmap 32 wide holds two images of 16. Add answers the index of the first one added, which
  // is 0 in an empty list, and not how many were added.
  EXPECT_EQ(images.Add(&bitmap, RGB(255, 0, 255)), 0);
  EXPECT_EQ(images.GetImageCount(), 2);  // a strip of two
  // The handle must lead back to this very object, not to another wrapper of the same list.
  EXPECT_EQ(CImageList::FromHandle(images.m_hImageList), &images);
  int cx = 0, cy = 0;
  EXPECT_TRUE(images.GetIconSize(&cx, &cy));
  EXPECT_EQ(cx, 16);

  // A memory DC with a bitmap, pens and brushes selected and given back.
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(&screen));
  CBitmap canvas;
  ASSERT_TRUE(canvas.CreateCompatibleBitmap(&screen, 40, 30));
  CBitmap* old = memory.SelectObject(&canvas);
  ASSERT_NE(old, nullptr);
  EXPECT_NE(old, &canvas);  // a temporary for the bitmap that was selected
  memory.FillSolidRect(0, 0, 40, 30, RGB(255, 255, 255));
  CBrush red(RGB(255, 0, 0));
  CRect box(5, 5, 15, 15);
  memory.FillRect(&box, &red);
  EXPECT_EQ(memory.GetPixel(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(memory.GetPixel(15, 15), RGB(255, 255, 255));  // the right and bottom edge stay out
  CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
  CPen* oldPen = memory.SelectObject(&blue);
  memory.MoveTo(0, 20);
  // A line leaves out its end point, so this one covers x from 0 to 39; the pixel read at 30 lies
  // well within it.
  memory.LineTo(40, 20);
  EXPECT_EQ(memory.GetPixel(30, 20), RGB(0, 0, 255));
  // The old pen and bitmap go back before the wrappers are destroyed. Locals die in reverse order,
  // so the pen and the canvas go before the memory DC, and GDI won't delete a bitmap that is still
  // selected.
  memory.SelectObject(oldPen);
  memory.SelectObject(old);
  BITMAP info{};
  EXPECT_TRUE(canvas.GetBitmap(&info));
  EXPECT_EQ(info.bmWidth, 40);

  CRgn a, b, both;
  ASSERT_TRUE(a.CreateRectRgn(0, 0, 10, 10));
  ASSERT_TRUE(b.CreateRectRgn(5, 5, 20, 20));
  // CombineRgn needs a destination region that already exists; an empty one will do, since its
  // content is replaced.
  ASSERT_TRUE(both.CreateRectRgn(0, 0, 0, 0));
  // The squares share x and y from 5 up to 10. That is a single rectangle, hence SIMPLEREGION and
  // the bounds checked below.
  EXPECT_EQ(both.CombineRgn(&a, &b, RGN_AND), SIMPLEREGION);
  CRect bounds;
  both.GetRgnBox(&bounds);
  EXPECT_EQ(bounds, CRect(5, 5, 10, 10));

  // Stock objects are never deleted by their wrapper.
  {
    // The inner block makes the wrapper's destructor run before the stock brush is asked for
    // again.
    CBrush stock;
    ASSERT_TRUE(stock.CreateStockObject(WHITE_BRUSH));
  }
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
  CFont font;
  // The size is in tenths of a point, so 90 means 9 points. At 96 dots per inch that is 9 * 96 /
  // 72 = 12, and the minus sign marks a character height instead of a cell height.
  ASSERT_TRUE(font.CreatePointFont(90, L"MS Shell Dlg"));
  LOGFONTW lf{};
  EXPECT_TRUE(font.GetLogFont(&lf));
  EXPECT_EQ(lf.lfHeight, -12);  // 9 points at 96 dots per inch
  CStatic label;
  ASSERT_TRUE(label.Create(L"Label", WS_VISIBLE, CRect(0, 0, 100, 20), &host_));
  label.SetFont(&font, FALSE);
  ASSERT_NE(label.GetFont(), nullptr);
  // The handles are compared, so it doesn't matter which wrapper object GetFont answers.
  EXPECT_EQ(label.GetFont()->m_hObject, font.m_hObject);
  label.DestroyWindow();
}

// An owner-drawn popup: the owner's WM_MEASUREITEM and WM_DRAWITEM reach
// the menu's own MeasureItem and DrawItem.
class COwnerMenu : public CMenu {
 public:
  std::vector<std::string> calls;
  // The size has to be filled in here because an owner-drawn item has no text for the menu to
  // measure.
  void MeasureItem(LPMEASUREITEMSTRUCT item) override {
    calls.push_back("MeasureItem " + std::to_string(item->itemID));
    item->itemWidth = 80;
    item->itemHeight = 20;
  }
  void DrawItem(LPDRAWITEMSTRUCT item) override {
    // Repeated drawing of the same item in a row is logged once, so extra repaints don't fill the
    // log. Going from 601 to 602 and back still gives three entries.
    if (calls.empty() || calls.back() != "DrawItem " + std::to_string(item->itemID))
      calls.push_back("DrawItem " + std::to_string(item->itemID));
    // The layer's menus are not drawn: no DC comes with the item.
    if (CDC* dc = CDC::FromHandle(item->hDC)) dc->FillSolidRect(&item->rcItem, RGB(200, 200, 255));
  }
};

// Chooses an item from inside the menu's own loop: TrackPopupMenu doesn't return while the menu is
// open, so the choice is made when the loop reports that it is idle.
class CMenuOwner : public CWnd {
 public:
  // Not owned, and must be set before the menu is tracked, since OnEnterIdle uses it without a
  // check for null.
  COwnerMenu* menu = nullptr;
  bool chosen = false;

 protected:
  afx_msg LRESULT OnEnterIdle(WPARAM kind, LPARAM) {
    // Idle messages can come again and again, and from other loops than a menu's. The flag is set
    // before the choice is made, so a further idle message during it can't choose twice.
    if (kind == MSGF_MENU && !chosen) {
      chosen = true;
      // The position counts from 0, so 1 is the second item, command 602.
      tests::ChooseMenuItem(menu->m_hMenu, 1);
    }
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMenuOwner, CWnd)
  ON_MESSAGE(WM_ENTERIDLE, &CMenuOwner::OnEnterIdle)
END_MESSAGE_MAP()

TEST_F(WrapperTest, OwnerDrawnMenusMeasureAndDrawThemselves) {
  CMenuOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  COwnerMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_OWNERDRAW, 601);
  menu.AppendMenu(MF_OWNERDRAW, 602);
  owner.menu = &menu;
  // TPM_RETURNCMD makes the call answer the chosen command's identifier instead of success or
  // failure, hence the cast and the comparison with 602.
  UINT command = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 50, 50, &owner));
  EXPECT_EQ(command, 602u);
  // Two measurements and at least two drawings are expected. The check is fatal because the
  // entries are indexed next.
  ASSERT_GE(menu.calls.size(), 4u);
  EXPECT_EQ(menu.calls[0], "MeasureItem 601");
  EXPECT_EQ(menu.calls[1], "MeasureItem 602");
  // Drawings are searched for by content, since their number and order may vary with repaints.
  EXPECT_NE(std::find(menu.calls.begin(), menu.calls.end(), "DrawItem 602"), menu.calls.end());
  owner.DestroyWindow();
}

}  // namespace

namespace {

class FileDialogTest : public tests::MachineTest {};

TEST_F(FileDialogTest, OpenAndSaveAnswerTheNameChosen) {
  // A file to open, in a folder of the machine.
  HANDLE file = CreateFileW(L"C:\\readme.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Only the file's existence matters, as OFN_FILEMUSTEXIST asks for it, so the handle is closed
  // at once.
  CloseHandle(file);

  CFileDialog open(TRUE, L"txt", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                   L"Text files (*.txt)|*.txt|All files (*.*)|*.*||");
  // The answer is set up first because DoModal doesn't return until the dialog has ended.
  tests::AnswerNextFileDialog(L"C:\\readme.txt");
  ASSERT_EQ(open.DoModal(), IDOK);
  EXPECT_STREQ(open.GetPathName(), L"C:\\readme.txt");
  EXPECT_STREQ(open.GetFileName(), L"readme.txt");
  EXPECT_STREQ(open.GetFileTitle(), L"readme");
  EXPECT_STREQ(open.GetFileExt(), L"txt");
  // For a file in the root the folder comes without its trailing backslash.
  EXPECT_STREQ(open.GetFolderPath(), L"C:");

  // The default extension goes on a name typed without one.
  CFileDialog save(FALSE, L"log", L"setup");
  tests::AnswerNextFileDialog(L"C:\\setup");
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_STREQ(save.GetPathName(), L"C:\\setup.log");

  CFileDialog cancelled(TRUE);
  tests::CancelNextDialog();
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  // Cancelling and failing both make the dialog answer IDCANCEL; an extended error of 0 tells that
  // this was a plain cancel.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_TRUE(tests::ForgetDialogAnswers());
}

}  // namespace
