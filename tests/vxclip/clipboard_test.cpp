// The clipboard engine: copying and cutting from a linked image source onto
// the process's clipboard, and pasting into its own ImageData or into the
// image of a linked display (the display engine, loaded on demand).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/clipboard.h>
#include <vexo/imaging.h>
#include <vexo/messages.h>
#include <vexo/rawimage.h>
#include <vexo/geometry.h>
#include <vexo/surface.h>

#include "support/kernel_fixture.h"

namespace {
ClassRecord* implImageProvider = nullptr;
}  // namespace

// ImageProvider: a component that offers an ImageData property as "ImageData"
// under the name it is registered with.
VX_METHOD(ImageProvider, objInit, void) {
  vxSendParentMethNA(errorSlot, implImageProvider, object, "objInit", args);
  ObjectRecord* imageData = vxNewObject(errorSlot, "ImageData", object, "ImageData", 1, 0x22);
  vxSendMeth(errorSlot, object, "addProperty", imageData);
  return 0;
}
VX_METHOD(ImageProvider, registerProperties, void) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implImageProvider, object, "registerProperties", fqn);
  return vxSendMeth(errorSlot, object, "addService", "ImageData", object, fqn,
                    vxSendMeth(errorSlot, object, "findPropertyByName", "ImageData"));
}
VX_METHOD_TABLE(imageProviderMethods, {"objInit", 0, 0}, {"registerProperties", 0, 1});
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
    vxSendMeth(&error, provider, "registerProperties", "Provider.1");
    source = propertyOf(provider, "ImageData");
    fill(source, 20, 10, 50);  // an 8-bit grey image of 20 x 10, every pixel 50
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
    return reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&error, component, "findPropertyByName", name));
  }
  void region(int32_t left, int32_t top, int32_t right, int32_t bottom,
              const char* side = "Source") {
    const char* names[] = {"RegLeft", "RegTop", "RegRight", "RegBottom"};
    int32_t values[] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i)
      vxSendMeth(&error, propertyOf(clip, (std::string(side) + names[i]).c_str()), "storeData",
                 values[i]);
  }
  // Fills an image of `width` x `height`, 8-bit grey (with the ramp that
  // makes its indices levels), every pixel `level`.
  void fill(ObjectRecord* image, int32_t width, int32_t height, uint8_t level) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height), level);
    std::vector<VxPaletteEntry> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = {i, i, i};
    ASSERT_EQ(
        vxSendMeth(&error, image, "setImageData", width, width, height, 8, 1, VX_PMI_BLACK_IS_ZERO,
                   0, 0, 0, 0, 0, 100, 100, 256, ramp.data(), pixels.data()),
        1);
  }
  uint8_t pixelOf(ObjectRecord* image, int32_t x, int32_t y) {
    auto* raw = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, image, "getRawImageObject", -1));
    if (!raw) return 0;
    auto* pixels = reinterpret_cast<uint8_t*>(vxSendMeth(&error, raw, "getImageDataPointer"));
    uint8_t value = pixels[y * vxSendMeth(&error, raw, "getBytesPerLine") + x];
    vxDelObject(nullptr, raw);
    return value;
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
  uint8_t sourcePixel(int32_t x, int32_t y) { return pixelOf(source, x, y); }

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
  EXPECT_EQ(vxSendMeth(&error, clip, "paste"), 1);  // the clipboard kept its DIB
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

// A display linked as ImageDataDest: paste goes into the image it shows,
// which tells the display; the engine's own ImageData stays empty.
TEST_F(ClipboardEngine, PasteGoesIntoTheImageOfTheLinkedDisplay) {
  ObjectRecord* page = vxNewObject(&error, "ImageProvider");
  vxSendMeth(&error, page, "registerProperties", "Page.1");
  ObjectRecord* shown = propertyOf(page, "ImageData");
  fill(shown, 30, 20, 200);
  ObjectRecord* display = vxNewObject(&error, "DispEngine", nullptr);
  ASSERT_NE(display, nullptr) << "the display engine did not load";
  void* window = vxHostCreateWindow(30, 20);
  vxSendMeth(&error, display, "setHWND", window);
  vxSendMeth(&error, display, "setPropertyDefaults");
  vxSendMeth(&error, display, "reAllocateCacheDC");
  vxSendMeth(&error, display, "registerProperties", "Display.1");
  vxSendMeth(&error, display, "setSinkFQNOnSourceProperties", "Display.1");
  vxSendMeth(&error, display, "storeProperty", "ImageDataSource", "Page.1");
  EXPECT_EQ(vxSendMeth(&error, display, "fetchProperty", "ImageWidth"), 30);
  ObjectRecord* dest = propertyOf(clip, "ImageDataDest");
  vxSendMeth(&error, dest, "setSinkFQN", "Clip.1");
  vxSendMeth(&error, dest, "storeData", "Display.1");
  ASSERT_EQ(error, nullptr);
  EXPECT_EQ(vxSendMeth(&error, clip, "getDestImageData"), reinterpret_cast<VXWORD>(shown));
  auto painted = [&](int32_t x, int32_t y) {
    VxRect all{0, 0, 30, 20};
    void* dc = vxHostGetDC(window);
    vxSendMeth(&error, display, "paint", window, dc, &all);
    vxHostReleaseDC(window, dc);
    return vxHostWindowPixel(window, x, y) & 0xFF;
  };
  EXPECT_EQ(painted(5, 4), 200u);

  // Without a destination region the pasted image replaces the page.
  region(2, 3, 12, 8);
  ASSERT_EQ(vxSendMeth(&error, clip, "copy"), 1);
  ASSERT_EQ(vxSendMeth(&error, clip, "paste"), 1);
  EXPECT_EQ(vxSendMeth(&error, shown, "getImageWidth"), 10);
  EXPECT_EQ(vxSendMeth(&error, shown, "getImageHeight"), 5);
  EXPECT_EQ(vxSendMeth(&error, display, "fetchProperty", "ImageWidth"), 10);
  EXPECT_EQ(vxSendMeth(&error, propertyOf(clip, "ImageData"), "getImageWidth"), 0);

  // Into a region: the pasted image at its top-left corner, cut to it.
  fill(shown, 30, 20, 200);
  region(5, 4, 9, 6, "Dest");
  ASSERT_EQ(vxSendMeth(&error, clip, "paste"), 1);
  EXPECT_EQ(vxSendMeth(&error, shown, "getImageWidth"), 30);
  EXPECT_EQ(pixelOf(shown, 5, 4), 50);
  EXPECT_EQ(pixelOf(shown, 8, 5), 50);
  EXPECT_EQ(pixelOf(shown, 9, 4), 200);  // right of the region
  EXPECT_EQ(pixelOf(shown, 5, 6), 200);  // below it
  EXPECT_EQ(pixelOf(shown, 4, 4), 200);
  EXPECT_EQ(painted(5, 4), 50u);
  EXPECT_EQ(painted(9, 4), 200u);

  // A 1-bit page takes the pasted grey in its own format.
  std::vector<uint8_t> white(4 * 20, 0);
  ASSERT_EQ(vxSendMeth(&error, shown, "setImageData", 4, 30, 20, 1, 1, VX_PMI_WHITE_IS_ZERO, 0, 0,
                       0, 0, 0, 100, 100, 0, nullptr, white.data()),
            1);
  region(0, 0, 8, 8, "Dest");
  ASSERT_EQ(vxSendMeth(&error, clip, "paste"), 1);
  EXPECT_EQ(vxSendMeth(&error, shown, "getImageBitsPerSample"), 1);
  EXPECT_EQ(painted(29, 19), 255u);
  int black = 0;  // the pasted 10 x 5 of level 50, cut to 8 x 5, dithered
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) black += (vxHostWindowPixel(window, x, y) & 0xFF) == 0;
  EXPECT_GE(black, 30);
  EXPECT_LE(black, 40);
  EXPECT_EQ(vxHostWindowPixel(window, 8, 2) & 0xFF, 255u);
  EXPECT_EQ(vxHostWindowPixel(window, 2, 5) & 0xFF, 255u);

  // A display that shows no linked image cannot be pasted into.
  vxSendMeth(&error, display, "storeProperty", "ImageDataSource", "<None>");
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, clip, "paste"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_REQUIRED_LINK_MISSING);
  clearErrors(error);
  vxDelObject(nullptr, display);
  vxHostDestroyWindow(window);
  vxDelObject(nullptr, page);
}

TEST_F(ClipboardEngine, WithoutASourceOrAnImageNothingHappens) {
  ObjectRecord* lone = vxNewObject(&error, "ClipboardTO", nullptr);
  EXPECT_EQ(vxSendMeth(&error, lone, "copy"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_REQUIRED_LINK_MISSING);
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, lone, "paste"), 0);  // the clipboard is empty
  EXPECT_EQ(codeOf(error), VX_MSG_ERROR);
  clearErrors(error);
  vxDelObject(nullptr, lone);
}

}  // namespace
}  // namespace vexo::test
