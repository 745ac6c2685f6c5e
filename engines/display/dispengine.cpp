// DispEngine: the display engine. It keeps the page it shows as the linked
// image source's pixels, lent (they never change while it holds them), or
// as a packed DIB of its own (from a source that lends none, or handed over
// by a host with showDIB), and draws it into the cache DC at the zoom,
// rotation, inversion, scale-to-gray, scale quality and display mode its
// properties ask for.
//
// The mapping: device = (rotated image - origin) x zoom / 100, where the
// rotated image is the page turned clockwise by Rotation degrees and the
// origin is the DisplayRegion's top-left corner (0, 0 without one). Shrunk
// 1-bit pages average each device pixel's source box into a grey when
// ScaleToGray is set (as viewers show faxes), else take its first pixel;
// deeper pages average with ScaleQuality Smooth, else take the first pixel.
// A DisplayMode that fits the page to the window replaces ZoomPercent.
//
// Every setting that changes the picture invalidates the window, whoever
// stored it; the mouse, the wheel, the scrolling keys and the scroll bars
// move the view through the same properties (navigate.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/gdi.h>
#include <vexo/host.h>
#include <vexo/imaging.h>
#include <vexo/messages.h>
#include <vexo/rawimage.h>

#include "engines/display/engine.h"

namespace {
using vexo::display::EngineSlice;
using vx::objectArg;
using DispEngineSlice = vexo::display::EngineSlice;
using vexo::display::realOf;
using vexo::display::repaintAll;

ClassRecord* implDispEngine = nullptr;

// The values of the enumerated properties, in the order a list shows them;
// the first of each is the default.
struct Option {
  const char* property;
  VXWORD cookie;
  const char* text;
};
constexpr Option kOptions[] = {
    {"Rotation", 0, "0"},
    {"Rotation", 90, "90"},
    {"Rotation", 180, "180"},
    {"Rotation", 270, "270"},
    {"DisplayMode", 0, "Normal"},
    {"DisplayMode", 1, "Fit to window"},
    {"DisplayMode", 2, "Fit to width"},
    {"DisplayMode", 3, "Fit to height"},
    // Greys of a shrunk bilevel page: all of them unless fewer are asked for
    // (the fewer, the harder the edges of small type).
    {"ScaleToGrayLevel", 0, "All"},
    {"ScaleToGrayLevel", 2, "2"},
    {"ScaleToGrayLevel", 4, "4"},
    {"ScaleToGrayLevel", 8, "8"},
    {"ScaleToGrayLevel", 16, "16"},
    {"ScaleQuality", 0, "Fast"},
    {"ScaleQuality", 1, "Smooth"},
    {"ImageType", 0, "As stored"},
    {"ImageType", 1, "Black and white"},
    {"ImageType", 2, "Gray"},
    {"ScrollBars", 0, "None"},
    {"ScrollBars", 1, "Horizontal"},
    {"ScrollBars", 2, "Vertical"},
    {"ScrollBars", 3, "Both"},
    // What a button does: a click zooms in or out at the point; a drag zooms
    // to its rectangle, selects the working region, or moves the page.
    {"LeftButtonOption", 0, "None"},
    {"LeftButtonOption", 1, "Zoom in"},
    {"LeftButtonOption", 2, "Zoom out"},
    {"LeftButtonOption", 3, "Zoom to rectangle"},
    {"LeftButtonOption", 4, "Select working region"},
    {"LeftButtonOption", 5, "Pan"},
    {"RightButtonOption", 0, "None"},
    {"RightButtonOption", 1, "Zoom in"},
    {"RightButtonOption", 2, "Zoom out"},
    {"RightButtonOption", 3, "Zoom to rectangle"},
    {"RightButtonOption", 4, "Select working region"},
    {"RightButtonOption", 5, "Pan"},
    // How the box of a drag and the working region are drawn.
    {"LeftMouseBoxStyle", 0, "Inverted outline"},
    {"LeftMouseBoxStyle", 1, "Black outline"},
    {"LeftMouseBoxStyle", 2, "Red outline"},
    {"LeftMouseBoxStyle", 3, "Inverted fill"},
    {"RightMouseBoxStyle", 0, "Inverted outline"},
    {"RightMouseBoxStyle", 1, "Black outline"},
    {"RightMouseBoxStyle", 2, "Red outline"},
    {"RightMouseBoxStyle", 3, "Inverted fill"},
    {"WorkingRegionStyle", 0, "Inverted outline"},
    {"WorkingRegionStyle", 1, "Black outline"},
    {"WorkingRegionStyle", 2, "Red outline"},
    {"WorkingRegionStyle", 3, "Inverted fill"},
    {"WorkingRegionStyle", 4, "Hidden"},
    // Colour pages: how they shrink, and whether they are shown in fewer
    // colours (those of a palette device).
    {"ColorScalingMethod", 0, "As ScaleQuality"},
    {"ColorScalingMethod", 1, "Fast"},
    {"ColorScalingMethod", 2, "Smooth"},
    {"ColorReductionType", 0, "None"},
    {"ColorReductionType", 1, "Nearest palette colour"},
    {"ColorPaletteType", 0, "16 standard colours"},
    {"ColorPaletteType", 1, "256 colours (3-3-2)"},
    {"ColorPaletteType", 2, "16 greys"},
};

// The DisplayMode values that fit the turned page to the window.
enum : VXWORD { kFitWindow = 1, kFitWidth = 2, kFitHeight = 3 };
enum : VXWORD { kSmooth = 1 };
enum : VXWORD { kBlackAndWhite = 1, kGray = 2 };
constexpr VXWORD kHandled = 101;  // what a listener that handled a message answers

// The zoom that fits the turned page to the window as `mode` asks; 0 for
// Normal, or without a window.
float fittedZoom(ObjectRecord** errorSlot, ObjectRecord* object, const vexo::display::Page& page,
                 int32_t rotation, VXWORD mode) {
  VxRect client{};
  auto* window = reinterpret_cast<void*>(vxSendMeth(errorSlot, object, "getHWND"));
  if ((mode != kFitWindow && mode != kFitWidth && mode != kFitHeight) ||
      !vxGetClientRect(window, &client))
    return 0;
  bool turned = rotation == 90 || rotation == 270;
  double byWidth =
      static_cast<double>(client.right - client.left) / (turned ? page.height : page.width);
  double byHeight =
      static_cast<double>(client.bottom - client.top) / (turned ? page.width : page.height);
  double fit = mode == kFitWidth    ? byWidth
               : mode == kFitHeight ? byHeight
                                    : std::min(byWidth, byHeight);
  return static_cast<float>(fit * 100.0);
}

// Device pixels per page pixel at 100 % when the zoom is taken against the
// page's resolution: the window's dots per inch over the page's.
float stretchOf(ObjectRecord** errorSlot, ObjectRecord* object, int32_t pelsPerMeter) {
  double dpi = vexo::display::dotsPerInch(pelsPerMeter);
  auto* cache = reinterpret_cast<void*>(vxSendMeth(errorSlot, object, "getCacheDC"));
  int screen = cache ? vxGetDeviceCaps(cache, VX_LOGPIXELSX) : 0;
  return dpi > 0 && screen > 0 ? static_cast<float>(screen / dpi) : 1.0f;
}

// What paintPrime, translateRect and print read from the properties: the
// origin is the rotated top-left of DisplayRegion, the part of the page the
// window shows.
vexo::display::View viewOf(ObjectRecord** errorSlot, ObjectRecord* object,
                           const vexo::display::Page* shown) {
  vexo::display::View view{};
  float zoom = realOf(errorSlot, object, "ZoomPercent");
  view.zoomPercent = zoom > 0 ? zoom : 100.0f;
  view.rotation = static_cast<int32_t>(vx::fetchOwnProperty(errorSlot, object, "Rotation"));
  view.stretchX = view.stretchY = 1;
  vexo::display::Page page{};
  if (shown) {
    page = *shown;
    float fitted = fittedZoom(errorSlot, object, page, view.rotation,
                              vx::fetchOwnProperty(errorSlot, object, "DisplayMode"));
    if (fitted > 0) {
      view.zoomPercent = fitted;
    } else if (vx::fetchOwnProperty(errorSlot, object, "ZoomPercentToImage")) {
      bool turned = view.rotation == 90 || view.rotation == 270;
      view.stretchX =
          stretchOf(errorSlot, object, turned ? page.yPelsPerMeter : page.xPelsPerMeter);
      view.stretchY =
          stretchOf(errorSlot, object, turned ? page.xPelsPerMeter : page.yPelsPerMeter);
    }
    if (auto* region = reinterpret_cast<const VxRect*>(
            vx::fetchOwnProperty(errorSlot, object, "DisplayRegion"))) {
      VxPoint origin = vexo::display::rotatedOrigin(page, view.rotation, *region);
      view.originX = origin.x;
      view.originY = origin.y;
    }
  }
  view.invert = vx::fetchOwnProperty(errorSlot, object, "Invert") != 0;
  view.scaleToGray = vx::fetchOwnProperty(errorSlot, object, "ScaleToGray") != 0;
  view.grayLevels =
      static_cast<int32_t>(vx::fetchOwnProperty(errorSlot, object, "ScaleToGrayLevel"));
  view.smooth = vx::fetchOwnProperty(errorSlot, object, "ScaleQuality") == kSmooth;
  bool colour = page.bits == 24;
  for (uint32_t i = 0; !colour && page.bits && i < (1u << page.bits); ++i)
    colour = (page.colors[i] >> 16 & 0xFF) != (page.colors[i] & 0xFF) ||
             (page.colors[i] >> 8 & 0xFF) != (page.colors[i] & 0xFF);
  VXWORD scaling = vx::fetchOwnProperty(errorSlot, object, "ColorScalingMethod");
  if (colour && scaling != 0) view.smooth = scaling == 2;
  if (vx::fetchOwnProperty(errorSlot, object, "ColorReductionType") == 1) {
    VXWORD palette = vx::fetchOwnProperty(errorSlot, object, "ColorPaletteType");
    view.reduction = palette == 1   ? vexo::display::Reduction::Rgb332
                     : palette == 2 ? vexo::display::Reduction::Grey16
                                    : vexo::display::Reduction::Standard16;
  }
  VXWORD type = vx::fetchOwnProperty(errorSlot, object, "ImageType");
  view.tone = type == kBlackAndWhite ? vexo::display::Tone::BlackAndWhite
              : type == kGray        ? vexo::display::Tone::Gray
                                     : vexo::display::Tone::AsStored;
  view.backColor = static_cast<uint32_t>(vx::fetchOwnProperty(errorSlot, object, "BackColor"));
  return view;
}

// Keeps DisplayRegion the part of the page the window shows, so that the
// mapping DispTM gives listeners ("OnFCPaint", "OnPaint") matches the paint.
void fitDisplayRegion(ObjectRecord** errorSlot, ObjectRecord* object,
                      const vexo::display::Scene& scene) {
  if (!scene.page.width || scene.client.right <= 0) return;
  VxRect shown = vexo::display::translate(scene.page, scene.view, scene.client, true);
  // The same part of the page, described anew: nothing to repaint.
  vx::storeOwnPropertyQuietly(errorSlot, object, "DisplayRegion", reinterpret_cast<VXWORD>(&shown));
}

void dropPage(DispEngineSlice* self) {
  if (self->page && self->dib) {
    vxGlobalUnlock(self->dib);
    vxGlobalFree(self->dib);
  } else if (self->page) {
    vxReturnImagePixels(self->page->pixels);
  }
  vxFree(self->page);
  self->page = nullptr;
  self->dib = nullptr;
}

// Replaces the page by `page` (null: none; its pixels lent unless `dib`
// holds them, which is then ours) and tells the image properties.
void takePage(ObjectRecord** errorSlot, ObjectRecord* object, DispEngineSlice* self,
              vexo::display::Page* page, VXHGLOBAL dib) {
  dropPage(self);
  self->page = page;
  self->dib = dib;
  bool valid = page != nullptr;
  vexo::display::Page described = valid ? *page : vexo::display::Page{};
  vx::storeOwnProperty(errorSlot, object, "ImageWidth", valid ? described.width : 0);
  vx::storeOwnProperty(errorSlot, object, "ImageHeight", valid ? described.height : 0);
  vx::storeOwnProperty(errorSlot, object, "ImageBitsPerSample",
                       valid ? (described.bits == 24 ? 8 : described.bits) : 0);
  vx::storeOwnProperty(errorSlot, object, "ImageSamplesPerPixel",
                       valid ? (described.bits == 24 ? 3 : 1) : 0);
  auto dpi = [](int32_t pelsPerMeter) {
    return static_cast<VXWORD>(vexo::display::dotsPerInch(pelsPerMeter));
  };
  vx::storeOwnProperty(errorSlot, object, "ImageXResolution",
                       valid ? dpi(described.xPelsPerMeter) : 0);
  vx::storeOwnProperty(errorSlot, object, "ImageYResolution",
                       valid ? dpi(described.yPelsPerMeter) : 0);
  repaintAll(errorSlot, object);
}

// Shows a packed DIB that becomes ours; false (the DIB not taken) for a
// block that is no page, or without memory.
bool takeDib(ObjectRecord** errorSlot, ObjectRecord* object, DispEngineSlice* self, VXHGLOBAL dib) {
  auto* page = static_cast<vexo::display::Page*>(vxAlloc(sizeof(vexo::display::Page)));
  auto* bytes = page ? static_cast<const uint8_t*>(vxGlobalLock(dib)) : nullptr;
  if (!bytes || !vexo::display::describeBlock(bytes, vxGlobalSize(dib), *page)) {
    if (bytes) vxGlobalUnlock(dib);
    vxFree(page);
    return false;
  }
  takePage(errorSlot, object, self, page, dib);
  return true;
}

// The linked image's pixels, lent as they are (a 24-bit page of a raw image
// is red first), described; null when the image lends none.
vexo::display::Page* borrowPage(ObjectRecord** errorSlot, ObjectRecord* link) {
  auto* loan = static_cast<VxImageLoan*>(vxAlloc(sizeof(VxImageLoan)));
  if (!loan) return nullptr;
  vexo::display::Page* page = nullptr;
  if (vxSendMeth(errorSlot, link, "respondsTo", "lendImage") &&
      vxSendMeth(errorSlot, link, "lendImage", loan)) {
    page = static_cast<vexo::display::Page*>(vxAlloc(sizeof(vexo::display::Page)));
    if (page) {
      *page = vexo::display::Page{};
      page->width = loan->width;
      page->height = loan->height;
      page->bits = static_cast<uint16_t>(loan->bitsPerPixel);
      page->topDown = true;
      page->redFirst = loan->redFirst != 0;
      page->pixels = loan->pixels;
      std::memcpy(page->colors, loan->colors, sizeof page->colors);
      page->lineBytes = static_cast<uint64_t>(loan->bytesPerLine);
      page->xPelsPerMeter = std::max(loan->xPelsPerMeter, 0);
      page->yPelsPerMeter = std::max(loan->yPelsPerMeter, 0);
    } else {
      vxReturnImagePixels(loan->pixels);
    }
  }
  vxFree(loan);
  return page;
}

// Shows the linked source's image: its pixels lent, else a DIB of its own;
// else no page.
void pullPage(ObjectRecord** errorSlot, ObjectRecord* object, DispEngineSlice* self,
              ObjectRecord* link) {
  if (vexo::display::Page* page = borrowPage(errorSlot, link)) {
    takePage(errorSlot, object, self, page, nullptr);
    return;
  }
  auto* image =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getRawImageObject", -1));
  auto dib = image ? reinterpret_cast<VXHGLOBAL>(vxSendMeth(errorSlot, image, "getDIB")) : nullptr;
  if (image) vxDelObject(nullptr, image);
  if (dib && takeDib(errorSlot, object, self, dib)) return;
  if (dib) vxGlobalFree(dib);
  takePage(errorSlot, object, self, nullptr, nullptr);
}
}  // namespace

namespace vexo::display {

float realOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  auto* value = reinterpret_cast<const float*>(vx::fetchOwnProperty(errorSlot, object, name));
  return value ? *value : 0.0f;
}

void repaintAll(ObjectRecord** errorSlot, ObjectRecord* object) {
  vxSendMeth(errorSlot, object, "invalidateRect", 0, 0);
}

Scene sceneOf(ObjectRecord** errorSlot, ObjectRecord* object, const EngineSlice* self) {
  Scene scene{};
  scene.page = self->page ? *self->page : Page{};
  scene.view = viewOf(errorSlot, object, self->page);
  auto* window = reinterpret_cast<void*>(vxSendMeth(errorSlot, object, "getHWND"));
  if (!vxGetClientRect(window, &scene.client)) scene.client = VxRect{};
  return scene;
}

}  // namespace vexo::display

namespace {
// RegionList lists WorkingRegion while it holds a selection (and makes it the
// current region), so that those who link to the list act on the selection,
// or on the whole page when there is none.
void listSelection(ObjectRecord** errorSlot, ObjectRecord* object) {
  ObjectRecord* regions = vx::findOwnProperty(object, "RegionList");
  ObjectRecord* working = vx::findOwnProperty(object, "WorkingRegion");
  if (!regions || !working) return;
  auto* rect = reinterpret_cast<const VxRect*>(vxSendMeth(errorSlot, working, "fetchData"));
  bool selected = rect && rect->right > rect->left && rect->bottom > rect->top;
  VXWORD count = vxSendMeth(errorSlot, regions, "getPropCount"), at = -1;
  for (VXWORD i = 0; i < count && at < 0; ++i)
    if (vxSendMeth(errorSlot, regions, "getProperty", i) == reinterpret_cast<VXWORD>(working))
      at = i;
  if (selected && at < 0 && vxSendMeth(errorSlot, regions, "addProperty", working) == 0) at = count;
  if (selected && at >= 0) vxSendMeth(errorSlot, regions, "setCurrent", at);
  if (!selected && at >= 0) vxSendMeth(errorSlot, regions, "delProperty", working);
}

}  // namespace

VX_METHOD(DispEngine, objInit, DispEngineSlice) {
  vxSendParentMethNA(errorSlot, implDispEngine, object, "objInit", args);
  *self = EngineSlice{};
  for (const Option& option : kOptions)
    if (ObjectRecord* property = vx::findOwnProperty(object, option.property))
      vxSendMeth(errorSlot, property, "addEntry", option.cookie, option.text, 0);
  listSelection(errorSlot, object);
  return 0;
}

VX_METHOD(DispEngine, objTerm, DispEngineSlice) {
  dropPage(self);
  return vxSendParentMeth(errorSlot, implDispEngine, object, "objTerm");
}

VX_METHOD(DispEngine, showDIB, DispEngineSlice) {
  auto dib = reinterpret_cast<VXHGLOBAL>(vxArg(args));
  if (!dib) {
    takePage(errorSlot, object, self, nullptr, nullptr);
    return 1;
  }
  return takeDib(errorSlot, object, self, dib) ? 1 : 0;
}

VX_METHOD(DispEngine, OnImageDataChanged, DispEngineSlice) {
  ObjectRecord* link = objectArg(args);
  if (link) pullPage(errorSlot, object, self, link);
  return vxSendParentMeth(errorSlot, implDispEngine, object, "OnImageDataChanged", link);
}

VX_METHOD(DispEngine, OnLinked, DispEngineSlice) {
  ObjectRecord* link = objectArg(args);
  vxSendParentMeth(errorSlot, implDispEngine, object, "OnLinked", link);
  auto* service = reinterpret_cast<const char*>(vxSendMeth(errorSlot, link, "getServiceName"));
  if (service && std::strcmp(service, "ImageData") == 0) pullPage(errorSlot, object, self, link);
  return 0;
}

VX_METHOD(DispEngine, paint, DispEngineSlice) {
  ArgList all = *args;
  vxArg(args);
  void* dc = reinterpret_cast<void*>(vxArg(args));
  auto* rect = reinterpret_cast<const VxRect*>(vxArg(args));
  vexo::display::Scene scene = vexo::display::sceneOf(errorSlot, object, self);
  fitDisplayRegion(errorSlot, object, scene);
  vexo::display::updateScrollBars(errorSlot, object, scene);
  VXWORD painted = vxSendParentMethNA(errorSlot, implDispEngine, object, "paint", &all);
  if (painted && dc && rect) vexo::display::drawMarks(errorSlot, object, self, dc, *rect);
  return painted;
}

// Mouse, wheel and scroll-bar messages the listeners leave unhandled move
// the view; the answer is then 101, as for a listener that handled them.
VX_METHOD(DispEngine, processWindowMessage, DispEngineSlice) {
  VXWORD message = vxArg(args), window = vxArg(args), wParam = vxArg(args), lParam = vxArg(args);
  VXWORD answer = vxSendParentMeth(errorSlot, implDispEngine, object, "processWindowMessage",
                                   message, window, wParam, lParam);
  if (answer == kHandled) return answer;
  return vexo::display::navigate(errorSlot, object, self, message, wParam, lParam) ? kHandled
                                                                                   : answer;
}

// Keys that scroll, when no listener took them: answered 0, handled.
VX_METHOD(DispEngine, processWM_KEYDOWN, DispEngineSlice) {
  VXWORD key = vxArg(args), repeat = vxArg(args), flags = vxArg(args);
  VXWORD answer =
      vxSendParentMeth(errorSlot, implDispEngine, object, "processWM_KEYDOWN", key, repeat, flags);
  if (answer == 0 || !self->page) return answer;
  return vexo::display::scrollKey(errorSlot, object, self, key) ? 0 : answer;
}

VX_METHOD(DispEngine, paintPrime, DispEngineSlice) {
  vxArg(args);
  void* cache = reinterpret_cast<void*>(vxArg(args));
  auto* rect = reinterpret_cast<const VxRect*>(vxArg(args));
  if (!cache || !rect) return 0;
  return vexo::display::drawPage(self->page, viewOf(errorSlot, object, self->page), cache, *rect)
             ? 1
             : 0;
}

VX_METHOD(DispEngine, translateRect, DispEngineSlice) {
  VXWORD direction = vxArg(args);
  auto* from = reinterpret_cast<const VxRect*>(vxArg(args));
  auto* to = reinterpret_cast<VxRect*>(vxArg(args));
  if (!from || !to) return 0;
  vexo::display::Page page = self->page ? *self->page : vexo::display::Page{};
  *to =
      vexo::display::translate(page, viewOf(errorSlot, object, self->page), *from, direction == 1);
  return 1;
}

// One page: "OnBeginPrint" on the blank page, the page drawn, then under
// DispTM's mapping of the printer DC the overlays ("OnPaint", "OnEndPrint").
VX_METHOD(DispEngine, print, DispEngineSlice) {
  VXWORD mode = vxArg(args);
  auto* region = mode == 1 ? reinterpret_cast<const VxRect*>(vxArg(args)) : nullptr;
  auto* printer =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getWinPrinterObject"));
  void* dc = printer
                 ? reinterpret_cast<void*>(vxSendMeth(errorSlot, printer, "getCurrentPrinterDC"))
                 : nullptr;
  if (!dc && printer)
    dc = reinterpret_cast<void*>(vxSendMeth(errorSlot, printer, "createDefaultPrinterDC"));
  if (!dc || !self->page || (mode == 1 && !region)) {
    vx::raise(errorSlot, object, implDispEngine, VX_MSG_INVALID_INPUT_ERROR);
    return 0;
  }
  vexo::display::PrintLayout layout{};
  if (!vexo::display::layOutPrint(*self->page, viewOf(errorSlot, object, self->page), dc, region,
                                  layout))
    return 0;
  if (vxStartDoc(dc, "VEXO page") <= 0) return 0;
  bool printed = vxStartPage(dc) > 0;
  if (printed)
    vxSendMeth(errorSlot, object, "notifyOnBeginPrint", printer, dc, &layout.part, &layout.area,
               &layout.paper);
  printed = printed && vexo::display::drawPage(self->page, layout.view, dc, layout.area);
  if (printed)
    vxSendMeth(errorSlot, object, "notifyOnEndPrint", printer, dc, &layout.part, &layout.area,
               &layout.paper);
  if (!printed || vxEndPage(dc) <= 0) {
    vxAbortDoc(dc);
    return 0;
  }
  return vxEndDoc(dc) > 0 ? 1 : 0;
}

VX_METHOD(DispEngine, isFeatureAvailable, DispEngineSlice) { return 0; }

// The settings that change the picture: whoever stores them, the next
// paint shows them.
#define VX_REPAINTS(meth)                        \
  VX_METHOD(DispEngine, meth, DispEngineSlice) { \
    repaintAll(errorSlot, object);               \
    return 0;                                    \
  }
VX_REPAINTS(OnBackColorChanged)
VX_REPAINTS(OnColorPaletteTypeChanged)
VX_REPAINTS(OnColorReductionTypeChanged)
VX_REPAINTS(OnColorScalingMethodChanged)
VX_REPAINTS(OnDisplayModeChanged)
VX_REPAINTS(OnDisplayRegionChanged)
VX_REPAINTS(OnImageTypeChanged)
VX_REPAINTS(OnInvertChanged)
VX_REPAINTS(OnRotationChanged)
VX_REPAINTS(OnScaleQualityChanged)
VX_REPAINTS(OnScaleToGrayChanged)
VX_REPAINTS(OnScaleToGrayLevelChanged)
VX_REPAINTS(OnScrollBarsChanged)
VX_REPAINTS(OnWorkingRegionStyleChanged)
VX_REPAINTS(OnZoomPercentToImageChanged)
#undef VX_REPAINTS

VX_METHOD(DispEngine, OnWorkingRegionChanged, DispEngineSlice) {
  listSelection(errorSlot, object);
  repaintAll(errorSlot, object);
  return 0;
}

// A new ZoomRegion: the window shows that part of the page.
VX_METHOD(DispEngine, OnZoomRegionChanged, DispEngineSlice) {
  auto* region =
      reinterpret_cast<const VxRect*>(vx::fetchOwnProperty(errorSlot, object, "ZoomRegion"));
  if (region) vexo::display::zoomToRegion(errorSlot, object, self, *region);
  return 0;
}

// ZoomRatio is ZoomPercent / 100: each follows the other.
VX_METHOD(DispEngine, OnZoomPercentChanged, DispEngineSlice) {
  float ratio = realOf(errorSlot, object, "ZoomPercent") / 100.0f;
  vx::storeOwnPropertyQuietly(errorSlot, object, "ZoomRatio", reinterpret_cast<VXWORD>(&ratio));
  repaintAll(errorSlot, object);
  return 0;
}

VX_METHOD(DispEngine, OnZoomRatioChanged, DispEngineSlice) {
  float percent = realOf(errorSlot, object, "ZoomRatio") * 100.0f;
  if (percent > 0)
    vx::storeOwnProperty(errorSlot, object, "ZoomPercent", reinterpret_cast<VXWORD>(&percent));
  return 0;
}

VX_METHOD_TABLE(dispEngineMethods, {"OnBackColorChanged", 0, 2},
                {"OnColorPaletteTypeChanged", 0, 2}, {"OnColorReductionTypeChanged", 0, 2},
                {"OnColorScalingMethodChanged", 0, 2}, {"OnDisplayModeChanged", 0, 2},
                {"OnDisplayRegionChanged", 0, 2}, {"OnImageDataChanged", 0, 2},
                {"OnImageTypeChanged", 0, 2}, {"OnInvertChanged", 0, 2}, {"OnLinked", 0, 1},
                {"OnRotationChanged", 0, 2}, {"OnScaleQualityChanged", 0, 2},
                {"OnScaleToGrayChanged", 0, 2}, {"OnScaleToGrayLevelChanged", 0, 2},
                {"OnScrollBarsChanged", 0, 2}, {"OnWorkingRegionChanged", 0, 2},
                {"OnWorkingRegionStyleChanged", 0, 2}, {"OnZoomPercentChanged", 0, 2},
                {"OnZoomPercentToImageChanged", 0, 2}, {"OnZoomRatioChanged", 0, 2},
                {"OnZoomRegionChanged", 0, 2}, {"isFeatureAvailable", 0, 1}, {"objInit", 0, 0},
                {"objTerm", 0, 0}, {"paint", 0, 3}, {"paintPrime", 0, 3}, {"print", 0, 2},
                {"processWM_KEYDOWN", 0, 3}, {"processWindowMessage", 0, 4}, {"showDIB", 0, 1},
                {"translateRect", 0, 3});

VX_REGISTER(DispEngine) {
  return vx::registerClass(&implDispEngine, "DispEngine", "DispTM", sizeof(DispEngineSlice),
                           &dispEngineMethods, nullptr);
}
