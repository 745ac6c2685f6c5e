// GDI: device contexts over in-memory surfaces, bitmaps, brushes, pens, clip
// regions, mapping modes and the copies between them.
//
// A surface holds 32-bit pixels whose bytes are blue, green, red and an
// unused byte (a pixel word reads 0x00RRGGBB), rows top first: the layout of
// a 32-bit top-down DIB. Every bitmap draws on such a surface whatever its
// bit count; a bitmap of fewer than 24 bits keeps only the colours its format
// can hold (its palette's nearest, or 5 bits a channel), and a DIB section
// keeps the caller's bits in its own format in step with its surface.
//
// A device context draws on the surface of its target, resolved at every
// call through the target's handle: a window DC whose window is gone draws
// nothing and reports failure; a memory DC draws on its selected bitmap (a
// 1 x 1 monochrome stock bitmap at first); a printer DC on a page of its own.
// Coordinates given to drawing calls are logical, mapped by the DC's mapping
// mode to device pixels; drawing is clipped to the surface and to the DC's
// clip rectangle.
//
// Every handle is validated (platform/handles.h): a wrong, foreign or stale
// handle fails the call (ERROR_INVALID_HANDLE). Stock objects are permanent:
// DeleteObject accepts them and leaves them alone. An object selected into a
// DC cannot be deleted.
#ifndef VEXO_PLATFORM_GDI_H
#define VEXO_PLATFORM_GDI_H

#include <cstdint>

#include "platform/platform.h"

namespace vexo::platform {

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
  return COLORREF{red} | (COLORREF{green} << 8) | (COLORREF{blue} << 16);
}

struct RECT {
  int32_t left, top, right, bottom;
};
struct POINT {
  int32_t x, y;
};
struct SIZE {
  int32_t cx, cy;
};

struct HDC__;
using HDC = HDC__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HRGN__;
using HRGN = HRGN__*;
using HGDIOBJ = void*;

enum : int {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,  // draws nothing
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8
};

// ---- Objects ----

// A brush of one colour (the high byte of `color` is ignored); null when out
// of memory.
HBRUSH CreateSolidBrush(COLORREF color) noexcept;
enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5 };
// A pen of that style, width (0 draws one pixel wide) and colour; null for
// another style or a negative width.
HPEN CreatePen(int style, int width, COLORREF color) noexcept;
// A stock brush or pen; null for any other index.
HGDIOBJ GetStockObject(int index) noexcept;
// Releases a brush, pen, bitmap or region. TRUE for stock objects, which
// stay; FALSE for a handle that is not a live GDI object
// (ERROR_INVALID_HANDLE) or an object selected into a DC.
BOOL DeleteObject(HGDIOBJ object) noexcept;

struct BITMAP {
  int32_t bmType;  // 0
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes;  // of a device-dependent line: even
  uint16_t bmPlanes;     // 1
  uint16_t bmBitsPixel;
  void* bmBits;  // a DIB section's bits, else null
};
struct LOGPEN {
  uint32_t lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};
struct LOGBRUSH {
  uint32_t lbStyle;  // 0 solid, 1 hollow
  COLORREF lbColor;
  uintptr_t lbHatch;
};
// Copies the description of a bitmap (BITMAP), pen (LOGPEN) or brush
// (LOGBRUSH) into `out`; answers the bytes written, or with a null `out` the
// size of the description. 0 for a handle of another kind or a buffer too
// small.
int GetObjectA(HGDIOBJ object, int size, void* out) noexcept;

// ---- Bitmaps ----

// A bitmap of 1, 4, 8, 16, 24 or 32 bits per pixel, planes 1. `bits` (may be
// null: black) holds its first pixels as device-dependent lines, top first,
// each padded to an even byte count. Null for another format, a side outside
// 1 .. kMaxSurfaceSide (the surfaces' limits) or without memory.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                     const void* bits) noexcept;
// A bitmap of the DC's format: 32 bits for window and printer DCs, the
// selected bitmap's bit count for a memory DC; a zero side gives a 1 x 1
// monochrome bitmap. Null for a wrong DC or a negative side.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) noexcept;

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // positive: bottom line first
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
struct RGBQUAD {
  uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
// A header followed by its colour table (2, 16 or 256 entries for 1, 4 and
// 8 bits unless biClrUsed says fewer).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
enum : unsigned { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };
enum : uint32_t { BI_RGB = 0 };

// A bitmap whose bits the caller reads and writes at `*bits` in the DIB
// format the header gives (1, 4, 8, 16 (5-5-5), 24 or 32 bits, uncompressed,
// RGB colour table). `section` and `offset` must be 0. Null (and *bits
// null) for any other format or without memory.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits, void* section,
                         DWORD offset) noexcept;
// With null `bits`: fills in the header of `info` (size, bit count when 0,
// sizes of the image) for the bitmap and answers nonzero. Otherwise copies
// lines `start` .. start + count - 1 (counted from the bottom for a
// bottom-up header) into `bits` in the format of the header, writing the
// colour table after it for 1, 4 and 8 bits; answers the lines copied. 0 for
// a wrong DC or bitmap, a format CreateDIBSection refuses, or a width other
// than the bitmap's.
int GetDIBits(HDC dc, HBITMAP bitmap, unsigned start, unsigned count, void* bits, BITMAPINFO* info,
              unsigned usage) noexcept;

// ---- Device contexts ----

// A memory DC (`dc` may be null) holding the stock 1 x 1 monochrome bitmap;
// null for a wrong `dc` or without memory.
HDC CreateCompatibleDC(HDC dc) noexcept;
// Ends a memory or printer DC; its selected objects return to their owners
// (a printer DC's page and job go with it). FALSE for any other handle.
BOOL DeleteDC(HDC dc) noexcept;
// Selects a brush, pen or bitmap (into a memory DC, and into no other DC at
// the same time) and answers the one it replaces; a region becomes the clip
// (answer: its type as a number). Null for a wrong DC or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) noexcept;
HGDIOBJ GetCurrentObject(HDC dc, unsigned kind) noexcept;
enum : unsigned { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_BITMAP = 7 };

enum : int {
  TECHNOLOGY = 2,
  HORZSIZE = 4,
  VERTSIZE = 6,
  HORZRES = 8,
  VERTRES = 10,
  BITSPIXEL = 12,
  PLANES = 14,
  NUMCOLORS = 24,
  RASTERCAPS = 38,
  LOGPIXELSX = 88,
  LOGPIXELSY = 90,
  PHYSICALWIDTH = 110,
  PHYSICALHEIGHT = 111,
  PHYSICALOFFSETX = 112,
  PHYSICALOFFSETY = 113
};
enum : int { DT_RASDISPLAY = 1, DT_RASPRINTER = 2 };
enum : int { RC_BITBLT = 0x1, RC_DI_BITMAP = 0x80, RC_STRETCHBLT = 0x800, RC_STRETCHDIB = 0x2000 };
// The capabilities of the DC's device. Window and memory DCs answer for a
// display of 96 dots per inch the size of their window or selected bitmap;
// a printer DC for its page. 0 for a wrong DC or an unknown index.
int GetDeviceCaps(HDC dc, int index) noexcept;

// ---- Mapping modes ----

enum : int { MM_TEXT = 1, MM_ANISOTROPIC = 8 };
// The previous mode, or 0 for a wrong DC or another mode. MM_TEXT resets
// both extents to (1, 1).
int SetMapMode(HDC dc, int mode) noexcept;
int GetMapMode(HDC dc) noexcept;
// The previous value goes to `previous` (may be null). Extents change only
// in MM_ANISOTROPIC (elsewhere the call succeeds and changes nothing); a
// zero extent fails.
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) noexcept;
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) noexcept;
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) noexcept;
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) noexcept;
BOOL GetWindowOrgEx(HDC dc, POINT* origin) noexcept;
BOOL GetViewportOrgEx(HDC dc, POINT* origin) noexcept;
BOOL GetWindowExtEx(HDC dc, SIZE* extent) noexcept;
BOOL GetViewportExtEx(HDC dc, SIZE* extent) noexcept;
// Device = (logical - window origin) x viewport extent / window extent +
// viewport origin, rounded to the nearest; DPtoLP the inverse.
BOOL LPtoDP(HDC dc, POINT* points, int count) noexcept;
BOOL DPtoLP(HDC dc, POINT* points, int count) noexcept;

// ---- Clip regions ----

enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2 };
// A rectangular region in device coordinates (normalised); null without
// memory.
HRGN CreateRectRgn(int left, int top, int right, int bottom) noexcept;
HRGN CreateRectRgnIndirect(const RECT* rect) noexcept;
// A copy of the region becomes the DC's clip; null removes the clip. The
// region's type, or RGN_ERROR for a wrong DC or region.
int SelectClipRgn(HDC dc, HRGN region) noexcept;
// The clip rectangle (the whole surface without one) in logical
// coordinates; its type, or RGN_ERROR.
int GetClipBox(HDC dc, RECT* rect) noexcept;

// ---- Drawing ----

// Fills the pixels from (left, top) up to, not including, (right, bottom).
// Nonzero on success (also when nothing is left after clipping).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept;
enum : int { R2_NOT = 6, R2_XORPEN = 7, R2_NOP = 11, R2_COPYPEN = 13 };
// The previous mix of pen and brush with the pixels (R2_*, 1 .. 16), or 0.
int SetROP2(HDC dc, int mode) noexcept;
// Outlines the rectangle with the pen (inside it, right and bottom edges
// excluded) and fills its inside with the brush, each mixed by the ROP2 mode.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) noexcept;

// Raster operations: the result for each bit of (pattern, source,
// destination) is bit (P << 2 | S << 1 | D) of the code's third byte.
enum : DWORD {
  SRCCOPY = 0x00CC0020,
  SRCPAINT = 0x00EE0086,
  SRCAND = 0x008800C6,
  SRCINVERT = 0x00660046,
  NOTSRCCOPY = 0x00330008,
  DSTINVERT = 0x00550009,
  PATCOPY = 0x00F00021,
  PATINVERT = 0x005A0049,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062
};
// Copies the source rectangle onto the destination, combining source,
// destination and the destination's brush by `rop`. Both rectangles are
// mapped by their DC; when their device sizes differ the source is
// stretched, a negative device extent mirrors. `source` may be null for an
// operation that does not read it. Pixels whose source lies outside the
// source surface are left alone.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) noexcept;
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) noexcept;
BOOL PatBlt(HDC dest, int x, int y, int width, int height, DWORD rop) noexcept;
// How shrinking combines source pixels: BLACKONWHITE keeps the darkest,
// WHITEONBLACK the lightest, COLORONCOLOR takes one, HALFTONE averages
// them. Enlarging repeats pixels in every mode. The previous mode, or 0.
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
int SetStretchBltMode(HDC dc, int mode) noexcept;
int GetStretchBltMode(HDC dc) noexcept;
// StretchBlt from packed DIB bits described by `info` (the formats of
// CreateDIBSection). The source rectangle is in DIB coordinates: for a
// bottom-up DIB, sourceY counts from the bottom line. Answers the lines of
// the source rectangle, 0 on failure.
int StretchDIBits(HDC dest, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                  unsigned usage, DWORD rop) noexcept;

// ---- Documents (printer DCs) ----

struct DOCINFOA {
  int cbSize;
  const char* lpszDocName;
  const char* lpszOutput;
  const char* lpszDatatype;
  DWORD fwType;
};
// A job id (> 0), or <= 0 for a DC that is not a printer DC or a job
// already open.
int StartDocA(HDC dc, const DOCINFOA* info) noexcept;
// StartPage clears the page to white; EndPage hands it to the job.
int StartPage(HDC dc) noexcept;
int EndPage(HDC dc) noexcept;
// Submits the job; > 0 on success.
int EndDoc(HDC dc) noexcept;
int AbortDoc(HDC dc) noexcept;

// ---- Surfaces, for the units that own them ----

struct Surface {
  int32_t width;
  int32_t height;
  uint32_t* pixels;  // width * height words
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

// ---- Printer DCs, for the printer service ----

// What a printer DC hands its job to. Each call answers true on success;
// `release` ends the context when the DC goes (a job still open is
// aborted first).
struct PrintSink {
  void* context;
  bool (*startDoc)(void* context, const char* title);
  bool (*endPage)(void* context, const Surface& page, int dpiX, int dpiY);
  bool (*endDoc)(void* context);
  void (*abortDoc)(void* context);
  void (*release)(void* context);
};
struct PrinterPage {
  int32_t width, height;  // printable pixels
  int32_t dpiX, dpiY;
  int32_t physicalWidth, physicalHeight, offsetX, offsetY;  // pixels
};
// A printer DC whose page has that geometry; null (and `sink.release`
// called) for a geometry the surfaces refuse or without memory.
HDC createPrinterDC(const PrinterPage& page, const PrintSink& sink) noexcept;

}  // namespace vexo::platform

#endif
