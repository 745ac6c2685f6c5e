// GDI: device contexts over in-memory surfaces, brushes and filling.
//
// A surface holds 32-bit pixels whose bytes are blue, green, red and an
// unused byte (a pixel word reads 0x00RRGGBB), rows top first: the layout of
// a 32-bit top-down DIB, so bitmaps can share it. A device context draws on
// the surface of its target, resolved at every call through the target's
// handle: a DC whose window is gone draws nothing and reports failure.
// Coordinates are device pixels; drawing is clipped to the surface.
//
// Every handle is validated (platform/handles.h). Stock objects are
// permanent: DeleteObject accepts them and leaves them alone.
#ifndef VEXO_PLATFORM_GDI_H
#define VEXO_PLATFORM_GDI_H

#include <cstdint>

#include "platform/platform.h"

namespace vexo::platform {

using COLORREF = uint32_t; // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
  return COLORREF{red} | (COLORREF{green} << 8) | (COLORREF{blue} << 16);
}

struct RECT {
  int32_t left, top, right, bottom;
};
struct POINT {
  int32_t x, y;
};

struct HDC__;
using HDC = HDC__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
using HGDIOBJ = void*;

enum : int {
  WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
  NULL_BRUSH = 5 // draws nothing
};

// A brush of one colour (the high byte of `color` is ignored); null when out
// of memory.
HBRUSH CreateSolidBrush(COLORREF color) noexcept;
// A stock brush; null for any other index.
HGDIOBJ GetStockObject(int index) noexcept;
// Releases a brush. TRUE for stock objects, which stay; FALSE for a handle
// that is not a live GDI object (ERROR_INVALID_HANDLE).
BOOL DeleteObject(HGDIOBJ object) noexcept;
// Fills the pixels from (left, top) up to, not including, (right, bottom).
// Nonzero on success (also when nothing is left after clipping).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept;

// ---- Surfaces, for the units that own them ----

struct Surface {
  int32_t width;
  int32_t height;
  uint32_t* pixels; // width * height words
};

constexpr int32_t kMaxSurfaceSide = 16384;
constexpr int64_t kMaxSurfacePixels = int64_t{1} << 26;

// False for sides outside 1 .. kMaxSurfaceSide, too many pixels, or when out
// of memory; the surface is then left empty.
bool createSurface(Surface& surface, int32_t width, int32_t height, uint32_t fill) noexcept;
void releaseSurface(Surface& surface) noexcept;
constexpr uint32_t pixelOf(COLORREF color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// ---- Window DCs (GetDC and ReleaseDC, platform/windows.h) ----

HDC createWindowDC(HWND window) noexcept;
// The window a DC draws on (its handle, live or not), or null.
HWND windowOfDC(HDC dc) noexcept;
void releaseWindowDC(HDC dc) noexcept;

} // namespace vexo::platform

#endif
