/*
 * Drives an ImageData object through messages sent by method name and checks the images it stores,
 * cuts and hands out. The fixture makes a fresh object for every test and ties it to a watcher,
 * whose handler counts change notifications in a variable shared by the file. Tests store an image
 * first, in bands or in one call, then ask for the whole or a region as a raw image and compare
 * its bytes. Errors collect in the fixture's error object, so a test that provokes one clears it
 * before the next check of a code.
 */
#include <vector>

#include "imaging/raw_support.h"

namespace vexo::test {
namespace {

// Counts the notifications that reached the watcher. It is a global because the watcher class
// keeps no data of its own, and SetUp sets it back to 0 for each test.
int changes = 0;
// Instance data for the test classes that have none.
struct NoSlice {};
ClassRecord* implImageWatcher = nullptr;
VX_METHOD(ImageWatcher, OnImageDataChanged, NoSlice) { return ++changes; }
VX_METHOD_TABLE(imageWatcherMethods, {"OnImageDataChanged", 0, 2});
VX_REGISTER(ImageWatcher) {
  return vx::registerClass(&implImageWatcher, "ImageWatcher", "Object", sizeof(NoSlice),
                           &imageWatcherMethods, nullptr);
}

// An owner that offers its sideband data.
ObjectRecord* ownersSideband = nullptr;
ClassRecord* implTagOwner = nullptr;
// Answers with whatever object the test has put into ownersSideband, as a message word.
VX_METHOD(TagOwner, getSidebandDataObject, NoSlice) {
  return reinterpret_cast<VXWORD>(ownersSideband);
}
VX_METHOD_TABLE(tagOwnerMethods, {"getSidebandDataObject", 0, 0});
VX_REGISTER(TagOwner) {
  return vx::registerClass(&implTagOwner, "TagOwner", "Object", sizeof(NoSlice), &tagOwnerMethods,
                           nullptr);
}

class ImageDataTest : public RawImageTest {
 protected:
  void SetUp() override {
    RawImageTest::SetUp();
    changes = 0;
    // Uses the error object, so the base fixture has to be set up first.
    data = vxNewObject(&error, "ImageData", nullptr, "ImageData", 0, 0x26);
    watcher = vxNewObject(&error, "ImageWatcher");
    // The event and the handler have different names: OnImageDataChange from the data object
    // arrives as OnImageDataChanged at the watcher.
    vxAddNotification(&error, data, "OnImageDataChange", watcher, "OnImageDataChanged", 0);
  }
  void TearDown() override {
    vxDelObject(nullptr, data);
    vxDelObject(nullptr, watcher);
    RawImageTest::TearDown();
  }
  // beginStoreImageData or setImageData of a width x height image.
  template <class... More>
  VXWORD store(const char* method, int bytesPerLine, int width, int height, int bitsPerSample,
               int samplesPerPixel, int photometric, More... more) {
    // The fixed tail carries the resolutions, 200 across and 300 down, which tests read back. What
    // differs between the two methods comes in through more: setImageData takes a pixel pointer as
    // its last argument, beginStoreImageData does not.
    return vxSendMeth(&error, data, method, bytesPerLine, width, height, bitsPerSample,
                      samplesPerPixel, photometric, 0, 0, 0, 0, 0, 200, 300, more...);
  }
  ObjectRecord* image() {
    // The -1 ends the list of region keys; with no key before it, the whole image is asked for.
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, data, "getRawImageObject", -1));
  }
  // Keys come in pairs of a VX_REGION_ constant and its value, and the closing -1 is added here.
  // Bounds left out default to the image's edges. The result goes through keep, unlike that of
  // image().
  template <class... Keys>
  ObjectRecord* region(Keys... keys) {
    return keep(reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&error, data, "getRawImageObject", keys..., -1)));
  }
  ObjectRecord* data = nullptr;
  ObjectRecord* watcher = nullptr;
};

TEST_F(ImageDataTest, StoresInBandsOnlyWhileStoring) {
  std::vector<uint8_t> lines(10 * 100, 7);
  // No store has been begun, so the band is refused with 0 and without an error.
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageData", lines.data(), 1, 0), 0);
  auto* im =
      reinterpret_cast<ObjectRecord*>(store("beginStoreImageData", 10, 80, 100, 1, 1, 0, 0, 0));
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(get(im, "getXResolution"), 200);
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageData", lines.data(), 10, 95), 1);
  EXPECT_EQ(pixelsOf(im)[10 * 99 + 9], 7);
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageData", lines.data(), 10, 100), 1);
  std::vector<uint8_t> band{1, 2, 3, 4};
  // The arguments after the buffer are width and height in pixels, left, top and the buffer's
  // bytes per line. Left 8 is byte 1 of a line, so the first two bytes land at 1 and 2, and the
  // next two one image line of 10 bytes further, from 11.
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageDataEx", band.data(), 16, 2, 8, 0, 2), 1);
  EXPECT_EQ(pixelsOf(im)[1], 1);
  EXPECT_EQ(pixelsOf(im)[2], 2);
  EXPECT_EQ(pixelsOf(im)[11], 3);
  // Of 100 columns from column 72 only 8 fit into a width of 80, so one byte is stored, over the 7
  // left there earlier.
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageDataEx", band.data(), 100, 1, 72, 99, 4), 1)
      << "cut at the right edge";
  EXPECT_EQ(pixelsOf(im)[10 * 99 + 9], 1);
  // Whole lines from a buffer whose lines are longer than the image's are
  // taken by the caller's stride, not read as if they were packed.
  std::vector<uint8_t> padded(24, 0xEE);
  std::fill_n(padded.begin(), 10, 0x11);
  std::fill_n(padded.begin() + 12, 10, 0x22);
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageDataEx", padded.data(), 80, 2, 0, 50, 12), 1);
  EXPECT_EQ(pixelsOf(im)[10 * 50 + 9], 0x11);
  EXPECT_EQ(pixelsOf(im)[10 * 51], 0x22);
  EXPECT_EQ(pixelsOf(im)[10 * 51 + 9], 0x22);
  // A negative left edge and a negative stride are both refused with 0.
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageDataEx", band.data(), 1, 1, -8, 0, 1), 0);
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageDataEx", band.data(), 8, 2, 0, 0, -1), 0);
  EXPECT_EQ(changes, 0);
  vxSendMeth(&error, data, "endStoreImageData");
  // The second call finds no store under way, so the watcher hears of one change, not two.
  vxSendMeth(&error, data, "endStoreImageData");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(vxSendMeth(&error, data, "storeImageData", lines.data(), 1, 0), 0);
  EXPECT_EQ(codeOf(error), 0);
}

TEST_F(ImageDataTest, SetImageDataFillsByCodeAndNotifies) {
  // With a null pixel pointer the image is filled by its photometric code: 255 in every byte for
  // code 1, 0 for code 0. Sixteen pixels by two lines at 1 bit make 4 bytes.
  EXPECT_EQ(store("setImageData", 2, 16, 2, 1, 1, 1, 0, 0, nullptr), 1);
  ObjectRecord* full = keep(image());
  EXPECT_EQ(bytesOf(full), (std::vector<uint8_t>(4, 255)));
  EXPECT_EQ(store("setImageData", 2, 16, 2, 1, 1, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(bytesOf(keep(image())), (std::vector<uint8_t>(4, 0)));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(vxSendMeth(&error, data, "getImageWidth"), 16);
  EXPECT_EQ(vxSendMeth(&error, data, "getImageYResolution"), 300);

  ObjectRecord* given = vxNewObject(&error, "RawImage", 3, 1, 8, 3, nullptr, "Given", 0, 0x26);
  vxSendMeth(&error, data, "setRawImageObject", given);
  // Setting the same object again counts as a change too: the count goes from 2 to 4, and
  // clearImageNoNotify adds nothing to it.
  vxSendMeth(&error, data, "setRawImageObject", given);
  EXPECT_EQ(vxSendMeth(&error, data, "getImageBitsPerSample"), 8);
  vxSendMeth(&error, data, "clearImageNoNotify");
  EXPECT_EQ(changes, 4);
  // Notifies even though the image is already gone. Afterwards the width is 0 and asking for the
  // image gives 0 without an error.
  vxSendMeth(&error, data, "clearImage");
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(vxSendMeth(&error, data, "getImageWidth"), 0);
  EXPECT_EQ(vxSendMeth(&error, data, "getRawImageObject", -1), 0);
  EXPECT_EQ(codeOf(error), 0);

  // 0 bytes per line cannot hold 16 pixels, so no image is made.
  EXPECT_EQ(store("setImageData", 0, 16, 2, 1, 1, 1, 0, 0, nullptr), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_NO_REQUIRED_OBJECT);
}

TEST_F(ImageDataTest, PaletteEntriesAreChecked) {
  VxPaletteEntry entries[256] = {};
  entries[3] = {1, 2, 3};
  // No image has been stored yet, so there is no depth that a palette could fit.
  EXPECT_EQ(vxSendMeth(&error, data, "setImagePaletteEntries", 256, entries), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_BIT_RESOLUTION);
  clearErrors(error);
  store("setImageData", 4, 4, 1, 8, 1, 3, 0, 0, nullptr);
  struct Case {
    VXWORD count;
    const VxPaletteEntry* entries;
    VXWORD code;
  };
  // The image has 8 bits per sample, so only 256 entries fit; 16 are a valid count of the wrong
  // size.
  const Case cases[] = {{0, entries, VX_MSG_INVALID_PALETTE},
                        {16, nullptr, VX_MSG_INVALID_PALETTE},
                        {16, entries, VX_MSG_WRONG_PALETTE_SIZE}};
  for (const Case& c : cases) {
    EXPECT_EQ(vxSendMeth(&error, data, "setImagePaletteEntries", c.count, c.entries), 0);
    EXPECT_EQ(codeOf(error), c.code);
    clearErrors(error);
  }
  EXPECT_EQ(vxSendMeth(&error, data, "setImagePaletteEntries", 256, entries), 1);
  EXPECT_EQ(paletteOf(keep(image()))[3].blue, 3u);
  // Three samples per pixel hold the colour itself, so even a palette of the right size is
  // refused.
  store("setImageData", 3, 1, 1, 8, 3, 2, 0, 0, nullptr);
  EXPECT_EQ(vxSendMeth(&error, data, "setImagePaletteEntries", 256, entries), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_PALETTE_NOT_ALLOWED);
}

TEST_F(ImageDataTest, RegionsOfBitonalImages) {
  std::vector<uint8_t> pixels{0xFF, 0xFF, 0xFF, 0x0F, 0xF0, 0x0F};
  store("setImageData", 3, 24, 2, 1, 1, 0, 0, 0, pixels.data());
  ObjectRecord* all = region();
  EXPECT_EQ(bytesOf(all), pixels);
  EXPECT_EQ(get(all, "getXResolution"), 200);
  ObjectRecord* part = region(VX_REGION_LEFT, 10, VX_REGION_RIGHT, 19, VX_REGION_TOP, 1);
  EXPECT_EQ(get(part, "getImageWidth"), 11);
  EXPECT_EQ(get(part, "getImageHeight"), 1);
  EXPECT_EQ(bytesOf(part), (std::vector<uint8_t>{0x30, 0x00})) << "columns 8-9 and 19- cleared";
  ObjectRecord* inverted = region(VX_REGION_PHOTOMETRIC, 1, VX_REGION_BOTTOM, 1);
  EXPECT_EQ(get(inverted, "getPhotoMetricInterp"), 1);
  EXPECT_EQ(bytesOf(inverted), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
  EXPECT_EQ(codeOf(error), 0);

  // Column 23 starts in the byte at column 16, so the image is 8 wide and 0x0F keeps only its last
  // bit.
  ObjectRecord* edge = region(VX_REGION_LEFT, 23, VX_REGION_TOP, 1);
  EXPECT_EQ(bytesOf(edge), (std::vector<uint8_t>{0x01}));
  EXPECT_EQ(get(edge, "getImageWidth"), 8);
  // A left edge equal to the width is empty, not invalid: the answer is null and no error is set.
  // Edges beyond the image, as in the table below, do set one.
  EXPECT_EQ(region(VX_REGION_LEFT, 24), nullptr) << "no columns: no image";
  EXPECT_EQ(region(VX_REGION_TOP, 2, VX_REGION_BOTTOM, 1), nullptr);
  EXPECT_EQ(codeOf(error), 0);

  struct Bad {
    int16_t key;
    VXWORD value;
    VXWORD code;
  };
  const Bad bad[] = {{VX_REGION_RIGHT, 25, VX_MSG_INVALID_IMAGE_REGION},
                     {VX_REGION_LEFT, -1, VX_MSG_INVALID_IMAGE_REGION},
                     {VX_REGION_BOTTOM, 3, VX_MSG_INVALID_IMAGE_REGION},
                     {VX_REGION_PHOTOMETRIC, 3, VX_MSG_INVALID_BITONAL_CONVERSION}};
  for (const Bad& b : bad) {
    EXPECT_EQ(region(b.key, b.value), nullptr);
    EXPECT_EQ(codeOf(error), b.code);
    clearErrors(error);
  }
}

TEST_F(ImageDataTest, RegionsOfColourImagesAtTheEdges) {
  std::vector<uint8_t> pixels(3 * 4 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  store("setImageData", 12, 4, 3, 8, 3, 2, 0, 0, pixels.data());
  ObjectRecord* corner = region(VX_REGION_LEFT, 3, VX_REGION_TOP, 2);
  EXPECT_EQ(bytesOf(corner), (std::vector<uint8_t>{33, 34, 35}));
  EXPECT_EQ(get(corner, "getImageWidth"), 1);
  EXPECT_EQ(get(corner, "getInverted"), 0);
  ObjectRecord* asked = region(VX_REGION_PHOTOMETRIC, VX_PMI_BGR, VX_REGION_RIGHT, 1);
  EXPECT_EQ(get(asked, "getInverted"), 1) << "marked, not converted";
  EXPECT_EQ(get(asked, "getPhotoMetricInterp"), VX_PMI_RGB);
  EXPECT_EQ(bytesOf(asked), (std::vector<uint8_t>{0, 1, 2, 12, 13, 14, 24, 25, 26}));
  EXPECT_EQ(region(VX_REGION_PHOTOMETRIC, 0), nullptr);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_COLOR_CONVERSION);
}

TEST_F(ImageDataTest, RegionCopiesSurviveOutOfMemory) {
  store("setImageData", 4, 4, 2, 8, 1, 3, 0, 0, nullptr);
  keep(image());  // every send cached
  // Fails the first allocation, then the second, and so on, until the copy finishes before the
  // chosen one is reached.
  for (uint64_t k = 1;; ++k) {
    vxAllocFailNth(k);
    ObjectRecord* copy = region(VX_REGION_LEFT, 1);
    // Nothing pending means that the chosen allocation was reached and failed. This must be read
    // before the next line switches the failure off.
    bool failed = vxAllocFailurePending() == 0;
    vxAllocFailNth(0);
    if (!failed) break;
    // A copy is either absent, with an error reported, or has its pixels; it is never handed out
    // half made.
    EXPECT_TRUE(copy == nullptr || pixelsOf(copy) != nullptr);
    if (!copy) {
      EXPECT_NE(codeOf(error), 0);
    }
    clearErrors(error);
    ASSERT_LT(k, 50u);
  }
  EXPECT_EQ(vxSendMeth(&error, data, "getImageWidth"), 4);
}

TEST_F(ImageDataTest, DepthTableAndSidebandThroughTheOwner) {
  int32_t bitsPerSample = 0, samplesPerPixel = 0;
  // 16 bits per pixel become 3 samples of 4 bits. A depth of 2 is refused, and the output then
  // keeps its former value.
  EXPECT_EQ(vxSendMeth(&error, data, "getBPSAndSPPFromBPP", 16, &bitsPerSample, &samplesPerPixel),
            1);
  EXPECT_EQ(bitsPerSample, 4);
  EXPECT_EQ(samplesPerPixel, 3);
  EXPECT_EQ(vxSendMeth(&error, data, "getBPSAndSPPFromBPP", 2, &bitsPerSample, nullptr), 0);
  EXPECT_EQ(bitsPerSample, 4);

  // Three stages: no owner, an owner without the method, and an owner that has it. The first two
  // give 0.
  EXPECT_EQ(vxSendMeth(&error, data, "getSidebandDataObject"), 0);
  ObjectRecord* plain = vxNewObject(&error, "Object");
  vxSendMeth(&error, data, "setOwner", plain);
  EXPECT_EQ(vxSendMeth(&error, data, "getSidebandDataObject"), 0);
  ObjectRecord* owner = vxNewObject(&error, "TagOwner");
  ownersSideband = owner;  // any object stands for it
  vxSendMeth(&error, data, "setOwner", owner);
  EXPECT_EQ(vxSendMeth(&error, data, "getSidebandDataObject"), reinterpret_cast<VXWORD>(owner));
  vxDelObject(nullptr, owner);
  vxDelObject(nullptr, plain);
}

}  // namespace
}  // namespace vexo::test
