// The display engine's renderer: a packed DIB page drawn at a view onto a DC.
#ifndef VEXO_ENGINES_DISPLAY_DISPENGINE_H
#define VEXO_ENGINES_DISPLAY_DISPENGINE_H

#include <cstddef>
#include <cstdint>

#include <vexo/gdi.h>
#include <vexo/globalmem.h>

namespace vexo::display {

// How the page is shown.
// How a shown pixel is turned before it reaches the window.
enum class Tone : uint8_t { AsStored, BlackAndWhite, Gray };
// The colours a palette device would show it in, or all of them.
enum class Reduction : uint8_t { None, Standard16, Rgb332, Grey16 };

struct View {
  float zoomPercent;         // > 0
  int32_t rotation;          // 0, 90, 180 or 270 (clockwise); anything else is 0
  int32_t originX, originY;  // the rotated page's point at the window's top-left (>= 0)
  bool invert;
  bool scaleToGray;
  bool smooth;         // shrunk deeper pages average their boxes, else take their first pixel
  uint32_t backColor;  // 0x00BBGGRR, outside the page
  int32_t grayLevels;  // greys a shrunk bilevel page is averaged into: 2 .. 256 (0 is 256)
  Tone tone;
  // Device pixels per page pixel at 100 %, across and down the turned page
  // (1 unless the zoom is taken against the page's resolution); 0 is 1.
  float stretchX, stretchY;
  Reduction reduction;
};

// Device pixels per pixel of the turned page, across and down.
double scaleX(const View& view) noexcept;
double scaleY(const View& view) noexcept;

// A checked view of a packed DIB, or of a raw image's lent pixels: 1, 4, 8
// or 24 bits, uncompressed.
struct Page {
  int32_t width, height;
  uint16_t bits;
  bool topDown;
  bool redFirst;          // 24 bits: red, green, blue (a DIB's are blue first)
  const uint8_t* pixels;  // while the block is locked or lent (null from describePage)
  uint32_t colors[256];   // 0x00RRGGBB
  uint64_t lineBytes;
  int32_t xPelsPerMeter, yPelsPerMeter;  // the header's, 0 when it gives none
};

// False for a block that is no such DIB or too small for what it says. The
// block is locked only during the call.
bool describePage(VXHGLOBAL dib, Page& page) noexcept;
// Draws the device rectangle `area` of the view into `dc` (MM_TEXT);
// without a page the area is the background. False when out of memory.
bool renderPage(VXHGLOBAL dib, const View& view, void* dc, const VxRect& area) noexcept;
// describePage of a block its caller keeps locked: the pixels in place.
bool describeBlock(const uint8_t* bytes, size_t size, Page& page) noexcept;
// renderPage of a page described with its pixels (null: no page).
bool drawPage(const Page* page, const View& view, void* dc, const VxRect& area) noexcept;
// Window to page coordinates (`toImage`) or back, with the view's mapping.
VxRect translate(const Page& page, const View& view, const VxRect& rect, bool toImage) noexcept;
// The rotated page's point at the top-left of a region given in page
// coordinates (never negative: a page smaller than the window stays at its
// top-left corner); (0, 0) for an empty region.
VxPoint rotatedOrigin(const Page& page, int32_t rotation, const VxRect& region) noexcept;
// The rotated page's size.
VxSize rotatedSize(const Page& page, int32_t rotation) noexcept;
// The page's dots per inch for a resolution in pixels per metre, to the
// nearest whole; 0 for none.
double dotsPerInch(int32_t pelsPerMeter) noexcept;

// Where a page goes on a printer page.
struct PrintLayout {
  View view;     // what draws it (MM_TEXT, from the printer page's top-left)
  VxRect area;   // the device pixels the part printed fills
  VxRect part;   // the part printed, in page coordinates
  VxRect paper;  // the part of the page (page coordinates, past its edges)
                 // that the whole printer page shows: the display region
                 // DispTM maps the printer DC with
};
// The whole page (or `region` of it, in page coordinates) turned by the
// view's rotation and fitted to the printable area of `dc`, in the page's
// proportions on paper: its pixels are 1 / dpi wide and high, per axis, as
// its resolution says (square without one). A shrunk page is averaged,
// whatever the view's quality. False for a region outside the page.
bool layOutPrint(const Page& page, const View& view, void* dc, const VxRect* region,
                 PrintLayout& layout) noexcept;

}  // namespace vexo::display

#endif
