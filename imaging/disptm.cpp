// DispTM: the technology module display engines derive from. It owns the
// display's properties, the window binding and an off-screen cache DC, and
// runs the paint sequence every engine follows: the engine draws the image
// into the cache (paintPrime), listeners draw overlays under the same
// mapping ("OnPaint"), and the exposed rectangle is copied to the window.
#include <algorithm>
#include <cstring>
#include <iterator>

#include <vexo/classdef.h>
#include <vexo/classlocation.h>
#include <vexo/messages.h>

#include "imaging/dib.h"
#include "platform/gdi.h"
#include "platform/globalmem.h"
#include "platform/windows.h"

namespace {
namespace pf = vexo::platform;
using vx::objectArg;
using vx::raise;
using vx::textArg;

struct DispTMSlice {
  pf::HWND window;
  int32_t fireGUIEvents;
  int32_t useCache;
  ObjectRecord* printer; // owned
  int32_t forceRepaint;
  pf::HDC cacheDC;
  pf::HBITMAP cacheBitmap;
  pf::HGDIOBJ previousBitmap;
  ObjectRecord* imageSource; // the linked object whose "OnImageDataChange" is subscribed
};

ClassRecord* implDispTM = nullptr;

constexpr int16_t kShown = 38; // readable, writable and bindable
constexpr int32_t kListenerPainted = 101;
constexpr int kNameSize = 50;

// How a property's objInit takes its first value.
enum class Make { Plain, Zero, EmptyText, Source, RegionList };

struct PropertySpec {
  const char* className;
  const char* name;
  int16_t id;
  int16_t flags;
  Make make;
  const char* event;  // subscribed on the property (or on the module, `onModule`)
  const char* handler;
  bool onModule;
};

// In the order objInit creates them.
constexpr PropertySpec kProperties[] = {
    {"SourceProperty", "ImageDataSource", 0, 0, Make::Source, "OnStore", "OnImageDataSourceChanged", false},
    {"IntProp", "PrintTargetLeft", 1, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintTargetTop", 2, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintTargetRight", 3, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintTargetBottom", 4, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintPageWidth", 5, kShown, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "PrintPageHeight", 6, kShown, Make::Zero, nullptr, nullptr, false},
    {"StrEnumProp", "Rotation", 7, kShown, Make::Plain, "OnIndexChange", "OnRotationChanged", false},
    {"BoolProp", "Invert", 8, kShown, Make::Plain, "OnStore", "OnInvertChanged", false},
    {"RegProp", "ZoomRegion", 9, kShown, Make::Plain, "OnStore", "OnZoomRegionChanged", false},
    {"RegProp", "DisplayRegion", 10, kShown, Make::Plain, "OnStore", "OnDisplayRegionChanged", false},
    {"StrEnumProp", "DisplayMode", 11, kShown, Make::Plain, "OnIndexChange", "OnDisplayModeChanged", false},
    {"BoolProp", "FireGUIEvents", 12, kShown, Make::Plain, "OnStore", "OnFireGUIEventsChanged", false},
    {"BoolProp", "AcceptDragFiles", 46, kShown, Make::Plain, "OnStore", "OnAcceptDragFilesChanged", false},
    {"SourceProperty", "ImageDisplaySource", 13, 0, Make::Source, nullptr, nullptr, false},
    {"SidebandData", "SidebandData", 14, 0, Make::Plain, nullptr, nullptr, false},
    {"StrEnumProp", "ImageType", 15, 0, Make::Plain, "OnIndexChange", "OnImageTypeChanged", false},
    {"BoolProp", "ScaleToGray", 16, 0, Make::Plain, "OnStore", "OnScaleToGrayChanged", false},
    {"StrEnumProp", "ScaleToGrayLevel", 17, 0, Make::Plain, "OnIndexChange", "OnScaleToGrayLevelChanged", false},
    {"StrEnumProp", "ScaleQuality", 18, 0, Make::Plain, "OnIndexChange", "OnScaleQualityChanged", false},
    {"StrProp", "PrinterDevice", 19, 16, Make::EmptyText, "OnStore", "OnPrinterDeviceChanged", false},
    {"StrProp", "PrinterDriver", 20, 16, Make::EmptyText, "OnStore", "OnPrinterDriverChanged", false},
    {"StrProp", "PrinterPort", 21, 16, Make::EmptyText, "OnStore", "OnPrinterPortChanged", false},
    {"IntProp", "PrinterDC", 22, 16, Make::Zero, "OnFetch", "createWinPrinter", false},
    {"RegProp", "WorkingRegion", 23, 0, Make::Plain, "OnStore", "OnWorkingRegionChanged", false},
    {"RegListProp", "RegionList", 24, 0, Make::RegionList, nullptr, nullptr, false},
    {"StrEnumProp", "WorkingRegionStyle", 25, kShown, Make::Plain, "OnIndexChange", "OnWorkingRegionStyleChanged", false},
    {"StrEnumProp", "ScrollBars", 26, 0, Make::Plain, "OnIndexChange", "OnScrollBarsChanged", false},
    {"StrEnumProp", "LeftButtonOption", 27, 0, Make::Plain, "OnIndexChange", "OnLeftButtonOptionChanged", true},
    {"StrEnumProp", "RightButtonOption", 28, 0, Make::Plain, "OnIndexChange", "OnRightButtonOptionChanged", true},
    {"StrEnumProp", "LeftMouseBoxStyle", 29, 0, Make::Plain, nullptr, nullptr, false},
    {"StrEnumProp", "RightMouseBoxStyle", 30, 0, Make::Plain, nullptr, nullptr, false},
    {"StrEnumProp", "ColorReductionType", 31, 0, Make::Plain, "OnIndexChange", "OnColorReductionTypeChanged", false},
    {"StrEnumProp", "ColorScalingMethod", 32, 0, Make::Plain, "OnIndexChange", "OnColorScalingMethodChanged", false},
    {"StrEnumProp", "ColorPaletteType", 33, 0, Make::Plain, "OnIndexChange", "OnColorPaletteTypeChanged", false},
    {"RealProp", "ZoomPercent", 34, 0, Make::Plain, "OnStore", "OnZoomPercentChanged", false},
    {"IntProp", "BackColor", 35, 0, Make::Zero, "OnStore", "OnBackColorChanged", false},
    {"IntProp", "ThumbnailByteSize", 36, 0, Make::Zero, nullptr, nullptr, false},
    {"RealProp", "ZoomRatio", 37, 0, Make::Plain, "OnStore", "OnZoomRatioChanged", false},
    {"RealProp", "ZoomInOutChange", 38, 0, Make::Plain, nullptr, nullptr, false},
    {"IntProp", "ImageWidth", 39, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageHeight", 40, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageXResolution", 41, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageYResolution", 42, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageBitsPerSample", 43, 0, Make::Zero, nullptr, nullptr, false},
    {"IntProp", "ImageSamplesPerPixel", 44, 0, Make::Zero, nullptr, nullptr, false},
    {"BoolProp", "AutoRefresh", 45, kShown, Make::Plain, "OnStore", "OnAutoRefreshChanged", false},
    {"RealProp", "RBandAspect", 47, 0, Make::Plain, nullptr, nullptr, false},
    {"BoolProp", "UsePrintAccel", 48, kShown, Make::Plain, nullptr, nullptr, false},
    {"BoolProp", "ZoomPercentToImage", 49, kShown, Make::Plain, "OnStore", "OnZoomPercentToImageChanged", false},
};
// The printer name properties also create the printer when read.
constexpr const char* kPrinterNames[] = {"PrinterDevice", "PrinterDriver", "PrinterPort"};

// A class that is registered, lives in the kernel library or has a library
// in the class location table: asked without trying to load it.
bool classAvailable(const char* name) {
  if (vxFindClass(name) || vxTableFind_CLASSLOCATION(name)) return true;
  for (const char* const* known = vxLibraryClassNames(); *known; ++known)
    if (std::strcmp(*known, name) == 0) return true;
  return false;
}

// A property whose class is not there is skipped without a word.
ObjectRecord* makeProperty(ObjectRecord** errorSlot, ObjectRecord* owner, const PropertySpec& spec) {
  if (!classAvailable(spec.className)) return nullptr;
  switch (spec.make) {
  case Make::Source: {
    bool image = std::strcmp(spec.name, "ImageDataSource") == 0;
    return vxNewObject(errorSlot, "SourceProperty", image ? "LinkToImageData" : "LinkToImageDisplay",
                       image ? "ImageData" : "ImageDisplay", owner, spec.name, spec.id, spec.flags);
  }
  case Make::Zero:
  case Make::RegionList: // 0: the list does not own what it lists
    return vxNewObject(errorSlot, spec.className, 0, owner, spec.name, spec.id, spec.flags);
  case Make::EmptyText:
    return vxNewObject(errorSlot, spec.className, "", owner, spec.name, spec.id, spec.flags);
  case Make::Plain:
    break;
  }
  return vxNewObject(errorSlot, spec.className, owner, spec.name, spec.id, spec.flags);
}

// WorkingRegion is also one of the component's regions: listed in the
// component's "RegionList", which is made (not owning) when there is none.
void listWorkingRegion(ObjectRecord** errorSlot, ObjectRecord* object, const PropertySpec& spec) {
  ObjectRecord* working = vx::findOwnProperty(object, "WorkingRegion");
  ObjectRecord* regions = vx::findOwnProperty(object, spec.name);
  if (!working) return;
  if (!regions) {
    regions = makeProperty(errorSlot, object, spec);
    if (regions && vxSendMeth(errorSlot, object, "addProperty", regions) != 0) {
      vxDelObject(nullptr, regions);
      regions = nullptr;
    }
  }
  if (regions) vxSendMeth(errorSlot, regions, "addProperty", working);
}

pf::RECT regionOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  auto* rect = reinterpret_cast<const pf::RECT*>(vx::fetchOwnProperty(errorSlot, object, name));
  return rect ? *rect : pf::RECT{};
}

// The rotation in degrees; 0 while the engine has given it no values.
int32_t rotationOf(ObjectRecord** errorSlot, ObjectRecord* object) {
  ObjectRecord* rotation = vx::findOwnProperty(object, "Rotation");
  if (!rotation) return 0;
  if (vxSendMeth(errorSlot, rotation, "respondsTo", "getCount") && !vxSendMeth(errorSlot, rotation, "getCount"))
    return 0;
  return static_cast<int32_t>(vxSendMeth(errorSlot, rotation, "fetchData"));
}

bool hasError(ObjectRecord** errorSlot) { return errorSlot && *errorSlot; }

// ---- The rotation mapping ----

struct SavedMapping {
  int mode;
  pf::POINT viewportOrg, windowOrg;
  pf::SIZE viewportExt, windowExt;
};

SavedMapping saveMapping(pf::HDC dc) {
  SavedMapping saved{pf::GetMapMode(dc), {}, {}, {}, {}};
  pf::GetViewportOrgEx(dc, &saved.viewportOrg);
  pf::GetWindowOrgEx(dc, &saved.windowOrg);
  pf::GetViewportExtEx(dc, &saved.viewportExt);
  pf::GetWindowExtEx(dc, &saved.windowExt);
  return saved;
}

void restoreMapping(pf::HDC dc, const SavedMapping& saved) {
  pf::SetMapMode(dc, saved.mode);
  pf::SetViewportOrgEx(dc, saved.viewportOrg.x, saved.viewportOrg.y, nullptr);
  pf::SetWindowOrgEx(dc, saved.windowOrg.x, saved.windowOrg.y, nullptr);
  pf::SetWindowExtEx(dc, saved.windowExt.cx, saved.windowExt.cy, nullptr);
  pf::SetViewportExtEx(dc, saved.viewportExt.cx, saved.viewportExt.cy, nullptr);
}

// Maps image coordinates of the display region `region` (rotated) onto the
// device rectangle `device`; answers what it replaced.
SavedMapping applyRotation(pf::HDC dc, int32_t width, int32_t height, const pf::RECT& region,
                           const pf::RECT& device, int32_t rotation) {
  SavedMapping saved = saveMapping(dc);
  pf::SetMapMode(dc, pf::MM_ANISOTROPIC);
  int32_t dw = region.right - region.left, dh = region.bottom - region.top;
  int32_t cw = device.right - device.left, ch = device.bottom - device.top;
  int32_t ew = width, eh = height;
  pf::POINT viewportOrg{0, 0}, windowOrg{region.left, region.top};
  switch (rotation) {
  case 90:
    viewportOrg = {device.right, 0};
    windowOrg = {region.top, region.left};
    ew = height, eh = width;
    dw = -(region.bottom - region.top), dh = region.right - region.left;
    break;
  case 180:
    viewportOrg = {device.right, device.bottom};
    dw = -dw, dh = -dh;
    break;
  case 270:
    viewportOrg = {0, device.bottom};
    windowOrg = {region.top, region.left};
    ew = height, eh = width;
    dw = region.bottom - region.top, dh = -(region.right - region.left);
    break;
  default:
    break;
  }
  int32_t sx = dw ? static_cast<int32_t>(int64_t{ew} * 10000 / dw) : 1;
  int32_t sy = dh ? static_cast<int32_t>(int64_t{eh} * 10000 / dh) : 1;
  pf::SetViewportOrgEx(dc, viewportOrg.x, viewportOrg.y, nullptr);
  pf::SetWindowOrgEx(dc, windowOrg.x, windowOrg.y, nullptr);
  pf::SetWindowExtEx(dc, ew, eh, nullptr);
  pf::SetViewportExtEx(dc, static_cast<int32_t>(int64_t{cw} * sx / 10000),
                       static_cast<int32_t>(int64_t{ch} * sy / 10000), nullptr);
  return saved;
}

pf::RECT normalized(pf::RECT rect) {
  if (rect.left > rect.right) std::swap(rect.left, rect.right);
  if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
  return rect;
}

// The logical rectangle in device coordinates of the DC, normalised, as a
// region.
pf::HRGN deviceRegion(pf::HDC dc, const pf::RECT& logical) {
  pf::POINT corners[2] = {{logical.left, logical.top}, {logical.right, logical.bottom}};
  pf::LPtoDP(dc, corners, 2);
  pf::RECT device = normalized(pf::RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y});
  return pf::CreateRectRgnIndirect(&device);
}

// The image's bounds, turned with the rotation.
pf::RECT imageBounds(int32_t width, int32_t height, int32_t rotation) {
  bool turned = rotation == 90 || rotation == 270;
  return pf::RECT{0, 0, turned ? height : width, turned ? width : height};
}

// The mappings of the paint sequence, applied to both DCs, with the clip of
// the image's bounds on the cache.
struct PaintMapping {
  pf::HDC window, cache;
  SavedMapping windowSaved, cacheSaved;
};

PaintMapping mapBoth(pf::HDC window, pf::HDC cache, int32_t width, int32_t height, const pf::RECT& region,
                     const pf::RECT& client, int32_t rotation, pf::HRGN clip) {
  PaintMapping mapping{window, cache, applyRotation(window, width, height, region, client, rotation),
                       applyRotation(cache, width, height, region, client, rotation)};
  pf::SelectClipRgn(cache, clip);
  return mapping;
}

void unmapBoth(const PaintMapping& mapping) {
  pf::SelectClipRgn(mapping.cache, nullptr);
  restoreMapping(mapping.window, mapping.windowSaved);
  restoreMapping(mapping.cache, mapping.cacheSaved);
}

// The answer of a keyboard or focus message: 0 when a listener handled it.
VXWORD windowMessage(ObjectRecord** errorSlot, ObjectRecord* object, VXWORD code, ArgList* args,
                     bool withWindow) {
  if (vx::fetchOwnProperty(errorSlot, object, "ImageWidth") == 0) return 1;
  VXWORD window = withWindow ? vxSendMeth(errorSlot, object, "getHWND") : 0;
  VXWORD result = 0;
  if (args) {
    VXWORD a = vxArg(args), b = vxArg(args), c = vxArg(args);
    result = vxFireNotificationTerm(errorSlot, object, "OnProcessWindowMsg", code, window, a, b, c);
  } else if (withWindow) {
    result = vxFireNotificationTerm(errorSlot, object, "OnProcessWindowMsg", code, window);
  } else {
    result = vxFireNotificationTerm(errorSlot, object, "OnProcessWindowMsg", code);
  }
  return result == kListenerPainted ? 0 : 1;
}

// Copies a rectangle between two DCs at the same position.
VXWORD copyBetween(ObjectRecord** errorSlot, ObjectRecord* object, pf::HDC to, pf::HDC from, ArgList* args) {
  auto x = static_cast<int>(vxArg(args)), y = static_cast<int>(vxArg(args));
  auto w = static_cast<int>(vxArg(args)), h = static_cast<int>(vxArg(args));
  if (pf::BitBlt(to, x, y, w, h, from, x, y, pf::SRCCOPY)) return 1;
  raise(errorSlot, object, implDispTM, VX_MSG_WINDOWS_GDI_FUNCTION_FAILED, "BitBlt");
  return 0;
}

VXWORD abstract(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  raise(errorSlot, object, implDispTM, VX_MSG_CLASS_DID_NOT_OVERRIDE_PURE, object->cls->name, name);
  return 0;
}
} // namespace

// ---- Life ----

VX_METHOD(DispTM, objInit, DispTMSlice) {
  vxSendParentMethNA(errorSlot, implDispTM, object, "objInit", args);
  *self = DispTMSlice{};
  self->useCache = 1;
  for (const PropertySpec& spec : kProperties) {
    if (spec.make == Make::RegionList) {
      listWorkingRegion(errorSlot, object, spec);
      continue;
    }
    ObjectRecord* property = makeProperty(errorSlot, object, spec);
    if (!property) continue;
    if (vxSendMeth(errorSlot, object, "addProperty", property) != 0) {
      vxDelObject(nullptr, property);
      continue;
    }
    if (spec.event)
      vxAddNotification(errorSlot, spec.onModule ? object : property, spec.event, object, spec.handler, 0);
    if (spec.make == Make::EmptyText) vxAddNotification(errorSlot, property, "OnFetch", object, "createWinPrinter", 0);
  }
  return 0;
}

VX_METHOD(DispTM, objTerm, DispTMSlice) {
  // The region list must not outlive the working region it lists: the
  // properties go in their own order.
  ObjectRecord* working = vx::findOwnProperty(object, "WorkingRegion");
  if (ObjectRecord* regions = working ? vx::findOwnProperty(object, "RegionList") : nullptr) {
    ObjectRecord* missing = nullptr;
    vxSendMeth(&missing, regions, "delProperty", working);
    vx::discardErrors(missing);
  }
  for (const PropertySpec& spec : kProperties) {
    ObjectRecord* property = vx::findOwnProperty(object, spec.name);
    if (!property) continue;
    if (spec.event) vxDeleteNotification(nullptr, spec.onModule ? object : property, spec.event, object, spec.handler);
    if (spec.make == Make::EmptyText) vxDeleteNotification(nullptr, property, "OnFetch", object, "createWinPrinter");
  }
  if (self->imageSource)
    vxDeleteNotification(nullptr, self->imageSource, "OnImageDataChange", object, "OnImageDataChanged");
  self->imageSource = nullptr;
  if (self->printer) vxDelObject(nullptr, self->printer);
  self->printer = nullptr;
  vxSendMeth(errorSlot, object, "freeCacheDC");
  return vxSendParentMeth(errorSlot, implDispTM, object, "objTerm");
}

// ---- Window and cache ----

VX_METHOD(DispTM, getHWND, DispTMSlice) { return reinterpret_cast<VXWORD>(self->window); }

VX_METHOD(DispTM, setHWND, DispTMSlice) {
  self->window = reinterpret_cast<pf::HWND>(vxArg(args));
  if (pf::IsWindow(self->window)) {
    pf::DragAcceptFiles(self->window, vx::fetchOwnProperty(errorSlot, object, "AcceptDragFiles") ? 1 : 0);
    vxSendMeth(errorSlot, object, "updateRBandAspectFromWindow");
  }
  return vxSendMeth(errorSlot, object, "reAllocateCacheDC");
}

VX_METHOD(DispTM, sizeWindow, DispTMSlice) {
  VXWORD done = vxSendMeth(errorSlot, object, "reAllocateCacheDC");
  vxSendMeth(errorSlot, object, "updateRBandAspectFromWindow");
  return done;
}

VX_METHOD(DispTM, freeCacheDC, DispTMSlice) {
  if (self->cacheDC && self->previousBitmap) pf::SelectObject(self->cacheDC, self->previousBitmap);
  if (self->cacheDC) pf::DeleteDC(self->cacheDC);
  if (self->cacheBitmap) pf::DeleteObject(self->cacheBitmap);
  self->cacheDC = nullptr;
  self->cacheBitmap = nullptr;
  self->previousBitmap = nullptr;
  return 1;
}

VX_METHOD(DispTM, reAllocateCacheDC, DispTMSlice) {
  vxSendMeth(errorSlot, object, "freeCacheDC");
  if (!pf::IsWindow(self->window)) return 0;
  pf::HDC windowDC = pf::GetDC(self->window);
  pf::RECT client{};
  pf::GetClientRect(self->window, &client);
  self->cacheDC = windowDC ? pf::CreateCompatibleDC(windowDC) : nullptr;
  self->cacheBitmap = self->cacheDC ? pf::CreateCompatibleBitmap(windowDC, client.right, client.bottom) : nullptr;
  if (self->cacheBitmap) {
    self->previousBitmap = pf::SelectObject(self->cacheDC, self->cacheBitmap);
    pf::HBRUSH brush = pf::CreateSolidBrush(static_cast<pf::COLORREF>(vx::fetchOwnProperty(errorSlot, object, "BackColor")));
    pf::FillRect(self->cacheDC, &client, brush);
    pf::DeleteObject(brush);
  }
  pf::ReleaseDC(self->window, windowDC);
  return self->cacheBitmap ? 1 : 0;
}

VX_METHOD(DispTM, getCacheDC, DispTMSlice) { return reinterpret_cast<VXWORD>(self->cacheDC); }

VX_METHOD(DispTM, cacheFromDC, DispTMSlice) {
  auto* dc = reinterpret_cast<pf::HDC>(vxArg(args));
  return copyBetween(errorSlot, object, self->cacheDC, dc, args);
}

VX_METHOD(DispTM, restoreToDC, DispTMSlice) {
  auto* dc = reinterpret_cast<pf::HDC>(vxArg(args));
  return copyBetween(errorSlot, object, dc, self->cacheDC, args);
}

VX_METHOD(DispTM, updateRBandAspectFromWindow, DispTMSlice) {
  pf::RECT client{};
  if (!pf::GetClientRect(self->window, &client)) return 0;
  float aspect = client.right ? static_cast<float>(client.bottom) / static_cast<float>(client.right) : 0.0f;
  vx::storeOwnProperty(errorSlot, object, "RBandAspect", reinterpret_cast<VXWORD>(&aspect));
  return 1;
}

// ---- Painting ----

VX_METHOD(DispTM, paint, DispTMSlice) {
  auto* window = reinterpret_cast<pf::HWND>(vxArg(args));
  auto* dc = reinterpret_cast<pf::HDC>(vxArg(args));
  auto* rect = reinterpret_cast<const pf::RECT*>(vxArg(args));
  if (!vx::fetchOwnProperty(errorSlot, object, "AutoRefresh") && !self->forceRepaint) return 0;
  self->forceRepaint = 0;
  if (!window || !dc || !rect) {
    raise(errorSlot, object, implDispTM, VX_MSG_INVALID_INPUT_ERROR);
    return 0;
  }
  pf::RECT exposed = *rect;
  pf::RECT imageRect{};
  vxSendMeth(errorSlot, object, "translateRect", 1, &exposed, &imageRect);
  pf::RECT region = regionOf(errorSlot, object, "DisplayRegion");
  int32_t rotation = rotationOf(errorSlot, object);
  pf::RECT client{};
  pf::GetClientRect(window, &client);
  auto width = static_cast<int32_t>(vx::fetchOwnProperty(errorSlot, object, "ImageWidth"));
  auto height = static_cast<int32_t>(vx::fetchOwnProperty(errorSlot, object, "ImageHeight"));

  pf::HDC cache = self->cacheDC;
  SavedMapping cacheSaved = applyRotation(cache, width, height, region, client, rotation);
  pf::HRGN clip = deviceRegion(cache, imageBounds(width, height, rotation));
  restoreMapping(cache, cacheSaved);

  PaintMapping mapping = mapBoth(dc, cache, width, height, region, client, rotation, clip);
  VXWORD answer = vxFireNotificationTerm(errorSlot, object, "OnFCPaint", dc, &imageRect, rotation);
  unmapBoth(mapping);
  if (answer == kListenerPainted) {
    pf::DeleteObject(clip);
    return 1;
  }
  vxSendMeth(errorSlot, object, "paintPrime", window, cache, &exposed);
  mapping = mapBoth(dc, cache, width, height, region, client, rotation, clip);
  vxFireNotification(errorSlot, object, "OnPaint", cache, &imageRect, rotation);
  unmapBoth(mapping);
  pf::DeleteObject(clip);

  int32_t w = exposed.right - exposed.left, h = exposed.bottom - exposed.top;
  if (!pf::BitBlt(dc, exposed.left, exposed.top, w, h, cache, exposed.left, exposed.top, pf::SRCCOPY)) {
    raise(errorSlot, object, implDispTM, VX_MSG_WINDOWS_GDI_FUNCTION_FAILED, "BitBlt");
    return 0;
  }
  vxSendMeth(errorSlot, object, "paintDone", window, cache, &exposed);
  if (self->fireGUIEvents)
    if (auto* pm = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getPM")))
      vxSendMeth(errorSlot, pm, "fireEvent", 106);
  return 1;
}

VX_METHOD(DispTM, paintPrime, DispTMSlice) { return abstract(errorSlot, object, "paintPrime"); }
VX_METHOD(DispTM, translateRect, DispTMSlice) { return abstract(errorSlot, object, "convertRectImageToWindow"); }
VX_METHOD(DispTM, print, DispTMSlice) { return abstract(errorSlot, object, "print"); }
VX_METHOD(DispTM, paintDone, DispTMSlice) { return 1; }
VX_METHOD(DispTM, isFeatureAvailable, DispTMSlice) { return 0; }

VX_METHOD(DispTM, getForceRepaint, DispTMSlice) { return self->forceRepaint; }
VX_METHOD(DispTM, setForceRepaint, DispTMSlice) {
  self->forceRepaint = static_cast<int32_t>(vxArg(args));
  return 1;
}

VX_METHOD(DispTM, normalizeRect, DispTMSlice) {
  auto* rect = reinterpret_cast<pf::RECT*>(vxArg(args));
  if (!rect) return 0;
  *rect = normalized(*rect);
  return 1;
}

VX_METHOD(DispTM, invalidateRect, DispTMSlice) {
  auto* rect = reinterpret_cast<const pf::RECT*>(vxArg(args));
  auto erase = static_cast<pf::BOOL>(vxArg(args));
  pf::RECT client{};
  if (!pf::GetClientRect(self->window, &client)) return 0;
  pf::RECT area = client;
  if (rect) {
    pf::RECT given = normalized(*rect);
    area = pf::RECT{std::max(given.left, client.left), std::max(given.top, client.top),
                    std::min(given.right, client.right), std::min(given.bottom, client.bottom)};
  }
  pf::InvalidateRect(self->window, &area, erase);
  return 1;
}

// ---- Input ----

VX_METHOD(DispTM, processWindowMessage, DispTMSlice) {
  VXWORD a = vxArg(args), b = vxArg(args), c = vxArg(args), d = vxArg(args);
  return vxFireNotificationTerm(errorSlot, object, "OnProcessWindowMsg", a, b, c, d);
}
VX_METHOD(DispTM, processWM_KEYDOWN, DispTMSlice) { return windowMessage(errorSlot, object, 106, args, true); }
VX_METHOD(DispTM, processWM_CHAR, DispTMSlice) { return windowMessage(errorSlot, object, 107, args, true); }
VX_METHOD(DispTM, processWM_KEYUP, DispTMSlice) { return windowMessage(errorSlot, object, 108, args, true); }
VX_METHOD(DispTM, processWM_SETFOCUS, DispTMSlice) {
  return windowMessage(errorSlot, object, 109, nullptr, true);
}
VX_METHOD(DispTM, processWM_KILLFOCUS, DispTMSlice) {
  return windowMessage(errorSlot, object, 110, nullptr, false);
}

// ---- Image source and sideband data ----

VX_METHOD(DispTM, OnLinked, DispTMSlice) {
  ObjectRecord* link = objectArg(args);
  vxSendParentMeth(errorSlot, implDispTM, object, "OnLinked", link);
  auto* service = reinterpret_cast<const char*>(vxSendMeth(errorSlot, link, "getServiceName"));
  auto* name = reinterpret_cast<const char*>(vxSendMeth(errorSlot, link, "getName"));
  if (!service || !name || std::strcmp(service, "ImageData") != 0 || std::strcmp(name, "LinkToImageData") != 0)
    return 0;
  vxSendMeth(errorSlot, object, "updateSidebandDataFromSource", link);
  auto* source = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getLinkedObject"));
  if (source && source != self->imageSource) {
    if (self->imageSource)
      vxDeleteNotification(nullptr, self->imageSource, "OnImageDataChange", object, "OnImageDataChanged");
    vxAddNotification(errorSlot, source, "OnImageDataChange", object, "OnImageDataChanged", 0);
    self->imageSource = source;
  }
  return 0;
}

VX_METHOD(DispTM, OnUnlinked, DispTMSlice) {
  ObjectRecord* link = objectArg(args);
  auto* source = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, link, "getLinkedObject"));
  if (self->imageSource && (!source || source == self->imageSource)) {
    vxDeleteNotification(nullptr, self->imageSource, "OnImageDataChange", object, "OnImageDataChanged");
    self->imageSource = nullptr;
  }
  return vxSendParentMeth(errorSlot, implDispTM, object, "OnUnlinked", link);
}

VX_METHOD(DispTM, OnImageDataChanged, DispTMSlice) {
  ObjectRecord* link = objectArg(args);
  auto* pm = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getPM"));
  vxSendMeth(errorSlot, object, "updateSidebandDataFromSource", link);
  if (pm) vxSendMeth(errorSlot, pm, "fireEvent", 107);
  return 0;
}

VX_METHOD(DispTM, updateSidebandDataFromSource, DispTMSlice) {
  ObjectRecord* link = objectArg(args);
  if (!link) return 0;
  ObjectRecord* sideband = vx::findOwnProperty(object, "SidebandData");
  VXWORD answer = 1;
  ObjectRecord* theirs = vxSendMeth(errorSlot, link, "respondsTo", "getSidebandDataObject")
                             ? reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getSidebandDataObject"))
                             : nullptr;
  if (sideband && theirs) {
    vxSendMeth(errorSlot, sideband, "copyDataFrom", theirs);
    answer = reinterpret_cast<VXWORD>(theirs);
  } else if (sideband) {
    vxSendMeth(errorSlot, sideband, "resetContents");
  }
  vxFireNotification(errorSlot, object, "OnNewSidebandData", sideband);
  return answer;
}

VX_METHOD(DispTM, getSidebandDataObject, DispTMSlice) {
  ObjectRecord* sideband = vx::findOwnProperty(object, "SidebandData");
  vxFireNotification(errorSlot, object, "OnGetSidebandData", sideband);
  return reinterpret_cast<VXWORD>(sideband);
}

VX_METHOD(DispTM, OnImageDataSourceChanged, DispTMSlice) {
  vxArg(args); // the notifier
  vxArg(args); // the event name
  vx::storeOwnProperty(errorSlot, object, "ImageDisplaySource", vxArg(args));
  return 0;
}

VX_METHOD(DispTM, registerProperties, DispTMSlice) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implDispTM, object, "registerProperties", fqn);
  vxSendMeth(errorSlot, object, "addService", "PaintDC", object, fqn, object);
  // The regions a user selected, for the region operations of documents,
  // cutting and pasting, and recognition.
  if (ObjectRecord* regions = vx::findOwnProperty(object, "RegionList"))
    vxSendMeth(errorSlot, object, "addService", "RegionList", object, fqn, regions);
  return vxSendMeth(errorSlot, object, "addService", "ImageDisplay", object, fqn, object);
}

// ---- Property changes ----

VX_METHOD(DispTM, OnFireGUIEventsChanged, DispTMSlice) {
  self->fireGUIEvents = vx::fetchOwnProperty(errorSlot, object, "FireGUIEvents") ? 1 : 0;
  return 0;
}

VX_METHOD(DispTM, OnAcceptDragFilesChanged, DispTMSlice) {
  if (pf::IsWindow(self->window))
    pf::DragAcceptFiles(self->window, vx::fetchOwnProperty(errorSlot, object, "AcceptDragFiles") ? 1 : 0);
  return 0;
}

VX_METHOD(DispTM, OnAutoRefreshChanged, DispTMSlice) {
  if (!vx::fetchOwnProperty(errorSlot, object, "AutoRefresh")) self->forceRepaint = 0;
  return 0;
}

// The handlers that derived engines override.
#define VX_DISPTM_HOOK(meth) \
  VX_METHOD(DispTM, meth, DispTMSlice) { return 0; }
VX_DISPTM_HOOK(OnBackColorChanged)
VX_DISPTM_HOOK(OnDisplayModeChanged)
VX_DISPTM_HOOK(OnDisplayRegionChanged)
VX_DISPTM_HOOK(OnImageTypeChanged)
VX_DISPTM_HOOK(OnInvertChanged)
VX_DISPTM_HOOK(OnLeftButtonOptionChanged)
VX_DISPTM_HOOK(OnRightButtonOptionChanged)
VX_DISPTM_HOOK(OnRotationChanged)
VX_DISPTM_HOOK(OnScaleQualityChanged)
VX_DISPTM_HOOK(OnScaleToGrayChanged)
VX_DISPTM_HOOK(OnScaleToGrayLevelChanged)
VX_DISPTM_HOOK(OnWorkingRegionChanged)
VX_DISPTM_HOOK(OnWorkingRegionStyleChanged)
VX_DISPTM_HOOK(OnZoomPercentChanged)
VX_DISPTM_HOOK(OnZoomPercentToImageChanged)
VX_DISPTM_HOOK(OnZoomRatioChanged)
VX_DISPTM_HOOK(OnZoomRegionChanged)
#undef VX_DISPTM_HOOK

// ---- Printing ----

VX_METHOD(DispTM, printImage, DispTMSlice) { return vxSendMeth(errorSlot, object, "print", 0, vxArg(args)); }
VX_METHOD(DispTM, printRegion, DispTMSlice) { return vxSendMeth(errorSlot, object, "print", 1, vxArg(args)); }

VX_METHOD(DispTM, notifyOnBeginPrint, DispTMSlice) {
  VXWORD values[5];
  for (VXWORD& value : values) value = vxArg(args);
  for (VXWORD value : values)
    if (!value) {
      raise(errorSlot, object, implDispTM, VX_MSG_INVALID_INPUT_ERROR);
      return 0;
    }
  vxFireNotification(errorSlot, object, "OnBeginPrint", values[1], values[2], rotationOf(errorSlot, object));
  return 1;
}

VX_METHOD(DispTM, notifyOnEndPrint, DispTMSlice) {
  VXWORD first = vxArg(args);
  auto* dc = reinterpret_cast<pf::HDC>(vxArg(args));
  auto* rect = reinterpret_cast<const pf::RECT*>(vxArg(args));
  VXWORD fourth = vxArg(args);
  auto* region = reinterpret_cast<const pf::RECT*>(vxArg(args));
  if (!first || !dc || !rect || !fourth || !region) {
    raise(errorSlot, object, implDispTM, VX_MSG_INVALID_INPUT_ERROR);
    return 0;
  }
  int32_t rotation = rotationOf(errorSlot, object);
  pf::RECT page{0, 0, pf::GetDeviceCaps(dc, pf::HORZRES), pf::GetDeviceCaps(dc, pf::VERTRES)};
  SavedMapping saved = applyRotation(dc, static_cast<int32_t>(vx::fetchOwnProperty(errorSlot, object, "ImageWidth")),
                                     static_cast<int32_t>(vx::fetchOwnProperty(errorSlot, object, "ImageHeight")), *region,
                                     page, rotation);
  pf::RECT clipped = *rect;
  if (rotation == 90 || rotation == 270) clipped = pf::RECT{rect->top, rect->left, rect->bottom, rect->right};
  pf::HRGN clip = deviceRegion(dc, clipped);
  pf::SelectClipRgn(dc, clip);
  // The overlays the screen shows come first, so that the paper shows them
  // too; what is only for paper goes over them.
  vxFireNotification(errorSlot, object, "OnPaint", dc, rect, rotation);
  vxFireNotification(errorSlot, object, "OnEndPrint", dc, rect, rotation);
  pf::SelectClipRgn(dc, nullptr);
  restoreMapping(dc, saved);
  pf::DeleteObject(clip);
  return 1;
}

// ---- Printer properties ----

VX_METHOD(DispTM, createWinPrinter, DispTMSlice) {
  if (self->printer) return 0;
  self->printer = vxNewObject(errorSlot, "WinPrinter");
  if (self->printer && vxSendMeth(errorSlot, self->printer, "createDefaultPrinterDC"))
    vxSendMeth(errorSlot, object, "updatePrinterProps");
  return 0;
}

VX_METHOD(DispTM, getWinPrinterObject, DispTMSlice) {
  vxSendMeth(errorSlot, object, "createWinPrinter");
  return reinterpret_cast<VXWORD>(self->printer);
}

VX_METHOD(DispTM, updatePrinterProps, DispTMSlice) {
  vxSendMeth(errorSlot, object, "createWinPrinter");
  if (!self->printer) return 0;
  char names[3][kNameSize] = {};
  vxSendMeth(errorSlot, self->printer, "getDeviceNames", names[0], kNameSize, names[1], kNameSize, names[2],
             kNameSize);
  for (size_t i = 0; i < std::size(kPrinterNames); ++i)
    vx::storeOwnPropertyQuietly(errorSlot, object, kPrinterNames[i], reinterpret_cast<VXWORD>(names[i]));
  auto* dc = reinterpret_cast<pf::HDC>(vxSendMeth(errorSlot, self->printer, "getCurrentPrinterDC"));
  if (dc) {
    vx::storeOwnProperty(errorSlot, object, "PrintPageWidth", pf::GetDeviceCaps(dc, pf::HORZRES));
    vx::storeOwnProperty(errorSlot, object, "PrintPageHeight", pf::GetDeviceCaps(dc, pf::VERTRES));
  }
  vx::storeOwnPropertyQuietly(errorSlot, object, "PrinterDC", reinterpret_cast<VXWORD>(dc));
  return 0;
}

VX_METHOD(DispTM, updatePrinterDevNameProps, DispTMSlice) {
  return vxSendMeth(errorSlot, object, "updatePrinterProps");
}

namespace {
// A changed printer name is handed on when the other two are there too.
VXWORD printerNameChanged(ObjectRecord** errorSlot, ObjectRecord* object, DispTMSlice* self, size_t which,
                          ArgList* args) {
  vxArg(args); // the notifier
  vxArg(args); // the event name
  const char* changed = textArg(args);
  vxSendMeth(errorSlot, object, "createWinPrinter");
  if (!self->printer || !changed || !*changed) return 0;
  const char* names[3];
  for (size_t i = 0; i < std::size(kPrinterNames); ++i)
    names[i] = i == which ? changed : reinterpret_cast<const char*>(vx::fetchOwnProperty(errorSlot, object, kPrinterNames[i]));
  for (const char* name : names)
    if (!name || !*name) return 0;
  if (vxSendMeth(errorSlot, self->printer, "isValidPrinter", names[0], names[1], names[2]))
    vxSendMeth(errorSlot, self->printer, "setDeviceNames", names[0], names[1], names[2]);
  return 0;
}
} // namespace

VX_METHOD(DispTM, OnPrinterDeviceChanged, DispTMSlice) { return printerNameChanged(errorSlot, object, self, 0, args); }
VX_METHOD(DispTM, OnPrinterDriverChanged, DispTMSlice) { return printerNameChanged(errorSlot, object, self, 1, args); }
VX_METHOD(DispTM, OnPrinterPortChanged, DispTMSlice) { return printerNameChanged(errorSlot, object, self, 2, args); }

VX_METHOD(DispTM, selectPrinter, DispTMSlice) {
  VXWORD owner = vxArg(args);
  vxSendMeth(errorSlot, object, "createWinPrinter");
  if (!self->printer) return 0;
  VXWORD answer = vxSendMeth(errorSlot, self->printer, "selectPrinter", owner);
  if (answer && !hasError(errorSlot)) vxSendMeth(errorSlot, object, "updatePrinterProps");
  return answer;
}

VX_METHOD(DispTM, setPropertyDefaults, DispTMSlice) {
  if (self->printer && !hasError(errorSlot)) {
    char names[3][kNameSize] = {};
    vxSendMeth(errorSlot, self->printer, "getDeviceNames", names[0], kNameSize, names[1], kNameSize, names[2],
               kNameSize);
    for (size_t i = 0; i < std::size(kPrinterNames); ++i)
      vx::storeOwnPropertyQuietly(errorSlot, object, kPrinterNames[i], reinterpret_cast<VXWORD>(names[i]));
  }
  vx::storeOwnProperty(errorSlot, object, "AutoRefresh", 1);
  return 0;
}

// ---- Capturing a bitmap ----

VX_METHOD(DispTM, BitmapToDIB, DispTMSlice) {
  auto* dc = reinterpret_cast<pf::HDC>(vxArg(args));
  auto* bitmap = reinterpret_cast<pf::HBITMAP>(vxArg(args));
  VXWORD xResolution = vxArg(args), yResolution = vxArg(args);
  pf::HBITMAP small = pf::CreateCompatibleBitmap(dc, 1, 1);
  pf::BITMAP description{};
  if (!small || !bitmap || !pf::GetObjectA(bitmap, sizeof(description), &description)) {
    if (small) pf::DeleteObject(small);
    return 0;
  }
  unsigned bits = description.bmPlanes * description.bmBitsPixel;
  uint16_t count = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
  uint64_t lineBytes = (static_cast<uint64_t>(description.bmWidth) * count + 31) / 32 * 4;
  uint32_t colors = count <= 8 ? 1u << count : 0;
  uint64_t size = sizeof(pf::BITMAPINFOHEADER) + 4 * colors + lineBytes * static_cast<uint64_t>(description.bmHeight);
  pf::HGLOBAL block = size <= UINT32_MAX ? pf::GlobalAlloc(pf::GMEM_MOVEABLE | pf::GMEM_ZEROINIT, size) : nullptr;
  auto* info = static_cast<pf::BITMAPINFO*>(pf::GlobalLock(block));
  if (!info) {
    pf::GlobalFree(block);
    pf::DeleteObject(small);
    return 0;
  }
  info->bmiHeader = pf::BITMAPINFOHEADER{40, description.bmWidth, description.bmHeight, 1, count, pf::BI_RGB,
                                         static_cast<uint32_t>(lineBytes * static_cast<uint64_t>(description.bmHeight)),
                                         vexo::imaging::pelsPerMeter(xResolution),
                                         vexo::imaging::pelsPerMeter(yResolution), 0, 0};
  auto* pixels = reinterpret_cast<uint8_t*>(info) + sizeof(pf::BITMAPINFOHEADER) + 4 * colors;
  pf::HGDIOBJ previous = pf::SelectObject(dc, small);
  bool complete = true;
  for (int32_t line = 0; complete && line < description.bmHeight; ++line)
    complete = pf::GetDIBits(dc, bitmap, static_cast<unsigned>(line), 1,
                             pixels + lineBytes * static_cast<uint64_t>(line), info, pf::DIB_RGB_COLORS) == 1;
  if (previous) pf::SelectObject(dc, previous);
  pf::DeleteObject(small);
  pf::GlobalUnlock(block);
  if (!complete) {
    pf::GlobalFree(block);
    return 0;
  }
  return reinterpret_cast<VXWORD>(block);
}

VX_METHOD(DispTM, getRawImageFromHDC, DispTMSlice) {
  VXWORD dc = vxArg(args), bitmap = vxArg(args);
  vxArg(args);
  vxArg(args);
  VXWORD xResolution = vxArg(args), yResolution = vxArg(args);
  ObjectRecord* image = vxNewObject(errorSlot, "RawImage", 1, 1, 1, 1, nullptr);
  VXWORD dib = vxSendMeth(errorSlot, object, "BitmapToDIB", dc, bitmap, xResolution, yResolution);
  // A DIB the image did not take stays the module's to free.
  if (dib && !(image && vxSendMeth(errorSlot, image, "setDIB", dib))) pf::GlobalFree(reinterpret_cast<pf::HGLOBAL>(dib));
  return reinterpret_cast<VXWORD>(image);
}

VX_METHOD_TABLE(dispTMMethods,
                {"BitmapToDIB", 0, 4},
                {"OnAcceptDragFilesChanged", 0, 2},
                {"OnAutoRefreshChanged", 0, 2},
                {"OnBackColorChanged", 0, 2},
                {"OnDisplayModeChanged", 0, 2},
                {"OnDisplayRegionChanged", 0, 2},
                {"OnFireGUIEventsChanged", 0, 2},
                {"OnImageDataChanged", 0, 2},
                {"OnImageDataSourceChanged", 0, 2},
                {"OnImageTypeChanged", 0, 2},
                {"OnInvertChanged", 0, 2},
                {"OnLeftButtonOptionChanged", 0, 2},
                {"OnLinked", 0, 1},
                {"OnPrinterDeviceChanged", 0, 2},
                {"OnPrinterDriverChanged", 0, 2},
                {"OnPrinterPortChanged", 0, 2},
                {"OnRightButtonOptionChanged", 0, 2},
                {"OnRotationChanged", 0, 2},
                {"OnScaleQualityChanged", 0, 2},
                {"OnScaleToGrayChanged", 0, 2},
                {"OnScaleToGrayLevelChanged", 0, 2},
                {"OnUnlinked", 0, 1},
                {"OnWorkingRegionChanged", 0, 2},
                {"OnWorkingRegionStyleChanged", 0, 2},
                {"OnZoomPercentChanged", 0, 2},
                {"OnZoomPercentToImageChanged", 0, 2},
                {"OnZoomRatioChanged", 0, 2},
                {"OnZoomRegionChanged", 0, 2},
                {"cacheFromDC", 0, 5},
                {"createWinPrinter", 0, 0},
                {"freeCacheDC", 0, 0},
                {"getCacheDC", 0, 0},
                {"getForceRepaint", 0, 0},
                {"getHWND", 0, 0},
                {"getRawImageFromHDC", 0, 6},
                {"getSidebandDataObject", 0, 0},
                {"getWinPrinterObject", 0, 0},
                {"invalidateRect", 0, 2},
                {"isFeatureAvailable", 0, 1},
                {"normalizeRect", 0, 1},
                {"notifyOnBeginPrint", 0, 5},
                {"notifyOnEndPrint", 0, 5},
                {"objInit", 0, 0},
                {"objTerm", 0, 0},
                {"paint", 0, 3},
                {"paintDone", 0, 3},
                {"paintPrime", 0, 3},
                {"print", 0, 2},
                {"printImage", 0, 1},
                {"printRegion", 0, 1},
                {"processWM_CHAR", 0, 3},
                {"processWM_KEYDOWN", 0, 3},
                {"processWM_KEYUP", 0, 3},
                {"processWM_KILLFOCUS", 0, 0},
                {"processWM_SETFOCUS", 0, 0},
                {"processWindowMessage", 0, 4},
                {"reAllocateCacheDC", 0, 0},
                {"registerProperties", 0, 1},
                {"restoreToDC", 0, 5},
                {"selectPrinter", 0, 1},
                {"setForceRepaint", 0, 1},
                {"setHWND", 0, 1},
                {"setPropertyDefaults", 0, 0},
                {"sizeWindow", 0, 0},
                {"translateRect", 0, 3},
                {"updatePrinterDevNameProps", 0, 0},
                {"updatePrinterProps", 0, 0},
                {"updateRBandAspectFromWindow", 0, 0},
                {"updateSidebandDataFromSource", 0, 1});

VX_REGISTER(DispTM) {
  return vx::registerClass(&implDispTM, "DispTM", "TM", sizeof(DispTMSlice), &dispTMMethods, nullptr);
}
