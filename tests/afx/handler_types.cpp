// Compiled by the tests, not linked: the entries (a class template's too)
// compile; with WRONG_HANDLER one names a handler of the wrong type, which
// must not.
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

// A class template over a class-library base, with its own message map.
template <typename TBase>
class TGuarded : public TBase {
 protected:
  afx_msg void OnClose() {}
  DECLARE_MESSAGE_MAP()
};

BEGIN_TEMPLATE_MESSAGE_MAP(TGuarded, TBase, TBase)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

template class TGuarded<CDialog>;
template class TGuarded<CWnd>;
