// The fatal-error dialog (template 235): the message drawn beside an icon,
// OK, and a Details button that shows or hides the details below. The box
// sizes itself to the message.
#pragma once

#include "afx/cstring.h"
#include "windows.h"

class CFatalErrorDialog {
 public:
  // iconType: MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION or
  // MB_ICONINFORMATION; anything else shows no icon.
  CFatalErrorDialog(HWND owner, UINT iconType);
  virtual ~CFatalErrorDialog() = default;

  void SetTitle(const CStringW& title);
  void SetMessage(const CStringW& message);
  void SetDetails(const CStringW& details);
  // Set before the dialog opens.
  void AllowDetailsButton(bool allowed) { m_detailsAllowed = allowed; }
  INT_PTR DoModal();
  // Ctrl+Shift+D toggles the details as the button does.
  bool PreTranslateMessage(const MSG& message);

  // Every LF not preceded by CR gets one (an LF at the very start is left).
  static CStringW NormaliseLineBreaks(const CStringW& text);

  static constexpr UINT kTemplate = 235;
  static constexpr int kDetailsButton = 1068;
  static constexpr int kIcon = 1069;
  static constexpr int kDetailsEdit = 1070;

 protected:
  BOOL OnInitDialog();
  void OnPaint();
  void OnSize(UINT type);
  void ToggleDetails();
  // The window size that shows the message whole (client size plus frame).
  void CalcWindowRect(RECT& window);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  SIZE MeasureMessage(int availableWidth);
  int Margin() const { return m_margin; }
  SIZE ControlSize(int id) const;

  HWND m_owner;
  HWND m_window = nullptr;
  CStringW m_title;
  CStringW m_details;
  CStringW m_message;
  CStringW m_detailsCaption;
  UINT m_format = 0x42810;  // DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_WORD_ELLIPSIS
  RECT m_messageRect{};
  UINT m_iconType;
  bool m_expanded = false;
  bool m_detailsAllowed = true;
  int m_margin = 0;
};
