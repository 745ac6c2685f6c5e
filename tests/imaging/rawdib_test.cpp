/*
 * Moves raw images to and from DIBs and compares the bytes, then reduces images in place and
 * pastes one into another. The fixture deletes the images it keeps when a test ends, so ownership
 * steers the order of calls. A setDIB that answers 1 has taken the block and the test must release
 * its Global; one that answers 0 leaves it with the caller. A mergeBitmap that answers 1 has
 * deleted its source, which the test has to forget.
 */
#include <functional>
#include <string>

#include "imaging/raw_support.h"

namespace vexo::test {
namespace {

class RawImageDib : public RawImageTest {
 protected:
  // An image that setDIB fills.
  ObjectRecord* target() { return image(1, 1, 1, 8, 1, {42}); }

  static void patch(Global& dib, size_t offset, const void* value, size_t size) {
    auto* block = static_cast<uint8_t*>(vxGlobalLock(dib.get()));
    std::memcpy(block + offset, value, size);
    vxGlobalUnlock(dib.get());
  }
  template <class T>
  static void patchField(Global& dib, size_t offset, T value) {
    // The value's type sets how many bytes are written, so callers spell it out: BitCount is two
    // bytes at offset 14, and a plain int there would run into Compression at 16.
    patch(dib, offset, &value, sizeof value);
  }
  std::string message() const {
    return reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
  }
};

constexpr VXWORD kBadDib = VX_MSG_INVALID_DIB_ATTRIBUTE;

// Gives each channel its own curve, so that swapped channels show. With 16 entries the step is 255
// / 15 = 17, and entry 1 becomes 17, 238, 8. Needs at least two entries, as it divides by entries
// - 1.
void writeRamp(ObjectRecord* image, int entries) {
  for (int i = 0; i < entries; ++i) {
    auto v = static_cast<uint32_t>(i * 255 / (entries - 1));
    paletteOf(image)[i] = VxPaletteEntry{v, 255 - v, v / 2};
  }
}

TEST_F(RawImageDib, EveryDepthRoundTripsPixelExact) {
  struct Case {
    int bitsPerSample, samplesPerPixel, code;
  };
  const Case cases[] = {{1, 1, 0}, {1, 1, 1}, {4, 1, 3}, {8, 1, 3}, {8, 3, 2}, {8, 3, 120}};
  for (const Case& c : cases) {
    int bits = c.bitsPerSample * c.samplesPerPixel;
    SCOPED_TRACE(testing::Message() << bits << " bits, code " << c.code);
    // Bytes per line without DIB padding: 2, 7, 13 or 39 at 1, 4, 8 or 24 bits. None is a multiple
    // of four, so at each depth the DIB has to pad its lines and the copy has to drop the padding
    // again.
    int width = 13, height = 3, line = int((width * bits + 7) / 8);
    ObjectRecord* source = image(line, width, height, c.bitsPerSample, c.samplesPerPixel);
    if (bits == 1) vxSendMeth(&error, source, "setPhotoMetricInterp", c.code);
    if (bits == 24) vxSendMeth(&error, source, "setPhotoMetricInterp", c.code);
    for (int i = 0; i < line * height; ++i) pixelsOf(source)[i] = static_cast<uint8_t>(i * 37 + 5);
    if (bits == 4 || bits == 8) writeRamp(source, 1 << bits);
    vxSendMeth(&error, source, "setXResolution", 200);
    vxSendMeth(&error, source, "setYResolution", 300);

    Global dib(reinterpret_cast<VXHGLOBAL>(vxSendMeth(&error, source, "getDIB")));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib.header().biBitCount, bits);
    // 200 dots per inch are 7874.02 per metre, stored as 7874. Going back gives 199.9996, so the
    // 200 expected of the copy needs rounding, not truncation.
    EXPECT_EQ(dib.header().biXPelsPerMeter, 7874);
    ObjectRecord* copy = target();
    ASSERT_EQ(vxSendMeth(&error, copy, "setDIB", dib.get()), 1);
    dib.release();  // the image freed it
    if (bits == 24) {
      EXPECT_EQ(get(copy, "getPhotoMetricInterp"), VX_PMI_BGR);
      // A 24-bit DIB is blue first, and so is the copy; setting the source's code puts the bytes
      // in the source's order before they are compared.
      vxSendMeth(&error, copy, "setPhotoMetricInterp", c.code);
    } else {
      EXPECT_EQ(get(copy, "getPhotoMetricInterp"), bits == 1 ? c.code : VX_PMI_PALETTE);
    }
    EXPECT_EQ(get(copy, "getImageWidth"), width);
    EXPECT_EQ(get(copy, "getBytesPerLine"), line);
    EXPECT_EQ(get(copy, "getXResolution"), 200);
    EXPECT_EQ(get(copy, "getYResolution"), 300);
    EXPECT_EQ(bytesOf(copy), bytesOf(source));
    if (bits == 4 || bits == 8) {
      EXPECT_EQ(std::memcmp(paletteOf(copy), paletteOf(source), sizeof(VxPaletteEntry) << bits), 0);
    }
  }
  EXPECT_EQ(codeOf(error), 0);
}

TEST_F(RawImageDib, ExportsBitonalTablesAndSixteenBitsAsTwentyFour) {
  ObjectRecord* bitonal = image(1, 8, 1, 1, 1, {0x0F});
  vxSendMeth(&error, bitonal, "setPhotoMetricInterp", VX_PMI_BLACK_IS_ZERO);
  Global dib(reinterpret_cast<VXHGLOBAL>(vxSendMeth(&error, bitonal, "getDIB")));
  EXPECT_EQ(tableEntry(dib.bytes(), 0), quad(0, 0, 0));
  EXPECT_EQ(tableEntry(dib.bytes(), 1), quad(255, 255, 255));

  ObjectRecord* colour = image(2, 1, 1, 5, 3, {0x30, 0x7C});
  Global wide(reinterpret_cast<VXHGLOBAL>(vxSendMeth(&error, colour, "getDIB")));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide.header().biBitCount, 24);
  std::vector<uint8_t> bytes = wide.bytes();
  // The word 0x7C30 holds red 31, green 1 and blue 16, which widen to 255, 8 and 132. They stand
  // blue first at offset 40, straight after the header, as there is no colour table.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 43),
            (std::vector<uint8_t>{132, 8, 255}));

  ObjectRecord* empty = image(0, 1, 1, 8, 1);
  // Making an image with no bytes per line already reports an error; it must go before getDIB's
  // own code can be checked.
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, empty, "getDIB"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_RAWIMAGE_ATTRIBUTE);
  clearErrors(error);
  ObjectRecord* noWidth = image(4, 0, 1, 8, 1);
  EXPECT_EQ(vxSendMeth(&error, noWidth, "getDIB"), 0);
  EXPECT_NE(message().find("ImageWidth"), std::string::npos);
}

TEST_F(RawImageDib, TakesInWhatADibHolds) {
  // A 1-bit DIB whose first colour is white is code 0; an almost white one 1.
  for (uint8_t blue : {uint8_t{255}, uint8_t{254}}) {
    Global dib = makeDib(9, 2, 1, {quad(255, 255, blue), quad(0, 0, 0)},
                         [](int x, int y) { return uint32_t((x + y) % 2); });
    ObjectRecord* im = target();
    ASSERT_EQ(vxSendMeth(&error, im, "setDIB", dib.get()), 1);
    dib.release();
    EXPECT_EQ(get(im, "getPhotoMetricInterp"), blue == 255 ? 0 : 1);
    EXPECT_EQ(bytesOf(im), (std::vector<uint8_t>{0xAA, 0x80, 0x55, 0x00})) << "bottom line last";
  }
  // Top-down: the first line in memory is the top line.
  Global topDown = makeDib(2, 2, 8, {quad(1, 2, 3), quad(4, 5, 6)},
                           [](int x, int y) { return uint32_t(x + 2 * y); });
  patchField(topDown, 8, int32_t{-2});
  ObjectRecord* im = target();
  ASSERT_EQ(vxSendMeth(&error, im, "setDIB", topDown.get()), 1);
  topDown.release();
  EXPECT_EQ(get(im, "getImageHeight"), 2);
  EXPECT_EQ(bytesOf(im), (std::vector<uint8_t>{0, 1, 2, 3}));
  // Entries past a short colour table are black.
  EXPECT_EQ(paletteOf(im)[1].green, 5u);
  EXPECT_EQ(paletteOf(im)[2].red | paletteOf(im)[2].green | paletteOf(im)[255].blue, 0u);
  EXPECT_EQ(get(im, "getPaletteSize"), 256);
  // 16 bits are 5-5-5 and blue first.
  Global sixteen = makeDib(1, 1, 16, {}, [](int, int) { return 0x7C30u; });
  ASSERT_EQ(vxSendMeth(&error, im, "setDIB", sixteen.get()), 1);
  sixteen.release();
  EXPECT_EQ(get(im, "getBitsPerSample"), 5);
  EXPECT_EQ(get(im, "getPhotoMetricInterp"), VX_PMI_BGR);
  EXPECT_EQ(codeOf(error), 0);
}

TEST_F(RawImageDib, RefusesBadDibsAndKeepsTheImage) {
  struct Bad {
    const char* name;
    std::function<void(Global&)> spoil;
    VXWORD code;  // 0: refused without a message
    const char* attribute;
  };
  // Each entry breaks one thing in a good DIB. A width of 1 << 30 fits its field, but at 8 bits a
  // pixel the line is 2^33 bits, beyond 32-bit arithmetic. INT32_MIN has no positive counterpart.
  // Height 3 asks for more lines than the block holds. The block cut to 30 bytes is shorter than
  // the 40-byte header, and its handle must not change because the Global still holds it.
  const Bad bad[] = {
      {"zero width", [](Global& d) { patchField(d, 4, int32_t{0}); }, kBadDib, "Width"},
      {"negative width", [](Global& d) { patchField(d, 4, int32_t{-4}); }, kBadDib, "Width"},
      {"huge width", [](Global& d) { patchField(d, 4, int32_t{1 << 30}); }, kBadDib, "Width"},
      {"zero height", [](Global& d) { patchField(d, 8, int32_t{0}); }, kBadDib, "Height"},
      {"lowest height", [](Global& d) { patchField(d, 8, INT32_MIN); }, kBadDib, "Height"},
      {"no bits", [](Global& d) { patchField(d, 14, uint16_t{0}); }, kBadDib, "BitCount"},
      {"32 bits", [](Global& d) { patchField(d, 14, uint16_t{32}); }, kBadDib, "BitCount"},
      {"2 bits", [](Global& d) { patchField(d, 14, uint16_t{2}); }, 0, ""},
      {"core header", [](Global& d) { patchField(d, 0, uint32_t{12}); }, kBadDib, "HeaderSize"},
      {"compressed", [](Global& d) { patchField(d, 16, uint32_t{1}); }, kBadDib, "Compression"},
      {"too many colours", [](Global& d) { patchField(d, 32, uint32_t{257}); }, kBadDib, "ClrUsed"},
      {"tall height", [](Global& d) { patchField(d, 8, int32_t{3}); }, kBadDib, "Size"},
      {"short block", [](Global& d) { ASSERT_EQ(vxGlobalReAlloc(d.get(), 30, 0), d.get()); },
       VX_MSG_INVALID_NUMERIC_ARGUMENT, "Pointer to bits"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // x % 1 is always 0, so the pixels stay inside the one-colour table and only the spoiled field
    // is wrong.
    Global dib = makeDib(4, 2, 8, {quad(1, 1, 1)}, [](int x, int) { return uint32_t(x % 1); });
    b.spoil(dib);
    ObjectRecord* im = target();
    EXPECT_EQ(vxSendMeth(&error, im, "setDIB", dib.get()), 0);
    EXPECT_EQ(codeOf(error), b.code);
    if (b.code) {
      EXPECT_NE(message().find(b.attribute), std::string::npos) << message();
    }
    EXPECT_EQ(bytesOf(im), (std::vector<uint8_t>{42}));
    EXPECT_EQ(vxGlobalFlags(dib.get()), 0u) << "unlocked and still the caller's";
    clearErrors(error);
  }
  ObjectRecord* im = target();
  EXPECT_EQ(vxSendMeth(&error, im, "setDIB", nullptr), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_NUMERIC_ARGUMENT);
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, im, "setDIB", 0x1234), 0);
  EXPECT_NE(message().find("Unlockable"), std::string::npos);
}

TEST_F(RawImageDib, OutOfMemoryKeepsTheImageAndTheDib) {
  Global warm = makeDib(4, 2, 8, {quad(1, 2, 3)}, [](int x, int) { return uint32_t(x); });
  ObjectRecord* im = target();
  vxSendMeth(&error, im, "setDIB", warm.get());  // every send cached
  warm.release();
  for (uint64_t k = 1; k <= 2; ++k) {
    Global dib = makeDib(4, 2, 8, {quad(1, 2, 3)}, [](int x, int) { return uint32_t(x); });
    ObjectRecord* kept = target();
    // Armed once the DIB and the image exist, so the count starts with setDIB, and switched off
    // before the checks. The first allocation fails in one round, the second in the next.
    vxAllocFailNth(k);
    EXPECT_EQ(vxSendMeth(&error, kept, "setDIB", dib.get()), 0);
    vxAllocFailNth(0);
    EXPECT_EQ(codeOf(error), VX_MSG_OUT_OF_MEMORY);
    EXPECT_EQ(bytesOf(kept), (std::vector<uint8_t>{42}));
    clearErrors(error);
  }
}

using RawImageDemote = RawImageDib;

// demoteImage answers 1 when the image has the wanted format and 0 when asked for more bits than
// it has. At equal depth only the colour order changes.
TEST_F(RawImageDemote, SwapsInPlaceReducesOrRefuses) {
  ObjectRecord* colour = image(6, 2, 1, 8, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(vxSendMeth(&error, colour, "demoteImage", 24, VX_PMI_BGR), 1);
  EXPECT_EQ(bytesOf(colour), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  ObjectRecord* four = image(1, 2, 1, 4, 1);
  EXPECT_EQ(vxSendMeth(&error, four, "demoteImage", 8, 3), 0);

  ObjectRecord* white = image(30, 10, 2, 8, 3, std::vector<uint8_t>(60, 255));
  EXPECT_EQ(vxSendMeth(&error, white, "demoteImage", 1, VX_PMI_WHITE_IS_ZERO), 1);
  EXPECT_EQ(get(white, "getBitsPerPixel"), 1);
  EXPECT_EQ(get(white, "getPhotoMetricInterp"), VX_PMI_WHITE_IS_ZERO);
  // Ten pixels now take 2 bytes a line, 4 in all, and white is 0 under this code.
  EXPECT_EQ(bytesOf(white), (std::vector<uint8_t>{0, 0, 0, 0}));
  ObjectRecord* palette = image(30, 10, 2, 8, 3, std::vector<uint8_t>(60, 100));
  EXPECT_EQ(vxSendMeth(&error, palette, "demoteImage", 8, VX_PMI_PALETTE), 1);
  EXPECT_EQ(get(palette, "getBitsPerPixel"), 8);
  EXPECT_EQ(get(palette, "getPhotoMetricInterp"), VX_PMI_PALETTE);
  EXPECT_EQ(codeOf(error), 0);
}

using RawImageMerge = RawImageDib;

TEST_F(RawImageMerge, PastesBitonalColumnsFromAnyOffset) {
  ObjectRecord* to = image(2, 16, 2, 1, 1, {0, 0, 0, 0});
  ObjectRecord* from = image(1, 8, 1, 1, 1, {0xFF});
  forget(from);
  EXPECT_EQ(vxSendMeth(&error, to, "mergeBitmap", from, 3, 0, 0), 1);
  // Eight set pixels from column 3 cover columns 3 to 10: the low five bits of the first byte and
  // the top three of the second.
  EXPECT_EQ(bytesOf(to), (std::vector<uint8_t>{0x1F, 0xE0, 0, 0}));
  from = image(1, 6, 1, 1, 1, {0xFC});
  forget(from);
  EXPECT_EQ(vxSendMeth(&error, to, "mergeBitmap", from, 13, 1, 0), 1);
  EXPECT_EQ(bytesOf(to), (std::vector<uint8_t>{0x1F, 0xE0, 0, 0x07}));
  EXPECT_EQ(vxSendMeth(&error, to, "mergeBitmap", to, 0, 0, 0), 0) << "kept, not deleted";
  EXPECT_EQ(bytesOf(to), (std::vector<uint8_t>{0x1F, 0xE0, 0, 0x07}));
}

TEST_F(RawImageMerge, ClipsAtEveryEdgeAndNeverWritesOutside) {
  struct Case {
    int x, y;
    std::vector<uint8_t> expected;  // 4 x 3 destination
  };
  // At -1, -1 the source loses its first line and column, and 5, 6 lands in the corner; at 3, 2
  // just its first pixel fits. A source wholly outside still counts as success: the answer is 1
  // and the source is gone.
  const Case cases[] = {
      {-1, -1, {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {1, 1, {0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}},
      {-3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {4, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, -2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-100000, 100000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    ObjectRecord* to = image(4, 4, 3, 8, 1, std::vector<uint8_t>(12, 0));
    ObjectRecord* from = image(3, 3, 2, 8, 1, {1, 2, 3, 4, 5, 6});
    // Both get the same ramp, whose entries all differ, so matching the source to the
    // destination's palette leaves its indices as they are.
    writeRamp(to, 256);
    writeRamp(from, 256);
    forget(from);
    EXPECT_EQ(vxSendMeth(&error, to, "mergeBitmap", from, c.x, c.y, 0), 1);
    EXPECT_EQ(bytesOf(to), c.expected);
  }
  EXPECT_EQ(codeOf(error), 0);
}

TEST_F(RawImageMerge, BringsTheSourceToTheDestinationFormat) {
  ObjectRecord* to = image(6, 2, 1, 8, 3, std::vector<uint8_t>(6, 0));
  vxSendMeth(&error, to, "setPhotoMetricInterp", VX_PMI_BGR);
  ObjectRecord* from = image(1, 1, 1, 8, 1, {1});
  paletteOf(from)[1] = VxPaletteEntry{10, 20, 30};
  forget(from);
  EXPECT_EQ(vxSendMeth(&error, to, "mergeBitmap", from, 1, 0, 0), 1);
  // Index 1 is looked up in the source's palette and written blue first, as 30, 20, 10, into the
  // second pixel, at bytes 3 to 5.
  EXPECT_EQ(bytesOf(to), (std::vector<uint8_t>{0, 0, 0, 30, 20, 10}));
}

}  // namespace
}  // namespace vexo::test
