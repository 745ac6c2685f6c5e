// The two ditherings of the colour reduction: an 8 x 8 ordered matrix, and a
// threshold-and-noise scheme driven by three constant tables.
#ifndef VEXO_IMAGING_DITHER_H
#define VEXO_IMAGING_DITHER_H

#include <cstddef>

#include "imaging/color.h"

namespace vexo::imaging {

using DitherMatrix = int8_t[8][8];
// Indexed [x mod 8][y mod 8]. A serves 4-bit targets, B the others.
extern const DitherMatrix kMatrixA;
extern const DitherMatrix kMatrixB;

inline const DitherMatrix& ditherMatrixFor(int targetBits) {
  return targetBits == 4 ? kMatrixA : kMatrixB;
}

// Each channel gets M[x mod 8][y mod 8] added, clamped to 0..255.
inline Rgb ditherOrdered(Rgb color, const DitherMatrix& matrix, uint64_t x, uint64_t y) {
  int offset = matrix[x % 8][y % 8];
  auto shift = [offset](uint8_t value) {
    int v = value + offset;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  return Rgb{shift(color.red), shift(color.green), shift(color.blue)};
}

constexpr size_t kNoiseTableSize = 1024;
extern const int32_t kScatter[kNoiseTableSize];    // S: 2 to 1023
extern const int32_t kThreshold[kNoiseTableSize];  // T: 0 to 8
extern const int32_t kNoise[kNoiseTableSize];      // N: -16, -8, 0, 8 or 16

// Channel k (0 red, 1 green, 2 blue) at x, y: pushed up by 8 when its low
// bits are at most the threshold (unless that would pass 255), moved by the
// noise when that stays in range, then cut to a multiple of 8.
inline uint8_t ditherNoiseChannel(uint8_t value, unsigned channel, uint64_t x, uint64_t y) {
  constexpr uint64_t kMask = kNoiseTableSize - 1;
  int v = value;
  auto scatter = static_cast<uint64_t>(kScatter[(x + channel) & kMask]);
  if (v < 248 && (v & 7) <= kThreshold[(x + 4 * y + scatter) & kMask]) v += 8;
  scatter = static_cast<uint64_t>(kScatter[(y + channel) & kMask]);
  int w = v + kNoise[(y + 4 * x + scatter) & kMask];
  if (w >= 0 && w <= 255) v = w;
  return static_cast<uint8_t>(v & ~7);
}

inline Rgb ditherNoise(Rgb color, uint64_t x, uint64_t y) {
  return Rgb{ditherNoiseChannel(color.red, 0, x, y), ditherNoiseChannel(color.green, 1, x, y),
             ditherNoiseChannel(color.blue, 2, x, y)};
}

}  // namespace vexo::imaging

#endif
