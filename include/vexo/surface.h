/* Windows as in-memory surfaces, for hosts without a display: a host (a test,
 * the vexo tool, a container) creates a window of a size, hands its handle to
 * the components, and reads back what they painted.
 *
 * Pixels read as 0x00RRGGBB; rows run top first. A new window is white. */
#ifndef VEXO_SURFACE_H
#define VEXO_SURFACE_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VX_MAX_WINDOW_SIDE = 16384 };
#define VX_NO_PIXEL 0xFFFFFFFFu

/* A window with a client area of that size, or null (a side outside
 * 1 .. VX_MAX_WINDOW_SIDE, too many pixels, or out of memory). */
VX_API void* vxHostCreateWindow(int32_t width, int32_t height) VX_NOEXCEPT;
/* 1 when the window was live. Its DCs draw nothing from then on. */
VX_API int vxHostDestroyWindow(void* window) VX_NOEXCEPT;
VX_API int vxHostWindowSize(const void* window, int32_t* width, int32_t* height) VX_NOEXCEPT;
/* The pixel at (x, y), or VX_NO_PIXEL outside the window or for a handle
 * that is not a live window. */
VX_API uint32_t vxHostWindowPixel(const void* window, int32_t x, int32_t y) VX_NOEXCEPT;
/* Copies the pixels as red, green, blue bytes, rows top first, into `rgb`
 * of `size` bytes; 0 when the buffer is too small or the window not live. */
VX_API int vxHostReadWindowRGB(const void* window, uint8_t* rgb, size_t size) VX_NOEXCEPT;
/* The window's own pixels, read in place: width x height words, rows top
 * first, the sides in `width` and `height` (may be null). Valid until the
 * window is drawn on, resized or destroyed; null for a handle that is not a
 * live window. */
VX_API const uint32_t* vxHostWindowPixels(const void* window, int32_t* width,
                                          int32_t* height) VX_NOEXCEPT;
/* 1 when part of the window awaits painting; `rect` (left, top, right,
 * bottom; may be null) receives that area. With `validate` the area is
 * cleared afterwards. */
VX_API int vxHostWindowUpdateRect(void* window, int32_t* rect, int validate) VX_NOEXCEPT;
/* A scroll bar of the window (0 across, 1 down) as its component set it:
 * `range` (may be null) receives minimum, maximum (inclusive), page and
 * position. 1 when the component asks for the bar to be shown; a host
 * without scroll bars still reads the range. */
VX_API int vxHostWindowScrollBar(void* window, int bar, int32_t* range) VX_NOEXCEPT;
/* 1 when the window takes files dropped on it (its components said so). */
VX_API int vxHostWindowAcceptsFiles(const void* window) VX_NOEXCEPT;
/* A device context over the window's client area, to be released with
 * vxHostReleaseDC; as a container hands one to a component's paint. */
VX_API void* vxHostGetDC(void* window) VX_NOEXCEPT;
VX_API int vxHostReleaseDC(void* window, void* dc) VX_NOEXCEPT;

/* Shows the window on the desktop (vxHostUseDesktop first): a top-level
 * window of the title with the window's pixels and, beside them, its
 * controls as real widgets. Whenever part of the window awaits painting,
 * `paint` (may be null) runs before the pixels are shown; it paints and
 * validates the window, as a container does for its components. Closing it
 * on the desktop hides it; the window itself stays the program's. 1 when
 * shown, 0 without the desktop host or for a window that is not live. */
typedef void (*VxWindowPaint)(void* context, void* window);
VX_API int vxHostShowWindow(void* window, const char* title, VxWindowPaint paint,
                            void* context) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
