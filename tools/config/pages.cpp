#include "tools/config/pages.h"

#include <cstdio>
#include <memory>

#include "config/page_registry.h"
#include "plat/gdi.h"
#include "plat/strconv.h"

namespace config {

namespace {

std::string U8(const std::wstring& text) { return plat::ToUtf8(text); }

std::string Rect(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

std::string Colour(COLORREF c) {
  char text[32];
  std::snprintf(text, sizeof text, "RGB(%u,%u,%u)", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

struct Page {
  int state;
  const wchar_t* name;
  unsigned levels;
  CConfigInfo::IDialogConfigFactory* (*factory)();
};

template <class Factory>
CConfigInfo::IDialogConfigFactory* Make() {
  return new Factory;
}

const Page kPages[] = {
    {1, L"Welcome", 39, &Make<CConfigInfo::WelcomeDialogInfoFactory>},
    {2, L"UserInfo", 4, &Make<CConfigInfo::UserInfoDialogInfoFactory>},
    {4, L"FeatureInfo1", 4, &Make<CConfigInfo::DialogInfoFactory>},
    {5, L"SingleDirectory", 4, &Make<CConfigInfo::SingleDirectoryDialogInfoFactory>},
    {6, L"InstallationType", 4, &Make<CConfigInfo::InstallTypeDialogInfoFactory>},
    {7, L"FeatureTree", 20, &Make<CConfigInfo::DialogInfoFactory>},
    {8, L"FeatureInfo", 20, &Make<CConfigInfo::DialogInfoFactory>},
    {9, L"PhoneHome", 20, &Make<CConfigInfo::DialogInfoFactory>},
    {10, L"License", 20, &Make<CConfigInfo::LicenseDialogInfoFactory>},
    {11, L"License2", 20, &Make<CConfigInfo::LicenseDialogInfoFactory>},
    {12, L"License2", 20, &Make<CConfigInfo::LicenseDialogInfoFactory>},
    {13, L"ZQCertificate", 4, &Make<CConfigInfo::DialogInfoFactory>},
    {14, L"WinFastStartup", 4, &Make<CConfigInfo::WinFastStartupDialogInfoFactory>},
    {15, L"ConfirmStart", 20, &Make<CConfigInfo::DialogInfoFactory>},
    {16, L"Progress", 63, &Make<CConfigInfo::DialogInfoFactory>},
    {17, L"EndExecute", 61, &Make<CConfigInfo::DialogInfoFactory>},
    {18, L"End", 4, &Make<CConfigInfo::EndDialogInfoFactory>},
};

// A borderless dialog of the wizard's font whose client area has the size,
// so that dialog units map as on a page.
HWND PageWindow(SIZE client) {
  struct alignas(4) Template {
    DLGTEMPLATE header;
    WORD menu, windowClass, title;
    WORD pointSize;
    wchar_t face[13];
  } t{};
  t.header.style = WS_POPUP | DS_SETFONT;
  t.header.cx = 10;
  t.header.cy = 10;
  t.pointSize = 8;
  std::wcscpy(t.face, L"MS Shell Dlg");
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &t.header, nullptr, nullptr, 0);
  if (dialog) SetWindowPos(dialog, nullptr, 0, 0, client.cx, client.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  return dialog;
}

// A fresh record of the page, so that each size chooses its own picture.
std::unique_ptr<CConfigInfo::DialogInfo> Reload(int state, CConfigInfo& config) {
  std::unique_ptr<CConfigInfo::DialogInfo> page(PageRegistry::CreateDialogConfig(state, &config));
  IniErrorList ignored;
  if (page) page->Load(ignored);
  return page;
}

void PrintTexts(const CConfigInfo::DialogInfo& page) {
  LOGFONTW base{};
  base.lfHeight = -11;
  base.lfWeight = FW_NORMAL;
  std::wcscpy(base.lfFaceName, L"MS Shell Dlg");
  for (size_t i = 0; i < page.GetTextCount(); ++i) {
    std::wstring text;
    RECT rect{};
    LOGFONTW font{};
    UINT format = 0;
    COLORREF colour = 0;
    page.GetText(i, base, text, rect, font, format, colour);
    std::printf("  text %zu: \"%s\" at %s, format 0x%X, colour %s, font %s %d weight %d\n", i, U8(text).c_str(),
                Rect(rect).c_str(), format, Colour(colour).c_str(), U8(font.lfFaceName).c_str(), font.lfHeight,
                font.lfWeight);
  }
}

void PrintSpecific(CConfigInfo::DialogInfo& page) {
  if (auto* welcome = dynamic_cast<CConfigInfo::WelcomeDialogInfo*>(&page)) {
    std::printf("  progress %s colour %s, text colour %s, auto-advance %d\n", Rect(welcome->progressRect).c_str(),
                Colour(welcome->progressColour).c_str(), Colour(welcome->progressTextColour).c_str(),
                welcome->autoAdvance);
  } else if (auto* user = dynamic_cast<CConfigInfo::UserInfoDialogInfo*>(&page)) {
    std::printf("  properties %s, %s; user \"%s\", company \"%s\", extra \"%s\" at %s\n",
                U8(user->userProperty).c_str(), U8(user->companyProperty).c_str(), U8(user->userText).c_str(),
                U8(user->companyText).c_str(), U8(user->extraText).c_str(), Rect(user->extraRect).c_str());
  } else if (auto* folders = dynamic_cast<CConfigInfo::SingleDirectoryDialogInfo*>(&page)) {
    for (size_t i = 0; i < folders->GetDirectoryCount(); ++i) {
      std::wstring property, label;
      folders->GetDirectory(i, property, label);
      std::printf("  directory %s \"%s\"\n", U8(property).c_str(), U8(label).c_str());
    }
  } else if (auto* types = dynamic_cast<CConfigInfo::InstallTypeDialogInfo*>(&page)) {
    for (size_t i = 0; i < types->GetInstallationTypeCount(); ++i) {
      const InstallationType& t = types->GetInstallationType(i);
      std::printf("  type %s: \"%s\", \"%s\", icon %s, level %d%s\n", U8(t.name).c_str(), U8(t.label).c_str(),
                  U8(t.text).c_str(), U8(t.icon.Describe()).c_str(), t.level, t.custom ? ", custom" : "");
    }
  } else if (auto* licences = dynamic_cast<CConfigInfo::LicenseDialogInfo*>(&page)) {
    for (const auto* list : {&licences->GetLicenses(), &licences->GetStandaloneLicenses()})
      for (const auto& licence : *list)
        for (const auto& [language, file] : licence->textFiles)
          std::printf("  licence %s%s %u: %s \"%s\"\n", U8(licence->name).c_str(),
                      list == &licences->GetLicenses() ? "" : " (alone)", language, U8(file).c_str(),
                      U8(licence->displayTexts.at(language)).c_str());
  } else if (auto* end = dynamic_cast<CConfigInfo::EndDialogInfo*>(&page)) {
    if (TextCtrlInfo* readme = end->GetReadme())
      std::printf("  readme %s%s at %s, text \"%s\"\n", dynamic_cast<RTFTextCtrlInfo*>(readme) ? "RTF" : "text",
                  readme->loaded ? "" : " (not loaded)", Rect(readme->rect).c_str(),
                  U8(readme->text.substr(0, 40)).c_str());
    for (size_t i = 0; i < end->GetButtonCount(); ++i) {
      ButtonInfo button;
      end->GetButton(i, button);
      std::printf("  button \"%s\" at %s: action %d \"%s\"\n", U8(button.text).c_str(), Rect(button.rect).c_str(),
                  button.action, U8(button.target).c_str());
    }
    for (const auto& [language, box] : end->GetCheckboxes())
      std::printf("  checkbox %u \"%s\" default %d property %s\n", language, U8(box.text).c_str(), box.defaultState,
                  U8(box.stateProperty).c_str());
    for (const std::wstring& command : end->GetEndExecute()) std::printf("  end-execute %s\n", U8(command).c_str());
  }
}

}  // namespace

void RegisterWizardPageConfigs() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  for (const Page& p : kPages) PageRegistry::RegisterDialog(p.state, nullptr, p.levels, p.name, p.factory());
}

HBITMAP ComposePage(CConfigInfo::DialogInfo& page, SIZE client) {
  HWND window = PageWindow(client);
  HDC screen = GetDC(nullptr);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP surface = CreateCompatibleBitmap(screen, client.cx, client.cy);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(target, surface);
  RECT all{0, 0, client.cx, client.cy};
  FillRect(target, &all, GetSysColorBrush(COLOR_BTNFACE));
  HDC source = CreateCompatibleDC(target);
  for (size_t i = 0; i < page.GetImageCount(); ++i) {
    HBITMAP bitmap = nullptr;
    RECT placement{}, picture{};
    if (!page.GetImage(i, window, bitmap, placement, picture) || !bitmap) continue;
    HGDIOBJ was = SelectObject(source, bitmap);
    StretchBlt(target, placement.left, placement.top, placement.right - placement.left,
               placement.bottom - placement.top, source, 0, 0, picture.right, picture.bottom, SRCCOPY);
    SelectObject(source, was);
  }
  DeleteDC(source);
  SelectObject(target, old);
  DeleteDC(target);
  if (window) DestroyWindow(window);
  return surface;
}

void PrintPages(CConfigInfo& config, const std::vector<SIZE>& clientSizes, const std::string& pngFolder) {
  for (int state = 1; state <= 18; ++state) {
    CConfigInfo::DialogInfo* page = nullptr;
    if (!config.GetDialogInfo(state, page) || !page) continue;
    std::printf("Page %d %s: %s\n", state, U8(page->GetName()).c_str(), page->IsEnabled() ? "enabled" : "disabled");
    PrintTexts(*page);
    for (size_t i = 0; i < page->GetImageCount(); ++i) {
      const DialogImageItem* item = page->GetImageItem(i);
      std::string candidates;
      for (const ResourceIdOrName& name : item->names) candidates += " " + U8(name.Describe());
      for (const CPath& file : item->files) candidates += " " + U8(file.GetPath());
      std::printf("  picture %zu at %s anchors %d,%d,%d,%d, candidates:%s\n", i, Rect(item->rect).c_str(),
                  item->anchors[0], item->anchors[1], item->anchors[2], item->anchors[3],
                  candidates.empty() ? " none" : candidates.c_str());
    }
    PrintSpecific(*page);
    for (const SIZE& size : clientSizes) {
      std::unique_ptr<CConfigInfo::DialogInfo> fresh = Reload(state, config);
      if (!fresh) continue;
      HWND window = PageWindow(size);
      for (size_t i = 0; i < fresh->GetImageCount(); ++i) {
        HBITMAP bitmap = nullptr;
        RECT placement{}, picture{};
        fresh->GetImage(i, window, bitmap, placement, picture);
        std::printf("  %dx%d picture %zu: %s placed at %s\n", size.cx, size.cy, i,
                    bitmap ? ("bitmap " + std::to_string(picture.right) + "x" + std::to_string(picture.bottom)).c_str()
                           : "no bitmap",
                    Rect(placement).c_str());
      }
      if (window) DestroyWindow(window);
      if (!pngFolder.empty()) {
        HBITMAP composed = ComposePage(*fresh, size);
        const std::string file = pngFolder + "/" + std::to_string(state) + "-" + U8(fresh->GetName()) + "-" +
                                 std::to_string(size.cx) + "x" + std::to_string(size.cy) + ".png";
        if (!plat::WriteBitmapPng(composed, file)) std::printf("  cannot write %s\n", file.c_str());
        DeleteObject(composed);
      }
    }
  }
}

}  // namespace config
