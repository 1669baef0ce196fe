// Compiled by the tests, not linked: with WRONG_HANDLER a message-map entry
// names a handler of the wrong type, which must not compile.
#include "afx/afxwin.h"

class CChecked : public CWnd {
 protected:
  afx_msg void OnSize(UINT type, int cx, int cy) {}
#ifdef WRONG_HANDLER
  afx_msg void OnTimer(int id) {}  // the entry wants void (UINT_PTR)
#else
  afx_msg void OnTimer(UINT_PTR id) {}
#endif
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CChecked, CWnd)
  ON_WM_SIZE()
  ON_WM_TIMER()
END_MESSAGE_MAP()
