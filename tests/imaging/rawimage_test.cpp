/*
 * Checks a raw image by itself: the format it derives when made, and what changes of code, depth
 * and palette do to its bytes. A test makes an image through the fixture, sends it a method by
 * name and reads the buffer or palette back, padding included. The last suite lends the pixels
 * out: while a loan is held, a change must move the image to other memory and leave the lent bytes
 * alone, and the test hands each loan back.
 */
#include <functional>
#include <string>

#include "imaging/raw_support.h"

namespace vexo::test {
namespace {

using RawImageCreate = RawImageTest;

TEST_F(RawImageCreate, DerivesTheFormatAndRefusesBadArguments) {
  ObjectRecord* grey = image(4, 4, 2, 8, 1);
  EXPECT_EQ(get(grey, "getBitsPerPixel"), 8);
  EXPECT_EQ(get(grey, "getPhotoMetricInterp"), VX_PMI_PALETTE);
  EXPECT_EQ(get(grey, "getPaletteSize"), 256);
  EXPECT_EQ(get(grey, "getImageByteSize"), 8);
  ObjectRecord* colour = image(8, 4, 2, 5, 3);
  EXPECT_EQ(get(colour, "getBitsPerPixel"), 16);
  EXPECT_EQ(get(colour, "getPhotoMetricInterp"), VX_PMI_RGB);
  EXPECT_EQ(get(colour, "getPalettePointer"), 0);
  EXPECT_EQ(get(image(1, 8, 1, 1, 1), "getPhotoMetricInterp"), VX_PMI_WHITE_IS_ZERO);
  EXPECT_EQ(codeOf(error), 0);

  struct Bad {
    int bytesPerLine, height, bitsPerSample, samplesPerPixel;
    const char* parameter;
  };
  const Bad bad[] = {{4, 2, 2, 1, "BitsPerPixel = 2"},
                     {0, 2, 8, 1, "BytesPerLine = 0"},
                     {4, -1, 8, 1, "ImageHeight = -1"},
                     {40000, 1, 8, 1, "BytesPerLine = 40000"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.parameter);
    // No pixels are passed, because a refused image has no buffer and the copy in image() would
    // write through a null pointer. The object itself is still returned.
    ObjectRecord* refused = image(b.bytesPerLine, 1, b.height, b.bitsPerSample, b.samplesPerPixel);
    EXPECT_EQ(codeOf(error), VX_MSG_INVALID_NUMERIC_PARAMETER);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")))
                  .find(b.parameter),
              std::string::npos);
    EXPECT_EQ(pixelsOf(refused), nullptr);
    clearErrors(error);
  }
}

using RawImagePhotometric = RawImageTest;

TEST_F(RawImagePhotometric, InvertsBitonalBytesAndSwapsColourOnce) {
  ObjectRecord* bitonal = image(2, 9, 2, 1, 1, {0x0F, 0x80, 0xFF, 0x00});
  EXPECT_EQ(vxSendMeth(&error, bitonal, "setPhotoMetricInterp", 1), 1);
  // Changing the code inverts whole bytes, 0x0F to 0xF0, so the seven unused bits of each 9-pixel
  // line turn over as well. Setting the same code again must not invert a second time.
  EXPECT_EQ(bytesOf(bitonal), (std::vector<uint8_t>{0xF0, 0x7F, 0x00, 0xFF})) << "padding too";
  vxSendMeth(&error, bitonal, "setPhotoMetricInterp", 1);
  EXPECT_EQ(bytesOf(bitonal), (std::vector<uint8_t>{0xF0, 0x7F, 0x00, 0xFF}));

  ObjectRecord* colour = image(7, 2, 1, 8, 3, {1, 2, 3, 4, 5, 6, 7});
  vxSendMeth(&error, colour, "setPhotoMetricInterp", VX_PMI_BGR);
  EXPECT_EQ(bytesOf(colour), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}));
  vxSendMeth(&error, colour, "setPhotoMetricInterp", VX_PMI_RGB);
  EXPECT_EQ(bytesOf(colour), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));

  ObjectRecord* grey = image(1, 2, 1, 4, 1);
  vxSendMeth(&error, grey, "setPhotoMetricInterp", 0);
  // Going from 0 to 1 writes a grey ramp into the palette: 16 entries in steps of 255 / 15 = 17.
  vxSendMeth(&error, grey, "setPhotoMetricInterp", 1);
  EXPECT_EQ(paletteOf(grey)[15].red, 255u);
  EXPECT_EQ(paletteOf(grey)[1].green, 17u);
}

using RawImagePromote = RawImageTest;

TEST_F(RawImagePromote, KeepsPaddingAndAnswersOneForTheSameDepth) {
  ObjectRecord* bitonal = image(4, 10, 1, 1, 1, {0xA0, 0x40, 0xEE, 0xDD});
  EXPECT_EQ(vxSendMeth(&error, bitonal, "promoteImage", 1, 0), 1);
  EXPECT_EQ(vxSendMeth(&error, bitonal, "promoteImage", 8, 3), 0);
  EXPECT_EQ(get(bitonal, "getBytesPerLine"), 12);
  // Ten pixels use two of the four bytes, and the two spare ones move along: 10 + 2 = 12 bytes a
  // line. The bits of 0xA0 0x40 become one byte each, top bit first.
  EXPECT_EQ(bytesOf(bitonal), (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0xEE, 0xDD}));
  EXPECT_EQ(get(bitonal, "getPhotoMetricInterp"), VX_PMI_PALETTE);
  EXPECT_EQ(paletteOf(bitonal)[0].red, 255u) << "code 0: entry 0 white";
  EXPECT_EQ(paletteOf(bitonal)[1].red, 0u);
  // A finished promotion and a refused one both answer 0, so a caller has to look at the depth
  // itself.
  EXPECT_EQ(vxSendMeth(&error, bitonal, "promoteImage", 4, 3), 0) << "never shallower";
  EXPECT_EQ(get(bitonal, "getBitsPerPixel"), 8);
}

TEST_F(RawImagePromote, EveryDepthToEveryDeeperOneKeepsTheColours) {
  // Four pixels: index 0, 1, 0, 1 (1 bit) or 0, 1, 2, 3 (4 and 8 bits).
  struct Case {
    int bits, code;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> rgb;  // 12 bytes: the four pixels' colours
  };
  // Grey images keep the grey ramp: 4 bits step 17, 8 bits step 1.
  const std::vector<uint8_t> ramp{0, 0, 0, 17, 17, 17, 34, 34, 34, 51, 51, 51};
  // The 8-bit pixels are 0, 17, 34 and 51, which on a ramp of step 1 are the same greys as the
  // 4-bit indices 0 to 3, so both share one expectation.
  const Case cases[] = {
      {1, 1, {0x50}, {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}},
      {1, 0, {0x50}, {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {4, 3, {0x01, 0x23}, ramp},
      {4, 1, {0x01, 0x23}, ramp},
      {4, 0, {0x01, 0x23}, ramp},
      {8, 3, {0, 17, 34, 51}, ramp},
  };
  for (const Case& c : cases) {
    for (int target : {4, 8, 16, 24}) {
      if (target <= c.bits) continue;
      for (int requested : {VX_PMI_RGB, VX_PMI_BGR}) {
        SCOPED_TRACE(testing::Message()
                     << c.bits << " -> " << target << " code " << c.code << " asked " << requested);
        ObjectRecord* im = image(int(c.bytes.size()), 4, 1, c.bits, 1);
        if (c.bits == 1) {
          vxSendMeth(&error, im, "setPhotoMetricInterp", c.code);
        } else {
          vxSendMeth(&error, im, "setPhotoMetricInterp", 0);
          vxSendMeth(&error, im, "setPhotoMetricInterp", 1);  // writes the grey ramp
          vxSendMeth(&error, im, "setPhotoMetricInterp", c.code);
        }
        // Written after the codes are set: a change of code on a 1-bit image inverts its bytes and
        // would spoil the pattern.
        std::memcpy(pixelsOf(im), c.bytes.data(), c.bytes.size());
        vxSendMeth(&error, im, "promoteImage", target, requested);
        ASSERT_EQ(get(im, "getBitsPerPixel"), target);
        // Bringing each result to 24 bits, red first, makes the targets comparable. An image
        // already at 24 bits may still be blue first, hence the swap below.
        vxSendMeth(&error, im, "promoteImage", 24, VX_PMI_RGB);
        if (get(im, "getPhotoMetricInterp") == VX_PMI_BGR)
          vxSendMeth(&error, im, "setPhotoMetricInterp", VX_PMI_RGB);
        EXPECT_EQ(get(im, "getPhotoMetricInterp"), VX_PMI_RGB);
        // The colours are multiples of 17, which survive a pass through four bits a sample (34 to
        // 2 and back to 34); five bits would return 17 as 16.
        EXPECT_EQ(bytesOf(im), c.rgb);
      }
    }
  }
  EXPECT_EQ(codeOf(error), 0);
}

TEST_F(RawImagePromote, SixteenBitFieldsWidenToEightBits) {
  // 5-5-5: red 31, green 1, blue 16; 4-4-4: red 15, green 0, blue 1.
  ObjectRecord* five = image(2, 1, 1, 5, 3, {0x30, 0x7C});
  vxSendMeth(&error, five, "promoteImage", 24, VX_PMI_BGR);
  EXPECT_EQ(bytesOf(five), (std::vector<uint8_t>{132, 8, 255}));
  EXPECT_EQ(get(five, "getPhotoMetricInterp"), VX_PMI_BGR);
  ObjectRecord* four = image(2, 1, 1, 4, 3, {0x01, 0x0F});
  vxSendMeth(&error, four, "promoteImage", 24, VX_PMI_RGB);
  // The low byte comes first, so the word is 0x0F01; a 4-bit sample widens by 17, which takes 15
  // to 255 and 1 to 17.
  EXPECT_EQ(bytesOf(four), (std::vector<uint8_t>{255, 0, 17}));
}

TEST_F(RawImagePromote, OutOfMemoryLeavesTheImageWhole) {
  // Without this first run, allocations made by sending a method for the first time would be
  // counted below, and the failure might miss the promotion's own.
  vxSendMeth(&error, image(1, 8, 1, 1, 1), "promoteImage", 8, 3);  // every send cached
  ObjectRecord* im = image(2, 10, 2, 1, 1, {0xAA, 0x40, 0x55, 0x80});
  for (uint64_t k = 1; k <= 2; ++k) {
    vxAllocFailNth(k);
    vxSendMeth(&error, im, "promoteImage", 8, 3);
    vxAllocFailNth(0);
    EXPECT_EQ(codeOf(error), VX_MSG_OUT_OF_MEMORY);
    EXPECT_EQ(get(im, "getBitsPerPixel"), 1);
    EXPECT_EQ(bytesOf(im), (std::vector<uint8_t>{0xAA, 0x40, 0x55, 0x80}));
    clearErrors(error);
  }
}

using RawImagePalette = RawImageTest;

TEST_F(RawImagePalette, MapsToTheNearestEntryTheLowerOnATie) {
  ObjectRecord* im = image(2, 4, 1, 4, 1, {0x01, 0x23});
  VxPaletteEntry* palette = paletteOf(im);
  for (int i = 0; i < 16; ++i) palette[i] = VxPaletteEntry{0, 0, 0};
  palette[1] = {100, 0, 0};
  palette[2] = {0, 0, 250};
  palette[3] = {10, 10, 10};
  VxPaletteEntry target[16] = {};
  for (auto& entry : target) entry = {255, 255, 255};
  target[4] = {50, 0, 0};
  target[5] = {150, 0, 0};  // as near to entry 1 as 4: 4 wins
  target[6] = {0, 0, 255};
  target[7] = {0, 0, 0};
  vxSendMeth(&error, im, "_mapImageToPalette", 4, target);
  // Pixel 0 is black and finds entry 7; 1 is 50 away from both 4 and 5 and takes 4; 2 goes to 6,
  // only 5 away; 3 goes to 7 again. Packed two to a byte, that is 0x74 0x67.
  EXPECT_EQ(bytesOf(im), (std::vector<uint8_t>{0x74, 0x67}));
  EXPECT_EQ(paletteOf(im)[5].red, 150u);

  vxSendMeth(&error, im, "_mapImageToPalette", 4, nullptr);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_PALETTE);
  clearErrors(error);
  // The image has 4 bits, so a palette for 8 must be turned down before it is read: target holds
  // 16 entries, not 256.
  vxSendMeth(&error, im, "_mapImageToPalette", 8, target);
  EXPECT_EQ(codeOf(error), VX_MSG_WRONG_PALETTE_SIZE);
  EXPECT_EQ(bytesOf(im), (std::vector<uint8_t>{0x74, 0x67}));
}

TEST_F(RawImageCreate, StreamRecordsCarryNoPointers) {
  for (const char* cls : {"RawImage", "SidebandData", "ImageData"}) {
    SCOPED_TRACE(cls);
    ObjectRecord* property = std::string(cls) == "RawImage"
                                 ? image(4, 4, 1, 8, 1, {1, 2, 3, 4})
                                 : keep(vxNewObject(&error, cls, nullptr, "P", 0, 0x26));
    ObjectRecord* stream = vxNewObject(&error, "MemStream", 0, 0);
    vxSendMeth(&error, property, "writeToStream", stream);
    EXPECT_EQ(vxSendMeth(&error, stream, "getLength"), 2) << "the flags word alone";
    // Back to the start, or the read would begin behind the record just written.
    vxSendMeth(&error, stream, "Seek", 0, 0);
    vxSendMeth(&error, property, "readFromStream", stream);
    vxDelObject(nullptr, stream);
    if (std::string(cls) == "RawImage") {
      EXPECT_EQ(bytesOf(property), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
  }
  EXPECT_EQ(codeOf(error), 0);
}

}  // namespace
using RawImageLend = RawImageTest;

// Asks for a loan and fails the test if none is given. The caller owes one vxReturnImagePixels for
// the pixels.
VxImageLoan lent(ObjectRecord* image) {
  VxImageLoan loan{};
  EXPECT_EQ(vxSendMeth(nullptr, image, "lendPixels", &loan), 1);
  return loan;
}

// A loan is the image as its DIB holds it, in place; it never changes,
// whatever the image does, and outlives it.
TEST_F(RawImageLend, LentPixelsAreTheDibsAndNeverChange) {
  ObjectRecord* bitonal = image(2, 9, 2, 1, 1, {0x0F, 0x80, 0xFF, 0x00});
  VxImageLoan loan = lent(bitonal);
  // The loan points at the very bytes the image reads from, not at a copy.
  EXPECT_EQ(loan.pixels, reinterpret_cast<const uint8_t*>(get(bitonal, "getImageDataForReading")));
  EXPECT_EQ(loan.width, 9);
  EXPECT_EQ(loan.height, 2);
  EXPECT_EQ(loan.bytesPerLine, 2);
  EXPECT_EQ(loan.bitsPerPixel, 1);
  EXPECT_EQ(loan.colors[0], 0x00FFFFFFu) << "WhiteIsZero";
  EXPECT_EQ(loan.colors[1], 0u);
  vxReturnImagePixels(loan.pixels);

  const std::vector<uint8_t> colours = {1, 2, 3, 4, 5, 6, 7};
  struct Change {
    const char* name;
    std::function<void(ObjectRecord*)> change;
  };
  // pixelsOf asks for memory to write to, and that is where the image parts from lent bytes. In
  // the second case the height says 300 lines, 2100 bytes, while the block holds 7, so the copy
  // must go by the block. The pasted part is not kept, because mergeBitmap deletes it.
  const Change changes[] = {
      {"written", [](ObjectRecord* i) { pixelsOf(i)[0] = 99; }},
      // A copy takes the block as made, whatever ImageHeight says since.
      {"written, taller",
       [&](ObjectRecord* i) {
         vxSendMeth(&error, i, "setImageHeight", 300);
         pixelsOf(i)[0] = 99;
       }},
      {"swapped",
       [&](ObjectRecord* i) { vxSendMeth(&error, i, "setPhotoMetricInterp", VX_PMI_BGR); }},
      {"pasted into",
       [&](ObjectRecord* i) {
         ObjectRecord* part = vxNewObject(&error, "RawImage", 3, 1, 8, 3, nullptr, "Part", 0, 0x26);
         vxSendMeth(&error, part, "setImageWidth", 1);
         vxSendMeth(&error, i, "mergeBitmap", part, 0, 0, 0);
       }},
      {"deleted", [&](ObjectRecord* i) {
         forget(i);
         vxDelObject(nullptr, i);
       }}};
  for (const Change& c : changes) {
    ObjectRecord* colour = image(7, 2, 1, 8, 3, colours);
    VxImageLoan kept = lent(colour);
    EXPECT_EQ(kept.redFirst, 1);
    c.change(colour);
    // Read after the change, even after the image is gone: the bytes live until they are returned.
    EXPECT_EQ(std::vector<uint8_t>(kept.pixels, kept.pixels + 7), colours) << c.name;
    if (std::string(c.name) != "deleted") {
      EXPECT_NE(reinterpret_cast<const uint8_t*>(get(colour, "getImageDataForReading")),
                kept.pixels)
          << c.name;
    }
    vxReturnImagePixels(kept.pixels);
  }
  EXPECT_EQ(codeOf(error), 0);

  // Nothing lent: 16 bits, lines shorter than the width, no image at all.
  VxImageLoan none{};
  // Five bits by three are stored as 16 a pixel; 20 pixels at 1 bit need 3 bytes where the line
  // has 2.
  ObjectRecord* refused[] = {image(4, 2, 1, 5, 3), image(2, 20, 1, 1, 1)};
  for (ObjectRecord* r : refused) EXPECT_EQ(vxSendMeth(&error, r, "lendPixels", &none), 0);
  EXPECT_EQ(vxSendMeth(&error, image(2, 0, 1, 1, 1), "lendPixels", &none), 0);
  EXPECT_EQ(none.pixels, nullptr);
}

}  // namespace vexo::test
