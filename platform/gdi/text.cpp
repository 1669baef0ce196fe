// Fonts and text: FreeType faces through the face map, metrics in pixels
// at the size the caller asks for, glyphs drawn with their coverage, and
// the DrawText layout (wrapping, tabs, prefixes and ellipses).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal.h"
#include "plat/gdi.h"
#include "plat/machine.h"
#include "plat/strconv.h"

namespace plat::gdi {

namespace {

const char kLiberation[] = "/usr/share/fonts/truetype/liberation/";
// A collection holding several faces; OpenFace takes the one at index 0.
const char kCjkFace[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

enum class Family { Sans, Serif, Mono, Cjk };

// The face map: Windows face names and the free faces that stand in for them.
struct MapEntry {
  const wchar_t* name;
  Family family;
};
// Searched by name without regard to case in MakeFont and listed in this order by
// EnumFontFamiliesExW. A name missing here is not an error: the pitch and family bits of the
// LOGFONTW choose instead.
const MapEntry kFaceMap[] = {
    {L"MS Shell Dlg", Family::Sans},
    {L"MS Shell Dlg 2", Family::Sans},
    {L"Tahoma", Family::Sans},
    {L"Segoe UI", Family::Sans},
    {L"Arial", Family::Sans},
    {L"Microsoft Sans Serif", Family::Sans},
    {L"MS Sans Serif", Family::Sans},
    {L"System", Family::Sans},
    {L"Verdana", Family::Sans},
    {L"Times New Roman", Family::Serif},
    {L"MS Serif", Family::Serif},
    {L"Courier New", Family::Mono},
    {L"Courier", Family::Mono},
    {L"Lucida Console", Family::Mono},
    {L"Consolas", Family::Mono},
    {L"MS UI Gothic", Family::Cjk},
    {L"MS Gothic", Family::Cjk},
    {L"MS PGothic", Family::Cjk},
    {L"Meiryo", Family::Cjk},
    {L"Meiryo UI", Family::Cjk},
    {L"Yu Gothic", Family::Cjk},
    {L"SimSun", Family::Cjk},
    {L"NSimSun", Family::Cjk},
    {L"Microsoft YaHei", Family::Cjk},
    {L"PMingLiU", Family::Cjk},
    {L"MingLiU", Family::Cjk},
    {L"Microsoft JhengHei", Family::Cjk},
    {L"Gulim", Family::Cjk},
    {L"Dotum", Family::Cjk},
    {L"Malgun Gothic", Family::Cjk},
    {L"Batang", Family::Cjk},
};

bool IsCjkCharset(int charset) {
  return charset == SHIFTJIS_CHARSET || charset == HANGUL_CHARSET || charset == GB2312_CHARSET ||
         charset == CHINESEBIG5_CHARSET;
}
// The Windows code pages for Japanese, Simplified Chinese, Korean and Traditional Chinese.
bool IsCjkCodePage(UINT cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// Builds names such as LiberationSans-BoldItalic.ttf. The CJK family has a single file, so bold
// and italic make no difference there.
std::string FaceFile(Family family, bool bold, bool italic) {
  if (family == Family::Cjk) return kCjkFace;
  std::string name = family == Family::Serif  ? "LiberationSerif"
                     : family == Family::Mono ? "LiberationMono"
                                              : "LiberationSans";
  std::string style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  return kLiberation + name + "-" + style + ".ttf";
}

// One FreeType library and its faces, used under one lock: FreeType
// objects are not to be shared between threads unguarded.
struct Library {
  std::mutex lock;
  FT_Library library = nullptr;
  // Faces by file path, shared by every font that uses the file. A null entry records a file that
  // failed to open.
  std::map<std::string, FT_Face> faces;
};

Library& Ft() {
  // Created once on first use and deliberately not deleted, so no destructor runs at exit while
  // fonts may still point to its faces. If FreeType fails to start, library stays null and
  // OpenFace returns null for each path.
  static Library* lib = [] {
    auto* l = new Library;
    if (FT_Init_FreeType(&l->library) != 0) l->library = nullptr;
    return l;
  }();
  return *lib;
}

// Under Ft().lock.
FT_Face OpenFace(const std::string& path) {
  auto& lib = Ft();
  auto it = lib.faces.find(path);
  if (it != lib.faces.end()) return it->second;
  FT_Face face = nullptr;
  if (!lib.library || FT_New_Face(lib.library, path.c_str(), 0, &face) != 0) face = nullptr;
  // Failures are stored as well, so a missing file is tried once per process and one installed
  // later is not noticed until restart.
  lib.faces[path] = face;
  return face;
}

}  // namespace

// One rendered character. left runs from the pen to the bitmap's left edge, top from the baseline
// up to its first row, and coverage holds width * rows bytes, 0 to 255, with no padding between
// rows.
struct Glyph {
  int advance = 0;
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<uint8_t> coverage;
};

// A font object at one pixel size. It keeps the request it was made from, the FreeType faces it
// borrows from the library, metrics worked out once in MakeFont, and a glyph cache that fills as
// text is measured or drawn. The faces belong to the library and are not freed with the font.
struct Font : Object {
  Font() : Object(Kind::Font) {}
  LOGFONTW log{};
  std::string path;
  FT_Face face = nullptr;
  FT_Face fallback = nullptr;  // glyphs the face lacks come from the CJK face
  int em = 0;                  // pixels per em
  TEXTMETRICW tm{};
  // Underline distance is counted downwards from the baseline, strike-out distance upwards;
  // TextRun adds the one and subtracts the other.
  int underlinePos = 0, underlineThickness = 1, strikePos = 0;
  std::unordered_map<uint32_t, Glyph> glyphs;

  // Under Ft().lock.
  const Glyph& Get(uint32_t c) {
    // The returned reference stays valid when more glyphs are added, since an unordered_map does
    // not move its elements on rehash.
    auto it = glyphs.find(c);
    if (it != glyphs.end()) return it->second;
    Glyph g;
    FT_Face f = face;
    FT_UInt index = FT_Get_Char_Index(f, c);
    // Index 0 is FreeType's missing glyph. If the fallback lacks the character too, f and index
    // stay as they were and the main face's missing-glyph shape is drawn.
    if (!index && fallback) {
      FT_UInt other = FT_Get_Char_Index(fallback, c);
      if (other) f = fallback, index = other;
    }
    // The size must be set before every load, because fonts of different sizes share the same
    // FT_Face. If a step fails, the empty glyph with advance 0 is cached and the character takes
    // no room.
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(em)) == 0 && FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      FT_GlyphSlot slot = f->glyph;
      // The advance is in 1/64 pixel; adding 32 rounds to the nearest pixel. 420 is 6.56 pixels
      // and gives 452 >> 6 = 7, while 415 is 6.48 and gives 6.
      g.advance = int((slot->advance.x + 32) >> 6);
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = int(slot->bitmap.width);
      g.rows = int(slot->bitmap.rows);
      g.coverage.resize(size_t(g.width) * g.rows);
      // Copied row by row because the pitch of FreeType's bitmap may differ from its width.
      for (int y = 0; y < g.rows; ++y)
        std::memcpy(g.coverage.data() + size_t(y) * g.width, slot->bitmap.buffer + y * slot->bitmap.pitch,
                    size_t(g.width));
    }
    return glyphs.emplace(c, std::move(g)).first->second;
  }
};

namespace {

int Scale(int units, int em, int upem) { return int(std::lround(double(units) * em / upem)); }
// Rounds up so that no part of a glyph is cut off. The small subtraction keeps an exact result
// from being pushed up by floating-point error: 1024 units at em 16 of 2048 stay 8, whereas 1025
// give 9.
int ScaleUp(int units, int em, int upem) { return int(std::ceil(double(units) * em / upem - 1e-9)); }

// Goes from request to face in three steps: choose a family, turn it into a file, then derive
// pixel metrics from the tables of that file. It takes Ft().lock itself, and that mutex is not
// recursive, so it must not be called with the lock held. Returns null when the file can't be
// opened.
std::shared_ptr<Font> MakeFont(const LOGFONTW& log) {
  auto f = std::make_shared<Font>();
  f->log = log;
  // The caller's array may be full without a terminator, and the conversion to a string on the
  // next line needs one.
  f->log.lfFaceName[LF_FACESIZE - 1] = 0;
  std::wstring name = f->log.lfFaceName;
  Family family = Family::Sans;
  bool known = false;
  for (const auto& e : kFaceMap)
    if (_wcsicmp(e.name, name.c_str()) == 0) family = e.family, known = true;
  // The pitch and family bits count just for names outside the face map. The fixed-pitch test
  // comes second and so wins over FF_ROMAN.
  if (!known && (log.lfPitchAndFamily & 0xF0) == FF_ROMAN) family = Family::Serif;
  if (!known && ((log.lfPitchAndFamily & 0xF0) == FF_MODERN || (log.lfPitchAndFamily & 3) == FIXED_PITCH))
    family = Family::Mono;
  // The Far East charsets, and the shell font on a Far East machine, take the CJK face.
  if (IsCjkCharset(log.lfCharSet) ||
      (log.lfCharSet == DEFAULT_CHARSET && IsCjkCodePage(plat::Machine().ansiCodePage) && family == Family::Sans))
    family = Family::Cjk;
  // Weights from 600 up take the bold file; there is no step between regular and bold.
  bool bold = log.lfWeight >= FW_SEMIBOLD, italic = log.lfItalic;
  std::string path = FaceFile(family, bold, italic);
  // A non-empty machine setting for this face name replaces the file chosen above. The family
  // stays as decided, and still governs the fallback face and the family bits in the metrics.
  std::wstring custom = name.empty() ? L"" : plat::MachineValue(L"Fonts", name);
  if (!custom.empty()) path = plat::ToUtf8(custom);

  auto& lib = Ft();
  std::lock_guard<std::mutex> guard(lib.lock);
  f->face = OpenFace(path);
  if (!f->face) {
    SetLastError(ERROR_FILE_NOT_FOUND);  // the font package is missing
    return nullptr;
  }
  f->path = path;
  // The CJK family needs no fallback, being that face already. A null fallback is allowed: Get
  // then works with the main face alone.
  if (family != Family::Cjk) f->fallback = OpenFace(kCjkFace);
  FT_Face face = f->face;
  // A face without a units-per-em value would lead to a division by zero in Scale, so a usual
  // TrueType value is taken.
  int upem = face->units_per_EM ? face->units_per_EM : 2048;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  // The Windows ascent and descent set the cell. Without an OS/2 table the face's own values
  // serve; its descender is negative below the baseline, hence the minus.
  int winAscent = os2 ? os2->usWinAscent : face->ascender;
  int winDescent = os2 ? os2->usWinDescent : -face->descender;
  // The sum is a divisor below and must be positive.
  if (winAscent + winDescent <= 0) winAscent = upem, winDescent = 0;
  // A negative height is the em, a positive one the cell (em plus internal leading).
  LONG height = log.lfHeight;
  // Height 0 asks for a default: 16 pixels at 96 dpi, 24 at 144.
  if (height == 0) height = MulDiv(16, MachineDpi(), 96);
  // With 2048 units per em and a cell of 2288 units, height 16 gives 16 * 2048 / 2288 = 14.3, so
  // em 14, while height -16 gives em 16 directly. The lower limit of 1 keeps tiny cells from
  // yielding size 0.
  f->em = height < 0 ? int(-height) : std::max(1, Scale(int(height), upem, winAscent + winDescent));
  // Bounds the size of the glyph bitmaps that a huge requested height would otherwise cause.
  f->em = std::min(f->em, 2048);
  TEXTMETRICW& tm = f->tm;
  // Ascent and descent are rounded up separately, so tmHeight can come out larger than the cell
  // height asked for. Callers must take line heights from tmHeight and not from lfHeight.
  tm.tmAscent = ScaleUp(winAscent, f->em, upem);
  tm.tmDescent = ScaleUp(winDescent, f->em, upem);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = tm.tmHeight - f->em;
  if (hhea) {
    // The part of the horizontal header's line spacing that the Windows cell does not already
    // cover. It is clamped at 0, since a cell taller than that spacing would make it negative.
    int lineGap = hhea->Ascender - hhea->Descender + hhea->Line_Gap - (winAscent + winDescent);
    tm.tmExternalLeading = std::max(0, Scale(lineGap, f->em, upem));
  }
  tm.tmAveCharWidth = os2 ? std::max(1, Scale(os2->xAvgCharWidth, f->em, upem)) : f->em / 2;
  tm.tmMaxCharWidth = ScaleUp(int(face->bbox.xMax - face->bbox.xMin), f->em, upem);
  tm.tmWeight = log.lfWeight ? log.lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = MachineDpi();
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = log.lfItalic ? 1 : 0;
  tm.tmUnderlined = log.lfUnderline ? 1 : 0;
  tm.tmStruckOut = log.lfStrikeOut ? 1 : 0;
  bool fixed = FT_IS_FIXED_WIDTH(face);
  BYTE familyBits = family == Family::Serif ? FF_ROMAN : family == Family::Mono ? FF_MODERN : FF_SWISS;
  // TMPF_FIXED_PITCH set means a variable-pitch font, as on Windows.
  tm.tmPitchAndFamily = BYTE(TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH) | familyBits);
  tm.tmCharSet = log.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : log.lfCharSet;
  // FreeType gives the underline position with y upwards, negative below the baseline; the minus
  // turns it into pixels downwards.
  f->underlinePos = -Scale(face->underline_position, f->em, upem);
  // At small sizes the thickness would round to 0 and the line would vanish, so it is at least one
  // pixel.
  f->underlineThickness = std::max(1, Scale(face->underline_thickness, f->em, upem));
  f->strikePos = os2 ? Scale(os2->yStrikeoutPosition, f->em, upem) : tm.tmAscent / 3;
  return f;
}

// Makes a stock font on first request and keeps it for the life of the process. Its own lock is
// held while MakeFont takes Ft().lock, so calling it with Ft().lock held would deadlock. A font
// that could not be made is not stored, and the next call tries again.
std::shared_ptr<Font> StockFont(int index) {
  static std::mutex lock;
  static std::map<int, std::shared_ptr<Font>> fonts;
  std::lock_guard<std::mutex> guard(lock);
  auto it = fonts.find(index);
  if (it != fonts.end()) return it->second;
  LOGFONTW log{};
  int dpi = MachineDpi();
  switch (index) {
    case DEFAULT_GUI_FONT:
      // Eight points as an em height: at 96 dpi MulDiv(8, 96, 72) rounds 10.67 to 11, stored as
      // -11.
      log.lfHeight = -MulDiv(8, dpi, 72);
      log.lfWeight = FW_NORMAL;
      wcscpy(log.lfFaceName, L"MS Shell Dlg");
      break;
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      // Positive, unlike the GUI font above, so this is the height of the cell and the em comes
      // out smaller.
      log.lfHeight = MulDiv(16, dpi, 96);
      log.lfWeight = FW_BOLD;
      wcscpy(log.lfFaceName, L"System");
      break;
    case ANSI_VAR_FONT:
      log.lfHeight = MulDiv(13, dpi, 96);
      wcscpy(log.lfFaceName, L"MS Sans Serif");
      break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      log.lfHeight = MulDiv(12, dpi, 96);
      log.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
      wcscpy(log.lfFaceName, L"Courier");
      break;
    default:
      return nullptr;
  }
  auto f = MakeFont(log);
  if (!f) return nullptr;
  // Marked as stock before Insert makes the object reachable through a handle.
  f->stock = true;
  Insert(f);
  fonts[index] = f;
  return f;
}

}  // namespace

std::shared_ptr<Object> StockFontObject(int index) { return StockFont(index); }

// The LOGFONTW a font was made from.
int FontObjectInfo(const Object& font, int size, void* buffer) {
  // The cast is unchecked; the caller must have made sure that the object is a font.
  const auto& f = static_cast<const Font&>(font);
  int bytes = int(sizeof(LOGFONTW));
  // A null buffer asks for the size needed. With a smaller buffer the leading part of the
  // structure is copied and its length returned.
  if (!buffer) return bytes;
  bytes = std::min(bytes, size);
  std::memcpy(buffer, &f.log, size_t(std::max(bytes, 0)));
  return bytes;
}

namespace {

// A DC without a font gets the system font, which is stored in its state so that later calls find
// it. The result can still be null when the font file is missing, so callers check it.
std::shared_ptr<Font> DcFont(Dc& d) {
  if (d.state.font && d.state.font->kind == Kind::Font) return std::static_pointer_cast<Font>(d.state.font);
  auto f = StockFont(SYSTEM_FONT);
  d.state.font = f;
  return f;
}

// The advances of a run, each one pixel apart by the character extra.
std::vector<int> Advances(Font& f, const wchar_t* text, size_t n, int extra) {
  std::vector<int> out(n);
  // Takes the lock for the whole run; a caller already holding Ft().lock would deadlock. The extra
  // is added after the last character as well.
  std::lock_guard<std::mutex> guard(Ft().lock);
  for (size_t i = 0; i < n; ++i) out[i] = f.Get(uint32_t(text[i])).advance + extra;
  return out;
}

// Draws glyphs from a pen position on the baseline (device coordinates),
// clipped to the DC and, when given, to a device rectangle.
void DrawRun(Dc& d, Font& f, int x, int baseline, const wchar_t* text, size_t n, const std::vector<int>& advances,
             const RECT* clip) {
  if (!d.surface) return;
  std::vector<RECT> rects = d.Drawable();
  if (clip) {
    Region r;
    r.rects = rects;
    rects = Region::Combine(r, Region::FromRect(*clip), RGN_AND).rects;
  }
  bool mono = d.surface->mono;
  // Worked out once before the loop: a monochrome surface holds the two-valued form of the colour,
  // others a full pixel.
  uint32_t color = mono ? MonoOf(d.state.textColor) : ToPixel(d.state.textColor);
  std::lock_guard<std::mutex> guard(Ft().lock);
  for (size_t i = 0; i < n; ++i) {
    const Glyph& g = f.Get(uint32_t(text[i]));
    // top counts upwards from the baseline while device y grows downwards, so it is subtracted.
    int gx = x + g.left, gy = baseline - g.top;
    for (const RECT& r : rects) {
      // Cuts the glyph's box to one drawable rectangle. Without overlap the end is not beyond the
      // start and the loops do not run, so coverage is not read outside the bitmap.
      int x0 = std::max<int>(gx, r.left), x1 = std::min<int>(gx + g.width, r.right);
      int y0 = std::max<int>(gy, r.top), y1 = std::min<int>(gy + g.rows, r.bottom);
      for (int y = y0; y < y1; ++y) {
        // Device coordinates become surface coordinates by adding the DC's origin, the reverse of
        // what Drawable does.
        uint32_t* row = d.surface->Row(y + d.origin.y) + d.origin.x;
        const uint8_t* cov = g.coverage.data() + size_t(y - gy) * g.width;
        for (int px = x0; px < x1; ++px) {
          uint32_t a = cov[px - gx];
          if (!a) continue;
          // A monochrome surface can't hold partial coverage, so a pixel is set from 128 up and
          // otherwise kept. Other surfaces blend the text colour into what is there.
          row[px] = mono ? (a >= 128 ? color : row[px]) : Mix(row[px], color, a);
        }
      }
    }
    // The pen moves by the caller's advance, not the glyph's own, so spacing arrays, expanded tabs
    // and scaled advances take effect here.
    x += advances[i];
  }
}

int Sum(const std::vector<int>& v) {
  int s = 0;
  for (int a : v) s += a;
  return s;
}

// The text of a DC's run: position from the alignment, the opaque box,
// glyphs, underline and strike-out.
// The font as a DC of a scaling mapping mode draws it: its logical height
// in pixels. Made once for each size.
std::shared_ptr<Font> DeviceFont(Font& f, const Dc& d) {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<Font>> made;  // by the whole LOGFONTW
  const SIZE& we = d.state.windowExt;
  const SIZE& ve = d.state.viewportExt;
  LOGFONTW log = f.log;
  // Absolute extents are used because the sign of lfHeight tells em from cell; a flipped axis must
  // not turn one into the other. A height of 0 is replaced by the em already chosen, so that it
  // scales like a stated height.
  log.lfHeight = Dc::Scale(log.lfHeight ? log.lfHeight : -f.em, std::abs(ve.cy), std::abs(we.cy));
  // A height scaled down to nothing would read as a request for the default size in MakeFont, so
  // the smallest em is asked for.
  if (log.lfHeight == 0) log.lfHeight = -1;
  log.lfWidth = Dc::Scale(log.lfWidth, std::abs(ve.cx), std::abs(we.cx));
  std::string key(reinterpret_cast<const char*>(&log), sizeof log);
  std::lock_guard<std::mutex> guard(lock);
  // Entries stay for the life of the process, one for each distinct LOGFONTW. A failed font leaves
  // the slot null and is tried again next time.
  auto& slot = made[key];
  if (!slot) slot = MakeFont(log);
  return slot;
}

// Logical advances as device ones: each glyph lands where its logical pen
// position maps.
std::vector<int> DeviceAdvances(const Dc& d, const std::vector<int>& adv) {
  std::vector<int> out(adv.size());
  int pen = 0, at = 0;
  for (size_t i = 0; i < adv.size(); ++i) {
    // The running pen position is scaled, not the single advance, so rounding errors do not add
    // up. At half scale two advances of 5 end at exactly 5, while rounding each 2.5 alone would
    // end at 4 or 6.
    pen += adv[i];
    int next = Dc::Scale(pen, std::abs(d.state.viewportExt.cx), std::abs(d.state.windowExt.cx));
    out[i] = next - at;
    at = next;
  }
  return out;
}

// Takes the reference point in device coordinates but the font and advances in logical ones, and
// converts the latter itself. The order of drawing matters: the background box goes first, then
// the glyphs, then the lines across them.
void TextRun(Dc& d, Font& logical, int x, int y, const wchar_t* text, size_t n, const std::vector<int>& logicalAdv,
             const RECT* clip, bool fillBox) {
  std::shared_ptr<Font> scaled;
  std::vector<int> scaledAdv;
  if (d.state.mapMode != MM_TEXT) {
    scaled = DeviceFont(logical, d);
    if (!scaled) return;
    scaledAdv = DeviceAdvances(d, logicalAdv);
  }
  // scaled owns the device font for the length of the call, which keeps this reference valid.
  Font& f = scaled ? *scaled : logical;
  const std::vector<int>& adv = scaled ? scaledAdv : logicalAdv;
  int extent = Sum(adv);
  UINT align = d.state.textAlign;
  // TA_CENTER contains the bit of TA_RIGHT, so it has to be tested first and as a whole.
  // TA_BASELINE and TA_BOTTOM are related in the same way below.
  if ((align & TA_CENTER) == TA_CENTER)
    x -= extent / 2;
  else if (align & TA_RIGHT)
    x -= extent;
  const TEXTMETRICW& tm = f.tm;
  // Turns the reference point into a baseline. With ascent 13 and descent 3, y = 20 gives baseline
  // 20, 17 for bottom and 33 for top alignment.
  int baseline = (align & TA_BASELINE) == TA_BASELINE ? y : (align & TA_BOTTOM) ? y - tm.tmDescent : y + tm.tmAscent;
  if (fillBox && d.state.bkMode == OPAQUE) {
    // The box covers the full advances and the font's cell height, whichever characters are in the
    // run.
    RECT box{x, baseline - tm.tmAscent, x + extent, baseline + tm.tmDescent};
    if (clip) IntersectRect(&box, &box, clip);
    FillColor(d, box, d.state.bkColor);
  }
  DrawRun(d, f, x, baseline, text, n, adv, clip);
  // Underline and strike-out run over the whole extent, spaces and character extra included, and
  // share one thickness.
  auto bar = [&](int top, int thickness) {
    RECT r{x, top, x + extent, top + thickness};
    if (clip) IntersectRect(&r, &r, clip);
    FillColor(d, r, d.state.textColor);
  };
  if (f.log.lfUnderline) bar(baseline + f.underlinePos, f.underlineThickness);
  if (f.log.lfStrikeOut) bar(baseline - f.strikePos, f.underlineThickness);
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// One finished line of DrawText output, with prefix characters already removed; underline indexes
// this stripped text.
struct Line {
  std::wstring text;
  int underline = -1;  // the index of the prefixed character, or -1
};

// Turns text into lines for DrawTextExW, measuring in the font's logical pixels. Width, Wrap and
// the drawing loop all go through Step, so a line takes the same room when measured, wrapped and
// drawn.
class Layout {
 public:
  Layout(Font& font, UINT format, int tabWidth, int extra)
      : font_(font), format_(format), tab_(tabWidth), extra_(extra) {}

  int Width(const std::wstring& s) const {
    auto adv = Advances(font_, s.c_str(), s.size(), extra_);
    int x = 0;
    for (size_t i = 0; i < s.size(); ++i) x += Step(s[i], x, adv[i]);
    return x;
  }
  int Step(wchar_t c, int x, int advance) const {
    // Moves to the next multiple of the tab width, counted from the start of the line. With a
    // width of 40, a tab at x = 35 takes 5 and one at x = 40 takes a full 40. The check for a
    // positive width prevents a division by zero.
    if (c == L'\t' && (format_ & DT_EXPANDTABS) && tab_ > 0) return (x / tab_ + 1) * tab_ - x;
    return advance;
  }

  // Splits into lines, strips prefixes, wraps and shortens.
  std::vector<Line> Lines(const std::wstring& text, int avail) {
    std::vector<Line> out;
    std::vector<std::wstring> paragraphs;
    // In single-line mode line breaks are not looked for; they stay in the text as characters.
    if (format_ & DT_SINGLELINE) {
      paragraphs.push_back(text);
    } else {
      std::wstring cur;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
          // A CR LF pair is one break, while a lone CR or LF also counts as one.
          if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
          paragraphs.push_back(cur);
          cur.clear();
        } else {
          cur += text[i];
        }
      }
      // Added even when empty, so empty text gives one line and text ending in a break gives an
      // empty last line. Callers can rely on at least one line.
      paragraphs.push_back(cur);
    }
    for (auto& p : paragraphs) {
      // Prefixes go before wrapping, so that a removed '&' takes no width and the underline index
      // refers to visible characters.
      Line stripped = Prefix(p);
      if ((format_ & DT_WORDBREAK) && !(format_ & DT_SINGLELINE))
        Wrap(stripped, avail, out);
      else
        out.push_back(stripped);
    }
    if (format_ & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
      for (auto& l : out) Shorten(l, avail);
    return out;
  }

 private:
  Line Prefix(const std::wstring& s) const {
    Line l;
    if (format_ & DT_NOPREFIX) {
      l.text = s;
      return l;
    }
    // "&File" becomes "File" with underline 0, and "A&&B" becomes "A&B" with none. If several
    // characters are marked, the last one wins. DT_HIDEPREFIX removes the marks without recording
    // one.
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == L'&' && i + 1 < s.size()) {
        ++i;
        if (s[i] != L'&' && !(format_ & DT_HIDEPREFIX)) l.underline = int(l.text.size());
      } else if (s[i] == L'&') {
        continue;  // a lone '&' at the end is dropped
      }
      l.text += s[i];
    }
    return l;
  }

  void Wrap(const Line& p, int avail, std::vector<Line>& out) const {
    const std::wstring& s = p.text;
    auto adv = Advances(font_, s.c_str(), s.size(), extra_);
    size_t pos = 0;
    // Runs at least once, so an empty paragraph still gives an empty line.
    do {
      size_t start = pos, i = pos, lastSpace = std::wstring::npos;
      int x = 0;
      while (i < s.size()) {
        int w = Step(s[i], x, adv[i]);
        // The first character of a line is taken even if it is too wide; otherwise the loop would
        // make no progress in a very narrow rectangle.
        if (x + w > avail && i > start) break;
        if (s[i] == L' ') lastSpace = i;
        x += w;
        ++i;
      }
      size_t end = i, next = i;
      // Chooses the break: the space that overflowed, else the last space on the line, else inside
      // or after the long word. At 10 per character, "aa bb cc" in 50 overflows at the second
      // space and gives "aa bb". In 40 it overflows inside "bb", goes back to the first space and
      // gives "aa".
      if (i < s.size()) {
        if (s[i] == L' ')
          end = i, next = i;
        else if (lastSpace != std::wstring::npos && lastSpace >= start)
          end = lastSpace, next = lastSpace;
        else if (!(format_ & DT_EDITCONTROL)) {
          // A word wider than the line stays whole, unless an edit control breaks it.
          while (end < s.size() && s[end] != L' ') ++end;
          next = end;
        }
        while (end > start && s[end - 1] == L' ') --end;
        while (next < s.size() && s[next] == L' ') ++next;
      }
      Line l;
      l.text = s.substr(start, end - start);
      // The mark goes to the line that holds its character, counted from that line's start. If the
      // character was trimmed away, the mark disappears.
      if (p.underline >= int(start) && p.underline < int(end)) l.underline = p.underline - int(start);
      out.push_back(l);
      pos = next;
    } while (pos < s.size());
  }

  void Shorten(Line& l, int avail) const {
    if (Width(l.text) <= avail) return;
    const std::wstring dots = L"...";
    if (format_ & DT_PATH_ELLIPSIS) {
      // Keeps the last path component and takes characters from before it, so "C:\dir\file.txt"
      // can become "C:\...\file.txt".
      size_t slash = l.text.find_last_of(L"\\/");
      if (slash != std::wstring::npos && slash > 0) {
        std::wstring tail = l.text.substr(slash);
        for (size_t keep = slash; keep-- > 0;) {
          std::wstring candidate = l.text.substr(0, keep) + dots + tail;
          if (Width(candidate) <= avail || keep == 0) {
            if (Width(candidate) <= avail) {
              l.text = candidate;
              // A mark in the part before the dots keeps its index; one at or beyond the cut is
              // dropped.
              l.underline = l.underline < int(keep) ? l.underline : -1;
              return;
            }
            // Even dots and the last component alone are too wide, so the search ends and the text
            // is cut at its end below.
            break;
          }
        }
      }
    }
    for (size_t keep = l.text.size(); keep-- > 0;) {
      size_t cut = keep;
      // Moves the cut back to the start of a word: "hello world foo" is tried as "hello world..."
      // and then "hello...". When no earlier space is left, cutting goes on character by
      // character.
      if (format_ & DT_WORD_ELLIPSIS) {
        while (cut > 0 && l.text[cut - 1] != L' ') --cut;
        if (cut == 0) cut = keep;
      }
      std::wstring head = l.text.substr(0, cut);
      while (!head.empty() && head.back() == L' ') head.pop_back();
      // At cut 0 the dots are used even if they are too wide themselves, so a line that doesn't
      // fit is replaced by something.
      if (Width(head + dots) <= avail || cut == 0) {
        l.text = head + dots;
        if (l.underline >= int(head.size())) l.underline = -1;
        return;
      }
      // Continues from the cut just tried, so the next round drops at least one more character and
      // the loop ends.
      keep = cut;
    }
  }

  // A reference, so the font must outlive the layout; DrawTextExW holds it through its shared
  // pointer.
  Font& font_;
  UINT format_;
  int tab_;
  int extra_;
};

}  // namespace

extern "C" {

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = MakeFont(*font);
  // On failure MakeFont has already set the last error, so it is passed on as null.
  return f ? static_cast<HFONT>(Insert(f)) : nullptr;
}

HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  // The values are assigned by position and must follow the order of the fields in LOGFONTW. The
  // empty braces fill the face name with zeros, so copying at most LF_FACESIZE - 1 characters
  // leaves it terminated.
  LOGFONTW log{height,
               width,
               escapement,
               orientation,
               weight,
               BYTE(italic),
               BYTE(underline),
               BYTE(strikeOut),
               BYTE(charSet),
               BYTE(outPrecision),
               BYTE(clipPrecision),
               BYTE(quality),
               BYTE(pitchAndFamily),
               {}};
  if (face) wcsncpy(log.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&log);
}

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  auto d = LookupDc(dc);
  if (!d || !metrics) return FALSE;
  auto f = DcFont(*d);
  if (!f) return FALSE;
  *metrics = f->tm;
  return TRUE;
}

int WINAPI EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD flags) {
  if (!LookupDc(dc)) return 0;
  if (!font || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The families of the face map: one call for each face name (and each
  // charset it serves when every charset is asked for).
  int result = 1;
  for (const auto& e : kFaceMap) {
    // An empty face name matches every entry; otherwise the name must be equal, ignoring case.
    if (font->lfFaceName[0] && _wcsicmp(font->lfFaceName, e.name) != 0) continue;
    std::vector<BYTE> charsets;
    if (e.family == Family::Cjk)
      charsets = {SHIFTJIS_CHARSET, GB2312_CHARSET, HANGUL_CHARSET, CHINESEBIG5_CHARSET};
    else
      charsets = {ANSI_CHARSET};
    for (BYTE charset : charsets) {
      if (font->lfCharSet != DEFAULT_CHARSET && font->lfCharSet != charset) continue;
      LOGFONTW log{};
      log.lfHeight = 16;
      log.lfWeight = FW_NORMAL;
      log.lfCharSet = charset;
      log.lfOutPrecision = OUT_TT_PRECIS;
      log.lfQuality = DEFAULT_QUALITY;
      log.lfPitchAndFamily =
          BYTE((e.family == Family::Mono ? FIXED_PITCH : VARIABLE_PITCH) | (e.family == Family::Serif  ? FF_ROMAN
                                                                            : e.family == Family::Mono ? FF_MODERN
                                                                                                       : FF_SWISS));
      wcsncpy(log.lfFaceName, e.name, LF_FACESIZE - 1);
      // A real font is made for its metrics, and a face whose file is missing is left out of the
      // list. MakeFont has released the FreeType lock by the time the callback runs, so the
      // callback may measure text or create fonts.
      auto f = MakeFont(log);
      if (!f) continue;
      ENUMLOGFONTEXW elf{};
      elf.elfLogFont = log;
      // The callback sees the actual cell height, which rounding may have made larger than the 16
      // requested.
      elf.elfLogFont.lfHeight = f->tm.tmHeight;
      wcsncpy(elf.elfFullName, e.name, LF_FULLFACESIZE - 1);
      wcscpy(elf.elfStyle, L"Regular");
      NEWTEXTMETRICEXW ntm{};
      ntm.ntmTm.tm = f->tm;
      ntm.ntmTm.tm.tmCharSet = charset;
      ntm.ntmTm.ntmFlags = NTM_REGULAR;
      ntm.ntmTm.ntmSizeEM = UINT(f->face->units_per_EM);
      ntm.ntmTm.ntmCellHeight = UINT(f->tm.tmHeight);
      ntm.ntmTm.ntmAvgWidth = UINT(f->tm.tmAveCharWidth);
      result = proc(&elf.elfLogFont, &ntm.ntmTm.tm, TRUETYPE_FONTTYPE, param);
      if (!result) return 0;
    }
  }
  // The value of the last callback, or 1 when nothing matched; a callback returning 0 has already
  // ended the listing.
  return result;
}

int WINAPI GetTextFaceW(HDC dc, int count, LPWSTR face) {
  auto d = LookupDc(dc);
  if (!d) return 0;
  auto f = DcFont(*d);
  if (!f) return 0;
  std::wstring name = f->log.lfFaceName;
  // The length for a null buffer includes the terminator, the one returned after copying does not.
  // For "Arial" a null buffer gives 6, while a buffer of 4 receives "Ari" and gives 3.
  if (!face) return int(name.size()) + 1;
  if (count <= 0) return 0;
  size_t n = std::min(name.size(), size_t(count - 1));
  std::wmemcpy(face, name.c_str(), n);
  face[n] = 0;
  return int(n);
}

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL WINAPI GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  if (count < 0 || (count && !text) || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto f = DcFont(*d);
  if (!f) return FALSE;
  auto adv = Advances(*f, text, size_t(count), d->state.charExtra);
  int x = 0, fits = 0;
  // dx receives running totals, not single widths. With advances 6, 6, 6 and a limit of 13, dx
  // becomes 6, 12, 18 and fit becomes 2. The size covers the whole text whatever the limit.
  for (int i = 0; i < count; ++i) {
    x += adv[size_t(i)];
    if (dx) dx[i] = x;
    if (x <= maxExtent) fits = i + 1;
  }
  if (fit) *fit = fits;
  *size = {x, f->tm.tmHeight};
  return TRUE;
}

BOOL WINAPI GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  if (!widths || last < first || last - first > 0x10FFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The font is fetched before the lock is taken, because making the system font needs the same
  // lock.
  auto f = DcFont(*d);
  if (!f) return FALSE;
  std::lock_guard<std::mutex> guard(Ft().lock);
  // Both ends of the range are included, so widths needs last - first + 1 entries. The DC's
  // character extra is not part of these widths.
  for (UINT c = first; c <= last; ++c) widths[c - first] = f->Get(c).advance;
  return TRUE;
}

UINT WINAPI SetTextAlign(HDC dc, UINT align) {
  auto d = LookupDc(dc);
  if (!d) return GDI_ERROR;
  UINT old = d->state.textAlign;
  d->state.textAlign = align;
  return old;
}

UINT WINAPI GetTextAlign(HDC dc) {
  auto d = LookupDc(dc);
  return d ? d->state.textAlign : GDI_ERROR;
}

int WINAPI SetTextCharacterExtra(HDC dc, int extra) {
  auto d = LookupDc(dc);
  // An error value outside plausible spacings, since 0 and small negative numbers are valid
  // results.
  if (!d) return int(0x80000000);
  int old = d->state.charExtra;
  d->state.charExtra = extra;
  return old;
}

BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  auto d = LookupDc(dc);
  if (!d) return FALSE;
  if (count && !text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto f = DcFont(*d);
  if (!f) return FALSE;
  RECT clip{};
  // A rectangle passed without either option has no effect.
  bool hasRect = rect && (options & (ETO_OPAQUE | ETO_CLIPPED));
  if (hasRect) {
    POINT a = d->ToDevice(rect->left, rect->top), b = d->ToDevice(rect->right, rect->bottom);
    clip = {a.x, a.y, b.x, b.y};
    // Filled before the count is checked, so a call with no text still paints the rectangle.
    if (options & ETO_OPAQUE) FillColor(*d, clip, d->state.bkColor);
  }
  if (!count) return TRUE;
  // Caller-supplied spacing replaces the font's advances entirely, so the DC's character extra is
  // not added to it.
  std::vector<int> adv = dx ? std::vector<int>(dx, dx + count) : Advances(*f, text, count, d->state.charExtra);
  POINT p =
      (d->state.textAlign & TA_UPDATECP) ? d->ToDevice(d->state.position.x, d->state.position.y) : d->ToDevice(x, y);
  // When ETO_OPAQUE has painted the rectangle, TextRun is told not to paint its own background box
  // as well.
  TextRun(*d, *f, p.x, p.y, text, count, adv, hasRect && (options & ETO_CLIPPED) ? &clip : nullptr,
          !(options & ETO_OPAQUE));
  // The current position is kept in logical units, so it moves by the logical advances and not by
  // the scaled ones TextRun draws with.
  if (d->state.textAlign & TA_UPDATECP) d->state.position.x += Sum(adv);
  return TRUE;
}

BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  // A negative count would turn into a huge one when converted to UINT.
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(dc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

int WINAPI DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  // DrawTextExW writes to the text under this flag alone, so clearing it is what makes the
  // const_cast below acceptable.
  if (format & DT_MODIFYSTRING) format &= ~UINT(DT_MODIFYSTRING);  // the text is constant here
  return DrawTextExW(dc, const_cast<LPWSTR>(text), count, rect, format, nullptr);
}

int WINAPI DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params) {
  auto d = LookupDc(dc);
  if (!d) return 0;
  if (!rect || (!text && count) || (params && params->cbSize != sizeof(DRAWTEXTPARAMS))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto f = DcFont(*d);
  if (!f) return 0;
  std::wstring s = !text ? L"" : count < 0 ? std::wstring(text) : std::wstring(text, size_t(count));
  const TEXTMETRICW& tm = f->tm;
  int tabChars = 8;
  // With DT_TABSTOP bits 8 to 15 carry the tab width and no flags, so they are read and then
  // cleared. Left in place, a width of 4 would be taken for DT_CALCRECT. A tab length in params
  // overrides this one.
  if (format & DT_TABSTOP) tabChars = int((format >> 8) & 0xFF), format &= ~UINT(0xFF00 & ~DT_TABSTOP);
  if (params && params->iTabLength > 0) tabChars = params->iTabLength;
  int leftMargin = params ? params->iLeftMargin : 0, rightMargin = params ? params->iRightMargin : 0;
  // Tabs are given in average character widths: 8 with an average of 6 places stops every 48
  // pixels.
  Layout layout(*f, format, tabChars * tm.tmAveCharWidth, d->state.charExtra);
  int avail = int(rect->right - rect->left) - leftMargin - rightMargin;
  std::vector<Line> lines = layout.Lines(s, avail);
  int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  int total = lineHeight * int(lines.size());
  if (params) params->uiLengthDrawn = UINT(s.size());
  if ((format & DT_MODIFYSTRING) && text && lines.size() == 1 && (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS))) {
    // The caller's buffer holds the text and four more characters.
    std::wstring out = lines[0].text.substr(0, s.size() + 4);
    std::wmemcpy(text, out.c_str(), out.size());
    if (count < 0 || out.size() < size_t(count) + 4) text[out.size()] = 0;
  }
  // Measuring ends here without drawing. Left and top stay, and right and bottom are set so that
  // the text and both margins fit exactly.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, layout.Width(l.text));
    rect->right = rect->left + widest + leftMargin + rightMargin;
    rect->bottom = rect->top + total;
    return total;
  }
  RECT box = *rect;
  int top = int(box.top);
  // Vertical placement applies to single-line text alone. A 16 pixel line centred in a box from 0
  // to 30 starts at 7.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      top = int(box.top + (box.bottom - box.top - lineHeight) / 2);
    else if (format & DT_BOTTOM)
      top = int(box.bottom) - lineHeight;
  }
  POINT a = d->ToDevice(box.left, box.top), b = d->ToDevice(box.right, box.bottom);
  RECT clip{a.x, a.y, b.x, b.y};
  UINT savedAlign = d->state.textAlign;
  // Each line is positioned here from its left and top, but TextRun reads the alignment from the
  // DC. It is therefore set to left and top for the loop and restored afterwards; a return in
  // between would leave the DC changed.
  d->state.textAlign = TA_LEFT | TA_TOP;
  int y = top;
  for (const auto& l : lines) {
    int width = layout.Width(l.text);
    int x = int(box.left) + leftMargin;
    if (format & DT_CENTER)
      x = int(box.left) + leftMargin + (avail - width) / 2;
    else if (format & DT_RIGHT)
      x = int(box.right) - rightMargin - width;
    auto adv = Advances(*f, l.text.c_str(), l.text.size(), d->state.charExtra);
    int pen = 0;
    // Replaces the advances by the steps used in measuring, so that tabs take the width the layout
    // gave them. pen starts at 0 on each line because tab stops count from the line's start.
    for (size_t i = 0; i < l.text.size(); ++i) {
      int step = layout.Step(l.text[i], pen, adv[i]);
      adv[i] = step;
      pen += step;
    }
    POINT p = d->ToDevice(x, y);
    // DT_PREFIXONLY skips the text and its background, leaving just the line under the marked
    // character.
    if (!(format & DT_PREFIXONLY))
      TextRun(*d, *f, p.x, p.y, l.text.c_str(), l.text.size(), adv, (format & DT_NOCLIP) ? nullptr : &clip, true);
    if (l.underline >= 0) {
      int ux = x;
      for (int i = 0; i < l.underline; ++i) ux += adv[size_t(i)];
      POINT from = d->ToDevice(ux, y), to = d->ToDevice(ux + adv[size_t(l.underline)], y);
      // -1 when exactly one of the two y extents is negative, that is, when logical and device y
      // run in opposite directions.
      const int ySign =
          d->state.mapMode != MM_TEXT && (d->state.viewportExt.cy < 0) != (d->state.windowExt.cy < 0) ? -1 : 1;
      // Turns a logical distance into device pixels: subtracting the mapped 0 removes the origin,
      // and ySign keeps the result pointing downwards, as TextRun places its glyphs.
      auto down = [&](int logicalDy) { return ySign * (d->ToDevice(0, logicalDy).y - d->ToDevice(0, 0).y); };
      RECT u{from.x, p.y + down(tm.tmAscent + f->underlinePos), to.x,
             p.y + down(tm.tmAscent + f->underlinePos) + std::max(1, down(f->underlineThickness))};
      if (!(format & DT_NOCLIP)) IntersectRect(&u, &u, &clip);
      FillColor(*d, u, d->state.textColor);
    }
    y += lineHeight;
  }
  d->state.textAlign = savedAlign;
  // For centred or bottom-aligned single lines the result runs from the top of the rectangle to
  // the bottom of the text: a start at 7 with height 16 gives 23. Otherwise it is the height of
  // the lines.
  return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? top - int(box.top) + total : total;
}

}  // extern "C"

namespace plat {

// Average character width and cell height of the font, with the default GUI font standing in for a
// null handle. A handle that is not a font, or a missing font file, gives false and leaves x and y
// untouched.
bool DialogBaseUnits(HFONT font, int* x, int* y) {
  std::shared_ptr<Font> f;
  if (font)
    f = LookupAs<Font>(font, Kind::Font);
  else
    f = StockFont(DEFAULT_GUI_FONT);
  if (!f || !x || !y) return false;
  static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Summing 52 letters, dividing by 26 and halving with 1 added rounds the average to the nearest
  // pixel: a sum of 338 gives 13, then 14 / 2 = 7 for an average of 6.5.
  auto adv = Advances(*f, kAlphabet, 52, 0);
  *x = (Sum(adv) / 26 + 1) / 2;
  *y = f->tm.tmHeight;
  return true;
}

std::string FontFaceFile(HFONT font) {
  // The path actually opened, including one set by the machine's Fonts values; an empty string if
  // the handle is not a font.
  auto f = LookupAs<Font>(font, Kind::Font);
  return f ? f->path : std::string();
}

}  // namespace plat
