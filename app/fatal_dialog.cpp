/*
 * Paints the message itself and fits the window around it. OnInitDialog sets up the icon, captions
 * and margin; then CalcWindowRect measures the message, and OnSize places the controls and the
 * rectangle OnPaint draws into. ToggleDetails only changes the state and the window's height, and
 * the resulting WM_SIZE brings OnSize back to lay everything out. The message and the permission
 * for the Details button must be set before the dialog opens.
 */
#include "app/fatal_dialog.h"

#include <algorithm>

#ifndef STM_SETICON
#define STM_SETICON 0x0170
#endif

BEGIN_MESSAGE_MAP(CFatalErrorDialog, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_BN_CLICKED(CFatalErrorDialog::kDetailsButton, &CFatalErrorDialog::OnDetails)
END_MESSAGE_MAP()

CFatalErrorDialog::CFatalErrorDialog(CWnd* owner, UINT iconType) : CDialog(kTemplate, owner), m_iconType(iconType) {}

// "a\nb\r\nc" becomes "a\r\nb\r\nc": the first LF gains a CR and the second already has one. The
// test looks at the input, not the output, so "\n\n" becomes "\n\r\n".
CStringW CFatalErrorDialog::NormaliseLineBreaks(const CStringW& text) {
  CStringW out;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == L'\n' && i > 0 && text[i - 1] != L'\r') out += L'\r';
    out += text[i];
  }
  return out;
}

// Works before and after the window exists: the stored title is applied by OnInitDialog, a later
// one at once.
void CFatalErrorDialog::SetTitle(const CStringW& title) {
  m_title = title;
  if (m_hWnd) SetWindowText(m_title.GetString());
}

// Does not touch an open window. The box is sized from the message once, in OnInitDialog.
void CFatalErrorDialog::SetMessage(const CStringW& message) { m_message = NormaliseLineBreaks(message); }

void CFatalErrorDialog::SetDetails(const CStringW& details) {
  // A multi-line edit control breaks lines at CR LF pairs, not at a lone LF.
  m_details = NormaliseLineBreaks(details);
  if (m_hWnd) SetDlgItemTextW(m_hWnd, kDetailsEdit, m_details.GetString());
}

BOOL CFatalErrorDialog::PreTranslateMessage(MSG* msg) {
  // The high bit of GetKeyState means the key is down. Returning TRUE consumes the keystroke, so
  // the focused control does not get the D.
  if (msg->message == WM_KEYDOWN && msg->wParam == 'D' && (GetKeyState(VK_CONTROL) & 0x8000) &&
      (GetKeyState(VK_SHIFT) & 0x8000) && m_detailsAllowed) {
    ToggleDetails();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

RECT CFatalErrorDialog::ControlRect(int id) const {
  RECT r{};
  ::GetWindowRect(::GetDlgItem(m_hWnd, id), &r);
  // GetWindowRect answers in screen coordinates, while MoveWindow and the painting need client
  // ones, so both corners are converted.
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ::ScreenToClient(m_hWnd, &corners[0]);
  ::ScreenToClient(m_hWnd, &corners[1]);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

SIZE CFatalErrorDialog::ControlSize(int id) const {
  const RECT r = ControlRect(id);
  return {r.right - r.left, r.bottom - r.top};
}

BOOL CFatalErrorDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND icon = ::GetDlgItem(m_hWnd, kIcon);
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
      // Zero is what CalcWindowRect and OnSize test to leave out the icon's space, so an unknown
      // type must not keep its value.
      m_iconType = 0;
      break;
  }
  if (system)
    ::SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, system)), 0);
  else
    ::ShowWindow(icon, SW_HIDE);

  HWND details = ::GetDlgItem(m_hWnd, kDetailsButton);
  if (m_detailsAllowed) {
    wchar_t caption[128] = {};
    ::GetWindowTextW(details, caption, 128);
    // The template's caption is kept without the arrows, because ToggleDetails rebuilds the text
    // from it: "Details" shows as "Details >>" and later as "Details <<".
    m_detailsCaption = caption;
    ::SetWindowTextW(details, (m_detailsCaption + L" >>").GetString());
  } else {
    ::SetWindowTextW(details, L"");
    ::ShowWindow(details, SW_HIDE);
  }
  SetDlgItemTextW(m_hWnd, kDetailsEdit, m_details.GetString());
  SetWindowText(m_title.GetString());
  if (HICON programIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128))) {
    SetIcon(programIcon, TRUE);
    SetIcon(programIcon, FALSE);
  }

  // Seven dialog units, turned into pixels for the dialog's font. This must come before the sizing
  // below, and while m_margin is still 0 OnSize ignores the early size messages.
  RECT margin{0, 0, 7, 7};
  MapDialogRect(&margin);
  m_margin = margin.right;

  RECT window{};
  CalcWindowRect(&window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Centred only after the resize, as the position depends on the final size.
  CenterWindow();
  // Called directly because a resize to the size the window already has sends no WM_SIZE. The
  // zeros do no harm: OnSize reads the client area itself.
  OnSize(SIZE_RESTORED, 0, 0);
  return TRUE;
}

SIZE CFatalErrorDialog::MeasureMessage(int availableWidth) {
  // Counts the lines the text has by itself, so the loop below can tell wrapping from real line
  // breaks.
  int lines = 1;
  for (int i = 0; i < m_message.GetLength(); ++i)
    if (m_message[i] == L'\n') ++lines;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  RECT r{0, 0, std::max(availableWidth, 1), 0};
  auto measure = [&] {
    RECT m = r;
    // DrawTextExW takes a writable buffer, so each measurement works on a copy.
    CStringW text = m_message;
    ::DrawTextExW(dc, text.GetBuffer(), text.GetLength(), &m, m_format | DT_CALCRECT, nullptr);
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
  ::SelectObject(dc, oldFont);
  ::ReleaseDC(m_hWnd, dc);
  return {measured.right - measured.left, measured.bottom - measured.top};
}

void CFatalErrorDialog::CalcWindowRect(LPRECT window, UINT) {
  const bool icon = m_iconType != 0;
  // With an icon there is a third margin, between it and the text.
  const int margins = (icon ? 3 : 2) * m_margin;
  const SIZE iconSize = icon ? ControlSize(kIcon) : SIZE{0, 0};
  const SIZE ok = ControlSize(IDOK);
  const SIZE edit = ControlSize(kDetailsEdit);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const SIZE text = MeasureMessage(client.right - margins - iconSize.cx);
  // Wide enough for the text or for two buttons, whichever needs more. With margin 10, OK 75 by
  // 23, no icon and text 300 by 40, the width is max(170, 320) = 320 and the collapsed height 40 +
  // 30 + 23 = 93.
  LONG width = std::max(margins + 2 * ok.cx, margins + iconSize.cx + text.cx);
  LONG height = std::max(text.cy, iconSize.cy) + (m_expanded ? 4 : 3) * m_margin + ok.cy + (m_expanded ? edit.cy : 0);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  width = std::min<LONG>(width, work.right - work.left);
  height = std::min<LONG>(height, work.bottom - work.top);
  *window = {0, 0, width, height};
  ::AdjustWindowRectEx(window, static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
}

void CFatalErrorDialog::OnSize(UINT type, int, int) {
  if (type != SIZE_RESTORED || !m_hWnd || !m_margin) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const SIZE ok = ControlSize(IDOK);
  // The height must survive the collapsed state, since ToggleDetails grows the window by it; the
  // collapsed branch below therefore moves the control without shrinking it.
  const SIZE edit = ControlSize(kDetailsEdit);
  HWND okButton = ::GetDlgItem(m_hWnd, IDOK);
  HWND detailsButton = ::GetDlgItem(m_hWnd, kDetailsButton);
  HWND editControl = ::GetDlgItem(m_hWnd, kDetailsEdit);

  // Collapsed, the buttons hang from the bottom edge; expanded, they stay put and the new space
  // opens below them. With client height 93, margin 10 and OK 23 high, they sit at 60 in both
  // states.
  const int buttonsTop = m_expanded ? ControlRect(IDOK).top : client.bottom - m_margin - ok.cy;
  if (m_detailsAllowed) {
    const int left = (client.right - (2 * ok.cx + m_margin)) / 2;
    ::MoveWindow(okButton, left, buttonsTop, ok.cx, ok.cy, FALSE);
    ::MoveWindow(detailsButton, left + ok.cx + m_margin, buttonsTop, ok.cx, ok.cy, FALSE);
  } else {
    ::MoveWindow(okButton, (client.right - ok.cx) / 2, buttonsTop, ok.cx, ok.cy, FALSE);
  }
  if (m_expanded) {
    const int top = buttonsTop + ok.cy + m_margin;
    ::MoveWindow(editControl, m_margin, top, client.right - 2 * m_margin,
                 std::max<LONG>(0, client.bottom - m_margin - top), FALSE);
  } else {
    // Out of sight, just below the client area.
    ::MoveWindow(editControl, m_margin, client.bottom, client.right - 2 * m_margin, edit.cy, FALSE);
  }
  const int left = m_iconType != 0 ? ControlRect(kIcon).right + m_margin : m_margin;
  m_messageRect = {left, m_margin, client.right - m_margin, buttonsTop - m_margin};
  // The moves above pass FALSE for repainting, so this one call redraws the whole layout.
  Invalidate();
}

void CFatalErrorDialog::OnDetails() { ToggleDetails(); }

void CFatalErrorDialog::ToggleDetails() {
  // Flipped before the resize, because SetWindowPos leads into OnSize, which lays out by the new
  // state.
  m_expanded = !m_expanded;
  SetDlgItemTextW(m_hWnd, kDetailsButton, (m_detailsCaption + (m_expanded ? L" <<" : L" >>")).GetString());
  // Growing and shrinking use the same amount, so a second toggle restores the height. With an
  // edit 100 high and margin 10, a client height of 93 becomes 203 and then 93 again.
  const int change = ControlSize(kDetailsEdit).cy + m_margin;
  RECT r{};
  ::GetWindowRect(m_hWnd, &r);
  const int height = r.bottom - r.top + (m_expanded ? change : -change);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CFatalErrorDialog::OnEraseBkgnd(CDC* dc) {
  // The face colour of dialogs, which the message is drawn over.
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  ::FillRect(dc->m_hDC, &client, ::GetSysColorBrush(COLOR_3DFACE));
  // Tells Windows that the background is done, so it is not erased a second time.
  return TRUE;
}

void CFatalErrorDialog::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  // The font and m_format must match those in MeasureMessage, or the text would wrap differently
  // from the space measured for it.
  HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
  ::SetBkMode(dc, TRANSPARENT);
  RECT r = m_messageRect;
  CStringW text = m_message;
  ::DrawTextExW(dc, text.GetBuffer(), text.GetLength(), &r, m_format, nullptr);
  text.ReleaseBuffer();
  ::SelectObject(dc, oldFont);
  ::EndPaint(m_hWnd, &ps);
}
