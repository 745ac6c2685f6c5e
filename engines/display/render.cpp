// The display engine's renderer: a packed DIB page drawn onto a DC at a
// view (zoom, rotation, tone, reduction), band by band. A device pixel
// shows the box of page pixels it covers: their average when the page is
// shrunk (a bilevel page scaled to grey, any other smoothed), else the
// first of them. A page is described once, checked against its block's
// size, and every read of it stays inside the lines it was described with;
// the device area drawn is clipped to the DC.
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vexo/host.h>

#include "engines/display/dispengine.h"

namespace vexo::display {
namespace {

// A quarter turn swaps the page's width and height.
bool turned(int32_t rotation) { return rotation == 90 || rotation == 270; }

int32_t rotationOf(const View& view) {
  return view.rotation == 90 || view.rotation == 180 || view.rotation == 270 ? view.rotation : 0;
}

// Swaps red and blue, since a COLORREF keeps red in the low byte and the buffer keeps blue there.
uint32_t pixelOfColorRef(uint32_t color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

uint32_t gray(uint32_t pixel) {
  uint32_t luminance =
      ((pixel >> 16 & 0xFF) * 299 + (pixel >> 8 & 0xFF) * 587 + (pixel & 0xFF) * 114 + 500) / 1000;
  return luminance * 0x010101u;
}

// An average of a bilevel box, on a scale of `levels` greys.
uint32_t quantized(uint32_t pixel, int32_t levels) {
  if (levels < 2 || levels >= 256) return pixel;
  auto step = [&](uint32_t value) {
    uint32_t level = (value * static_cast<uint32_t>(levels - 1) + 127) / 255;
    return (level * 255 + static_cast<uint32_t>(levels - 1) / 2) /
           static_cast<uint32_t>(levels - 1);
  };
  return step(pixel >> 16 & 0xFF) << 16 | step(pixel >> 8 & 0xFF) << 8 | step(pixel & 0xFF);
}

uint32_t toned(uint32_t pixel, Tone tone) {
  switch (tone) {
    case Tone::Gray:
      return gray(pixel);
    case Tone::BlackAndWhite:
      return (gray(pixel) & 0xFF) >= 128 ? 0x00FFFFFFu : 0u;
    case Tone::AsStored:
      break;
  }
  return pixel;
}

// The colour a palette device shows for `pixel`.
uint32_t reduced(uint32_t pixel, Reduction reduction) {
  static constexpr uint32_t kStandard[16] = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
      0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  auto channel = [&](int shift) { return static_cast<int32_t>(pixel >> shift & 0xFF); };
  switch (reduction) {
    case Reduction::Standard16: {
      uint32_t best = 0;
      int64_t bestDistance = INT64_MAX;
      for (uint32_t entry : kStandard) {
        int64_t distance = 0;
        for (int shift : {16, 8, 0}) {
          int64_t d = channel(shift) - static_cast<int32_t>(entry >> shift & 0xFF);
          distance += d * d;
        }
        if (distance < bestDistance) bestDistance = distance, best = entry;
      }
      return best;
    }
    case Reduction::Rgb332: {
      auto level = [](int32_t value, int32_t levels) {
        return static_cast<uint32_t>((value * (levels - 1) + 127) / 255 * 255 / (levels - 1));
      };
      return level(channel(16), 8) << 16 | level(channel(8), 8) << 8 | level(channel(0), 4);
    }
    case Reduction::Grey16:
      return quantized(gray(pixel), 16);
    case Reduction::None:
      break;
  }
  return pixel;
}

// The first and past-the-last pixel of the turned page that device pixel
// `d` covers at `scale`, from `origin`, within 0 .. `limit`.
struct Span {
  int64_t first, last;
};
Span spanOf(int32_t d, double scale, int32_t origin, int32_t limit) {
  auto first = static_cast<int64_t>(std::floor(d / scale)) + origin;
  auto last = std::max(first + 1, static_cast<int64_t>(std::floor((d + 1) / scale)) + origin);
  return Span{std::max<int64_t>(first, 0), std::min<int64_t>(last, limit)};
}

// How each shown pixel is finished: averaged greys quantised, toned,
// reduced, inverted.
struct Finish {
  int32_t levels;
  Tone tone;
  Reduction reduction;
  bool invert;
  bool plain;  // nothing to do

  uint32_t operator()(uint32_t pixel, bool averaged) const {
    if (plain) return pixel;
    if (averaged) pixel = quantized(pixel, levels);
    pixel = reduced(toned(pixel, tone), reduction);
    return invert ? ~pixel & 0x00FFFFFF : pixel;
  }
};

// The pixel of a page line: a colour-table index for 1, 4 and 8 bits, the
// colour itself for 24.
template <int Bits>
uint32_t sampleAt(const uint8_t* row, int32_t x) {
  auto i = static_cast<size_t>(x);
  if constexpr (Bits == 1)
    return (row[i >> 3] >> (7 - (i & 7))) & 1;
  else if constexpr (Bits == 4)
    return (row[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xF;
  else if constexpr (Bits == 8)
    return row[i];
  else
    return uint32_t{row[3 * i + 2]} << 16 | uint32_t{row[3 * i + 1]} << 8 | row[3 * i];
}

template <int Bits>
uint32_t colorOf(const Page& page, uint32_t sample) {
  if constexpr (Bits == 24)
    return page.redFirst ? (sample & 0xFF) << 16 | (sample & 0xFF00) | sample >> 16 : sample;
  else
    return page.colors[sample];
}

// The page's pixel at a point of the page turned by `Rotation`.
template <int Bits, int Rotation>
uint32_t turnedSample(const Page& page, int32_t rx, int32_t ry) {
  int32_t x = rx, y = ry;
  if constexpr (Rotation == 90)
    x = ry, y = page.height - 1 - rx;
  else if constexpr (Rotation == 180)
    x = page.width - 1 - rx, y = page.height - 1 - ry;
  else if constexpr (Rotation == 270)
    x = page.width - 1 - ry, y = rx;
  int32_t line = page.topDown ? y : page.height - 1 - y;
  return sampleAt<Bits>(page.pixels + page.lineBytes * static_cast<uint64_t>(line), x);
}

// Box averages of a bilevel page by the count of index 1 in a box of
// `count` pixels, remembered for the last count (most boxes have one size).
struct BilevelAverages {
  static constexpr uint64_t kLargest = 64;
  uint64_t count = 0;
  uint32_t byOnes[kLargest + 1];

  static uint32_t average(const Page& page, uint64_t ones, uint64_t count) {
    uint32_t zero = page.colors[0], one = page.colors[1];
    auto channel = [&](int shift) {
      uint64_t sum = (count - ones) * (zero >> shift & 0xFF) + ones * (one >> shift & 0xFF);
      return static_cast<uint32_t>((sum + count / 2) / count) << shift;
    };
    return channel(16) | channel(8) | channel(0);
  }
  uint32_t of(const Page& page, uint64_t ones, uint64_t boxCount) {
    if (boxCount > kLargest) return average(page, ones, boxCount);
    if (boxCount != count) {
      count = boxCount;
      for (uint64_t i = 0; i <= count; ++i) byOnes[i] = average(page, i, count);
    }
    return byOnes[ones];
  }
};

// The page line of row `y` of the page as it lies (not turned).
const uint8_t* lineOf(const Page& page, int64_t y) {
  int64_t line = page.topDown ? y : page.height - 1 - y;
  return page.pixels + page.lineBytes * static_cast<uint64_t>(line);
}

// The box average of the turned page over [across) x [down), rounded.
// Unturned, each row of the box is read along its line (one line found a
// row, colours summed from their bytes); turned, pixel by pixel.
template <int Bits, int Rotation>
uint32_t boxAverage(const Page& page, Span across, Span down, BilevelAverages& bilevel) {
  auto count = static_cast<uint64_t>((across.last - across.first) * (down.last - down.first));
  if constexpr (Bits == 1) {
    uint64_t ones = 0;
    for (int64_t y = down.first; y < down.last; ++y) {
      if constexpr (Rotation == 0) {
        const uint8_t* row = lineOf(page, y);
        for (int64_t x = across.first; x < across.last; ++x)
          ones += sampleAt<1>(row, static_cast<int32_t>(x));
      } else {
        for (int64_t x = across.first; x < across.last; ++x)
          ones += turnedSample<1, Rotation>(page, static_cast<int32_t>(x), static_cast<int32_t>(y));
      }
    }
    return bilevel.of(page, ones, count);
  } else {
    uint64_t red = 0, green = 0, blue = 0;
    for (int64_t y = down.first; y < down.last; ++y) {
      if constexpr (Rotation == 0 && Bits == 24) {
        const uint8_t* at = lineOf(page, y) + 3 * across.first;
        for (int64_t x = across.first; x < across.last; ++x, at += 3) {
          red += at[2];  // blue first here; red-first pages are swapped below
          green += at[1];
          blue += at[0];
        }
        continue;
      } else if constexpr (Rotation == 0) {
        const uint8_t* row = lineOf(page, y);
        for (int64_t x = across.first; x < across.last; ++x) {
          uint32_t value = page.colors[sampleAt<Bits>(row, static_cast<int32_t>(x))];
          red += value >> 16 & 0xFF;
          green += value >> 8 & 0xFF;
          blue += value & 0xFF;
        }
        continue;
      }
      for (int64_t x = across.first; x < across.last; ++x) {
        uint32_t value = colorOf<Bits>(
            page,
            turnedSample<Bits, Rotation>(page, static_cast<int32_t>(x), static_cast<int32_t>(y)));
        red += value >> 16 & 0xFF;
        green += value >> 8 & 0xFF;
        blue += value & 0xFF;
      }
    }
    if (Rotation == 0 && Bits == 24 && page.redFirst) std::swap(red, blue);
    return static_cast<uint32_t>((red + count / 2) / count << 16 |
                                 (green + count / 2) / count << 8 | (blue + count / 2) / count);
  }
}

// Fills `out` (width x height, top down) with the device rectangle `area`;
// `columns` holds each column's span of the turned page.
template <int Bits, int Rotation>
void renderPageInto(const Page& page, const View& view, const VxRect& area, const Span* columns,
                    uint32_t* out) {
  int32_t width = area.right - area.left, height = area.bottom - area.top;
  uint32_t back = pixelOfColorRef(view.backColor);
  VxSize rotated = rotatedSize(page, Rotation);
  double sy = scaleY(view);
  bool shrunk = scaleX(view) < 1.0 || sy < 1.0;
  bool average = shrunk && (Bits == 1 ? view.scaleToGray : view.smooth);
  int32_t levels = average && Bits == 1 ? view.grayLevels : 0;
  Finish finish{levels, view.tone, view.reduction, view.invert,
                (levels < 2 || levels >= 256) && view.tone == Tone::AsStored &&
                    view.reduction == Reduction::None && !view.invert};
  BilevelAverages bilevel;
  for (int32_t j = 0; j < height; ++j) {
    uint32_t* row = out + static_cast<size_t>(j) * static_cast<size_t>(width);
    Span down = spanOf(area.top + j, sy, view.originY, rotated.cy);
    if (down.first >= down.last) {
      std::fill(row, row + width, back);
      continue;
    }
    for (int32_t i = 0; i < width; ++i) {
      Span across = columns[i];
      if (across.first >= across.last) {
        row[i] = back;
      } else if (average) {
        row[i] = finish(boxAverage<Bits, Rotation>(page, across, down, bilevel), true);
      } else {
        uint32_t sample = turnedSample<Bits, Rotation>(page, static_cast<int32_t>(across.first),
                                                       static_cast<int32_t>(down.first));
        row[i] = finish(colorOf<Bits>(page, sample), false);
      }
    }
  }
}

template <int Bits>
void renderTurned(const Page& page, const View& view, const VxRect& area, const Span* columns,
                  uint32_t* out) {
  switch (rotationOf(view)) {
    case 90:
      renderPageInto<Bits, 90>(page, view, area, columns, out);
      break;
    case 180:
      renderPageInto<Bits, 180>(page, view, area, columns, out);
      break;
    case 270:
      renderPageInto<Bits, 270>(page, view, area, columns, out);
      break;
    default:
      renderPageInto<Bits, 0>(page, view, area, columns, out);
      break;
  }
}

// Fills `out` (width x height, top down) with the device rectangle `area`;
// `columns` has room for a span a column.
void renderInto(const Page* page, const View& view, const VxRect& area, Span* columns,
                uint32_t* out) {
  int32_t width = area.right - area.left, height = area.bottom - area.top;
  if (!page) {
    std::fill(out, out + static_cast<size_t>(width) * static_cast<size_t>(height),
              pixelOfColorRef(view.backColor));
    return;
  }
  double sx = scaleX(view);
  int32_t across = rotatedSize(*page, rotationOf(view)).cx;
  for (int32_t i = 0; i < width; ++i) columns[i] = spanOf(area.left + i, sx, view.originX, across);
  switch (page->bits) {
    case 1:
      renderTurned<1>(*page, view, area, columns, out);
      break;
    case 4:
      renderTurned<4>(*page, view, area, columns, out);
      break;
    case 8:
      renderTurned<8>(*page, view, area, columns, out);
      break;
    default:
      renderTurned<24>(*page, view, area, columns, out);
      break;
  }
}

// Page coordinates (continuous) of a point of the rotated page, and back.
VxPoint toPage(const Page& page, int32_t rotation, int64_t rx, int64_t ry) {
  switch (rotation) {
    case 90:
      return VxPoint{static_cast<int32_t>(ry), static_cast<int32_t>(page.height - rx)};
    case 180:
      return VxPoint{static_cast<int32_t>(page.width - rx), static_cast<int32_t>(page.height - ry)};
    case 270:
      return VxPoint{static_cast<int32_t>(page.width - ry), static_cast<int32_t>(rx)};
    default:
      return VxPoint{static_cast<int32_t>(rx), static_cast<int32_t>(ry)};
  }
}

VxPoint toRotated(const Page& page, int32_t rotation, int64_t x, int64_t y) {
  switch (rotation) {
    case 90:
      return VxPoint{static_cast<int32_t>(page.height - y), static_cast<int32_t>(x)};
    case 180:
      return VxPoint{static_cast<int32_t>(page.width - x), static_cast<int32_t>(page.height - y)};
    case 270:
      return VxPoint{static_cast<int32_t>(y), static_cast<int32_t>(page.width - x)};
    default:
      return VxPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
  }
}

// Rotation can make a rectangle's first corner its right or bottom one; this restores the order.
VxRect normalized(VxPoint a, VxPoint b) {
  return VxRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// One band of the area, rendered into its own buffers.
struct Band {
  const Page* page;
  const View* view;
  VxRect rect;
  Span* columns;
  uint32_t* pixels;
};

void* renderBand(void* argument) {
  auto& band = *static_cast<Band*>(argument);
  renderInto(band.page, *band.view, band.rect, band.columns, band.pixels);
  return nullptr;
}

constexpr unsigned kMaxRenderThreads = 8;
// Areas smaller than this are rendered by the calling thread alone.
constexpr int64_t kTogetherPixels = int64_t{1} << 20;

unsigned renderThreads(int32_t width, int32_t height) {
  if (int64_t{width} * height < kTogetherPixels) return 1;
  return vxWorkThreads(0, kMaxRenderThreads);
}

// Drawn in bands of lines, so that the buffers stay small and in cache. A
// large area is rendered a round of bands at a time, a thread a band, then
// drawn band by band by the calling thread alone (the DC is its own); the
// pixels do not depend on the threads.
bool drawArea(const Page* page, const View& view, void* dc, const VxRect& area) {
  constexpr int32_t kBandLines = 32;
  int32_t width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return true;
  int32_t lines = std::min(height, kBandLines);
  unsigned threads = renderThreads(width, height);
  // Per thread: the columns' spans first (8-byte fields), then the band's pixels.
  size_t spanBytes = sizeof(Span) * static_cast<size_t>(width);
  size_t share =
      spanBytes + sizeof(uint32_t) * static_cast<size_t>(width) * static_cast<size_t>(lines);
  auto* block = static_cast<uint8_t*>(vxAlloc(share * threads));
  if (!block) return false;
  Band bands[kMaxRenderThreads];
  for (unsigned t = 0; t < threads; ++t)
    bands[t] = Band{page, &view, VxRect{}, reinterpret_cast<Span*>(block + share * t),
                    reinterpret_cast<uint32_t*>(block + share * t + spanBytes)};
  bool drawn = true;
  for (int32_t top = area.top; drawn && top < area.bottom;) {
    unsigned count = 0;
    for (; count < threads && top < area.bottom; ++count, top += lines)
      bands[count].rect = VxRect{area.left, top, area.right, std::min(top + lines, area.bottom)};
    pthread_t helpers[kMaxRenderThreads];
    bool helped[kMaxRenderThreads] = {};
    for (unsigned t = 1; t < count; ++t)
      helped[t] = pthread_create(&helpers[t], nullptr, renderBand, &bands[t]) == 0;
    renderBand(&bands[0]);
    for (unsigned t = 1; t < count; ++t) {
      if (helped[t])
        pthread_join(helpers[t], nullptr);
      else
        renderBand(&bands[t]);  // no thread: rendered here
    }
    for (unsigned t = 0; drawn && t < count; ++t) {
      const VxRect& rect = bands[t].rect;
      int32_t bandHeight = rect.bottom - rect.top;
      struct {
        VxBitmapInfoHeader header;
        VxRgbQuad unused;
      } info{{40, width, -bandHeight, 1, 32, 0, 0, 0, 0, 0, 0}, {}};
      drawn = vxStretchDIBits(dc, rect.left, rect.top, width, bandHeight, 0, 0, width, bandHeight,
                              bands[t].pixels, &info.header, VX_SRCCOPY) != 0;
    }
  }
  vxFree(block);
  return drawn;
}

}  // namespace

// A page locked for reading, unlocked when it goes.
struct LockedPage {
  VXHGLOBAL block;
  Page page{};
  bool valid = false;
  explicit LockedPage(VXHGLOBAL dib) : block(dib) {
    auto* bytes = dib ? static_cast<const uint8_t*>(vxGlobalLock(dib)) : nullptr;
    valid = bytes && describeBlock(bytes, vxGlobalSize(dib), page);
    if (bytes && !valid) vxGlobalUnlock(dib);
  }
  ~LockedPage() {
    if (valid) vxGlobalUnlock(block);
  }
  LockedPage(const LockedPage&) = delete;
  LockedPage& operator=(const LockedPage&) = delete;
};

bool describeBlock(const uint8_t* bytes, size_t size, Page& page) noexcept {
  VxBitmapInfoHeader header{};
  bool valid = size >= sizeof(header);
  if (valid) std::memcpy(&header, bytes, sizeof(header));
  valid = valid && header.biSize == 40 && header.biWidth > 0 && header.biHeight != 0 &&
          header.biHeight != INT32_MIN && header.biPlanes == 1 && header.biCompression == 0 &&
          (header.biBitCount == 1 || header.biBitCount == 4 || header.biBitCount == 8 ||
           header.biBitCount == 24);
  uint32_t colors = valid && header.biBitCount <= 8
                        ? (header.biClrUsed ? header.biClrUsed : 1u << header.biBitCount)
                        : 0;
  valid = valid && (header.biBitCount > 8 || colors <= (1u << header.biBitCount));
  if (valid) {
    page = Page{};
    page.width = header.biWidth;
    page.topDown = header.biHeight < 0;
    page.height = page.topDown ? -header.biHeight : header.biHeight;
    page.bits = header.biBitCount;
    page.xPelsPerMeter = std::max(header.biXPelsPerMeter, 0);
    page.yPelsPerMeter = std::max(header.biYPelsPerMeter, 0);
    page.lineBytes = (static_cast<uint64_t>(page.width) * page.bits + 31) / 32 * 4;
    uint64_t needed =
        40 + 4 * uint64_t{colors} + page.lineBytes * static_cast<uint64_t>(page.height);
    valid = needed <= size;
    for (uint32_t i = 0; valid && i < colors; ++i) {
      const uint8_t* entry = bytes + 40 + 4 * i;
      page.colors[i] = uint32_t{entry[2]} << 16 | uint32_t{entry[1]} << 8 | entry[0];
    }
    page.pixels = bytes + 40 + 4 * colors;
  }
  return valid;
}

bool describePage(VXHGLOBAL dib, Page& page) noexcept {
  LockedPage locked(dib);
  if (!locked.valid) return false;
  page = locked.page;
  // The lock ends on return, so the pointer into the block must not leave with the copy.
  page.pixels = nullptr;
  return true;
}

bool renderPage(VXHGLOBAL dib, const View& view, void* dc, const VxRect& area) noexcept {
  LockedPage locked(dib);
  return drawArea(locked.valid ? &locked.page : nullptr, view, dc, area);
}

bool drawPage(const Page* page, const View& view, void* dc, const VxRect& area) noexcept {
  return drawArea(page, view, dc, area);
}

double scaleX(const View& view) noexcept {
  return view.zoomPercent / 100.0 * (view.stretchX > 0 ? view.stretchX : 1.0);
}
double scaleY(const View& view) noexcept {
  return view.zoomPercent / 100.0 * (view.stretchY > 0 ? view.stretchY : 1.0);
}

VxSize rotatedSize(const Page& page, int32_t rotation) noexcept {
  return turned(rotation) ? VxSize{page.height, page.width} : VxSize{page.width, page.height};
}

VxRect translate(const Page& page, const View& view, const VxRect& rect, bool toImage) noexcept {
  int32_t rotation = rotationOf(view);
  double sx = scaleX(view), sy = scaleY(view);
  if (toImage) {
    auto rotatedX = [&](int32_t x) {
      return static_cast<int64_t>(std::floor(x / sx)) + view.originX;
    };
    auto rotatedY = [&](int32_t y) {
      return static_cast<int64_t>(std::floor(y / sy)) + view.originY;
    };
    return normalized(toPage(page, rotation, rotatedX(rect.left), rotatedY(rect.top)),
                      toPage(page, rotation, rotatedX(rect.right), rotatedY(rect.bottom)));
  }
  VxPoint a = toRotated(page, rotation, rect.left, rect.top),
          b = toRotated(page, rotation, rect.right, rect.bottom);
  auto device = [&](int32_t value, int32_t origin, double scale) {
    return static_cast<int32_t>(std::lround((value - origin) * scale));
  };
  return normalized(VxPoint{device(a.x, view.originX, sx), device(a.y, view.originY, sy)},
                    VxPoint{device(b.x, view.originX, sx), device(b.y, view.originY, sy)});
}

VxPoint rotatedOrigin(const Page& page, int32_t rotation, const VxRect& region) noexcept {
  if (rotation != 90 && rotation != 180 && rotation != 270) rotation = 0;
  if (region.right <= region.left || region.bottom <= region.top)
    return VxPoint{0, 0};  // none set yet
  VxRect turnedRegion = normalized(toRotated(page, rotation, region.left, region.top),
                                   toRotated(page, rotation, region.right, region.bottom));
  return VxPoint{std::max(turnedRegion.left, 0), std::max(turnedRegion.top, 0)};
}

double dotsPerInch(int32_t pelsPerMeter) noexcept {
  constexpr double kPelsPerMeterPerInch = 39.3701;
  return pelsPerMeter > 0 ? std::floor(pelsPerMeter / kPelsPerMeterPerInch + 0.5) : 0;
}

bool layOutPrint(const Page& page, const View& view, void* dc, const VxRect* region,
                 PrintLayout& layout) noexcept {
  int32_t rotation = rotationOf(view);
  VxRect part{0, 0, page.width, page.height};
  if (region)
    part = VxRect{std::max(region->left, 0), std::max(region->top, 0),
                  std::min(region->right, page.width), std::min(region->bottom, page.height)};
  if (part.right <= part.left || part.bottom <= part.top) return false;
  VxRect turnedPart = normalized(toRotated(page, rotation, part.left, part.top),
                                 toRotated(page, rotation, part.right, part.bottom));
  int32_t paperWidth = std::max(vxGetDeviceCaps(dc, VX_HORZRES), 1);
  int32_t paperHeight = std::max(vxGetDeviceCaps(dc, VX_VERTRES), 1);
  // Device pixels per page pixel at the page's size on paper, across and
  // down the turned page; then one factor for both that fits it.
  double pageDpiX = dotsPerInch(page.xPelsPerMeter), pageDpiY = dotsPerInch(page.yPelsPerMeter);
  double printerDpiX = std::max(vxGetDeviceCaps(dc, VX_LOGPIXELSX), 1);
  double printerDpiY = std::max(vxGetDeviceCaps(dc, VX_LOGPIXELSY), 1);
  if (pageDpiX <= 0 || pageDpiY <= 0) pageDpiX = printerDpiX, pageDpiY = printerDpiY;
  if (turned(rotation)) std::swap(pageDpiX, pageDpiY);
  double trueX = printerDpiX / pageDpiX, trueY = printerDpiY / pageDpiY;
  double fit = std::min(paperWidth / (trueX * (turnedPart.right - turnedPart.left)),
                        paperHeight / (trueY * (turnedPart.bottom - turnedPart.top)));
  double sx = trueX * fit, sy = trueY * fit;

  layout.view = view;
  layout.view.zoomPercent = 100;
  layout.view.stretchX = static_cast<float>(sx);
  layout.view.stretchY = static_cast<float>(sy);
  layout.view.originX = turnedPart.left;
  layout.view.originY = turnedPart.top;
  layout.view.backColor = 0x00FFFFFF;
  // Paper shows a shrunk page's averages: a fax's thin strokes stay.
  layout.view.scaleToGray = true;
  layout.view.smooth = true;
  layout.view.grayLevels = 0;
  auto filled = [](int32_t pixels, double scale, int32_t paper) {
    return static_cast<int32_t>(std::min<double>(std::lround(pixels * scale), paper));
  };
  layout.area = VxRect{0, 0, filled(turnedPart.right - turnedPart.left, sx, paperWidth),
                       filled(turnedPart.bottom - turnedPart.top, sy, paperHeight)};
  layout.part = part;
  // The printer page in turned page pixels, to the nearest: listeners draw
  // within half a page pixel of the pixels printed.
  auto extent = [](int32_t device, double scale) {
    return static_cast<int32_t>(std::clamp<double>(std::lround(device / scale), 1, 1 << 30));
  };
  layout.paper =
      normalized(toPage(page, rotation, turnedPart.left, turnedPart.top),
                 toPage(page, rotation, int64_t{turnedPart.left} + extent(paperWidth, sx),
                        int64_t{turnedPart.top} + extent(paperHeight, sy)));
  return true;
}

}  // namespace vexo::display
