// Icons, cursors and loaded images from resources and files, the system
// icons and bitmaps, and image lists.
#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

#include "internal.h"
#include "plat/pathmap.h"

namespace plat::gdi {

namespace {

// Loads icons, cursors and bitmaps from files or module resources, draws the built-in system icons
// and check box sheet, and keeps image lists. A picture is held as a colour surface plus a
// monochrome mask of the same size. Loaders find the bytes, decode them, scale the result and
// insert an object that callers know by its handle; the exported functions turn the handle back
// into the object first. Icon and image list drawing meet in one routine that clips, stretches and
// combines pixels. Shared images and system icons are cached in function-local maps, each guarded
// by its own mutex.
struct Icon : Object {
  Icon() : Object(Kind::Icon) {}
  IconImage image;
  // Cursors and icons are the same kind of object; this flag decides what GetIconInfo reports and
  // is carried over by CopyIcon.
  bool cursor = false;
  // When set, DestroyIcon reports success but leaves the object in place, because other callers
  // may hold the same handle.
  bool shared = false;
};

// A list of equally sized images. ImageList_Create guarantees that cx and cy are positive, which
// the division in AddStrip relies on.
struct ImageList : Object {
  ImageList() : Object(Kind::ImageList) {}
  int cx = 0, cy = 0;
  // Creation flags: ILC_MASK decides whether drawing honours the masks, and the colour depth bits
  // decide whether AddStrip accepts alpha.
  UINT flags = 0;
  std::vector<IconImage> images;
  // Background painted under masked images by ImageList_Draw; CLR_NONE means nothing is painted
  // there.
  COLORREF bk = CLR_NONE;
  // Image index for each overlay number, -1 when empty. Slot 0 stays unused, since overlay number
  // 0 in a draw style means no overlay.
  int overlays[16]{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

constexpr int kIconSize = 32;                // SM_CXICON at 96 DPI
constexpr size_t kMaxImageFile = 64u << 20;  // bounds a file read before allocation

// Returns a new surface even when the size is unchanged, so callers also use it to make an
// independent copy. Returns null when the surface cannot be created.
std::shared_ptr<Surface> Scaled(const Surface& s, int cx, int cy) {
  if (cx == s.width && cy == s.height) {
    auto copy = Surface::Create(s.width, s.height, s.mono);
    for (int y = 0; copy && y < s.height; ++y) std::copy_n(s.Row(y), s.width, copy->Row(y));
    return copy;
  }
  auto out = Surface::Create(cx, cy, s.mono);
  if (!out) return nullptr;
  // Nearest-neighbour sampling with truncation: stretching 3 pixels to 5 reads source columns 0,
  // 0, 1, 1, 2. The index stays below the source size because x is below cx. The 64-bit product
  // keeps large sizes from overflowing.
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x)
      out->Row(y)[x] = s.Row(int(int64_t(y) * s.height / cy))[int(int64_t(x) * s.width / cx)];
  return out;
}

// Replaces both surfaces with new ones of the same requested size, so the mask keeps matching the
// colour surface. A size that is not positive leaves the image as it is and counts as success.
// After a false result one of the surfaces may be null, so the image must be dropped.
bool ScaleImage(IconImage& img, int cx, int cy) {
  if (cx <= 0 || cy <= 0) return true;
  img.color = Scaled(*img.color, cx, cy);
  img.mask = Scaled(*img.mask, cx, cy);
  return img.color && img.mask;
}

// Draws an image into a device rectangle: alpha-blended when it has alpha,
// else the mask ANDed and the image XORed (DI_MASK, DI_IMAGE alone copy).
// `blend` mixes the drawn pixels with a colour (selection) by `weight`/255.
void DrawImage(Dc& d, const IconImage& img, int x, int y, int cx, int cy, UINT flags, bool masked,
               uint32_t blendColor = 0, uint32_t weight = 0) {
  if (!d.surface || cx <= 0 || cy <= 0) return;
  bool mono = d.surface->mono;
  const Surface& c = *img.color;
  const Surface& m = *img.mask;
  // Each visible rectangle is intersected with the target, so clipped parts are not visited. An
  // empty intersection simply runs no loop.
  for (const RECT& v : d.Drawable()) {
    int left = std::max<int>(x, v.left), right = std::min<int>(x + cx, v.right);
    int top = std::max<int>(y, v.top), bottom = std::min<int>(y + cy, v.bottom);
    for (int py = top; py < bottom; ++py) {
      // Clipping is done in the coordinates of the device context; its origin is added here to
      // reach the right place on the surface.
      uint32_t* row = d.surface->Row(py + d.origin.y) + d.origin.x;
      // The source position is measured from the unclipped corner, so clipping does not shift the
      // picture. A 16 pixel wide image drawn 32 wide at x = 100 reads column 7 * 16 / 32 = 3 for
      // px = 107.
      int sy = int(int64_t(py - y) * c.height / cy);
      for (int px = left; px < right; ++px) {
        int sx = int(int64_t(px - x) * c.width / cx);
        uint32_t color = c.Row(sy)[sx], out = row[px];
        // The mask is read with coordinates computed from the colour surface, which is why both
        // must have the same size. A set bit means transparent.
        bool transparent = m.Row(sy)[sx] & 1;
        // DI_NORMAL is DI_MASK and DI_IMAGE together, so both bits are compared. Alpha takes
        // precedence here, and the mask is then ignored.
        if ((flags & DI_NORMAL) == DI_NORMAL && img.alpha) {
          uint32_t a = color >> 24;
          // Leaving the pixel here also skips the colour blend below, so fully transparent parts
          // of a selected image are not tinted.
          if (!a) continue;
          out = Mix(out, color & 0x00FFFFFF, a);
        } else if ((flags & DI_NORMAL) == DI_NORMAL && masked) {
          if (transparent) {
            // A white image pixel under a set mask bit inverts the screen: 0x123456 becomes
            // 0xEDCBA9. A black one would change nothing, so the next line skips it.
            out = (out & 0x00FFFFFF) ^ (color & 0x00FFFFFF);  // inverted-screen pixels of cursors
            if (!(color & 0x00FFFFFF)) continue;
          } else {
            out = color & 0x00FFFFFF;
          }
        } else if (flags & DI_MASK && !(flags & DI_IMAGE)) {
          out = transparent ? 0x00FFFFFF : 0;
        } else {
          out = color & 0x00FFFFFF;
        }
        // Blending comes after the pixel is composed and before the reduction to monochrome, so
        // the tint takes part in the black or white decision.
        if (weight) out = Mix(out, blendColor, weight);
        row[px] = mono ? MonoOf(ToColor(out)) : out;
      }
    }
  }
}

// Wraps an image without giving it a handle; the caller sets further flags if needed and then
// calls Insert.
std::shared_ptr<Icon> NewIcon(IconImage image, bool cursor) {
  auto icon = std::make_shared<Icon>();
  icon->image = std::move(image);
  icon->cursor = cursor;
  return icon;
}

// The system icons, drawn by the layer in one plain style: shapes on a key
// colour that becomes the mask.
std::shared_ptr<Icon> SystemIcon(WORD id) {
  // Pixels still in this colour after drawing become transparent, so no shape may use it as a
  // visible colour.
  const COLORREF key = RGB(255, 0, 255);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, kIconSize, kIconSize);
  HGDIOBJ old = SelectObject(dc, bmp);
  HBRUSH keyBrush = CreateSolidBrush(key);
  RECT all{0, 0, kIconSize, kIconSize};
  FillRect(dc, &all, keyBrush);
  DeleteObject(keyBrush);
  // Draws with a temporary brush and pen. The old objects are selected back before the deletes,
  // since GDI objects must not be deleted while selected into a device context. Passing the key
  // colour as the edge selects the null pen, which gives no outline.
  auto shape = [&](COLORREF fill, COLORREF edge, auto&& draw) {
    HBRUSH b = CreateSolidBrush(fill);
    HPEN p = edge == key ? static_cast<HPEN>(GetStockObject(NULL_PEN)) : CreatePen(PS_SOLID, 1, edge);
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
    draw();
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    DeleteObject(p);
  };
  auto bar = [&](int l, int t, int r, int b, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    RECT rc{l, t, r, b};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
  };
  auto stroke = [&](const POINT* pts, int n, int width, COLORREF c) {
    HPEN p = CreatePen(PS_SOLID, width, c);
    HGDIOBJ op = SelectObject(dc, p);
    Polyline(dc, pts, n);
    SelectObject(dc, op);
    DeleteObject(p);
  };
  const COLORREF white = RGB(255, 255, 255), blue = RGB(0, 103, 192);
  switch (id) {
    case 32513: {  // error
      shape(RGB(232, 17, 35), RGB(160, 10, 20), [&] { Ellipse(dc, 1, 1, 31, 31); });
      const POINT a[] = {{10, 10}, {21, 21}}, b[] = {{21, 10}, {10, 21}};
      stroke(a, 2, 4, white);
      stroke(b, 2, 4, white);
      break;
    }
    case 32514: {  // question
      shape(blue, RGB(0, 70, 140), [&] { Ellipse(dc, 1, 1, 31, 31); });
      const POINT q[] = {{11, 12}, {12, 9}, {16, 7}, {20, 9}, {21, 12}, {16, 16}, {16, 19}};
      stroke(q, 7, 3, white);
      bar(15, 22, 18, 25, white);
      break;
    }
    case 32515: {  // warning
      const POINT t[] = {{16, 2}, {30, 29}, {2, 29}};
      shape(RGB(255, 185, 0), RGB(150, 100, 0), [&] { Polygon(dc, t, 3); });
      bar(15, 10, 18, 21, RGB(0, 0, 0));
      bar(15, 23, 18, 26, RGB(0, 0, 0));
      break;
    }
    case 32516: {  // information
      shape(blue, RGB(0, 70, 140), [&] { Ellipse(dc, 1, 1, 31, 31); });
      bar(15, 13, 18, 25, white);
      bar(15, 7, 18, 10, white);
      break;
    }
    default: {  // the application, the logo and the shield
      shape(white, RGB(80, 80, 80), [&] { Rectangle(dc, 3, 5, 29, 27); });
      bar(4, 6, 28, 10, blue);
      break;
    }
  }
  // The bitmap is taken out of the device context before its surface is used and its handle
  // deleted.
  SelectObject(dc, old);
  auto b = LookupBitmap(bmp);
  IconImage img;
  img.color = b->surface;
  img.mask = Surface::Create(kIconSize, kIconSize, true);
  // Builds the mask from the key colour, comparing without the top byte.
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      uint32_t& p = img.color->Row(y)[x];
      bool clear = (p & 0x00FFFFFF) == ToPixel(key);
      img.mask->Row(y)[x] = clear ? kMonoWhite : 0;
      // Transparent pixels must be zero, because masked drawing XORs them with the screen;
      // leftover key colour would show as garbled pixels around the shape.
      if (clear) p = 0;
    }
  DeleteObject(bmp);  // the icon keeps the surface
  DeleteDC(dc);
  auto icon = NewIcon(std::move(img), false);
  icon->stock = true;
  // Makes DestroyIcon leave the icon alone, as LoadIconW hands the same handle to every caller.
  icon->shared = true;
  Insert(icon);
  return icon;
}

std::shared_ptr<Bitmap> CheckBoxSheet() {
  // Four columns (unchecked, checked, pushed, pushed and checked) of check
  // boxes, radio buttons and three-state boxes, 13 pixels each.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 4 * 13, 3 * 13);
  HGDIOBJ old = SelectObject(dc, bmp);
  const UINT rows[] = {DFCS_BUTTONCHECK, DFCS_BUTTONRADIO, DFCS_BUTTON3STATE};
  const UINT cols[] = {0, DFCS_CHECKED, DFCS_PUSHED, DFCS_PUSHED | DFCS_CHECKED};
  RECT all{0, 0, 52, 39};
  // A system colour index plus one, cast to a brush handle, is the GDI convention for filling with
  // that colour.
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      // Row and column select the cell: row 1, column 2 covers (26, 13) to (39, 26) and shows a
      // pushed radio button.
      RECT cell{13 * c, 13 * r, 13 * c + 13, 13 * r + 13};
      DrawFrameControl(dc, &cell, DFC_BUTTON, rows[r] | cols[c]);
    }
  SelectObject(dc, old);
  DeleteDC(dc);
  // The bitmap handle is not deleted here. LoadBitmapW holds the result for the life of the
  // process and gives callers copies of it.
  return LookupBitmap(bmp);
}

// Maps the Windows path to a host path and reads the file in one go. An empty file succeeds with
// no bytes, so judging the contents is left to the decoders.
bool ReadWholeFile(LPCWSTR name, std::vector<uint8_t>& data) {
  std::string path;
  if (!plat::MapPath(name, path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Opening at the end makes tellg return the file size, which is checked against the limit before
  // the buffer is sized.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  auto size = in.tellg();
  if (size < 0 || size_t(size) > kMaxImageFile) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  data.resize(size_t(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), size);
  return bool(in);
}

// Finds a resource and returns a pointer into the module's own data. Nothing is copied, so the
// caller must not free it, and the outputs are to be used only after a true result.
bool Resource(HINSTANCE instance, LPCWSTR name, LPCWSTR type, const uint8_t*& data, size_t& size) {
  HRSRC r = FindResourceW(instance, name, type);
  if (!r) return false;
  HGLOBAL g = LoadResource(instance, r);
  data = static_cast<const uint8_t*>(LockResource(g));
  size = SizeofResource(instance, r);
  return data != nullptr;
}

// Reads a directory of images, picks the entry that BestEntry prefers for the requested size,
// decodes it and scales it. In a file the directory entry gives an offset to the picture; in
// resources the group names a second resource that holds it.
HANDLE LoadIconImage(HINSTANCE instance, LPCWSTR name, bool cursor, int cx, int cy, UINT flags) {
  // Without LR_DEFAULTSIZE a zero size stays zero here and is replaced after decoding by the
  // picture's own size.
  if ((flags & LR_DEFAULTSIZE) && !cx) cx = kIconSize;
  if ((flags & LR_DEFAULTSIZE) && !cy) cy = kIconSize;
  std::vector<IconEntry> entries;
  bool isCursor = false;
  IconImage img;
  if (flags & LR_LOADFROMFILE) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(name, file)) return nullptr;
    if (!ReadIconDirectory(file.data(), file.size(), false, entries, isCursor)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    const IconEntry& e = entries[BestEntry(entries, cx, cy)];
    if (!DecodeIconDib(file.data() + e.offset, e.size, img)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    // For files the hot spot comes from the directory entry; cursor resources carry it in front of
    // the picture instead.
    img.hotspot = e.hotspot;
  } else {
    const uint8_t* group;
    size_t groupSize;
    if (!Resource(instance, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, group, groupSize)) return nullptr;
    if (!ReadIconDirectory(group, groupSize, true, entries, isCursor)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    const IconEntry& e = entries[BestEntry(entries, cx, cy)];
    const uint8_t* data;
    size_t size;
    if (!Resource(instance, MAKEINTRESOURCEW(e.id), cursor ? RT_CURSOR : RT_ICON, data, size)) return nullptr;
    if (cursor) {
      // A cursor image starts with its hot spot.
      if (size < 4) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
      }
      // Two little-endian 16-bit values, x then y: bytes 05 00 0A 00 give (5, 10). They are
      // skipped afterwards so that the decoder starts at the bitmap header.
      img.hotspot = {LONG(data[0] | data[1] << 8), LONG(data[2] | data[3] << 8)};
      data += 4, size -= 4;
    }
    if (!DecodeIconDib(data, size, img)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
  }
  // Each dimension falls back on its own, so a request for 48 by 0 keeps the decoded height.
  if (!ScaleImage(img, cx ? cx : img.color->width, cy ? cy : img.color->height)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto icon = NewIcon(std::move(img), cursor);
  icon->shared = flags & LR_SHARED;
  return Insert(icon);
}

// Decodes a bitmap to a 32-bit surface and, separately, reads the header again to learn the depth
// the picture was stored with. That depth matters only when LR_CREATEDIBSECTION asks for a
// section.
HANDLE LoadBitmapImage(HINSTANCE instance, LPCWSTR name, int cx, int cy, UINT flags) {
  std::shared_ptr<Surface> s;
  DibFormat format;  // the picture's own
  // With this default, the section step below is skipped unless a header reports another depth.
  format.bitCount = 32;
  if (flags & LR_LOADFROMFILE) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(name, file)) return nullptr;
    s = DecodeBmpFile(file.data(), file.size());
    // In a file the info header follows the 14-byte file header; a bitmap resource starts directly
    // with the info header. Either is read only once decoding has succeeded.
    if (s)
      ReadDibHeader(reinterpret_cast<const BITMAPINFO*>(file.data() + 14), file.size() - 14, DIB_RGB_COLORS, nullptr,
                    format);
  } else {
    const uint8_t* data;
    size_t size;
    if (!Resource(instance, name, RT_BITMAP, data, size)) return nullptr;
    s = DecodePackedDib(data, size);
    if (s) ReadDibHeader(reinterpret_cast<const BITMAPINFO*>(data), size, DIB_RGB_COLORS, nullptr, format);
  }
  if (!s) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // A zero dimension keeps the picture's own, and an unchanged size avoids a needless copy.
  if ((cx && cx != s->width) || (cy && cy != s->height)) s = Scaled(*s, cx ? cx : s->width, cy ? cy : s->height);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto b = std::make_shared<Bitmap>();
  b->surface = s;
  b->dib = flags & LR_CREATEDIBSECTION;
  // The header describes the decoded 32-bit surface after scaling, not the stored picture: 10 by 5
  // pixels give an image size of 200 bytes.
  b->header = {sizeof(BITMAPINFOHEADER),        s->width, s->height, 1, 32, BI_RGB,
               DWORD(s->width * 4 * s->height), 0,        0,         0, 0};
  // A section keeps the depth and colours of the picture, bottom-up.
  if (b->dib && format.bitCount != 32) {
    format.topDown = false;
    KeepBitsApart(*b, format, true);
  }
  b->stock = flags & LR_SHARED;
  return Insert(b);
}

std::shared_ptr<ImageList> LookupList(HIMAGELIST list) {
  return LookupAs<ImageList>(reinterpret_cast<HGDIOBJ>(list), Kind::ImageList);
}

// Replaces the image at a valid index, otherwise adds it at the end. Returns the index where the
// image now is, so callers pass -1 to append.
int Append(ImageList& l, IconImage img, int index) {
  if (index >= 0 && size_t(index) < l.images.size()) {
    l.images[size_t(index)] = std::move(img);
    return index;
  }
  l.images.push_back(std::move(img));
  return int(l.images.size()) - 1;
}

// Cuts a strip of images out of a bitmap, with a mask from another bitmap
// or from a colour (or none).
int AddStrip(HIMAGELIST list, HBITMAP image, HBITMAP mask, const COLORREF* maskColor) {
  auto l = LookupList(list);
  auto b = l ? LookupBitmap(image) : nullptr;
  if (!b) return -1;
  std::shared_ptr<Bitmap> m;
  if (mask && !(m = LookupBitmap(mask))) return -1;
  const Surface& s = *b->surface;
  // Only whole images are cut: a strip 100 pixels wide with 16 pixel images gives 6, and the last
  // 4 columns are dropped. A strip narrower than one image adds nothing and returns -1.
  int count = s.width / l->cx, first = -1;
  for (int i = 0; i < count; ++i) {
    IconImage img;
    img.color = Surface::Create(l->cx, l->cy, false);
    img.mask = Surface::Create(l->cx, l->cy, true);
    if (!img.color || !img.mask) return -1;
    // A strip lower than the list's images is read only as far as it reaches.
    for (int y = 0; y < l->cy && y < s.height; ++y)
      for (int x = 0; x < l->cx; ++x) {
        uint32_t p = s.Row(y)[i * l->cx + x];
        // The colour key wins over a mask bitmap. Pixels outside the mask bitmap count as opaque.
        bool clear = false;
        if (maskColor)
          clear = (p & 0x00FFFFFF) == ToPixel(*maskColor);
        else if (m && y < m->surface->height && i * l->cx + x < m->surface->width)
          clear = m->surface->Row(y)[i * l->cx + x] & 1;
        // Clearing bit 0 removes ILC_MASK before the depth is compared: ILC_COLOR32 with ILC_MASK
        // is 0x21, which becomes 0x20 and matches. In lists of other depths a non-zero top byte is
        // not taken as alpha.
        if (p >> 24) img.alpha = (l->flags & 0xFE) == ILC_COLOR32;
        // Zero under the mask suits both ways of drawing: XOR leaves the screen unchanged, and an
        // alpha of zero skips the pixel.
        img.color->Row(y)[x] = clear ? 0 : p;
        img.mask->Row(y)[x] = clear ? kMonoWhite : 0;
      }
    int at = Append(*l, std::move(img), -1);
    // Callers get the index of the first image added; the rest of the strip follows it in order.
    if (first < 0) first = at;
  }
  return first;
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

HANDLE WINAPI LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || type > IMAGE_CURSOR || cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Predefined system images have no module. The two functions called here come back to LoadImageW
  // only with a non-null instance, so this cannot recurse endlessly.
  if (!instance && !(flags & LR_LOADFROMFILE) && IS_INTRESOURCE(name)) {
    if (type == IMAGE_BITMAP) return LoadBitmapW(nullptr, name);
    if (type == IMAGE_ICON) return LoadIconW(nullptr, name);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // system cursors are not built
    return nullptr;
  }
  // Shared images are loaded once: the same handle every time.
  static std::mutex lock;
  // The size is part of the key, so the same icon at 16 and at 32 pixels is cached as two handles.
  // Numeric names are stored as text, 101 becoming "#101", because they are not pointers to a
  // string.
  static std::map<std::tuple<HINSTANCE, std::wstring, UINT, int, int>, HANDLE> shared;
  std::tuple<HINSTANCE, std::wstring, UINT, int, int> key{
      instance, IS_INTRESOURCE(name) ? L"#" + std::to_wstring(uintptr_t(name)) : std::wstring(name), type, cx, cy};
  if (flags & LR_SHARED) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = shared.find(key);
    // A cached handle may have been deleted since; it is looked up again, and a dead one is
    // replaced by a fresh load.
    if (it != shared.end() && Lookup(it->second)) return it->second;
  }
  HANDLE h = type == IMAGE_BITMAP ? LoadBitmapImage(instance, name, cx, cy, flags)
                                  : LoadIconImage(instance, name, type == IMAGE_CURSOR, cx, cy, flags);
  if (h && (flags & LR_SHARED)) {
    std::lock_guard<std::mutex> guard(lock);
    shared[key] = h;
  }
  return h;
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  if (!instance) {
    if (name == MAKEINTRESOURCEW(OBM_CHECKBOXES)) {
      // The sheet is drawn on first use, and the language guarantees that this initialisation runs
      // once even with several threads.
      static std::shared_ptr<Bitmap> sheet = CheckBoxSheet();
      // The caller deletes what it loads: each call gets its own copy.
      auto b = std::make_shared<Bitmap>();
      b->surface = Scaled(*sheet->surface, sheet->surface->width, sheet->surface->height);
      return static_cast<HBITMAP>(Insert(b));
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // only the check box sheet is built
    return nullptr;
  }
  return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!instance) {
    auto id = WORD(reinterpret_cast<uintptr_t>(name));
    // The name must be tested as a resource number too, since the conversion to WORD keeps just
    // the low 16 bits and a string pointer could fall into the range by chance.
    if (!IS_INTRESOURCE(name) || id < 32512 || id > 32518) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    static std::mutex lock;
    static std::map<WORD, std::shared_ptr<Object>> icons;
    // The lock is held while the icon is drawn, so two threads asking for the same one cannot both
    // create it.
    std::lock_guard<std::mutex> guard(lock);
    auto& icon = icons[id];
    if (!icon) icon = SystemIcon(id);
    return static_cast<HICON>(icon->handle);
  }
  // Gives a 32 by 32 icon from the shared cache, so repeated calls return the same handle and
  // DestroyIcon leaves it in place.
  return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

// Builds an icon or cursor from copies of the caller's bitmaps, which therefore remain the
// caller's to delete. With a colour bitmap, its size decides the size of the icon.
HICON WINAPI CreateIconIndirect(PICONINFO info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mask = LookupBitmap(info->hbmMask);
  if (!mask) return nullptr;
  IconImage img;
  const Surface& m = *mask->surface;
  if (info->hbmColor) {
    auto color = LookupBitmap(info->hbmColor);
    if (!color) return nullptr;
    img.color = Scaled(*color->surface, color->surface->width, color->surface->height);
    img.mask = Surface::Create(img.color->width, img.color->height, true);
    for (int y = 0; y < img.color->height; ++y)
      for (int x = 0; x < img.color->width; ++x) {
        // The mask is fitted to the colour bitmap: where it is smaller, the missing part counts as
        // opaque.
        img.mask->Row(y)[x] = y < m.height && x < m.width && (m.Row(y)[x] & 1) ? kMonoWhite : 0;
        // One pixel with a non-zero top byte is enough to make the whole image alpha-blended,
        // after which normal drawing ignores the mask.
        if (img.color->Row(y)[x] >> 24) img.alpha = true;
      }
  } else {
    // A monochrome icon: the AND mask above the XOR image in one bitmap.
    int h = m.height / 2;
    img.color = Surface::Create(m.width, h, false);
    img.mask = Surface::Create(m.width, h, true);
    if (!img.color) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < m.width; ++x) {
        img.mask->Row(y)[x] = m.Row(y)[x] & kMonoWhite;
        // For a bitmap 32 wide and 64 high, h is 32: row 0 of the mask comes from row 0 and row 0
        // of the image from row 32.
        img.color->Row(y)[x] = m.Row(y + h)[x] & kMonoWhite;
      }
  }
  // Icons get their centre as the hot spot, (16, 16) for 32 by 32; the caller's values count for
  // cursors alone.
  img.hotspot = info->fIcon ? POINT{img.color->width / 2, img.color->height / 2}
                            : POINT{LONG(info->xHotspot), LONG(info->yHotspot)};
  return static_cast<HICON>(Insert(NewIcon(std::move(img), !info->fIcon)));
}

// Returns copies of both surfaces as new bitmaps that the caller has to delete; changing them does
// not affect the icon. An icon made from one stacked monochrome bitmap also comes back as two
// separate ones.
BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info) {
  auto i = LookupAs<Icon>(icon, Kind::Icon);
  if (!i || !info) return FALSE;
  auto color = std::make_shared<Bitmap>();
  color->surface = Scaled(*i->image.color, i->image.color->width, i->image.color->height);
  auto mask = std::make_shared<Bitmap>();
  mask->surface = Scaled(*i->image.mask, i->image.mask->width, i->image.mask->height);
  mask->bitsPixel = 1;
  *info = {!i->cursor, DWORD(i->image.hotspot.x), DWORD(i->image.hotspot.y), static_cast<HBITMAP>(Insert(mask)),
           static_cast<HBITMAP>(Insert(color))};
  return TRUE;
}

HICON WINAPI CopyIcon(HICON icon) {
  auto i = LookupAs<Icon>(icon, Kind::Icon);
  if (!i) return nullptr;
  IconImage img = i->image;
  // Copying the image structure shares its surfaces. Scaling to the present size replaces them
  // with new ones, so the copy outlives the original. The new icon is not shared and can be
  // destroyed.
  if (!ScaleImage(img, img.color->width, img.color->height)) return nullptr;
  return static_cast<HICON>(Insert(NewIcon(std::move(img), i->cursor)));
}

BOOL WINAPI DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags) {
  auto d = LookupDc(dc);
  auto i = d ? LookupAs<Icon>(icon, Kind::Icon) : nullptr;
  if (!i) return FALSE;
  if (flicker) {
    SetLastError(ERROR_NOT_SUPPORTED);  // drawing through a flicker-free brush is not built
    return FALSE;
  }
  // A zero size means 32 pixels with DI_DEFAULTSIZE, otherwise the image's own size. Width and
  // height are decided separately.
  if (!cx) cx = (flags & DI_DEFAULTSIZE) ? kIconSize : i->image.color->width;
  if (!cy) cy = (flags & DI_DEFAULTSIZE) ? kIconSize : i->image.color->height;
  // Flags with neither DI_MASK nor DI_IMAGE are treated as normal drawing.
  if (!(flags & DI_NORMAL)) flags |= DI_NORMAL;
  // The position is converted from logical to device coordinates; the size is used as device
  // pixels.
  POINT p = d->ToDevice(x, y);
  DrawImage(*d, i->image, p.x, p.y, cx, cy, flags, true);
  return TRUE;
}

BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

BOOL WINAPI DestroyIcon(HICON icon) {
  auto i = LookupAs<Icon>(icon, Kind::Icon);
  if (!i) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  if (!i->shared) Remove(icon);  // shared icons stay as long as the process
  return TRUE;
}

// Cursors are stored as icon objects, so the same lookup and the same rule for shared ones apply.
BOOL WINAPI DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

// Makes an empty list. The initial and grow counts have no effect, because the vector grows by
// itself.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  if (cx <= 0 || cy <= 0 || cx > kMaxBitmapSide || cy > kMaxBitmapSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto l = std::make_shared<ImageList>();
  l->cx = cx, l->cy = cy, l->flags = flags;
  return reinterpret_cast<HIMAGELIST>(Insert(l));
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST list) {
  // The lookup checks the kind of object, so a handle to something else is not removed by mistake.
  if (!LookupList(list)) return FALSE;
  Remove(reinterpret_cast<HGDIOBJ>(list));
  return TRUE;
}

int WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return AddStrip(list, image, mask, nullptr); }

int WINAPI ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  return AddStrip(list, image, nullptr, &mask);
}

// Stores a copy of the icon scaled to the list's image size, so the icon may be destroyed
// afterwards. Index -1 appends; other values must name an existing image. Returns the index used,
// or -1 on failure.
int WINAPI ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  auto l = LookupList(list);
  auto i = l ? LookupAs<Icon>(icon, Kind::Icon) : nullptr;
  if (!i || index < -1 || index >= int(l->images.size())) {
    if (i) SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  IconImage img = i->image;
  if (!ScaleImage(img, l->cx, l->cy)) return -1;
  return Append(*l, std::move(img), index);
}

// Index -1 empties the list. Removing a single image moves the later ones down: after removing 1,
// the former image 2 is image 1.
BOOL WINAPI ImageList_Remove(HIMAGELIST list, int index) {
  auto l = LookupList(list);
  if (!l || index < -1 || index >= int(l->images.size())) return FALSE;
  if (index == -1)
    l->images.clear();
  else
    l->images.erase(l->images.begin() + index);
  return TRUE;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST list) {
  auto l = LookupList(list);
  return l ? int(l->images.size()) : 0;
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  auto l = LookupList(list);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx, *cy = l->cy;
  return TRUE;
}

// Returns the previous colour so that a caller can restore it. CLR_NONE is returned both for an
// invalid list and when no background was set.
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  auto l = LookupList(list);
  if (!l) return CLR_NONE;
  COLORREF old = l->bk;
  l->bk = color;
  return old;
}

BOOL WINAPI ImageList_SetOverlayImage(HIMAGELIST list, int image, int overlay) {
  auto l = LookupList(list);
  // Overlay numbers run from 1 to 15. An image index of -1 is accepted and empties the slot.
  if (!l || overlay < 1 || overlay > 15 || image < -1 || image >= int(l->images.size())) return FALSE;
  l->overlays[overlay] = image;
  return TRUE;
}

BOOL WINAPI ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  auto l = LookupList(list);
  auto d = l ? LookupDc(dc) : nullptr;
  if (!d || index < 0 || index >= int(l->images.size())) return FALSE;
  POINT p = d->ToDevice(x, y);
  bool masked = (l->flags & ILC_MASK) != 0;
  // The background is needed only where the mask lets it show. An unmasked list, a transparent
  // style or drawing the mask alone leaves it out.
  if (masked && !(style & ILD_TRANSPARENT) && l->bk != CLR_NONE && !(style & ILD_MASK))
    FillColor(*d, {p.x, p.y, p.x + l->cx, p.y + l->cy}, l->bk);  // the list's background under the image
  UINT flags = (style & ILD_MASK) ? DI_MASK : DI_NORMAL;
  // Weights are out of 255, so 128 is about half and 64 about a quarter of the highlight colour.
  // If both styles are given, the stronger one wins.
  uint32_t weight = (style & ILD_BLEND50) ? 128 : (style & ILD_BLEND25) ? 64 : 0;
  DrawImage(*d, l->images[size_t(index)], p.x, p.y, l->cx, l->cy, flags, masked, ToPixel(SysColor(COLOR_HIGHLIGHT)),
            weight);
  // The overlay number sits in bits 8 to 11 of the style: 0x200 selects overlay 2. Four bits
  // cannot exceed 15, so the array index stays in range.
  int overlay = int((style & ILD_OVERLAYMASK) >> 8);
  // The slot was checked when it was set, but images may have been removed since, so the index is
  // checked again. The overlay goes on top, masked whatever the list's flags and without the
  // highlight blend.
  if (overlay && l->overlays[overlay] >= 0 && l->overlays[overlay] < int(l->images.size()))
    DrawImage(*d, l->images[size_t(l->overlays[overlay])], p.x, p.y, l->cx, l->cy, DI_NORMAL, true);
  return TRUE;
}

}  // extern "C"
