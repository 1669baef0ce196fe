// Device contexts: memory DCs, saved states, origins, colours and modes,
// and what the device reports of itself.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "internal.h"
#include "plat/machine.h"

namespace plat::gdi {

int MachineDpi() {
  std::wstring value = plat::MachineValue(L"Display", L"Dpi");
  int dpi = value.empty() ? 96 : int(std::wcstol(value.c_str(), nullptr, 10));
  return dpi >= 48 && dpi <= 960 ? dpi : 96;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// Reads a DC value and sets it, answering the old one (or `failed`).
template <typename T, typename Field>
T Exchange(HDC dc, Field field, T value, T failed) {
  auto d = LookupDc(dc);
  if (!d) return failed;
  T old = d->state.*field;
  d->state.*field = value;
  return old;
}

template <typename T, typename Field>
T Read(HDC dc, Field field, T failed) {
  auto d = LookupDc(dc);
  return d ? d->state.*field : failed;
}

BOOL SetOrigin(HDC dc, POINT DcState::*field, int x, int y, LPPOINT old, bool offset) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  POINT& p = d->state.*field;
  if (old) *old = p;
  p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return TRUE;
}

BOOL GetOrigin(HDC dc, POINT DcState::*field, LPPOINT point) {
  auto d = LookupDc(dc);
  if (!d || !point) return FALSE;
  *point = d->state.*field;
  return TRUE;
}

// In MM_ISOTROPIC one logical unit is as long on both axes: the viewport
// extent on the axis with more pixels to the unit shrinks to the other's.
void KeepIsotropic(DcState& s) {
  if (s.mapMode != MM_ISOTROPIC) return;
  int64_t vx = std::abs(s.viewportExt.cx), vy = std::abs(s.viewportExt.cy);
  int64_t wx = std::abs(s.windowExt.cx), wy = std::abs(s.windowExt.cy);
  int sx = s.viewportExt.cx < 0 ? -1 : 1, sy = s.viewportExt.cy < 0 ? -1 : 1;
  if (vx * wy < vy * wx)
    s.viewportExt.cy = sy * int(std::max<int64_t>(1, (vx * wy + wx / 2) / wx));
  else if (vx * wy > vy * wx)
    s.viewportExt.cx = sx * int(std::max<int64_t>(1, (vy * wx + wy / 2) / wy));
}

// Extents change only in the two scalable modes; a zero extent is refused.
BOOL SetExtent(HDC dc, SIZE DcState::*field, int x, int y, LPSIZE old) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  DcState& s = d->state;
  if (old) *old = s.*field;
  if (s.mapMode != MM_ISOTROPIC && s.mapMode != MM_ANISOTROPIC) return TRUE;
  if (x == 0 || y == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s.*field = SIZE{x, y};
  KeepIsotropic(s);
  return TRUE;
}

BOOL GetExtent(HDC dc, SIZE DcState::*field, LPSIZE size) {
  auto d = LookupDc(dc);
  if (!d || !size) return FALSE;
  *size = d->state.*field;
  return TRUE;
}

BOOL ScaleExtent(HDC dc, SIZE DcState::*field, int xNum, int xDenom, int yNum, int yDenom, LPSIZE old) {
  if (xDenom == 0 || yDenom == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  SIZE e = d->state.*field;
  return SetExtent(dc, field, MulDiv(e.cx, xNum, xDenom), MulDiv(e.cy, yNum, yDenom), old);
}

}  // namespace

extern "C" {

HDC WINAPI CreateCompatibleDC(HDC dc) {
  if (dc && !LookupDc(dc)) return nullptr;
  auto d = NewDc();
  SelectBitmap(*d, StockBitmap());
  return static_cast<HDC>(Insert(d));
}

BOOL WINAPI DeleteDC(HDC dc) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  if (!d->memory) {
    SetLastError(ERROR_INVALID_HANDLE);  // a window's DC goes back with ReleaseDC
    return FALSE;
  }
  SelectBitmap(*d, nullptr);
  for (auto& s : d->saved)
    if (s.bitmap && s.bitmap->selectedIn == d.get()) s.bitmap->selectedIn = nullptr;
  Remove(dc);
  return TRUE;
}

int WINAPI SaveDC(HDC dc) {
  auto d = LookupDc(dc);
  if (!d) return 0;
  d->saved.push_back(d->state);
  return int(d->saved.size());
}

BOOL WINAPI RestoreDC(HDC dc, int saved) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  int count = int(d->saved.size());
  int index = saved < 0 ? count + saved : saved - 1;
  if (saved == 0 || index < 0 || index >= count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcState state = d->saved[size_t(index)];
  d->saved.resize(size_t(index));
  auto bitmap = state.bitmap;
  d->state = std::move(state);
  d->state.bitmap = nullptr;
  if (d->memory)
    SelectBitmap(*d, bitmap);
  else
    d->state.bitmap = bitmap;
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
  if (!LookupDc(dc)) return 0;
  const auto& m = plat::Machine();
  int dpi = MachineDpi();
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZSIZE:
      return m.screenWidth * 254 / (dpi * 10);
    case VERTSIZE:
      return m.screenHeight * 254 / (dpi * 10);
    case HORZRES:
      return m.screenWidth;
    case VERTRES:
      return m.screenHeight;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS:
      return -1;  // more than a palette holds
    case NUMFONTS:
      return 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return dpi;
    case SIZEPALETTE:
    case NUMRESERVED:
      return 0;
    case COLORRES:
      return 24;
    default:
      return 0;
  }
}

int WINAPI SetMapMode(HDC dc, int mode) {
  auto d = LookupDc(dc);
  if (!d) return 0;
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DcState& s = d->state;
  int old = s.mapMode;
  s.mapMode = mode;
  if (mode == MM_ANISOTROPIC && old != MM_TEXT) return old;  // keeps the extents it had
  // Fixed modes: so many units to the inch, y upwards.
  const int dpi = MachineDpi();
  int perInch = 0;
  switch (mode) {
    case MM_LOMETRIC:
      perInch = 254;
      break;
    case MM_HIMETRIC:
      perInch = 2540;
      break;
    case MM_LOENGLISH:
      perInch = 100;
      break;
    case MM_HIENGLISH:
      perInch = 1000;
      break;
    case MM_TWIPS:
      perInch = 1440;
      break;
    case MM_ISOTROPIC:
      perInch = 254;
      break;  // starts as MM_LOMETRIC
    default:
      break;
  }
  if (perInch) {
    s.windowExt = {perInch, perInch};
    s.viewportExt = {dpi, -dpi};
  } else {
    s.windowExt = s.viewportExt = {1, 1};
  }
  return old;
}

int WINAPI GetMapMode(HDC dc) { return Read(dc, &DcState::mapMode, 0); }

BOOL WINAPI SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
  return SetOrigin(dc, &DcState::viewportOrg, x, y, old, false);
}
BOOL WINAPI GetViewportOrgEx(HDC dc, LPPOINT point) { return GetOrigin(dc, &DcState::viewportOrg, point); }
BOOL WINAPI OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
  return SetOrigin(dc, &DcState::viewportOrg, x, y, old, true);
}
BOOL WINAPI SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
  return SetOrigin(dc, &DcState::windowOrg, x, y, old, false);
}
BOOL WINAPI GetWindowOrgEx(HDC dc, LPPOINT point) { return GetOrigin(dc, &DcState::windowOrg, point); }
BOOL WINAPI OffsetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
  return SetOrigin(dc, &DcState::windowOrg, x, y, old, true);
}
BOOL WINAPI SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old) {
  return SetOrigin(dc, &DcState::brushOrg, x, y, old, false);
}

BOOL WINAPI SetWindowExtEx(HDC dc, int x, int y, LPSIZE old) { return SetExtent(dc, &DcState::windowExt, x, y, old); }
BOOL WINAPI GetWindowExtEx(HDC dc, LPSIZE size) { return GetExtent(dc, &DcState::windowExt, size); }
BOOL WINAPI SetViewportExtEx(HDC dc, int x, int y, LPSIZE old) {
  return SetExtent(dc, &DcState::viewportExt, x, y, old);
}
BOOL WINAPI GetViewportExtEx(HDC dc, LPSIZE size) { return GetExtent(dc, &DcState::viewportExt, size); }
BOOL WINAPI ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE old) {
  return ScaleExtent(dc, &DcState::windowExt, xNum, xDenom, yNum, yDenom, old);
}
BOOL WINAPI ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE old) {
  return ScaleExtent(dc, &DcState::viewportExt, xNum, xDenom, yNum, yDenom, old);
}

BOOL WINAPI LPtoDP(HDC dc, LPPOINT points, int count) {
  auto d = LookupDc(dc);
  if (!d || (!points && count)) return FALSE;
  for (int i = 0; i < count; ++i) points[i] = d->ToDevice(points[i].x, points[i].y);
  return TRUE;
}

BOOL WINAPI DPtoLP(HDC dc, LPPOINT points, int count) {
  auto d = LookupDc(dc);
  if (!d || (!points && count)) return FALSE;
  for (int i = 0; i < count; ++i) points[i] = d->ToLogical(points[i].x, points[i].y);
  return TRUE;
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF color) {
  return Exchange<COLORREF>(dc, &DcState::bkColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF WINAPI GetBkColor(HDC dc) { return Read<COLORREF>(dc, &DcState::bkColor, CLR_INVALID); }
COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
  return Exchange<COLORREF>(dc, &DcState::textColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF WINAPI GetTextColor(HDC dc) { return Read<COLORREF>(dc, &DcState::textColor, CLR_INVALID); }
COLORREF WINAPI SetDCBrushColor(HDC dc, COLORREF color) {
  return Exchange<COLORREF>(dc, &DcState::dcBrushColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF WINAPI SetDCPenColor(HDC dc, COLORREF color) {
  return Exchange<COLORREF>(dc, &DcState::dcPenColor, color & 0xFFFFFF, CLR_INVALID);
}
COLORREF WINAPI GetNearestColor(HDC dc, COLORREF color) {
  auto d = LookupDc(dc);
  if (!d) return CLR_INVALID;
  return d->surface && d->surface->mono ? ToColor(MonoOf(color)) : color & 0xFFFFFF;
}

int WINAPI SetBkMode(HDC dc, int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Exchange(dc, &DcState::bkMode, mode, 0);
}
int WINAPI GetBkMode(HDC dc) { return Read(dc, &DcState::bkMode, 0); }

int WINAPI SetROP2(HDC dc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Exchange(dc, &DcState::rop2, rop2, 0);
}
int WINAPI GetROP2(HDC dc) { return Read(dc, &DcState::rop2, 0); }

int WINAPI SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Exchange(dc, &DcState::stretchMode, mode, 0);
}
int WINAPI GetStretchBltMode(HDC dc) { return Read(dc, &DcState::stretchMode, 0); }

int WINAPI SetPolyFillMode(HDC dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Exchange(dc, &DcState::polyFillMode, mode, 0);
}
int WINAPI GetPolyFillMode(HDC dc) { return Read(dc, &DcState::polyFillMode, 0); }

}  // extern "C"
