// The notification page's view of a check's result.
#include <string>

#include "afx/cstring.h"
#include "engine/phone_home.h"
#include "win/richedit.h"

namespace {

// The program's string, empty when it has none.
std::wstring Text(UINT id) {
  CStringW text;
  text.LoadString(id);
  return text.GetString();
}

}  // namespace

void AppendRichText(HWND control, const std::wstring& text, const RichTextFormat& format) {
  CHARFORMAT2W defaults{};
  defaults.cbSize = sizeof defaults;
  SendMessageW(control, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&defaults));
  const LRESULT end = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
  CHARRANGE at{static_cast<LONG>(end), static_cast<LONG>(end)};
  SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_BOLD | CFM_COLOR | CFM_SIZE;
  cf.dwEffects = (format.bold ? CFE_BOLD : 0) | (format.colour == CLR_INVALID ? CFE_AUTOCOLOR : 0);
  cf.crTextColor = format.colour == CLR_INVALID ? 0 : format.colour;
  cf.yHeight = format.points ? format.points * 20 : defaults.yHeight;
  SendMessageW(control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  SendMessageW(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void CPhoneHomeCheck::ShowPhoneHomeResults(const NoticeGroups& groups, HWND control) {
  // Labels and headings of the four groups, fatal first.
  static const UINT kLabels[] = {321, 320, 319, 318};
  static const UINT kHeadings[] = {315, 314, 192, 312};
  constexpr COLORREF kRed = RGB(255, 0, 0);
  const RichTextFormat bold{true};

  SendMessageW(control, EM_SETREADONLY, FALSE, 0);
  CHARRANGE all{0, -1};
  SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  SendMessageW(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));

  AppendRichText(control, L"\n");
  size_t total = 0;
  for (const auto& group : groups) total += group.size();
  if (total > 1) {
    AppendRichText(control, Text(317), bold);
    std::wstring summary;
    for (size_t g = 0; g < groups.size(); ++g)
      if (!groups[g].empty()) summary += L"   " + Text(kLabels[g]) + L" " + std::to_wstring(groups[g].size());
    AppendRichText(control, summary + L"\n\n");
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].empty()) continue;
    AppendRichText(control, Text(kHeadings[g]), {true, g < 2 ? kRed : CLR_INVALID, 12});
    AppendRichText(control, L"\n");
    for (const NoticeRecord& record : groups[g]) {
      AppendRichText(control, record.title, bold);
      AppendRichText(control, L"\n" + record.body + L"\n");
      if (!record.link.empty()) {
        AppendRichText(control, Text(316) + L": ", bold);
        AppendRichText(control, record.link + L"\n");
      }
      AppendRichText(control, L"\n");
    }
    AppendRichText(control, L"\n");
  }
  SendMessageW(control, EM_SETREADONLY, TRUE, 0);
}
