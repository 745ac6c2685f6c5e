// What the recognition engine and its worker (vxocr-worker) say to each
// other, one request at a time, over the worker's connection (vexo/worker.h).
//
//   kOpen (language)                     -> kDone | kFailed
//   kRecognize (ImageHeader, palette) kPixels
//                                        -> kProgress (int32 percent)... kText | kFailed
//
// Texts travel with their terminating zero; kFailed carries the reason.
#ifndef VEXO_ENGINES_VXOCR_OCRWIRE_H
#define VEXO_ENGINES_VXOCR_OCRWIRE_H

#include <cstddef>
#include <cstdint>

namespace vxocr::wire {

enum Kind : uint32_t {
  kOpen = 1,
  kRecognize,
  kPixels,
  kDone = 100,
  kFailed,
  kProgress,
  kText,
};

// An OcrImage without its pointers, the region (all of the image when
// hasRegion is 0) and the memory the recognition may add to the worker's
// (MiB, 0: no limit). The palette's entries follow, three bytes each.
struct ImageHeader {
  int32_t width, height, bytesPerLine;
  int16_t bitsPerSample, samplesPerPixel, photometric, resolution;
  uint16_t paletteSize, hasRegion;
  int32_t left, top, right, bottom;
  int32_t memoryBudgetMiB;
};

constexpr size_t kMaxRequest = 64 * 1024;
constexpr size_t kMaxPixels = size_t{256} << 20;
constexpr size_t kMaxText = size_t{64} << 20;

}  // namespace vxocr::wire

#endif
