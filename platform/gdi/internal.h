// What the parts of the drawing layer share.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <optional>
#include <vector>

#include "win/gdi.h"
#include "windows.h"

namespace plat::gdi {

// ---------------------------------------------------------------------------
// Surfaces: 32 bits a pixel, rows top to bottom. A bottom-up DIB section
// keeps its rows in memory the other way, so the stride may be negative.

// Pixel storage that comes zeroed from the allocator (calloc), so that a new
// surface's vector is sized without clearing it again: a large surface's
// pages stay untouched until something draws on them (a screen device
// context asked only for its resolution costs no page of its pixels). Only
// a fresh vector is zero this way: memory it reuses is not cleared again.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n == 0) return nullptr;
    if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // Value-initialisation is left to calloc's zeroes; other construction as usual.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
};

struct Surface {
  int width = 0;
  int height = 0;
  uint8_t* base = nullptr;  // the top row
  ptrdiff_t stride = 0;     // bytes from one row to the next below it
  bool mono = false;        // a monochrome bitmap: every pixel 0 or 0x00FFFFFF
  std::vector<uint32_t, ZeroedAllocator<uint32_t>> storage;

  uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(base + y * stride); }
  const uint32_t* Row(int y) const { return reinterpret_cast<const uint32_t*>(base + y * stride); }
  // A surface owning its pixels, top-down (or bottom-up in memory), cleared
  // to zero. Null when the size is out of bounds.
  static std::shared_ptr<Surface> Create(int width, int height, bool mono, bool bottomUp = false);
};

constexpr uint32_t kMonoWhite = 0x00FFFFFF;
// The limits on what a bitmap may hold: sizes are checked before any
// allocation.
constexpr int kMaxBitmapSide = 32768;
constexpr int64_t kMaxBitmapPixels = int64_t(1) << 28;

// COLORREF (0x00BBGGRR) and pixels (0x00RRGGBB) one into the other.
inline uint32_t ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF ToColor(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }
// The value a colour takes on a monochrome surface: the nearer of black and white.
uint32_t MonoOf(COLORREF c);
// A pixel mixed with a colour by a weight of 0..255 (coverage, alpha).
inline uint32_t Mix(uint32_t pixel, uint32_t color, uint32_t weight) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8)
    out |= ((((color >> s) & 0xFF) * weight + ((pixel >> s) & 0xFF) * (255 - weight) + 127) / 255) << s;
  return out;
}
// The machine's DPI (machine.ini [Display] Dpi, 96 by default).
int MachineDpi();

// ---------------------------------------------------------------------------
// Regions: disjoint rectangles in bands, sorted by top then left.

struct Region {
  std::vector<RECT> rects;

  static Region FromRect(const RECT& r);
  // The result is in bands; the operands' rectangles may overlap and come
  // in any order.
  static Region Combine(const Region& a, const Region& b, int mode);
  RECT Box() const;
  int Kind() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
  void Offset(int dx, int dy);
  bool Contains(int x, int y) const;
};

// ---------------------------------------------------------------------------
// Objects behind checked handles.

enum class Kind {
  Pen = OBJ_PEN,
  Brush = OBJ_BRUSH,
  Dc = OBJ_DC,
  Palette = OBJ_PAL,
  Font = OBJ_FONT,
  Bitmap = OBJ_BITMAP,
  Region = OBJ_REGION,
  Icon = 100,
  ImageList = 101
};

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;  // stock objects and system-colour brushes are never deleted
  HGDIOBJ handle = nullptr;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  UINT style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
  bool dcPen = false;  // DC_PEN: the colour is the DC's
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  std::shared_ptr<Surface> pattern;  // BS_PATTERN: a copy of the bitmap
  HBITMAP patternBitmap = nullptr;
  bool dcBrush = false;  // DC_BRUSH: the colour is the DC's
  int sysColor = -1;     // a system-colour brush follows SetSysColors
};

struct DibBits;

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  // A DIB section in another format than the surface's keeps the caller's
  // bits apart (see LookupBitmap).
  std::shared_ptr<DibBits> apart;
  std::shared_ptr<Surface> surface;
  int bitsPixel = 32;
  bool dib = false;                  // a DIB section: its bits are the caller's to touch
  BITMAPINFOHEADER header{};         // a DIB section's header
  const void* selectedIn = nullptr;  // the DC it is selected into
};

struct Palette : Object {
  Palette() : Object(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct RegionObject : Object {
  RegionObject() : Object(Kind::Region) {}
  Region region;
};

// What SaveDC keeps.
struct DcState {
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Object> font;
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<Palette> palette;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  COLORREF dcBrushColor = 0xFFFFFF;
  COLORREF dcPenColor = 0;
  int mapMode = MM_TEXT;
  POINT viewportOrg{0, 0};
  POINT windowOrg{0, 0};
  SIZE viewportExt{1, 1};
  SIZE windowExt{1, 1};
  POINT brushOrg{0, 0};
  POINT position{0, 0};
  UINT textAlign = 0;
  int charExtra = 0;
  std::optional<Region> clip;  // device coordinates
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  bool memory = true;
  // Window DCs draw into their window's surface: device (0,0) is `origin`
  // in the surface, and only `visible` (device coordinates) is drawn.
  std::shared_ptr<Surface> surface;
  POINT origin{0, 0};
  std::optional<Region> visible;
  DcState state;
  std::vector<DcState> saved;

  // Logical to device: (logical - window origin) * viewport extent / window
  // extent + viewport origin, rounded to the nearest pixel.
  POINT ToDevice(int x, int y) const {
    if (state.mapMode == MM_TEXT)
      return {x - state.windowOrg.x + state.viewportOrg.x, y - state.windowOrg.y + state.viewportOrg.y};
    return {Scale(x - state.windowOrg.x, state.viewportExt.cx, state.windowExt.cx) + state.viewportOrg.x,
            Scale(y - state.windowOrg.y, state.viewportExt.cy, state.windowExt.cy) + state.viewportOrg.y};
  }
  POINT ToLogical(int x, int y) const {
    if (state.mapMode == MM_TEXT)
      return {x - state.viewportOrg.x + state.windowOrg.x, y - state.viewportOrg.y + state.windowOrg.y};
    return {Scale(x - state.viewportOrg.x, state.windowExt.cx, state.viewportExt.cx) + state.windowOrg.x,
            Scale(y - state.viewportOrg.y, state.windowExt.cy, state.viewportExt.cy) + state.windowOrg.y};
  }
  // A logical rectangle in device coordinates, ordered (and back).
  RECT ToDeviceRect(const RECT& r) const { return Ordered(ToDevice(r.left, r.top), ToDevice(r.right, r.bottom)); }
  RECT ToLogicalRect(const RECT& r) const { return Ordered(ToLogical(r.left, r.top), ToLogical(r.right, r.bottom)); }
  Region ToDeviceRegion(const Region& logical) const;
  // v * num / den rounded half away from zero (den is never 0).
  static int Scale(int v, int num, int den) {
    int64_t p = int64_t(v) * num, q = den;
    if (q < 0) p = -p, q = -q;
    return int(p >= 0 ? (p + q / 2) / q : (p - q / 2) / q);
  }
  static RECT Ordered(POINT a, POINT b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
  }
  // The rectangles of the surface that may be drawn, in device coordinates.
  std::vector<RECT> Drawable() const;
  COLORREF PenColor() const { return state.pen->dcPen ? state.dcPenColor : state.pen->color; }
};

HGDIOBJ Insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(HGDIOBJ handle);
void Remove(HGDIOBJ handle);
template <typename T>
std::shared_ptr<T> LookupAs(HGDIOBJ handle, Kind kind) {
  auto o = Lookup(handle);
  if (!o || o->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(o);
}
// A DC, or a bitmap, as a call uses it. A DIB section whose bits are kept
// apart from its surface is brought up to date from the caller's bits when
// a call first takes it, and the bits from the surface when the last taker
// lets it go.
std::shared_ptr<Dc> LookupDc(HDC dc);
std::shared_ptr<Bitmap> LookupBitmap(HBITMAP bitmap);
// A brush handle as FillRect takes it: a handle or a system colour index + 1.
std::shared_ptr<Brush> LookupBrush(HBRUSH brush);
std::shared_ptr<Object> Stock(int index);
std::shared_ptr<Bitmap> StockBitmap();
// Stock fonts and what GetObjectW tells of a font (text.cpp).
std::shared_ptr<Object> StockFontObject(int index);
int FontObjectInfo(const Object& font, int size, void* buffer);
// Makes a DC with the default state (a memory DC with the 1x1 stock bitmap).
std::shared_ptr<Dc> NewDc();
void SelectBitmap(Dc& dc, const std::shared_ptr<Bitmap>& bitmap);
// The colour of a system-colour index (no check of the index).
COLORREF SysColor(int index);

// ---------------------------------------------------------------------------
// DIBs: pixels in any of the DIB formats, to and from 32 bits.

struct DibFormat {
  int width = 0;
  int height = 0;  // always positive
  bool topDown = false;
  int bitCount = 0;
  DWORD compression = BI_RGB;
  uint32_t masks[3]{};
  std::vector<uint32_t> colors;  // the colour table as pixels
  size_t tableSize = 0;          // entries the header gave (the rest read black)
  size_t stride = 0;
};
// The caller's bits of a DIB section in another format, and what they and
// the surface held when they last agreed.
struct DibBits {
  DibFormat format;
  std::vector<uint8_t> data, seen;
  std::vector<uint32_t> surfaceSeen;
  int users = 0;
};
// Makes a bitmap a DIB section of format `f` (its size the surface's,
// uncompressed) whose bits are kept apart: zero bits, or the
// surface's pixels at that depth (`fromSurface`).
void KeepBitsApart(Bitmap& b, DibFormat f, bool fromSurface);
// Reads a BITMAPINFO of `size` bytes (colour table included). Refuses
// headers that lie: sizes out of bounds, unknown formats, a colour table
// that does not fit. `palette` resolves DIB_PAL_COLORS.
bool ReadDibHeader(const BITMAPINFO* info, size_t size, UINT usage, const Palette* palette, DibFormat& format);
// Decodes row `y` (0 = top) of DIB bits into 32-bit pixels.
void DecodeDibRow(const DibFormat& format, const uint8_t* row, uint32_t* out);
void EncodeDibRow(const DibFormat& format, const uint32_t* in, uint8_t* row, bool mono);
// Decodes a whole DIB's bits (`size` bytes; run-length encoded ones too)
// into a surface of its size. False when the bits are too short or lie.
bool DecodeDibImage(const DibFormat& format, const uint8_t* bits, size_t size, Surface& out);

// Image files (dibcodec.cpp): every offset and size checked against the data.
struct IconEntry {
  int width = 0, height = 0, bitCount = 0;
  size_t offset = 0, size = 0;  // in a file
  WORD id = 0;                  // in a resource group
  POINT hotspot{0, 0};
};
struct IconImage {
  std::shared_ptr<Surface> color;  // 32 bits; straight alpha when `alpha`
  std::shared_ptr<Surface> mask;   // monochrome: white where transparent
  bool alpha = false;
  POINT hotspot{0, 0};
};
std::shared_ptr<Surface> DecodeBmpFile(const uint8_t* data, size_t size);
// A DIB as bitmap resources hold it: header, colour table, bits.
std::shared_ptr<Surface> DecodePackedDib(const uint8_t* data, size_t size);
// An .ico/.cur file directory, or (group) an RT_GROUP_ICON/RT_GROUP_CURSOR resource.
bool ReadIconDirectory(const uint8_t* data, size_t size, bool group, std::vector<IconEntry>& entries, bool& cursor);
size_t BestEntry(const std::vector<IconEntry>& entries, int cx, int cy);
// One icon image: a DIB of twice the height (image, then AND mask).
bool DecodeIconDib(const uint8_t* data, size_t size, IconImage& out);

// ---------------------------------------------------------------------------
// The raster (raster.cpp).

// One ROP3 code applied bit by bit to pattern, source and destination.
uint32_t Rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d);
// The ROP3 code that does what a ROP2 code does with the pen as pattern.
uint8_t Rop2ToRop3(int rop2);
// Fills a device rectangle with a brush through a ROP3 code, clipped.
void FillDevice(Dc& dc, RECT r, const Brush* brush, uint8_t rop);
void FillRegionDevice(Dc& dc, const Region& region, const Brush* brush, uint8_t rop);
// A horizontal run of the pen colour [x0, x1) through ROP2 (device coordinates).
void PenSpan(Dc& dc, int y, int x0, int x1, COLORREF color);
// The run [x0, x1) of row y inside a rectangle with rounded corners of
// ew x eh (an ellipse when they are the whole size): the pixels whose
// centres lie inside. False when the row has none.
bool RoundSpan(const RECT& r, int ew, int eh, int y, int& x0, int& x1);
// Fills a device rectangle with one colour, clipped.
void FillColor(Dc& dc, RECT r, COLORREF color);

}  // namespace plat::gdi
