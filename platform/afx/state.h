// What the class layer keeps per thread.
#pragma once

#include "afx/afxwin.h"

namespace afx_detail {

struct ThreadState {
  CWinThread* thread = nullptr;  // the layer's thread object of this thread
  CWnd* wndInit = nullptr;       // the object the next created window binds to
  MSG lastSentMsg{};             // the message being handled (Default)
};

ThreadState& State();

using WndMap = HandleMap<CWnd, &CWnd::m_hWnd>;
inline WndMap& Windows() { return ThreadMap<CWnd, &CWnd::m_hWnd>(); }

// Frees every temporary object of the calling thread (windows, DCs, GDI
// objects, menus, image lists).
void DeleteTempMaps();

}  // namespace afx_detail
