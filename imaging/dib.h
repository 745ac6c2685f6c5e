// Packed DIBs inside the library: the checked description of a block that
// the colour reduction reads, and the sizes every DIB routine computes.
#ifndef VEXO_IMAGING_DIB_H
#define VEXO_IMAGING_DIB_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include <vexo/imaging.h>

namespace vexo::imaging {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCoreHeaderSize = 12;
// DIB sizes are 32-bit fields: no block is made larger.
constexpr uint64_t kMaxDibBlock = UINT32_MAX;

// Bytes of one line: ((width x bits + 31) / 32) x 4.
constexpr uint64_t dibLineBytes(uint64_t width, uint64_t bits) {
  return (width * bits + 31) / 32 * 4;
}

// Resolution travels through DIBs as pixels per metre at 39.3701 per inch,
// rounded both ways, so that every dots-per-inch value survives a round trip
// and DIBs of other programs read right. Every DIB the library makes or reads
// takes this rule.
constexpr double kPelsPerMeterPerInch = 39.3701;
inline int32_t pelsPerMeter(int64_t dotsPerInch) noexcept {
  double value = static_cast<double>(dotsPerInch) * kPelsPerMeterPerInch;
  return value >= INT32_MAX   ? INT32_MAX
         : value <= INT32_MIN ? INT32_MIN
                              : static_cast<int32_t>(std::lround(value));
}
// Dots per inch, rounded; 0 for none or a negative value.
inline int32_t dotsPerInch(int32_t pelsPerMeter) noexcept {
  double dpi = std::floor(pelsPerMeter / kPelsPerMeterPerInch + 0.5);
  return dpi <= 0 ? 0 : static_cast<int32_t>(dpi);
}

// A 40-byte-header DIB whose every part lies inside its block.
struct DibLayout {
  int32_t width;   // > 0
  int32_t height;  // > 0
  uint16_t bitCount;
  uint32_t colorCount;    // entries at `colors`
  const uint8_t* colors;  // RGBQUADs
  const uint8_t* bits;    // height lines of lineBytes
  size_t lineBytes;
};

// False unless the block holds a 40-byte header of an uncompressed DIB of
// positive width and height, no more colour entries than its bit count can
// index, and the whole table and bits within `size` bytes.
bool describeDib(const void* block, size_t size, DibLayout* layout) noexcept;

}  // namespace vexo::imaging

#endif
