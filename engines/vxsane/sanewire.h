// What the scanner engine and its worker (vxsane-worker) say to each other,
// one request at a time, over the worker's connection (vexo/worker.h).
//
//   kList                      -> kDevice (name, vendor, model)... kDone | kFailed
//   kOpen (name)               -> kDone | kFailed
//   kSetOption (name, value)   -> kDone | kFailed
//   kHasFeeder                 -> kDone (one byte, 1 when it feeds sheets)
//   kScan                      -> kAlive... then kPage (PageHeader) kPixels | kNoPaper | kFailed
//
// Texts travel with their terminating zero; kFailed carries the reason. The
// worker says kAlive each time the device gives bytes, so that a slow scan
// is told from a hung one.
#ifndef VEXO_ENGINES_VXSANE_SANEWIRE_H
#define VEXO_ENGINES_VXSANE_SANEWIRE_H

#include <cstddef>
#include <cstdint>

namespace vxsane::wire {

enum Kind : uint32_t {
  kList = 1,
  kOpen,
  kSetOption,
  kHasFeeder,
  kScan,
  kDone = 100,
  kFailed,
  kDevice,
  kAlive,
  kPage,
  kPixels,
  kNoPaper,
};

struct PageHeader {
  int32_t width, height, bytesPerLine;
  int16_t bitsPerSample, samplesPerPixel, photometric, resolution;
};

// The largest request (two texts) and answer (a page's pixels) either side takes.
constexpr size_t kMaxRequest = 64 * 1024;
constexpr size_t kMaxAnswer = size_t{512} << 20;

}  // namespace vxsane::wire

#endif
