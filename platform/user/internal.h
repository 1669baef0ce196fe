// What the parts of the window system share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

namespace plat::user {

// ---------------------------------------------------------------------------
// The desktop: the state of every window of every process of the machine
// folder, in one mapped file behind a robust process-shared mutex.

constexpr uint32_t kSlots = 4096;
constexpr uint32_t kClassNameMax = 128;  // UTF-16 units kept for other processes
constexpr uint32_t kTextMax = 255;

// One window as every process sees it. Rectangles are in the parent's
// client coordinates (screen coordinates for top-level windows).
struct WindowRecord {
  uint32_t handle;     // 0: a free slot
  uint32_t generation; // bumped when the slot is freed, so old handles die
  int32_t pid;
  uint32_t tid;
  uint32_t parent;     // the desktop or the message root for top-level windows
  uint32_t owner;
  uint32_t style;
  uint32_t exStyle;
  RECT rect;
  RECT client;         // the client area, in the same coordinates as rect
  RECT normal;         // the restored rectangle
  POINT minPosition;
  POINT maxPosition;
  uint32_t restoreToMaximized;
  int64_t z;           // among siblings: larger is nearer the top
  uint32_t id;         // a child's control id, a top-level window's menu
  uint32_t hiddenByOwner;  // hidden when its owner was minimised
  uint32_t classLength;
  char16_t className[kClassNameMax];
  uint32_t textLength;
  char16_t text[kTextMax];
  uint32_t flashCount; // FlashWindow calls and FlashWindowEx flashes
  uint32_t flashFlags; // the last FlashWindowEx flags
};

// Locks the desktop for as long as it lives. No window procedure may be
// called while one is held.
class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The live record of a handle; null for a stale handle or a window whose
  // process has gone (which is freed then).
  WindowRecord* Find(HWND window);
  WindowRecord* Find(uint32_t handle);
  // A free record with a fresh handle under `parent`, or null when the
  // desktop is full.
  WindowRecord* Allocate(uint32_t parent);
  void Free(WindowRecord* record);
  void Reparent(WindowRecord* record, uint32_t parent);
  // The live records whose parent is `parent`, nearest the top first
  // (topmost windows before the others).
  std::vector<WindowRecord*> Children(uint32_t parent);
  uint32_t& Foreground();
  // A z value above every sibling's.
  int64_t NextZ();
  WindowRecord& Root() { return *Find(DesktopHandle()); }

  static uint32_t DesktopHandle();
  static uint32_t MessageRootHandle();

 private:
  struct Table* table_;
  bool Alive(WindowRecord& r);
};

// This process's id (kept: getpid is a system call).
int32_t SelfPid();

inline HWND ToHwnd(uint32_t handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)); }
inline uint32_t ToHandle(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }
inline bool IsTopLevel(const WindowRecord& r) {
  return r.parent == Desktop::DesktopHandle() || r.parent == Desktop::MessageRootHandle();
}
// The desktop and the root of message-only windows: no program may change them.
inline bool IsRoot(const WindowRecord& r) {
  return r.handle == Desktop::DesktopHandle() || r.handle == Desktop::MessageRootHandle();
}
// The kind WM_SIZE gives for a window of these styles.
inline WPARAM SizeKind(uint32_t style) {
  return (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
}
void SetText(WindowRecord& r, const std::wstring& text);
void SetClassName(WindowRecord& r, const std::wstring& name);
std::wstring TextOf(const WindowRecord& r);
std::wstring ClassNameOf(const WindowRecord& r);
// The record's rectangle in screen coordinates.
RECT ScreenRect(Desktop& d, const WindowRecord& r);
// The screen position of the top left corner of a window's client area.
POINT ClientOrigin(Desktop& d, const WindowRecord& r);

// ---------------------------------------------------------------------------
// Windows of this process: what only their process knows.

struct WindowClass {
  std::wstring name;
  ATOM atom = 0;
  WNDCLASSEXW info{};
  bool system = false;
  int windows = 0;  // windows of the class alive
};

struct ScrollBars;

struct Window {
  HWND handle = nullptr;
  DWORD tid = 0;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<unsigned char> extra;
  std::wstring text;
  bool destroying = false;
  int dialogBaseX = 0;  // dialog base units; 0 for a window that is no dialog
  int dialogBaseY = 0;
  bool sizeMovePending = false;  // WM_SIZE and WM_MOVE are owed by its first showing
  HICON icons[2] = {};           // ICON_SMALL, ICON_BIG
  // Properties, by folded name or "#atom".
  std::vector<std::pair<std::wstring, HANDLE>> props;
  std::shared_ptr<ScrollBars> scroll;  // the standard scroll bars, once used (scroll.cpp)
};

// The window of this process, or null.
std::shared_ptr<Window> Local(HWND window);
// The error for a window that is not this process's: another process's
// window can't be reached, anything else is no window.
DWORD NotLocalError(HWND window);
// The top-level windows of this process, nearest the top first.
std::vector<std::shared_ptr<Window>> LocalTopLevels();
// Calls the window procedure on the calling thread.
LRESULT CallProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam);
// WM_SIZE and WM_MOVE with the window's client area as it is.
void SendSizeAndMove(const std::shared_ptr<Window>& w);
// Destroys the calling thread's windows when it ends, without calling their
// procedures.
void ForgetThreadWindows(DWORD tid);

// ---------------------------------------------------------------------------
// The non-client area (nonclient.cpp).

// The width of the frame on each side (top includes the caption and the
// menu bar) for these styles.
RECT FrameOf(uint32_t style, uint32_t exStyle, bool menu);
RECT FrameOf(const WindowRecord& r);
// Draws the window's frame, caption and client edge into its window DC.
void PaintFrame(HWND window, HDC dc);
// The client area of a window at `window` (empty for a minimised window).
RECT ClientFor(const WindowRecord& r, const RECT& window);
// Whether Windows asks the window for its sizes (WM_GETMINMAXINFO).
bool TakesMinMaxInfo(uint32_t style);
// The sizes a window may take, asked of its procedure when it is ours.
MINMAXINFO MinMaxInfoOf(HWND window);
// A size kept between the minimum and maximum tracking sizes.
void KeepToTrackingSize(const MINMAXINFO& info, int& width, int& height);
// Styles as Windows fixes them at creation and on change.
void FixStyles(uint32_t& style, uint32_t& exStyle);

// ---------------------------------------------------------------------------
// Standard scroll bars (scroll.cpp).

// A client area less the room of the scroll bars the style shows.
RECT WithoutScrollBars(uint32_t style, RECT client);
// HTVSCROLL or HTHSCROLL for a screen point on a window's scroll bar, else HTNOWHERE.
LRESULT ScrollBarHit(HWND window, POINT screen);
// A press on a scroll bar: WM_VSCROLL or WM_HSCROLL for the part pressed,
// the thumb dragged while the button is held, then SB_ENDSCROLL.
void TrackScrollBar(HWND window, WPARAM hit, POINT screen);

// ---------------------------------------------------------------------------
// Messages (queue.cpp).

// Sends to a window of this process: directly on its own thread, else
// through the owner thread's queue, waiting for the answer while serving
// messages sent to the calling thread.
LRESULT Send(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam);
// Sends without waiting for the answer: at once on the window's own thread,
// else queued with the messages sent to its thread (parameters must be
// numbers or handles).
void SendNotify(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam);
// Runs a task on a thread of this process when it next serves the messages
// sent to it; false when the thread has no queue.
bool RunOnThread(DWORD tid, std::function<void()> task);
// Makes sure the calling thread has a message queue.
void EnsureQueue();
// Takes the posted and input messages and the timers of a window out of
// every queue of the process (a WM_QUIT posted to it stays).
void DropPosted(HWND window);
// Puts a mouse or keyboard message in a thread's input; false when the
// thread has no queue.
bool PostInput(DWORD tid, const MSG& message);

// A modal loop on the calling thread (dialogs, message boxes, menus).
struct ModalLoopSpec {
  std::function<bool()> done;              // checked before every message
  std::function<bool(MSG&)> filter;        // true: the message was handled
  HWND idleOwner = nullptr;                // gets WM_ENTERIDLE when the queue runs dry
  WPARAM idleKind = 0;                     // MSGF_DIALOGBOX, MSGF_MENU ...
  HWND idleWindow = nullptr;               // WM_ENTERIDLE's lParam
  std::function<void()> onIdle;            // called too when the queue runs dry
};
// Runs messages until `done`; false when a WM_QUIT ended it, which is posted
// again so that the loops outside end too.
bool ModalLoop(const ModalLoopSpec& spec);

// Menu bars (menu.cpp): hit testing, painting into the window's DC, and the
// menu loop opened by a click on the bar or by Alt and a mnemonic (0: Alt alone).
bool InMenuBar(HWND window, POINT screen);
void PaintMenuBar(HWND window, HDC dc);
void MenuBarByMouse(HWND window, POINT screen);
void MenuBarByKey(HWND window, wchar_t ch);

// Whether a system message's parameters point into the sender's memory.
bool CarriesPointer(UINT message, WPARAM wParam, LPARAM lParam);
// Sends to a window that is not this process's (SendMessageW's fallback).
LRESULT SendElsewhere(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Messages between processes (ipc.cpp).

enum class RemoteKind : uint32_t { Post, Send, Notify, PostThread };
// Starts this process's listening socket in the machine folder (once per machine).
void EnsureListening();
// Gives a message to another process's window and waits for its answer;
// false with the last error set when it can't be given.
bool RemoteCall(RemoteKind kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Posts a thread message to a thread of another process of the machine;
// false (ERROR_INVALID_THREAD_ID) when no such thread takes messages.
bool RemotePostThread(DWORD tid, UINT message, WPARAM wParam, LPARAM lParam);
// Posts to a thread of this process (queue.cpp).
bool PostToThread(DWORD tid, UINT message, WPARAM wParam, LPARAM lParam);
// What the receiving side does with a message from another process (queue.cpp).
bool DeliverFromProcess(RemoteKind kind, const std::shared_ptr<Window>& w, UINT message, WPARAM wParam,
                        LPARAM lParam, DWORD senderPid, DWORD senderTid, LRESULT* result);
// The top-level windows of the machine's other processes.
std::vector<HWND> OtherProcessesTopLevels();

// ---------------------------------------------------------------------------
// Dialogs (dialog.cpp).

// Runs a modal dialog from a template in memory, calling `onIdle` with the
// dialog each time its loop runs dry.
INT_PTR RunDialog(HINSTANCE instance, const void* dlgTemplate, HWND owner, DLGPROC proc, LPARAM param,
                  const std::function<void(HWND)>& onIdle);

// ---------------------------------------------------------------------------
// Input (input.cpp).

// Where the mouse is, in screen coordinates.
POINT CursorPos();
// The window procedure's default for input messages (WM_NCHITTEST,
// WM_SETCURSOR, WM_MOUSEACTIVATE, system keys).
LRESULT DefInputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
// Keeps the calling thread's key state as it takes an input message.
void NoteInputTaken(const MSG& message);

// ---------------------------------------------------------------------------
// Built-in control classes (controls.cpp), registered with the system classes.

struct BuiltInClass {
  const wchar_t* name;
  WNDPROC proc;
  UINT style;
  int windowExtra = 0;
};
std::vector<BuiltInClass> BuiltInControlClasses();

// ---------------------------------------------------------------------------
// The keyboard focus (focus.cpp).

// The focus window of a thread, or null.
HWND FocusOf(DWORD tid);
// What activating a window does to the focus: the window takes it unless it
// or one of its children has it already.
void TakeFocusOnActivate(HWND window);
// A window being disabled loses the focus, and so do its children.
void DropFocusWithin(HWND window);

// ---------------------------------------------------------------------------
// Positions (position.cpp).

// Activates a top-level window (or nothing): the foreground changes, and
// the windows of this process hear of it.
void Activate(HWND window, bool bringToTop);
// When `window` is the foreground window, another takes its place.
void ActivateOther(HWND window);
// One change of position, size, z-order or visibility, as SetWindowPos
// makes it; `change` adjusts the record's show-state bits first.
bool Move(HWND window, WINDOWPOS wp, const std::function<void(WindowRecord&)>& change = {});
// ShowWindow; `keepHidden` applies the command's state only (creation with
// WS_MINIMIZE or WS_MAXIMIZE).
BOOL ShowState(HWND window, int command, bool keepHidden);

}  // namespace plat::user
