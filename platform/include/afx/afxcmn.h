// The common-control wrappers: image lists, and (with the controls'
// headers) progress bars, tree views, list views, tabs and rich edits.
#pragma once

#include "afx/afxwin.h"

class CImageList : public CObject {
  DECLARE_DYNAMIC(CImageList)

 public:
  HIMAGELIST m_hImageList = nullptr;

  CImageList() = default;
  ~CImageList() override { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  static CImageList* PASCAL FromHandle(HIMAGELIST list);
  static CImageList* PASCAL FromHandlePermanent(HIMAGELIST list);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HIMAGELIST list);
  HIMAGELIST Detach();

  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
    return Attach(::ImageList_Create(cx, cy, flags, initial, grow));
  }
  BOOL DeleteImageList();
  int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
  int Add(CBitmap* image, CBitmap* mask) {
    return ::ImageList_Add(m_hImageList, image ? HBITMAP(*image) : nullptr, mask ? HBITMAP(*mask) : nullptr);
  }
  int Add(CBitmap* image, COLORREF mask) {
    return ::ImageList_AddMasked(m_hImageList, image ? HBITMAP(*image) : nullptr, mask);
  }
  int Add(HICON icon) { return ::ImageList_ReplaceIcon(m_hImageList, -1, icon); }
  int Replace(int index, HICON icon) { return ::ImageList_ReplaceIcon(m_hImageList, index, icon); }
  BOOL Remove(int index) { return ::ImageList_Remove(m_hImageList, index); }
  BOOL RemoveAll() { return ::ImageList_Remove(m_hImageList, -1); }
  COLORREF SetBkColor(COLORREF color) { return ::ImageList_SetBkColor(m_hImageList, color); }
  BOOL SetOverlayImage(int image, int overlay) { return ::ImageList_SetOverlayImage(m_hImageList, image, overlay); }
  BOOL GetIconSize(int* cx, int* cy) const { return ::ImageList_GetIconSize(m_hImageList, cx, cy); }
  BOOL Draw(CDC* dc, int image, POINT point, UINT style) {
    return ::ImageList_Draw(m_hImageList, image, dc->m_hDC, point.x, point.y, style);
  }
};
