// Pictures in and out: PNG snapshots of drawn surfaces, BMP files read
// with every header field checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "windows.h"

namespace {

// Creates the directory on each call, so a test can be run alone; a directory that already exists
// is left as it is.
std::string Snapshot(const std::string& name) {
  std::filesystem::create_directories(SETUP_SNAPSHOT_DIR);
  return std::string(SETUP_SNAPSHOT_DIR) + "/" + name;
}

// Returns at most n bytes: gcount cuts the buffer to what was read, so a short file gives a short
// string and one that can't be opened an empty string, not NUL padding. Binary mode keeps the \r\n
// in a signature intact.
std::string Head(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), std::streamsize(n));
  return s.substr(0, size_t(in.gcount()));
}

// A panel of what the layer draws of its own, for a person to look at.
TEST(GdiPicture, ControlsSnapshot) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 200, 100);
  // The previous bitmap is kept so that it can be selected back before bmp is deleted.
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, 200, 100};
  // A system colour index plus one stands in for a brush handle; the one keeps index 0 from
  // looking like a null handle.
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // Right and bottom are exclusive, so the last pixel is (82, 30), the corner probed below.
  RECT push{8, 8, 83, 31};
  DrawFrameControl(dc, &push, DFC_BUTTON, DFCS_BUTTONPUSH);
  RECT focus{12, 12, 79, 27};
  DrawFocusRect(dc, &focus);
  RECT check{92, 12, 105, 25}, radio{112, 12, 125, 25}, radioOff{132, 12, 145, 25};
  DrawFrameControl(dc, &check, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  DrawFrameControl(dc, &radio, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
  DrawFrameControl(dc, &radioOff, DFC_BUTTON, DFCS_BUTTONRADIO);
  const UINT arrows[] = {DFCS_SCROLLUP, DFCS_SCROLLDOWN, DFCS_SCROLLLEFT, DFCS_SCROLLRIGHT};
  for (int i = 0; i < 4; ++i) {
    // Boxes 17 pixels wide at a step of 20: the last one, i = 3, spans x 68 to 84.
    RECT r{8 + 20 * i, 40, 25 + 20 * i, 57};
    DrawFrameControl(dc, &r, DFC_SCROLL, arrows[i]);
  }
  const UINT captions[] = {DFCS_CAPTIONMIN, DFCS_CAPTIONMAX, DFCS_CAPTIONRESTORE, DFCS_CAPTIONCLOSE};
  for (int i = 0; i < 4; ++i) {
    RECT r{92 + 20 * i, 40, 110 + 20 * i, 56};
    DrawFrameControl(dc, &r, DFC_CAPTION, captions[i]);
  }
  RECT sunken{8, 64, 60, 92};
  // BF_ADJUST shrinks the rectangle to the inside of the edge, so the fill that follows doesn't
  // paint over the border.
  DrawEdge(dc, &sunken, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillRect(dc, &sunken, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 90, 160));
  HBRUSH brush = CreateSolidBrush(RGB(255, 200, 80));
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  Ellipse(dc, 68, 64, 108, 94);
  RoundRect(dc, 114, 64, 150, 94, 12, 12);
  const POINT tri[] = {{170, 64}, {194, 94}, {156, 94}};
  Polygon(dc, tri, 3);
  // Stock objects replace the pen and brush here so that neither is still selected when it is
  // deleted.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HPEN dash = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  SelectObject(dc, dash);
  SetBkMode(dc, TRANSPARENT);
  MoveToEx(dc, 12, 80, nullptr);
  LineTo(dc, 56, 80);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(dash);
  DeleteObject(pen);
  DeleteObject(brush);

  std::string path = Snapshot("gdi_controls.png");
  ASSERT_TRUE(plat::WriteDcPng(dc, path));
  EXPECT_EQ(Head(path, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Probes: the button face, its dark bottom-right corner, the check mark.
  EXPECT_EQ(GetPixel(dc, 40, 20), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetPixel(dc, 82, 30), GetSysColor(COLOR_3DDKSHADOW));
  // The box 68, 64, 108, 94 has its leftmost point at x 68, halfway down at y (64 + 94) / 2 = 79.
  EXPECT_EQ(GetPixel(dc, 68, 79), RGB(0, 90, 160));  // the ellipse's outline, two pixels wide
  EXPECT_EQ(GetPixel(dc, 69, 79), RGB(0, 90, 160));
  EXPECT_EQ(GetPixel(dc, 70, 79), RGB(255, 200, 80));  // and its inside
  // Four times larger, for the eye.
  HDC big = CreateCompatibleDC(nullptr);
  HBITMAP bigBmp = CreateCompatibleBitmap(nullptr, 800, 400);
  HGDIOBJ bigOld = SelectObject(big, bigBmp);
  StretchBlt(big, 0, 0, 800, 400, dc, 0, 0, 200, 100, SRCCOPY);
  EXPECT_TRUE(plat::WriteDcPng(big, Snapshot("gdi_controls_x4.png")));
  // Source pixel (68, 79) becomes the block x 272 to 275, y 316 to 319; x 275 is its last column,
  // so a shifted or smoothed enlargement would show here.
  EXPECT_EQ(GetPixel(big, 4 * 68 + 3, 4 * 79), RGB(0, 90, 160));
  SelectObject(big, bigOld);
  DeleteObject(bigBmp);
  DeleteDC(big);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  // The DC is already deleted, so this checks that a dead handle is refused with its own error
  // code.
  EXPECT_FALSE(plat::WriteDcPng(dc, path));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// A BMP file: file header, info header, colour table, bits.
std::vector<uint8_t> Bmp(int width, int height, int bits, uint32_t colors, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  // Low byte first, as BMP fields are stored.
  auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  // With two colours the bits start at 14 + 40 + 8 = 62.
  uint32_t offBits = 14 + 40 + colors * 4;
  out.push_back('B'), out.push_back('M');
  put32(offBits + uint32_t(pixels.size())), put32(0), put32(offBits);
  put32(40), put32(uint32_t(width)), put32(uint32_t(height)), put16(1), put16(uint32_t(bits)), put32(BI_RGB);
  put32(uint32_t(pixels.size())), put32(0), put32(0), put32(colors), put32(0);
  // Stored low byte first, an entry reads blue, green, red, zero, so 0x000000FF is blue.
  for (uint32_t i = 0; i < colors; ++i) put32(i == 0 ? 0x000000FFu : 0x0000FF00u);  // blue, green
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

TEST(GdiPicture, BmpFilesAreChecked) {
  // 3x2, 8 bits, two colours, bottom-up: the first row in the file is the bottom one.
  auto good = Bmp(3, 2, 8, 2, {1, 0, 1, 0, 0, 0, 1, 0});
  // Each three-pixel row carries a fourth padding byte, hence eight pixel bytes and a file of 70.
  HBITMAP b = plat::ReadBmp(good.data(), good.size());
  ASSERT_NE(b, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 255, 0));  // bottom row: green, blue, green
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));  // top row: blue, blue, green
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 255, 0));
  SelectObject(dc, old);
  DeleteObject(b);
  DeleteDC(dc);

  struct Lie {
    const char* what;
    size_t at;  // byte to overwrite (or the new size when value is -1)
    int64_t value;
  };
  // Offsets count from the start of the file, with the info header at 14. Width begins at 18, so
  // 0x7F in byte 21, its top byte, makes it 0x7F000003.
  const Lie lies[] = {
      {"truncated in the header", 30, -1},
      {"truncated in the bits", good.size() - 1, -1},
      {"bits offset past the end", 10, 0x7F},
      {"more colours than 8 bits hold", 46, 0x01},  // biClrUsed = 0x102 with byte 47
      {"a width beyond the bounds", 21, 0x7F},
      {"no planes", 26, 0},
      {"an unknown bit count", 28, 7},
      {"four-bit runs on eight bits", 30, BI_RLE4},
      {"an info header size past the offset", 14, 0xF0},
  };
  for (const auto& lie : lies) {
    // A fresh copy for each case keeps the faults from adding up.
    auto bad = good;
    if (lie.value < 0)
      bad.resize(lie.at);
    else
      bad[lie.at] = uint8_t(lie.value);
    // Bytes 46 and 47 together give 0x0101, 257 colours, one more than eight bits can index; byte
    // 46 alone would give just 1.
    if (lie.at == 46) bad[47] = 1;
    // Cleared so that the code left by the previous case can't satisfy the check.
    SetLastError(0);
    EXPECT_EQ(plat::ReadBmp(bad.data(), bad.size()), nullptr) << lie.what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << lie.what;
  }
}

}  // namespace
