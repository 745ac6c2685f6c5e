// DispTM's window, its off-screen cache DC and the paint sequence through it:
// the engine draws the image into the cache (paintPrime), listeners draw under
// the rotation mapping of both DCs ("OnFCPaint" may paint it all and end
// the sequence, "OnPaint" draws overlays into the cache), then the exposed
// rectangle is copied to the window. Keyboard and focus messages go to
// listeners; the linked image source keeps the sideband data current.
#include <algorithm>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/messages.h>

#include "imaging/disptm.h"
#include "platform/gdi.h"
#include "platform/windows.h"

using namespace vexo::imaging::disptm;

namespace {
using vx::objectArg;
using vx::raise;

// A listener's answer that it did the work: paint then ends the sequence early, and windowMessage
// answers 0.
constexpr int32_t kListenerPainted = 101;

// The property holds a pointer to a rectangle, which is copied out. No value gives an all-zero
// rectangle, which applyRotation takes without dividing by zero.
pf::RECT regionOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  auto* rect = reinterpret_cast<const pf::RECT*>(vx::fetchOwnProperty(errorSlot, object, name));
  return rect ? *rect : pf::RECT{};
}

// The answer of a keyboard or focus message: 0 when a listener handled it.
VXWORD windowMessage(ObjectRecord** errorSlot, ObjectRecord* object, VXWORD code, ArgList* args,
                     bool withWindow) {
  // Without an image the listeners are not asked, and the message counts as not handled.
  if (vx::fetchOwnProperty(errorSlot, object, "ImageWidth") == 0) return 1;
  VXWORD window = withWindow ? vxSendMeth(errorSlot, object, "getHWND") : 0;
  VXWORD result = 0;
  if (args) {
    // Each vxArg takes the next argument. Separate declarations fix the order, which calls inside
    // one argument list would not.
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
VXWORD copyBetween(ObjectRecord** errorSlot, ObjectRecord* object, pf::HDC to, pf::HDC from,
                   ArgList* args) {
  // The caller has already taken the DC from args, so the next four are x, y, width and height.
  auto x = static_cast<int>(vxArg(args)), y = static_cast<int>(vxArg(args));
  auto w = static_cast<int>(vxArg(args)), h = static_cast<int>(vxArg(args));
  if (pf::BitBlt(to, x, y, w, h, from, x, y, pf::SRCCOPY)) return 1;
  raise(errorSlot, object, implDispTM, VX_MSG_WINDOWS_GDI_FUNCTION_FAILED, "BitBlt");
  return 0;
}

// Raises the error under the name of the object's own class, and answers 0. An engine's class must
// override the methods that end here.
VXWORD abstract(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  raise(errorSlot, object, implDispTM, VX_MSG_CLASS_DID_NOT_OVERRIDE_PURE, object->cls->name, name);
  return 0;
}
}  // namespace

// ---- Window and cache ----

VX_METHOD(DispTM, getHWND, DispTMSlice) { return reinterpret_cast<VXWORD>(self->window); }

// The handle is stored even when it is no window. In that case reAllocateCacheDC still frees the
// old cache and answers 0, so setting null releases the cache.
VX_METHOD(DispTM, setHWND, DispTMSlice) {
  self->window = reinterpret_cast<pf::HWND>(vxArg(args));
  if (pf::IsWindow(self->window)) {
    pf::DragAcceptFiles(self->window,
                        vx::fetchOwnProperty(errorSlot, object, "AcceptDragFiles") ? 1 : 0);
    vxSendMeth(errorSlot, object, "updateRBandAspectFromWindow");
  }
  return vxSendMeth(errorSlot, object, "reAllocateCacheDC");
}

// The cache bitmap has the size of the client area, so a resize needs a new one. The answer is
// that of the reallocation; the aspect update does not affect it.
VX_METHOD(DispTM, sizeWindow, DispTMSlice) {
  VXWORD done = vxSendMeth(errorSlot, object, "reAllocateCacheDC");
  vxSendMeth(errorSlot, object, "updateRBandAspectFromWindow");
  return done;
}

VX_METHOD(DispTM, freeCacheDC, DispTMSlice) {
  // GDI does not delete a bitmap that is selected into a DC, so the original bitmap goes back in
  // first.
  if (self->cacheDC && self->previousBitmap) pf::SelectObject(self->cacheDC, self->previousBitmap);
  if (self->cacheDC) pf::DeleteDC(self->cacheDC);
  if (self->cacheBitmap) pf::DeleteObject(self->cacheBitmap);
  // Cleared handles make a second call harmless, which matters because each reallocation begins
  // with this method.
  self->cacheDC = nullptr;
  self->cacheBitmap = nullptr;
  self->previousBitmap = nullptr;
  return 1;
}

// Drops the old cache before looking at the window, so a failure leaves no cache of the wrong size
// behind.
VX_METHOD(DispTM, reAllocateCacheDC, DispTMSlice) {
  vxSendMeth(errorSlot, object, "freeCacheDC");
  if (!pf::IsWindow(self->window)) return 0;
  pf::HDC windowDC = pf::GetDC(self->window);
  pf::RECT client{};
  pf::GetClientRect(self->window, &client);
  // CreateCompatibleDC with a null DC would make one for the screen, hence the test.
  self->cacheDC = windowDC ? pf::CreateCompatibleDC(windowDC) : nullptr;
  // The bitmap is made compatible with the window's DC: a fresh memory DC holds a 1 x 1 monochrome
  // bitmap, and asking it would give a monochrome cache.
  self->cacheBitmap =
      self->cacheDC ? pf::CreateCompatibleBitmap(windowDC, client.right, client.bottom) : nullptr;
  if (self->cacheBitmap) {
    self->previousBitmap = pf::SelectObject(self->cacheDC, self->cacheBitmap);
    // A new bitmap's contents are undefined, so the whole cache starts in BackColor.
    pf::HBRUSH brush = pf::CreateSolidBrush(
        static_cast<pf::COLORREF>(vx::fetchOwnProperty(errorSlot, object, "BackColor")));
    pf::FillRect(self->cacheDC, &client, brush);
    pf::DeleteObject(brush);
  }
  pf::ReleaseDC(self->window, windowDC);
  return self->cacheBitmap ? 1 : 0;
}

VX_METHOD(DispTM, getCacheDC, DispTMSlice) { return reinterpret_cast<VXWORD>(self->cacheDC); }

// Takes the DC, then x, y, width and height; restoreToDC takes the same arguments and copies the
// other way.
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
  // Fails when there is no valid window, and RBandAspect then keeps its value.
  if (!pf::GetClientRect(self->window, &client)) return 0;
  // Height over width, since a client rectangle starts at 0,0: 800 x 600 gives 0.75. A zero width
  // gives 0 instead of a division by zero.
  float aspect =
      client.right ? static_cast<float>(client.bottom) / static_cast<float>(client.right) : 0.0f;
  vx::storeOwnProperty(errorSlot, object, "RBandAspect", reinterpret_cast<VXWORD>(&aspect));
  return 1;
}

// ---- Painting ----

VX_METHOD(DispTM, paint, DispTMSlice) {
  auto* window = reinterpret_cast<pf::HWND>(vxArg(args));
  auto* dc = reinterpret_cast<pf::HDC>(vxArg(args));
  auto* rect = reinterpret_cast<const pf::RECT*>(vxArg(args));
  // With AutoRefresh off, a paint goes through when setForceRepaint has asked for it. The request
  // is used up here, even if the arguments then prove invalid.
  if (!vx::fetchOwnProperty(errorSlot, object, "AutoRefresh") && !self->forceRepaint) return 0;
  self->forceRepaint = 0;
  if (!window || !dc || !rect) {
    raise(errorSlot, object, implDispTM, VX_MSG_INVALID_INPUT_ERROR);
    return 0;
  }
  // Two rectangles run through the sequence: exposed, in window coordinates, serves paintPrime,
  // the copy and paintDone; imageRect, which the engine's translateRect fills from it, goes to the
  // listeners.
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
  // The image's bounds are logical, so the cache is mapped briefly to turn them into a device
  // region. The mapping is undone before mapBoth, which would otherwise save the rotated state as
  // the original and leave the cache rotated after unmapBoth.
  SavedMapping cacheSaved = applyRotation(cache, width, height, region, client, rotation);
  pf::HRGN clip = deviceRegion(cache, imageBounds(width, height, rotation));
  restoreMapping(cache, cacheSaved);

  PaintMapping mapping = mapBoth(dc, cache, width, height, region, client, rotation, clip);
  // This listener gets the window's own DC, so what it paints needs no copy from the cache.
  VXWORD answer = vxFireNotificationTerm(errorSlot, object, "OnFCPaint", dc, &imageRect, rotation);
  unmapBoth(mapping);
  // The window is already drawn, so paintPrime, OnPaint, the copy, paintDone and the event are all
  // skipped. The clip region has to be deleted on this path too.
  if (answer == kListenerPainted) {
    pf::DeleteObject(clip);
    return 1;
  }
  // The engine draws with both DCs unmapped and the cache unclipped, since exposed is in window
  // coordinates. Its image must be in the cache before OnPaint, or it would cover the overlays.
  vxSendMeth(errorSlot, object, "paintPrime", window, cache, &exposed);
  mapping = mapBoth(dc, cache, width, height, region, client, rotation, clip);
  vxFireNotification(errorSlot, object, "OnPaint", cache, &imageRect, rotation);
  unmapBoth(mapping);
  pf::DeleteObject(clip);

  int32_t w = exposed.right - exposed.left, h = exposed.bottom - exposed.top;
  // BitBlt takes logical coordinates, so both DCs must be unmapped by now. An exposed rectangle of
  // 10,20 to 110,70 copies 100 x 50 pixels from 10,20 to 10,20.
  if (!pf::BitBlt(dc, exposed.left, exposed.top, w, h, cache, exposed.left, exposed.top,
                  pf::SRCCOPY)) {
    raise(errorSlot, object, implDispTM, VX_MSG_WINDOWS_GDI_FUNCTION_FAILED, "BitBlt");
    return 0;
  }
  vxSendMeth(errorSlot, object, "paintDone", window, cache, &exposed);
  // Reached after a successful copy, so event 106 is not sent for a failed paint or for one that a
  // listener took over.
  if (self->fireGUIEvents)
    if (auto* pm = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getPM")))
      vxSendMeth(errorSlot, pm, "fireEvent", 106);
  return 1;
}

VX_METHOD(DispTM, paintPrime, DispTMSlice) { return abstract(errorSlot, object, "paintPrime"); }
VX_METHOD(DispTM, translateRect, DispTMSlice) {
  return abstract(errorSlot, object, "convertRectImageToWindow");
}
VX_METHOD(DispTM, print, DispTMSlice) { return abstract(errorSlot, object, "print"); }
// Unlike paintPrime and print, this has a working default, so an engine may leave it as it is.
VX_METHOD(DispTM, paintDone, DispTMSlice) { return 1; }
VX_METHOD(DispTM, isFeatureAvailable, DispTMSlice) { return 0; }

VX_METHOD(DispTM, getForceRepaint, DispTMSlice) { return self->forceRepaint; }
// A nonzero value lets the next paint through while AutoRefresh is off; paint sets it back to 0.
VX_METHOD(DispTM, setForceRepaint, DispTMSlice) {
  self->forceRepaint = static_cast<int32_t>(vxArg(args));
  return 1;
}

// Works in place on the caller's rectangle: 50,40,10,20 becomes 10,20,50,40.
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
  // A null rectangle means the whole client area.
  pf::RECT area = client;
  if (rect) {
    // The edges are put in order first, since the clamping below assumes left before right and top
    // before bottom. In an 800 x 600 client, 900,700,700,500 becomes 700,500,900,700 and is then
    // cut to 700,500,800,600.
    pf::RECT given = normalized(*rect);
    area = pf::RECT{std::max(given.left, client.left), std::max(given.top, client.top),
                    std::min(given.right, client.right), std::min(given.bottom, client.bottom)};
  }
  pf::InvalidateRect(self->window, &area, erase);
  return 1;
}

// ---- Input ----

VX_METHOD(DispTM, processWindowMessage, DispTMSlice) {
  // Passes four arguments through and answers what the listeners answered, without the 0 or 1
  // translation of windowMessage.
  VXWORD a = vxArg(args), b = vxArg(args), c = vxArg(args), d = vxArg(args);
  return vxFireNotificationTerm(errorSlot, object, "OnProcessWindowMsg", a, b, c, d);
}
VX_METHOD(DispTM, processWM_KEYDOWN, DispTMSlice) {
  return windowMessage(errorSlot, object, 106, args, true);
}
VX_METHOD(DispTM, processWM_CHAR, DispTMSlice) {
  return windowMessage(errorSlot, object, 107, args, true);
}
VX_METHOD(DispTM, processWM_KEYUP, DispTMSlice) {
  return windowMessage(errorSlot, object, 108, args, true);
}
// Focus messages carry no arguments: listeners get the code and the window here, and the code
// alone from processWM_KILLFOCUS.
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
  // Other links need nothing beyond the parent's handling; this one brings the image.
  if (!service || !name || std::strcmp(service, "ImageData") != 0 ||
      std::strcmp(name, "LinkToImageData") != 0)
    return 0;
  vxSendMeth(errorSlot, object, "updateSidebandDataFromSource", link);
  auto* source = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getLinkedObject"));
  // A source that is already subscribed is left alone, since subscribing again could bring each
  // change twice. A new source replaces the old one, whose subscription goes first, so one source
  // at a time is followed.
  if (source && source != self->imageSource) {
    if (self->imageSource)
      vxDeleteNotification(nullptr, self->imageSource, "OnImageDataChange", object,
                           "OnImageDataChanged");
    vxAddNotification(errorSlot, source, "OnImageDataChange", object, "OnImageDataChanged", 0);
    self->imageSource = source;
  }
  return 0;
}

VX_METHOD(DispTM, OnUnlinked, DispTMSlice) {
  ObjectRecord* link = objectArg(args);
  // The link is asked before the parent handles the unlinking.
  auto* source = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, link, "getLinkedObject"));
  // The subscription also ends when the link no longer names its object. Unlinking some other
  // object leaves it in place.
  if (self->imageSource && (!source || source == self->imageSource)) {
    vxDeleteNotification(nullptr, self->imageSource, "OnImageDataChange", object,
                         "OnImageDataChanged");
    self->imageSource = nullptr;
  }
  return vxSendParentMeth(errorSlot, implDispTM, object, "OnUnlinked", link);
}

VX_METHOD(DispTM, OnImageDataChanged, DispTMSlice) {
  ObjectRecord* link = objectArg(args);
  auto* pm = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getPM"));
  // The sideband data is brought up to date before event 107, so whoever reacts to the event finds
  // the new data.
  vxSendMeth(errorSlot, object, "updateSidebandDataFromSource", link);
  if (pm) vxSendMeth(errorSlot, pm, "fireEvent", 107);
  return 0;
}

// Answers 0 without a link, the source's sideband object when its data was copied, and 1
// otherwise.
VX_METHOD(DispTM, updateSidebandDataFromSource, DispTMSlice) {
  ObjectRecord* link = objectArg(args);
  if (!link) return 0;
  ObjectRecord* sideband = vx::findOwnProperty(object, "SidebandData");
  VXWORD answer = 1;
  ObjectRecord* theirs =
      vxSendMeth(errorSlot, link, "respondsTo", "getSidebandDataObject")
          ? reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getSidebandDataObject"))
          : nullptr;
  if (sideband && theirs) {
    vxSendMeth(errorSlot, sideband, "copyDataFrom", theirs);
    answer = reinterpret_cast<VXWORD>(theirs);
  } else if (sideband) {
    // A source without sideband data empties ours, so that the previous image's data does not
    // remain.
    vxSendMeth(errorSlot, sideband, "resetContents");
  }
  // Fired after a copy and after a reset alike; the argument is null when the object has no
  // SidebandData property.
  vxFireNotification(errorSlot, object, "OnNewSidebandData", sideband);
  return answer;
}

// Listeners are notified before the object is handed out, so they can still update it. The answer
// is the property's own object, not a copy, and null when there is none.
VX_METHOD(DispTM, getSidebandDataObject, DispTMSlice) {
  ObjectRecord* sideband = vx::findOwnProperty(object, "SidebandData");
  vxFireNotification(errorSlot, object, "OnGetSidebandData", sideband);
  return reinterpret_cast<VXWORD>(sideband);
}

// The first two arguments are taken just to reach the third, the new source.
VX_METHOD(DispTM, OnImageDataSourceChanged, DispTMSlice) {
  vxArg(args);  // the notifier
  vxArg(args);  // the event name
  vx::storeOwnProperty(errorSlot, object, "ImageDisplaySource", vxArg(args));
  return 0;
}

VX_METHOD(DispTM, registerProperties, DispTMSlice) {
  VXWORD fqn = vxArg(args);
  // The parent registers first; then PaintDC and ImageDisplay are offered with this object behind
  // them, and RegionList with the property itself.
  vxSendParentMeth(errorSlot, implDispTM, object, "registerProperties", fqn);
  vxSendMeth(errorSlot, object, "addService", "PaintDC", object, fqn, object);
  // The regions a user selected, for the region operations of documents,
  // cutting and pasting, and recognition.
  if (ObjectRecord* regions = vx::findOwnProperty(object, "RegionList"))
    vxSendMeth(errorSlot, object, "addService", "RegionList", object, fqn, regions);
  return vxSendMeth(errorSlot, object, "addService", "ImageDisplay", object, fqn, object);
}
