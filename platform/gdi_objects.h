// The bodies behind GDI handles, shared by the object unit (gdi.cpp) and the
// raster unit (raster.cpp).
#ifndef VEXO_PLATFORM_GDI_OBJECTS_H
#define VEXO_PLATFORM_GDI_OBJECTS_H

#include "platform/gdi.h"

namespace vexo::platform {

// A pixel format of the DIB family: the bits of one pixel and, up to 8 bits,
// its colour table as pixel words.
struct PixelFormat {
  uint16_t bits;  // 1, 4, 8, 16, 24 or 32
  uint32_t colorCount;
  uint32_t colors[256];
};

struct Bitmap {
  Surface surface;
  PixelFormat format;
  uint8_t* dibBits;  // a DIB section's bits, owned; null otherwise
  bool topDown;      // of dibBits
  HDC selectedInto;
};

struct Brush {
  COLORREF color;
  bool hollow;
  uint32_t selections;
};

struct Pen {
  int style;
  int width;
  COLORREF color;
  uint32_t selections;
};

struct Region {
  RECT rect;
};

enum class DcKind : uint8_t { Window, Memory, Printer };

struct DeviceContext {
  DcKind kind;
  HWND window;     // window DCs
  HBITMAP bitmap;  // memory and printer DCs
  HBRUSH brush;
  HPEN pen;
  int rop2;
  int stretchMode;
  bool clipped;
  RECT clip;  // device coordinates
  int mapMode;
  POINT windowOrg, viewportOrg;
  SIZE windowExt, viewportExt;
  PrinterPage page;  // printer DCs
  PrintSink sink;
  bool docOpen;
};

DeviceContext* findDC(HDC dc) noexcept;
// The surface a DC draws on, or null.
Surface* surfaceOfDC(const DeviceContext& context) noexcept;
// The selected bitmap of a memory or printer DC, else null.
Bitmap* bitmapOfDC(const DeviceContext& context) noexcept;
// Logical to device, and the device rectangle of a logical one (not
// normalised: a mirrored mapping leaves it inverted).
POINT toDevice(const DeviceContext& context, POINT point) noexcept;
RECT deviceRect(const DeviceContext& context, int x, int y, int width, int height) noexcept;
// The surface bounds within the clip.
RECT drawableArea(const DeviceContext& context, const Surface& surface) noexcept;
RECT intersectRects(const RECT& a, const RECT& b) noexcept;
RECT normalizedRect(RECT rect) noexcept;
bool isEmptyRect(const RECT& rect) noexcept;

// ---- Pixel formats (raster.cpp) ----

bool isDibBitCount(unsigned bits) noexcept;
// The default colour table of a bit count: black and white, the 16
// standard colours, or 256 colours of 3-3-2 bits.
void defaultFormat(PixelFormat& format, uint16_t bits) noexcept;
// The format of a header with an RGB colour table after it; false for a
// header the DIB routines refuse.
bool formatOfInfo(const BITMAPINFO* info, PixelFormat& format) noexcept;
uint64_t lineBytesOf(uint64_t width, unsigned bits) noexcept;
// Converts between a line of packed pixels and pixel words.
void decodeLine(const PixelFormat& format, const uint8_t* line, int32_t first, int32_t count,
                uint32_t* out) noexcept;
void encodeLine(const PixelFormat& format, const uint32_t* pixels, int32_t count,
                uint8_t* line) noexcept;
// Brings the area of a bitmap's surface (device coordinates, within it) in
// step with the colours its format holds after drawing, and a DIB section's
// bits with its surface.
void settleBitmap(Bitmap& bitmap, const RECT& area) noexcept;
// Reloads a DIB section's surface from the caller's bits.
void refreshBitmap(Bitmap& bitmap) noexcept;
// The surface of a DC, refreshed for reading or writing (null for a DC
// without one); after writing the area, `finishDrawing` settles it.
Surface* beginDrawing(const DeviceContext& context) noexcept;
void finishDrawing(const DeviceContext& context, const RECT& area) noexcept;

}  // namespace vexo::platform

#endif
