// What the drawing layer offers the rest of the layer, the tools and the
// tests beyond the Win32 surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win/gdi.h"
#include "win/types.h"
#include "win/user.h"

namespace plat {

// Writes the surface a DC draws on (for a memory DC, its selected bitmap)
// or a bitmap to a PNG file at a Linux path, 8-bit RGB. False with the
// last error set when the handle is no DC or bitmap or the file can't be
// written.
bool WriteDcPng(HDC dc, const std::string& path);
bool WriteBitmapPng(HBITMAP bitmap, const std::string& path);

// Reads a BMP file held in memory (file header, info header, colour table
// and bits, each checked against the size) into a 32-bit DIB section.
// Null with ERROR_INVALID_DATA for a truncated or lying file.
HBITMAP ReadBmp(const uint8_t* data, size_t size);

// The dialog base units of a font (null: the default GUI font) from its
// real glyphs: the average width of the Latin letters and the cell height.
bool DialogBaseUnits(HFONT font, int* x, int* y);

// The Linux path of the font file a font draws with ("" for no font).
std::string FontFaceFile(HFONT font);

// The frame's sizes and fonts at the machine's DPI, as
// SystemParametersInfoW(SPI_GETNONCLIENTMETRICS) gives them: `metrics->cbSize`
// is the whole structure or the one without iPaddedBorderWidth. False with
// ERROR_INVALID_PARAMETER for another size.
bool GetNonClientMetrics(NONCLIENTMETRICSW* metrics);

// Window painting, for the message queue and the default window procedure.
// A WM_PAINT for a window of the calling thread with an update region
// (within the filter), when the queue has nothing else; false for none.
bool PendingPaint(HWND filter, UINT low, UINT high, MSG* out, bool remove);
// What the default window procedure does for WM_PAINT (validates) and
// WM_ERASEBKGND (the class brush); false for any other message.
bool DefaultPaint(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Whether a window of the thread has an update region (QS_PAINT). Takes
// only the painting lock, so the queue may ask under its own.
bool HasPendingPaint(DWORD tid);
// Writes the surface of a window's top-level window to a PNG file.
bool WriteWindowPng(HWND window, const std::string& path);

}  // namespace plat
