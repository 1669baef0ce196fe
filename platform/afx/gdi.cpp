// The drawing wrappers.
#include "afx/afxwin.h"

using afx_detail::ThreadMap;

// Wraps GDI handles and device contexts in objects that hold at most one handle at a time. Attach
// and Detach move a handle in and out, the Create functions attach what the system returns, and
// FromHandle looks an object up in a map kept for its class. The window-bound contexts get their
// handle in the constructor and must give it back in the way it was obtained, so their destructors
// empty the object before the base destructor runs.
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CPalette, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

namespace {

template <class T>
auto& GdiMap() {
  // The map is chosen by class, so one HPEN looked up as CPen and as CGdiObject goes through two
  // separate maps.
  return ThreadMap<T, &CGdiObject::m_hObject>();
}

bool IsStockObject(HGDIOBJ object) {
  for (int i = 0; i <= 19; ++i)
    if (object && ::GetStockObject(i) == object) return true;
  return false;
}

}  // namespace

#define AFX_GDI_FROM_HANDLE(cls, handle) \
  cls* PASCAL cls::FromHandle(handle object) { return GdiMap<cls>().FromHandle(object); }
AFX_GDI_FROM_HANDLE(CPen, HPEN)
AFX_GDI_FROM_HANDLE(CBrush, HBRUSH)
AFX_GDI_FROM_HANDLE(CFont, HFONT)
AFX_GDI_FROM_HANDLE(CBitmap, HBITMAP)
AFX_GDI_FROM_HANDLE(CRgn, HRGN)
AFX_GDI_FROM_HANDLE(CPalette, HPALETTE)
#undef AFX_GDI_FROM_HANDLE

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ object) { return GdiMap<CGdiObject>().FromHandle(object); }

// A wrapper class with a map of its own needs a line here, or its temporaries are not freed with
// the rest.
void PASCAL CGdiObject::DeleteTempMap() {
  GdiMap<CGdiObject>().DeleteTemp();
  GdiMap<CPen>().DeleteTemp();
  GdiMap<CBrush>().DeleteTemp();
  GdiMap<CFont>().DeleteTemp();
  GdiMap<CBitmap>().DeleteTemp();
  GdiMap<CRgn>().DeleteTemp();
  GdiMap<CPalette>().DeleteTemp();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // A second handle is refused rather than replacing the first, which would then be lost. A failed
  // creation passes null and so comes back as FALSE.
  if (!object || m_hObject) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  HGDIOBJ object = Detach();
  // Stock objects belong to the system: the wrapper lets go of them and reports success without
  // deleting.
  return IsStockObject(object) ? TRUE : ::DeleteObject(object);
}

BOOL CGdiObject::CreateStockObject(int index) { return Attach(::GetStockObject(index)); }

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) { return bitmap && Attach(::CreatePatternBrush(*bitmap)); }

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR face, CDC* dc) {
  LOGFONTW font{};
  HDC screen = dc ? dc->m_hDC : ::GetDC(nullptr);
  // The size is in tenths of a point, and 720 of those make an inch. 120 at 96 pixels per inch
  // gives 120 * 96 / 720 = 16. The minus sign asks for character height rather than cell height.
  font.lfHeight = -::MulDiv(pointSize, ::GetDeviceCaps(screen, LOGPIXELSY), 720);
  if (!dc) ::ReleaseDC(nullptr, screen);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  if (face) ::wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&font);
}

BOOL CBitmap::LoadBitmap(LPCWSTR name) { return Attach(::LoadBitmapW(AfxGetResourceHandle(), name)); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return dc && Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

// ---------------------------------------------------------------------------
// Device contexts.

namespace {
auto& DcMap() { return ThreadMap<CDC, &CDC::m_hDC>(); }
}  // namespace

CDC::~CDC() {
  // Derived contexts have detached by now, so this deletes just the handles still held by a plain
  // CDC.
  if (m_hDC) DeleteDC();
}

CDC* PASCAL CDC::FromHandle(HDC dc) {
  CDC* object = DcMap().FromHandle(dc);
  if (object && !object->m_hAttribDC) object->m_hAttribDC = dc;
  return object;
}

void PASCAL CDC::DeleteTempMap() { DcMap().DeleteTemp(); }

BOOL CDC::Attach(HDC dc) {
  if (!dc || m_hDC) return FALSE;
  m_hDC = m_hAttribDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = m_hAttribDC = nullptr;
  return dc;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  // An opaque text call without characters paints the rectangle in the background colour, so no
  // brush is needed. The old colour is put back for later text output.
  COLORREF old = ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  CRect r(x, y, x + cx, y + cy);
  FillSolidRect(&r, color);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  // The negative width makes the strip run inward from the far edge: with x 0 and cx 10 it lies
  // between 10 and 9. The top and left strips stop one pixel short and leave those corners to the
  // second colour.
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) {
  if (!Attach(::BeginPaint(m_hWnd, &m_ps))) AfxThrowResourceException();
}

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  // EndPaint has released the context. Without this the base destructor would call DeleteDC on it.
  Detach();
}

CClientDC::CClientDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr) {
  if (!Attach(::GetDC(m_hWnd))) AfxThrowResourceException();
}

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr) {
  if (!Attach(::GetWindowDC(m_hWnd))) AfxThrowResourceException();
}

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
