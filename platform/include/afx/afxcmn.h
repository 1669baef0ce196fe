// The common-control wrappers: image lists, progress bars, tree views,
// list views, tabs and rich edits, each a CWnd sending its control's
// messages (the constants are the controls' own headers').
#pragma once

#include "afx/afxwin.h"
#include "win/commctrl.h"
#include "win/progress.h"
#include "win/richedit.h"

// Rich edit's messages and flags, where the rich-edit header doesn't name them yet.
#ifndef EM_EXGETSEL
#define EM_EXGETSEL (WM_USER + 52)
#endif
#ifndef EM_EXLIMITTEXT
// Each constant is guarded on its own, so a header that names only some of them keeps its values
// and the rest are filled in here. The numbers are offsets from WM_USER (0x400), which makes this
// one 1077. Such numbers are private to a window class, so they mean this only when sent to a rich
// edit.
#define EM_EXLIMITTEXT (WM_USER + 53)
#endif
#ifndef EM_EXSETSEL
#define EM_EXSETSEL (WM_USER + 55)
#endif
#ifndef EM_GETEVENTMASK
#define EM_GETEVENTMASK (WM_USER + 59)
#endif
#ifndef EM_HIDESELECTION
#define EM_HIDESELECTION (WM_USER + 63)
#endif
#ifndef EM_SETBKGNDCOLOR
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#endif
#ifndef EM_SETEVENTMASK
#define EM_SETEVENTMASK (WM_USER + 69)
#endif
#ifndef EM_STREAMIN
#define EM_STREAMIN (WM_USER + 73)
#endif
#ifndef EM_STREAMOUT
#define EM_STREAMOUT (WM_USER + 74)
#endif
#ifndef EM_GETTEXTRANGE
#define EM_GETTEXTRANGE (WM_USER + 75)
#endif
#ifndef EM_AUTOURLDETECT
#define EM_AUTOURLDETECT (WM_USER + 91)
#endif
#ifndef ENM_NONE
#define ENM_NONE 0x00000000
#endif
#ifndef ENM_CHANGE
// The ENM_ values are bits of one mask, joined with OR before SetEventMask: change and link
// notices together are 0x04000001.
#define ENM_CHANGE 0x00000001
#endif
#ifndef ENM_LINK
#define ENM_LINK 0x04000000
#endif
#ifndef EN_LINK
// Arrives at the parent through WM_NOTIFY, and only while ENM_LINK is in the control's event mask.
#define EN_LINK 0x070b
#endif

// Holds an image list handle and works on it with the ImageList_ functions. An image list is not a
// window, so unlike the other classes here this one derives from CObject and sends no messages.
class CImageList : public CObject {
  DECLARE_DYNAMIC(CImageList)

 public:
  // Null while no list is attached. The controls' SetImageList methods read this member directly.
  HIMAGELIST m_hImageList = nullptr;

  CImageList() = default;
  // A list still attached when the wrapper dies goes to DeleteImageList, so call Detach first if
  // the handle has to outlive the object.
  ~CImageList() override { DeleteImageList(); }
  // Copying is barred because two wrappers holding one handle would both try to delete it.
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  // Lends the handle to code that takes an HIMAGELIST; the wrapper still holds it afterwards.
  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  static CImageList* PASCAL FromHandle(HIMAGELIST list);
  static CImageList* PASCAL FromHandlePermanent(HIMAGELIST list);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();

  // The new handle goes straight into Attach, whose result is the answer. ImageList_Create returns
  // null on failure, so that null reaches Attach too. The last two arguments count images: the
  // room made at first and the number added when the list must grow.
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
    return Attach(::ImageList_Create(cx, cy, flags, initial, grow));
  }
  BOOL DeleteImageList();
  int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
  // Returns the index of the first new image, or -1 on failure. The number of images comes from
  // the bitmap's width: a strip 64 pixels wide added to a list of 16-pixel images gives four.
  // Either pointer may be null and is then passed on as a null handle.
  int Add(CBitmap* image, CBitmap* mask) {
    return ::ImageList_Add(m_hImageList, image ? HBITMAP(*image) : nullptr, mask ? HBITMAP(*mask) : nullptr);
  }
  // Pixels of the mask colour become the transparent ones, so no second bitmap is needed. A
  // literal 0 as second argument fits both this overload and the one above and won't compile;
  // write RGB(0, 0, 0) for black or nullptr for no mask.
  int Add(CBitmap* image, COLORREF mask) {
    return ::ImageList_AddMasked(m_hImageList, image ? HBITMAP(*image) : nullptr, mask);
  }
  // Index -1 tells ImageList_ReplaceIcon to append. The list takes a copy of the picture, so the
  // caller still has to destroy its own icon.
  int Add(HICON icon) { return ::ImageList_ReplaceIcon(m_hImageList, -1, icon); }
  int Replace(int index, HICON icon) { return ::ImageList_ReplaceIcon(m_hImageList, index, icon); }
  // Later images move down by one, so indexes stored elsewhere go stale; when removing several,
  // work from the highest down. An index of -1 empties the whole list, which is what RemoveAll
  // relies on.
  BOOL Remove(int index) { return ::ImageList_Remove(m_hImageList, index); }
  BOOL RemoveAll() { return ::ImageList_Remove(m_hImageList, -1); }
  COLORREF SetBkColor(COLORREF color) { return ::ImageList_SetBkColor(m_hImageList, color); }
  // Overlay numbers start at 1, while image is an ordinary zero-based index. Draw shows the
  // overlay when its style includes INDEXTOOVERLAYMASK of that number.
  BOOL SetOverlayImage(int image, int overlay) { return ::ImageList_SetOverlayImage(m_hImageList, image, overlay); }
  BOOL GetIconSize(int* cx, int* cy) const { return ::ImageList_GetIconSize(m_hImageList, cx, cy); }
  // dc is dereferenced at once and must not be null, unlike the bitmaps given to Add.
  BOOL Draw(CDC* dc, int image, POINT point, UINT style) {
    return ::ImageList_Draw(m_hImageList, image, dc->m_hDC, point.x, point.y, style);
  }
};

// Keeps no range or position of its own: both live in the control, and each call here is a message
// to it, so the window has to exist first.
class CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)

 public:
  // The window's own Create stays callable beside the control's.
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rect, parent, id);
  }
  // Both limits travel in one LPARAM, 16 bits each: 0 and 100 are sent as 0x00640000. Use
  // SetRange32 for larger limits.
  void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
  void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
  // FALSE only chooses which limit the message returns, and that result is ignored because both
  // are read from the structure. It starts zeroed, so an unanswered message yields 0 and 0.
  void GetRange(int& lower, int& upper) const {
    PBRANGE range{};
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
  }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  // Returns the position before the change, as OffsetPos and StepIt do too.
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
  int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
  // Advances by the amount given to SetStep, and starts over from the low end once the high end is
  // passed.
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
  COLORREF SetBarColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, color)); }
  COLORREF SetBkColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, color)); }
};

class CTreeCtrl : public CWnd {
  DECLARE_DYNAMIC(CTreeCtrl)

 public:
  // The window's own Create stays callable beside the control's.
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TREEVIEWW, nullptr, style, rect, parent, id);
  }
  HTREEITEM InsertItem(LPTVINSERTSTRUCTW insert) { return TreeView_InsertItem(m_hWnd, insert); }
  HTREEITEM InsertItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask, LPARAM param,
                       HTREEITEM parent, HTREEITEM after);
  // The mask names only the text, so the zeros for images, state and data are placeholders that
  // the mask marks as unset.
  HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST) {
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
  }
  HTREEITEM InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent, after);
  }
  BOOL DeleteItem(HTREEITEM item) { return TreeView_DeleteItem(m_hWnd, item); }
  BOOL DeleteAllItems() { return TreeView_DeleteAllItems(m_hWnd); }
  BOOL Expand(HTREEITEM item, UINT code) { return TreeView_Expand(m_hWnd, item, code); }
  UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
  // The relation getters below all come through here, with the code choosing the relation and null
  // meaning there is no such item. To visit an item's children, take GetChildItem and then
  // GetNextSiblingItem until it returns null.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
  HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
  BOOL ItemHasChildren(HTREEITEM item) const;
  // Takes the same TVGN_ codes as GetNextItem, but sets the item instead of asking for it. A null
  // item with TVGN_CARET clears the selection.
  BOOL Select(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
  BOOL SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
  BOOL SelectSetFirstVisible(HTREEITEM item) { return Select(item, TVGN_FIRSTVISIBLE); }
  BOOL GetItem(TVITEMW* item) const { return TreeView_GetItem(m_hWnd, item); }
  BOOL SetItem(TVITEMW* item) { return TreeView_SetItem(m_hWnd, item); }
  CStringW GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCWSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  UINT GetItemState(HTREEITEM item, UINT stateMask) const {
    return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), stateMask));
  }
  BOOL SetItemState(HTREEITEM item, UINT state, UINT stateMask);
  // The message carries the item handle inside rect itself, so the old contents of rect are lost
  // even when the call fails. FALSE means the item isn't visible and rect holds no usable
  // rectangle.
  BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
    return TreeView_GetItemRect(m_hWnd, item, rect, textOnly);
  }
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  // The caller fills in the point, in client coordinates; the control writes the flags and the
  // item back into the same structure.
  HTREEITEM HitTest(TVHITTESTINFO* info) const { return TreeView_HitTest(m_hWnd, info); }
  BOOL EnsureVisible(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
  }
  // Sorts by text, and only the direct children: deeper levels keep their order.
  BOOL SortChildren(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item)));
  }
  UINT GetIndent() const { return static_cast<UINT>(SendMessage(TVM_GETINDENT)); }
  void SetIndent(UINT indent) { SendMessage(TVM_SETINDENT, indent); }
  UINT GetVisibleCount() const { return static_cast<UINT>(SendMessage(TVM_GETVISIBLECOUNT)); }
  SHORT GetItemHeight() const { return static_cast<SHORT>(SendMessage(TVM_GETITEMHEIGHT)); }
  // Returns the previous height. A height of -1 goes back to the default.
  SHORT SetItemHeight(SHORT height) {
    return static_cast<SHORT>(SendMessage(TVM_SETITEMHEIGHT, static_cast<WPARAM>(height)));
  }
  COLORREF SetBkColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, color)); }
  COLORREF SetTextColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(TVM_SETTEXTCOLOR, 0, color)); }
  CImageList* GetImageList(int kind) const {
    return CImageList::FromHandle(
        reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, static_cast<WPARAM>(kind))));
  }
  // Returns the list used before, and a null list takes the images away. The tree doesn't destroy
  // its image list, so the CImageList must stay alive as long as the tree draws with it.
  CImageList* SetImageList(CImageList* list, int kind) {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(
        TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr))));
  }
};

class CListCtrl : public CWnd {
  DECLARE_DYNAMIC(CListCtrl)

 public:
  // The window's own Create stays callable beside the control's.
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEWW, nullptr, style, rect, parent, id);
  }
  int InsertColumn(int column, const LVCOLUMNW* info) { return ListView_InsertColumn(m_hWnd, column, info); }
  int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  BOOL DeleteColumn(int column) {
    return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column)));
  }
  int GetColumnWidth(int column) const {
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
  }
  // Only the low 16 bits carry the width, which the control reads as signed. The special value
  // LVSCW_AUTOSIZE (-1) therefore goes out as 0xFFFF and still works.
  BOOL SetColumnWidth(int column, int width) {
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)));
  }
  int InsertItem(const LVITEMW* item) { return ListView_InsertItem(m_hWnd, item); }
  int InsertItem(int index, LPCWSTR text);
  int InsertItem(int index, LPCWSTR text, int image);
  // Rows below move up by one, so delete several from the bottom up.
  BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  BOOL GetItem(LVITEMW* item) const { return ListView_GetItem(m_hWnd, item); }
  BOOL SetItem(const LVITEMW* item) { return ListView_SetItem(m_hWnd, item); }
  CStringW GetItemText(int index, int subItem) const;
  BOOL SetItemText(int index, int subItem, LPCWSTR text);
  DWORD_PTR GetItemData(int index) const;
  BOOL SetItemData(int index, DWORD_PTR data);
  UINT GetItemState(int index, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
  }
  BOOL SetItemState(int index, UINT state, UINT mask);
  // The search starts after index, and -1 starts it at the top. With rows 2 and 5 selected,
  // LVNI_SELECTED gives 2 from -1, then 5 from 2, then -1 for no more.
  int GetNextItem(int index, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(index), MAKELPARAM(flags, 0)));
  }
  UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
  int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
  BOOL GetItemRect(int index, LPRECT rect, UINT code) const;
  int HitTest(CPoint point, UINT* flags = nullptr) const;
  BOOL EnsureVisible(int index, BOOL partialOk) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk));
  }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  // The zero mask makes style replace the whole extended set. To add one style, OR it with
  // GetExtendedStyle first.
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
  }
  // A list view destroys its image lists along with itself unless it has the LVS_SHAREIMAGELISTS
  // style. A list that a CImageList will also delete needs that style.
  CImageList* SetImageList(CImageList* list, int kind) {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(
        LVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr))));
  }
  COLORREF SetBkColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(LVM_SETBKCOLOR, 0, color)); }
  COLORREF SetTextColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(LVM_SETTEXTCOLOR, 0, color)); }
  COLORREF SetTextBkColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(LVM_SETTEXTBKCOLOR, 0, color)); }
};

class CTabCtrl : public CWnd {
  DECLARE_DYNAMIC(CTabCtrl)

 public:
  // The window's own Create stays callable beside the control's.
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TABCONTROLW, nullptr, style, rect, parent, id);
  }
  LONG InsertItem(int index, const TCITEMW* item) { return TabCtrl_InsertItem(m_hWnd, index, item); }
  LONG InsertItem(int index, LPCWSTR text);
  BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  BOOL GetItem(int index, TCITEMW* item) const { return TabCtrl_GetItem(m_hWnd, index, item); }
  BOOL SetItem(int index, TCITEMW* item) { return TabCtrl_SetItem(m_hWnd, index, item); }
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  // Returns the previous index, or -1 if there was none. The control sends no TCN_SELCHANGE for
  // this, so the caller must switch the page itself.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
  int GetCurFocus() const { return static_cast<int>(SendMessage(TCM_GETCURFOCUS)); }
  // Unless the control has the TCS_BUTTONS style, moving the focus also selects the tab and,
  // unlike SetCurSel, sends the selection notices.
  void SetCurFocus(int index) { SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(index)); }
  BOOL GetItemRect(int index, LPRECT rect) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
  }
  // The display area of a window rectangle (false) or the reverse (true).
  void AdjustRect(BOOL larger, LPRECT rect) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rect)); }
  int GetRowCount() const { return static_cast<int>(SendMessage(TCM_GETROWCOUNT)); }
  CImageList* SetImageList(CImageList* list) {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr))));
  }
};

class CRichEditCtrl : public CWnd {
  DECLARE_DYNAMIC(CRichEditCtrl)

 public:
  // The window's own Create stays callable beside the control's.
  using CWnd::Create;
  // The rich edit library registers this window class when it loads, so it has to be loaded before
  // this call or creation fails.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(RICHEDIT_CLASSW, nullptr, style, rect, parent, id);
  }
  // The control calls the stream's callback again and again before this returns, so the structure
  // can be a local. An error from the callback ends the transfer and is left in dwError. Adding
  // SFF_SELECTION to format replaces the selection instead of the whole text.
  long StreamIn(int format, EDITSTREAM& stream) {
    return static_cast<long>(SendMessage(EM_STREAMIN, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream)));
  }
  long StreamOut(int format, EDITSTREAM& stream) {
    return static_cast<long>(SendMessage(EM_STREAMOUT, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream)));
  }
  DWORD GetEventMask() const { return static_cast<DWORD>(SendMessage(EM_GETEVENTMASK)); }
  // Replaces the whole mask and returns the old one; to add a notice, OR it with GetEventMask.
  DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, mask)); }
  // With useSysColor nonzero the control takes the system's window background and ignores color.
  COLORREF SetBackgroundColor(BOOL useSysColor, COLORREF color) {
    return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, useSysColor, color));
  }
  // This message answers zero for success, hence the comparison that turns it into TRUE.
  BOOL SetAutoURLDetect(BOOL enable = TRUE) { return SendMessage(EM_AUTOURLDETECT, enable) == 0; }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
  // Zero restores the control's default limit; it does not mean unlimited.
  void LimitText(long max = 0) { SendMessage(EM_EXLIMITTEXT, 0, max); }
  void GetSel(CHARRANGE& range) const { SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range)); }
  // end is one past the last selected character, so equal values mean a bare caret.
  void GetSel(long& start, long& end) const {
    CHARRANGE range{};
    GetSel(range);
    start = range.cpMin;
    end = range.cpMax;
  }
  void SetSel(CHARRANGE& range) { SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range)); }
  // 0 and -1 select everything.
  void SetSel(long start, long end) {
    CHARRANGE range{static_cast<LONG>(start), static_cast<LONG>(end)};
    SetSel(range);
  }
  // With nothing selected the text goes in at the caret, so setting both ends of the selection to
  // the end of the text first makes this an append. By default the change can't be undone.
  void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) {
    SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
  }
  void HideSelection(BOOL hide, BOOL permanent) { SendMessage(EM_HIDESELECTION, hide, permanent); }
  long GetTextLength() const { return static_cast<long>(SendMessage(WM_GETTEXTLENGTH)); }
  // The text from first up to (not including) last.
  long GetTextRange(long first, long last, CStringW& text) const;
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
  // Pass FALSE after loading or saving, so that GetModify reports only later edits.
  void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
};
