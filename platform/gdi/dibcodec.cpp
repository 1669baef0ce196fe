// Device-independent bitmaps and image files: headers read with every
// size checked, rows decoded to and encoded from the 32-bit surface format,
// icon and cursor directories. Nothing here touches a handle, so the fuzz
// target builds it alone.
#include <png.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "internal.h"

namespace plat::gdi {

// Turns DIB headers, bitmap files, packed DIBs and icon images into 32-bit surfaces, and encodes
// surface rows back into DIB scan lines. ReadDibHeader comes first: it checks the header and fills
// the DibFormat that the row decoder and encoder then index by without checks of their own. The
// whole-picture readers locate the bits, create a surface of the format's size and hand both to
// DecodeDibImage, which expands runs or decodes row by row. For icons, the directory lists the
// images, BestEntry picks one, and DecodeIconDib gives its colours and mask. No state is kept
// between calls.
std::shared_ptr<Surface> Surface::Create(int width, int height, bool mono, bool bottomUp) {
  // Both sides are bounded before the product is taken in 64 bits, so neither it nor the sizes
  // below can overflow.
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
      int64_t(width) * height > kMaxBitmapPixels)
    return nullptr;
  auto s = std::make_shared<Surface>();
  s->width = width;
  s->height = height;
  s->mono = mono;
  s->storage.resize(size_t(width) * height);  // zeroed by its allocator
  auto* bytes = reinterpret_cast<uint8_t*>(s->storage.data());
  ptrdiff_t rowBytes = ptrdiff_t(width) * 4;
  // Bottom-up storage starts at the last row in memory and steps backwards: at 3 by 2 pixels the
  // base is 12 bytes in and the stride is -12.
  s->base = bottomUp ? bytes + (height - 1) * rowBytes : bytes;
  s->stride = bottomUp ? -rowBytes : rowBytes;
  return s;
}

uint32_t MonoOf(COLORREF c) {
  // The weights add up to 100, so luma runs from 0 to 25500 and the threshold is a grey of 128.
  // Grey 127 gives 12700 and turns black; pure green gives 15045 and turns white.
  int luma = GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11;
  return luma >= 12800 ? kMonoWhite : 0;
}

namespace {

// Built byte by byte, so the pointer needs no alignment and the order is little-endian on any
// host.
uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A channel under a bit mask, scaled to eight bits.
uint32_t Channel(uint32_t value, uint32_t mask) {
  // A missing mask reads as zero; without this, the shift below would be the full 32 bits, which
  // is undefined.
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  uint32_t v = (value & mask) >> shift;
  // Wider channels keep their top eight bits. The mask is taken as one unbroken run of bits, since
  // only its lowest bit and its bit count are used.
  if (bits >= 8) return v >> (bits - 8);
  uint32_t max = (1u << bits) - 1;
  // Rounded to nearest, so that full scale reaches 255: in five bits, 31 gives 255 and 16 gives
  // (4080 + 15) / 31 = 132.
  return (v * 255 + max / 2) / max;
}

// An eight-bit channel scaled into a bit mask.
uint32_t Pack(uint32_t value, uint32_t mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  // Callers shift a whole pixel down, so the channels above this one must be cut off.
  value &= 0xFF;
  // The reverse of Channel, also rounded: 132 into five bits is (4092 + 127) / 255 = 16.
  uint32_t v = bits >= 8 ? value << (bits - 8) : (value * ((1u << bits) - 1) + 127) / 255;
  return (v << shift) & mask;
}

}  // namespace

// `size` is how many bytes may be read from `info`. On failure the last error is set and `f` may
// be partly filled, so callers must drop it.
bool ReadDibHeader(const BITMAPINFO* info, size_t size, UINT usage, const Palette* palette, DibFormat& f) {
  auto fail = [] {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  };
  if (size < 4) return fail();
  auto* bytes = reinterpret_cast<const uint8_t*>(info);
  uint32_t headerSize = Read32(bytes);
  // The claimed header must fit before its fields are read; the branches below then accept only
  // sizes that hold the fields they use.
  if (headerSize > size) return fail();
  int64_t width, height;
  uint32_t planes, clrUsed = 0;
  size_t entrySize = 4;
  // The core header has unsigned 16-bit sides, so it is never top-down, and its colour entries are
  // three bytes.
  if (headerSize == sizeof(BITMAPCOREHEADER)) {
    width = Read16(bytes + 4);
    height = Read16(bytes + 6);
    planes = Read16(bytes + 8);
    f.bitCount = Read16(bytes + 10);
    f.compression = BI_RGB;
    entrySize = 3;
  } else if (headerSize >= sizeof(BITMAPINFOHEADER) && headerSize <= 1024) {
    width = int32_t(Read32(bytes + 4));
    height = int32_t(Read32(bytes + 8));
    planes = Read16(bytes + 12);
    f.bitCount = Read16(bytes + 14);
    f.compression = Read32(bytes + 16);
    clrUsed = Read32(bytes + 32);
  } else {
    return fail();
  }
  f.topDown = height < 0;
  // Negated in 64 bits, so the lowest 32-bit height becomes positive and then fails the size
  // limit.
  if (height < 0) height = -height;
  if (planes != 1 || width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
      width * height > kMaxBitmapPixels)
    return fail();
  f.width = int(width);
  f.height = int(height);
  switch (f.bitCount) {
    case 1:
    case 24:
      if (f.compression != BI_RGB) return fail();
      break;
    case 4:
    case 8:
      // Each run-length format goes with one depth only: RLE4 with four bits, RLE8 with eight.
      if (f.compression != BI_RGB && f.compression != DWORD(f.bitCount == 4 ? BI_RLE4 : BI_RLE8)) return fail();
      break;
    case 16:
    case 32:
      if (f.compression != BI_RGB && f.compression != BI_BITFIELDS) return fail();
      break;
    default:
      return fail();
  }
  // Run-length pictures are bottom-up only; DecodeRle counts its lines from the bottom.
  if (f.topDown && f.compression != BI_RGB && f.compression != BI_BITFIELDS) return fail();
  size_t offset = headerSize;
  if (f.compression == BI_BITFIELDS) {
    // The masks follow a plain header and sit inside the larger ones.
    size_t at = headerSize == sizeof(BITMAPINFOHEADER) ? headerSize : sizeof(BITMAPINFOHEADER);
    if (at + 12 > size) return fail();
    for (int i = 0; i < 3; ++i) f.masks[i] = Read32(bytes + at + 4 * i);
    if (headerSize == sizeof(BITMAPINFOHEADER)) offset += 12;
  } else if (f.bitCount == 16) {
    // Sixteen bits without masks are five bits for each channel, with the top bit unused.
    f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
  } else {
    f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
  }
  f.colors.clear();
  if (f.bitCount <= 8) {
    uint32_t most = 1u << f.bitCount;
    // A count of zero stands for the full table, such as 256 entries at eight bits.
    uint32_t count = clrUsed ? clrUsed : most;
    if (count > most) return fail();
    if (usage == DIB_PAL_COLORS)
      entrySize = 2;
    else if (usage != DIB_RGB_COLORS)
      return fail();
    // The count is at most 256 and the header at most 1024 bytes, so this sum cannot wrap.
    if (offset + count * entrySize > size) return fail();
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = bytes + offset + i * entrySize;
      if (usage == DIB_PAL_COLORS) {
        uint16_t index = Read16(e);
        PALETTEENTRY pe{0, 0, 0, 0};
        // An index past the palette, or no palette at all, gives black.
        if (palette && index < palette->entries.size()) pe = palette->entries[index];
        f.colors.push_back(uint32_t(pe.peRed) << 16 | uint32_t(pe.peGreen) << 8 | pe.peBlue);
      } else {
        f.colors.push_back(uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
      }
    }
    // The true count is kept beside the padded table: decoding can look up any pixel value, while
    // NearestIndex does not choose from the padding.
    f.tableSize = count;
    f.colors.resize(most, 0);  // indices past the table read black
  }
  // Scan lines are padded to four bytes: five pixels of 24 bits are 120 bits, so (120 + 31) / 32 *
  // 4 = 16 bytes.
  f.stride = (size_t(f.width) * f.bitCount + 31) / 32 * 4;
  return true;
}

// Needs a format that passed ReadDibHeader, a full scan line in `row` and room for `f.width`
// pixels in `out`.
void DecodeDibRow(const DibFormat& f, const uint8_t* row, uint32_t* out) {
  for (int x = 0; x < f.width; ++x) {
    switch (f.bitCount) {
      case 1:
        // The leftmost pixel is the highest bit of its byte.
        out[x] = f.colors[(row[x / 8] >> (7 - x % 8)) & 1];
        break;
      case 4:
        // The even pixel is the high half of the byte, the odd one the low half.
        out[x] = f.colors[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
        break;
      case 8:
        out[x] = f.colors[row[x]];
        break;
      case 24:
        // The bytes lie blue, green, red.
        out[x] = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
        break;
      case 16: {
        uint32_t v = Read16(row + 2 * x);
        out[x] = Channel(v, f.masks[0]) << 16 | Channel(v, f.masks[1]) << 8 | Channel(v, f.masks[2]);
        break;
      }
      case 32: {
        uint32_t v = Read32(row + 4 * x);
        if (f.compression == BI_RGB)
          out[x] = v;  // the alpha byte comes along
        else
          out[x] = Channel(v, f.masks[0]) << 16 | Channel(v, f.masks[1]) << 8 | Channel(v, f.masks[2]);
        break;
      }
    }
  }
}

namespace {

// The table entry nearest a pixel (the first of equals); runs of one
// colour ask once.
uint8_t NearestIndex(const DibFormat& f, uint32_t p, uint32_t& last, uint8_t& lastIndex) {
  // The top byte takes no part in the match. It also means no pixel can equal the starting value
  // of `last`, all ones, so the first pixel of a row is always searched.
  p &= 0x00FFFFFF;
  if (p == last) return lastIndex;
  int best = 0, bestDistance = INT32_MAX;
  size_t n = std::max<size_t>(1, std::min(f.tableSize, f.colors.size()));
  // An exact match has distance zero and ends the search early.
  for (size_t i = 0; i < n && bestDistance; ++i) {
    uint32_t c = f.colors[i];
    int dr = int((c >> 16) & 0xFF) - int((p >> 16) & 0xFF), dg = int((c >> 8) & 0xFF) - int((p >> 8) & 0xFF),
        db = int(c & 0xFF) - int(p & 0xFF);
    int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) bestDistance = distance, best = int(i);
  }
  last = p;
  lastIndex = uint8_t(best);
  return lastIndex;
}

}  // namespace

void EncodeDibRow(const DibFormat& f, const uint32_t* in, uint8_t* row, bool mono) {
  // The 1-bit and 4-bit cases OR their pixels in, so the row must start at zero; this clears the
  // padding too.
  std::memset(row, 0, f.stride);
  uint32_t last = 0xFFFFFFFF;
  uint8_t lastIndex = 0;
  for (int x = 0; x < f.width; ++x) {
    uint32_t p = in[x];
    switch (f.bitCount) {
      case 1: {
        // The nearer of the two table colours.
        auto dist = [&](uint32_t c) {
          int dr = int((c >> 16) & 0xFF) - int((p >> 16) & 0xFF), dg = int((c >> 8) & 0xFF) - int((p >> 8) & 0xFF),
              db = int(c & 0xFF) - int(p & 0xFF);
          return dr * dr + dg * dg + db * db;
        };
        // A mono surface gives its low bit directly, whatever the table holds. Otherwise colour 1
        // must be strictly nearer, so a tie goes to colour 0.
        bool one = mono ? (p & 1) : dist(f.colors[1]) < dist(f.colors[0]);
        if (one) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        break;
      }
      case 4:
      case 8: {
        uint8_t index = NearestIndex(f, p, last, lastIndex);
        if (f.bitCount == 8)
          row[x] = index;
        else
          row[x / 2] |= uint8_t(x % 2 ? index : index << 4);
        break;
      }
      case 16: {
        uint32_t v = Pack(p >> 16, f.masks[0]) | Pack(p >> 8, f.masks[1]) | Pack(p, f.masks[2]);
        row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
        break;
      }
      case 24:
        row[3 * x] = uint8_t(p), row[3 * x + 1] = uint8_t(p >> 8), row[3 * x + 2] = uint8_t(p >> 16);
        break;
      case 32:
        // Without masks the pixel is copied whole, top byte included; with masks only the three
        // channels are packed.
        if (f.compression == BI_BITFIELDS)
          p = Pack(p >> 16, f.masks[0]) | Pack(p >> 8, f.masks[1]) | Pack(p, f.masks[2]);
        std::memcpy(row + 4 * x, &p, 4);
        break;
    }
  }
}

namespace {

// Run-length encoded bits (bottom-up): runs of one index (two alternating
// ones for four bits), absolute runs padded to a word, line ends, deltas and
// the end of the picture. Pixels the runs skip keep what `out` holds.
bool DecodeRle(const DibFormat& f, const uint8_t* data, size_t size, Surface& out) {
  const bool four = f.compression == BI_RLE4;
  int x = 0, scan = 0;
  size_t at = 0;
  auto put = [&](uint32_t index) {
    // Pixels outside the picture are dropped but still move `x`, so a run that is too long does
    // not wrap onto the next line.
    if (x < f.width && scan < f.height) out.Row(f.height - 1 - scan)[x] = f.colors[index];
    ++x;
  };
  while (at + 2 <= size && scan < f.height) {
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count) {
      // For four bits, a count of 5 with the value 0x12 gives the indices 1, 2, 1, 2, 1.
      for (int i = 0; i < count; ++i) put(four ? (i % 2 ? value & 0xF : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0, ++scan;
    } else if (value == 1) {  // end of the picture
      return true;
    } else if (value == 2) {  // move right and up
      if (at + 2 > size) return false;
      x += data[at], scan += data[at + 1];
      at += 2;
    } else {  // `value` pixels as they are
      const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
      // The loop condition keeps `at` within `size`, so the subtraction cannot wrap.
      if (bytes > size - at) return false;
      for (int i = 0; i < value; ++i)
        put(four ? (i % 2 ? data[at + i / 2] & 0xF : data[at + i / 2] >> 4) : data[at + i]);
      // Absolute runs take an even number of bytes: five 4-bit pixels need 3 and skip 4. If the
      // last pad byte is absent, `at` passes the end and the loop stops.
      at += (bytes + 1) & ~size_t(1);
    }
  }
  // Bits that end without their end mark still give what they hold.
  return true;
}

}  // namespace

// The surface must have exactly the size in the format. Uncompressed bits must all be present
// before a row is written, while a run-length picture may end early.
bool DecodeDibImage(const DibFormat& f, const uint8_t* bits, size_t size, Surface& out) {
  if (out.width != f.width || out.height != f.height) return false;
  if (f.compression == BI_RLE4 || f.compression == BI_RLE8) return DecodeRle(f, bits, size, out);
  if (f.stride * f.height > size) return false;
  for (int scan = 0; scan < f.height; ++scan)
    DecodeDibRow(f, bits + size_t(scan) * f.stride, out.Row(f.topDown ? scan : f.height - 1 - scan));
  return true;
}

std::shared_ptr<Surface> DecodeBmpFile(const uint8_t* data, size_t size) {
  constexpr size_t kFileHeader = 14;
  // Room for the file header and the size field of the DIB header behind it.
  if (!data || size < kFileHeader + 4 || data[0] != 'B' || data[1] != 'M') return nullptr;
  uint32_t offBits = Read32(data + 10);
  DibFormat f;
  // The header and colour table lie before the bits, the bits inside the file.
  if (offBits < kFileHeader || offBits > size ||
      !ReadDibHeader(reinterpret_cast<const BITMAPINFO*>(data + kFileHeader), offBits - kFileHeader, DIB_RGB_COLORS,
                     nullptr, f))
    return nullptr;
  // Compressed bits are as long as the header says, within the file.
  size_t bitsSize = size - offBits;
  uint32_t sizeImage = Read32(data + kFileHeader + 20);
  if ((f.compression == BI_RLE4 || f.compression == BI_RLE8) && sizeImage)
    bitsSize = std::min<size_t>(bitsSize, sizeImage);
  // Stored bottom-up, in the order in which a bottom-up file keeps its rows. The surface starts
  // zeroed, so pixels that runs skip stay 0.
  auto s = Surface::Create(f.width, f.height, false, true);
  if (!s || !DecodeDibImage(f, data + offBits, bitsSize, *s)) return nullptr;
  return s;
}

// A packed DIB has no offset to its bits, so their place is worked out from the header, masks and
// colour table before them.
std::shared_ptr<Surface> DecodePackedDib(const uint8_t* data, size_t size) {
  DibFormat f;
  if (!data || !ReadDibHeader(reinterpret_cast<const BITMAPINFO*>(data), size, DIB_RGB_COLORS, nullptr, f))
    return nullptr;
  uint32_t headerSize = Read32(data);
  size_t entries = 0;
  // ReadDibHeader has already refused a count beyond what the depth allows. With 16 colours after
  // a 40-byte header, the bits start at 40 + 16 * 4 = 104.
  if (f.bitCount <= 8) entries = headerSize >= 40 && Read32(data + 32) ? Read32(data + 32) : 1u << f.bitCount;
  size_t offBits =
      headerSize + (headerSize == 40 && f.compression == BI_BITFIELDS ? 12 : 0) + entries * (headerSize == 12 ? 3 : 4);
  if (offBits > size) return nullptr;
  auto s = Surface::Create(f.width, f.height, false, true);
  if (!s || !DecodeDibImage(f, data + offBits, size - offBits, *s)) return nullptr;
  return s;
}

// A group's 14-byte records end in a resource id, a file's 16-byte records in an offset. On false,
// `entries` may hold the records read so far.
bool ReadIconDirectory(const uint8_t* data, size_t size, bool group, std::vector<IconEntry>& entries, bool& cursor) {
  entries.clear();
  if (!data || size < 6 || Read16(data) != 0) return false;
  int type = Read16(data + 2);
  if (type != 1 && type != 2) return false;
  cursor = type == 2;
  size_t count = Read16(data + 4), entrySize = group ? 14 : 16;
  if (count == 0 || 6 + count * entrySize > size) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * entrySize;
    IconEntry entry;
    if (group && cursor) {
      entry.width = Read16(e);
      entry.height = Read16(e + 2) / 2;  // a cursor group counts the mask too
      entry.bitCount = Read16(e + 6);
    } else {
      // A side is one byte here, and zero stands for 256.
      entry.width = e[0] ? e[0] : 256;
      entry.height = e[1] ? e[1] : 256;
      entry.bitCount = Read16(e + 6);
      // A cursor file keeps the hotspot where an icon keeps its planes and depth, so the depth is
      // left at 0.
      if (!group && cursor) entry.hotspot = {LONG(Read16(e + 4)), LONG(Read16(e + 6))}, entry.bitCount = 0;
    }
    entry.size = Read32(e + 8);
    if (group) {
      entry.id = Read16(e + 12);
    } else {
      entry.offset = Read32(e + 12);
      // Comparing with what remains after the offset avoids a sum that could wrap. Group records
      // name another resource, so there is no range to check.
      if (entry.offset > size || entry.size > size - entry.offset) return false;
    }
    entries.push_back(entry);
  }
  return true;
}

// Returns 0 for an empty list too, so callers must check for that before using the index.
size_t BestEntry(const std::vector<IconEntry>& entries, int cx, int cy) {
  size_t best = 0;
  int64_t bestScore = INT64_MAX;
  for (size_t i = 0; i < entries.size(); ++i) {
    const IconEntry& e = entries[i];
    // A zero side asks for the first entry's size.
    int w = cx ? cx : entries[0].width, h = cy ? cy : entries[0].height;
    // The nearest size first, then the deepest colour.
    int64_t score = int64_t(std::abs(e.width - w) + std::abs(e.height - h)) * 1000 - e.bitCount;
    // Asked for 32 by 32, a 4-bit image of that size scores -4 and a 32-bit one of 48 by 48 scores
    // 31968, so the first wins. Equal scores keep the earlier entry.
    if (score < bestScore) bestScore = score, best = i;
  }
  return best;
}

namespace {

// A PNG-compressed icon image (as icons of 256 pixels hold them): straight
// alpha, transparent where the alpha is zero. libpng's simplified reader
// keeps its errors to itself, so nothing jumps past this frame.
bool DecodeIconPng(const uint8_t* data, size_t size, IconImage& out) {
  constexpr png_uint_32 kMaxSide = 1024;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // The side limit is checked before anything is allocated for the pixels.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return false;
  }
  // BGRA bytes read as a little-endian word have alpha on top and blue at the bottom, as the
  // surface's pixels do. libpng can therefore write straight into the storage, which is top-down
  // here.
  image.format = PNG_FORMAT_BGRA;
  const int w = int(image.width), h = int(image.height);
  out.color = Surface::Create(w, h, false);
  out.mask = Surface::Create(w, h, true);
  if (!out.color || !out.mask ||
      !png_image_finish_read(&image, nullptr, out.color->storage.data(), png_int_32(w * 4), nullptr)) {
    png_image_free(&image);
    return false;
  }
  // Set for every PNG, even a fully opaque one; the mask is derived from the alpha below.
  out.alpha = true;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.mask->Row(y)[x] = (out.color->Row(y)[x] >> 24) ? 0 : kMonoWhite;
  return true;
}

}  // namespace

bool DecodeIconDib(const uint8_t* data, size_t size, IconImage& out) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return false;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodeIconPng(data, size, out);
  // The header counts the image and its AND mask: half the height is the image.
  std::vector<uint8_t> header(data, data + std::min<size_t>(size, 40 + 256 * 4));
  int32_t height = int32_t(Read32(header.data() + 8));
  // Only the 40-byte header is taken, with a positive, even height: 64 in the header means an
  // image 32 high.
  if (Read32(header.data()) != 40 || height <= 0 || height % 2) return false;
  height /= 2;
  // The halved height goes into the copy, since the caller's data is const; ReadDibHeader then
  // checks the image's real size.
  for (int i = 0; i < 4; ++i) header[8 + i] = uint8_t(uint32_t(height) >> (8 * i));
  DibFormat f;
  if (!ReadDibHeader(reinterpret_cast<const BITMAPINFO*>(header.data()), header.size(), DIB_RGB_COLORS, nullptr, f))
    return false;
  if (f.compression == BI_RLE4 || f.compression == BI_RLE8) return false;  // icon images are never compressed
  size_t table = f.bitCount <= 8 ? f.colors.size() * 4 : 0;
  uint32_t clrUsed = Read32(data + 32);
  // A shorter table moves the bits forward, though `f.colors` is padded to the full count.
  if (f.bitCount <= 8 && clrUsed) table = size_t(clrUsed) * 4;
  size_t offBits = 40 + table + (f.compression == BI_BITFIELDS ? 12 : 0);
  size_t maskStride = (size_t(f.width) + 31) / 32 * 4;
  // Colour bits that are cut short fail the image, but a missing or short mask only leaves every
  // pixel opaque.
  if (offBits > size || f.stride * f.height > size - offBits) return false;
  size_t maskAt = offBits + f.stride * f.height;
  bool hasMask = maskStride * f.height <= size - maskAt;
  out.color = Surface::Create(f.width, f.height, false);
  out.mask = Surface::Create(f.width, f.height, true);
  if (!out.color || !out.mask) return false;
  out.alpha = false;
  for (int scan = 0; scan < f.height; ++scan) {
    int y = f.height - 1 - scan;
    DecodeDibRow(f, data + offBits + size_t(scan) * f.stride, out.color->Row(y));
    uint32_t* m = out.mask->Row(y);
    for (int x = 0; x < f.width; ++x) {
      bool transparent = hasMask && ((data[maskAt + scan * maskStride + x / 8] >> (7 - x % 8)) & 1);
      m[x] = transparent ? kMonoWhite : 0;
      // One pixel with a non-zero top byte makes this an alpha image; a 32-bit image whose top
      // bytes are all zero relies on its mask alone.
      if (f.bitCount == 32 && (out.color->Row(y)[x] >> 24)) out.alpha = true;
    }
  }
  if (f.bitCount != 32)
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) out.color->Row(y)[x] &= 0x00FFFFFF;
  return true;
}

}  // namespace plat::gdi
