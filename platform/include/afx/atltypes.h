// CPoint, CSize and CRect: the Win32 structures with their operations.
// A rectangle excludes its right and bottom edge, as the GDI's does.
#pragma once

#include <utility>

#include "win/types.h"

class CSize : public tagSIZE {
 public:
  CSize() noexcept { cx = cy = 0; }
  CSize(int x, int y) noexcept {
    cx = x;
    cy = y;
  }
  CSize(SIZE s) noexcept : tagSIZE(s) {}
  explicit CSize(POINT p) noexcept {
    cx = p.x;
    cy = p.y;
  }
  bool operator==(SIZE s) const noexcept { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const noexcept { return !(*this == s); }
  void operator+=(SIZE s) noexcept {
    cx += s.cx;
    cy += s.cy;
  }
  void operator-=(SIZE s) noexcept {
    cx -= s.cx;
    cy -= s.cy;
  }
  CSize operator+(SIZE s) const noexcept { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const noexcept { return CSize(cx - s.cx, cy - s.cy); }
  CSize operator-() const noexcept { return CSize(-cx, -cy); }
};

class CPoint : public tagPOINT {
 public:
  CPoint() noexcept { x = y = 0; }
  CPoint(int px, int py) noexcept {
    x = px;
    y = py;
  }
  CPoint(POINT p) noexcept : tagPOINT(p) {}
  explicit CPoint(SIZE s) noexcept {
    x = s.cx;
    y = s.cy;
  }
  // From a message's packed coordinates (signed 16-bit halves).
  explicit CPoint(LPARAM packed) noexcept {
    x = static_cast<short>(LOWORD(packed));
    y = static_cast<short>(HIWORD(packed));
  }
  void Offset(int dx, int dy) noexcept {
    x += dx;
    y += dy;
  }
  void Offset(POINT p) noexcept { Offset(p.x, p.y); }
  void SetPoint(int px, int py) noexcept {
    x = px;
    y = py;
  }
  bool operator==(POINT p) const noexcept { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const noexcept { return !(*this == p); }
  void operator+=(SIZE s) noexcept { Offset(s.cx, s.cy); }
  void operator-=(SIZE s) noexcept { Offset(-s.cx, -s.cy); }
  void operator+=(POINT p) noexcept { Offset(p.x, p.y); }
  void operator-=(POINT p) noexcept { Offset(-p.x, -p.y); }
  CPoint operator+(SIZE s) const noexcept { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const noexcept { return CPoint(x - s.cx, y - s.cy); }
  CPoint operator+(POINT p) const noexcept { return CPoint(x + p.x, y + p.y); }
  CSize operator-(POINT p) const noexcept { return CSize(x - p.x, y - p.y); }
  CPoint operator-() const noexcept { return CPoint(-x, -y); }
};

class CRect : public tagRECT {
 public:
  CRect() noexcept { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) noexcept { SetRect(l, t, r, b); }
  CRect(const RECT& r) noexcept : tagRECT(r) {}
  CRect(LPCRECT r) noexcept : tagRECT(*r) {}
  CRect(POINT topLeft, SIZE size) noexcept { SetRect(topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy); }
  CRect(POINT topLeft, POINT bottomRight) noexcept { SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y); }

  int Width() const noexcept { return right - left; }
  int Height() const noexcept { return bottom - top; }
  CSize Size() const noexcept { return CSize(Width(), Height()); }
  CPoint& TopLeft() noexcept { return *reinterpret_cast<CPoint*>(&left); }
  CPoint& BottomRight() noexcept { return *reinterpret_cast<CPoint*>(&right); }
  const CPoint& TopLeft() const noexcept { return *reinterpret_cast<const CPoint*>(&left); }
  const CPoint& BottomRight() const noexcept { return *reinterpret_cast<const CPoint*>(&right); }
  CPoint CenterPoint() const noexcept { return CPoint((left + right) / 2, (top + bottom) / 2); }
  operator LPRECT() noexcept { return this; }
  operator LPCRECT() const noexcept { return this; }

  BOOL IsRectEmpty() const noexcept { return left >= right || top >= bottom; }
  BOOL IsRectNull() const noexcept { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  BOOL PtInRect(POINT p) const noexcept { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  BOOL EqualRect(LPCRECT r) const noexcept {
    return left == r->left && top == r->top && right == r->right && bottom == r->bottom;
  }

  void SetRect(int l, int t, int r, int b) noexcept {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }
  void CopyRect(LPCRECT r) noexcept { *static_cast<RECT*>(this) = *r; }
  void InflateRect(int dx, int dy) noexcept { SetRect(left - dx, top - dy, right + dx, bottom + dy); }
  void InflateRect(SIZE s) noexcept { InflateRect(s.cx, s.cy); }
  void InflateRect(int l, int t, int r, int b) noexcept { SetRect(left - l, top - t, right + r, bottom + b); }
  void DeflateRect(int dx, int dy) noexcept { InflateRect(-dx, -dy); }
  void DeflateRect(SIZE s) noexcept { InflateRect(-s.cx, -s.cy); }
  void DeflateRect(int l, int t, int r, int b) noexcept { InflateRect(-l, -t, -r, -b); }
  void OffsetRect(int dx, int dy) noexcept { SetRect(left + dx, top + dy, right + dx, bottom + dy); }
  void OffsetRect(POINT p) noexcept { OffsetRect(p.x, p.y); }
  void OffsetRect(SIZE s) noexcept { OffsetRect(s.cx, s.cy); }
  void MoveToX(int x) noexcept {
    right = x + Width();
    left = x;
  }
  void MoveToY(int y) noexcept {
    bottom = y + Height();
    top = y;
  }
  void MoveToXY(int x, int y) noexcept {
    MoveToX(x);
    MoveToY(y);
  }
  void NormalizeRect() noexcept;
  // False (and empty) when they don't overlap.
  BOOL IntersectRect(LPCRECT a, LPCRECT b) noexcept;
  BOOL UnionRect(LPCRECT a, LPCRECT b) noexcept;

  void operator=(const RECT& r) noexcept { CopyRect(&r); }
  bool operator==(const RECT& r) const noexcept { return EqualRect(&r); }
  bool operator!=(const RECT& r) const noexcept { return !EqualRect(&r); }
  void operator+=(POINT p) noexcept { OffsetRect(p); }
  void operator-=(POINT p) noexcept { OffsetRect(-p.x, -p.y); }
  void operator&=(const RECT& r) noexcept { IntersectRect(this, &r); }
  void operator|=(const RECT& r) noexcept { UnionRect(this, &r); }
  CRect operator+(POINT p) const noexcept {
    CRect c(*this);
    c.OffsetRect(p);
    return c;
  }
  CRect operator-(POINT p) const noexcept {
    CRect c(*this);
    c.OffsetRect(-p.x, -p.y);
    return c;
  }
  CRect operator&(const RECT& r) const noexcept {
    CRect c;
    c.IntersectRect(this, &r);
    return c;
  }
  CRect operator|(const RECT& r) const noexcept {
    CRect c;
    c.UnionRect(this, &r);
    return c;
  }
};

inline void CRect::NormalizeRect() noexcept {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

inline BOOL CRect::IntersectRect(LPCRECT a, LPCRECT b) noexcept {
  CRect r(a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
          a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom);
  if (r.IsRectEmpty()) {
    SetRectEmpty();
    return FALSE;
  }
  *this = r;
  return TRUE;
}

inline BOOL CRect::UnionRect(LPCRECT a, LPCRECT b) noexcept {
  const CRect ra(a), rb(b);
  if (ra.IsRectEmpty()) {
    *this = rb;
  } else if (rb.IsRectEmpty()) {
    *this = ra;
  } else {
    SetRect(ra.left < rb.left ? ra.left : rb.left, ra.top < rb.top ? ra.top : rb.top,
            ra.right > rb.right ? ra.right : rb.right, ra.bottom > rb.bottom ? ra.bottom : rb.bottom);
  }
  return !IsRectEmpty();
}
