#include "app/fatal_dialog.h"

#include <algorithm>
#include <cstdio>

#ifndef STM_SETICON
#define STM_SETICON 0x0170
#endif

namespace {

const wchar_t kDialogProperty[] = L"ZQFatalErrorDialog";
const wchar_t kOldProcProperty[] = L"ZQFatalErrorDialogProc";

RECT WindowRectIn(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ScreenToClient(parent, &corners[0]);
  ScreenToClient(parent, &corners[1]);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

CFatalErrorDialog::CFatalErrorDialog(HWND owner, UINT iconType) : m_owner(owner), m_iconType(iconType) {}

CStringW CFatalErrorDialog::NormaliseLineBreaks(const CStringW& text) {
  CStringW out;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == L'\n' && i > 0 && text[i - 1] != L'\r') out += L'\r';
    out += text[i];
  }
  return out;
}

void CFatalErrorDialog::SetTitle(const CStringW& title) {
  m_title = title;
  if (m_window) SetWindowTextW(m_window, m_title.GetString());
}

void CFatalErrorDialog::SetMessage(const CStringW& message) { m_message = NormaliseLineBreaks(message); }

void CFatalErrorDialog::SetDetails(const CStringW& details) {
  m_details = NormaliseLineBreaks(details);
  if (m_window) SetDlgItemTextW(m_window, kDetailsEdit, m_details.GetString());
}

INT_PTR CFatalErrorDialog::DoModal() {
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTemplate), m_owner, &DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  m_window = nullptr;
  return result;
}

INT_PTR CALLBACK CFatalErrorDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CFatalErrorDialog*>(lParam);
    SetPropW(window, kDialogProperty, self);
    self->m_window = window;
    return self->OnInitDialog();
  }
  auto* self = static_cast<CFatalErrorDialog*>(GetPropW(window, kDialogProperty));
  if (!self) return FALSE;
  switch (message) {
    case WM_ERASEBKGND: {
      // The face colour of dialogs, which the message is drawn over.
      RECT client{};
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_3DFACE));
      SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case WM_PAINT:
      self->OnPaint();
      return TRUE;
    case WM_SIZE:
      self->OnSize(static_cast<UINT>(wParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kDetailsButton && HIWORD(wParam) == BN_CLICKED) {
        self->ToggleDetails();
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      RemovePropW(window, kDialogProperty);
      return FALSE;
    default:
      return FALSE;
  }
}

namespace {

LRESULT CALLBACK ControlKeyProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  auto old = reinterpret_cast<WNDPROC>(GetPropW(control, kOldProcProperty));
  if (message == WM_KEYDOWN) {
    // The dialog's keys reach the control with the focus: the dialog sees
    // them first.
    auto* dialog = static_cast<CFatalErrorDialog*>(GetPropW(GetParent(control), kDialogProperty));
    MSG msg{control, message, wParam, lParam, 0, {}};
    if (dialog && dialog->PreTranslateMessage(msg)) return 0;
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    RemovePropW(control, kOldProcProperty);
  }
  return old ? CallWindowProcW(old, control, message, wParam, lParam) : 0;
}

}  // namespace

bool CFatalErrorDialog::PreTranslateMessage(const MSG& message) {
  if (message.message == WM_KEYDOWN && message.wParam == 'D' && (GetKeyState(VK_CONTROL) & 0x8000) &&
      (GetKeyState(VK_SHIFT) & 0x8000) && m_detailsAllowed) {
    ToggleDetails();
    return true;
  }
  return false;
}

SIZE CFatalErrorDialog::ControlSize(int id) const {
  RECT r{};
  GetWindowRect(GetDlgItem(m_window, id), &r);
  return {r.right - r.left, r.bottom - r.top};
}

BOOL CFatalErrorDialog::OnInitDialog() {
  HWND icon = GetDlgItem(m_window, kIcon);
  LPCWSTR system = nullptr;
  switch (m_iconType) {
    case MB_ICONHAND:
      system = IDI_HAND;
      break;
    case MB_ICONQUESTION:
      system = IDI_QUESTION;
      break;
    case MB_ICONEXCLAMATION:
      system = IDI_EXCLAMATION;
      break;
    case MB_ICONASTERISK:
      system = IDI_ASTERISK;
      break;
    default:
      m_iconType = 0;
      break;
  }
  if (system)
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, system)), 0);
  else
    ShowWindow(icon, SW_HIDE);

  HWND details = GetDlgItem(m_window, kDetailsButton);
  if (m_detailsAllowed) {
    wchar_t caption[128] = {};
    GetWindowTextW(details, caption, 128);
    m_detailsCaption = caption;
    SetWindowTextW(details, (m_detailsCaption + L" >>").GetString());
  } else {
    SetWindowTextW(details, L"");
    ShowWindow(details, SW_HIDE);
  }
  SetDlgItemTextW(m_window, kDetailsEdit, m_details.GetString());
  SetWindowTextW(m_window, m_title.GetString());
  if (HICON programIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128))) {
    SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(programIcon));
    SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(programIcon));
  }
  for (int id : {IDOK, kDetailsButton, kDetailsEdit}) {
    HWND control = GetDlgItem(m_window, id);
    SetPropW(control, kOldProcProperty, reinterpret_cast<HANDLE>(GetWindowLongPtrW(control, GWLP_WNDPROC)));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlKeyProc));
  }

  RECT margin{0, 0, 7, 7};
  MapDialogRect(m_window, &margin);
  m_margin = margin.right;

  RECT window{};
  CalcWindowRect(window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  RECT around{};
  HWND centre = m_owner ? m_owner : GetDesktopWindow();
  GetWindowRect(centre, &around);
  const int x = around.left + ((around.right - around.left) - width) / 2;
  const int y = around.top + ((around.bottom - around.top) - height) / 2;
  SetWindowPos(m_window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  OnSize(SIZE_RESTORED);
  return TRUE;
}

SIZE CFatalErrorDialog::MeasureMessage(int availableWidth) {
  int lines = 1;
  for (int i = 0; i < m_message.GetLength(); ++i)
    if (m_message[i] == L'\n') ++lines;
  HDC dc = GetDC(m_window);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_window, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  RECT r{0, 0, std::max(availableWidth, 1), 0};
  auto measure = [&] {
    RECT m = r;
    m.bottom = 0;
    CStringW text = m_message;
    DrawTextExW(dc, text.GetBuffer(), text.GetLength(), &m, m_format | DT_CALCRECT, nullptr);
    text.ReleaseBuffer();
    return m;
  };
  RECT measured = measure();
  // A tall narrow block that wraps more than its lines: wider steps of three
  // average characters until it is no longer tall or no longer wraps.
  while (3 * (measured.bottom - measured.top) > 4 * (measured.right - measured.left) &&
         measured.bottom - measured.top > lines * (metrics.tmHeight + metrics.tmExternalLeading)) {
    r.right += 3 * metrics.tmAveCharWidth;
    measured = measure();
  }
  SelectObject(dc, oldFont);
  ReleaseDC(m_window, dc);
  return {measured.right - measured.left, measured.bottom - measured.top};
}

void CFatalErrorDialog::CalcWindowRect(RECT& window) {
  const bool icon = m_iconType != 0;
  const int margins = (icon ? 3 : 2) * m_margin;
  const SIZE iconSize = icon ? ControlSize(kIcon) : SIZE{0, 0};
  const SIZE ok = ControlSize(IDOK);
  const SIZE edit = ControlSize(kDetailsEdit);
  RECT client{};
  GetClientRect(m_window, &client);
  const SIZE text = MeasureMessage(client.right - margins - iconSize.cx);
  LONG width = std::max(margins + 2 * ok.cx, margins + iconSize.cx + text.cx);
  LONG height = std::max(text.cy, iconSize.cy) + (m_expanded ? 4 : 3) * m_margin + ok.cy + (m_expanded ? edit.cy : 0);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  width = std::min<LONG>(width, work.right - work.left);
  height = std::min<LONG>(height, work.bottom - work.top);
  window = {0, 0, width, height};
  AdjustWindowRectEx(&window, static_cast<DWORD>(GetWindowLongW(m_window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(m_window, GWL_EXSTYLE)));
}

void CFatalErrorDialog::OnSize(UINT type) {
  if (type != SIZE_RESTORED || !m_window || !m_margin) return;
  RECT client{};
  GetClientRect(m_window, &client);
  const SIZE ok = ControlSize(IDOK);
  const SIZE edit = ControlSize(kDetailsEdit);
  HWND okButton = GetDlgItem(m_window, IDOK);
  HWND detailsButton = GetDlgItem(m_window, kDetailsButton);
  HWND editControl = GetDlgItem(m_window, kDetailsEdit);

  int buttonsTop;
  if (m_expanded)
    buttonsTop = WindowRectIn(m_window, okButton).top;
  else
    buttonsTop = client.bottom - m_margin - ok.cy;
  if (m_detailsAllowed) {
    const int left = (client.right - (2 * ok.cx + m_margin)) / 2;
    MoveWindow(okButton, left, buttonsTop, ok.cx, ok.cy, FALSE);
    MoveWindow(detailsButton, left + ok.cx + m_margin, buttonsTop, ok.cx, ok.cy, FALSE);
  } else {
    MoveWindow(okButton, (client.right - ok.cx) / 2, buttonsTop, ok.cx, ok.cy, FALSE);
  }
  if (m_expanded) {
    const int top = buttonsTop + ok.cy + m_margin;
    MoveWindow(editControl, m_margin, top, client.right - 2 * m_margin,
               std::max<LONG>(0, client.bottom - m_margin - top), FALSE);
  } else {
    MoveWindow(editControl, m_margin, client.bottom, client.right - 2 * m_margin, edit.cy, FALSE);
  }
  const int left = m_iconType != 0 ? WindowRectIn(m_window, GetDlgItem(m_window, kIcon)).right + m_margin : m_margin;
  m_messageRect = {left, m_margin, client.right - m_margin, buttonsTop - m_margin};
  InvalidateRect(m_window, nullptr, TRUE);
}

void CFatalErrorDialog::ToggleDetails() {
  m_expanded = !m_expanded;
  SetDlgItemTextW(m_window, kDetailsButton, (m_detailsCaption + (m_expanded ? L" <<" : L" >>")).GetString());
  const int change = ControlSize(kDetailsEdit).cy + m_margin;
  RECT r{};
  GetWindowRect(m_window, &r);
  const int height = r.bottom - r.top + (m_expanded ? change : -change);
  SetWindowPos(m_window, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFatalErrorDialog::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_window, &ps);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_window, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  RECT r = m_messageRect;
  CStringW text = m_message;
  DrawTextExW(dc, text.GetBuffer(), text.GetLength(), &r, m_format, nullptr);
  text.ReleaseBuffer();
  SelectObject(dc, oldFont);
  EndPaint(m_window, &ps);
}
