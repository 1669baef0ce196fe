// The status box the plug-in paints while no panel is up, on screen and in
// print: an error text, or the state's message with a download bar.
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/internal.h"
#include "plugin/messages.h"

namespace {

// Picks one text, wraps it in a framed white box and draws it to the plug-in window or a printer
// context. DrawPluginStatus makes the choice, a shown error first, then an engine error, then the
// state's message, and DrawMessageBox does the drawing. PluginWindowProc reaches it on WM_PAINT
// without print data, and NPDrawForPrinting passes the print rectangle and then lets the engine
// draw over the result. Texts stay byte strings until DrawAnsiText, so their code page has to
// travel with them.
constexpr size_t kProgressMessageSize = 1024;

// Texts are drawn as the bytes of their code page say.
int DrawAnsiText(HDC dc, const char* text, UINT codePage, RECT* rect, UINT format) {
  // With a length of -1 the count includes the terminating zero, so DrawTextW below gets n - 1. A
  // failed conversion returns 0, which the caller takes as a text of no height.
  int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (n <= 0) return 0;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text, -1, wide.data(), n);
  return DrawTextW(dc, wide.c_str(), n - 1, rect, format);
}

// The box with `text`; in state 2 without an error, the download bar
// under it. False when there is nowhere to draw.
bool DrawMessageBox(PluginInstance* record, const char* text, UINT codePage, PrintInfo* print) {
  RECT box;
  HDC dc = nullptr;
  HWND window = nullptr;
  if (print) {
    box = *print->rect;
    dc = print->dc;
  } else {
    window = PluginWindow(record);
    if (!window) return false;
    box = {0, 0, static_cast<LONG>(record->window->width), static_cast<LONG>(record->window->height)};
    dc = GetDC(window);
    if (!dc) return false;
  }
  FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  InflateRect(&box, -1, -1);
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The text starts halfway down: a window 200 high leaves box.bottom at 199, so the text begins
  // at 99.
  box.top = box.bottom / 2;
  int height = DrawAnsiText(dc, text, codePage, &box, DT_WORDBREAK | DT_CENTER);
  // The bar hangs 5 pixels below the text, using the height DrawAnsiText returned. In a window 202
  // wide the box runs from 1 to 201, the inset is 60 and the bar spans 61 to 141.
  if (record->state == kStateDownloading && !ShownError(record) && !record->engineError) {
    RECT bar;
    bar.top = box.top + height + 5;
    bar.bottom = bar.top + 10;
    double inset = 0.3 * (box.right - box.left);
    bar.left = static_cast<LONG>(box.left + inset);
    bar.right = static_cast<LONG>(box.right - inset);
    FrameRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    RECT filled{bar.left + 1, bar.top + 1, 0, bar.bottom - 1};
    // The engine's figure, kept inside the bar.
    double percent = record->progressPercent;
    // A negative figure or a NaN fails the first test and counts as 0.
    percent = percent >= 0 ? (percent <= 100 ? percent : 100) : 0;
    // The fill keeps one pixel inside the frame. For the bar from 61 to 141 at 50 percent, the
    // inner width is 78 and the fill ends at 62 + 39 = 101.
    filled.right = static_cast<LONG>(bar.left + 1 + percent * 0.01 * ((bar.right - 1) - (bar.left + 1)));
    FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  // The window is null when printing, so the caller's printer context is not released here.
  if (window) ReleaseDC(window, dc);
  return true;
}

}  // namespace

// True when a box was drawn. An empty text or an idle state gives false and leaves the surface
// untouched.
bool DrawPluginStatus(PluginInstance* record, PrintInfo* print) {
  if (int32_t error = ShownError(record)) {
    char text[kStatusMessageSize];
    FormatStatusMessage(error, g_engineVersion, g_requiredPluginVersion, text, sizeof text);
    return text[0] && DrawMessageBox(record, text, LanguageCodePage(GetUserLanguageIndex()), print);
  }
  // The record's own error text wins over asking the engine. If neither source is there, the text
  // stays empty and nothing is drawn. These texts are drawn in the system's ANSI code page, not
  // that of the user's language.
  if (record->engineError) {
    char text[kEngineErrorTextSize] = "";
    if (record->engineErrorText) {
      std::snprintf(text, sizeof text, "%s", record->engineErrorText);
    } else if (auto errorString = EngineFunction<NPGetRemotePanelErrorStringProc>(kNPGetRemotePanelErrorString)) {
      errorString(record->engineError, text);
      text[sizeof text - 1] = '\0';
    }
    return text[0] && DrawMessageBox(record, text, CP_ACP, print);
  }
  if (record->state == kStateIdle) return false;
  char text[kProgressMessageSize];
  // The state number doubles as the message id.
  const char* message = GetLocalizedMessage(record->state);
  if (record->state == kStateDownloading) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The message itself is the format here: its translations must take a double first and the
    // byte total second.
    std::snprintf(text, sizeof text, message, static_cast<double>(record->progressPercent), record->totalBytes);
#pragma GCC diagnostic pop
  } else {
    std::snprintf(text, sizeof text, "%s", message);
  }
  return text[0] && DrawMessageBox(record, text, LanguageCodePage(GetUserLanguageIndex()), print);
}

// The record hangs on the window as a property. Without one, messages get the default handling,
// and with one, all but WM_PAINT go on to the procedure that was there before.
LRESULT CALLBACK PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* record = static_cast<PluginInstance*>(GetPropW(window, kInstanceProperty));
  if (message == WM_PAINT && record) {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint mark the window as painted, otherwise WM_PAINT would keep coming.
    // The drawing itself uses the context DrawMessageBox gets for the window.
    BeginPaint(window, &paint);
    DrawPluginStatus(record, nullptr);
    EndPaint(window, &paint);
    return 0;
  }
  if (record && record->previousProc) return CallWindowProcW(record->previousProc, window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

void NPDrawForPrinting(PluginInstance* record, PrintInfo* print) {
  if (!print || !print->rect) return;
  // A blank drawn first tells a dead printer context from a live one.
  RECT probe = *print->rect;
  // Cleared first so that an error left by an earlier call is not taken for a failure of the
  // probe.
  SetLastError(ERROR_SUCCESS);
  if (!DrawTextW(print->dc, L" ", 1, &probe, DT_WORDBREAK | DT_CENTER) && GetLastError() == ERROR_INVALID_HANDLE) {
    Trace("NPDrawForPrinting: invalid HDC !!");
    return;
  }
  DrawPluginStatus(record, print);
  // An error box stands as the whole printout, and the engine is not asked to draw over it.
  if (ShownError(record) || record->engineError) return;
  if (auto draw = EngineFunction<FPBrowserPluginDrawForPrintingProc>(kFPBrowserPluginDrawForPrinting)) {
    draw(record, print);
  } else {
    // Without the engine's print function, message 6 is drawn in the same rectangle, and its white
    // fill covers the state message drawn just before.
    char text[kStatusMessageSize];
    FormatStatusMessage(6, g_engineVersion, g_requiredPluginVersion, text, sizeof text);
    DrawMessageBox(record, text, LanguageCodePage(GetUserLanguageIndex()), print);
  }
}
