// vexo view: the container of the typical road. It matchmakes a file reader
// and a display from the shipped protocols file, links the display to the
// reader's "ImageData" by FQN, and shows a page in a window: an in-memory
// one whose pixels become a PNG file, or a desktop window (view_gtk.cpp).
#ifndef VEXO_TOOLS_VEXO_VIEW_H
#define VEXO_TOOLS_VEXO_VIEW_H

#include <cstdint>

#include <vexo/kernel.h>

#include "tools/vexo/road.h"

namespace vexo::tool {

struct ViewRequest {
  const char* file = nullptr;
  const char* output = nullptr;
  bool png = true;  // the output's format: PNG, else BMP
  bool window = false;
  int32_t page = 1;
  float zoom = 100;
  bool zoomGiven = false;  // else a desktop window fits a page larger than the screen to it
  int32_t rotation = 0;
  bool hasRegion = false;
  int32_t region[4] = {};  // left, top, right, bottom in page pixels
  bool gray = false;
  int32_t width = 0, height = 0;  // 0: the size of what is shown
};

// The road and the window the display paints into. Every step reports its
// failure on standard error.
class VEXO_TOOL_SHARED ViewRoad : public Road {
 public:
  ViewRoad() : Road("view") {}
  ~ViewRoad();
  ViewRoad(const ViewRoad&) = delete;
  ViewRoad& operator=(const ViewRoad&) = delete;

  // Matchmakes, loads the page, links and sizes the window; false when any
  // step failed (the reason is printed).
  bool open(const ViewRequest& request);
  // Paints the whole window; false when the display reported an error.
  bool paint();
  // The window's size, in pixels.
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  void* window() const { return window_; }
  // Another window of that size for the display (the desktop window resized).
  bool resize(int32_t width, int32_t height);
  // Shows the request's zoom, rotation and region, its top-left moved by
  // (scrollX, scrollY) pixels of the turned page; false when the region is
  // outside the page. `shownWidth` and `shownHeight` get the device size of
  // what is shown.
  bool setView(const ViewRequest& request, int32_t scrollX, int32_t scrollY, int32_t& shownWidth,
               int32_t& shownHeight);

 private:
  // The current page's size; false when the request's region leaves it.
  bool pageSize(const ViewRequest& request, int32_t& width, int32_t& height);

  void* window_ = nullptr;
  int32_t width_ = 0, height_ = 0;
};

// Connects to the desktop; false, with the reason printed, when there is none.
bool openDesktop();
// The desktop window over a road: runs until the window is closed. The exit
// status of the command.
int showWindow(ViewRoad& road, const ViewRequest& request);

// The entry points of the desktop window module behind the two above.
extern "C" bool vexoWindowOpenDesktop() noexcept;
extern "C" int vexoWindowShow(ViewRoad* road, const ViewRequest* request) noexcept;

}  // namespace vexo::tool

#endif
