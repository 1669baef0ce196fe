// Palette DIBs (sections and DIB bits of 1, 4 and 8 bits, DIB_PAL_COLORS),
// run-length encoded bitmaps, PNG-compressed icon images, and the mapping
// modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

// A BITMAPINFO with room for a full colour table.
struct Info {
  BITMAPINFOHEADER h;
  RGBQUAD colors[256];
  BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

Info Header(int width, int height, int bits, std::vector<COLORREF> table, DWORD compression = BI_RGB) {
  Info info{};
  info.h = {sizeof(BITMAPINFOHEADER), width, height, 1, WORD(bits), compression, 0, 0, 0, DWORD(table.size()), 0};
  for (size_t i = 0; i < table.size(); ++i)
    info.colors[i] = RGBQUAD{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
  return info;
}

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

TEST(GdiPalette, SectionsOfPaletteFormatsFollowTheirBits) {
  HDC dc = CreateCompatibleDC(nullptr);
  struct Case {
    int bits;
    size_t stride;  // bytes of a 5-pixel row
  };
  for (Case c : {Case{1, 4}, Case{4, 4}, Case{8, 8}}) {
    SCOPED_TRACE(c.bits);
    std::vector<COLORREF> table = {kWhite, kRed};
    if (c.bits > 1) table = {kWhite, kRed, kGreen, kBlue};
    Info info = Header(5, 2, c.bits, table);  // bottom-up
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(dib, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits);
    EXPECT_EQ(size_t(ds.dsBm.bmWidthBytes), c.stride);
    HGDIOBJ old = SelectObject(dc, dib);
    EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);  // zero bits are the first colour
    // The caller writes index 1 at the bottom left; GDI sees it.
    auto* b = static_cast<uint8_t*>(bits);
    b[0] = c.bits == 1 ? 0x80 : c.bits == 4 ? 0x10 : 1;
    EXPECT_EQ(GetPixel(dc, 0, 1), kRed);
    // GDI draws; the bits hold the nearest colour's index.
    SetPixel(dc, 4, 0, RGB(250, 10, 10));  // top row: the second row in memory
    EXPECT_EQ(GetPixel(dc, 4, 0), kRed);   // only table colours are held
    const uint8_t* top = b + c.stride;
    const uint8_t expected = c.bits == 1 ? top[0] : c.bits == 4 ? top[2] : top[4];
    EXPECT_EQ(expected, c.bits == 1 ? 0x08 : c.bits == 4 ? 0x10 : 1);
    if (c.bits > 1) {
      RECT r{1, 1, 3, 2};
      HBRUSH navy = CreateSolidBrush(RGB(0, 0, 90));
      FillRect(dc, &r, navy);
      DeleteObject(navy);
      EXPECT_EQ(GetPixel(dc, 1, 1), kBlue);  // navy's nearest of the four
    }
    // GetDIBits at the section's depth gives its own table and bits.
    Info out = Header(5, 2, c.bits, {});
    std::vector<uint8_t> copy(c.stride * 2);
    SelectObject(dc, old);
    ASSERT_EQ(GetDIBits(dc, dib, 0, 2, copy.data(), out.get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::memcmp(copy.data(), bits, copy.size()), 0);
    EXPECT_EQ(out.colors[1].rgbRed, 255);
    EXPECT_EQ(out.colors[1].rgbGreen, 0);
    DeleteObject(dib);
  }
  DeleteDC(dc);
}

TEST(GdiPalette, DibBitsThroughTablesAndPaletteIndices) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 4, 1);
  HGDIOBJ old = SelectObject(dc, bmp);
  SetPixel(dc, 0, 0, kRed);
  SetPixel(dc, 1, 0, RGB(0, 0, 130));  // navy: the standard table's dark blue
  SetPixel(dc, 2, 0, RGB(51, 102, 153));
  SetPixel(dc, 3, 0, kWhite);
  SelectObject(dc, old);
  // Eight bits out: the standard colours, the cube and greys; indices of the nearest.
  Info out = Header(4, 1, 8, {});
  uint8_t bits[4] = {};
  ASSERT_EQ(GetDIBits(dc, bmp, 0, 1, bits, out.get(), DIB_RGB_COLORS), 1);
  auto color = [&](int i) { return RGB(out.colors[i].rgbRed, out.colors[i].rgbGreen, out.colors[i].rgbBlue); };
  EXPECT_EQ(color(bits[0]), kRed);
  EXPECT_EQ(color(bits[1]), RGB(0, 0, 128));
  EXPECT_EQ(color(bits[2]), RGB(51, 102, 153));  // in the cube
  EXPECT_EQ(color(bits[3]), kWhite);
  // Four bits: the sixteen standard colours.
  Info four = Header(4, 1, 4, {});
  uint8_t nibbles[4] = {};
  ASSERT_EQ(GetDIBits(dc, bmp, 0, 1, nibbles, four.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(four.colors[nibbles[0] >> 4].rgbRed, 255);
  EXPECT_EQ(four.colors[nibbles[0] & 0xF].rgbBlue, 128);

  // DIB_PAL_COLORS: the table is indices into the DC's palette.
  struct {
    WORD version, count;
    PALETTEENTRY entries[3];
  } log{0x300, 3, {{0, 0, 0, 0}, {10, 200, 30, 0}, {250, 250, 0, 0}}};
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&log));
  HPALETTE oldPal = SelectPalette(dc, pal, FALSE);
  struct {
    BITMAPINFOHEADER h;
    WORD indices[256];  // GetDIBits writes a whole table
  } byIndex{{sizeof(BITMAPINFOHEADER), 4, 1, 1, 8, BI_RGB, 0, 0, 0, 4, 0}, {2, 1, 0, 1}};
  const uint8_t pixels[4] = {0, 1, 2, 3};
  ASSERT_EQ(SetDIBits(dc, bmp, 0, 1, pixels, reinterpret_cast<BITMAPINFO*>(&byIndex), DIB_PAL_COLORS), 1);
  old = SelectObject(dc, bmp);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(250, 250, 0));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(10, 200, 30));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 0));
  SelectObject(dc, old);
  ASSERT_EQ(GetDIBits(dc, bmp, 0, 1, bits, reinterpret_cast<BITMAPINFO*>(&byIndex), DIB_PAL_COLORS), 1);
  EXPECT_EQ(byIndex.indices[1], 1);
  EXPECT_EQ(bits[0], 2);  // yellow is palette entry 2
  EXPECT_EQ(bits[1], 1);
  // A section with DIB_PAL_COLORS takes its colours from the DC's palette.
  void* sectionBits = nullptr;
  struct {
    BITMAPINFOHEADER h;
    WORD indices[2];
  } sec{{sizeof(BITMAPINFOHEADER), 2, 1, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {1, 2}};
  HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&sec), DIB_PAL_COLORS, &sectionBits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  static_cast<uint8_t*>(sectionBits)[0] = 0x40;  // second pixel: index 1
  HDC other = CreateCompatibleDC(nullptr);
  SelectObject(other, dib);
  EXPECT_EQ(GetPixel(other, 0, 0), RGB(10, 200, 30));
  EXPECT_EQ(GetPixel(other, 1, 0), RGB(250, 250, 0));
  DeleteDC(other);
  DeleteObject(dib);
  SelectPalette(dc, oldPal, FALSE);
  DeleteObject(pal);
  DeleteObject(bmp);
  DeleteDC(dc);
}

// A BMP file around a header, a table and bits.
std::vector<uint8_t> BmpFile(const Info& info, size_t colors, const std::vector<uint8_t>& bits) {
  std::vector<uint8_t> out(14);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  const size_t header = sizeof(BITMAPINFOHEADER) + colors * 4;
  out.resize(14 + header);
  std::memcpy(out.data() + 14, &info, header);
  put32(10, uint32_t(out.size()));
  out.insert(out.end(), bits.begin(), bits.end());
  put32(2, uint32_t(out.size()));
  return out;
}

TEST(GdiPalette, RunLengthBitmapsDecode) {
  // Eight bits, 6x3, bottom-up: a run, an absolute run, a line end, a
  // delta, and the end; skipped pixels stay black.
  const std::vector<uint8_t> rle8 = {3, 1, 0, 3, 2, 3, 1, 0,  // row 0: 1 1 1 2 3 1 (absolute run padded)
                                     0, 0,                    // end of line
                                     6, 2,                    // row 1: six of colour 2
                                     0, 0,                    //
                                     0, 2, 2, 0,              // row 2: skip two pixels
                                     2, 3,                    // then two of colour 3
                                     0, 1};
  Info info = Header(6, 3, 8, {RGB(0, 0, 0), kRed, kGreen, kBlue}, BI_RLE8);
  info.h.biSizeImage = DWORD(rle8.size());
  auto file = BmpFile(info, 4, rle8);
  HBITMAP b = plat::ReadBmp(file.data(), file.size());
  ASSERT_NE(b, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  const COLORREF bottom[6] = {kRed, kRed, kRed, kGreen, kBlue, kRed};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(GetPixel(dc, x, 2), bottom[x]) << x;
  EXPECT_EQ(GetPixel(dc, 5, 1), kGreen);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), kBlue);
  EXPECT_EQ(GetPixel(dc, 4, 0), RGB(0, 0, 0));
  SelectObject(dc, old);
  DeleteObject(b);

  // Four bits: runs alternate their two nibbles; absolute runs pack two a byte.
  const std::vector<uint8_t> rle4 = {5, 0x12, 0, 3, 0x32, 0x10, 0, 1};  // 1 2 1 2 1, then 3 2 1
  Info info4 = Header(8, 1, 4, {RGB(0, 0, 0), kRed, kGreen, kBlue}, BI_RLE4);
  info4.h.biSizeImage = DWORD(rle4.size());
  HBITMAP b4 = CreateCompatibleBitmap(nullptr, 8, 1);
  ASSERT_EQ(SetDIBits(dc, b4, 0, 1, rle4.data(), info4.get(), DIB_RGB_COLORS), 1);
  old = SelectObject(dc, b4);
  const COLORREF row[8] = {kRed, kGreen, kRed, kGreen, kRed, kBlue, kGreen, kRed};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dc, x, 0), row[x]) << x;
  SelectObject(dc, old);
  DeleteObject(b4);

  // Runs that run out of data mid-way are refused, never read past the end.
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{0, 5, 1, 2}, std::vector<uint8_t>{0, 2, 1}}) {
    Info i = Header(6, 3, 8, {RGB(0, 0, 0), kRed}, BI_RLE8);
    i.h.biSizeImage = DWORD(bad.size());
    auto f = BmpFile(i, 2, bad);
    SetLastError(0);
    EXPECT_EQ(plat::ReadBmp(f.data(), f.size()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  }
  DeleteDC(dc);
}

class GdiPaletteFiles : public tests::MachineTest {};

TEST_F(GdiPaletteFiles, PngIconImagesLoad) {
  // A 48x48 picture written as PNG, then put into an icon file as its one image.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP picture = CreateCompatibleBitmap(nullptr, 48, 48);
  HGDIOBJ old = SelectObject(dc, picture);
  RECT all{0, 0, 48, 48}, inner{8, 8, 40, 40};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH blue = CreateSolidBrush(kBlue);
  FillRect(dc, &inner, blue);
  DeleteObject(blue);
  SelectObject(dc, old);
  const std::string pngPath = MachinePath("picture.png");
  ASSERT_TRUE(plat::WriteBitmapPng(picture, pngPath));
  DeleteObject(picture);
  std::string png = tests::ReadFile(pngPath);
  std::string ico = {0, 0, 1, 0, 1, 0};
  std::string entry(16, '\0');
  entry[0] = 48, entry[1] = 48, entry[4] = 1, entry[6] = 32;
  for (int i = 0; i < 4; ++i) entry[8 + i] = char(png.size() >> (8 * i)), entry[12 + i] = char(22 >> (8 * i));
  ico += entry + png;
  WriteMachineFile("drive_c/png.ico", ico);
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, L"C:\\png.ico", IMAGE_ICON, 48, 48, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(nullptr, 48, 48);
  old = SelectObject(dc, canvas);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 2, 2), kWhite);  // opaque: the PNG has no alpha channel
  EXPECT_EQ(GetPixel(dc, 20, 20), kBlue);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 48);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  // A PNG cut short is refused.
  ico.resize(ico.size() - 30);
  for (int i = 0; i < 4; ++i) ico[6 + 8 + i] = char((png.size() - 30) >> (8 * i));
  WriteMachineFile("drive_c/cut.ico", ico);
  EXPECT_EQ(LoadImageW(nullptr, L"C:\\cut.ico", IMAGE_ICON, 48, 48, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
}

TEST_F(GdiPaletteFiles, LoadedSectionsKeepThePicturesDepth) {
  // The sample bitmap: 8 x 4 at eight bits, red, blue, ... on its top row.
  HBITMAP b = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(2), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(b, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(b, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
  ASSERT_NE(ds.dsBm.bmBits, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
  EXPECT_EQ(GetPixel(dc, 1, 0), kBlue);
  // The top row is the last in memory; its first two indices differ.
  const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  EXPECT_NE(bits[3 * 8], bits[3 * 8 + 1]);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(b);
}

TEST(GdiMapping, ModesScaleAndMoveCoordinates) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 200, 200);
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  // Fixed modes at 96 DPI: y goes up, so many units to the inch.
  struct Fixed {
    int mode;
    int unitsPerInch;
  };
  for (Fixed f : {Fixed{MM_LOENGLISH, 100}, Fixed{MM_HIENGLISH, 1000}, Fixed{MM_LOMETRIC, 254},
                  Fixed{MM_HIMETRIC, 2540}, Fixed{MM_TWIPS, 1440}}) {
    SCOPED_TRACE(f.mode);
    SetMapMode(dc, f.mode);
    POINT p[2] = {{f.unitsPerInch, -f.unitsPerInch}, {f.unitsPerInch / 2, 0}};
    ASSERT_TRUE(LPtoDP(dc, p, 2));
    EXPECT_EQ(p[0].x, 96);
    EXPECT_EQ(p[0].y, 96);
    EXPECT_EQ(p[1].x, 48);
    ASSERT_TRUE(DPtoLP(dc, p, 1));
    EXPECT_EQ(p[0].x, f.unitsPerInch);
    EXPECT_EQ(p[0].y, -f.unitsPerInch);
    SIZE ext;
    // Extents stay fixed in these modes.
    EXPECT_TRUE(SetWindowExtEx(dc, 5, 5, &ext));
    GetWindowExtEx(dc, &ext);
    EXPECT_EQ(ext.cx, f.unitsPerInch);
  }
  // Anisotropic: 1000 x 1000 logical units over 200 x 100 pixels, y down.
  EXPECT_EQ(SetMapMode(dc, MM_ANISOTROPIC), MM_TWIPS);
  SetWindowExtEx(dc, 1000, 1000, nullptr);
  SetViewportExtEx(dc, 200, 100, nullptr);
  SetViewportOrgEx(dc, 10, 10, nullptr);
  POINT p{500, 500};
  LPtoDP(dc, &p, 1);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 60);
  // Drawing follows: a filled rectangle of 100 x 100 logical units is 20 x 10 pixels.
  RECT r{0, 0, 100, 100};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetMapMode(dc, MM_TEXT);
  EXPECT_EQ(GetPixel(dc, 10 - 10, 10 - 10), RGB(255, 255, 255));  // the viewport origin stays
  EXPECT_EQ(GetPixel(dc, 29 - 10, 19 - 10), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 30 - 10, 10 - 10), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 10 - 10, 20 - 10), RGB(0, 0, 0));
  SetViewportOrgEx(dc, 0, 0, nullptr);
  // Isotropic: the units stay square; the larger scale gives way.
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExtEx(dc, 100, 100, nullptr);
  SetViewportExtEx(dc, 200, 50, nullptr);
  SIZE vp;
  GetViewportExtEx(dc, &vp);
  EXPECT_EQ(vp.cx, 50);
  EXPECT_EQ(vp.cy, 50);
  // A blit between scales stretches: 10 x 10 logical is 5 x 5 pixels here.
  HDC src = CreateCompatibleDC(nullptr);
  HBITMAP red = CreateCompatibleBitmap(nullptr, 10, 10);
  HGDIOBJ srcOld = SelectObject(src, red);
  RECT all{0, 0, 10, 10};
  HBRUSH b = CreateSolidBrush(kRed);
  FillRect(src, &all, b);
  DeleteObject(b);
  ASSERT_TRUE(BitBlt(dc, 200, 200, 10, 10, src, 0, 0, SRCCOPY));
  SetMapMode(dc, MM_TEXT);
  EXPECT_EQ(GetPixel(dc, 100, 100), kRed);
  EXPECT_EQ(GetPixel(dc, 104, 104), kRed);
  EXPECT_NE(GetPixel(dc, 105, 105), kRed);
  // A region fills through the mapping too; the clip box comes back in logical units.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 2, 2, nullptr);
  SetViewportExtEx(dc, 1, 1, nullptr);
  HRGN rgn = CreateRectRgn(0, 300, 20, 320);
  FillRgn(dc, rgn, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  RECT box;
  GetClipBox(dc, &box);
  EXPECT_EQ(box.right, 400);
  SetMapMode(dc, MM_TEXT);
  EXPECT_EQ(GetPixel(dc, 9, 159), RGB(128, 128, 128));
  EXPECT_NE(GetPixel(dc, 10, 160), RGB(128, 128, 128));
  // Text: a font's height is in logical units, so 10 units at twice the
  // scale draw as 20 pixels do without it.
  auto inkHeight = [&](int top) {
    int first = -1, last = -1;
    for (int y = top; y < top + 40; ++y)
      for (int x = 0; x < 60; ++x)
        if (GetPixel(dc, x, y) == RGB(0, 0, 0)) {
          if (first < 0) first = y;
          last = y;
        }
    return first < 0 ? 0 : last - first + 1;
  };
  RECT clear{0, 0, 200, 200};
  SetMapMode(dc, MM_TEXT);
  FillRect(dc, &clear, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  HFONT big = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, L"Arial");
  HFONT small = CreateFontW(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, L"Arial");
  HGDIOBJ oldFont = SelectObject(dc, big);
  TextOutW(dc, 0, 0, L"HH", 2);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 1, 1, nullptr);
  SetViewportExtEx(dc, 2, 2, nullptr);
  SelectObject(dc, small);
  TextOutW(dc, 0, 25, L"HH", 2);  // device y 50
  SetMapMode(dc, MM_TEXT);
  EXPECT_TRUE(plat::WriteDcPng(dc, std::string(SETUP_SNAPSHOT_DIR) + "/gdi_mapping_text.png"));
  const int plain = inkHeight(0), scaled = inkHeight(50);
  EXPECT_GT(plain, 10);
  EXPECT_NEAR(scaled, plain, 1);
  SelectObject(dc, oldFont);
  DeleteObject(big);
  DeleteObject(small);
  // Bad input.
  EXPECT_EQ(SetMapMode(dc, 99), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  SetMapMode(dc, MM_ANISOTROPIC);
  EXPECT_FALSE(SetWindowExtEx(dc, 0, 5, nullptr));
  DeleteObject(rgn);
  SelectObject(src, srcOld);
  DeleteObject(red);
  DeleteDC(src);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

}  // namespace
