// Arbitrary files through the vexo tool's BMP and PNG reader, as a file and
// as a stream, which must agree; what it accepts goes on through a reduction
// and both writers, and each written file reads back: the BMP as the very
// DIB written, the PNG with the same size.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/imaging.h>

#include "tools/vexo/imagefile.h"

namespace {
using namespace vexo::tool;

void check(bool condition) {
  if (!condition) std::abort();
}

// The DIB that `write` gives, read back; null when it wrote nothing.
VXHGLOBAL roundTrip(VXHGLOBAL dib, bool (*write)(std::FILE*, VXHGLOBAL, FileError*)) {
  char* bytes = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  if (!out) return nullptr;
  FileError error{};
  bool written = write(out, dib, &error);
  std::fclose(out);
  VXHGLOBAL back = nullptr;
  if (written && size > 0) {
    std::FILE* in = fmemopen(bytes, size, "rb");
    if (in) {
      back = readImage(in, {uint64_t{1} << 22}, &error);
      std::fclose(in);
    }
    check(back != nullptr);  // what the writers write, the reader reads
  }
  std::free(bytes);
  return back;
}

VxBitmapInfoHeader headerOf(VXHGLOBAL dib) {
  VxBitmapInfoHeader header{};
  std::memcpy(&header, vxGlobalLock(dib), sizeof header);
  vxGlobalUnlock(dib);
  return header;
}

// The same bytes as a stream that is never sought in (standard input).
VXHGLOBAL readAsStream(const uint8_t* data, size_t size, const ImageLimits& limits) {
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return nullptr;
  FileError error{};
  VXHGLOBAL dib = readStreamImage(in, limits, &error);
  std::fclose(in);
  return dib;
}

bool sameBlock(VXHGLOBAL a, VXHGLOBAL b) {
  size_t size = vxGlobalSize(a);
  bool same = size == vxGlobalSize(b) && std::memcmp(vxGlobalLock(a), vxGlobalLock(b), size) == 0;
  vxGlobalUnlock(a);
  vxGlobalUnlock(b);
  return same;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;
  FileError error{};
  // The last byte picks a raw image's limits (as vexo convert has them,
  // with a target depth) or the pixel count alone.
  const ImageLimits pixelsOnly{uint64_t{1} << 20};
  const ImageLimits raw{uint64_t{1} << 20, kRawImageDepths, 4096, 1024,
                        unsigned(data[size - 1] >> 3) % 25};
  const ImageLimits& limits = data[size - 1] & 1 ? raw : pixelsOnly;
  VXHGLOBAL dib = readImage(in, limits, &error);
  std::fclose(in);
  // A stream gives the very DIB that the file gives, or nothing either.
  VXHGLOBAL streamed = readAsStream(data, size, limits);
  check((dib == nullptr) == (streamed == nullptr));
  if (streamed) {
    check(sameBlock(dib, streamed));
    vxGlobalFree(streamed);
  }
  if (!dib) return 0;
  if (!(kReducibleDepths & depthBit(headerOf(dib).biBitCount))) {
    vxGlobalFree(dib);
    return 0;
  }
  if (VXHGLOBAL reduced = vxDIBReduce(dib, VX_PALETTE_ADAPTIVE, VX_DITHER_ORDERED, 4)) {
    if (VXHGLOBAL bmp = roundTrip(reduced, writeBmp)) {
      // The same geometry, colour table and pixels (header fields such as
      // the resolution need not survive).
      VxBitmapInfoHeader written = headerOf(reduced), read = headerOf(bmp);
      check(read.biWidth == written.biWidth && read.biHeight == written.biHeight &&
            read.biBitCount == written.biBitCount);
      size_t length = vxGlobalSize(reduced);
      check(vxGlobalSize(bmp) >= length);
      auto* a = static_cast<const uint8_t*>(vxGlobalLock(bmp));
      auto* b = static_cast<const uint8_t*>(vxGlobalLock(reduced));
      check(std::memcmp(a + sizeof written, b + sizeof written, length - sizeof written) == 0);
      vxGlobalUnlock(bmp);
      vxGlobalUnlock(reduced);
      vxGlobalFree(bmp);
    }
    auto writeSmallPng = [](std::FILE* file, VXHGLOBAL image, FileError* cause) {
      return writePng(file, image, cause, PngSettings{kPngSmall, 1});
    };
    if (VXHGLOBAL png = roundTrip(reduced, writeSmallPng)) {
      VxBitmapInfoHeader written = headerOf(reduced), read = headerOf(png);
      check(read.biWidth == written.biWidth && read.biHeight == written.biHeight);
      vxGlobalFree(png);
    }
    vxGlobalFree(reduced);
  }
  vxGlobalFree(dib);
  return 0;
}
