// The control wrappers, menus and image lists.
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
