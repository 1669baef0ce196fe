// Windows of the class layer: the handle map, creation and subclassing,
// destruction, message maps with their base chain, registered and thread
// messages, user-interface threads, modeless and child dialogs, menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/afxcmn.h"
#include "afx/afxwin.h"
#include "support/machine_test.h"
#include "support/scenario.h"

namespace {

// The handlers of both window classes append a line here in the order they run. The dispatch test
// compares the whole vector at once, so an extra, missing or swapped call fails it. As a global it
// outlives each test, hence the clear() in SetUp.
std::vector<std::string> g_calls;

class CBaseWindow : public CWnd {
 protected:
  afx_msg void OnPaint() {
    g_calls.push_back("base OnPaint");
    // The paint DC's BeginPaint validates the update region. Without it Windows would go on
    // generating WM_PAINT for this window.
    CPaintDC dc(this);
  }
  afx_msg void OnCommandFirst() { g_calls.push_back("base command 500"); }
  afx_msg void OnTimer(UINT_PTR id) { g_calls.push_back("base OnTimer " + std::to_string(id)); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWindow, CWnd)
  ON_WM_PAINT()
  ON_COMMAND(500, &CBaseWindow::OnCommandFirst)
  ON_WM_TIMER()
END_MESSAGE_MAP()

UINT g_registered = 0;

class CDerivedWindow : public CBaseWindow {
 public:
  bool deleteItself = false;
  // Counts every destruction of the class, those of stack objects in other tests included, so a
  // test that reads it has to zero it first.
  static int s_deleted;
  ~CDerivedWindow() override { ++s_deleted; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCTW cs) {
    g_calls.push_back("OnCreate " + std::to_string(cs->cx) + "x" + std::to_string(cs->cy));
    // The result decides the window's fate: -1 from WM_CREATE would cancel the creation.
    return CBaseWindow::OnCreate(cs);
  }
  // Overrides the base's entry for the same message.
  afx_msg void OnTimer(UINT_PTR id) {
    g_calls.push_back("derived OnTimer " + std::to_string(id));
    // The base handler runs only when it is called by hand. Timer 1 therefore logs one line and
    // timer 2 logs two, the derived one first.
    if (id == 2) CBaseWindow::OnTimer(id);
  }
  afx_msg void OnRange(UINT id) { g_calls.push_back("range command " + std::to_string(id)); }
  afx_msg LRESULT OnRegistered(WPARAM wParam, LPARAM) {
    g_calls.push_back("registered message " + std::to_string(wParam));
    // A result that differs from the input shows that the handler's own return value reaches the
    // sender: 21 gives 42.
    return static_cast<LRESULT>(wParam) * 2;
  }
  afx_msg LRESULT OnUser(WPARAM wParam, LPARAM lParam) { return static_cast<LRESULT>(wParam + lParam); }
  afx_msg void OnSize(UINT type, int cx, int cy) {
    g_calls.push_back("OnSize " + std::to_string(cx) + "x" + std::to_string(cy));
    CBaseWindow::OnSize(type, cx, cy);
  }
  // The last call the class layer makes on an object whose window has gone, so it is the one place
  // where the object may delete itself. Only heap objects may set deleteItself; the stack windows
  // of the other tests leave it false.
  void PostNcDestroy() override {
    g_calls.push_back("PostNcDestroy");
    if (deleteItself) delete this;
  }
  DECLARE_MESSAGE_MAP()
};
int CDerivedWindow::s_deleted = 0;

// Lookup starts in this map and goes on to CBaseWindow's. WM_TIMER is in both, so this entry wins;
// WM_PAINT and command 500 are only in the base and are found there. The registered message has
// its own macro because its number is known only at run time.
BEGIN_MESSAGE_MAP(CDerivedWindow, CBaseWindow)
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_WM_SIZE()
  ON_COMMAND_RANGE(501, 503, &CDerivedWindow::OnRange)
  ON_REGISTERED_MESSAGE(g_registered, &CDerivedWindow::OnRegistered)
  ON_MESSAGE(WM_USER + 5, &CDerivedWindow::OnUser)
END_MESSAGE_MAP()

class WindowTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_calls.clear();
    // A successful registration gives a number from 0xC000 to 0xFFFF, so zero can stand for "not
    // registered yet".
    if (!g_registered) g_registered = RegisterWindowMessageW(L"AfxTestRegistered");
  }
};

TEST_F(WindowTest, MessageMapsChainToTheBaseAndDispatchEachKind) {
  CDerivedWindow window;
  ASSERT_TRUE(
      window.CreateEx(0, nullptr, L"Derived", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr));
  EXPECT_EQ(CWnd::FromHandlePermanent(window.m_hWnd), &window);
  EXPECT_EQ(CWnd::FromHandle(window.m_hWnd), &window);
  // WM_PAINT is generated only once a message loop finds nothing else to do. Pumping here puts
  // "base OnPaint" before the commands in the log; without it the expected order would not hold.
  tests::PumpUntilIdle();
  // WM_SIZE carries the client area, which is smaller than the 300x200 window by its frame and
  // caption. The expected text is computed because those depend on the system's metrics.
  CRect client;
  window.GetClientRect(&client);
  const std::string size = "OnSize " + std::to_string(client.Width()) + "x" + std::to_string(client.Height());
  EXPECT_EQ(window.SendMessage(WM_COMMAND, 500), 1);  // the base's entry
  EXPECT_EQ(window.SendMessage(WM_COMMAND, 502), 1);  // in the range
  EXPECT_EQ(window.SendMessage(WM_COMMAND, 504), 0);  // nobody's
  EXPECT_EQ(window.SendMessage(g_registered, 21), 42);
  EXPECT_EQ(window.SendMessage(WM_USER + 5, 2, 3), 5);
  // No timer is set: the message is sent directly with the timer id in wParam, which keeps the log
  // free of timing.
  window.SendMessage(WM_TIMER, 1);
  window.SendMessage(WM_TIMER, 2);
  window.DestroyWindow();
  EXPECT_EQ(window.m_hWnd, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"OnCreate 300x200", size, "base OnPaint", "base command 500",
                                               "range command 502", "registered message 21", "derived OnTimer 1",
                                               "derived OnTimer 2", "base OnTimer 2", "PostNcDestroy"}));
}

TEST_F(WindowTest, AWindowThatGoesCanDeleteItsObject) {
  auto* window = new CDerivedWindow;
  window->deleteItself = true;
  // Zeroed right before the part that counts, so that only this object's destructor can make it 1.
  CDerivedWindow::s_deleted = 0;
  ASSERT_TRUE(window->CreateEx(0, nullptr, L"Self", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
  // Copied now because the object is gone after DestroyWindow; from there on only the handle and
  // the static counter may be used.
  HWND handle = window->m_hWnd;
  DestroyWindow(handle);  // destroyed from outside: the object still hears of it
  EXPECT_EQ(CDerivedWindow::s_deleted, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(handle), nullptr);
  // An object going away destroys its window.
  {
    CDerivedWindow scoped;
    ASSERT_TRUE(scoped.CreateEx(0, nullptr, L"Scoped", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    handle = scoped.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(WindowTest, TemporariesLiveUntilIdleAndSubclassingRoutesAControl) {
  // Created through the plain API, so no object is tied to the handle yet and FromHandle has to
  // make a temporary one.
  HWND plain = CreateWindowExW(0, L"BUTTON", L"Plain", WS_POPUP | BS_PUSHBUTTON, 0, 0, 80, 20, nullptr, nullptr,
                               nullptr, nullptr);
  CWnd* temporary = CWnd::FromHandle(plain);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(CWnd::FromHandle(plain), temporary);  // the same one until idle
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  CString text;
  temporary->GetWindowText(text);
  EXPECT_STREQ(text, L"Plain");
  // The pointer in `temporary` is dead after this line; only the window handle is still good.
  CWnd::DeleteTempMap();         // what the thread's idle time does
  EXPECT_TRUE(IsWindow(plain));  // a temporary never destroys its window

  CButton button;
  ASSERT_TRUE(button.SubclassWindow(plain));
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), &button);
  EXPECT_FALSE(button.SubclassWindow(plain));  // once
  button.SetCheck(BST_CHECKED);
  // Unsubclassing hands the window back alive and leaves the object empty, so the button's
  // destructor will not destroy it and the test has to.
  EXPECT_EQ(button.UnsubclassWindow(), plain);
  EXPECT_EQ(button.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  DestroyWindow(plain);
}

// A user-interface thread made from its run-time class: its own loop,
// thread messages through its message map, its exit code.
class CUiThread : public CWinThread {
  DECLARE_DYNCREATE(CUiThread)

 public:
  // Static because AfxBeginThread builds the object from its run-time class and can pass it
  // nothing. It must be set before the thread starts. No lock is needed: the thread writes while
  // it runs, and the test reads only after waiting for its end.
  static std::vector<std::string>* calls;

 protected:
  BOOL InitInstance() override {
    calls->push_back("thread InitInstance");
    return TRUE;
  }
  int ExitInstance() override {
    calls->push_back("thread ExitInstance");
    // The base returns the code given to PostQuitMessage, here 3, so the thread ends with 103. The
    // sum shows that both the quit code and this override reach the thread's exit code.
    return CWinThread::ExitInstance() + 100;
  }
  afx_msg void OnWork(WPARAM wParam, LPARAM) {
    calls->push_back("thread message " + std::to_string(wParam));
    // Ends the loop of the calling thread, which is why it is called in the handler and not by the
    // test.
    if (wParam == 3) PostQuitMessage(static_cast<int>(wParam));
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CUiThread, CWinThread)
std::vector<std::string>* CUiThread::calls = nullptr;

BEGIN_MESSAGE_MAP(CUiThread, CWinThread)
  ON_THREAD_MESSAGE(WM_APP + 9, &CUiThread::OnWork)
END_MESSAGE_MAP()

TEST_F(WindowTest, AUserInterfaceThreadRunsItsOwnLoop) {
  std::vector<std::string> calls;
  CUiThread::calls = &calls;
  // Started suspended so that m_bAutoDelete can be cleared before the thread has any chance to
  // finish. Otherwise the object could delete itself and close the handle the test waits on.
  CWinThread* thread = AfxBeginThread(RUNTIME_CLASS(CUiThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(thread->IsKindOf(RUNTIME_CLASS(CUiThread)));
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  // Posted before the loop runs: the queue is there once the thread has started.
  for (WPARAM i = 1; i <= 3; ++i) {
    while (!thread->PostThreadMessage(WM_APP + 9, i, 0)) Sleep(1);
  }
  // The exit code and the call list are final only after this wait; before it the code would read
  // as STILL_ACTIVE.
  WaitForSingleObject(thread->m_hThread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread->m_hThread, &code);
  EXPECT_EQ(code, 103u);
  EXPECT_NE(thread->m_nThreadID, 0u);
  // With automatic deletion off the test owns the object. It goes last because its thread handle
  // is used up to GetExitCodeThread.
  delete thread;
  EXPECT_EQ(calls, (std::vector<std::string>{"thread InitInstance", "thread message 1", "thread message 2",
                                             "thread message 3", "thread ExitInstance"}));
}

TEST_F(WindowTest, ModelessAndChildDialogs) {
  CDerivedWindow host;
  // The host has to be visible: IsWindowVisible is true for a child only when its ancestors are
  // visible too.
  ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
  CDialog child;
  ASSERT_TRUE(child.Create(201, &host));
  EXPECT_EQ(::GetParent(child.m_hWnd), host.m_hWnd);
  EXPECT_TRUE(child.IsWindowVisible());
  EXPECT_EQ(CWnd::FromHandlePermanent(child.m_hWnd), &child);
  // Dialog units of the template's font.
  CRect r(0, 0, 4, 8);
  // Four horizontal and eight vertical units are one average character of the dialog's font. The
  // pixels depend on that font, so only their sign is checked.
  child.MapDialogRect(&r);
  EXPECT_GT(r.right, 0);
  EXPECT_GT(r.bottom, 0);
  child.SetDefID(2101);
  EXPECT_EQ(LOWORD(child.GetDefID()), 2101);
  EXPECT_EQ(HIWORD(child.GetDefID()), DC_HASDEFID);

  // A modeless popup ended with EndDialog hides and keeps its window.
  CDialog popup;
  ASSERT_TRUE(popup.Create(200, &host));
  // A popup has an owner where a child has a parent, hence GW_OWNER here and GetParent above.
  EXPECT_EQ(::GetWindow(popup.m_hWnd, GW_OWNER), host.m_hWnd);
  popup.CenterWindow();
  CRect hostRect, popupRect;
  host.GetWindowRect(&hostRect);
  popup.GetWindowRect(&popupRect);
  // Halving odd widths or heights can shift a centre by a pixel, so one pixel is allowed.
  EXPECT_NEAR(popupRect.CenterPoint().x, hostRect.CenterPoint().x, 1);
  EXPECT_NEAR(popupRect.CenterPoint().y, hostRect.CenterPoint().y, 1);
  popup.EndDialog(IDOK);
  EXPECT_FALSE(popup.IsWindowVisible());
  EXPECT_TRUE(popup.IsWindow());
  popup.DestroyWindow();
  child.DestroyWindow();
  host.DestroyWindow();
}

TEST_F(WindowTest, MenusLoadFromResourcesAndAttachOnce) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(300));
  CMenu* popup = menu.GetSubMenu(0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetMenuItemCount(), 3u);
  EXPECT_EQ(popup->GetMenuItemID(0), 401u);
  // A separator is addressed by its position, as it has no command id of its own to look it up by.
  EXPECT_EQ(popup->GetMenuState(1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(popup->GetMenuState(402, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(CMenu::FromHandlePermanent(menu.m_hMenu), &menu);
  HMENU extra = CreatePopupMenu();
  EXPECT_FALSE(menu.Attach(extra));  // one handle per object
  DestroyMenu(extra);
  CMenu missing;
  EXPECT_FALSE(missing.LoadMenu(999));
  // Kept apart because the object no longer holds the handle once the menu is destroyed.
  HMENU handle = menu.m_hMenu;
  EXPECT_TRUE(menu.DestroyMenu());
  EXPECT_FALSE(IsMenu(handle));
}

}  // namespace

namespace {

TEST_F(WindowTest, TemplatesComeFromTheResourceHandle) {
  // A module without the dialog: the layer looks there and nowhere else.
  HMODULE other = LoadLibraryW(L"kernel32.dll");
  ASSERT_NE(other, nullptr);
  // This setting is shared by the whole program, so it has to be put back before the dialogs below
  // can find their templates.
  AfxSetResourceHandle(other);
  EXPECT_EQ(AfxGetResourceHandle(), other);
  CDialog missing;
  EXPECT_FALSE(missing.Create(200));
  CDialog modal(200);
  // DoModal reports a dialog that could not be created as -1, which no button id uses.
  EXPECT_EQ(modal.DoModal(), -1);
  AfxSetResourceHandle(nullptr);  // back to the program's own
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
  CDialog found;
  ASSERT_TRUE(found.Create(200));
  // The control of an id taken over by an object, and given back.
  CStatic label;
  ASSERT_TRUE(label.SubclassDlgItem(2001, &found));
  CString text;
  label.GetWindowText(text);
  EXPECT_STREQ(text, L"Working...");
  EXPECT_EQ(found.GetDlgItem(2001), &label);
  // The failed call leaves the unnamed object without a window, so its destructor has nothing to
  // destroy.
  EXPECT_FALSE(CStatic().SubclassDlgItem(9999, &found));
  found.DestroyWindow();
  EXPECT_EQ(label.m_hWnd, nullptr);  // the control went with the dialog
}

}  // namespace

namespace {

// A dialog whose WindowProc wraps every message, as a guard around the
// message map does: it sees the dialog's first messages too.
class CGuardedDialog : public CDialog {
 public:
  std::vector<UINT> seen;
  int inits = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Only these two are recorded, which keeps the expected lists exact whatever else the dialog
    // receives.
    if (message == WM_SETFONT || message == WM_INITDIALOG) seen.push_back(message);
    return CDialog::WindowProc(message, wParam, lParam);
  }
  BOOL OnInitDialog() override {
    // Counts the calls, since a message that passes through both a dialog procedure and WindowProc
    // could initialise the dialog twice.
    ++inits;
    return CDialog::OnInitDialog();
  }
};

TEST_F(WindowTest, AWindowProcOverrideSeesTheDialogsFirstMessages) {
  CGuardedDialog withFont;
  ASSERT_TRUE(withFont.Create(200));
  // Windows sends WM_SETFONT ahead of WM_INITDIALOG when the template names a font. Template 202
  // below gets only the second message.
  EXPECT_EQ(withFont.seen, (std::vector<UINT>{WM_SETFONT, WM_INITDIALOG}));
  EXPECT_EQ(withFont.inits, 1);
  EXPECT_NE(withFont.SendMessage(WM_GETFONT), 0);  // the default processing kept the font
  withFont.DestroyWindow();

  CGuardedDialog plain;
  ASSERT_TRUE(plain.Create(202));
  EXPECT_EQ(plain.seen, (std::vector<UINT>{WM_INITDIALOG}));
  EXPECT_EQ(plain.inits, 1);
  plain.DestroyWindow();
}

}  // namespace
