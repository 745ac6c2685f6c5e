// The clipboard engine: copying and cutting from a linked image source onto
// the process's clipboard, and pasting into its own ImageData.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/clipboard.h>
#include <vexo/imaging.h>
#include <vexo/messages.h>
#include <vexo/rawimage.h>

#include "support/kernel_fixture.h"

namespace {
ClassRecord* implImageProvider = nullptr;
} // namespace

// ImageProvider: a component that offers an ImageData property as "ImageData".
VX_METHOD(ImageProvider, objInit, void) {
  vxSendParentMethNA(errorSlot, implImageProvider, object, "objInit", args);
  ObjectRecord* imageData = vxNewObject(errorSlot, "ImageData", object, "ImageData", 1, 0x22);
  vxSendMeth(errorSlot, object, "addProperty", imageData);
  vxSendMeth(errorSlot, object, "addService", "ImageData", object, "Provider.1", imageData);
  return 0;
}
VX_METHOD_TABLE(imageProviderMethods, {"objInit", 0, 0});
VX_REGISTER(ImageProvider) {
  return vx::registerClass(&implImageProvider, "ImageProvider", "Baron", 0, &imageProviderMethods,
                           nullptr);
}

namespace vexo::test {
namespace {

class ClipboardEngine : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    provider = vxNewObject(&error, "ImageProvider");
    source = propertyOf(provider, "ImageData");
    // An 8-bit grey image of 20 x 10, every pixel 50.
    std::vector<uint8_t> pixels(200, 50);
    ASSERT_EQ(vxSendMeth(&error, source, "setImageData", 20, 20, 10, 8, 1, VX_PMI_BLACK_IS_ZERO, 0,
                         0, 0, 0, 0, 100, 100, 0, nullptr, pixels.data()),
              1);
    clip = vxNewObject(&error, "ClipboardTO", nullptr);
    ASSERT_NE(clip, nullptr);
    ObjectRecord* link = propertyOf(clip, "ImageDataSource");
    vxSendMeth(&error, link, "setSinkFQN", "Clip.1");
    vxSendMeth(&error, link, "storeData", "Provider.1");
    ASSERT_EQ(error, nullptr);
  }
  void TearDown() override {
    vxDelObject(nullptr, clip);
    vxDelObject(nullptr, provider);
    vxOpenClipboard(nullptr);
    vxEmptyClipboard();
    vxCloseClipboard();
    KernelTest::TearDown();
  }
  ObjectRecord* propertyOf(ObjectRecord* component, const char* name) {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, component, "findPropertyByName", name));
  }
  void region(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const char* names[] = {"SourceRegLeft", "SourceRegTop", "SourceRegRight", "SourceRegBottom"};
    int32_t values[] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i) vxSendMeth(&error, propertyOf(clip, names[i]), "storeData", values[i]);
  }
  // The clipboard's DIB header.
  VxBitmapInfoHeader clipboardHeader() {
    VxBitmapInfoHeader header{};
    vxOpenClipboard(nullptr);
    if (VXHGLOBAL dib = vxGetClipboardData(VX_CF_DIB)) {
      std::memcpy(&header, vxGlobalLock(dib), sizeof header);
      vxGlobalUnlock(dib);
    }
    vxCloseClipboard();
    return header;
  }
  uint8_t sourcePixel(int32_t x, int32_t y) {
    auto* raw = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, source, "getRawImageObject", -1));
    auto* pixels = reinterpret_cast<uint8_t*>(vxSendMeth(&error, raw, "getImageDataPointer"));
    uint8_t value = pixels[y * vxSendMeth(&error, raw, "getBytesPerLine") + x];
    vxDelObject(nullptr, raw);
    return value;
  }

  ObjectRecord* provider = nullptr;
  ObjectRecord* source = nullptr;
  ObjectRecord* clip = nullptr;
};

TEST_F(ClipboardEngine, CopyAndPasteCarryTheImageOrItsRegion) {
  ASSERT_EQ(vxSendMeth(&error, clip, "copy"), 1);
  EXPECT_EQ(clipboardHeader().biWidth, 20);
  EXPECT_EQ(clipboardHeader().biHeight, 10);
  region(2, 3, 12, 8);
  ASSERT_EQ(vxSendMeth(&error, clip, "copy"), 1);
  EXPECT_EQ(clipboardHeader().biWidth, 10);
  EXPECT_EQ(clipboardHeader().biHeight, 5);
  EXPECT_EQ(vxSendMeth(&error, clip, "paste"), 1);
  ObjectRecord* pasted = propertyOf(clip, "ImageData");
  EXPECT_EQ(vxSendMeth(&error, pasted, "getImageWidth"), 10);
  EXPECT_EQ(vxSendMeth(&error, pasted, "getImageHeight"), 5);
  EXPECT_EQ(vxSendMeth(&error, clip, "paste"), 1); // the clipboard kept its DIB
  EXPECT_EQ(sourcePixel(2, 3), 50);
  EXPECT_EQ(error, nullptr);
}

TEST_F(ClipboardEngine, CuttingPaintsTheRegionWhite) {
  region(2, 3, 12, 8);
  ASSERT_EQ(vxSendMeth(&error, clip, "cut"), 1);
  EXPECT_EQ(clipboardHeader().biWidth, 10);
  EXPECT_EQ(sourcePixel(2, 3), 255);
  EXPECT_EQ(sourcePixel(11, 7), 255);
  EXPECT_EQ(sourcePixel(12, 7), 50);
  EXPECT_EQ(sourcePixel(1, 3), 50);
  EXPECT_EQ(error, nullptr);
}

TEST_F(ClipboardEngine, WithoutASourceOrAnImageNothingHappens) {
  ObjectRecord* lone = vxNewObject(&error, "ClipboardTO", nullptr);
  EXPECT_EQ(vxSendMeth(&error, lone, "copy"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_UNABLE_TO_PERFORM_OPERATION_BECAUSE);
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, lone, "paste"), 0); // the clipboard is empty
  EXPECT_EQ(codeOf(error), VX_MSG_ERROR);
  clearErrors(error);
  vxDelObject(nullptr, lone);
}

} // namespace
} // namespace vexo::test
