// The start-up calls of the common controls. The controls are system
// classes of the window system, there from the first window on, so these
// only check that the classes asked for exist.
#include "internal.h"
#include "plat/error.h"

namespace {

struct Group {
  DWORD flag;
  const wchar_t* classes[6];
};

// The classes each flag stands for.
constexpr Group kGroups[] = {
    {ICC_LISTVIEW_CLASSES, {L"SysListView32", L"SysHeader32"}},
    {ICC_TREEVIEW_CLASSES, {L"SysTreeView32"}},
    {ICC_BAR_CLASSES, {L"ToolbarWindow32", L"msctls_statusbar32", L"msctls_trackbar32", L"tooltips_class32"}},
    {ICC_TAB_CLASSES, {L"SysTabControl32"}},
    {ICC_UPDOWN_CLASS, {L"msctls_updown32"}},
    {ICC_PROGRESS_CLASS, {PROGRESS_CLASSW}},
    {ICC_HOTKEY_CLASS, {L"msctls_hotkey32"}},
    {ICC_ANIMATE_CLASS, {L"SysAnimate32"}},
    {ICC_DATE_CLASSES, {L"SysDateTimePick32", L"SysMonthCal32"}},
    {ICC_USEREX_CLASSES, {L"ComboBoxEx32"}},
    {ICC_COOL_CLASSES, {L"ReBarWindow32"}},
    {ICC_INTERNET_CLASSES, {L"SysIPAddress32"}},
    {ICC_PAGESCROLLER_CLASS, {L"SysPager"}},
    {ICC_NATIVEFNTCTL_CLASS, {L"NativeFontCtl"}},
    {ICC_STANDARD_CLASSES, {L"Button", L"Static", L"Edit", L"ListBox", L"ComboBox", L"ScrollBar"}},
    {ICC_LINK_CLASS, {L"SysLink"}},
};

constexpr DWORD kAllGroups = 0xFFFF;

bool HasClass(const wchar_t* name) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  return GetClassInfoExW(nullptr, name, &info) != FALSE;
}

}  // namespace

extern "C" {

void WINAPI InitCommonControls() {}

// Fails for a group whose classes are not all built.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX) || (init->dwICC & ~kAllGroups))
    return plat::Fail(ERROR_INVALID_PARAMETER, FALSE);
  for (const Group& g : kGroups) {
    if (!(init->dwICC & g.flag)) continue;
    for (const wchar_t* name : g.classes)
      if (name && !HasClass(name)) return plat::Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  }
  return TRUE;
}

}  // extern "C"
