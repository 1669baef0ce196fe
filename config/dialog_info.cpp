// What every page configuration has: the page's pictures and static texts,
// whether the page is on, and composing a picture for a window.
#include <cstdlib>

#include "config/config_info.h"
#include "config/internal.h"
#include "toolbox/app_utils.h"
#include "toolbox/os_services.h"
#include "toolbox/path_utils.h"

using namespace ZQInstallerError;

namespace {

// An empty text passes, since the loop finds nothing to refuse. Signs and blanks fail, so "-5" is
// taken as a resource name rather than an id.
bool AllDigits(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < L'0' || c > L'9') return false;
  return true;
}

// The font field by field: a non-zero field of the mask takes the
// override's field.
void ApplyMask(LOGFONTW& font, const LOGFONTW& mask, const LOGFONTW& over) {
  // The mask's values serve only as flags: any non-zero lfHeight there means "take the override's
  // height", whatever that is. An override of zero can therefore be selected on purpose.
  if (mask.lfHeight) font.lfHeight = over.lfHeight;
  if (mask.lfWidth) font.lfWidth = over.lfWidth;
  if (mask.lfEscapement) font.lfEscapement = over.lfEscapement;
  if (mask.lfOrientation) font.lfOrientation = over.lfOrientation;
  if (mask.lfWeight) font.lfWeight = over.lfWeight;
  if (mask.lfItalic) font.lfItalic = over.lfItalic;
  if (mask.lfUnderline) font.lfUnderline = over.lfUnderline;
  if (mask.lfStrikeOut) font.lfStrikeOut = over.lfStrikeOut;
  if (mask.lfCharSet) font.lfCharSet = over.lfCharSet;
  if (mask.lfOutPrecision) font.lfOutPrecision = over.lfOutPrecision;
  if (mask.lfClipPrecision) font.lfClipPrecision = over.lfClipPrecision;
  if (mask.lfQuality) font.lfQuality = over.lfQuality;
  if (mask.lfPitchAndFamily) font.lfPitchAndFamily = over.lfPitchAndFamily;
  // The face name counts as selected when its first character is set. The whole fixed array is
  // copied, so no tail of the old name stays behind.
  if (mask.lfFaceName[0]) std::copy(std::begin(over.lfFaceName), std::end(over.lfFaceName), font.lfFaceName);
}

// The depth GetImage weighs its candidates against; 32 is assumed when no screen DC can be had.
int ScreenBitsPerPixel() {
  HDC screen = GetDC(nullptr);
  const int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) : 32;
  if (screen) ReleaseDC(nullptr, screen);
  return bits;
}

}  // namespace

// The section name is built from m_name, so m_name must stay declared before m_section. "Welcome"
// gives the section "WelcomeDialog"; a null name gives just "Dialog".
CConfigInfo::DialogInfo::DialogInfo(CConfigInfo* owner, const wchar_t* pageName)
    : InfoBase(owner), m_name(pageName ? pageName : L""), m_section(m_name + L"Dialog") {}

CConfigInfo::DialogInfo::~DialogInfo() = default;

// The caller takes ownership of the new record.
CConfigInfo::DialogInfo* CConfigInfo::DialogInfoFactory::Create(CConfigInfo* owner, const wchar_t* pageName) const {
  return new DialogInfo(owner, pageName);
}

// Sets m_cabPath before calling CollectPageImages, which reads it. A missing picture is only
// reported; the image item is added all the same.
void CConfigInfo::DialogInfo::Load(IniErrorList& errors) {
  std::wstring cab;
  m_owner->GetIniString(L"Graphics", L"CabPath", cab, L"", nullptr);
  m_cabPath = CPath();
  if (!cab.empty()) m_cabPath = cab.c_str();

  const bool welcome = m_name == L"Welcome";
  const wchar_t* key = welcome ? L"FullScreen" : L"TopBar";
  std::vector<ResourceIdOrName> names;
  std::vector<CPath> files;
  CollectPageImages(L"Graphics", key, names, files);
  const HMODULE module = GetResourceModule();
  if (!CheckImagesExist(names, module, files)) errors.Add(5, L"Graphics", key, nullptr);
  if (welcome) {
    const int anchors[4] = {kAnchorClientLeft, kAnchorClientRight, kAnchorClientTop, kAnchorClientBottom};
    // A zero rectangle anchored to all four client edges covers the whole client area.
    AddImage(names, module, files, RECT{0, 0, 0, 0}, anchors);
    m_enabled = true;
  } else {
    const int anchors[4] = {kAnchorClientLeft, kAnchorClientRight, kAnchorClientTop, kAnchorAbsolute};
    // The bar spans the client width and is 36 dialog units high: its bottom is absolute, so
    // GetImage converts it to pixels but adds no client edge.
    AddImage(names, module, files, RECT{0, 0, 0, 36}, anchors);
    int on = 1;
    // A page not mentioned in [Dialogs] is on; a value of 0 turns it off.
    m_owner->GetIniInt(L"Dialogs", m_name.c_str(), on, 1, nullptr);
    m_enabled = on != 0;
  }
}

// Sorts a comma-separated value into files and bitmap resources. They are alternatives for one
// picture, from which GetImage later picks the best fit.
void CConfigInfo::DialogInfo::CollectPageImages(const wchar_t* section, const wchar_t* key,
                                                std::vector<ResourceIdOrName>& names, std::vector<CPath>& files) {
  std::wstring value;
  m_owner->GetIniString(section, key, value, L"", nullptr);
  config::IDistributionServices& distribution = m_owner->Distribution();
  std::wstring folder = distribution.GetGraphicsFolder().GetString();
  const std::wstring cab = m_cabPath.GetPath();
  // The folder is kept by the distribution services, so the first page to come here unpacks the
  // cabinet and later pages find the folder set.
  if (!cab.empty() && folder.empty()) {
    config::Log(config::kLogInfo, L"Decompressing " + cab + L" " + OstraToolbox::GetCurrentTimeString() + L"\r\n");
    config::IApplicationServices& application = m_owner->Application();
    CStringW made = application.CreateTempDirectory();
    const std::wstring cabinet = m_owner->BehindRoot(cab);
    if (!ExtractFromCabinet(cabinet.c_str(), made.GetString()))
      throw OperationAborted("ConfigInfo", __LINE__, L"Decompressing a cab file failed", L"Initialization aborted.");
    AddTrailingBackslash(made);
    distribution.SetGraphicsFolder(made.GetString());
    application.AddTempFilesInFolder(made.GetString());
    folder = made.GetString();
  }
  std::vector<std::wstring> pieces;
  SplitString(value, L',', pieces);
  for (const std::wstring& name : pieces) {
    // A dot marks a file: "bar.bmp,120,LOGO" gives one file, the resource id 120 and the resource
    // name LOGO.
    if (name.find(L'.') != std::wstring::npos) {
      // Behind the graphics folder; without a cabinet, behind the current directory.
      files.emplace_back(folder.empty() ? name.c_str() : config::BehindFolder(folder, name).c_str());
    } else if (AllDigits(name)) {
      names.emplace_back(static_cast<WORD>(wcstoul(name.c_str(), nullptr, 10)));
    } else {
      names.emplace_back(name);
    }
  }
}

// Two empty lists count as complete, so a missing key brings no error. A resource name without a
// module to look in counts as missing.
bool CConfigInfo::DialogInfo::CheckImagesExist(const std::vector<ResourceIdOrName>& names, HMODULE module,
                                               const std::vector<CPath>& files) const {
  for (const ResourceIdOrName& name : names)
    if (!module || !FindResourceW(module, name.Get(), RT_BITMAP)) return false;
  for (const CPath& file : files)
    if (!config::PathExists(file.GetPath())) return false;
  return true;
}

// The outputs stay untouched when the index is out of range.
bool CConfigInfo::DialogInfo::GetText(size_t index, const LOGFONTW& base, std::wstring& text, RECT& rect,
                                      LOGFONTW& font, UINT& format, COLORREF& colour) const {
  if (index >= m_texts.size()) return false;
  const DialogTextItem& item = *m_texts[index];
  text = item.text;
  rect = item.rect;
  font = base;
  ApplyMask(font, item.mask, item.font);
  format = item.format;
  colour = item.hasColour ? item.colour : GetSysColor(COLOR_WINDOWTEXT);
  return true;
}

size_t CConfigInfo::DialogInfo::AddText(const std::wstring& text, const RECT& rect, const LOGFONTW* mask,
                                        const LOGFONTW* font, UINT alignment, const COLORREF* colour) {
  auto item = std::make_unique<DialogTextItem>();
  item->text = text;
  item->rect = rect;
  if (mask) item->mask = *mask;
  if (font) item->font = *font;
  // The low two bits hold the horizontal alignment (DT_LEFT 0, DT_CENTER 1, DT_RIGHT 2). They are
  // cleared in the default format first, so that an alignment of 0 takes effect too.
  item->format = (kDefaultTextFormat & ~3u) | (alignment & 3u);
  if (colour) item->colour = *colour, item->hasColour = true;
  m_texts.push_back(std::move(item));
  return m_texts.size() - 1;
}

// Only records the candidates; nothing is loaded before GetImage. The anchors come as left, right,
// top, bottom, which is not the field order of a RECT.
size_t CConfigInfo::DialogInfo::AddImage(const std::vector<ResourceIdOrName>& names, HMODULE module,
                                         const std::vector<CPath>& files, const RECT& rect, const int anchors[4]) {
  auto item = std::make_unique<DialogImageItem>();
  item->names = names;
  item->module = module;
  item->files = files;
  item->rect = rect;
  std::copy(anchors, anchors + 4, item->anchors);
  m_images.push_back(std::move(item));
  return m_images.size() - 1;
}

// The pointer survives later AddImage calls, because the vector holds the items by unique_ptr and
// only moves those.
const DialogImageItem* CConfigInfo::DialogInfo::GetImageItem(size_t index) const {
  return index < m_images.size() ? m_images[index].get() : nullptr;
}

// Works out the placement anew on each call but chooses the picture once, for the size found on
// the first call. After a resize the same bitmap comes back with a new placement.
bool CConfigInfo::DialogInfo::GetImage(size_t index, HWND parent, HBITMAP& bitmap, RECT& placement, RECT& picture) {
  if (index >= m_images.size()) return false;
  DialogImageItem& item = *m_images[index];
  const int left = item.anchors[0], right = item.anchors[1], top = item.anchors[2], bottom = item.anchors[3];

  placement = item.rect;
  // Dialog units must become pixels before the client edges, which are in pixels, are added.
  if (const config::IPageRegistry* pages = m_owner->GetServices().pages)
    pages->MapDialogRectScaled(parent, placement);
  else
    MapDialogRect(parent, &placement);
  RECT client{};
  GetClientRect(parent, &client);
  // Same order as the anchors. Each coordinate is an offset from its edge: a right of -10 in a
  // client area 400 wide becomes 390.
  LONG* coordinates[4] = {&placement.left, &placement.right, &placement.top, &placement.bottom};
  for (int i = 0; i < 4; ++i) {
    switch (item.anchors[i]) {
      case kAnchorClientLeft:
        *coordinates[i] += client.left;
        break;
      case kAnchorClientRight:
        *coordinates[i] += client.right;
        break;
      case kAnchorClientTop:
        *coordinates[i] += client.top;
        break;
      case kAnchorClientBottom:
        *coordinates[i] += client.bottom;
        break;
      // Absolute coordinates stay as mapped; aspect ones are settled below, once the picture's
      // size is known.
      default:
        break;
    }
  }

  if (!item.chosen) {
    // Set before loading, so a search that finds nothing is not repeated on later calls.
    item.chosen = true;
    // A side with an aspect anchor will follow from the picture itself, so its size must not count
    // against a candidate.
    const bool fitWidth = left != kAnchorAspect && right != kAnchorAspect;
    const bool fitHeight = top != kAnchorAspect && bottom != kAnchorAspect;
    const LONG width = placement.right - placement.left, height = placement.bottom - placement.top;
    const int screenBits = ScreenBitsPerPixel();
    uint64_t best = 0;
    auto consider = [&](HANDLE loaded) {
      if (!loaded) return;
      HBITMAP candidate = static_cast<HBITMAP>(loaded);
      BITMAP info{};
      GetObjectW(candidate, sizeof info, &info);
      // Size differences go above bit 16, colour depth below, so one pixel outweighs any depth.
      // For a width of 500 on a 32-bit screen, a 498-wide 24-bit picture scores 2 * 65536 + 8 =
      // 131080 and a 500-wide 8-bit one 24, which wins.
      uint64_t score = 0;
      if (fitWidth) score += static_cast<uint64_t>(std::labs(width - info.bmWidth)) << 16;
      if (fitHeight) score += static_cast<uint64_t>(std::labs(height - info.bmHeight)) << 16;
      // The cast wraps for a picture deeper than the screen: 24 - 32 becomes 65528. It loses to
      // shallower ones of equal size, yet stays below one pixel's 65536.
      score += static_cast<uint16_t>(screenBits - info.bmBitsPixel);
      // On a tie the earlier candidate stays, and resources are tried before files. The loser is
      // deleted at once, so the item holds one bitmap at most.
      if (!item.bitmap || score < best) {
        if (item.bitmap) DeleteObject(item.bitmap);
        item.bitmap = candidate;
        item.composed = RECT{0, 0, info.bmWidth, info.bmHeight};
        best = score;
      } else {
        DeleteObject(candidate);
      }
    };
    // LR_CREATEDIBSECTION keeps the picture's own colour depth; otherwise it would be converted to
    // the display's and the depth part of the score would mean nothing.
    for (const ResourceIdOrName& name : item.names)
      if (item.module) consider(LoadImageW(item.module, name.Get(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    for (const CPath& file : item.files)
      consider(LoadImageW(nullptr, file.GetPath(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  }

  // The aspect anchors need a picture: without one MulDiv would divide by
  // a zero size.
  const LONG pictureWidth = item.composed.right, pictureHeight = item.composed.bottom;
  if (item.bitmap && pictureWidth > 0 && pictureHeight > 0) {
    if (left == kAnchorAspect || right == kAnchorAspect) {
      // The width follows from the height: a 200 by 100 picture in a placement 50 high becomes 100
      // wide.
      const int w = MulDiv(pictureWidth, placement.bottom - placement.top, pictureHeight);
      placement.left = placement.right - w;
      placement.right = placement.left + w;
    }
    if (top == kAnchorAspect || bottom == kAnchorAspect) {
      const int h = MulDiv(pictureHeight, placement.right - placement.left, pictureWidth);
      placement.top = placement.bottom - h;
      placement.bottom = placement.top + h;
    }
  }
  bitmap = item.bitmap;
  picture = item.composed;
  return true;
}
