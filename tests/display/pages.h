// Pages for the display tests: a 1-bit pattern as a packed DIB, and the
// reference picture of it turned and scaled.
#ifndef VEXO_TESTS_DISPLAY_PAGES_H
#define VEXO_TESTS_DISPLAY_PAGES_H

#include <cstdint>
#include <cstring>
#include <vector>

#include <vexo/gdi.h>
#include <vexo/globalmem.h>

namespace vexo::test::pages {

// A 1-bit page: true is black.
struct Bits {
  int32_t width, height;
  std::vector<bool> black;
  bool at(int32_t x, int32_t y) const { return black[static_cast<size_t>(y) * width + x]; }
};

inline Bits pattern(int32_t width, int32_t height) {
  Bits page{width, height, std::vector<bool>(static_cast<size_t>(width) * height)};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      page.black[static_cast<size_t>(y) * width + x] =
          ((x * 7 + y * 3) % 5 == 0) || (x < 3 && y < 2);
  return page;
}

// The page as a bottom-up packed DIB, palette black then white.
inline VXHGLOBAL dibOf(const Bits& page) {
  size_t line = (static_cast<size_t>(page.width) + 31) / 32 * 4;
  VXHGLOBAL block = vxGlobalAlloc(0x42, 48 + line * page.height);
  auto* bytes = static_cast<uint8_t*>(vxGlobalLock(block));
  VxBitmapInfoHeader header{40, page.width, page.height, 1, 1, 0, 0, 0, 0, 0, 0};
  std::memcpy(bytes, &header, sizeof(header));
  std::memset(bytes + 44, 0xFF, 3);
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x)
      if (!page.at(x, y))
        bytes[48 + line * (page.height - 1 - y) + x / 8] |= uint8_t(0x80 >> (x % 8));
  vxGlobalUnlock(block);
  return block;
}

// The reference: the page turned clockwise, each device pixel the grey
// average of its box (a box of one pixel when enlarging).
inline std::vector<uint8_t> reference(const Bits& page, int rotation, int zoomPercent,
                                      int32_t width, int32_t height) {
  bool turned = rotation == 90 || rotation == 270;
  int32_t rw = turned ? page.height : page.width, rh = turned ? page.width : page.height;
  auto sample = [&](int32_t rx, int32_t ry) {
    int32_t x = rx, y = ry;
    if (rotation == 90) x = ry, y = page.height - 1 - rx;
    if (rotation == 180) x = page.width - 1 - rx, y = page.height - 1 - ry;
    if (rotation == 270) x = page.width - 1 - ry, y = rx;
    return page.at(x, y) ? 0 : 255;
  };
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 0x40);  // the background
  int factor = zoomPercent >= 100 ? zoomPercent / 100 : 100 / zoomPercent;
  for (int32_t dy = 0; dy < height; ++dy)
    for (int32_t dx = 0; dx < width; ++dx) {
      if (zoomPercent >= 100) {
        int32_t rx = dx / factor, ry = dy / factor;
        if (rx < rw && ry < rh)
          out[static_cast<size_t>(dy) * width + dx] = static_cast<uint8_t>(sample(rx, ry));
        continue;
      }
      int sum = 0, count = 0;
      for (int32_t ry = dy * factor; ry < (dy + 1) * factor && ry < rh; ++ry)
        for (int32_t rx = dx * factor; rx < (dx + 1) * factor && rx < rw; ++rx, ++count)
          sum += sample(rx, ry);
      if (count)
        out[static_cast<size_t>(dy) * width + dx] = static_cast<uint8_t>((sum + count / 2) / count);
    }
  return out;
}

}  // namespace vexo::test::pages

#endif
