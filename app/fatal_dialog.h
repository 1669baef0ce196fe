// The fatal-error dialog (template 235): the message drawn beside an icon,
// OK, and a Details button that shows or hides the details below. The box
// sizes itself to the message.
#pragma once

#include "afx/afxwin.h"
#include "afx/cstring.h"

class CFatalErrorDialog : public CDialog {
 public:
  // iconType: MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION or
  // MB_ICONINFORMATION; anything else shows no icon.
  CFatalErrorDialog(CWnd* owner, UINT iconType);
  ~CFatalErrorDialog() override = default;

  void SetTitle(const CStringW& title);
  void SetMessage(const CStringW& message);
  void SetDetails(const CStringW& details);
  // Set before the dialog opens.
  void AllowDetailsButton(bool allowed) { m_detailsAllowed = allowed; }

  // Ctrl+Shift+D toggles the details as the button does.
  BOOL PreTranslateMessage(MSG* msg) override;

  // Every LF not preceded by CR gets one (an LF at the very start is left).
  static CStringW NormaliseLineBreaks(const CStringW& text);

  static constexpr UINT kTemplate = 235;
  static constexpr int kDetailsButton = 1068;
  static constexpr int kIcon = 1069;
  static constexpr int kDetailsEdit = 1070;

 protected:
  // The window rectangle that shows the message whole: the client size the
  // message needs, capped at the work area, with the frame around it.
  virtual void CalcWindowRect(LPRECT rect, UINT adjustType = 0);
  void DoDataExchange(CDataExchange* dx) override {}
  BOOL OnInitDialog() override;

  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDetails();
  DECLARE_MESSAGE_MAP()

 private:
  void ToggleDetails();
  SIZE MeasureMessage(int availableWidth);
  SIZE ControlSize(int id) const;
  RECT ControlRect(int id) const;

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
