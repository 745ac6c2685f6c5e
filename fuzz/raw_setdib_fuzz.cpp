// Arbitrary blocks as DIBs taken in by RawImage.setDIB. A block that is
// refused leaves the image as it was and stays the caller's; one that is
// taken in gives an image whose buffer holds its lines, which goes on
// through a region copy, promotion to 24 bits and getDIB, each checked to
// describe what it holds.
#include <cstdlib>
#include <cstring>

#include <vexo/imaging.h>
#include <vexo/rawimage.h>

#include "fuzz/fuzz_kernel.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

VXWORD get(ObjectRecord* image, const char* method) { return vxSendMeth(nullptr, image, method); }

// Its buffer holds every line its fields say, and its DIB the same.
void checkImage(ObjectRecord* image) {
  VXWORD width = get(image, "getImageWidth"), height = get(image, "getImageHeight");
  VXWORD line = get(image, "getBytesPerLine"), bits = get(image, "getBitsPerPixel");
  check(width > 0 && height > 0 && line * 8 >= width * bits);
  check(get(image, "getImageByteSize") == line * height);
  auto dib = reinterpret_cast<VXHGLOBAL>(get(image, "getDIB"));
  check(dib != nullptr);
  VxBitmapInfoHeader h;
  std::memcpy(&h, vxGlobalLock(dib), sizeof h);
  vxGlobalUnlock(dib);
  check(h.biWidth == width && h.biHeight == height);
  vxGlobalFree(dib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexo::fuzz::startKernelOnce();
  VXHGLOBAL block = vxGlobalAlloc(VX_GMEM_MOVEABLE, size);
  if (!block) return 0;
  if (size) std::memcpy(vxGlobalLock(block), data, size);
  vxGlobalUnlock(block);

  ObjectRecord* slot = nullptr;
  ObjectRecord* image = vxNewObject(nullptr, "RawImage", 1, 1, 8, 1, nullptr, "Fuzz", 0, 0x26);
  if (!vxSendMeth(&slot, image, "setDIB", block)) {
    check(get(image, "getImageHeight") == 1 && get(image, "getBytesPerLine") == 1);
    check(vxGlobalFree(block) == nullptr);  // still a valid block of the caller's
    vexo::fuzz::clearErrors(slot);
    vxDelObject(nullptr, image);
    return 0;
  }
  check(slot == nullptr);
  checkImage(image);

  ObjectRecord* source = vxNewObject(nullptr, "ImageData", nullptr, "Source", 0, 0x26);
  vxSendMeth(nullptr, source, "setRawImageObjectNoNotify", image);
  VXWORD width = get(image, "getImageWidth"), height = get(image, "getImageHeight");
  auto* part = reinterpret_cast<ObjectRecord*>(vxSendMeth(&slot, source, "getRawImageObject",
                                                          VX_REGION_LEFT, width / 3, VX_REGION_TOP,
                                                          height / 2, VX_REGION_RIGHT, width, -1));
  if (part) {
    checkImage(part);
    vxSendMeth(&slot, part, "promoteImage", 24, VX_PMI_BGR);
    check(get(part, "getBitsPerPixel") == 24 || slot != nullptr);
    checkImage(part);
    vxDelObject(nullptr, part);
  }
  vexo::fuzz::clearErrors(slot);
  vxDelObject(nullptr, source);
  return 0;
}
