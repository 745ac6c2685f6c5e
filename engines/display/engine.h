// Inside the display engine: its slice, what a paint or a move reads from
// its properties, and the moves of the view that the mouse, the keys and the
// scroll bars make (navigate.cpp).
#ifndef VEXO_ENGINES_DISPLAY_ENGINE_H
#define VEXO_ENGINES_DISPLAY_ENGINE_H

#include <vexo/classdef.h>

#include "engines/display/dispengine.h"

namespace vexo::display {

// The values of LeftButtonOption and RightButtonOption.
enum ButtonOption : VXWORD {
  kNoAction = 0,
  kZoomIn = 1,
  kZoomOut = 2,
  kZoomToRectangle = 3,
  kSelectRegion = 4,
  kPan = 5
};
// The values of the box styles and WorkingRegionStyle.
enum MarkStyle : VXWORD {
  kInvertedOutline = 0,
  kBlackOutline = 1,
  kRedOutline = 2,
  kInvertedFill = 3,
  kHidden = 4
};

// A button held down over the window.
struct Drag {
  VXWORD option;        // kNoAction when no button is held
  int32_t button;       // 1 left, 2 right
  VXWORD boxStyle;      // the button's mouse box style
  VxPoint anchor, at;   // device points where it went down and where it is
  VxPoint startOrigin;  // the view's origin when it went down
  bool moved;           // beyond a click
};

struct EngineSlice {
  // The page shown (the system allocator's), or null; its pixels are those
  // of `dib`, an owned packed DIB kept locked while shown, or, with `dib`
  // null, the linked image's, lent (vxReturnImagePixels gives them back).
  Page* page;
  VXHGLOBAL dib;
  Drag drag;
};

// What a paint or a move of the view reads.
struct Scene {
  Page page;  // width 0 without a page
  View view;
  VxRect client;  // empty without a window
};

Scene sceneOf(ObjectRecord** errorSlot, ObjectRecord* object, const EngineSlice* self);
float realOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name);
// The whole window is painted anew at the next paint.
void repaintAll(ObjectRecord** errorSlot, ObjectRecord* object);

// ---- Moves of the view (navigate.cpp) ----

// The largest origin that still fills the window with page (0 where the page
// is smaller than the window).
VxPoint originLimit(const Scene& scene);
// Shows the rotated page from `origin`, kept within 0 .. originLimit.
void moveOrigin(ObjectRecord** errorSlot, ObjectRecord* object, const Scene& scene, int64_t x,
                int64_t y);
// Multiplies the zoom by `factor`, keeping the page's point under the device
// point `at` where it is.
void zoomAt(ObjectRecord** errorSlot, ObjectRecord* object, const EngineSlice* self, double factor,
            VxPoint at);
// Zooms so that the page rectangle `region` fills the window, centred.
void zoomToRegion(ObjectRecord** errorSlot, ObjectRecord* object, const EngineSlice* self,
                  const VxRect& region);
// Tells the window the scroll range, page and position of the view, and
// whether ScrollBars asks for the bars.
void updateScrollBars(ObjectRecord** errorSlot, ObjectRecord* object, const Scene& scene);
// A window message of the mouse, the wheel or the scroll bars; true when the
// engine acted on it.
bool navigate(ObjectRecord** errorSlot, ObjectRecord* object, EngineSlice* self, VXWORD message,
              VXWORD wParam, VXWORD lParam);
// A key that scrolls (arrows, page up and down, home, end); true when it was one.
bool scrollKey(ObjectRecord** errorSlot, ObjectRecord* object, EngineSlice* self, VXWORD key);
// The working region and the box of a drag, drawn on the window DC within `area`.
void drawMarks(ObjectRecord** errorSlot, ObjectRecord* object, const EngineSlice* self, void* dc,
               const VxRect& area);

}  // namespace vexo::display

#endif
