// GDI (platform/gdi.h): surfaces, objects, bitmaps, device contexts,
// mapping modes, clip regions, drawing, documents and window DCs, in that
// order. Every call resolves its handles through platform/handles.h first
// and fails on one that is not live; the copies between surfaces are the
// raster unit's (platform/raster.cpp).
#include "platform/gdi.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/gdi_objects.h"
#include "platform/handles.h"
#include "platform/windows.h"

namespace vexo::platform {
namespace {
// Implements a small GDI in memory, with drawing done on 32-bit pixel surfaces. Handles lead to
// heap bodies or to permanent static ones, and a device context holds handles of its brush, pen
// and bitmap along with its mapping, clip and ROP2 mode. Drawing calls resolve the context, map
// logical coordinates to device pixels, clip them and mix colours into the surface of a bitmap or
// window. Selection marks on the objects keep DeleteObject from freeing what a context still uses,
// so contexts must unselect before they go. Printer contexts pass finished pages to a sink that
// they release when deleted.
constexpr int kScreenDpi = 96;
// The page colour of printer DCs, already in pixel form, so it does not go through pixelOf.
constexpr uint32_t kWhitePixel = 0x00FFFFFF;

// Stock objects live in static storage and are entered once, permanently.
Brush stockBrushes[] = {{RGB(255, 255, 255), false, 0}, {RGB(192, 192, 192), false, 0},
                        {RGB(128, 128, 128), false, 0}, {RGB(64, 64, 64), false, 0},
                        {RGB(0, 0, 0), false, 0},       {0, true, 0}};
// The order is part of the interface: GetStockObject indexes these tables directly, with the pens
// following the brushes.
Pen stockPens[] = {
    {PS_SOLID, 0, RGB(255, 255, 255), 0}, {PS_SOLID, 0, RGB(0, 0, 0), 0}, {PS_NULL, 0, 0, 0}};
// Six brushes and three pens make nine: indices 0 to 5 are brushes and 6 to 8 are pens.
constexpr int kStockCount = static_cast<int>(std::size(stockBrushes) + std::size(stockPens));
// Filled on first request by GetStockObject; null means not yet entered.
HGDIOBJ stockHandles[kStockCount] = {};

// The 1 x 1 monochrome bitmap every memory DC starts with; shared, so it is
// never marked as selected.
uint32_t monoPixel = 0;
// Its surface and format are set in stockMonoBitmap, so get at it through that function first.
Bitmap monoBitmap{};
HBITMAP monoHandle = nullptr;

// Copies `value` to the heap and enters it in the handle table. On failure the copy is freed, but
// whatever `value` points to, such as a bitmap's pixels, still belongs to the caller. When the
// allocation fails, `*handle` is not written, so callers start it at null.
template <typename T>
T* newBody(HandleKind kind, const T& value, void** handle) {
  auto* body = static_cast<T*>(memAlloc(sizeof(T)));
  if (!body) return nullptr;
  *body = value;
  *handle = addHandle(kind, body);
  if (!*handle) {
    memFree(body);
    return nullptr;
  }
  return body;
}

// Builds the shared bitmap on first use and enters it as permanent. If no handle can be had,
// monoHandle stays null and the next call tries again.
HBITMAP stockMonoBitmap() {
  if (!monoHandle) {
    monoBitmap.surface = Surface{1, 1, &monoPixel};
    defaultFormat(monoBitmap.format, 1);
    monoHandle = static_cast<HBITMAP>(addHandle(HandleKind::Bitmap, &monoBitmap, true));
  }
  return monoHandle;
}

// The lookup for calls that report a bad handle through the last error; findDC is the silent one.
DeviceContext* findOrFail(HDC dc) {
  DeviceContext* context = findDC(dc);
  if (!context) SetLastError(ERROR_INVALID_HANDLE);
  return context;
}

Bitmap* findBitmap(HGDIOBJ object) {
  return static_cast<Bitmap*>(findHandle(object, HandleKind::Bitmap));
}

// Frees the pixels, the DIB buffer and the body. dibBits is set just for bitmaps from
// CreateDIBSection. The handle must have been removed already, or it would lead to freed memory.
void releaseBitmap(Bitmap* bitmap) {
  releaseSurface(bitmap->surface);
  memFree(bitmap->dibBits);
  memFree(bitmap);
}

// Selection counts keep a selected object from being deleted.
template <typename T>
void swapSelection(HGDIOBJ previous, HGDIOBJ next, HandleKind kind) {
  // The old object is counted down before the new one is counted up, so selecting the same object
  // again goes from 1 to 0 and back to 1. The test for zero keeps the count from wrapping.
  if (auto* old = static_cast<T*>(findHandle(previous, kind)); old && old->selections)
    --old->selections;
  if (auto* now = static_cast<T*>(findHandle(next, kind))) ++now->selections;
}

// Must run before a DC's body is removed; otherwise its brush, pen and bitmap would remain marked
// as selected and DeleteObject would refuse them for good. The shared bitmap is skipped because it
// is never marked.
void unselectAll(DeviceContext& context) {
  swapSelection<Brush>(context.brush, nullptr, HandleKind::Brush);
  swapSelection<Pen>(context.pen, nullptr, HandleKind::Pen);
  if (Bitmap* bitmap = bitmapOfDC(context); bitmap && bitmap != &monoBitmap)
    bitmap->selectedInto = nullptr;
}

// Selections are counted here and not in freshDC, so a context that never gets a handle leaves no
// counts behind. On null, the caller still owns the bitmap and the sink it put into `value`.
HDC newDC(const DeviceContext& value) {
  void* handle = nullptr;
  if (!newBody(HandleKind::DeviceContext, value, &handle)) return nullptr;
  // Looks up the stored copy, as `value` is just the caller's template.
  auto* context = findDC(static_cast<HDC>(handle));
  swapSelection<Brush>(nullptr, context->brush, HandleKind::Brush);
  swapSelection<Pen>(nullptr, context->pen, HandleKind::Pen);
  return static_cast<HDC>(handle);
}

DeviceContext freshDC(DcKind kind) {
  DeviceContext context{};
  context.kind = kind;
  context.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  context.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  context.rop2 = R2_COPYPEN;
  context.stretchMode = BLACKONWHITE;
  context.mapMode = MM_TEXT;
  // Extents of 1 make scaling the identity and keep the divisors of toDevice and DPtoLP away from
  // zero.
  context.windowExt = context.viewportExt = SIZE{1, 1};
  return context;
}

// Multiplies, then divides rounding to the nearest, with halves going away from zero. 5 * 1 / 2
// gives (5 + 1) / 2 = 3, and -5 gives -3, so both sides of an origin behave alike. The denominator
// must not be zero, which setExtent sees to.
int64_t mulDivRound(int64_t value, int64_t numerator, int64_t denominator) {
  int64_t product = value * numerator;
  int64_t half = (denominator < 0 ? -denominator : denominator) / 2;
  bool negative = (product < 0) != (denominator < 0);
  int64_t magnitude = (product < 0 ? -product : product) + half;
  int64_t quotient = magnitude / (denominator < 0 ? -denominator : denominator);
  return negative ? -quotient : quotient;
}

// Saturates instead of wrapping, so a point far outside stays on its own side: 3000000000 becomes
// 2147483647.
int32_t clampToInt(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Each pixel of the rectangle (device coordinates) mixed with `color` by a
// ROP2 mode.
void mixRect(Surface& surface, const RECT& area, uint32_t color, int rop2) {
  // The mode less one is a truth table with one bit for each combination of colour and old pixel.
  // Mode 7 gives 6 = 2 + 4: the result has the bits set in exactly one of the two, an exclusive
  // or. The area must already be clipped to the surface, as nothing here checks bounds.
  unsigned table = static_cast<unsigned>(rop2 - 1);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint32_t* row = surface.pixels + static_cast<size_t>(y) * static_cast<size_t>(surface.width);
    // Copying does not depend on the old pixel, so the row can be filled without reading it.
    if (rop2 == R2_COPYPEN) {
      std::fill(row + area.left, row + area.right, color);
      continue;
    }
    for (int32_t x = area.left; x < area.right; ++x) {
      uint32_t d = row[x], result = 0;
      if (table & 1) result |= ~color & ~d;
      if (table & 2) result |= ~color & d;
      if (table & 4) result |= color & ~d;
      if (table & 8) result |= color & d;
      // The complements set the unused top byte, which is cleared again here.
      row[x] = result & 0x00FFFFFF;
    }
  }
}

// Mapping changes: the DC, or null (and the error set).
DeviceContext* forMapping(HDC dc) { return findOrFail(dc); }

// Shared by the window and viewport origins, with `field` saying which. The old value is stored
// before the change.
BOOL setPoint(HDC dc, POINT DeviceContext::*field, int x, int y, POINT* previous) {
  DeviceContext* context = forMapping(dc);
  if (!context) return 0;
  if (previous) *previous = context->*field;
  context->*field = POINT{x, y};
  return 1;
}

BOOL setExtent(HDC dc, SIZE DeviceContext::*field, int x, int y, SIZE* previous) {
  DeviceContext* context = forMapping(dc);
  if (!context) return 0;
  if (previous) *previous = context->*field;
  // Outside MM_ANISOTROPIC the call succeeds and reports the old extent but changes nothing, which
  // keeps the 1 to 1 scale of MM_TEXT.
  if (context->mapMode != MM_ANISOTROPIC) return 1;
  // Window extents are the divisors in toDevice and viewport extents those in DPtoLP, so neither
  // may be zero. Negative ones are allowed and flip the axis.
  if (x == 0 || y == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  context->*field = SIZE{x, y};
  return 1;
}

template <typename T>
BOOL getField(HDC dc, T DeviceContext::*field, T* out) {
  DeviceContext* context = forMapping(dc);
  if (!context || !out) return 0;
  *out = context->*field;
  return 1;
}

// Corners may come in either order; the stored rectangle has left <= right and top <= bottom. Null
// when the body or its handle cannot be made.
HRGN newRegion(RECT rect) {
  void* handle = nullptr;
  newBody(HandleKind::Region, Region{normalizedRect(rect)}, &handle);
  return static_cast<HRGN>(handle);
}

int endJob(DeviceContext& context) {
  if (!context.docOpen) return 0;
  // Cleared before the sink is called, so that DeleteDC does not abort a document whose end was
  // already attempted, even if that failed.
  context.docOpen = false;
  return context.sink.endDoc(context.sink.context) ? 1 : 0;
}
}  // namespace

// ---- Shared with the raster unit ----

DeviceContext* findDC(HDC dc) noexcept {
  return static_cast<DeviceContext*>(findHandle(dc, HandleKind::DeviceContext));
}

// Null for window DCs, which draw on the surface of their window and hold no bitmap.
Bitmap* bitmapOfDC(const DeviceContext& context) noexcept {
  return context.kind == DcKind::Window ? nullptr : findBitmap(context.bitmap);
}

// The pointer leads into the bitmap or window itself, so fetch it for each operation and do not
// keep it. Null must be handled by the caller.
Surface* surfaceOfDC(const DeviceContext& context) noexcept {
  if (context.kind == DcKind::Window) return windowSurface(context.window);
  Bitmap* bitmap = bitmapOfDC(context);
  return bitmap ? &bitmap->surface : nullptr;
}

// Takes away the window origin, scales by viewport over window extent and adds the viewport
// origin. With origin 10, extents 100 and 200 and viewport origin 5, x = 60 gives 50 * 200 / 100 +
// 5 = 105. The sums are done in 64 bits and clamped at the end.
POINT toDevice(const DeviceContext& context, POINT point) noexcept {
  // In MM_TEXT the extents are 1, so just the origins matter and the division is saved.
  if (context.mapMode == MM_TEXT)
    return POINT{clampToInt(int64_t{point.x} - context.windowOrg.x + context.viewportOrg.x),
                 clampToInt(int64_t{point.y} - context.windowOrg.y + context.viewportOrg.y)};
  int64_t x = mulDivRound(int64_t{point.x} - context.windowOrg.x, context.viewportExt.cx,
                          context.windowExt.cx);
  int64_t y = mulDivRound(int64_t{point.y} - context.windowOrg.y, context.viewportExt.cy,
                          context.windowExt.cy);
  return POINT{clampToInt(x + context.viewportOrg.x), clampToInt(y + context.viewportOrg.y)};
}

// Maps the two corners and not the size, so rectangles that touch in logical units also touch in
// pixels. At half scale, 0 to 5 and 5 to 10 both have their common edge at 3. Negative extents
// give swapped corners, which callers put right with normalizedRect.
RECT deviceRect(const DeviceContext& context, int x, int y, int width, int height) noexcept {
  POINT first = toDevice(context, POINT{x, y});
  POINT last =
      toDevice(context, POINT{clampToInt(int64_t{x} + width), clampToInt(int64_t{y} + height)});
  return RECT{first.x, first.y, last.x, last.y};
}

// Rectangles that do not meet give a reversed result: 0 to 10 with 20 to 30 yields left 20 and
// right 10. isEmptyRect recognises that. Do not normalise such a result, or the gap between the
// two would become a real area.
RECT intersectRects(const RECT& a, const RECT& b) noexcept {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

RECT normalizedRect(RECT rect) noexcept {
  if (rect.left > rect.right) std::swap(rect.left, rect.right);
  if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
  return rect;
}

// Right and bottom are exclusive, so equal edges enclose no pixel, and reversed ones count as
// empty too.
bool isEmptyRect(const RECT& rect) noexcept {
  return rect.right <= rect.left || rect.bottom <= rect.top;
}

// The area that drawing may touch, in device pixels: the surface, cut by the clip if there is one.
// It can be empty or reversed, so test it before use.
RECT drawableArea(const DeviceContext& context, const Surface& surface) noexcept {
  RECT bounds{0, 0, surface.width, surface.height};
  return context.clipped ? intersectRects(bounds, context.clip) : bounds;
}

// ---- Surfaces ----

bool createSurface(Surface& surface, int32_t width, int32_t height, uint32_t fill) noexcept {
  // Emptied first, so that after a failure the caller holds a surface with nothing to free.
  surface = Surface{};
  // The product is formed in 64 bits because two permitted sides could overflow an int when
  // multiplied.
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

// Leaves the surface empty, so no pointer to the freed pixels remains.
void releaseSurface(Surface& surface) noexcept {
  memFree(surface.pixels);
  surface = Surface{};
}

// ---- Objects ----

HBRUSH CreateSolidBrush(COLORREF color) noexcept {
  void* handle = nullptr;
  // The top byte of a COLORREF is not part of the colour and is dropped.
  newBody(HandleKind::Brush, Brush{color & 0x00FFFFFF, false, 0}, &handle);
  return static_cast<HBRUSH>(handle);
}

HPEN CreatePen(int style, int width, COLORREF color) noexcept {
  bool known = style == PS_SOLID || style == PS_DASH || style == PS_DOT || style == PS_NULL;
  // Width 0 is allowed; Rectangle draws it one pixel wide.
  if (!known || width < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* handle = nullptr;
  newBody(HandleKind::Pen, Pen{style, width, color & 0x00FFFFFF, 0}, &handle);
  return static_cast<HPEN>(handle);
}

// Each stock object is entered in the handle table on first request, and later calls return the
// same handle. Index 6 is the first pen, stockPens[0].
HGDIOBJ GetStockObject(int index) noexcept {
  if (index < 0 || index >= kStockCount) return nullptr;
  if (!stockHandles[index]) {
    constexpr int brushes = static_cast<int>(std::size(stockBrushes));
    stockHandles[index] = index < brushes
                              ? addHandle(HandleKind::Brush, &stockBrushes[index], true)
                              : addHandle(HandleKind::Pen, &stockPens[index - brushes], true);
  }
  return stockHandles[index];
}

// Refuses an object that is selected into a DC, so no context is left with a handle to freed
// memory. Regions need no such test, as SelectClipRgn copies their rectangle. Device contexts are
// turned away too and go through DeleteDC or releaseWindowDC.
BOOL DeleteObject(HGDIOBJ object) noexcept {
  HandleKind kind = handleKind(object);
  if (kind != HandleKind::Brush && kind != HandleKind::Pen && kind != HandleKind::Bitmap &&
      kind != HandleKind::Region) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Permanent objects live in static storage and must not reach memFree, so deleting one succeeds
  // without doing anything.
  if (isPermanentHandle(object)) return 1;
  void* found = findHandle(object, kind);
  bool selected = (kind == HandleKind::Brush && static_cast<Brush*>(found)->selections) ||
                  (kind == HandleKind::Pen && static_cast<Pen*>(found)->selections) ||
                  (kind == HandleKind::Bitmap && static_cast<Bitmap*>(found)->selectedInto);
  if (selected) return 0;
  // The handle goes first and the body after, so no live handle points to freed memory.
  void* body = removeHandle(object, kind);
  if (kind == HandleKind::Bitmap)
    releaseBitmap(static_cast<Bitmap*>(body));
  else
    memFree(body);
  return 1;
}

int GetObjectA(HGDIOBJ object, int size, void* out) noexcept {
  // Follows one rule for the three descriptions: a null `out` asks for the size needed, a buffer
  // that is too small gets nothing and returns 0, and otherwise the size copied is returned.
  auto copy = [&](const auto& description) {
    int needed = static_cast<int>(sizeof(description));
    if (!out) return needed;
    if (size < needed) return 0;
    std::memcpy(out, &description, sizeof(description));
    return needed;
  };
  if (Bitmap* bitmap = findBitmap(object)) {
    // Lines are rounded up to whole 16-bit words: 3 pixels of 24 bits are 72 bits, and (72 + 15) /
    // 16 * 2 = 10 bytes.
    int32_t lineBytes = (bitmap->surface.width * bitmap->format.bits + 15) / 16 * 2;
    return copy(BITMAP{0, bitmap->surface.width, bitmap->surface.height, lineBytes, 1,
                       bitmap->format.bits, bitmap->dibBits});
  }
  if (auto* pen = static_cast<Pen*>(findHandle(object, HandleKind::Pen)))
    return copy(LOGPEN{static_cast<uint32_t>(pen->style), POINT{pen->width, 0}, pen->color});
  if (auto* brush = static_cast<Brush*>(findHandle(object, HandleKind::Brush)))
    return copy(LOGBRUSH{brush->hollow ? 1u : 0u, brush->color, 0});
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

// ---- Bitmaps ----

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                     const void* bits) noexcept {
  if (planes != 1 || !isDibBitCount(bitsPerPixel)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Bitmap value{};
  defaultFormat(value.format, static_cast<uint16_t>(bitsPerPixel));
  if (!createSurface(value.surface, width, height, 0)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bits) {
    auto* lines = static_cast<const uint8_t*>(bits);
    // The same rounding to 16-bit words as in GetObjectA, so `bits` must hold height lines of this
    // length. The first line is the top row.
    size_t stride = (static_cast<size_t>(width) * bitsPerPixel + 15) / 16 * 2;
    for (int32_t y = 0; y < height; ++y)
      decodeLine(value.format, lines + stride * static_cast<size_t>(y), 0, width,
                 value.surface.pixels + static_cast<size_t>(y) * static_cast<size_t>(width));
  }
  void* handle = nullptr;
  // newBody frees just its own copy of the structure, so the pixels are released here.
  if (!newBody(HandleKind::Bitmap, value, &handle)) releaseSurface(value.surface);
  return static_cast<HBITMAP>(handle);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context || width < 0 || height < 0) return nullptr;
  // A size of zero gives a 1 x 1 monochrome bitmap instead of a failure.
  if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
  Bitmap* selected = bitmapOfDC(*context);
  // A memory DC passes on the depth of its selected bitmap. A fresh one still holds the monochrome
  // stock bitmap, so its compatible bitmap is monochrome too; windows and printers use 32 bits.
  unsigned bits = context->kind == DcKind::Memory && selected ? selected->format.bits : 32;
  return CreateBitmap(width, height, 1, bits, nullptr);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits, void* section,
                         DWORD offset) noexcept {
  // Cleared before anything can fail, so the caller never sees an old pointer after a null result.
  if (bits) *bits = nullptr;
  Bitmap value{};
  if ((dc && !findDC(dc)) || usage != DIB_RGB_COLORS || section || offset ||
      !formatOfInfo(info, value.format)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int32_t width = info->bmiHeader.biWidth;
  int32_t height =
      info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  if (!createSurface(value.surface, width, height, 0)) return nullptr;
  // A negative height means that the first line in memory is the top row; the surface itself gets
  // the positive height.
  value.topDown = info->bmiHeader.biHeight < 0;
  // The caller writes to this buffer in the DIB's own format, while drawing uses the 32-bit
  // surface. The bitmap owns both, and releaseBitmap frees them together.
  value.dibBits = static_cast<uint8_t*>(memAllocZero(
      lineBytesOf(static_cast<uint64_t>(width), value.format.bits) * static_cast<size_t>(height)));
  void* handle = nullptr;
  if (value.dibBits) newBody(HandleKind::Bitmap, value, &handle);
  // Reached without a handle both when the buffer could not be had and when newBody failed, so one
  // cleanup serves the two.
  if (!handle) {
    releaseSurface(value.surface);
    memFree(value.dibBits);
    return nullptr;
  }
  // newBody stored a copy, so the bitmap is fetched through its handle; refreshing `value` would
  // leave the stored one unchanged.
  refreshBitmap(*findBitmap(handle));
  if (bits) *bits = value.dibBits;
  return static_cast<HBITMAP>(handle);
}

// ---- Device contexts ----

HDC CreateCompatibleDC(HDC dc) noexcept {
  // A null `dc` is accepted, but a handle that is given must be live.
  if (dc && !findOrFail(dc)) return nullptr;
  DeviceContext context = freshDC(DcKind::Memory);
  context.bitmap = stockMonoBitmap();
  return context.bitmap ? newDC(context) : nullptr;
}

// Takes over the sink at once: it is released here on failure and by DeleteDC later, so the caller
// must not release it in either case. The page bitmap likewise belongs to the DC.
HDC createPrinterDC(const PrinterPage& page, const PrintSink& sink) noexcept {
  DeviceContext context = freshDC(DcKind::Printer);
  context.page = page;
  context.sink = sink;
  context.bitmap = CreateBitmap(page.width, page.height, 1, 32, nullptr);
  HDC dc = context.bitmap ? newDC(context) : nullptr;
  if (!dc) {
    DeleteObject(context.bitmap);
    sink.release(sink.context);
    return nullptr;
  }
  Bitmap* bitmap = findBitmap(context.bitmap);
  // Marks the page as in use, which stops DeleteObject and a selection into another DC from taking
  // it away.
  bitmap->selectedInto = dc;
  // CreateBitmap fills with 0, which is black, so the page is made white before anyone draws.
  std::fill(
      bitmap->surface.pixels,
      bitmap->surface.pixels + static_cast<size_t>(page.width) * static_cast<size_t>(page.height),
      kWhitePixel);
  return dc;
}

// Window DCs are refused here, as they end through releaseWindowDC.
BOOL DeleteDC(HDC dc) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context || context->kind == DcKind::Window) return 0;
  // Comes before the page bitmap is deleted below, since DeleteObject refuses a bitmap that is
  // still marked as selected.
  unselectAll(*context);
  if (context->kind == DcKind::Printer) {
    // An open document is aborted, not finished, and this has to happen while the sink is still
    // usable.
    if (context->docOpen) context->sink.abortDoc(context->sink.context);
    context->sink.release(context->sink.context);
    DeleteObject(context->bitmap);
  }
  memFree(removeHandle(dc, HandleKind::DeviceContext));
  return 1;
}

// Returns the object replaced, so that the caller can select it back and then delete its own. For
// a region the value is the code from SelectClipRgn in the form of a handle, not an object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context) return nullptr;
  HGDIOBJ previous = nullptr;
  switch (handleKind(object)) {
    case HandleKind::Brush:
      previous = context->brush;
      swapSelection<Brush>(previous, object, HandleKind::Brush);
      context->brush = static_cast<HBRUSH>(object);
      return previous;
    case HandleKind::Pen:
      previous = context->pen;
      swapSelection<Pen>(previous, object, HandleKind::Pen);
      context->pen = static_cast<HPEN>(object);
      return previous;
    case HandleKind::Region:
      return reinterpret_cast<HGDIOBJ>(
          static_cast<intptr_t>(SelectClipRgn(dc, static_cast<HRGN>(object))));
    case HandleKind::Bitmap: {
      Bitmap* bitmap = findBitmap(object);
      // A bitmap fits just a memory DC and one DC at a time; selecting it again where it already
      // is works.
      if (context->kind != DcKind::Memory || (bitmap->selectedInto && bitmap->selectedInto != dc))
        break;
      previous = context->bitmap;
      // The old mark is removed before the new one is set. In the other order, selecting the same
      // bitmap again would leave it unmarked and open to deletion.
      if (Bitmap* old = bitmapOfDC(*context); old && old != &monoBitmap)
        old->selectedInto = nullptr;
      if (bitmap != &monoBitmap) bitmap->selectedInto = dc;
      context->bitmap = static_cast<HBITMAP>(object);
      return previous;
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, unsigned kind) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context) return nullptr;
  switch (kind) {
    case OBJ_PEN:
      return context->pen;
    case OBJ_BRUSH:
      return context->brush;
    case OBJ_BITMAP:
      return context->kind == DcKind::Window ? nullptr : context->bitmap;
    default:
      return nullptr;
  }
}

int GetDeviceCaps(HDC dc, int index) noexcept {
  DeviceContext* context = findOrFail(dc);
  Surface* surface = context ? surfaceOfDC(*context) : nullptr;
  if (!surface) return 0;
  bool printer = context->kind == DcKind::Printer;
  const PrinterPage& page = context->page;
  int dpiX = printer ? page.dpiX : kScreenDpi, dpiY = printer ? page.dpiY : kScreenDpi;
  Bitmap* bitmap = bitmapOfDC(*context);
  // Depth varies only with the bitmap in a memory DC; windows and printers report 32.
  int bits = context->kind == DcKind::Memory && bitmap ? bitmap->format.bits : 32;
  switch (index) {
    case TECHNOLOGY:
      return printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZSIZE:
      // An inch is 25.4 mm, written as 254 / 10 to stay in integers: 960 pixels at 96 dpi give 960
      // * 254 / 960 = 254 mm. The fraction is cut off.
      return static_cast<int>(int64_t{surface->width} * 254 / (dpiX * 10));
    case VERTSIZE:
      return static_cast<int>(int64_t{surface->height} * 254 / (dpiY * 10));
    case HORZRES:
      return surface->width;
    case VERTRES:
      return surface->height;
    case BITSPIXEL:
      return bits;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // Two to the power of the depth up to 8 bits, so 256 for 8; deeper formats have no palette
      // size to report and give -1.
      return bits <= 8 ? 1 << bits : -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
      return dpiX;
    case LOGPIXELSY:
      return dpiY;
    case PHYSICALWIDTH:
      return printer ? page.physicalWidth : 0;
    case PHYSICALHEIGHT:
      return printer ? page.physicalHeight : 0;
    case PHYSICALOFFSETX:
      return printer ? page.offsetX : 0;
    case PHYSICALOFFSETY:
      return printer ? page.offsetY : 0;
    default:
      return 0;
  }
}

// ---- Mapping modes ----

int SetMapMode(HDC dc, int mode) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context) return 0;
  if (mode != MM_TEXT && mode != MM_ANISOTROPIC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int previous = context->mapMode;
  context->mapMode = mode;
  // DPtoLP and GetClipBox divide by the extents without asking for the mode, so going back to
  // MM_TEXT must restore the scale of 1. The origins are kept.
  if (mode == MM_TEXT) context->windowExt = context->viewportExt = SIZE{1, 1};
  return previous;
}

int GetMapMode(HDC dc) noexcept {
  DeviceContext* context = findOrFail(dc);
  return context ? context->mapMode : 0;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) noexcept {
  return setPoint(dc, &DeviceContext::windowOrg, x, y, previous);
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) noexcept {
  return setPoint(dc, &DeviceContext::viewportOrg, x, y, previous);
}
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) noexcept {
  return setExtent(dc, &DeviceContext::windowExt, x, y, previous);
}
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) noexcept {
  return setExtent(dc, &DeviceContext::viewportExt, x, y, previous);
}
BOOL GetWindowOrgEx(HDC dc, POINT* origin) noexcept {
  return getField(dc, &DeviceContext::windowOrg, origin);
}
BOOL GetViewportOrgEx(HDC dc, POINT* origin) noexcept {
  return getField(dc, &DeviceContext::viewportOrg, origin);
}
BOOL GetWindowExtEx(HDC dc, SIZE* extent) noexcept {
  return getField(dc, &DeviceContext::windowExt, extent);
}
BOOL GetViewportExtEx(HDC dc, SIZE* extent) noexcept {
  return getField(dc, &DeviceContext::viewportExt, extent);
}

// Converts in place. A count of zero or less succeeds even with null points.
BOOL LPtoDP(HDC dc, POINT* points, int count) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context || (count > 0 && !points)) return 0;
  for (int i = 0; i < count; ++i) points[i] = toDevice(*context, points[i]);
  return 1;
}

// The inverse of toDevice, in place: with origin 10, extents 100 and 200 and viewport origin 5, x
// = 105 gives 100 * 100 / 200 + 10 = 60. MM_TEXT needs no branch because its extents are 1.
// Rounding means that a round trip need not return the exact start when the scale is not 1.
BOOL DPtoLP(HDC dc, POINT* points, int count) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context || (count > 0 && !points)) return 0;
  const DeviceContext& c = *context;
  for (int i = 0; i < count; ++i) {
    int64_t x =
        mulDivRound(int64_t{points[i].x} - c.viewportOrg.x, c.windowExt.cx, c.viewportExt.cx);
    int64_t y =
        mulDivRound(int64_t{points[i].y} - c.viewportOrg.y, c.windowExt.cy, c.viewportExt.cy);
    points[i] = POINT{clampToInt(x + c.windowOrg.x), clampToInt(y + c.windowOrg.y)};
  }
  return 1;
}

// ---- Clip regions ----

HRGN CreateRectRgn(int left, int top, int right, int bottom) noexcept {
  return newRegion(RECT{left, top, right, bottom});
}

HRGN CreateRectRgnIndirect(const RECT* rect) noexcept {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return newRegion(*rect);
}

// Replaces the clip and does not intersect it with the old one. The rectangle is taken as device
// coordinates and copied, so the region may be changed or deleted afterwards.
int SelectClipRgn(HDC dc, HRGN region) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context) return RGN_ERROR;
  if (!region) {
    // A null region lifts the clip, so that drawing is bounded by the surface alone.
    context->clipped = false;
    return SIMPLEREGION;
  }
  auto* body = static_cast<Region*>(findHandle(region, HandleKind::Region));
  if (!body) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  context->clipped = true;
  context->clip = body->rect;
  // An empty region is still a clip: it shuts out all drawing, unlike no region at all.
  return isEmptyRect(body->rect) ? NULLREGION : SIMPLEREGION;
}

// Answers in logical units. Negative extents swap the converted corners, hence the normalising at
// the end. An empty area is recognised before that, while it is still in device pixels.
int GetClipBox(HDC dc, RECT* rect) noexcept {
  DeviceContext* context = findOrFail(dc);
  Surface* surface = context ? surfaceOfDC(*context) : nullptr;
  if (!surface || !rect) return RGN_ERROR;
  RECT area = drawableArea(*context, *surface);
  if (isEmptyRect(area)) {
    *rect = RECT{};
    return NULLREGION;
  }
  POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
  DPtoLP(dc, corners, 2);
  *rect = normalizedRect(RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y});
  return SIMPLEREGION;
}

// ---- Drawing ----

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept {
  DeviceContext* context = findDC(dc);
  auto* fill = static_cast<Brush*>(findHandle(brush, HandleKind::Brush));
  // beginDrawing is reached only once the context, brush and rectangle are all there, and the one
  // test below covers the failure of any of them.
  Surface* surface = context && fill && rect ? beginDrawing(*context) : nullptr;
  if (!surface) {
    SetLastError(rect ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (fill->hollow) return 1;
  RECT device = normalizedRect(deviceRect(*context, rect->left, rect->top, rect->right - rect->left,
                                          rect->bottom - rect->top));
  // The order is tested on the logical rectangle, because `device` has been normalised and would
  // turn a reversed one into something to paint. Such a rectangle draws nothing, yet the call
  // succeeds.
  if (rect->right >= rect->left && rect->bottom >= rect->top) {
    RECT area = intersectRects(device, drawableArea(*context, *surface));
    if (!isEmptyRect(area)) {
      // Copies the colour whatever ROP2 mode the DC has; Rectangle does use the mode.
      mixRect(*surface, area, pixelOf(fill->color), R2_COPYPEN);
      finishDrawing(*context, area);
    }
  }
  return 1;
}

int SetROP2(HDC dc, int mode) noexcept {
  DeviceContext* context = findOrFail(dc);
  // Modes 1 to 16 give the sixteen tables 0 to 15 of mixRect. No valid mode is 0, so 0 is free to
  // report failure.
  if (!context || mode < 1 || mode > 16) return 0;
  int previous = context->rop2;
  context->rop2 = mode;
  return previous;
}

// Draws the interior with the brush and a solid frame with the pen, both through the DC's ROP2
// mode. The corners may be given in either order, and the frame lies inside the rectangle.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) noexcept {
  DeviceContext* context = findOrFail(dc);
  Surface* surface = context ? beginDrawing(*context) : nullptr;
  if (!surface) return 0;
  auto* pen = static_cast<Pen*>(findHandle(context->pen, HandleKind::Pen));
  auto* brush = static_cast<Brush*>(findHandle(context->brush, HandleKind::Brush));
  RECT outer = normalizedRect(deviceRect(*context, left, top, right - left, bottom - top));
  RECT area = drawableArea(*context, *surface);
  // The pen width is taken in device pixels and not scaled. A width of 0 means one pixel, and
  // PS_NULL leaves the whole rectangle to the brush.
  int32_t border = pen && pen->style != PS_NULL ? std::max(pen->width, 1) : 0;
  RECT inner{outer.left + border, outer.top + border, outer.right - border, outer.bottom - border};
  RECT inside = intersectRects(inner, area);
  if (brush && !brush->hollow && !isEmptyRect(inside))
    mixRect(*surface, inside, pixelOf(brush->color), context->rop2);
  if (border && !isEmptyRect(outer)) {
    uint32_t color = pixelOf(pen->color);
    // The edges share no pixel with each other or with the interior, since a mode such as
    // exclusive or would undo itself where two overlap. For 0 to 10 with a border of 3, top and
    // bottom take rows 0 to 3 and 7 to 10, and the sides rows 3 to 7. At a height of 4, the bottom
    // shrinks to row 3 and the sides come out empty.
    RECT edges[4] = {
        {outer.left, outer.top, outer.right, std::min(outer.top + border, outer.bottom)},
        {outer.left, std::max(outer.bottom - border, outer.top + border), outer.right,
         outer.bottom},
        {outer.left, inner.top, std::min(outer.left + border, outer.right), inner.bottom},
        {std::max(outer.right - border, outer.left + border), inner.top, outer.right,
         inner.bottom}};
    for (const RECT& edge : edges) {
      RECT clipped = intersectRects(edge, area);
      if (!isEmptyRect(clipped)) mixRect(*surface, clipped, color, context->rop2);
    }
  }
  finishDrawing(*context, intersectRects(outer, area));
  return 1;
}

// ---- Documents ----

int StartDocA(HDC dc, const DOCINFOA* info) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context || context->kind != DcKind::Printer || context->docOpen) return -1;
  const char* title = info && info->lpszDocName ? info->lpszDocName : "";
  if (!context->sink.startDoc(context->sink.context, title)) return -1;
  // Set only after the sink has accepted the document, so that DeleteDC does not abort one that
  // never began.
  context->docOpen = true;
  return 1;
}

// Needs an open document. The one page surface serves all pages, so it is painted white to remove
// the drawing of the page before.
int StartPage(HDC dc) noexcept {
  DeviceContext* context = findOrFail(dc);
  Surface* surface = context && context->docOpen ? surfaceOfDC(*context) : nullptr;
  if (!surface) return 0;
  std::fill(
      surface->pixels,
      surface->pixels + static_cast<size_t>(surface->width) * static_cast<size_t>(surface->height),
      kWhitePixel);
  return 1;
}

// Hands the surface to the sink with its resolution: 1 on success, -1 when the sink fails, 0 when
// no document is open. The pixels stay until the next StartPage.
int EndPage(HDC dc) noexcept {
  DeviceContext* context = findOrFail(dc);
  Surface* surface = context && context->docOpen ? surfaceOfDC(*context) : nullptr;
  if (!surface) return 0;
  return context->sink.endPage(context->sink.context, *surface, context->page.dpiX,
                               context->page.dpiY)
             ? 1
             : -1;
}

int EndDoc(HDC dc) noexcept {
  DeviceContext* context = findOrFail(dc);
  return context ? endJob(*context) : 0;
}

int AbortDoc(HDC dc) noexcept {
  DeviceContext* context = findOrFail(dc);
  if (!context || !context->docOpen) return 0;
  // As in endJob, cleared first so that the document is not aborted a second time by DeleteDC.
  context->docOpen = false;
  context->sink.abortDoc(context->sink.context);
  return 1;
}

// ---- Window DCs ----

HDC createWindowDC(HWND window) noexcept {
  // The context gets no bitmap; surfaceOfDC asks the window for its surface at each use.
  DeviceContext context = freshDC(DcKind::Window);
  context.window = window;
  return newDC(context);
}

// Null both for a handle that is not live and for a memory or printer DC, without setting an
// error.
HWND windowOfDC(HDC dc) noexcept {
  DeviceContext* context = findDC(dc);
  return context && context->kind == DcKind::Window ? context->window : nullptr;
}

// The counterpart of createWindowDC. Unselecting first leaves the brush and pen free to be deleted
// once the DC is gone.
void releaseWindowDC(HDC dc) noexcept {
  if (DeviceContext* context = findDC(dc)) unselectAll(*context);
  memFree(removeHandle(dc, HandleKind::DeviceContext));
}

}  // namespace vexo::platform
