/* The raster GDI for class libraries and hosts: device contexts over
 * in-memory surfaces (windows, bitmaps, printer pages), bitmaps of 1 to 32
 * bits, mapping modes, rectangular clipping, brushes, pens and the copies
 * between DCs. Each function is the Win32 call of the same name without
 * "vx", with its contract: handles are checked, a wrong or stale one fails
 * the call. Rectangles are left, top, right, bottom; colours 0x00BBGGRR.
 * Constants are the Win32 values (SRCCOPY 0x00CC0020, HALFTONE 4,
 * MM_ANISOTROPIC 8, HORZRES 8, ...); the common ones are named below. */
#ifndef VEXO_GDI_H
#define VEXO_GDI_H

#include <vexo/geometry.h>
#include <vexo/imaging.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What GetObjectA tells of a bitmap. */
typedef struct VxBitmap {
  int32_t bmType, bmWidth, bmHeight, bmWidthBytes;
  uint16_t bmPlanes, bmBitsPixel;
  void* bmBits;
} VxBitmap;

enum {
  VX_SRCCOPY = 0x00CC0020,
  VX_SRCPAINT = 0x00EE0086,
  VX_SRCAND = 0x008800C6,
  VX_SRCINVERT = 0x00660046,
  VX_NOTSRCCOPY = 0x00330008,
  VX_DSTINVERT = 0x00550009,
  VX_PATCOPY = 0x00F00021,
  VX_BLACKNESS = 0x00000042,
  VX_WHITENESS = 0x00FF0062
};
enum { VX_BLACKONWHITE = 1, VX_WHITEONBLACK = 2, VX_COLORONCOLOR = 3, VX_HALFTONE = 4 };
enum { VX_MM_TEXT = 1, VX_MM_ANISOTROPIC = 8 };
enum { VX_HORZRES = 8, VX_VERTRES = 10, VX_BITSPIXEL = 12, VX_LOGPIXELSX = 88, VX_LOGPIXELSY = 90 };
enum { VX_WHITE_BRUSH = 0, VX_BLACK_BRUSH = 4, VX_NULL_BRUSH = 5, VX_BLACK_PEN = 7 };
enum { VX_R2_NOT = 6, VX_R2_COPYPEN = 13 };
enum { VX_PS_SOLID = 0 };

/* A window's scroll bar (SetScrollInfo): range nMin .. nMax inclusive, the
 * page shown, the position. */
typedef struct VxScrollInfo {
  uint32_t cbSize, fMask;
  int32_t nMin, nMax;
  uint32_t nPage;
  int32_t nPos, nTrackPos;
} VxScrollInfo;
enum { VX_SB_HORZ = 0, VX_SB_VERT = 1, VX_SB_BOTH = 3 };
enum { VX_SIF_RANGE = 0x1, VX_SIF_PAGE = 0x2, VX_SIF_POS = 0x4, VX_SIF_ALL = 0x17 };
VX_API int vxSetScrollInfo(void* window, int bar, const VxScrollInfo* info, int redraw) VX_NOEXCEPT;
VX_API int vxGetScrollInfo(void* window, int bar, VxScrollInfo* info) VX_NOEXCEPT;
VX_API int vxShowScrollBar(void* window, int bar, int show) VX_NOEXCEPT;

VX_API int vxGetClientRect(void* window, VxRect* rect) VX_NOEXCEPT;
VX_API void* vxCreateCompatibleDC(void* dc) VX_NOEXCEPT;
VX_API int vxDeleteDC(void* dc) VX_NOEXCEPT;
VX_API void* vxCreateCompatibleBitmap(void* dc, int width, int height) VX_NOEXCEPT;
VX_API void* vxCreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                            const void* bits) VX_NOEXCEPT;
/* `info` is a 40-byte header and its colour table; RGB colours only. */
VX_API void* vxCreateDIBSection(void* dc, const VxBitmapInfoHeader* info, void** bits) VX_NOEXCEPT;
VX_API void* vxSelectObject(void* dc, void* object) VX_NOEXCEPT;
VX_API void* vxGetCurrentBitmap(void* dc) VX_NOEXCEPT;
VX_API int vxDeleteObject(void* object) VX_NOEXCEPT;
VX_API int vxGetObjectA(void* object, int size, void* out) VX_NOEXCEPT;
VX_API void* vxGetStockObject(int index) VX_NOEXCEPT;
VX_API void* vxCreateSolidBrush(uint32_t color) VX_NOEXCEPT;
VX_API void* vxCreatePen(int style, int width, uint32_t color) VX_NOEXCEPT;
VX_API int vxGetDeviceCaps(void* dc, int index) VX_NOEXCEPT;

VX_API int vxSetMapMode(void* dc, int mode) VX_NOEXCEPT;
VX_API int vxGetMapMode(void* dc) VX_NOEXCEPT;
VX_API int vxSetWindowOrgEx(void* dc, int x, int y, VxPoint* previous) VX_NOEXCEPT;
VX_API int vxSetViewportOrgEx(void* dc, int x, int y, VxPoint* previous) VX_NOEXCEPT;
VX_API int vxSetWindowExtEx(void* dc, int x, int y, VxSize* previous) VX_NOEXCEPT;
VX_API int vxSetViewportExtEx(void* dc, int x, int y, VxSize* previous) VX_NOEXCEPT;
VX_API int vxGetWindowOrgEx(void* dc, VxPoint* origin) VX_NOEXCEPT;
VX_API int vxGetViewportOrgEx(void* dc, VxPoint* origin) VX_NOEXCEPT;
VX_API int vxGetWindowExtEx(void* dc, VxSize* extent) VX_NOEXCEPT;
VX_API int vxGetViewportExtEx(void* dc, VxSize* extent) VX_NOEXCEPT;
VX_API int vxLPtoDP(void* dc, VxPoint* points, int count) VX_NOEXCEPT;
VX_API int vxDPtoLP(void* dc, VxPoint* points, int count) VX_NOEXCEPT;

VX_API void* vxCreateRectRgn(int left, int top, int right, int bottom) VX_NOEXCEPT;
VX_API int vxSelectClipRgn(void* dc, void* region) VX_NOEXCEPT;
VX_API int vxGetClipBox(void* dc, VxRect* rect) VX_NOEXCEPT;

VX_API int vxFillRect(void* dc, const VxRect* rect, void* brush) VX_NOEXCEPT;
VX_API int vxSetROP2(void* dc, int mode) VX_NOEXCEPT;
VX_API int vxRectangle(void* dc, int left, int top, int right, int bottom) VX_NOEXCEPT;
VX_API int vxBitBlt(void* dest, int x, int y, int width, int height, void* source, int sourceX,
                    int sourceY, uint32_t rop) VX_NOEXCEPT;
VX_API int vxStretchBlt(void* dest, int x, int y, int width, int height, void* source, int sourceX,
                        int sourceY, int sourceWidth, int sourceHeight, uint32_t rop) VX_NOEXCEPT;
VX_API int vxPatBlt(void* dest, int x, int y, int width, int height, uint32_t rop) VX_NOEXCEPT;
VX_API int vxSetStretchBltMode(void* dc, int mode) VX_NOEXCEPT;
/* `info` is a 40-byte header and its colour table, RGB colours. */
VX_API int vxStretchDIBits(void* dest, int x, int y, int width, int height, int sourceX,
                           int sourceY, int sourceWidth, int sourceHeight, const void* bits,
                           const VxBitmapInfoHeader* info, uint32_t rop) VX_NOEXCEPT;
VX_API int vxGetDIBits(void* dc, void* bitmap, unsigned start, unsigned count, void* bits,
                       VxBitmapInfoHeader* info) VX_NOEXCEPT;

/* Documents on a printer DC: a job id (> 0) or <= 0; the others > 0 on
 * success. */
VX_API int vxStartDoc(void* dc, const char* title) VX_NOEXCEPT;
VX_API int vxStartPage(void* dc) VX_NOEXCEPT;
VX_API int vxEndPage(void* dc) VX_NOEXCEPT;
VX_API int vxEndDoc(void* dc) VX_NOEXCEPT;
VX_API int vxAbortDoc(void* dc) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
