// The end page's controls read from setup.ini: the Readme box, the buttons
// and the per-language check box, and the windows they make.
#include <cwctype>

#include "config/internal.h"
#include "config/page_config.h"
#include "toolbox/locale.h"
#include "win/richedit.h"

using namespace ZQInstallerError;

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

size_t SkipBlanks(const std::wstring& text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Blanks, one ';' and blanks.
size_t SkipSeparator(const std::wstring& text, size_t at) {
  at = SkipBlanks(text, at);
  if (at < text.size() && text[at] == L';') ++at;
  return SkipBlanks(text, at);
}

// A text file as a person wrote it: UTF-16 or UTF-8 after their byte-order
// marks, else the code page of the chosen language; up to its first NUL.
std::wstring ReadTextFile(const std::wstring& path, UINT codePage) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::wstring();
  std::string bytes;
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  std::wstring text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(
          static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else {
    size_t start = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3, codePage = CP_UTF8;
    const int size = static_cast<int>(bytes.size() - start);
    if (size > 0) {
      const int length = MultiByteToWideChar(codePage, 0, bytes.data() + start, size, nullptr, 0);
      text.resize(static_cast<size_t>(std::max(length, 0)));
      if (length > 0) MultiByteToWideChar(codePage, 0, bytes.data() + start, size, text.data(), length);
    }
  }
  const size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return text;
}

DWORD CALLBACK ReadStream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* got) {
  DWORD read = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(cookie), buffer, static_cast<DWORD>(size), &read, nullptr))
    return GetLastError();
  *got = static_cast<LONG>(read);
  return 0;
}

HWND CreateChild(const wchar_t* className, const std::wstring& text, DWORD style, const RECT& rect, HWND parent) {
  return CreateWindowExW(0, className, text.c_str(), style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void TakeParentFont(HWND control, HWND parent) {
  SendMessageW(control, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), TRUE);
}

}  // namespace

// ---------------------------------------------------------------------------

bool CtrlInfo::Parse(CConfigInfo& config, const std::wstring& value, std::wstring& rest) {
  rest.clear();
  if (value.empty()) return false;
  size_t at = 0;
  // A string id: a non-zero number followed, after blanks, by ';' or the end.
  size_t digits = 0;
  while (digits < value.size() && value[digits] >= L'0' && value[digits] <= L'9') ++digits;
  const size_t after = SkipBlanks(value, digits);
  const unsigned long id = digits ? wcstoul(value.substr(0, digits).c_str(), nullptr, 10) : 0;
  if (id != 0 && (after == value.size() || value[after] == L';')) {
    CConfigInfo::LoadResourceString(config.m_distribution ? config.m_distribution->customModule : nullptr,
                                    static_cast<UINT>(id), text);
    at = after;
  } else {
    const size_t semicolon = value.find(L';');
    const std::wstring name = value.substr(0, semicolon);
    const std::wstring source = config.BehindRoot(name);
    filePath = config.Application().CreateTempCopy(source.c_str()).GetString();
    const LANGID language = config.m_distribution ? config.m_distribution->chosenLanguage : 0;
    UINT codePage = OstraToolbox::GetCodePageForLocale(MAKELCID(language, SORT_DEFAULT));
    text = ReadTextFile(source, codePage ? codePage : CP_ACP);
    at = semicolon == std::wstring::npos ? value.size() : semicolon;
  }
  at = SkipSeparator(value, at);
  if (at < value.size() && value[at] >= L'0' && value[at] <= L'9') {
    std::wstring after_rect;
    ParseRect(value.c_str() + at, rect.left, rect.top, rect.right, rect.bottom, &after_rect);
    defaultLayout = false;
    rest = after_rect;
  } else {
    rest = value.substr(at);
  }
  return true;
}

HWND TextCtrlInfo::Create(const RECT& area, HWND parent, DWORD style) {
  HWND edit = CreateChild(L"EDIT", L"", style, area, parent);
  if (!edit) return nullptr;
  TakeParentFont(edit, parent);
  SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  SetWindowTextW(edit, text.c_str());
  return edit;
}

HWND RTFTextCtrlInfo::Create(const RECT& area, HWND parent, DWORD style) {
  const DWORD scrolling = WS_VSCROLL | ES_AUTOVSCROLL;
  HWND rich = CreateChild(L"RICHEDIT", L"", style | scrolling, area, parent);
  if (!rich) return nullptr;
  SendMessageW(rich, EM_AUTOURLDETECT, FALSE, 0);
  HANDLE file = CreateFileW(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(file);
    stream.pfnCallback = &ReadStream;
    SendMessageW(rich, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    SetWindowLongW(rich, GWL_STYLE, GetWindowLongW(rich, GWL_STYLE) | static_cast<LONG>(scrolling));
    SendMessageW(rich, EM_SETREADONLY, TRUE, 0);
    CloseHandle(file);
  }
  return rich;
}

HWND ButtonInfo::Create(const RECT& area, HWND parent, DWORD style) {
  HWND button = CreateChild(L"BUTTON", text, style | BS_PUSHBUTTON, area, parent);
  if (button) TakeParentFont(button, parent);
  return button;
}

HWND CheckboxInfo::Create(const RECT& area, HWND parent, DWORD style) {
  HWND box = CreateChild(L"BUTTON", text, style | BS_AUTOCHECKBOX, area, parent);
  if (!box) return nullptr;
  TakeParentFont(box, parent);
  SendMessageW(box, BM_SETCHECK, defaultState ? BST_CHECKED : BST_UNCHECKED, 0);
  return box;
}

bool ButtonInfo::ParseButton(CConfigInfo& config, const std::wstring& value) {
  std::wstring rest;
  if (!Parse(config, value, rest)) return false;
  if (defaultLayout) rect = RECT{31, 198, 103, 216};
  if (!rest.empty() && rest[0] == L';') rest.erase(0, 1);
  for (const auto& [keyword, kind] :
       {std::pair<std::wstring, int>{L"LaunchURL", kLaunchUrl}, {L"LaunchExe", kLaunchExe}}) {
    if (rest.compare(0, keyword.size(), keyword) != 0) continue;
    if (rest.size() == keyword.size() || rest[keyword.size()] != L',') return false;
    action = kind;
    target = rest.substr(keyword.size() + 1);
    return true;
  }
  return true;
}

// ---------------------------------------------------------------------------

void CConfigInfo::EndDialogInfo::Load(IniErrorList& errors) {
  DialogInfo::Load(errors);
  if (!m_enabled) return;
  const wchar_t* section = L"EndDialog";
  ReadReadme();
  std::wstring commands;
  if (m_owner->GetIniString(section, L"EndExecute", commands, L"", nullptr)) {
    std::vector<std::wstring> pieces;
    SplitString(commands, L',', pieces);
    m_endExecute.insert(m_endExecute.end(), pieces.begin(), pieces.end());
  }
  ReadCheckboxes();
  ReadButtons();
  const HMODULE custom = GetResourceModule();
  const HMODULE standard = m_owner->m_distribution && m_owner->m_distribution->standardModule
                               ? m_owner->m_distribution->standardModule
                               : GetModuleHandleW(nullptr);
  if (!m_owner->GetIniString(section, L"ErrorExit", m_errorExit, L"", custom))
    LoadResourceString(standard, 269, m_errorExit);
  if (!m_owner->GetIniString(section, L"UserExit", m_userExit, L"", custom))
    LoadResourceString(standard, 270, m_userExit);
}

void CConfigInfo::EndDialogInfo::ReadReadme() {
  std::wstring value;
  m_owner->GetIniString(L"EndDialog", L"Readme", value, L"", nullptr);
  const RECT fallback{7, 43, 377, 100};
  std::vector<std::wstring> pieces;
  SplitString(value, L';', pieces);
  if (pieces.empty()) {
    m_readme = std::make_unique<TextCtrlInfo>();
    m_readme->rect = fallback;
    return;
  }
  if (pieces.back() == L"RTF")
    m_readme = std::make_unique<RTFTextCtrlInfo>();
  else
    m_readme = std::make_unique<TextCtrlInfo>();
  std::wstring rest;
  m_readme->loaded = m_readme->Parse(*m_owner, value, rest);
  if (m_readme->defaultLayout) m_readme->rect = fallback;
  const size_t at = SkipSeparator(rest, 0);
  const DWORD frame = WS_BORDER | WS_VSCROLL | WS_TABSTOP;
  if (_wcsicmp(rest.c_str() + at, L"static") == 0) {
    m_readme->styleRemove |= frame;
    m_readme->exStyleRemove |= WS_EX_CLIENTEDGE;
  } else {
    m_readme->styleAdd |= frame;
    m_readme->exStyleAdd |= WS_EX_CLIENTEDGE;
  }
}

void CConfigInfo::EndDialogInfo::ReadButtons() {
  IniKeyValueMap entries;
  m_owner->ReadSection(L"EndDialogButtons", entries, false);
  for (const auto& [key, value] : entries) {
    (void)key;
    ButtonInfo button;
    if (!button.ParseButton(*m_owner, value)) continue;
    // As the installer has always done: a program button's command also
    // runs at the end of the installation, ahead of the others.
    if (button.action == ButtonInfo::kLaunchExe) m_endExecute.push_front(button.target);
    button.loaded = true;
    m_buttons.push_back(std::move(button));
  }
}

void CConfigInfo::EndDialogInfo::ReadCheckboxes() {
  const wchar_t* section = L"EndDialog";
  std::wstring plain;
  if (!m_owner->GetIniString(section, L"CheckboxText", plain, L"", nullptr)) return;
  IniKeyValueMap entries;
  m_owner->ReadSection(section, entries, false);
  const std::wstring prefix = L"CheckboxText";
  const LANGID first = m_owner->m_distribution ? m_owner->m_distribution->GetLanguage(0) : 0;
  for (const auto& [key, value] : entries) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    LANGID language = ParseLangId(key.c_str() + prefix.size());
    if (language == 0) language = first;
    CheckboxInfo checkbox;
    if (!checkbox.ParseButton(*m_owner, value)) continue;
    if (checkbox.action == ButtonInfo::kLaunchExe) m_endExecute.push_front(checkbox.target);
    checkbox.loaded = true;
    m_checkboxes.Insert(language, checkbox);
  }
  std::wstring state, property;
  if (m_owner->GetIniString(section, L"CheckboxDefaultState", state, L"", nullptr))
    SetCheckboxDefaultState(wcstol(state.c_str(), nullptr, 10) != 0);
  if (m_owner->GetIniString(section, L"CheckboxStateProp", property, L"", nullptr))
    for (auto& [language, checkbox] : m_checkboxes) checkbox.stateProperty = property;
}

bool CConfigInfo::EndDialogInfo::GetButton(size_t index, ButtonInfo& button) const {
  if (index >= m_buttons.size()) return false;
  button = m_buttons[index];
  return true;
}

bool CConfigInfo::EndDialogInfo::GetCheckboxInfo(CheckboxInfo& checkbox) const {
  if (m_checkboxes.empty()) return false;
  const LANGID chosen = m_owner->m_distribution ? m_owner->m_distribution->chosenLanguage : 0;
  const LANGID first = m_owner->m_distribution ? m_owner->m_distribution->GetLanguage(0) : 0;
  checkbox = LangIdMap<CheckboxInfo>::Find(chosen, m_checkboxes, first);
  return true;
}

void CConfigInfo::EndDialogInfo::SetCheckboxDefaultState(bool state) {
  for (auto& [language, checkbox] : m_checkboxes) checkbox.defaultState = state;
}
