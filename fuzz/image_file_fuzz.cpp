// Arbitrary files through the vexo tool's BMP and PNG reader; what it accepts
// goes on through a reduction and both writers, and each written file reads
// back: the BMP as the very DIB written, the PNG with the same size.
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
      back = readImage(in, uint64_t{1} << 22, &error);
      std::fclose(in);
    }
    check(back != nullptr); // what the writers write, the reader reads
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;
  FileError error{};
  VXHGLOBAL dib = readImage(in, uint64_t{1} << 20, &error);
  std::fclose(in);
  if (!dib) return 0;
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
    if (VXHGLOBAL png = roundTrip(reduced, writePng)) {
      VxBitmapInfoHeader written = headerOf(reduced), read = headerOf(png);
      check(read.biWidth == written.biWidth && read.biHeight == written.biHeight);
      vxGlobalFree(png);
    }
    vxGlobalFree(reduced);
  }
  vxGlobalFree(dib);
  return 0;
}
