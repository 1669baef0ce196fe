// The caret and the clipboard.
//
// The caret is one per thread, as on Windows: the window that created it
// owns it, and it shows once ShowCaret has been called as often as
// HideCaret. It does not blink: it is drawn by its owner's painting (see
// plat/caret.h), so pictures are the same every time.
//
// The clipboard holds text (CF_UNICODETEXT, and CF_TEXT converted from it
// through the ANSI code page) for every process of the machine folder: it
// is a file of the machine.
#pragma once

#include "win/types.h"

#ifndef CF_TEXT
#define CF_TEXT 1
#endif
#ifndef CF_UNICODETEXT
#define CF_UNICODETEXT 13
#endif
#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

extern "C" {
BOOL WINAPI CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL WINAPI DestroyCaret();
BOOL WINAPI ShowCaret(HWND window);
BOOL WINAPI HideCaret(HWND window);
BOOL WINAPI SetCaretPos(int x, int y);
BOOL WINAPI GetCaretPos(LPPOINT point);
UINT WINAPI GetCaretBlinkTime();
BOOL WINAPI SetCaretBlinkTime(UINT milliseconds);

BOOL WINAPI OpenClipboard(HWND owner);
BOOL WINAPI CloseClipboard();
BOOL WINAPI EmptyClipboard();
HANDLE WINAPI SetClipboardData(UINT format, HANDLE data);
HANDLE WINAPI GetClipboardData(UINT format);
BOOL WINAPI IsClipboardFormatAvailable(UINT format);
HWND WINAPI GetClipboardOwner();
HWND WINAPI GetOpenClipboardWindow();
}
