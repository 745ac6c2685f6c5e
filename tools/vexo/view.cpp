// vexo view: a page of a TIFF file shown through the typical road, written
// as the PNG or BMP file of what the window shows, or shown in a desktop
// window.
#include "tools/vexo/view.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/host.h>
#include <vexo/imaging.h>
#include <vexo/properties.h>
#include <vexo/surface.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/imagefile.h"
#include "tools/vexo/input.h"
#include "tools/vexo/progress.h"

namespace vexo::tool {

namespace {

// Reads a size such as "640x480": strtol stops at the 'x' with 640, and the second call must then
// end at the terminator with 480. Both outputs stay untouched on failure.
bool parseSize(const char* text, int32_t& width, int32_t& height) {
  char* end = nullptr;
  // strtol tells of overflow through errno and does not clear it on success, so a value left by an
  // earlier call would reject a good size.
  errno = 0;
  long w = std::strtol(text, &end, 10);
  if (end == text || *end != 'x' || errno != 0) return false;
  const char* rest = end + 1;
  long h = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || errno != 0) return false;
  // The range is tested while the sides are still long, so the narrowing below cannot change a
  // value.
  if (w < 1 || h < 1 || w > VX_MAX_WINDOW_SIDE || h > VX_MAX_WINDOW_SIDE) return false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

// 0 when the request is complete, else the exit status.
int parse(const Arguments& arguments, ViewRequest& request) {
  if (int status = checkOperands(arguments, {"FILE"}, 1)) return status;
  request.file = arguments.operands[0];
  request.window = arguments.has("window");
  request.gray = arguments.has("gray");
  request.output = arguments.value("output");
  if (!request.output && !request.window) return usageError("-o OUT or --window is needed");
  if (request.output && request.window) return usageError("give -o OUT or --window, not both");
  // This call also sets request.png from the name's ending; with --window it is skipped and png
  // keeps its default.
  if (request.output && !outputFormat(request.output, &request.png))
    return usageError("%s: the output name must end in .png or .bmp", request.output);
  long number = 0;
  if (const char* page = arguments.value("page")) {
    if (!wholeNumber(page, 1, INT32_MAX, number))
      return badValue("page", page, "a page number from 1");
    request.page = static_cast<int32_t>(number);
  }
  if (const char* zoom = arguments.value("zoom")) {
    char* end = nullptr;
    double percent = std::strtod(zoom, &end);
    // strtod also accepts "nan" and "inf". Written as !(percent > 0), the test catches NaN, which
    // fails every ordered comparison, and the upper limit catches infinity.
    if (end == zoom || *end != '\0' || !(percent > 0) || percent > 10000)
      return badValue("zoom", zoom, "a percentage above 0 and at most 10000");
    request.zoom = static_cast<float>(percent);
    request.zoomGiven = true;
  }
  if (const char* rotate = arguments.value("rotate")) {
    if (!wholeNumber(rotate, 0, 270, number) || number % 90 != 0)
      return badValue("rotate", rotate, "0, 90, 180 or 270");
    request.rotation = static_cast<int32_t>(number);
  }
  if (const char* region = arguments.value("region")) {
    int32_t* r = request.region;
    // The sides are written straight into request.region. An empty or reversed rectangle is
    // refused here, but whether it fits the page is known only once the page is loaded, so
    // pageSize() tests that.
    if (!rectangle(region, 0, INT32_MAX, r) || r[2] <= r[0] || r[3] <= r[1])
      return badValue("region", region, "L,T,R,B with L < R and T < B, from 0");
    request.hasRegion = true;
  }
  // Without the option both sides stay 0, which open() takes as the size of what is shown.
  if (const char* size = arguments.value("size");
      size && !parseSize(size, request.width, request.height))
    return badValue("size", size, "WxH, each side from 1 to 16384");
  return 0;
}

// A move of (dx, dy) pixels of the turned page as a move on the page.
VxPoint pageMove(int32_t dx, int32_t dy, int32_t rotation) {
  // At 90 degrees, 10 pixels to the right on the turned page, (10, 0), become (0, -10), which is
  // 10 pixels up the unturned page.
  if (rotation == 90) return VxPoint{dy, -dx};
  if (rotation == 180) return VxPoint{-dx, -dy};
  if (rotation == 270) return VxPoint{-dy, dx};
  return VxPoint{dx, dy};
}

int32_t scaled(int32_t side, float zoom) {
  // A part of a pixel counts as a whole one: 333 at 50% is 166.5 and gives 167. The small
  // subtraction absorbs float error: 1000 at 0.1% comes to about 1.00000001, which would otherwise
  // round up to 2.
  double value = std::ceil(static_cast<double>(side) * zoom / 100.0 - 1e-6);
  return static_cast<int32_t>(std::fmin(std::fmax(value, 1.0), VX_MAX_WINDOW_SIDE));
}

}  // namespace

ViewRoad::~ViewRoad() {
  // The road is closed while the window still exists, since the display was given its handle. Left
  // to the base destructor, closing would come after the window is gone.
  close();
  if (window_) vxHostDestroyWindow(window_);
}

bool ViewRoad::pageSize(const ViewRequest& request, int32_t& width, int32_t& height) {
  width = static_cast<int32_t>(vxSendMeth(&error, document(), "fetchProperty", "PageWidth"));
  height = static_cast<int32_t>(vxSendMeth(&error, document(), "fetchProperty", "PageHeight"));
  // Both fetches leave their errors in the same slot, so one check covers them, and it must come
  // before the sizes are used.
  if (reportFailures()) return false;
  const int32_t* r = request.region;
  // Right and bottom are exclusive, so they may equal the page's size. Left and top need no test:
  // parse() made them at least 0 and less than the opposite side.
  if (request.hasRegion && (r[2] > width || r[3] > height)) {
    complain("%s: the region %d,%d,%d,%d is outside the page (%d x %d)", request.file, r[0], r[1],
             r[2], r[3], width, height);
    return false;
  }
  return true;
}

bool ViewRoad::setView(const ViewRequest& request, int32_t scrollX, int32_t scrollY,
                       int32_t& shownWidth, int32_t& shownHeight) {
  int32_t pageWidth = 0, pageHeight = 0;
  if (!pageSize(request, pageWidth, pageHeight)) return false;
  const int32_t whole[4] = {0, 0, pageWidth, pageHeight};
  const int32_t* shown = request.hasRegion ? request.region : whole;
  // A quarter turn swaps the sides: a 1000 x 600 part at 50% is shown 500 x 300 upright but 300 x
  // 500 at 90 degrees.
  bool turned = request.rotation == 90 || request.rotation == 270;
  shownWidth = scaled(turned ? shown[3] - shown[1] : shown[2] - shown[0], request.zoom);
  shownHeight = scaled(turned ? shown[2] - shown[0] : shown[3] - shown[1], request.zoom);
  // DisplayRegion is the part of the page shown; its turned top-left is the
  // window's.
  VxPoint move = pageMove(scrollX, scrollY, request.rotation);
  // Opposite edges move by the same amount, so scrolling keeps the region's size and the shown
  // size computed above still holds.
  VxRect region{shown[0] + move.x, shown[1] + move.y, shown[2] + move.x, shown[3] + move.y};
  float zoom = request.zoom;
  // All four properties are stored on each call, so a later call with another request leaves
  // nothing of the earlier view behind.
  vxSendMeth(&error, display(), "storeProperty", "ZoomPercent", &zoom, UNIPROP_REAL);
  vxSendMeth(&error, display(), "storeProperty", "Rotation", request.rotation, UNIPROP_INT);
  vxSendMeth(&error, display(), "storeProperty", "ScaleToGray", request.gray ? 1 : 0, UNIPROP_INT);
  vxSendMeth(&error, display(), "storeProperty", "DisplayRegion", &region, UNIPROP_EMPTY);
  return !reportFailures();
}

bool ViewRoad::open(const ViewRequest& request) {
  // The order matters: setView() asks the loaded document for its page size, and the window can be
  // sized only from what setView() computes.
  if (!Road::open(request.file, request.page)) return false;
  int32_t shownWidth = 0, shownHeight = 0;
  if (!setView(request, 0, 0, shownWidth, shownHeight)) return false;
  return resize(request.width ? request.width : shownWidth,
                request.height ? request.height : shownHeight);
}

bool ViewRoad::resize(int32_t width, int32_t height) {
  void* window = vxHostCreateWindow(width, height);
  // On this failure the earlier window, its size and the display's handle are all still in place.
  if (!window) {
    complain("no window of %d x %d can be made", width, height);
    return false;
  }
  // The display gets the new window before the old one is destroyed, so it is not left holding a
  // dead handle. An error reported here makes the result false, but the new window is kept and the
  // destructor frees it.
  vxSendMeth(&error, display(), "setHWND", window);
  if (window_) vxHostDestroyWindow(window_);
  window_ = window;
  width_ = width;
  height_ = height;
  return !reportFailures();
}

bool ViewRoad::paint() {
  VxRect all{0, 0, width_, height_};
  void* dc = vxHostGetDC(window_);
  vxSendMeth(&error, display(), "paint", window_, dc, &all);
  // The device context is released before errors are looked at, so a failed paint gives it back
  // too.
  vxHostReleaseDC(window_, dc);
  return !reportFailures();
}

namespace {

// A pixel is grey when red and green both equal blue; the top byte is ignored. 0x00808080 passes,
// while a single 0x00808081 makes the whole image coloured.
bool allGrey(const uint32_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if ((pixels[i] >> 16 & 0xFF) != (pixels[i] & 0xFF) ||
        (pixels[i] >> 8 & 0xFF) != (pixels[i] & 0xFF))
      return false;
  return true;
}

// The window's pixels as a DIB (bottom line first): 8 bits over a grey ramp
// when every pixel is grey, else 24 bits (blue first); null without memory.
VXHGLOBAL dibOf(const uint32_t* pixels, int32_t width, int32_t height) {
  bool grey = allGrey(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
  VXHGLOBAL dib = vxDIBCreate(width, height, grey ? 8 : 24);
  if (!dib) return nullptr;
  vx::LockedBlock locked(dib);
  if (grey) {
    // The colour table directly follows the header. Entry i is grey level i, so a pixel's level
    // can be stored as its index without a lookup.
    auto* ramp = reinterpret_cast<VxRgbQuad*>(static_cast<uint8_t*>(locked.bytes()) +
                                              sizeof(VxBitmapInfoHeader));
    for (int i = 0; i < 256; ++i) {
      auto level = static_cast<uint8_t>(i);
      ramp[i] = VxRgbQuad{level, level, level, 0};
    }
  }
  auto* bits = static_cast<uint8_t*>(vxDIBFindBits(locked.bytes()));
  size_t pixelBytes = grey ? 1 : 3;
  // DIB lines are padded to a multiple of 4 bytes: 5 pixels take 15 bytes at 24 bits, rounded up
  // to 16, and 5 bytes at 8 bits, rounded up to 8.
  size_t line = (static_cast<size_t>(width) * pixelBytes + 3) / 4 * 4;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* from = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    // The window's top line, y = 0, lands in the last line of the DIB, which gives the bottom-up
    // order.
    uint8_t* to = bits + line * static_cast<size_t>(height - 1 - y);
    for (int32_t x = 0; x < width; ++x, to += pixelBytes) {
      // The low byte is blue; in a grey image it equals the other two, so it serves as the palette
      // index and the remaining bytes are skipped.
      to[0] = static_cast<uint8_t>(from[x]);
      if (grey) continue;
      to[1] = static_cast<uint8_t>(from[x] >> 8);
      to[2] = static_cast<uint8_t>(from[x] >> 16);
    }
  }
  return dib;
}

// What the window shows, as a PNG file (written from the window's pixels,
// grey when every pixel is grey) or a BMP file (of dibOf), which replaces
// the output whole.
int writeWindow(const ViewRoad& road, const ViewRequest& request) {
  int32_t width = 0, height = 0;
  const uint32_t* pixels = vxHostWindowPixels(road.window(), &width, &height);
  if (!pixels) {
    complain("the window's pixels cannot be read");
    return 1;
  }
  FileError failure{};
  bool written = false;
  if (request.png) {
    written = writePixelsFile(request.output, pixels, static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height), &failure);
  } else {
    VXHGLOBAL dib = dibOf(pixels, width, height);
    if (!dib) {
      complain("out of memory");
      return 1;
    }
    written = writeImageFile(request.output, dib, false, &failure);
    // Freed before the result is tested, so a failed write does not leak the DIB.
    vxGlobalFree(dib);
  }
  if (!written) {
    complain("%s", failure.text);
    return 1;
  }
  return 0;
}

}  // namespace

int runView(const Arguments& arguments) {
  ViewRequest request;
  if (int status = parse(arguments, request)) return status;
  if (!readableInput("view", request.file)) return 1;
  // Tested before anything is loaded or written, so that the output cannot overwrite the file
  // being viewed.
  if (request.output && !outputIsNoInput("view", request.output, std::span(&request.file, 1)))
    return 1;
  // Connecting first means that a missing desktop ends the command before the page is loaded.
  if (request.window && !openDesktop()) return 1;
  // Stays 1 when opening or painting fails; those steps have already printed the reason.
  int status = 1;
  {
    // The road is declared after the session and so is destroyed before it; the block ends both
    // before the status is returned.
    RoadSession session("view");
    ViewRoad road;
    if (road.open(request)) {
      if (request.window)
        status = showWindow(road, request);
      else if (road.paint())
        status = writeWindow(road, request);
    }
  }
  return status;
}

}  // namespace vexo::tool
