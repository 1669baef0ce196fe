// The drawing wrappers: GDI objects and device contexts, each a thin owner
// of its handle. An object made by FromHandle is a temporary of the
// thread's handle map (freed at idle time) and never deletes the handle.
#pragma once

#include "afx/atltypes.h"
#include "afx/object.h"
#include "windows.h"

// Wraps GDI handles and device contexts in classes whose inline methods mostly pass the held
// handle straight to the Win32 call of the same name. The inline creators feed a new handle to
// Attach, and the base destructor deletes what is still held. Drawing follows one path: create an
// object, select it into a CDC, draw, then select the former object back before the wrapper is
// destroyed. Pointers from FromHandle, including what the typed selection calls return, last only
// until the thread's temporaries are cleared, so they belong to the current message.
class CWnd;

class CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)

 public:
  // Null means that nothing is held.
  HGDIOBJ m_hObject = nullptr;

  CGdiObject() = default;
  // Destroying the wrapper destroys the GDI object, so it must outlive its selection in a DC.
  ~CGdiObject() override { DeleteObject(); }
  // Copying is barred because two wrappers of one handle would both delete it.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }
  static CGdiObject* PASCAL FromHandle(HGDIOBJ object);
  // Pointers obtained earlier from FromHandle may dangle after this call.
  static void PASCAL DeleteTempMap();
  // The inline creators pass their GDI result here unchecked, so a failed creation arrives as null
  // and the BOOL they return is this method's.
  BOOL Attach(HGDIOBJ object);
  // Passes ownership to the caller, who must then delete the handle. Use it when the GDI object
  // has to outlive its wrapper.
  HGDIOBJ Detach();
  // Deletes the handle (never a stock object's) and detaches it.
  BOOL DeleteObject();
  // Answers the number of bytes stored, 0 on failure. GetLogPen, GetLogBrush, GetLogFont and
  // GetBitmap go through it with a fixed structure size.
  int GetObject(int size, LPVOID buffer) const { return ::GetObjectW(m_hObject, size, buffer); }
  UINT GetObjectType() const { return static_cast<UINT>(::GetObjectType(m_hObject)); }
  BOOL CreateStockObject(int index);
};

// The typed objects: FromHandle gives a temporary of the right class.
#define AFX_GDI_CLASS_COMMON(cls, handle)                            \
  DECLARE_DYNAMIC(cls)                                               \
                                                                     \
 public:                                                             \
  operator handle() const { return static_cast<handle>(m_hObject); } \
  static cls* PASCAL FromHandle(handle object);

class CPen : public CGdiObject {
  // The macro leaves the class in a public section, which is why no access label follows. Its cast
  // to HPEN is unchecked: attaching a handle of another kind compiles.
  AFX_GDI_CLASS_COMMON(CPen, HPEN)
  CPen() = default;
  // The result of CreatePen is dropped here, so test GetSafeHandle for null to learn whether the
  // pen was made.
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  // A width of 0 gives a pen one pixel wide whatever the mapping mode.
  BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
  BOOL CreatePenIndirect(LPLOGPEN pen) { return Attach(::CreatePenIndirect(pen)); }
  int GetLogPen(LOGPEN* pen) const { return GetObject(sizeof(LOGPEN), pen); }
};

class CBrush : public CGdiObject {
  AFX_GDI_CLASS_COMMON(CBrush, HBRUSH)
  CBrush() = default;
  // Explicit, so that a plain number isn't silently turned into a brush.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
  // The colour is that of the hatch lines. The gaps are filled with the DC's background colour, or
  // left alone when its background mode is TRANSPARENT.
  BOOL CreateHatchBrush(int index, COLORREF color) { return Attach(::CreateHatchBrush(index, color)); }
  BOOL CreatePatternBrush(class CBitmap* bitmap);
  BOOL CreateBrushIndirect(const LOGBRUSH* brush) { return Attach(::CreateBrushIndirect(brush)); }
  // Takes the system's shared brush instead of making one. The index is a plain COLOR_ value,
  // without the + 1 used for a window class's background.
  BOOL CreateSysColorBrush(int index) { return Attach(::GetSysColorBrush(index)); }
  int GetLogBrush(LOGBRUSH* brush) const { return GetObject(sizeof(LOGBRUSH), brush); }
};

class CFont : public CGdiObject {
  AFX_GDI_CLASS_COMMON(CFont, HFONT)
  CFont() = default;
  // Success doesn't prove that the face exists: GDI picks the nearest font when this one is
  // selected.
  BOOL CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }
  // A positive height measures the character cell and a negative one the character itself, without
  // internal leading.
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, LPCWSTR face) {
    return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, face));
  }
  // Height in tenths of a point at the device's (or the screen's) resolution.
  BOOL CreatePointFont(int pointSize, LPCWSTR face, class CDC* dc = nullptr);
  // Gives the attributes that were asked for, not those of the font GDI chose. GetTextMetrics on a
  // DC describes the latter.
  int GetLogFont(LOGFONTW* font) const { return GetObject(sizeof(LOGFONTW), font); }
};

class CBitmap : public CGdiObject {
  AFX_GDI_CLASS_COMMON(CBitmap, HBITMAP)
  CBitmap() = default;
  // From the resource handle's module (AfxGetResourceHandle).
  BOOL LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(id)); }
  BOOL LoadBitmap(LPCWSTR name);
  // The null module selects the system's own bitmaps, so the id is an OBM_ value.
  BOOL LoadOEMBitmap(UINT id) { return Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(id))); }
  // Rows in bits are padded to 16-bit units: a one-bit image 17 pixels wide needs 4 bytes a row.
  // With null bits the pixels start undefined.
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
  }
  // The format follows what the DC holds. A new memory DC holds a monochrome bitmap, so pass the
  // window's or screen's DC to get a colour one.
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
  // This is the size in tenths of a millimetre that a program may have assigned to the bitmap, not
  // its pixels. Use GetBitmap for width and height in pixels.
  CSize GetBitmapDimension() const {
    CSize size;
    ::GetBitmapDimensionEx(static_cast<HBITMAP>(m_hObject), &size);
    return size;
  }
};

class CRgn : public CGdiObject {
  AFX_GDI_CLASS_COMMON(CRgn, HRGN)
  CRgn() = default;
  // The right and bottom edges are outside the region: 0, 0, 10, 10 covers pixels 0 to 9, so
  // PtInRegion(10, 10) is false.
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRectRgnIndirect(LPCRECT rect) { return Attach(::CreateRectRgnIndirect(rect)); }
  // Reshapes the region already held and makes no new handle, so one must have been created first.
  void SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn(*this, l, t, r, b); }
  // GDI writes into the region this object already holds, so create one first, even an empty one.
  // Only b may be null, which suits RGN_COPY. The result is a region kind such as NULLREGION, or
  // ERROR.
  int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(*this, *a, b ? HRGN(*b) : nullptr, mode);
  }
  // Copies the shape, not the handle, so src may be destroyed afterwards. This object must already
  // hold a region.
  int CopyRgn(const CRgn* src) { return ::CombineRgn(*this, *src, nullptr, RGN_COPY); }
  int OffsetRgn(int x, int y) { return ::OffsetRgn(*this, x, y); }
  int GetRgnBox(LPRECT rect) const { return ::GetRgnBox(*this, rect); }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
  // True as soon as part of the rectangle overlaps the region; it needn't lie wholly inside.
  BOOL RectInRegion(LPCRECT rect) const { return ::RectInRegion(*this, rect); }
  BOOL EqualRgn(const CRgn* other) const { return ::EqualRgn(*this, *other); }
};

class CPalette : public CGdiObject {
  AFX_GDI_CLASS_COMMON(CPalette, HPALETTE)
  CPalette() = default;
  BOOL CreatePalette(const LOGPALETTE* palette) { return Attach(::CreatePalette(palette)); }
  // With null entries the call answers how many entries the palette has, which serves to size the
  // buffer.
  UINT GetPaletteEntries(UINT start, UINT count, LPPALETTEENTRY entries) const {
    return ::GetPaletteEntries(*this, start, count, entries);
  }
};

class CDC : public CObject {
  DECLARE_DYNAMIC(CDC)

 public:
  // The inline drawing and query methods alike use this handle.
  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;

  CDC() = default;
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  static CDC* PASCAL FromHandle(HDC dc);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HDC dc);
  HDC Detach();
  // A null dc gives a memory DC compatible with the screen. It starts with a bitmap of one pixel,
  // so select a real one before drawing.
  BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
  BOOL DeleteDC();
  // Answers the saved level, or 0 on failure, to be given to RestoreDC.
  int SaveDC() { return ::SaveDC(m_hDC); }
  // Restoring a level drops those saved after it: after saves 1, 2 and 3, RestoreDC(1) discards 2
  // and 3 as well. -1 means the latest save.
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

  // Selection answers the object that was selected (a temporary).
  CGdiObject* SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
  }
  // The pen must not be null. Keep the result and select it back before this pen is destroyed and
  // before the thread goes idle.
  CPen* SelectObject(CPen* pen) { return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen->m_hObject))); }
  CBrush* SelectObject(CBrush* brush) {
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush->m_hObject)));
  }
  CFont* SelectObject(CFont* font) {
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font->m_hObject)));
  }
  // GDI accepts a bitmap only in a memory DC, and in one DC at a time.
  CBitmap* SelectObject(CBitmap* bitmap) {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->m_hObject)));
  }
  CGdiObject* SelectObject(CGdiObject* object) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject));
  }
  // Makes no wrapper, so the result can be kept past idle time. For a region GDI answers its kind,
  // not a former handle.
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  CPalette* SelectPalette(CPalette* palette, BOOL forceBackground) {
    return CPalette::FromHandle(::SelectPalette(m_hDC, *palette, forceBackground));
  }
  // Maps the palette chosen by SelectPalette to the device, so it must come after that call.
  UINT RealizePalette() { return ::RealizePalette(m_hDC); }
  CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
  CBitmap* GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
  }

  // The setters from here to SetStretchBltMode answer the former value, so that a caller can put
  // it back.
  COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
  int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
  UINT SetTextAlign(UINT flags) { return ::SetTextAlign(m_hDC, flags); }
  int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
  CPoint SetViewportOrg(int x, int y) {
    CPoint old;
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint GetViewportOrg() const {
    CPoint p;
    ::GetViewportOrgEx(m_hDC, &p);
    return p;
  }
  // The window origin is in logical units and the viewport origin in device units, so they shift
  // in opposite directions. In MM_TEXT, SetWindowOrg(0, 100) puts logical y 100 at device y 0,
  // while SetViewportOrg(0, 100) puts logical y 0 at device y 100.
  CPoint SetWindowOrg(int x, int y) {
    CPoint old;
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
  }
  // Converts in place. A RECT counts as two points, so pass 2 for it.
  void LPtoDP(LPPOINT points, int count = 1) const { ::LPtoDP(m_hDC, points, count); }
  void DPtoLP(LPPOINT points, int count = 1) const { ::DPtoLP(m_hDC, points, count); }

  // A null region removes the clipping. GDI keeps a copy, so the region may be destroyed at once.
  // Its coordinates are device units.
  int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? HRGN(*region) : nullptr); }
  // Can only narrow the clipping. To widen it again, use RestoreDC or SelectClipRgn.
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int IntersectClipRect(LPCRECT rect) { return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom); }
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
  int ExcludeClipRect(LPCRECT rect) { return ExcludeClipRect(rect->left, rect->top, rect->right, rect->bottom); }
  int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

  COLORREF SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  CPoint MoveTo(int x, int y) {
    CPoint old;
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  // The end point isn't drawn but becomes the current position: from 0, 0, LineTo(10, 0) paints x
  // 0 to 9.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
  BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
  // Outlines with the selected pen and fills with the selected brush; select NULL_BRUSH for an
  // outline alone.
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT rect) { return Rectangle(rect->left, rect->top, rect->right, rect->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(LPCRECT rect) { return Ellipse(rect->left, rect->top, rect->right, rect->bottom); }
  // Uses the brush given, which must not be null, and no pen. The right and bottom edges stay
  // unpainted.
  void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, *brush); }
  void FillSolidRect(LPCRECT rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void FrameRect(LPCRECT rect, CBrush* brush) { ::FrameRect(m_hDC, rect, *brush); }
  void InvertRect(LPCRECT rect) { ::InvertRect(m_hDC, rect); }
  BOOL FillRgn(CRgn* region, CBrush* brush) { return ::FillRgn(m_hDC, *region, *brush); }
  BOOL FrameRgn(CRgn* region, CBrush* brush, int w, int h) { return ::FrameRgn(m_hDC, *region, *brush, w, h); }
  void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
  // The rectangle is writable because BF_ADJUST shrinks it to the space inside the edge.
  BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
  // Drawn by inversion, so a second call with the same rectangle erases it.
  void DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
  BOOL DrawFrameControl(LPRECT rect, UINT type, UINT state) { return ::DrawFrameControl(m_hDC, rect, type, state); }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  BOOL DrawIcon(POINT p, HICON icon) { return ::DrawIcon(m_hDC, p.x, p.y, icon); }
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  // A null src suits raster operations that read no source, such as BLACKNESS.
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
  }
  // Unlike BitBlt, this reads src without a test, so it must not be null.
  BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT transparent) {
    return ::TransparentBlt(m_hDC, x, y, w, h, src->m_hDC, sx, sy, sw, sh, transparent);
  }

  BOOL TextOut(int x, int y, LPCWSTR text, int count) { return ::TextOutW(m_hDC, x, y, text, count); }
  BOOL TextOut(int x, int y, const CStringW& text) { return TextOut(x, y, text, text.GetLength()); }
  BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCWSTR text, UINT count, LPINT dx) {
    return ::ExtTextOutW(m_hDC, x, y, options, rect, text, count, dx);
  }
  // A count of -1 means null-terminated text. With DT_CALCRECT nothing is drawn and rect is
  // resized to fit.
  int DrawText(LPCWSTR text, int count, LPRECT rect, UINT format) {
    return ::DrawTextW(m_hDC, text, count, rect, format);
  }
  int DrawText(const CStringW& text, LPRECT rect, UINT format) {
    return DrawText(text, text.GetLength(), rect, format);
  }
  // Measures with the font now selected, so select the font first. Line breaks aren't honoured:
  // the text counts as one line.
  CSize GetTextExtent(LPCWSTR text, int count) const {
    CSize size;
    ::GetTextExtentPoint32W(m_hDC, text, count, &size);
    return size;
  }
  CSize GetTextExtent(const CStringW& text) const { return GetTextExtent(text, text.GetLength()); }
  BOOL GetTextMetrics(LPTEXTMETRICW metrics) const { return ::GetTextMetricsW(m_hDC, metrics); }
};

// The DC of a window's paint cycle (BeginPaint/EndPaint).
class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)

 public:
  // Meant for a WM_PAINT handler, as a local object whose destruction ends the paint cycle.
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
  // EndPaint needs the same structure that BeginPaint filled. Its rcPaint bounds the area to
  // redraw.
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd;
};

// A window's client-area DC (GetDC/ReleaseDC).
class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)

 public:
  explicit CClientDC(CWnd* window);
  ~CClientDC() override;

 protected:
  // ReleaseDC takes the window's handle along with the DC, hence this member.
  HWND m_hWnd;
};

// A window's whole-window DC (GetWindowDC/ReleaseDC).
class CWindowDC : public CDC {
  DECLARE_DYNAMIC(CWindowDC)

 public:
  // The origin is the corner of the whole window, so client drawing coordinates don't apply here.
  explicit CWindowDC(CWnd* window);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd;
};
