// Pictures out: surfaces written as PNG files, and BMP files read in.
#include <png.h>

#include <cstdio>

#include "internal.h"
#include "plat/gdi.h"

namespace {

using namespace plat::gdi;

// libpng's errors jump back here with longjmp; nothing in this frame
// changes after setjmp.
bool Encode(png_structp png, png_infop info, FILE* file, int width, int height, png_bytep* rows) {
  // setjmp returns zero when first called and nonzero when a libpng error lands here, so a failure
  // at any step below becomes a plain false. It has to come before those steps.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// The rows are built before libpng runs: its errors jump out with longjmp,
// past anything that would need destroying.
bool WriteSurface(const Surface& s, const std::string& path) {
  // Packed RGB, three bytes a pixel without row padding. The size_t cast comes first so that the
  // product is not computed in int.
  std::vector<uint8_t> pixels(size_t(s.width) * s.height * 3);
  std::vector<png_bytep> rows(size_t(s.height));
  for (int y = 0; y < s.height; ++y) {
    uint8_t* out = pixels.data() + size_t(y) * s.width * 3;
    rows[size_t(y)] = out;
    const uint32_t* in = s.Row(y);
    for (int x = 0; x < s.width; ++x) {
      uint32_t p = in[x];
      // The top byte of a surface pixel is dropped and red goes first: 0x00112233 becomes the
      // bytes 11, 22, 33.
      out[3 * x] = uint8_t(p >> 16), out[3 * x + 1] = uint8_t(p >> 8), out[3 * x + 2] = uint8_t(p);
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Null handlers leave libpng's default error handling in place, which is the longjmp that Encode
  // catches.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info stands for either creation having failed, and Encode is then skipped.
  bool ok = info && Encode(png, info, file, s.width, s.height, rows.data());
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // Buffered bytes may reach the disk no earlier than fclose, so a full disk can show up here
  // first.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    // A half-written picture is not left behind.
    std::remove(path.c_str());
    SetLastError(ERROR_WRITE_FAULT);
  }
  return ok;
}

}  // namespace

namespace plat {

bool WriteDcPng(HDC dc, const std::string& path) {
  auto d = LookupDc(dc);
  if (!d) return false;
  if (!d->surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return WriteSurface(*d->surface, path);
}

bool WriteBitmapPng(HBITMAP bitmap, const std::string& path) {
  auto b = LookupBitmap(bitmap);
  return b && WriteSurface(*b->surface, path);
}

HBITMAP ReadBmp(const uint8_t* data, size_t size) {
  auto surface = DecodeBmpFile(data, size);
  if (!surface) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto b = std::make_shared<Bitmap>();
  b->surface = std::move(surface);
  b->dib = true;
  // The header describes the surface as decoded, 32 bits a pixel, not the file's own format. A 3
  // by 2 picture gets an image size of 3 * 4 * 2 = 24 bytes.
  b->header = {sizeof(BITMAPINFOHEADER),
               b->surface->width,
               b->surface->height,
               1,
               32,
               BI_RGB,
               DWORD(b->surface->width * 4 * b->surface->height),
               0,
               0,
               0,
               0};
  return static_cast<HBITMAP>(Insert(b));
}

}  // namespace plat
