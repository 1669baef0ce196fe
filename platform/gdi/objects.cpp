// GDI objects behind checked handles: pens, brushes, bitmaps, palettes and
// regions, the stock objects, selection and deletion.
#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace plat::gdi {

namespace {

// The one owner of handle values for the whole drawing layer. Each entry holds a shared reference,
// so taking an object out of the map ends its handle but not the object while a DC or a running
// call still holds it. Both the map and the counter are touched under the lock only.
struct Table {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  // Handles are never reused, so a stale one never reaches a new object.
  // They start above the system-colour values FillRect takes as brushes.
  uintptr_t next = 0x10000;
};

// Allocated once and never freed, so the table stays valid for code that still uses handles while
// static objects are destroyed at exit.
Table& Objects() {
  static Table* table = new Table;
  return *table;
}

}  // namespace

// Gives the object its handle and puts it in the table, which takes over the caller's reference.
// The counter rises by 4 each time: the first object gets 0x10000, the next 0x10004. The handle is
// written into the object before the move, because `object` is empty afterwards. It must not be
// null.
HGDIOBJ Insert(std::shared_ptr<Object> object) {
  auto& t = Objects();
  std::lock_guard<std::mutex> guard(t.lock);
  uintptr_t value = t.next;
  t.next += 4;
  object->handle = reinterpret_cast<HGDIOBJ>(value);
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HGDIOBJ>(value);
}

// Hands back a shared reference, not a bare pointer, so the object outlives a Remove on another
// thread. It does not bring a DIB section's bits up to date: code that reads or draws pixels goes
// through LookupDc or LookupBitmap instead.
std::shared_ptr<Object> Lookup(HGDIOBJ handle) {
  auto& t = Objects();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// Ends a handle; one that is not in the table is ignored without setting an error. `dying` is
// declared before the guard, and locals are destroyed in reverse order, so the mutex is unlocked
// first and the object's destructor runs after that. Under the lock, a destructor that used the
// table would block on the same mutex.
void Remove(HGDIOBJ handle) {
  auto& t = Objects();
  std::shared_ptr<Object> dying;  // released outside the lock
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it != t.objects.end()) {
    dying = std::move(it->second);
    t.objects.erase(it);
  }
}

namespace {

// The first taker of a bitmap with bits apart: the surface follows the bits
// if the caller changed them.
void BeginBitsUse(Bitmap& b) {
  DibBits& a = *b.apart;
  // The count goes up even when the function returns early, since each call is paired with an
  // EndBitsUse. A nested taker must not decode again: the surface may by then hold drawing that
  // the bits do not have yet. The comparison covers the whole buffer, as the caller writes through
  // a plain pointer and nothing reports a change.
  if (a.users++ > 0 || a.data == a.seen) return;
  const DibFormat& f = a.format;
  Surface& s = *b.surface;
  // `scan` counts rows as they lie in the caller's memory. In a bottom-up section 10 rows high,
  // scan 0 is the bottom row and goes to surface row 9.
  for (int scan = 0; scan < f.height; ++scan)
    DecodeDibRow(f, a.data.data() + size_t(scan) * f.stride, s.Row(f.topDown ? scan : f.height - 1 - scan));
  // Both snapshots are renewed together: `seen` reveals the caller's next change, `surfaceSeen`
  // lets EndBitsUse find the rows drawn on from here.
  a.seen = a.data;
  a.surfaceSeen.assign(s.storage.begin(), s.storage.end());
}

// The last taker: the bits follow what was drawn, and the surface holds
// what the bits can (the nearest table colours).
void EndBitsUse(Bitmap& b) {
  DibBits& a = *b.apart;
  // While another taker remains nothing is written back, so a run of nested calls costs one
  // comparison at the end.
  if (--a.users > 0) return;
  const DibFormat& f = a.format;
  Surface& s = *b.surface;
  for (int y = 0; y < f.height; ++y) {
    uint32_t* row = s.Row(y);
    // The snapshot is indexed as tightly packed rows, top row first, so the surface's storage has
    // to be laid out that way too.
    uint32_t* seen = a.surfaceSeen.data() + size_t(y) * f.width;
    // A row nobody drew on is left alone. Encoding it again would overwrite what the caller may
    // have written there meanwhile; left as it is, that change still differs from `seen` and is
    // picked up by the next BeginBitsUse.
    if (std::equal(row, row + f.width, seen)) continue;
    uint8_t* bits = a.data.data() + size_t(f.topDown ? y : f.height - 1 - y) * f.stride;
    EncodeDibRow(f, row, bits, false);
    // Decoding straight back gives the surface the colours that survived the format, so later
    // reads of the surface agree with the bits.
    DecodeDibRow(f, bits, row);
    std::copy_n(row, f.width, seen);
    // The new bits are recorded at the same offset in `seen`. Without this the next BeginBitsUse
    // would take the layer's own writing for a change by the caller and decode the whole image
    // again.
    std::copy_n(bits, f.stride, a.seen.data() + (bits - a.data.data()));
  }
}

// Wraps a reference so that its lifetime marks the use of the bitmap's bits. The result points at
// the same object but has its own control block, whose deleter frees nothing and calls EndBitsUse
// when the last copy goes. The lambda holds `object` and `b`, which keeps both alive until then.
// Storing such a reference for long, for example in a DC's state, would keep the use open and the
// caller's bits behind the drawing.
template <typename T>
std::shared_ptr<T> InUse(std::shared_ptr<T> object, const std::shared_ptr<Bitmap>& b) {
  if (!object || !b || !b->apart) return object;
  BeginBitsUse(*b);
  return std::shared_ptr<T>(object.get(), [object, b](T*) { EndBitsUse(*b); });
}

}  // namespace

// Fills in the bits, the snapshots and the header for a bitmap whose surface already exists.
// Width, height and stride in `f` are overwritten here, so the caller needs to set only the depth,
// row order, masks and colour table.
void KeepBitsApart(Bitmap& b, DibFormat f, bool fromSurface) {
  f.compression = f.bitCount == 16 || f.bitCount == 32 ? f.compression : BI_RGB;
  f.width = b.surface->width, f.height = b.surface->height;
  // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
  // bytes for 9 bytes of pixels.
  f.stride = (size_t(f.width) * f.bitCount + 31) / 32 * 4;
  auto a = std::make_shared<DibBits>();
  a->format = f;
  a->data.assign(f.stride * f.height, 0);
  Surface& s = *b.surface;
  for (int y = 0; y < f.height; ++y) {
    uint8_t* bits = a->data.data() + size_t(f.topDown ? y : f.height - 1 - y) * f.stride;
    if (fromSurface) EncodeDibRow(f, s.Row(y), bits, false);
    DecodeDibRow(f, bits, s.Row(y));  // zero bits are colour 0 of the table
  }
  // The snapshots are taken after the loop, when bits and surface agree, so the first use finds
  // nothing to decode.
  a->seen = a->data;
  a->surfaceSeen.assign(s.storage.begin(), s.storage.end());
  b.apart = std::move(a);
  b.bitsPixel = f.bitCount;
  b.dib = true;
  b.header = {sizeof(BITMAPINFOHEADER),
              f.width,
              f.height,
              1,
              WORD(f.bitCount),
              f.compression,
              DWORD(f.stride * f.height),
              0,
              0,
              DWORD(f.bitCount <= 8 ? f.tableSize : 0),
              0};
}

// The bitmap is the one selected at this moment, and the wrapper keeps hold of it. If SelectObject
// swaps bitmaps during the call, the old one still gets its EndBitsUse. A DC without a bitmap, or
// with one whose bits are the surface, comes back unwrapped.
std::shared_ptr<Dc> LookupDc(HDC dc) {
  auto d = LookupAs<Dc>(dc, Kind::Dc);
  return d ? InUse(d, d->state.bitmap) : d;
}

std::shared_ptr<Bitmap> LookupBitmap(HBITMAP bitmap) {
  auto b = LookupAs<Bitmap>(bitmap, Kind::Bitmap);
  return InUse(b, b);
}

std::shared_ptr<Brush> LookupBrush(HBRUSH brush) {
  auto value = reinterpret_cast<uintptr_t>(brush);
  // Small values are colour indexes plus one, which leaves 0 as the null handle: with COLOR_WINDOW
  // being 5, the value 6 asks for the brush of index 5. Real handles start at 0x10000 and cannot
  // fall in this range.
  if (value >= 1 && value <= COLOR_MENUBAR + 1) {
    HBRUSH sys = GetSysColorBrush(int(value - 1));
    if (!sys) return nullptr;
    brush = sys;
  }
  return LookupAs<Brush>(brush, Kind::Brush);
}

namespace {

// Builds one stock object and enters it in the table; Stock calls it under its own lock and keeps
// the result. An index with no case here gives null.
std::shared_ptr<Object> MakeStock(int index) {
  auto pen = [](UINT style, COLORREF color) {
    auto p = std::make_shared<Pen>();
    p->style = style;
    p->color = color;
    return p;
  };
  auto brush = [](UINT style, COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->style = style;
    b->color = color;
    return b;
  };
  std::shared_ptr<Object> o;
  switch (index) {
    case WHITE_BRUSH:
      o = brush(BS_SOLID, RGB(255, 255, 255));
      break;
    case LTGRAY_BRUSH:
      o = brush(BS_SOLID, RGB(192, 192, 192));
      break;
    case GRAY_BRUSH:
      o = brush(BS_SOLID, RGB(128, 128, 128));
      break;
    case DKGRAY_BRUSH:
      o = brush(BS_SOLID, RGB(64, 64, 64));
      break;
    case BLACK_BRUSH:
      o = brush(BS_SOLID, RGB(0, 0, 0));
      break;
    case NULL_BRUSH:
      o = brush(BS_NULL, 0);
      break;
    case WHITE_PEN:
      o = pen(PS_SOLID, RGB(255, 255, 255));
      break;
    case BLACK_PEN:
      o = pen(PS_SOLID, RGB(0, 0, 0));
      break;
    case NULL_PEN:
      o = pen(PS_NULL, 0);
      break;
    case DEFAULT_PALETTE: {
      auto p = std::make_shared<Palette>();
      static const COLORREF kColors[20] = {
          RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
          RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
          RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
          RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
      for (COLORREF c : kColors) p->entries.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
      o = p;
      break;
    }
    case DC_BRUSH: {
      auto b = brush(BS_SOLID, 0);
      b->dcBrush = true;
      o = b;
      break;
    }
    case DC_PEN: {
      auto p = pen(PS_SOLID, 0);
      // The colour 0 given above is not what gets drawn: with this flag set, Dc::PenColor reads
      // dcPenColor from the DC's state, so one shared pen can have a different colour in each DC.
      p->dcPen = true;
      o = p;
      break;
    }
    default:
      return nullptr;  // fonts are made by the text part
  }
  // Set before Insert makes the object reachable, so DeleteObject cannot find it unmarked.
  o->stock = true;
  Insert(o);
  return o;
}

}  // namespace

// Makes each object on first request and keeps it for good, so an index always yields the same
// handle. The lock is held across MakeStock so that two threads cannot both insert one; Insert
// then takes the table's lock inside this one, and that order must not be reversed elsewhere. An
// index MakeStock does not know leaves its slot null and is tried again next time.
std::shared_ptr<Object> Stock(int index) {
  static std::mutex lock;
  static std::array<std::shared_ptr<Object>, DC_PEN + 1> stock;
  if (index < 0 || index > DC_PEN) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!stock[index]) stock[index] = MakeStock(index);
  return stock[index];
}

// The single monochrome 1x1 bitmap, made on first use. CreateBitmap and CreateCompatibleBitmap
// also return its handle when asked for a width or height of zero.
std::shared_ptr<Bitmap> StockBitmap() {
  static std::shared_ptr<Bitmap> bitmap = [] {
    auto b = std::make_shared<Bitmap>();
    b->surface = Surface::Create(1, 1, true);
    b->surface->Row(0)[0] = 0;
    b->bitsPixel = 1;
    b->stock = true;
    Insert(b);
    return b;
  }();
  return bitmap;
}

// Pen, brush and palette must be set before the DC is used, because SelectObject, SelectPalette
// and GetCurrentObject read their handles without a null test. The font stays null, which is
// reported as a null handle. The DC is not entered in the table here.
std::shared_ptr<Dc> NewDc() {
  auto dc = std::make_shared<Dc>();
  dc->state.pen = std::static_pointer_cast<Pen>(Stock(BLACK_PEN));
  dc->state.brush = std::static_pointer_cast<Brush>(Stock(WHITE_BRUSH));
  dc->state.palette = std::static_pointer_cast<Palette>(Stock(DEFAULT_PALETTE));
  return dc;
}

void SelectBitmap(Dc& dc, const std::shared_ptr<Bitmap>& bitmap) {
  // The old bitmap's mark is cleared before the new one is set, so selecting the same bitmap again
  // leaves it marked. The mark is cleared only if it names this DC.
  if (dc.state.bitmap && dc.state.bitmap->selectedIn == &dc) dc.state.bitmap->selectedIn = nullptr;
  dc.state.bitmap = bitmap;
  if (bitmap) {
    // The stock bitmap is never marked, so any number of DCs can hold it at once.
    if (!bitmap->stock) bitmap->selectedIn = &dc;
    // The DC draws through its own reference to the surface, which has to change together with the
    // bitmap. A null bitmap leaves the surface as it was.
    dc.surface = bitmap->surface;
  }
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

template <typename T>
HGDIOBJ Make(std::shared_ptr<T> object) {
  return Insert(std::move(object));
}

std::shared_ptr<Bitmap> NewBitmap(int width, int height, bool mono) {
  auto surface = Surface::Create(width, height, mono);
  if (!surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Bitmap>();
  b->surface = std::move(surface);
  b->bitsPixel = mono ? 1 : 32;
  return b;
}

// Bytes in a row as GetObjectW and GetBitmapBits report them and CreateBitmap reads them.
// Monochrome rows are padded to 16 bits: 17 pixels take (17 + 15) / 16 * 2 = 4 bytes. It covers 1
// and 32 bits only; bitmaps with bits kept apart use their format's stride.
int BitmapWidthBytes(const Bitmap& b) {
  return b.bitsPixel == 1 ? (b.surface->width + 15) / 16 * 2 : b.surface->width * 4;
}

}  // namespace

extern "C" {

// DEFAULT_PALETTE lies among the font numbers, so it is singled out and sent to Stock with the
// pens and brushes. Stock itself turns away numbers out of range.
HGDIOBJ WINAPI GetStockObject(int index) {
  auto o = index >= OEM_FIXED_FONT && index <= DEFAULT_GUI_FONT && index != DEFAULT_PALETTE ? StockFontObject(index)
                                                                                            : Stock(index);
  return o ? o->handle : nullptr;
}

DWORD WINAPI GetObjectType(HGDIOBJ object) {
  auto o = Lookup(object);
  if (!o) return 0;
  if (o->kind == Kind::Dc) return static_cast<Dc&>(*o).memory ? OBJ_MEMDC : OBJ_DC;
  if (o->kind == Kind::Icon || o->kind == Kind::ImageList) {
    SetLastError(ERROR_INVALID_HANDLE);  // icons and image lists are no GDI objects
    return 0;
  }
  // The Kind values of true GDI objects are the OBJ_ constants themselves, so the cast is the
  // whole translation. A memory DC is handled above because both sorts of DC share one Kind.
  return DWORD(o->kind);
}

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Pen>();
  p->style = UINT(style);
  // A width of zero or less means the thinnest pen, one pixel.
  p->width = std::max(width, 1);
  // Styled pens are cosmetic: one pixel wide.
  if (style >= PS_DASH && style <= PS_DASHDOTDOT) p->width = 1;
  // The mask drops the top byte of the COLORREF, which holds flags and no colour.
  p->color = color & 0xFFFFFF;
  return static_cast<HPEN>(Make(p));
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<Brush>();
  b->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(Make(b));
}

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(Make(b));
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap) {
  auto bmp = LookupBitmap(bitmap);
  if (!bmp) return nullptr;
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  // The brush keeps a copy: the bitmap may be deleted or changed afterwards.
  const Surface& src = *bmp->surface;
  b->pattern = Surface::Create(src.width, src.height, src.mono);
  // Copied row by row through Row, since the source may lie bottom-up in memory while the copy is
  // top-down.
  for (int y = 0; y < src.height; ++y) std::copy_n(src.Row(y), src.width, b->pattern->Row(y));
  // Kept only as a number for GetObjectW to report. Drawing uses `pattern`, and the handle may
  // have ended by then.
  b->patternBitmap = bitmap;
  return static_cast<HBRUSH>(Make(b));
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (brush->lbStyle) {
    case BS_SOLID:
      return CreateSolidBrush(brush->lbColor);
    case BS_NULL:
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
      return CreateHatchBrush(int(brush->lbHatch), brush->lbColor);
    case BS_PATTERN:
      return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  // Tested before the planes and depth, so a zero size gives the stock bitmap whatever the other
  // arguments are.
  if (width == 0 || height == 0) return static_cast<HBITMAP>(StockBitmap()->handle);
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32) || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = NewBitmap(width, height, bitsPerPixel == 1);
  if (!b) return nullptr;
  if (bits) {
    auto* in = static_cast<const uint8_t*>(bits);
    int rowBytes = BitmapWidthBytes(*b);
    // `in` moves by the padded row length, not by the pixels used. Within a monochrome row the
    // leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
    for (int y = 0; y < height; ++y, in += rowBytes) {
      uint32_t* row = b->surface->Row(y);
      for (int x = 0; x < width; ++x)
        row[x] = bitsPerPixel == 1 ? ((in[x / 8] >> (7 - x % 8)) & 1 ? kMonoWhite : 0)
                                   : reinterpret_cast<const uint32_t*>(in)[x];
    }
  }
  return static_cast<HBITMAP>(Make(b));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
  bool mono = false;
  if (dc) {
    auto d = LookupDc(dc);
    if (!d) return nullptr;
    // A memory DC makes bitmaps like the one selected into it: a fresh
    // memory DC holds the monochrome stock bitmap.
    mono = d->surface && d->surface->mono;
  }
  // Comes after the DC has been looked up, so an invalid DC fails even for a zero size.
  if (width == 0 || height == 0) return static_cast<HBITMAP>(StockBitmap()->handle);
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = NewBitmap(width, height, mono);
  return b ? static_cast<HBITMAP>(Make(b)) : nullptr;
}

HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  // Cleared first, so that every failure below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (section) {
    SetLastError(ERROR_NOT_SUPPORTED);  // file-mapping backed sections are not built
    return nullptr;
  }
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Dc> d;
  // `d` stays in scope while the header is read, because ReadDibHeader is given a bare pointer to
  // the DC's palette.
  if (dc && !(d = LookupDc(dc))) return nullptr;
  DibFormat f;
  if (info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
      !ReadDibHeader(info, SIZE_MAX, usage, d ? d->state.palette.get() : nullptr, f))
    return nullptr;
  if (f.compression == BI_RLE4 || f.compression == BI_RLE8) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a section's bits are never compressed
    return nullptr;
  }
  // Bits in the surface's own format are the surface; any other format is
  // kept apart and followed (LookupBitmap).
  const bool shared = f.bitCount == 32 && (f.compression == BI_RGB ||
                                           (f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF));
  // A shared surface must have its rows in memory in the order the caller expects, so it is
  // bottom-up when the header is. With bits kept apart the surface stays top-down, and the
  // format's row order is dealt with when rows are encoded and decoded.
  auto surface = Surface::Create(f.width, f.height, false, shared && !f.topDown);
  if (!surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Bitmap>();
  b->surface = std::move(surface);
  b->dib = true;
  b->bitsPixel = f.bitCount;
  if (!shared) KeepBitsApart(*b, f, false);
  // Must follow KeepBitsApart, which writes a header of its own: the caller's header, including
  // the sign of its height, is the one GetObjectW should return. Only the image size is then
  // replaced by the computed one.
  b->header = info->bmiHeader;
  b->header.biSizeImage = DWORD(f.stride * f.height);
  // The caller keeps this pointer for the bitmap's lifetime, so neither vector may be resized or
  // reassigned after this point. For a bottom-up shared section the start of the storage is the
  // bottom row.
  if (bits) *bits = shared ? static_cast<void*>(b->surface->storage.data()) : b->apart->data.data();
  return static_cast<HBITMAP>(Make(b));
}

HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage) {
  if (!header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // The null DC makes this a 32-bit bitmap even if `dc` holds a monochrome one; `dc` serves only
  // the conversion in SetDIBits.
  HBITMAP b = CreateCompatibleBitmap(nullptr, header->biWidth, height);
  if (!b) return nullptr;
  if ((init & CBM_INIT) && bits && SetDIBits(dc, b, 0, UINT(height), bits, info, usage) == 0) {
    // The error is saved across DeleteObject, which may set one of its own.
    DWORD error = GetLastError();
    DeleteObject(b);
    SetLastError(error);
    return nullptr;
  }
  return b;
}

// A plain Lookup is enough, even for a bitmap, since only sizes, headers and pointers are read and
// no pixels. Calling with a null buffer returns the number of bytes wanted.
int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  auto o = Lookup(object);
  if (!o) return 0;
  auto give = [&](const void* data, int bytes) {
    if (!buffer) return bytes;
    if (size < bytes) bytes = size;
    std::memcpy(buffer, data, size_t(bytes));
    return bytes;
  };
  switch (o->kind) {
    case Kind::Pen: {
      auto& p = static_cast<Pen&>(*o);
      LOGPEN lp{p.style, {p.width, 0}, p.color};
      return give(&lp, sizeof lp);
    }
    case Kind::Brush: {
      auto& b = static_cast<Brush&>(*o);
      // A system-colour brush is resolved at the time of asking, so the answer follows
      // SetSysColors.
      LOGBRUSH lb{b.style, b.sysColor >= 0 ? SysColor(b.sysColor) : b.color,
                  b.style == BS_HATCHED ? ULONG_PTR(b.hatch) : reinterpret_cast<ULONG_PTR>(b.patternBitmap)};
      return give(&lb, sizeof lb);
    }
    case Kind::Bitmap: {
      auto& b = static_cast<Bitmap&>(*o);
      DIBSECTION ds{};
      ds.dsBm.bmWidth = b.surface->width;
      ds.dsBm.bmHeight = b.surface->height;
      ds.dsBm.bmWidthBytes = b.apart ? LONG(b.apart->format.stride) : BitmapWidthBytes(b);
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = WORD(b.bitsPixel);
      if (b.dib) {
        ds.dsBm.bmBits = b.apart ? static_cast<void*>(b.apart->data.data()) : b.surface->storage.data();
        ds.dsBmih = b.header;
        // The full DIBSECTION goes out only to a buffer that can hold all of it. A smaller or null
        // buffer is treated as a request for the BITMAP alone.
        if (buffer && size >= int(sizeof ds)) return give(&ds, sizeof ds);
      }
      return give(&ds.dsBm, sizeof ds.dsBm);
    }
    case Kind::Font:
      return FontObjectInfo(*o, size, buffer);
    case Kind::Palette: {
      WORD count = WORD(static_cast<Palette&>(*o).entries.size());
      return give(&count, sizeof count);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  auto b = LookupBitmap(bitmap);
  if (!b) return 0;
  const Surface& s = *b->surface;
  if (b->apart) {
    // A section's bits as they are, top row first.
    const DibFormat& f = b->apart->format;
    LONG total = LONG(f.stride * f.height);
    if (!bits) return total;
    LONG written = 0;
    // Only whole rows are copied: with a stride of 4 and a size of 10, two rows go out and 8 is
    // returned. The source row is turned round for bottom-up sections.
    for (int y = 0; y < f.height && written + LONG(f.stride) <= size; ++y, written += LONG(f.stride))
      std::memcpy(static_cast<uint8_t*>(bits) + written,
                  b->apart->data.data() + size_t(f.topDown ? y : f.height - 1 - y) * f.stride, f.stride);
    return written;
  }
  LONG rowBytes = BitmapWidthBytes(*b);
  LONG total = rowBytes * s.height;
  if (!bits) return total;
  auto* out = static_cast<uint8_t*>(bits);
  LONG written = 0;
  for (int y = 0; y < s.height && written + rowBytes <= size; ++y, written += rowBytes) {
    uint8_t* row = out + written;
    if (b->bitsPixel == 1) {
      // Bits are only ORed in below, so the row is cleared first; this also zeroes the padding
      // bits. Monochrome pixels are 0 or 0x00FFFFFF, so the lowest bit alone tells black from
      // white.
      std::memset(row, 0, size_t(rowBytes));
      for (int x = 0; x < s.width; ++x)
        if (s.Row(y)[x] & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    } else {
      std::memcpy(row, s.Row(y), size_t(rowBytes));
    }
  }
  return written;
}

BOOL WINAPI GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size) {
  if (!LookupBitmap(bitmap) || !size) return FALSE;
  *size = {0, 0};  // nobody sets a dimension
  return TRUE;
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palNumEntries == 0 || palette->palVersion != 0x300) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Palette>();
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(Make(p));
}

HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
  auto d = LookupDc(dc);
  // The palette is looked up only when the DC was found, so the error left behind belongs to the
  // first bad argument.
  auto p = d ? LookupAs<Palette>(palette, Kind::Palette) : nullptr;
  if (!p) return nullptr;
  HPALETTE old = static_cast<HPALETTE>(d->state.palette->handle);
  d->state.palette = p;
  return old;
}

UINT WINAPI RealizePalette(HDC dc) {
  if (!LookupDc(dc)) return GDI_ERROR;
  // A true-colour device has no system palette to map entries into.
  return 0;
}

UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  auto p = LookupAs<Palette>(palette, Kind::Palette);
  if (!p) return 0;
  UINT size = UINT(p->entries.size());
  if (!entries) return size;
  if (start >= size) return 0;
  // The test above keeps `size - start` from wrapping round. With 256 entries, start 250 and count
  // 10, the count becomes 6.
  count = std::min(count, size - start);
  std::copy_n(p->entries.begin() + start, count, entries);
  return count;
}

BOOL WINAPI GdiFlush() { return TRUE; }

// Puts an object into the DC's state and returns the handle of the one it replaces. The state's
// own reference keeps the object alive from then on. The returned handle may already have been
// ended by DeleteObject while its object was still selected.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  auto d = LookupDc(dc);
  if (!d) return nullptr;
  // A plain Lookup, because this reference may be stored in the DC; one from LookupBitmap would
  // keep the bits in use for as long as the bitmap stayed selected.
  auto o = Lookup(object);
  if (!o) return nullptr;
  auto& s = d->state;
  switch (o->kind) {
    case Kind::Pen: {
      HGDIOBJ old = s.pen->handle;
      s.pen = std::static_pointer_cast<Pen>(o);
      return old;
    }
    case Kind::Brush: {
      HGDIOBJ old = s.brush->handle;
      s.brush = std::static_pointer_cast<Brush>(o);
      return old;
    }
    case Kind::Font: {
      HGDIOBJ old = s.font ? s.font->handle : nullptr;
      s.font = o;
      return old;
    }
    case Kind::Bitmap: {
      auto b = std::static_pointer_cast<Bitmap>(o);
      // A bitmap belongs to at most one DC at a time, and only memory DCs take one. Selecting it
      // again into the DC that already holds it is allowed.
      if (!d->memory || (b->selectedIn && b->selectedIn != d.get())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      HGDIOBJ old = s.bitmap->handle;
      SelectBitmap(*d, b);
      return old;
    }
    case Kind::Region: {
      // Regions are not held by reference like the rest: the work goes to SelectClipRgn, and the
      // result is the kind of region as a number, not an earlier handle.
      int kind = SelectClipRgn(dc, static_cast<HRGN>(object));
      return kind == ERROR ? HGDI_ERROR : reinterpret_cast<HGDIOBJ>(intptr_t(kind));
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  auto o = Lookup(object);
  if (!o || o->kind == Kind::Dc || o->kind == Kind::Icon || o->kind == Kind::ImageList) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Deleting a stock object reports success and does nothing, so callers need not tell stock
  // handles from their own.
  if (o->stock) return TRUE;
  if (o->kind == Kind::Bitmap && static_cast<Bitmap&>(*o).selectedIn) {
    // A bitmap selected into a DC stays until it is selected out.
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // A pen, brush or font still selected lives on in its DC until replaced.
  Remove(object);
  return TRUE;
}

// Returns the handle stored in the selected object. After DeleteObject on a selected pen, brush or
// font, that handle is still returned although Lookup no longer finds it.
HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type) {
  auto d = LookupDc(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN:
      return d->state.pen->handle;
    case OBJ_BRUSH:
      return d->state.brush->handle;
    case OBJ_PAL:
      return d->state.palette->handle;
    case OBJ_FONT:
      return d->state.font ? d->state.font->handle : nullptr;
    case OBJ_BITMAP:
      return d->state.bitmap ? d->state.bitmap->handle : nullptr;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

}  // extern "C"
