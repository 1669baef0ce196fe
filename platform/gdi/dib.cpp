// The DIB calls: bitmaps read out as DIB bits and written from them.
#include <algorithm>

#include "internal.h"

using namespace plat::gdi;

namespace {

// The bitmap row a DIB scan line lands on (scan line 0 is the bottom row
// of a bottom-up DIB).
int RowOf(const DibFormat& f, int height, UINT scan) { return f.topDown ? int(scan) : height - 1 - int(scan); }

// The colours of a palette DIB that GetDIBits gives: a section's own table
// at its own depth, else black and white for one bit, the sixteen standard
// colours for four, and those, a 6x6x6 cube and greys for eight. As
// DIB_PAL_COLORS, the table is indices into the DC's palette.
bool WriteColorTable(const Dc& d, const Bitmap& b, LPBITMAPINFO info, UINT usage) {
  const int bits = info->bmiHeader.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const size_t count = size_t(1) << bits;
  if (usage == DIB_PAL_COLORS) {
    auto* indices = reinterpret_cast<WORD*>(info->bmiColors);
    size_t entries = std::max<size_t>(1, d.state.palette->entries.size());
    for (size_t i = 0; i < count; ++i) indices[i] = WORD(i % entries);
    return true;
  }
  std::vector<uint32_t> table;
  if (b.apart && b.apart->format.bitCount == bits) {
    table = b.apart->format.colors;
  } else if (bits == 1) {
    table = {0x000000, 0xFFFFFF};
  } else {
    static const uint32_t kStandard[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    table.assign(kStandard, kStandard + 16);
    if (bits == 8) {
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int bl = 0; bl < 6; ++bl)
            table.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(bl * 51));
      for (int i = 1; table.size() < count; ++i) table.push_back(uint32_t(i * 10) * 0x010101);
    }
  }
  table.resize(count, 0);
  for (size_t i = 0; i < count; ++i)
    info->bmiColors[i] = RGBQUAD{BYTE(table[i]), BYTE(table[i] >> 8), BYTE(table[i] >> 16), 0};
  return true;
}

}  // namespace

extern "C" {

int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  auto d = LookupDc(dc);
  auto b = d ? LookupBitmap(bitmap) : nullptr;
  if (!b) return 0;
  if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
      (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Surface& s = *b->surface;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount == 0) {
    // Asked only for the bitmap's own format.
    h.biWidth = s.width;
    h.biHeight = s.height;
    h.biPlanes = 1;
    h.biBitCount = WORD(b->bitsPixel);
    h.biCompression = b->apart ? b->apart->format.compression : BI_RGB;
    h.biSizeImage = DWORD((size_t(s.width) * b->bitsPixel + 31) / 32 * 4 * s.height);
    h.biClrUsed = 0;
    return s.height;
  }
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) {
    SetLastError(ERROR_NOT_SUPPORTED);  // compressed output is not built
    return 0;
  }
  if (h.biBitCount <= 8 && !WriteColorTable(*d, *b, info, usage)) return 0;
  DibFormat f;
  h.biClrUsed = 0;
  if (h.biCompression == BI_BITFIELDS) h.biCompression = BI_RGB;  // the masks are the standard ones
  // The table just written, read back as the encoder's.
  if (!ReadDibHeader(info, SIZE_MAX, usage, d->state.palette.get(), f)) return 0;
  h.biSizeImage = DWORD(f.stride * f.height);
  if (!bits) return s.height;
  std::vector<uint32_t> line(size_t(f.width), 0);
  auto* out = static_cast<uint8_t*>(bits);
  int copied = 0;
  for (UINT scan = start; scan < start + lines && scan < UINT(f.height); ++scan, ++copied) {
    int y = RowOf(f, s.height, scan);
    std::fill(line.begin(), line.end(), 0);
    if (y >= 0 && y < s.height) std::copy_n(s.Row(y), std::min(s.width, f.width), line.data());
    EncodeDibRow(f, line.data(), out + size_t(copied) * f.stride, s.mono);
  }
  return copied;
}

int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                     UINT usage) {
  std::shared_ptr<Dc> d;
  if (dc && !(d = LookupDc(dc))) return 0;
  auto b = LookupBitmap(bitmap);
  if (!b) return 0;
  DibFormat f;
  if (!bits || !info || !ReadDibHeader(info, SIZE_MAX, usage, d ? d->state.palette.get() : nullptr, f)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Surface& s = *b->surface;
  auto* in = static_cast<const uint8_t*>(bits);
  auto store = [&](int y, const uint32_t* line) {
    if (y < 0 || y >= s.height) return;
    uint32_t* row = s.Row(y);
    for (int x = 0; x < std::min(s.width, f.width); ++x) row[x] = s.mono ? MonoOf(ToColor(line[x])) : line[x];
  };
  if (f.compression == BI_RLE4 || f.compression == BI_RLE8) {
    // Compressed bits are the whole picture, as long as the header says.
    auto whole = Surface::Create(f.width, f.height, false);
    if (!whole || !info->bmiHeader.biSizeImage || !DecodeDibImage(f, in, info->bmiHeader.biSizeImage, *whole)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    for (int y = 0; y < f.height; ++y) store(y, whole->Row(y));
    return f.height;
  }
  std::vector<uint32_t> line(size_t(f.width));
  int copied = 0;
  for (UINT scan = start; scan < start + lines && scan < UINT(f.height); ++scan, ++copied) {
    DecodeDibRow(f, in + size_t(copied) * f.stride, line.data());
    store(RowOf(f, f.height, scan), line.data());
  }
  return copied;
}

}  // extern "C"
