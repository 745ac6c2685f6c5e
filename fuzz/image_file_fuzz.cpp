// Arbitrary files through the vexo tool's BMP and PNG reader; what it accepts
// goes on through a reduction and both writers.
#include <cstdio>

#include <vexo/imaging.h>

#include "tools/vexo/imagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo::tool;
  if (size == 0) return 0;
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;
  FileError error{};
  VXHGLOBAL dib = readImage(in, uint64_t{1} << 20, &error);
  std::fclose(in);
  if (!dib) return 0;
  if (VXHGLOBAL reduced = vxDIBReduce(dib, VX_PALETTE_ADAPTIVE, VX_DITHER_ORDERED, 4)) {
    if (std::FILE* out = std::fopen("/dev/null", "wb")) {
      writePng(out, reduced, &error);
      writeBmp(out, reduced, &error);
      std::fclose(out);
    }
    vxGlobalFree(reduced);
  }
  vxGlobalFree(dib);
  return 0;
}
