// Windows as in-memory surfaces. The host creates them (there is no display):
// a window is a client area of a fixed size whose pixels device contexts
// draw into, with the rectangle that still awaits painting.
//
// The update area is kept as one rectangle: invalidating adds the bounding
// box of the old area and the new rectangle; validating clears it when the
// rectangle given covers it (or is null), and leaves it otherwise.
#ifndef VEXO_PLATFORM_WINDOWS_H
#define VEXO_PLATFORM_WINDOWS_H

#include "platform/gdi.h"

namespace vexo::platform {

BOOL IsWindow(HWND window) noexcept;
// (0, 0, width, height); FALSE for a handle that is not a live window.
BOOL GetClientRect(HWND window, RECT* rect) noexcept;
// A DC over the window's client area (null for a null or dead window, or
// when out of memory); each is released by ReleaseDC.
HDC GetDC(HWND window) noexcept;
// 1 when `dc` was obtained from GetDC for `window`, else 0.
int ReleaseDC(HWND window, HDC dc) noexcept;
// Adds `rect` (null: the whole client area), clipped to the client area, to
// the update area. `erase` is accepted; nothing erases.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) noexcept;
// TRUE when there is an update area; `rect` (may be null) receives it, or
// an empty rectangle.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase) noexcept;
BOOL ValidateRect(HWND window, const RECT* rect) noexcept;
// Whether the host offers files dropped on the window to it (the window
// keeps the flag; the host reads it with vxHostWindowAcceptsFiles).
BOOL DragAcceptFiles(HWND window, BOOL accept) noexcept;

// A window's scroll bars: a range (nMin .. nMax, inclusive), the page (the
// part the window shows) and the position, which is kept within nMin ..
// nMax - nPage + 1. The window only holds them; the host shows them (or
// not) and sends the scroll messages.
enum : int { SB_HORZ = 0, SB_VERT = 1 };
enum : uint32_t {
  SIF_RANGE = 0x1,
  SIF_PAGE = 0x2,
  SIF_POS = 0x4,
  SIF_TRACKPOS = 0x10,
  SIF_ALL = 0x17
};
struct SCROLLINFO {
  uint32_t cbSize, fMask;
  int32_t nMin, nMax;
  uint32_t nPage;
  int32_t nPos, nTrackPos;
};
// Sets what the mask names; answers the position then held (0 for a bad
// window or bar).
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw) noexcept;
// Fills what the mask names; FALSE for a bad window, bar or record.
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) noexcept;
// Whether the host is to show the bar (bar SB_BOTH, 3, for both).
BOOL ShowScrollBar(HWND window, int bar, BOOL show) noexcept;
// TRUE when the bar is to be shown.
BOOL IsScrollBarShown(HWND window, int bar) noexcept;

// ---- The host's side ----

// A window of that size, white; null for sizes the surfaces refuse or when
// out of memory.
HWND createWindowSurface(int32_t width, int32_t height) noexcept;
// Ends the window; its DCs draw nothing from then on, and are still released
// by ReleaseDC.
BOOL DestroyWindow(HWND window) noexcept;
Surface* windowSurface(HWND window) noexcept;

}  // namespace vexo::platform

#endif
