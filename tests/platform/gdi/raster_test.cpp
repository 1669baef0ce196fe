// Device contexts, objects and the raster, checked pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/machine_test.h"
#include "windows.h"

namespace {

// A memory DC over a 32-bit top-down DIB section, filled white.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int width, height;

  Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
    HBRUSH b = CreateSolidBrush(fill);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // The pixels as rows of legend characters ('?' for a colour not in it),
  // read from the bits: GetPixel sees only what the clip leaves.
  std::vector<std::string> Map(const std::map<char, COLORREF>& legend) const {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        uint32_t p = bits[y * width + x];
        COLORREF c = RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
        char ch = '?';
        for (auto& [k, v] : legend)
          if (v == c) ch = k;
        row += ch;
      }
      rows.push_back(row);
    }
    return rows;
  }
};

const std::map<char, COLORREF> kLegend = {{'.', RGB(255, 255, 255)}, {'#', RGB(0, 0, 0)},   {'r', RGB(255, 0, 0)},
                                          {'b', RGB(0, 0, 255)},     {'g', RGB(0, 255, 0)}, {'c', RGB(0, 255, 255)}};

struct RasterCase {
  const char* name;
  std::function<void(HDC)> draw;
  std::vector<std::string> expected;
};

TEST(GdiRaster, ExactPixels) {
  const RasterCase cases[] = {
      {"rectangle: pen outline to right-1 and bottom-1, brush inside",
       [](HDC dc) {
         HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
         HGDIOBJ old = SelectObject(dc, red);
         Rectangle(dc, 1, 1, 6, 5);
         DeleteObject(SelectObject(dc, old));
       },
       {"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..", "........"}},
      {"rectangle without a pen is one pixel smaller",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         Rectangle(dc, 1, 1, 5, 4);
       },
       {"........", ".###....", ".###....", "........", "........", "........"}},
      {"frame rect",
       [](HDC dc) {
         RECT r{2, 1, 7, 5};
         FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       },
       {"........", "..#####.", "..#...#.", "..#...#.", "..#####.", "........"}},
      {"lines exclude their end point",
       [](HDC dc) {
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 5, 0);
         MoveToEx(dc, 0, 1, nullptr);
         LineTo(dc, 4, 5);
         MoveToEx(dc, 7, 5, nullptr);
         LineTo(dc, 7, 1);
       },
       {"#####...", "#.......", ".#.....#", "..#....#", "...#...#", ".......#"}},
      {"origins move the drawing, a clip rectangle cuts it",
       [](HDC dc) {
         SetViewportOrgEx(dc, 3, 1, nullptr);
         SetWindowOrgEx(dc, 1, 0, nullptr);  // logical (1, 0) is device (3, 1)
         IntersectClipRect(dc, 1, 0, 4, 3);  // logical; device x 3..5, y 1..3
         RECT r{0, 0, 8, 8};
         FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       },
       {"........", "...###..", "...###..", "...###..", "........", "........"}},
      {"invert rect and exclude clip",
       [](HDC dc) {
         ExcludeClipRect(dc, 2, 0, 3, 8);
         RECT r{1, 1, 4, 3};
         InvertRect(dc, &r);
       },
       {"........", ".#.#....", ".#.#....", "........", "........", "........"}},
      {"hatched brush over the background colour",
       [](HDC dc) {
         HBRUSH h = CreateHatchBrush(HS_CROSS, RGB(0, 0, 255));
         SetBkColor(dc, RGB(255, 0, 0));
         RECT r{0, 2, 8, 6};
         FillRect(dc, &r, h);
         DeleteObject(h);
       },
       {"........", "........", "rrrrbrrr", "rrrrbrrr", "bbbbbbbb", "rrrrbrrr"}},
      {"ellipse inside its box",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         SelectObject(dc, GetStockObject(NULL_PEN));
         Ellipse(dc, 0, 0, 7, 7);
       },
       {".####...", "######..", "######..", "######..", "######..", ".####..."}},
  };
  for (const auto& c : cases) {
    Canvas canvas(8, 6);
    c.draw(canvas.dc);
    EXPECT_EQ(canvas.Map(kLegend), c.expected) << c.name;
  }
}

// With pattern 0xF0, source 0xCC and destination 0xAA in every channel, a
// ROP3 code's result is the code itself: every code is checked bit by bit.
TEST(GdiRaster, EveryRop3IsItsTruthTable) {
  Canvas src(1, 1, RGB(0xCC, 0xCC, 0xCC));
  Canvas dst(1, 1);
  HBRUSH pattern = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  SelectObject(dst.dc, pattern);
  HBRUSH fill = CreateSolidBrush(RGB(0xAA, 0xAA, 0xAA));
  RECT r{0, 0, 1, 1};
  for (DWORD code = 0; code < 256; ++code) {
    FillRect(dst.dc, &r, fill);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, code << 16));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(code, code, code)) << "ROP3 " << code;
  }
  // ROP2 codes work the same way on lines: pen 0xCC over 0xAA.
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xCC, 0xCC, 0xCC));
  SelectObject(dst.dc, pen);
  for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
    FillRect(dst.dc, &r, fill);
    SetROP2(dst.dc, rop2);
    MoveToEx(dst.dc, 0, 0, nullptr);
    LineTo(dst.dc, 1, 0);
    BYTE v = BYTE((rop2 - 1) * 0x11);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(v, v, v)) << "ROP2 " << rop2;
  }
  SelectObject(dst.dc, GetStockObject(BLACK_PEN));
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pen);
  DeleteObject(pattern);
  DeleteObject(fill);
  // A source code without a source DC is refused; PatBlt takes no source.
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 1, 1, SRCCOPY));
}

// A monochrome mask made from the image's background colour, then the
// classic transparent blit: SRCINVERT, SRCAND, SRCINVERT.
TEST(GdiRaster, TransparentBlitWithMask) {
  Canvas image(4, 2, RGB(0, 0, 0));  // black is the transparent part
  SetPixel(image.dc, 1, 0, RGB(255, 0, 0));
  SetPixel(image.dc, 2, 1, RGB(0, 0, 255));
  HDC maskDc = CreateCompatibleDC(nullptr);
  HBITMAP mask = CreateBitmap(4, 2, 1, 1, nullptr);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  SetBkColor(image.dc, RGB(0, 0, 0));  // colour to monochrome: the background colour becomes white
  BitBlt(maskDc, 0, 0, 4, 2, image.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(maskDc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(maskDc, 1, 0), RGB(0, 0, 0));

  Canvas dst(4, 2, RGB(0, 255, 0));
  SetTextColor(dst.dc, RGB(0, 0, 0));  // monochrome to colour: 0 is the text colour, 1 the background
  SetBkColor(dst.dc, RGB(255, 255, 255));
  BitBlt(dst.dc, 0, 0, 4, 2, image.dc, 0, 0, SRCINVERT);
  BitBlt(dst.dc, 0, 0, 4, 2, maskDc, 0, 0, SRCAND);
  BitBlt(dst.dc, 0, 0, 4, 2, image.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(dst.Map(kLegend), (std::vector<std::string>{"grgg", "ggbg"}));

  // TransparentBlt does the same in one call, and MaskBlt with the mask.
  Canvas dst2(4, 2, RGB(0, 255, 0));
  EXPECT_TRUE(TransparentBlt(dst2.dc, 0, 0, 4, 2, image.dc, 0, 0, 4, 2, RGB(0, 0, 0)));
  EXPECT_EQ(dst2.Map(kLegend), (std::vector<std::string>{"grgg", "ggbg"}));
  Canvas dst3(4, 2, RGB(0, 255, 0));
  // The mask's 1 bits take the foreground code (keep the destination), its 0 bits the background (copy).
  EXPECT_TRUE(MaskBlt(dst3.dc, 0, 0, 4, 2, image.dc, 0, 0, mask, 0, 0, (SRCCOPY << 8 & 0xFF000000) | 0x00AA0029));
  EXPECT_EQ(dst3.Map(kLegend), (std::vector<std::string>{"grgg", "ggbg"}));
  SelectObject(maskDc, oldMask);
  DeleteObject(mask);
  DeleteDC(maskDc);
}

TEST(GdiRaster, StretchHalvesAndMirrors) {
  Canvas src(4, 2);
  const COLORREF row0[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 0), RGB(0, 255, 0)};
  for (int x = 0; x < 4; ++x) SetPixel(src.dc, x, 0, row0[x]), SetPixel(src.dc, x, 1, row0[x]);
  Canvas dst(2, 1);
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 2, SRCCOPY);
  EXPECT_EQ(dst.Map(kLegend), (std::vector<std::string>{"r#"}));
  SetStretchBltMode(dst.dc, HALFTONE);  // averages the pixels each one covers
  StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 2, SRCCOPY);
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(128, 0, 128));
  EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(0, 128, 0));
  Canvas wide(4, 1);  // a negative width mirrors
  StretchBlt(wide.dc, 4, 0, -4, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(wide.Map(kLegend), (std::vector<std::string>{"g#br"}));
}

TEST(GdiRaster, AlphaBlendPremultiplied) {
  Canvas src(1, 1), dst(1, 1, RGB(0, 0, 200));
  src.bits[0] = 0x80800000;  // red at half strength, alpha 128 (premultiplied)
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(128, 0, 100));
  bf = {AC_SRC_OVER, 0, 64, 0};  // a constant alpha alone
  SetPixel(src.dc, 0, 0, RGB(255, 255, 255));
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(160, 64, 139));
  // A source rectangle outside the source is refused.
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, bf));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(GdiObjects, HandlesAreChecked) {
  HPEN pen = CreatePen(PS_DASH, 3, RGB(1, 2, 3));
  LOGPEN lp{};
  ASSERT_EQ(GetObjectW(pen, sizeof lp, &lp), int(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, UINT(PS_DASH));
  EXPECT_EQ(lp.lopnWidth.x, 1);  // styled pens are one pixel wide
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  EXPECT_EQ(GetObjectType(pen), DWORD(OBJ_PEN));
  EXPECT_TRUE(DeleteObject(pen));
  SetLastError(0);
  EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), 0);  // a deleted handle is dead
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(uintptr_t(0x1234))));

  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_MEMDC));
  EXPECT_EQ(SelectObject(dc, dc), nullptr);  // a DC is no drawing object
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(GetStockObject(BLACK_PEN)), GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), DWORD(OBJ_BRUSH));
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE));
  LOGBRUSH lb{};
  GetObjectW(GetSysColorBrush(COLOR_BTNFACE), sizeof lb, &lb);
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));

  // A fresh memory DC holds a 1x1 monochrome bitmap, so compatible bitmaps are monochrome.
  HBITMAP mono = CreateCompatibleBitmap(dc, 8, 8);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(mono, sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidthBytes, 2);
  HGDIOBJ stock = SelectObject(dc, mono);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), mono);
  EXPECT_FALSE(DeleteObject(mono));  // still selected
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, mono), nullptr);  // one DC at a time
  EXPECT_EQ(SelectObject(dc, stock), mono);
  EXPECT_TRUE(DeleteObject(mono));
  DeleteDC(other);

  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(dib, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biHeight, 3);
  // A bottom-up section keeps its bottom row first in memory.
  SelectObject(dc, dib);
  SetPixel(dc, 0, 2, RGB(1, 2, 3));
  EXPECT_EQ(static_cast<uint32_t*>(bits)[0], 0x00010203u);
  SelectObject(dc, stock);
  DeleteObject(dib);
  info.bmiHeader.biBitCount = 7;  // no DIB format
  EXPECT_EQ(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  DeleteDC(dc);
  EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiObjects, SaveAndRestoreState) {
  Canvas c(4, 4);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  int level = SaveDC(c.dc);
  EXPECT_EQ(level, 1);
  SelectObject(c.dc, red);
  SetViewportOrgEx(c.dc, 2, 2, nullptr);
  IntersectClipRect(c.dc, 0, 0, 1, 1);
  SetBkMode(c.dc, TRANSPARENT);
  EXPECT_EQ(SaveDC(c.dc), 2);
  SetTextColor(c.dc, RGB(9, 9, 9));
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_EQ(GetTextColor(c.dc), RGB(0, 0, 0));
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), red);
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 1);
  EXPECT_TRUE(RestoreDC(c.dc, level));
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetBkMode(c.dc), OPAQUE);
  POINT org;
  GetViewportOrgEx(c.dc, &org);
  EXPECT_EQ(org.x, 0);
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 4);
  EXPECT_FALSE(RestoreDC(c.dc, 1));  // nothing saved any more
  DeleteObject(red);
}

TEST(GdiObjects, RegionsAndClipping) {
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), r = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(r, a, b, RGN_AND), SIMPLEREGION);
  RECT box;
  GetRgnBox(r, &box);
  EXPECT_TRUE(EqualRect(&box, std::data({RECT{2, 2, 4, 4}})));
  EXPECT_EQ(CombineRgn(r, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(r, 5, 5));
  EXPECT_FALSE(PtInRegion(r, 5, 0));
  EXPECT_EQ(CombineRgn(r, a, b, RGN_DIFF), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(r, 3, 3));
  EXPECT_EQ(CombineRgn(r, a, a, RGN_XOR), NULLREGION);

  // A complex clip region: only its pixels are drawn.
  Canvas c(6, 6);
  CombineRgn(r, a, b, RGN_XOR);
  EXPECT_EQ(SelectClipRgn(c.dc, r), COMPLEXREGION);
  RECT all{0, 0, 6, 6};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.Map(kLegend), (std::vector<std::string>{"####..", "####..", "##..##", "##..##", "..####", "..####"}));
  EXPECT_EQ(GetPixel(c.dc, 2, 2), CLR_INVALID);  // clipped away
  EXPECT_EQ(SetPixel(c.dc, 2, 2, RGB(0, 0, 0)), CLR_INVALID);
  SelectClipRgn(c.dc, nullptr);
  EXPECT_EQ(GetClipRgn(c.dc, r), 0);
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(r);
}

TEST(GdiObjects, DibBitsRoundTrip) {
  Canvas c(3, 2);
  SetPixel(c.dc, 0, 0, RGB(10, 20, 30));
  SetPixel(c.dc, 2, 1, RGB(200, 100, 50));
  // 24-bit bottom-up: rows padded to four bytes, the bottom row first.
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  uint8_t bits[24] = {};
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(c.dc, c.old);  // GetDIBits reads a bitmap that is not selected
  ASSERT_EQ(GetDIBits(dc, c.bitmap, 0, 2, bits, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);
  EXPECT_EQ(bits[6], 50);  // bottom row, third pixel: B, G, R
  EXPECT_EQ(bits[8], 200);
  EXPECT_EQ(bits[12], 30);  // top row, first pixel
  // Back into a 1-bit bitmap through a two-colour table.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
  } mono{{sizeof(BITMAPINFOHEADER), 3, -2, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  const uint8_t monoBits[8] = {0xA0, 0, 0, 0,
                               0x40, 0, 0, 0};  // top-down: white, black, white; then black, white, black
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 3, 2);
  ASSERT_EQ(SetDIBits(dc, bmp, 0, 2, monoBits, reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS), 2);
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
  SelectObject(dc, old);
  // A header that lies: more colours than the bit count allows.
  mono.h.biClrUsed = 3;
  SetLastError(0);
  EXPECT_EQ(SetDIBits(dc, bmp, 0, 2, monoBits, reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  DeleteObject(bmp);
  DeleteDC(dc);
  SelectObject(c.dc, c.bitmap);
}

class GdiDevice : public tests::MachineTest {};

TEST_F(GdiDevice, CapsFollowTheMachine) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), -1);
  EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT);
  SetMachineIni("[Display]\nWidth = 1280\nHeight = 720\nDpi = 144\n");
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1280);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 720);
  DeleteDC(dc);
}

TEST(GdiFrame, EdgesFocusAndControls) {
  Canvas c(12, 12, GetSysColor(COLOR_BTNFACE));
  RECT r{0, 0, 6, 6};
  ASSERT_TRUE(DrawEdge(c.dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST));
  EXPECT_TRUE(EqualRect(&r, std::data({RECT{2, 2, 4, 4}})));
  EXPECT_EQ(GetPixel(c.dc, 0, 0), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(GetPixel(c.dc, 1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(GetPixel(c.dc, 5, 0), GetSysColor(COLOR_3DDKSHADOW));  // the dark line owns the corner
  EXPECT_EQ(GetPixel(c.dc, 4, 4), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(c.dc, 2, 2), GetSysColor(COLOR_BTNFACE));

  RECT f{6, 6, 12, 12};
  DrawFocusRect(c.dc, &f);
  EXPECT_EQ(GetPixel(c.dc, 6, 6), RGB(15, 15, 15));  // the face inverted
  EXPECT_EQ(GetPixel(c.dc, 7, 6), GetSysColor(COLOR_BTNFACE));
  DrawFocusRect(c.dc, &f);  // twice takes it away
  EXPECT_EQ(GetPixel(c.dc, 6, 6), GetSysColor(COLOR_BTNFACE));

  RECT box{0, 0, 12, 12};
  ASSERT_TRUE(DrawFrameControl(c.dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
  EXPECT_EQ(GetPixel(c.dc, 0, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(c.dc, 1, 1), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(GetPixel(c.dc, 5, 6), GetSysColor(COLOR_WINDOWTEXT));  // the mark
  EXPECT_FALSE(DrawFrameControl(c.dc, &box, DFC_MENU, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

}  // namespace

// A new bitmap is black, small or large, even where the memory of a freed
// one painted white is handed out again.
TEST(GdiRaster, NewBitmapsAreCleared) {
  for (int side : {3, 64, 1200}) {
    for (int round = 0; round < 2; ++round) {
      BITMAPINFO info{};
      info.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
      uint32_t* bits = nullptr;
      HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
      ASSERT_NE(bitmap, nullptr);
      const size_t count = static_cast<size_t>(side) * side;
      size_t nonZero = 0;
      for (size_t i = 0; i < count; ++i) nonZero += bits[i] != 0;
      EXPECT_EQ(nonZero, 0u) << side << " round " << round;
      std::fill(bits, bits + count, 0x00FFFFFFu);
      DeleteObject(bitmap);
    }
  }
}
