// Windows as in-memory surfaces (platform/windows.h): each window's surface,
// update rectangle, scroll bars and drop flag behind its handle, then the
// host's side (vxHostCreateWindow and the rest), which reads a window's
// pixels and update area for the host that shows it. A handle that is not a
// live window fails the call.
#include "platform/windows.h"

#include <algorithm>

#include <vexo/surface.h>

#include "platform/handles.h"

namespace vexo::platform {
namespace {
// Pixels are 0x00RRGGBB words, as the shifts in vxHostReadWindowRGB take them apart; the top byte
// stays 0.
constexpr uint32_t kWhite = 0x00FFFFFF;

struct ScrollBar {
  int32_t min, max;  // min <= max
  uint32_t page;     // <= max - min + 1
  int32_t pos;       // min .. max - max(page - 1, 0)
  bool shown;
};

// Comes from zeroed memory with no constructor run, so all zeros must be a valid start: nothing to
// paint, no dropped files, both bars hidden with range 0 .. 0.
struct Window {
  Surface surface;
  // Has meaning only while `invalid` is true; validating leaves the old numbers here.
  RECT update;
  bool invalid;
  bool acceptsFiles;  // dropped files are offered to it
  ScrollBar bars[2];  // SB_HORZ, SB_VERT
};

Window* find(HWND window) { return static_cast<Window*>(findHandle(window, HandleKind::Window)); }

// For calls that report a dead handle through the last error; `find` leaves reporting to its
// caller.
Window* findOrFail(HWND window) {
  Window* found = find(window);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

RECT clientOf(const Window& window) {
  return RECT{0, 0, window.surface.width, window.surface.height};
}

// Inverted rectangles count as empty too, which is how `intersect` shows that two rectangles do
// not meet.
bool isEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// Columns 0 .. 10 and 20 .. 30 give left 20 and right 10, so test the result with `isEmpty` before
// using it.
RECT intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool covers(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}
}  // namespace

BOOL IsWindow(HWND window) noexcept { return find(window) != nullptr; }

BOOL GetClientRect(HWND window, RECT* rect) noexcept {
  Window* found = findOrFail(window);
  if (!found || !rect) return 0;
  *rect = clientOf(*found);
  return 1;
}

HDC GetDC(HWND window) noexcept {
  if (!findOrFail(window)) return nullptr;
  return createWindowDC(window);
}

int ReleaseDC(HWND window, HDC dc) noexcept {
  // A null window is refused first, so it cannot match a null answer from windowOfDC. The window
  // itself is not looked up, because its DCs may outlive it.
  if (!window || windowOfDC(dc) != window) return 0;
  releaseWindowDC(dc);
  return 1;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) noexcept {
  Window* found = findOrFail(window);
  if (!found) return 0;
  // Clipping comes before the merge, so the update area never reaches outside the client area.
  RECT added = intersect(rect ? *rect : clientOf(*found), clientOf(*found));
  // A rectangle wholly outside the client area succeeds but must not reach the merge, where its
  // edges would stretch the box.
  if (isEmpty(added)) return 1;
  // With nothing pending, `update` holds stale numbers and is replaced, not merged.
  if (!found->invalid) {
    found->update = added;
  } else {
    // (0, 0, 10, 10) and (20, 20, 30, 30) become (0, 0, 30, 30), including corners that neither of
    // them covers.
    found->update = RECT{
        std::min(found->update.left, added.left), std::min(found->update.top, added.top),
        std::max(found->update.right, added.right), std::max(found->update.bottom, added.bottom)};
  }
  found->invalid = true;
  return 1;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL) noexcept {
  Window* found = findOrFail(window);
  if (!found) return 0;
  // The stale rectangle of a validated window is not shown; the caller gets zeros.
  if (rect) *rect = found->invalid ? found->update : RECT{};
  return found->invalid;
}

BOOL ValidateRect(HWND window, const RECT* rect) noexcept {
  Window* found = findOrFail(window);
  if (!found) return 0;
  // With (0, 0, 10, 10) pending, validating (0, 0, 10, 5) changes nothing, since the half left
  // over is not tracked.
  if (!rect || covers(*rect, found->update)) found->invalid = false;
  return 1;
}

BOOL DragAcceptFiles(HWND window, BOOL accept) noexcept {
  Window* found = findOrFail(window);
  if (!found) return 0;
  found->acceptsFiles = accept != 0;
  return 1;
}

namespace {
// Understood by ShowScrollBar alone; `barOf` refuses it, so the other calls take one bar at a
// time.
constexpr int kBothBars = 3;

// The bar number is used directly as the index into `bars`, hence the check. A dead window sets
// the last error; a bad bar number only gives null.
ScrollBar* barOf(HWND window, int bar) {
  Window* found = findOrFail(window);
  if (!found || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &found->bars[bar];
}

// Puts the page and the position back inside the range.
void keepInRange(ScrollBar& bar) {
  // Needs 64 bits: a range from INT32_MIN to INT32_MAX has 2^32 values. The span is at least 1
  // because min <= max.
  int64_t span = int64_t{bar.max} - bar.min + 1;
  if (bar.page > span) bar.page = static_cast<uint32_t>(span);
  // Range 0 .. 99 with page 10 gives 99 - 9 = 90 as the last position. Pages 0 and 1 both allow
  // the position to reach max.
  int64_t last = int64_t{bar.max} - std::max<int64_t>(int64_t{bar.page} - 1, 0);
  bar.pos =
      static_cast<int32_t>(std::clamp<int64_t>(bar.pos, bar.min, std::max<int64_t>(last, bar.min)));
}
}  // namespace

// All the named parts are stored before the single `keepInRange`, so a new position is judged
// against the new range and page. With range 0 .. 99 and page 10, asking for 95 stores and answers
// 90.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL) noexcept {
  ScrollBar* held = barOf(window, bar);
  if (!held || !info) return 0;
  if (info->fMask & SIF_RANGE) {
    held->min = info->nMin;
    // An nMax below nMin collapses the range to the single value nMin, keeping min <= max.
    held->max = std::max(info->nMin, info->nMax);
  }
  if (info->fMask & SIF_PAGE) held->page = info->nPage;
  if (info->fMask & SIF_POS) held->pos = info->nPos;
  // Runs whatever the mask names, since a narrower range or larger page can also push the held
  // position out.
  keepInRange(*held);
  return held->pos;
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) noexcept {
  ScrollBar* held = barOf(window, bar);
  if (!held || !info) return 0;
  if (info->fMask & SIF_RANGE) {
    info->nMin = held->min;
    info->nMax = held->max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = held->page;
  if (info->fMask & SIF_POS) info->nPos = held->pos;
  // No separate drag position is kept, so the track position is the held one.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = held->pos;
  return 1;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) noexcept {
  // The first failure stops the pair: on a dead window the vertical bar is not tried.
  if (bar == kBothBars)
    return ShowScrollBar(window, SB_HORZ, show) && ShowScrollBar(window, SB_VERT, show);
  ScrollBar* held = barOf(window, bar);
  if (!held) return 0;
  held->shown = show != 0;
  return 1;
}

BOOL IsScrollBarShown(HWND window, int bar) noexcept {
  ScrollBar* held = barOf(window, bar);
  return held && held->shown;
}

// On success the handle table holds the only pointer to the Window, until DestroyWindow takes it
// back. Each failure undoes the steps already done.
HWND createWindowSurface(int32_t width, int32_t height) noexcept {
  auto* window = static_cast<Window*>(memAllocZero(sizeof(Window)));
  if (!window) return nullptr;
  if (createSurface(window->surface, width, height, kWhite)) {
    if (void* handle = addHandle(HandleKind::Window, window)) return handle;
    releaseSurface(window->surface);
  }
  memFree(window);
  return nullptr;
}

BOOL DestroyWindow(HWND window) noexcept {
  // The handle is removed before anything is freed, so no lookup can reach the freed Window, and a
  // second call fails with ERROR_INVALID_HANDLE.
  auto* found = static_cast<Window*>(removeHandle(window, HandleKind::Window));
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  releaseSurface(found->surface);
  memFree(found);
  return 1;
}

// Points into the Window itself, so it is valid only until DestroyWindow.
Surface* windowSurface(HWND window) noexcept {
  Window* found = find(window);
  return found ? &found->surface : nullptr;
}

}  // namespace vexo::platform

namespace pf = vexo::platform;

VX_API void* vxHostCreateWindow(int32_t width, int32_t height) noexcept {
  return pf::createWindowSurface(width, height);
}
VX_API int vxHostDestroyWindow(void* window) noexcept { return pf::DestroyWindow(window); }

VX_API int vxHostWindowSize(const void* window, int32_t* width, int32_t* height) noexcept {
  const pf::Surface* surface = pf::windowSurface(const_cast<void*>(window));
  if (!surface) return 0;
  if (width) *width = surface->width;
  if (height) *height = surface->height;
  return 1;
}

VX_API uint32_t vxHostWindowPixel(const void* window, int32_t x, int32_t y) noexcept {
  const pf::Surface* surface = pf::windowSurface(const_cast<void*>(window));
  // Negative coordinates must be refused here, as the casts below would turn them into huge
  // indexes.
  if (!surface || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return VX_NO_PIXEL;
  // Rows lie end to end without padding: in a window 100 wide, (5, 2) is pixel 205.
  return surface->pixels[static_cast<size_t>(y) * static_cast<size_t>(surface->width) +
                         static_cast<size_t>(x)];
}

VX_API int vxHostReadWindowRGB(const void* window, uint8_t* rgb, size_t size) noexcept {
  const pf::Surface* surface = pf::windowSurface(const_cast<void*>(window));
  if (!surface || !rgb) return 0;
  size_t count = static_cast<size_t>(surface->width) * static_cast<size_t>(surface->height);
  // Dividing the size avoids overflow in count * 3. A 4 by 2 window needs 24 bytes: with 23, 23 /
  // 3 = 7 is below 8 and the call fails.
  if (size / 3 < count) return 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t pixel = surface->pixels[i];
    // Red goes first: 0x00112233 is written as 0x11, 0x22, 0x33.
    rgb[3 * i] = static_cast<uint8_t>(pixel >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixel >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixel);
  }
  return 1;
}

// Lends the window's own pixels, not a copy: later drawing shows through, and the pointer ends
// with the window.
VX_API const uint32_t* vxHostWindowPixels(const void* window, int32_t* width,
                                          int32_t* height) noexcept {
  const pf::Surface* surface = pf::windowSurface(const_cast<void*>(window));
  if (!surface) return nullptr;
  if (width) *width = surface->width;
  if (height) *height = surface->height;
  return surface->pixels;
}

VX_API int vxHostWindowUpdateRect(void* window, int32_t* rect, int validate) noexcept {
  pf::RECT update{};
  // Read before validating, so the host still learns what to paint. For a dead window `update`
  // stays zero and the answer is 0, the same as for nothing pending.
  int invalid = pf::GetUpdateRect(window, &update, 0);
  if (rect) {
    rect[0] = update.left;
    rect[1] = update.top;
    rect[2] = update.right;
    rect[3] = update.bottom;
  }
  if (validate) pf::ValidateRect(window, nullptr);
  return invalid;
}

VX_API int vxHostWindowScrollBar(void* window, int bar, int32_t* range) noexcept {
  pf::SCROLLINFO info{sizeof(pf::SCROLLINFO), pf::SIF_ALL, 0, 0, 0, 0, 0};
  if (!pf::GetScrollInfo(window, bar, &info)) return 0;
  if (range) {
    range[0] = info.nMin;
    range[1] = info.nMax;
    // The page is unsigned and can exceed INT32_MAX when the range is very wide, so it is capped
    // to fit the signed slot.
    range[2] = static_cast<int32_t>(std::min<uint32_t>(info.nPage, INT32_MAX));
    range[3] = info.nPos;
  }
  return pf::IsScrollBarShown(window, bar);
}

VX_API int vxHostWindowAcceptsFiles(const void* window) noexcept {
  const auto* found =
      static_cast<const pf::Window*>(pf::findHandle(window, pf::HandleKind::Window));
  return found && found->acceptsFiles ? 1 : 0;
}

VX_API void* vxHostGetDC(void* window) noexcept { return pf::GetDC(window); }
VX_API int vxHostReleaseDC(void* window, void* dc) noexcept {
  return pf::ReleaseDC(window, static_cast<pf::HDC>(dc));
}
