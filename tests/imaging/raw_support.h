// Test support for raw images: creating them with given pixels, reading their
// fields and lines back.
#ifndef VEXO_TESTS_IMAGING_RAW_SUPPORT_H
#define VEXO_TESTS_IMAGING_RAW_SUPPORT_H

#include <cstring>
#include <vector>

#include <vexo/messages.h>
#include <vexo/rawimage.h>

#include "imaging/dib_support.h"
#include "support/kernel_fixture.h"

namespace vexo::test {

inline VXWORD get(ObjectRecord* image, const char* method) {
  return vxSendMeth(nullptr, image, method);
}

inline uint8_t* pixelsOf(ObjectRecord* image) {
  return reinterpret_cast<uint8_t*>(get(image, "getImageDataPointer"));
}

inline VxPaletteEntry* paletteOf(ObjectRecord* image) {
  return reinterpret_cast<VxPaletteEntry*>(get(image, "getPalettePointer"));
}

// Every byte of the pixel buffer.
inline std::vector<uint8_t> bytesOf(ObjectRecord* image) {
  const uint8_t* data = pixelsOf(image);
  return std::vector<uint8_t>(data, data + get(image, "getImageByteSize"));
}

class RawImageTest : public KernelTest {
 protected:
  void TearDown() override {
    for (ObjectRecord* image : images_) vxDelObject(nullptr, image);
    KernelTest::TearDown();
  }
  // A width x height image of a pixel format, its pixels `bytes` (line after
  // line of bytesPerLine) or left as they are.
  ObjectRecord* image(int bytesPerLine, int width, int height, int bitsPerSample,
                      int samplesPerPixel, const std::vector<uint8_t>& bytes = {}) {
    ObjectRecord* image = vxNewObject(&error, "RawImage", bytesPerLine, height, bitsPerSample,
                                      samplesPerPixel, nullptr, "Image", 0, 0x26);
    keep(image);
    vxSendMeth(&error, image, "setImageWidth", width);
    if (!bytes.empty()) std::memcpy(pixelsOf(image), bytes.data(), bytes.size());
    return image;
  }
  // Keeps an image made elsewhere until the test ends.
  ObjectRecord* keep(ObjectRecord* image) {
    if (image) images_.push_back(image);
    return image;
  }
  // Forgets an image that something else deleted.
  void forget(ObjectRecord* image) { std::erase(images_, image); }

 private:
  std::vector<ObjectRecord*> images_;
};

}  // namespace vexo::test

#endif
