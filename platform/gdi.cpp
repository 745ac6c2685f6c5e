#include "platform/gdi.h"

#include <algorithm>
#include <iterator>

#include "platform/handles.h"
#include "platform/windows.h"

namespace vexo::platform {
namespace {
struct DeviceContext {
  HWND window;
};

struct Brush {
  COLORREF color;
  bool hollow;
};

// Stock brushes live in static storage and are entered once, permanently.
Brush stockBrushes[] = {{RGB(255, 255, 255), false}, {RGB(192, 192, 192), false},
                        {RGB(128, 128, 128), false}, {RGB(64, 64, 64), false},
                        {RGB(0, 0, 0), false},       {0, true}};
HGDIOBJ stockHandles[std::size(stockBrushes)] = {};

Surface* targetOf(HDC dc) {
  auto* context = static_cast<DeviceContext*>(findHandle(dc, HandleKind::DeviceContext));
  return context ? windowSurface(context->window) : nullptr;
}
} // namespace

bool createSurface(Surface& surface, int32_t width, int32_t height, uint32_t fill) noexcept {
  surface = Surface{};
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      int64_t{width} * height > kMaxSurfacePixels)
    return false;
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto* pixels = static_cast<uint32_t*>(memAlloc(count * sizeof(uint32_t)));
  if (!pixels) return false;
  std::fill(pixels, pixels + count, fill);
  surface = Surface{width, height, pixels};
  return true;
}

void releaseSurface(Surface& surface) noexcept {
  memFree(surface.pixels);
  surface = Surface{};
}

HBRUSH CreateSolidBrush(COLORREF color) noexcept {
  auto* brush = static_cast<Brush*>(memAlloc(sizeof(Brush)));
  if (!brush) return nullptr;
  *brush = Brush{color & 0x00FFFFFF, false};
  void* handle = addHandle(HandleKind::Brush, brush);
  if (!handle) memFree(brush);
  return static_cast<HBRUSH>(handle);
}

HGDIOBJ GetStockObject(int index) noexcept {
  if (index < 0 || index >= static_cast<int>(std::size(stockBrushes))) return nullptr;
  if (!stockHandles[index])
    stockHandles[index] = addHandle(HandleKind::Brush, &stockBrushes[index], true);
  return stockHandles[index];
}

BOOL DeleteObject(HGDIOBJ object) noexcept {
  if (handleKind(object) == HandleKind::Brush) {
    if (isPermanentHandle(object)) return 1;
    memFree(removeHandle(object, HandleKind::Brush));
    return 1;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept {
  Surface* surface = targetOf(dc);
  auto* fill = static_cast<Brush*>(findHandle(brush, HandleKind::Brush));
  if (!surface || !fill || !rect) {
    SetLastError(rect ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (fill->hollow) return 1;
  int32_t left = std::max(rect->left, 0), top = std::max(rect->top, 0);
  int32_t right = std::min(rect->right, surface->width);
  int32_t bottom = std::min(rect->bottom, surface->height);
  uint32_t pixel = pixelOf(fill->color);
  for (int32_t y = top; y < bottom; ++y) {
    uint32_t* row = surface->pixels + static_cast<size_t>(y) * static_cast<size_t>(surface->width);
    std::fill(row + left, row + std::max(left, right), pixel);
  }
  return 1;
}

HDC createWindowDC(HWND window) noexcept {
  auto* context = static_cast<DeviceContext*>(memAlloc(sizeof(DeviceContext)));
  if (!context) return nullptr;
  context->window = window;
  void* handle = addHandle(HandleKind::DeviceContext, context);
  if (!handle) memFree(context);
  return static_cast<HDC>(handle);
}

HWND windowOfDC(HDC dc) noexcept {
  auto* context = static_cast<DeviceContext*>(findHandle(dc, HandleKind::DeviceContext));
  return context ? context->window : nullptr;
}

void releaseWindowDC(HDC dc) noexcept { memFree(removeHandle(dc, HandleKind::DeviceContext)); }

} // namespace vexo::platform
