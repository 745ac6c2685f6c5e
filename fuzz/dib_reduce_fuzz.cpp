// Arbitrary blocks as source DIBs of the colour reduction. The first three
// bytes choose the palette mode, the dithering and the target bits (valid and
// invalid values alike); the rest is the global memory block.
#include <cstring>

#include <vexo/imaging.h>

namespace {
constexpr int kTargets[] = {1, 4, 8, 1, 4, 8, 0, 2, 24};

// What any answer must be: a well-formed DIB of the asked depth.
void checkOutput(VXHGLOBAL out, int bits) {
  VxBitmapInfoHeader h;
  size_t size = vxGlobalSize(out);
  std::memcpy(&h, vxGlobalLock(out), sizeof h);
  vxGlobalUnlock(out);
  size_t line = (static_cast<size_t>(h.biWidth) * static_cast<size_t>(bits) + 31) / 32 * 4;
  if (h.biSize != 40 || h.biBitCount != bits || h.biClrUsed != (1u << bits) ||
      size != 40 + 4 * h.biClrUsed + line * static_cast<size_t>(h.biHeight))
    __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int mode = data[0] % 4;
  int dithering = data[1] % 4;
  int bits = kTargets[data[2] % 9];
  VXHGLOBAL source = vxGlobalAlloc(VX_GMEM_MOVEABLE, size - 3);
  if (!source) return 0;
  std::memcpy(vxGlobalLock(source), data + 3, size - 3);
  vxGlobalUnlock(source);
  if (VXHGLOBAL out = vxDIBReduce(source, mode, dithering, bits)) {
    checkOutput(out, bits);
    vxGlobalFree(out);
  }
  vxGlobalFree(source);
  return 0;
}
