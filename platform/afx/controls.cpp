// The control wrappers, menus and image lists.
#include <cwchar>
#include <string>

#include "afx/afxcmn.h"
#include "afx/afxwin.h"
#include "state.h"

using afx_detail::ThreadMap;

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CMenu, CObject)
IMPLEMENT_DYNAMIC(CImageList, CObject)

// ---------------------------------------------------------------------------
// Menus.

namespace {

auto& Menus() { return ThreadMap<CMenu, &CMenu::m_hMenu>(); }

// The menu being tracked on this thread (for owner-drawn items).
thread_local HMENU t_trackingMenu = nullptr;

class Tracking {
 public:
  explicit Tracking(HMENU menu) : saved_(t_trackingMenu) { t_trackingMenu = menu; }
  ~Tracking() { t_trackingMenu = saved_; }
  Tracking(const Tracking&) = delete;
  Tracking& operator=(const Tracking&) = delete;

 private:
  HMENU saved_;
};

CMenu* FindIn(HMENU menu, UINT id) {
  if (!menu) return nullptr;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU sub = ::GetSubMenu(menu, i)) {
      if (CMenu* found = FindIn(sub, id)) return found;
    } else if (::GetMenuItemID(menu, i) == id) {
      return CMenu::FromHandlePermanent(menu);
    }
  }
  return nullptr;
}

}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

CMenu* PASCAL CMenu::FromHandle(HMENU menu) { return Menus().FromHandle(menu); }

CMenu* PASCAL CMenu::FromHandlePermanent(HMENU menu) { return menu ? Menus().FromHandlePermanent(menu) : nullptr; }

void PASCAL CMenu::DeleteTempMap() { Menus().DeleteTemp(); }

BOOL CMenu::Attach(HMENU menu) {
  if (!menu || m_hMenu) return FALSE;
  m_hMenu = menu;
  Menus().SetPermanent(menu, this);
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  if (menu && FromHandlePermanent(menu) == this) Menus().RemoveHandle(menu);
  m_hMenu = nullptr;
  return menu;
}

namespace {

// One level of a MENU resource (the standard form windres writes): each
// item a flags word, an id unless it opens a popup, and its text;
// MF_END marks a level's last item.
const WORD* ParseMenu(HMENU menu, const WORD* p, const WORD* end, int depth) {
  constexpr WORD kEnd = 0x0080;
  while (p < end) {
    const WORD flags = *p++;
    WORD id = 0;
    if (!(flags & MF_POPUP)) {
      if (p >= end) return nullptr;
      id = *p++;
    }
    std::wstring item;
    while (p < end && *p) item.push_back(static_cast<wchar_t>(*p++));
    if (p >= end) return nullptr;
    ++p;
    const UINT itemFlags = flags & ~static_cast<UINT>(kEnd | MF_POPUP);
    if (flags & MF_POPUP) {
      if (depth > 16) return nullptr;
      HMENU sub = ::CreatePopupMenu();
      p = ParseMenu(sub, p, end, depth + 1);
      if (!p) {
        ::DestroyMenu(sub);
        return nullptr;
      }
      ::AppendMenuW(menu, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item.c_str());
    } else if (id == 0 && item.empty() && !(flags & ~kEnd)) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      ::AppendMenuW(menu, itemFlags, id, item.c_str());
    }
    if (flags & kEnd) return p;
  }
  return nullptr;
}

}  // namespace

BOOL CMenu::LoadMenu(LPCWSTR name) {
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = ::FindResourceW(module, name, MAKEINTRESOURCEW(4));
  if (!found) return FALSE;
  const auto* data = static_cast<const WORD*>(::LockResource(::LoadResource(module, found)));
  const DWORD size = ::SizeofResource(module, found);
  // The extended form (version 1) isn't read.
  if (!data || size < 4 || data[0] != 0) {
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  HMENU menu = ::CreateMenu();
  const WORD* end = data + size / sizeof(WORD);
  if (!ParseMenu(menu, data + 2 + data[1] / sizeof(WORD), end, 0)) {
    ::DestroyMenu(menu);
    ::SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return Attach(menu);
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  return ::DestroyMenu(Detach());
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  Tracking tracking(m_hMenu);
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}

BOOL CMenu::TrackPopupMenuEx(UINT flags, int x, int y, CWnd* owner, LPTPMPARAMS params) {
  Tracking tracking(m_hMenu);
  return ::TrackPopupMenuEx(m_hMenu, flags, x, y, owner ? owner->m_hWnd : nullptr, params);
}

CMenu* PASCAL CMenu::FindItemMenu(UINT id) { return FindIn(t_trackingMenu, id); }

// ---------------------------------------------------------------------------
// Image lists.

namespace {
auto& ImageLists() { return ThreadMap<CImageList, &CImageList::m_hImageList>(); }
}  // namespace

CImageList* PASCAL CImageList::FromHandle(HIMAGELIST list) { return ImageLists().FromHandle(list); }

CImageList* PASCAL CImageList::FromHandlePermanent(HIMAGELIST list) {
  return list ? ImageLists().FromHandlePermanent(list) : nullptr;
}

void PASCAL CImageList::DeleteTempMap() { ImageLists().DeleteTemp(); }

BOOL CImageList::Attach(HIMAGELIST list) {
  if (!list || m_hImageList) return FALSE;
  m_hImageList = list;
  ImageLists().SetPermanent(list, this);
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST list = m_hImageList;
  if (list && FromHandlePermanent(list) == this) ImageLists().RemoveHandle(list);
  m_hImageList = nullptr;
  return list;
}

BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  return ::ImageList_Destroy(Detach());
}

// ---------------------------------------------------------------------------
// Common controls.

IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CRichEditCtrl, CWnd)

namespace {

// An item's text through a buffer that grows until the text fits.
template <class Ask>
CStringW TextOf(Ask ask) {
  CStringW text;
  for (int size = 256; size <= (1 << 20); size *= 4) {
    wchar_t* buffer = text.GetBuffer(size);
    buffer[0] = 0;
    int length = ask(buffer, size);
    text.ReleaseBuffer();
    if (length < size - 1) break;
  }
  return text;
}

}  // namespace

HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM param, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = mask;
  insert.item.pszText = const_cast<LPWSTR>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  insert.item.state = state;
  insert.item.stateMask = stateMask;
  insert.item.lParam = param;
  return InsertItem(&insert);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  TVITEMW tvi{};
  tvi.mask = TVIF_CHILDREN | TVIF_HANDLE;
  tvi.hItem = item;
  return GetItem(&tvi) && tvi.cChildren != 0;
}

CStringW CTreeCtrl::GetItemText(HTREEITEM item) const {
  return TextOf([&](wchar_t* buffer, int size) {
    TVITEMW tvi{};
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = item;
    tvi.pszText = buffer;
    tvi.cchTextMax = size;
    if (!GetItem(&tvi)) return 0;
    if (tvi.pszText != buffer && tvi.pszText) wcsncpy(buffer, tvi.pszText, static_cast<size_t>(size - 1));
    return static_cast<int>(wcslen(buffer));
  });
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
  TVITEMW tvi{};
  tvi.mask = TVIF_TEXT | TVIF_HANDLE;
  tvi.hItem = item;
  tvi.pszText = const_cast<LPWSTR>(text);
  return SetItem(&tvi);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMW tvi{};
  tvi.mask = TVIF_PARAM | TVIF_HANDLE;
  tvi.hItem = item;
  return GetItem(&tvi) ? static_cast<DWORD_PTR>(tvi.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMW tvi{};
  tvi.mask = TVIF_PARAM | TVIF_HANDLE;
  tvi.hItem = item;
  tvi.lParam = static_cast<LPARAM>(data);
  return SetItem(&tvi);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  TVITEMW tvi{};
  tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  tvi.hItem = item;
  if (!GetItem(&tvi)) return FALSE;
  image = tvi.iImage;
  selectedImage = tvi.iSelectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  TVITEMW tvi{};
  tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  tvi.hItem = item;
  tvi.iImage = image;
  tvi.iSelectedImage = selectedImage;
  return SetItem(&tvi);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT stateMask) {
  TVITEMW tvi{};
  tvi.mask = TVIF_STATE | TVIF_HANDLE;
  tvi.hItem = item;
  tvi.state = state;
  tvi.stateMask = stateMask;
  return SetItem(&tvi);
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  TVHITTESTINFO info{};
  info.pt = point;
  HTREEITEM item = TreeView_HitTest(m_hWnd, &info);
  if (flags) *flags = info.flags;
  return item;
}

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem) {
  LVCOLUMNW info{};
  info.mask = LVCF_FMT | LVCF_TEXT;
  info.fmt = format;
  info.pszText = const_cast<LPWSTR>(heading);
  if (width != -1) {
    info.mask |= LVCF_WIDTH;
    info.cx = width;
  }
  if (subItem != -1) {
    info.mask |= LVCF_SUBITEM;
    info.iSubItem = subItem;
  }
  return InsertColumn(column, &info);
}

int CListCtrl::InsertItem(int index, LPCWSTR text) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = const_cast<LPWSTR>(text);
  return InsertItem(&item);
}

int CListCtrl::InsertItem(int index, LPCWSTR text, int image) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = index;
  item.pszText = const_cast<LPWSTR>(text);
  item.iImage = image;
  return InsertItem(&item);
}

CStringW CListCtrl::GetItemText(int index, int subItem) const {
  return TextOf([&](wchar_t* buffer, int size) {
    LVITEMW item{};
    item.iSubItem = subItem;
    item.pszText = buffer;
    item.cchTextMax = size;
    return static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
  });
}

BOOL CListCtrl::SetItemText(int index, int subItem, LPCWSTR text) {
  LVITEMW item{};
  item.iSubItem = subItem;
  item.pszText = const_cast<LPWSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  item.lParam = static_cast<LPARAM>(data);
  return SetItem(&item);
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  LVITEMW item{};
  item.state = state;
  item.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const {
  rect->left = static_cast<LONG>(code);
  return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const {
  LVHITTESTINFO info{};
  info.pt = point;
  int index = ListView_HitTest(m_hWnd, &info);
  if (flags) *flags = info.flags;
  return index;
}

LONG CTabCtrl::InsertItem(int index, LPCWSTR text) {
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPWSTR>(text);
  return InsertItem(index, &item);
}

long CRichEditCtrl::GetTextRange(long first, long last, CStringW& text) const {
  // EM_GETTEXTRANGE's TEXTRANGEW: the range and a buffer for it.
  struct {
    CHARRANGE chrg;
    LPWSTR lpstrText;
  } range{{static_cast<LONG>(first), static_cast<LONG>(last)}, nullptr};
  const long length = last < 0 ? GetTextLength() - first : last - first;
  if (length <= 0) {
    text.Empty();
    return 0;
  }
  range.lpstrText = text.GetBuffer(static_cast<int>(length));
  long got = static_cast<long>(SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
  text.ReleaseBuffer(static_cast<int>(got));
  return got;
}
