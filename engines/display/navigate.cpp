// The moves of the view: the mouse (clicks that zoom, drags that zoom to a
// rectangle, select the working region or move the page), the wheel, the
// scrolling keys and the scroll bars. Each move stores the display's own
// properties (ZoomPercent, DisplayRegion, ZoomRegion, WorkingRegion), whose
// handlers invalidate what changes; a drag's box is invalidated as it moves
// and drawn over the painted page, with the working region.
//
// Scrolling keeps the view on the page: the origin stays between 0 and the
// point where the page's far edge meets the window's (0 for a page smaller
// than the window).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <vexo/gdi.h>

#include "engines/display/engine.h"

namespace vexo::display {
namespace {

// Window messages, as the Win32 values.
enum : VXWORD {
  kMouseMove = 0x0200,
  kLeftDown = 0x0201,
  kLeftUp = 0x0202,
  kRightDown = 0x0204,
  kRightUp = 0x0205,
  kWheel = 0x020A,
  kHorizontalWheel = 0x020E,
  kHorizontalScroll = 0x0114,
  kVerticalScroll = 0x0115
};
// Flags in the low word of a wheel message's wParam that say which keys are held during the turn.
enum : VXWORD { kShiftKey = 0x4, kControlKey = 0x8 };
// Scroll bar requests, found in the low word of wParam. The two thumb requests also carry a
// position in the high word.
enum : VXWORD {
  kLineUp = 0,
  kLineDown = 1,
  kPageUp = 2,
  kPageDown = 3,
  kThumbPosition = 4,
  kThumbTrack = 5,
  kTop = 6,
  kBottom = 7
};
enum : VXWORD {
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28
};
// A device distance, so a line looks equally long at every zoom; scrollBy turns it into page
// pixels.
constexpr int32_t kLine = 64;         // device pixels a line of scrolling moves
constexpr int32_t kWheelNotch = 120;  // a wheel's delta per notch
constexpr int32_t kClickSlack = 2;    // a button moved no further than this clicked
constexpr double kMinZoom = 1, kMaxZoom = 10000;
constexpr double kDefaultZoomStep = 25;  // percent of the zoom a step adds
constexpr uint32_t kRed = 0x000000FF;    // a colour reference

// x is the low word and y the high one, both signed: a drag can leave the window to the left or
// above. A low word of 0xFFFB is x = -5, not 65531.
VxPoint pointOf(VXWORD lParam) {
  return VxPoint{static_cast<int16_t>(lParam & 0xFFFF),
                 static_cast<int16_t>(lParam >> 16 & 0xFFFF)};
}

// The box includes both end pixels, whichever way the drag went, so it is never empty. From an
// anchor of (10, 20) to (4, 25) it is left 4, top 20, right 11, bottom 26.
VxRect boxOf(const Drag& drag) {
  return VxRect{std::min(drag.anchor.x, drag.at.x), std::min(drag.anchor.y, drag.at.y),
                std::max(drag.anchor.x, drag.at.x) + 1, std::max(drag.anchor.y, drag.at.y) + 1};
}

void invalidate(ObjectRecord** errorSlot, ObjectRecord* object, VxRect rect) {
  rect = VxRect{rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1};
  vxSendMeth(errorSlot, object, "invalidateRect", &rect, 0);
}

// The zoom one step of ZoomInOutChange multiplies by.
double zoomStep(ObjectRecord** errorSlot, ObjectRecord* object) {
  double change = realOf(errorSlot, object, "ZoomInOutChange");
  // With a change of 25 the step is 1.25. Zooming out multiplies by 1 / 1.25 = 0.8, so a step in
  // and a step out cancel unless storeZoom cuts one of them to its range.
  return 1.0 + (change > 0 ? change : kDefaultZoomStep) / 100.0;
}

void storeZoom(ObjectRecord** errorSlot, ObjectRecord* object, double percent) {
  // DisplayMode is brought to 0 before the zoom is stored, and is written only when it has another
  // value.
  if (vx::fetchOwnProperty(errorSlot, object, "DisplayMode") != 0)
    vx::storeOwnProperty(errorSlot, object, "DisplayMode", 0);
  // The property is handed a pointer to the float, not the number itself. The value stored may be
  // a limit rather than what was asked for, so callers read the scene again before they use the
  // new scale.
  auto zoom = static_cast<float>(std::clamp(percent, kMinZoom, kMaxZoom));
  vx::storeOwnProperty(errorSlot, object, "ZoomPercent", reinterpret_cast<VXWORD>(&zoom));
}

// A device rectangle as page pixels, within the page; empty when it misses it.
VxRect pageRegionOf(const Scene& scene, const VxRect& box) {
  // The clipping does not put the sides back in order: for a box beside the page, right can end up
  // at or below left. Callers have to test the result with isEmpty.
  VxRect region = translate(scene.page, scene.view, box, true);
  return VxRect{std::max(region.left, 0), std::max(region.top, 0),
                std::min(region.right, scene.page.width),
                std::min(region.bottom, scene.page.height)};
}

bool isEmpty(const VxRect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// Moves the view by (dx, dy) device pixels.
void scrollBy(ObjectRecord** errorSlot, ObjectRecord* object, const Scene& scene, double dx,
              double dy) {
  // The origin counts pixels of the turned page, so a device distance is divided by the scale: 64
  // device pixels are 32 page pixels at a scale of 2, and 128 at 0.5. moveOrigin does the
  // limiting.
  moveOrigin(errorSlot, object, scene, std::llround(scene.view.originX + dx / scaleX(scene.view)),
             std::llround(scene.view.originY + dy / scaleY(scene.view)));
}

// A scroll bar's request: the new device position along that bar.
void scrollBar(ObjectRecord** errorSlot, ObjectRecord* object, const Scene& scene, bool across,
               VXWORD wParam) {
  double scale = across ? scaleX(scene.view) : scaleY(scene.view);
  // Positions here are device pixels, the unit in which updateScrollBars gives the window its
  // range and page.
  double now = (across ? scene.view.originX : scene.view.originY) * scale;
  double page =
      across ? scene.client.right - scene.client.left : scene.client.bottom - scene.client.top;
  double to = now;
  switch (wParam & 0xFFFF) {
    case kLineUp:
      to = now - kLine;
      break;
    case kLineDown:
      to = now + kLine;
      break;
    case kPageUp:
      to = now - page;
      break;
    case kPageDown:
      to = now + page;
      break;
    case kThumbPosition:
    case kThumbTrack:
      to = static_cast<double>(wParam >> 16 & 0xFFFF);
      break;
    case kTop:
      to = 0;
      break;
    case kBottom:
      // Merely a position past the end of the page; moveOrigin cuts it back to originLimit.
      to = 1e12;
      break;
    default:
      // Other requests, such as the one that ends a scroll, leave the view where it is.
      return;
  }
  if (across)
    scrollBy(errorSlot, object, scene, to - now, 0);
  else
    scrollBy(errorSlot, object, scene, 0, to - now);
}

// ---- Buttons ----

bool buttonDown(ObjectRecord** errorSlot, ObjectRecord* object, EngineSlice* self,
                const Scene& scene, int32_t button, VxPoint at) {
  bool left = button == 1;
  VXWORD option =
      vx::fetchOwnProperty(errorSlot, object, left ? "LeftButtonOption" : "RightButtonOption");
  // One drag at a time: while a button is held, pressing the other is not acted on and leaves the
  // running drag as it was.
  if (option == kNoAction || !scene.page.width || self->drag.option != kNoAction) return false;
  // The option and box style are copied at the press, so changing the properties during the drag
  // does not alter it. The view's origin is kept for panning.
  self->drag = Drag{
      option,
      button,
      vx::fetchOwnProperty(errorSlot, object, left ? "LeftMouseBoxStyle" : "RightMouseBoxStyle"),
      at,
      at,
      VxPoint{scene.view.originX, scene.view.originY},
      false};
  return true;
}

bool mouseMove(ObjectRecord** errorSlot, ObjectRecord* object, EngineSlice* self,
               const Scene& scene, VxPoint at) {
  Drag& drag = self->drag;
  if (drag.option == kNoAction) return false;
  // Taken before drag.at changes, as the box last drawn has to be erased too.
  VxRect before = boxOf(drag);
  drag.at = at;
  // Once set, this stays set: a drag that comes back to its anchor is still no click. With a slack
  // of 2, moving 3 pixels along either axis is enough.
  drag.moved = drag.moved || std::abs(at.x - drag.anchor.x) > kClickSlack ||
               std::abs(at.y - drag.anchor.y) > kClickSlack;
  if (!drag.moved) return true;
  // Each pan step is worked out from the press, not from the previous step, so rounding does not
  // add up. With a start origin of 10, a scale of 2 and the pointer 40 pixels left of the anchor,
  // the new origin is 10 + 40 / 2 = 30.
  if (drag.option == kPan) {
    // The page follows the pointer from where it was when the button went down.
    moveOrigin(errorSlot, object, scene,
               std::llround(drag.startOrigin.x + (drag.anchor.x - at.x) / scaleX(scene.view)),
               std::llround(drag.startOrigin.y + (drag.anchor.y - at.y) / scaleY(scene.view)));
  } else if (drag.option == kZoomToRectangle || drag.option == kSelectRegion) {
    VxRect after = boxOf(drag);
    // Covers the old and the new box in one rectangle, so that the next paint removes the one and
    // draws the other.
    invalidate(errorSlot, object,
               VxRect{std::min(before.left, after.left), std::min(before.top, after.top),
                      std::max(before.right, after.right), std::max(before.bottom, after.bottom)});
  }
  return true;
}

bool buttonUp(ObjectRecord** errorSlot, ObjectRecord* object, EngineSlice* self, const Scene& scene,
              int32_t button, VxPoint at) {
  Drag drag = self->drag;
  if (drag.option == kNoAction || drag.button != button) return false;
  // Handles the release point as a last move, so a pan ends there and `moved` takes it into
  // account. The copy is then read again because this call changes the drag.
  mouseMove(errorSlot, object, self, scene, at);
  drag = self->drag;
  // The drag ends before anything is invalidated or stored below, so a paint that follows finds no
  // box to draw.
  self->drag.option = kNoAction;
  invalidate(errorSlot, object, boxOf(drag));
  // The scene from before the last move still fits here: the two options that use the region do
  // not move the view while dragging.
  VxRect region = pageRegionOf(scene, boxOf(drag));
  switch (drag.option) {
    case kZoomIn:
      // The zoom options do not look at `moved`: the view zooms about the release point even after
      // a longer drag.
      zoomAt(errorSlot, object, self, zoomStep(errorSlot, object), at);
      break;
    case kZoomOut:
      zoomAt(errorSlot, object, self, 1.0 / zoomStep(errorSlot, object), at);
      break;
    case kZoomToRectangle:
      // A click, or a box that misses the page, leaves the zoom as it is.
      if (drag.moved && !isEmpty(region))
        vx::storeOwnProperty(errorSlot, object, "ZoomRegion", reinterpret_cast<VXWORD>(&region));
      break;
    // Unlike the zoom rectangle, this stores a result in every case; a box wholly off the page
    // clears the selection just as a click does.
    case kSelectRegion: {
      // A click clears the selection.
      VxRect selected = drag.moved && !isEmpty(region) ? region : VxRect{};
      vx::storeOwnProperty(errorSlot, object, "WorkingRegion", reinterpret_cast<VXWORD>(&selected));
      break;
    }
    // A pan has already done its work in mouseMove.
    default:
      break;
  }
  return true;
}

// ---- Marks ----

void drawMark(void* dc, const VxRect& rect, VXWORD style) {
  if (style == kHidden || isEmpty(rect)) return;
  if (style == kInvertedFill) {
    // Inverting the same pixels twice restores them, so this must be drawn once over freshly
    // painted page.
    vxPatBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, VX_DSTINVERT);
    return;
  }
  void* pen = vxCreatePen(VX_PS_SOLID, 1, style == kRedOutline ? kRed : 0);
  void* previousPen = vxSelectObject(dc, pen);
  // Rectangle fills its inside with the current brush; the null brush leaves the page visible
  // there.
  void* previousBrush = vxSelectObject(dc, vxGetStockObject(VX_NULL_BRUSH));
  // VX_R2_NOT inverts what is on the screen, whatever the pen's colour; the other outlines use the
  // pen's own colour.
  int previousMix = vxSetROP2(dc, style == kInvertedOutline ? VX_R2_NOT : VX_R2_COPYPEN);
  vxRectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
  if (previousMix) vxSetROP2(dc, previousMix);
  if (previousBrush) vxSelectObject(dc, previousBrush);
  // The pen has to be out of the DC before it is deleted, since GDI does not delete a selected
  // object properly.
  if (previousPen) vxSelectObject(dc, previousPen);
  vxDeleteObject(pen);
}

}  // namespace

VxPoint originLimit(const Scene& scene) {
  VxSize rotated = rotatedSize(scene.page, scene.view.rotation);
  // The origin at which the window's last pixel shows the page's last one,
  // as the renderer maps it.
  auto limit = [](int32_t side, int32_t client, double scale) {
    // For 1000 page pixels, a window of 200 and a scale of 2, the limit is 999 - floor(199 / 2) =
    // 900, so pixels 900 to 999 are shown. A page of 50 pixels would give -50, which becomes 0.
    return static_cast<int32_t>(std::max(0.0, side - 1 - std::floor((client - 1) / scale)));
  };
  return VxPoint{limit(rotated.cx, scene.client.right - scene.client.left, scaleX(scene.view)),
                 limit(rotated.cy, scene.client.bottom - scene.client.top, scaleY(scene.view))};
}

void moveOrigin(ObjectRecord** errorSlot, ObjectRecord* object, const Scene& scene, int64_t x,
                int64_t y) {
  if (!scene.page.width || isEmpty(scene.client)) return;
  VxPoint limit = originLimit(scene);
  View moved = scene.view;
  // Clamped as 64 bits before narrowing, so callers may pass far too large a value to mean the
  // end. The limit is never below 0, which std::clamp needs.
  moved.originX = static_cast<int32_t>(std::clamp<int64_t>(x, 0, limit.x));
  moved.originY = static_cast<int32_t>(std::clamp<int64_t>(y, 0, limit.y));
  // A move that ends where it began, as at the page's edge, stores nothing and so causes no
  // repaint.
  if (moved.originX == scene.view.originX && moved.originY == scene.view.originY) return;
  // The origin itself is not stored. DisplayRegion gets what the window would show from the new
  // origin, in coordinates of the unturned page.
  VxRect region = translate(scene.page, moved, scene.client, true);
  vx::storeOwnProperty(errorSlot, object, "DisplayRegion", reinterpret_cast<VXWORD>(&region));
}

void zoomAt(ObjectRecord** errorSlot, ObjectRecord* object, const EngineSlice* self, double factor,
            VxPoint at) {
  Scene before = sceneOf(errorSlot, object, self);
  if (!before.page.width) return;
  // The point of the turned page under `at`, kept as a fraction so that rounding happens once, at
  // the end.
  double x = before.view.originX + at.x / scaleX(before.view),
         y = before.view.originY + at.y / scaleY(before.view);
  storeZoom(errorSlot, object, before.view.zoomPercent * factor);
  // Read again for the zoom really stored. With origin 100, `at` 200 and a scale going from 1 to
  // 2, the point is 300 and the new origin 300 - 200 / 2 = 200. Near an edge moveOrigin's limits
  // win and the point may shift.
  Scene after = sceneOf(errorSlot, object, self);
  moveOrigin(errorSlot, object, after, std::llround(x - at.x / scaleX(after.view)),
             std::llround(y - at.y / scaleY(after.view)));
}

void zoomToRegion(ObjectRecord** errorSlot, ObjectRecord* object, const EngineSlice* self,
                  const VxRect& region) {
  Scene before = sceneOf(errorSlot, object, self);
  // The corners may come in any order; the part is put in order and cut to the page.
  VxRect part{std::max(std::min(region.left, region.right), 0),
              std::max(std::min(region.top, region.bottom), 0),
              std::min(std::max(region.left, region.right), before.page.width),
              std::min(std::max(region.top, region.bottom), before.page.height)};
  if (!before.page.width || isEmpty(part) || isEmpty(before.client)) return;
  // The part on the turned page: its device rectangle at 100 % from (0, 0).
  View unit = before.view;
  // At this zoom, stretch and origin a device pixel is a pixel of the turned page, the unit of the
  // view's origin, so translate does nothing but the rotation.
  unit.zoomPercent = 100;
  unit.stretchX = unit.stretchY = 1;
  unit.originX = unit.originY = 0;
  VxRect turned = translate(before.page, unit, part, false);
  double width = turned.right - turned.left, height = turned.bottom - turned.top;
  double clientWidth = before.client.right - before.client.left,
         clientHeight = before.client.bottom - before.client.top;
  // Dividing the zoom out of the scale leaves the stretch of each axis: a scale of 4 at 200 % is a
  // stretch of 2.
  double stretchX = scaleX(before.view) / (before.view.zoomPercent / 100.0);
  double stretchY = scaleY(before.view) / (before.view.zoomPercent / 100.0);
  // The smaller ratio lets the whole part fit. A part of 200 by 300 in a window of 800 by 600,
  // unstretched, gives min(4, 2), or 200 %.
  storeZoom(errorSlot, object,
            100.0 * std::min(clientWidth / (width * stretchX), clientHeight / (height * stretchY)));
  Scene after = sceneOf(errorSlot, object, self);
  // The window's size in page pixels at the stored zoom; what it has beyond the part is split
  // evenly between both sides. In that example 400 are shown across for a part of 200, so the
  // origin lies 100 left of it.
  double shownWidth = clientWidth / scaleX(after.view),
         shownHeight = clientHeight / scaleY(after.view);
  moveOrigin(errorSlot, object, after, std::llround(turned.left - (shownWidth - width) / 2),
             std::llround(turned.top - (shownHeight - height) / 2));
}

void updateScrollBars(ObjectRecord** errorSlot, ObjectRecord* object, const Scene& scene) {
  auto* window = reinterpret_cast<void*>(vxSendMeth(errorSlot, object, "getHWND"));
  if (isEmpty(scene.client)) return;
  VXWORD wanted =
      vx::fetchOwnProperty(errorSlot, object, "ScrollBars");  // 1 across, 2 down, 3 both
  VxSize rotated = scene.page.width ? rotatedSize(scene.page, scene.view.rotation) : VxSize{0, 0};
  struct Bar {
    int bar;
    int32_t side, client, origin;
    double scale;
    bool shown;
  };
  const Bar bars[] = {{VX_SB_HORZ, rotated.cx, scene.client.right - scene.client.left,
                       scene.view.originX, scaleX(scene.view), (wanted & 1) != 0},
                      {VX_SB_VERT, rotated.cy, scene.client.bottom - scene.client.top,
                       scene.view.originY, scaleY(scene.view), (wanted & 2) != 0}};
  for (const Bar& bar : bars) {
    // Capped so that the cast to int32_t below cannot overflow at a high zoom.
    double length = std::min(std::ceil(bar.side * bar.scale), 2.0e9);
    // The range is inclusive, hence length - 1. For 1000 page pixels at a scale of 2 and a window
    // of 200 it is 0 to 1999, and the furthest thumb position is 1800, which is originLimit's 900
    // times the scale.
    VxScrollInfo info{
        sizeof(VxScrollInfo),
        VX_SIF_RANGE | VX_SIF_PAGE | VX_SIF_POS,
        0,
        std::max(static_cast<int32_t>(length) - 1, 0),
        static_cast<uint32_t>(bar.client),
        static_cast<int32_t>(std::min<int64_t>(std::llround(bar.origin * bar.scale), INT32_MAX)),
        0};
    vxSetScrollInfo(window, bar.bar, &info, 1);
    // Visibility follows ScrollBars alone, even when the page fits the window, and is set after
    // the range.
    vxShowScrollBar(window, bar.bar, bar.shown ? 1 : 0);
  }
}

bool navigate(ObjectRecord** errorSlot, ObjectRecord* object, EngineSlice* self, VXWORD message,
              VXWORD wParam, VXWORD lParam) {
  Scene scene = sceneOf(errorSlot, object, self);
  if (!scene.page.width) return false;
  VxPoint at = pointOf(lParam);
  switch (message) {
    case kLeftDown:
      return buttonDown(errorSlot, object, self, scene, 1, at);
    case kRightDown:
      return buttonDown(errorSlot, object, self, scene, 2, at);
    case kLeftUp:
      return buttonUp(errorSlot, object, self, scene, 1, at);
    case kRightUp:
      return buttonUp(errorSlot, object, self, scene, 2, at);
    case kMouseMove:
      return mouseMove(errorSlot, object, self, scene, at);
    case kWheel:
    case kHorizontalWheel: {
      // The delta is the signed high word of wParam. Finer wheels send parts of a notch: -60 is
      // -0.5.
      double notches =
          static_cast<int16_t>(wParam >> 16 & 0xFFFF) / static_cast<double>(kWheelNotch);
      if (message == kWheel && (wParam & kControlKey)) {
        // The power makes notches multiply: at a step of 1.25, two notches up zoom by 1.5625 and
        // one down by 0.8. Control is tested first, so it wins over Shift.
        zoomAt(errorSlot, object, self, std::pow(zoomStep(errorSlot, object), notches), at);
      } else if (message == kHorizontalWheel || (wParam & kShiftKey)) {
        // A horizontal wheel's positive delta moves right; a wheel's moves up.
        scrollBy(errorSlot, object, scene,
                 (message == kHorizontalWheel ? notches : -notches) * kLine, 0);
      } else {
        scrollBy(errorSlot, object, scene, 0, -notches * kLine);
      }
      // Also true when the view is already at its limit and does not move.
      return true;
    }
    case kHorizontalScroll:
    case kVerticalScroll:
      scrollBar(errorSlot, object, scene, message == kHorizontalScroll, wParam);
      return true;
    default:
      return false;
  }
}

bool scrollKey(ObjectRecord** errorSlot, ObjectRecord* object, EngineSlice* self, VXWORD key) {
  Scene scene = sceneOf(errorSlot, object, self);
  // Page up and page down move by the window's full height.
  double page = scene.client.bottom - scene.client.top;
  switch (key) {
    case kKeyLeft:
      scrollBy(errorSlot, object, scene, -kLine, 0);
      return true;
    case kKeyRight:
      scrollBy(errorSlot, object, scene, kLine, 0);
      return true;
    case kKeyUp:
      scrollBy(errorSlot, object, scene, 0, -kLine);
      return true;
    case kKeyDown:
      scrollBy(errorSlot, object, scene, 0, kLine);
      return true;
    case kKeyPageUp:
      scrollBy(errorSlot, object, scene, 0, -page);
      return true;
    case kKeyPageDown:
      scrollBy(errorSlot, object, scene, 0, page);
      return true;
    case kKeyHome:
      // Home returns to the left edge as well as the top, whereas End keeps the horizontal
      // position and goes down only.
      moveOrigin(errorSlot, object, scene, 0, 0);
      return true;
    case kKeyEnd:
      moveOrigin(errorSlot, object, scene, scene.view.originX, INT32_MAX);
      return true;
    default:
      return false;
  }
}

void drawMarks(ObjectRecord** errorSlot, ObjectRecord* object, const EngineSlice* self, void* dc,
               const VxRect& area) {
  Scene scene = sceneOf(errorSlot, object, self);
  if (!scene.page.width || isEmpty(area)) return;
  // Marks are kept to the area just painted. Outside it an inverted mark is still on the screen,
  // and drawing it again would wipe it out.
  void* clip = vxCreateRectRgn(area.left, area.top, area.right, area.bottom);
  vxSelectClipRgn(dc, clip);
  auto* working =
      reinterpret_cast<const VxRect*>(vx::fetchOwnProperty(errorSlot, object, "WorkingRegion"));
  if (working && !isEmpty(*working))
    drawMark(dc, translate(scene.page, scene.view, *working, false),
             vx::fetchOwnProperty(errorSlot, object, "WorkingRegionStyle"));
  // The drag's box is in device points already and needs no translate, unlike the working region,
  // which is stored in page coordinates.
  const Drag& drag = self->drag;
  if ((drag.option == kZoomToRectangle || drag.option == kSelectRegion) && drag.moved)
    drawMark(dc, boxOf(drag), drag.boxStyle);
  // Removes clipping altogether; a clip region the DC had before the call is not put back.
  // Selecting a clip region copies it, so the handle is still this function's to delete.
  vxSelectClipRgn(dc, nullptr);
  vxDeleteObject(clip);
}

}  // namespace vexo::display
