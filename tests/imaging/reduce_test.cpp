/*
 * Checks the reduction of device-independent bitmaps to 1, 4 or 8 bits per pixel by comparing its
 * output with expectations worked out in the tests themselves. A test typically builds a synthetic
 * source with makeDib, passes it through reduce or ours::reduceWith, and reads the answer back as
 * raw bytes with tableEntry for the palette and indexAt for the pixels. The first half covers the
 * plain call: palettes, dithers, refused input, allocation failures, progress and threads. The
 * second half covers the call that takes a settings struct, with its additional palette mode and
 * dither. The VEXO_THREADS variable and the armed allocation failure outlive a single call, so the
 * tests that set them also clear them.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include <vexo/host.h>

#include "imaging/dib_support.h"
#include "imaging/dither.h"
#include "imaging/nearest.h"

namespace vexo::test {
namespace {

// A refused reduction gives a null handle, which the tests see as a Global that converts to false
// and whose get() is nullptr.
Global reduce(const Global& source, int mode, int dithering, int bits) {
  return Global(vxDIBReduce(source.get(), mode, dithering, bits));
}

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, so rgb(1, 2, 3) is
// 0x010203. The parts are not masked: one above 255 would run into the bits of its neighbour.
uint32_t rgb(int red, int green, int blue) {
  return static_cast<uint32_t>(red << 16 | green << 8 | blue);
}

Global solid24(int width, int height, uint32_t color) {
  return makeDib(width, height, 24, {}, [color](int, int) { return color; });
}

// The order in which the octree walk meets colours: red, green, blue bits
// interleaved from the top bit down.
uint32_t octreeKey(uint32_t color) {
  // Each turn appends one three-bit group in which red weighs 4, green 2 and blue 1, the number of
  // the child taken at that level. For rgb(128, 0, 0) the first group is 4 and the other seven are
  // 0, giving 4 << 21. Eight groups use 24 bits, so nothing is shifted out.
  uint32_t key = 0;
  for (int bit = 7; bit >= 0; --bit)
    key = key << 3 | ((color >> (16 + bit)) & 1) << 2 | ((color >> (8 + bit)) & 1) << 1 |
          ((color >> bit) & 1);
  return key;
}

VxRgbQuad quadOf(uint32_t color) { return quad(color >> 16 & 255, color >> 8 & 255, color & 255); }

// Ten colours fit in 256 entries, so nothing may be merged. White and (254, 255, 255) differ only
// in the lowest bit of red, so they stay apart only if the tree keeps its full depth.
TEST(Reduce, KeepsTenColoursExactlyInOctreeOrder) {
  const std::vector<uint32_t> colors = {rgb(200, 10, 10),   rgb(10, 200, 10), rgb(10, 10, 200),
                                        rgb(255, 255, 255), rgb(0, 0, 0),     rgb(128, 128, 128),
                                        rgb(255, 128, 0),   rgb(1, 2, 3),     rgb(90, 60, 30),
                                        rgb(254, 255, 255)};
  // x + 7 * y numbers the 35 pixels from 0 to 34, so each colour turns up at least three times and
  // each must still get one entry only.
  Global source = makeDib(7, 5, 24, {}, [&](int x, int y) { return colors[(x + 7 * y) % 10]; });
  std::vector<uint8_t> before = source.bytes();
  Global out = reduce(source, VX_PALETTE_ADAPTIVE, VX_DITHER_NONE, 8);
  ASSERT_TRUE(out);
  EXPECT_EQ(source.bytes(), before);
  EXPECT_EQ(vxGlobalFlags(source.get()), 0u) << "source left locked";

  VxBitmapInfoHeader h = out.header();
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 7);
  EXPECT_EQ(h.biHeight, 5);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 8);
  EXPECT_EQ(h.biCompression, 0u);
  // Lines are padded to a multiple of four bytes, so 7 pixels of one byte take 8.
  EXPECT_EQ(h.biSizeImage, 8u * 5);
  // The OR is zero only when both resolutions are zero.
  EXPECT_EQ(h.biXPelsPerMeter | h.biYPelsPerMeter, 0);
  EXPECT_EQ(h.biClrUsed, 256u);
  EXPECT_EQ(h.biClrImportant, 256u);
  std::vector<uint8_t> bytes = out.bytes();
  // The header, then 256 entries of 4 bytes, then 5 lines of 8 bytes, with nothing after them.
  ASSERT_EQ(bytes.size(), 40u + 1024 + 8 * 5);

  // A copy is sorted because the pixel pattern still depends on the order of colors. The result
  // runs black, (1, 2, 3), (90, 60, 30), blue, green, red, orange, mid grey, (254, 255, 255),
  // white.
  std::vector<uint32_t> ordered = colors;
  std::sort(ordered.begin(), ordered.end(),
            [](uint32_t a, uint32_t b) { return octreeKey(a) < octreeKey(b); });
  // The 246 entries after the ten colours must be black rather than left with stray bytes.
  for (unsigned i = 0; i < 256; ++i)
    EXPECT_EQ(tableEntry(bytes, i), i < 10 ? quadOf(ordered[i]) : quad(0, 0, 0)) << i;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      // Pixel (0, 1) takes colors[7], which is (1, 2, 3); that stands second in octree order, so
      // its index must be 1.
      uint32_t color = colors[(x + 7 * y) % 10];
      EXPECT_EQ(indexAt(bytes, x, y),
                std::find(ordered.begin(), ordered.end(), color) - ordered.begin());
    }
}

TEST(Reduce, GreyRampsAndTheirThresholds) {
  // step is the grey distance between neighbouring entries, divisor turns the sum of the three
  // channels into a level, and top is the highest level. The largest sum, 765, gives 765 / 384 =
  // 1, 765 / 48 = 15 and 765 / 3 = 255, so no sum goes past top.
  struct Scale {
    int bits;
    unsigned step, divisor, top;
  };
  const Scale scales[] = {{1, 255, 384, 1}, {4, 17, 48, 15}, {8, 1, 3, 255}};
  // Sums on both sides of each scale's boundaries, and the extremes.
  const uint32_t colors[] = {rgb(128, 128, 127), rgb(128, 128, 128), rgb(0, 0, 0),
                             rgb(255, 255, 255), rgb(16, 16, 15),    rgb(16, 16, 16),
                             rgb(1, 1, 0),       rgb(1, 1, 1)};
  // The sums are 383, 384, 0, 765, 47, 48, 2 and 3: a pair around the first boundary of each
  // scale, plus black and white.
  Global source = makeDib(8, 1, 24, {}, [&](int x, int) { return colors[x]; });
  for (const Scale& scale : scales) {
    for (int mode : {VX_PALETTE_GREY_WHITE, VX_PALETTE_GREY_BLACK}) {
      SCOPED_TRACE(testing::Message() << scale.bits << " bits, mode " << mode);
      Global out = reduce(source, mode, VX_DITHER_NONE, scale.bits);
      ASSERT_TRUE(out);
      std::vector<uint8_t> bytes = out.bytes();
      unsigned entries = 1u << scale.bits;
      for (unsigned i = 0; i < entries; ++i) {
        // Mode 0 lists the ramp from white down, the other mode from black up. At 4 bits, entry 3
        // is (15 - 3) * 17 = 204 in mode 0 and 3 * 17 = 51 in the other.
        auto level = static_cast<uint8_t>((mode == 0 ? entries - 1 - i : i) * scale.step);
        ASSERT_EQ(tableEntry(bytes, i), quad(level, level, level)) << i;
      }
      for (int x = 0; x < 8; ++x) {
        unsigned sum = (colors[x] >> 16) + (colors[x] >> 8 & 255) + (colors[x] & 255);
        // The level is the same in both modes and only its place in the table is mirrored. At 4
        // bits a sum of 48 is level 1, which is index 14 in the white-first table and index 1 in
        // the black-first one.
        unsigned expected = mode == 0 ? scale.top - sum / scale.divisor : sum / scale.divisor;
        EXPECT_EQ(indexAt(bytes, x, 0), expected) << "sum " << sum;
      }
    }
  }
  // The boundary the 1-bit threshold draws, spelled out.
  std::vector<uint8_t> bits = reduce(source, VX_PALETTE_GREY_WHITE, VX_DITHER_NONE, 1).bytes();
  EXPECT_EQ(indexAt(bits, 0, 0), 1u);  // 383: dark
  EXPECT_EQ(indexAt(bits, 1, 0), 0u);  // 384: white
}

// The first index is x and the second is y, so a row as written here is a column of pixels. The
// values are 0 to 63, once each, so this dither can only brighten.
constexpr int kMatrixA[8][8] = {{1, 59, 15, 55, 2, 56, 12, 52}, {33, 17, 47, 31, 34, 18, 44, 28},
                                {9, 49, 5, 63, 10, 50, 6, 60},  {41, 25, 37, 21, 42, 26, 38, 22},
                                {3, 57, 13, 53, 0, 58, 14, 54}, {35, 19, 45, 29, 32, 16, 46, 30},
                                {11, 51, 7, 61, 8, 48, 4, 62},  {43, 27, 39, 23, 40, 24, 36, 20}};
// Indexed by x first, like the matrix above, but signed, from -30 to 33, so this dither moves a
// pixel either way and its result has to be clamped.
constexpr int kMatrixB[8][8] = {
    {-29, 29, -15, 25, -28, 26, -18, 22}, {3, -13, 17, 1, 4, -12, 14, -2},
    {-21, 19, -25, 33, -20, 20, -24, 30}, {11, -5, 7, -9, 12, 26, 8, -8},
    {-27, 27, -17, 23, -30, 28, -16, 24}, {5, -11, 15, -1, 2, -14, 16, 0},
    {-19, 21, -23, 31, -22, 18, -26, 32}, {13, -3, 9, -7, 10, -6, 6, -10}};

int clamp255(int v) { return std::clamp(v, 0, 255); }

TEST(Reduce, OrderedDitherAddsMatrixAForFourBits) {
  // Grey 1 plus the offset, mapped by /16: only the 63 at x = 2, y = 3 reaches 4.
  Global source = solid24(16, 16, rgb(1, 1, 1));
  // The sum at x = 2, y = 3 is 3 * (1 + 63) = 192, and 192 / 48 = 4. The next largest offset, 62,
  // gives 189 and stays at 3.
  std::vector<uint8_t> out = reduce(source, VX_PALETTE_GREY_BLACK, VX_DITHER_ORDERED, 4).bytes();
  EXPECT_EQ(indexAt(out, 2, 3), 4u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(indexAt(out, x, y), unsigned(3 * (1 + kMatrixA[x % 8][y % 8]) / 48))
          << x << "," << y;
}

TEST(Reduce, OrderedDitherAddsMatrixBClampedForEightAndOneBits) {
  // Grey 128 never meets a limit, as it ranges from 98 to 161. Grey 10 falls below 0 for offsets
  // under -10, and grey 250 passes 255 for offsets over 5, so the two exercise both ends of the
  // clamp.
  for (int grey : {128, 10, 250}) {
    SCOPED_TRACE(grey);
    Global source = solid24(16, 16, rgb(grey, grey, grey));
    std::vector<uint8_t> out = reduce(source, VX_PALETTE_GREY_BLACK, VX_DITHER_ORDERED, 8).bytes();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(indexAt(out, x, y), unsigned(clamp255(grey + kMatrixB[x % 8][y % 8])))
            << x << "," << y;
    if (grey == 128) {
      // The matrix holds 26 at [3][5], and 128 + 26 = 154. A literal here does not depend on the
      // lookup used in the loop above.
      EXPECT_EQ(indexAt(out, 3, 5), 154u);
    }
  }
  // At 1 bit the same matrix moves grey 127 across the threshold where it is positive.
  Global source = solid24(8, 8, rgb(127, 127, 127));
  std::vector<uint8_t> out = reduce(source, VX_PALETTE_GREY_BLACK, VX_DITHER_ORDERED, 1).bytes();
  // An offset of 1 makes the sum 3 * 128 = 384, just enough for index 1. An offset of 0 leaves 381
  // and index 0, which is why the comparison is strictly greater than zero.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(indexAt(out, x, y), kMatrixB[x][y] > 0 ? 1u : 0u) << x << "," << y;
}

TEST(NoiseTables, BeginAsDefinedAndStayInRange) {
  using namespace vexo::imaging;
  // Pinning the first entries catches tables that are shifted or generated differently but still
  // pass the range checks below.
  const int32_t s[] = {41, 35, 190, 900, 737, 364, 214, 686};
  const int32_t t[] = {6, 3, 8, 0, 6, 7, 6, 8};
  const int32_t n[] = {8, 8, 0, 8, -16, 0, 16, 8};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(kScatter[i], s[i]);
    EXPECT_EQ(kThreshold[i], t[i]);
    EXPECT_EQ(kNoise[i], n[i]);
  }
  for (size_t i = 0; i < kNoiseTableSize; ++i) {
    ASSERT_GE(kScatter[i], 2);
    ASSERT_LE(kScatter[i], 1023);
    ASSERT_GE(kThreshold[i], 0);
    ASSERT_LE(kThreshold[i], 8);
    // Noise comes in whole steps of 8 from -16 to 16. That matches the final rounding in
    // noiseDithered, where a smaller step could be lost.
    ASSERT_TRUE(kNoise[i] % 8 == 0 && kNoise[i] >= -16 && kNoise[i] <= 16) << i;
  }
}

// Threshold-and-noise dithering of one channel, as the tables define it.
int noiseDithered(int v, int k, int x, int y) {
  using namespace vexo::imaging;
  // k is 0 for red, 1 for green and 2 for blue, and shifts the scatter lookup so that the channels
  // of one pixel read different places. A threshold of 8 always raises v, while 0 raises it only
  // when v is a multiple of 8. The limit of 248 keeps v + 8 within 255.
  if (v < 248 && v % 8 <= kThreshold[(x + 4 * y + kScatter[(x + k) % 1024]) % 1024]) v += 8;
  // The roles of x and y are swapped against the threshold lookup, and the noise is added to the
  // value already raised, so the two steps cannot change places.
  int w = v + kNoise[(y + 4 * x + kScatter[(y + k) % 1024]) % 1024];
  // Noise that would leave the range is dropped, not clamped: 10 with noise -16 stays 10 and then
  // rounds down to 8, whereas clamping would give 0.
  if (w >= 0 && w <= 255) v = w;
  return v / 8 * 8;
}

TEST(Reduce, NoiseDitherFollowsItsTables) {
  // Wide and tall enough that both the x and the y table walks wrap at 1024.
  constexpr int kWidth = 1100, kHeight = 1030;
  auto color = [](int x, int y) {
    return rgb((x * 7 + y) % 256, (x + y * 5) % 256, (x * y) % 256);
  };
  Global source = makeDib(kWidth, kHeight, 24, {}, color);
  std::vector<uint8_t> out = reduce(source, VX_PALETTE_GREY_BLACK, VX_DITHER_NOISE, 8).bytes();
  for (int y = 0; y < kHeight; y += 7)
    for (int x = 0; x < kWidth; x += 3) {
      uint32_t c = color(x, y);
      // Each channel is dithered and rounded on its own before the grey is taken. The mean need
      // not be a multiple of 8: channels of 8, 0 and 0 give 8 / 3 = 2.
      int sum = noiseDithered(int(c >> 16), 0, x, y) + noiseDithered(int(c >> 8 & 255), 1, x, y) +
                noiseDithered(int(c & 255), 2, x, y);
      ASSERT_EQ(indexAt(out, x, y), unsigned(sum / 3)) << x << "," << y;
    }
}

TEST(Reduce, EightBitSourcesAreNeverDitheredFourBitSourcesAre) {
  std::vector<VxRgbQuad> grey(256);
  for (int i = 0; i < 256; ++i) grey[i] = quad(i, i, i);
  // x * 16 + y takes each value from 0 to 255 once, so each palette entry of the 8-bit source is
  // used.
  Global eight = makeDib(16, 16, 8, grey, [](int x, int y) { return uint32_t(x * 16 + y); });
  std::vector<VxRgbQuad> sixteen(grey.begin(), grey.begin() + 16);
  Global four = makeDib(16, 16, 4, sixteen, [](int x, int y) { return uint32_t(x ^ y) & 15; });
  for (int mode : {VX_PALETTE_GREY_WHITE, VX_PALETTE_GREY_BLACK, VX_PALETTE_ADAPTIVE})
    for (int bits : {1, 4, 8})
      for (int dithering : {VX_DITHER_NOISE, VX_DITHER_ORDERED}) {
        SCOPED_TRACE(testing::Message() << mode << "/" << bits << "/" << dithering);
        EXPECT_EQ(reduce(eight, mode, dithering, bits).bytes(),
                  reduce(eight, mode, VX_DITHER_NONE, bits).bytes());
      }
  // The counterpart to the loop above: it shows that the dither argument does have an effect, so
  // the equalities for the 8-bit source are not met merely because dithering does nothing.
  EXPECT_NE(reduce(four, VX_PALETTE_GREY_BLACK, VX_DITHER_ORDERED, 8).bytes(),
            reduce(four, VX_PALETTE_GREY_BLACK, VX_DITHER_NONE, 8).bytes());
}

TEST(Reduce, ReadsFourBitNibblesAndEightBitEntries) {
  // Odd widths: the last nibble of a line and the line padding are skipped.
  const std::vector<VxRgbQuad> table = {quad(0, 0, 0), quad(255, 0, 0), quad(0, 255, 0),
                                        quad(0, 0, 255)};
  for (int bits : {4, 8}) {
    SCOPED_TRACE(bits);
    // Five pixels take 20 bits at 4 bits per pixel and 40 at 8, padded to lines of 4 and 8 bytes.
    // A reader that took the spare nibble or the padding for pixels would shift the lines that
    // follow.
    Global source = makeDib(5, 3, bits, table, [](int x, int y) { return uint32_t(x + y) % 4; });
    std::vector<uint8_t> out = reduce(source, VX_PALETTE_ADAPTIVE, VX_DITHER_NONE, 4).bytes();
    // Octree order: black, blue, green, red.
    const VxRgbQuad order[] = {quad(0, 0, 0), quad(0, 0, 255), quad(0, 255, 0), quad(255, 0, 0)};
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(tableEntry(out, i), order[i]);
    // Maps a source entry to its place in the new palette: black stays 0, red goes from 1 to 3,
    // green stays 2 and blue goes from 3 to 1.
    const unsigned indexOfEntry[] = {0, 3, 2, 1};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(indexAt(out, x, y), indexOfEntry[(x + y) % 4]);
  }
  // Indexes beyond a short colour table read as black.
  Global shortTable =
      makeDib(2, 1, 8, {quad(255, 255, 255)}, [](int x, int) { return uint32_t(x * 200); });
  // Pixel 0 uses entry 0, the only one there is, and comes out white. Pixel 1 holds index 200,
  // past the table, and must come out as 0 rather than as whatever bytes lie there.
  std::vector<uint8_t> out = reduce(shortTable, VX_PALETTE_GREY_BLACK, VX_DITHER_NONE, 8).bytes();
  EXPECT_EQ(indexAt(out, 0, 0), 255u);
  EXPECT_EQ(indexAt(out, 1, 0), 0u);
}

// Pixels in the order given, one line; the palette of a 1- or 4-bit adaptive
// reduction without dithering.
std::vector<VxRgbQuad> adaptivePalette(const std::vector<uint32_t>& pixels, int bits,
                                       std::vector<unsigned>* indexes = nullptr) {
  // A single line makes the order of the vector the order in which the tree meets the colours, and
  // the folding tests depend on that order.
  Global source =
      makeDib(static_cast<int>(pixels.size()), 1, 24, {}, [&](int x, int) { return pixels[x]; });
  std::vector<uint8_t> out = reduce(source, VX_PALETTE_ADAPTIVE, VX_DITHER_NONE, bits).bytes();
  std::vector<VxRgbQuad> palette;
  // Reads the whole table, including entries no pixel uses, so callers can also check that unused
  // entries are black. Indexes are appended to the caller's vector, which should therefore start
  // empty.
  for (unsigned i = 0; i < (1u << bits); ++i) palette.push_back(tableEntry(out, i));
  if (indexes)
    for (size_t x = 0; x < pixels.size(); ++x) indexes->push_back(indexAt(out, int(x), 0));
  return palette;
}

TEST(Octree, FoldsTheLeastUsedForkOfTheDeepestLevel) {
  // Eight forks at level 7 (two blues apart by one) fill 16 leaves; a 17th
  // colour folds the fork with the fewest pixels: fork 5, seen twice only.
  std::vector<uint32_t> pixels;
  // Each fork gets four pixels, except fork 5 with two, one for each of its blues. That makes it
  // the one fork with the lowest count.
  for (int fork = 0; fork < 8; ++fork)
    for (int copy = 0; copy < (fork == 5 ? 1 : 2); ++copy) {
      pixels.push_back(rgb(fork * 32, 0, 0));
      pixels.push_back(rgb(fork * 32, 0, 1));
    }
  pixels.push_back(rgb(0, 255, 0));
  std::vector<VxRgbQuad> palette = adaptivePalette(pixels, 4);
  // Octree order: the green colour (child 2 of the root) comes between the
  // forks of red below 128 (child 0) and those above (children 4 and 6);
  // fork 5 is one averaged entry.
  std::vector<VxRgbQuad> expected;
  for (int fork = 0; fork < 8; ++fork) {
    if (fork == 4) expected.push_back(quad(0, 255, 0));
    // Fork 5 holds (160, 0, 0) and (160, 0, 1) once each. Their mean blue of 0.5 is cut to 0, so
    // the folded entry equals the first of the pair and only the second is missing.
    expected.push_back(quad(uint8_t(fork * 32), 0, 0));
    if (fork != 5) expected.push_back(quad(uint8_t(fork * 32), 0, 1));
  }
  // Eight first blues, seven second blues and the green make exactly 16, so the comparison below
  // covers the full palette.
  ASSERT_EQ(expected.size(), 16u);
  EXPECT_EQ(palette, expected);
}

TEST(Octree, FoldsTheNewestForkAmongEqualCounts) {
  std::vector<uint32_t> pixels;
  // Here each fork has two pixels, so the count cannot decide and only the order of arrival does.
  for (int fork = 0; fork < 8; ++fork) {
    pixels.push_back(rgb(fork * 32, 0, 0));
    pixels.push_back(rgb(fork * 32, 0, 1));
  }
  pixels.push_back(rgb(0, 255, 0));
  std::vector<VxRgbQuad> palette = adaptivePalette(pixels, 4);
  // Fork 7 was listed last, so it stands first in its list.
  EXPECT_EQ(palette[15], quad(224, 0, 0));
  // Forks 0 to 3 take entries 0 to 7, green takes 8, and forks 4 to 6 take 9 to 14. Entry 14 is
  // thus the second blue of fork 6, still unfolded, and fork 7 has only entry 15.
  EXPECT_EQ(palette[14], quad(192, 0, 1));
}

TEST(Octree, ALowFoldRaisesTheLeafLevel) {
  // (0,0,0) and (0,0,2) fork at level 6; white forks the root. Three leaves for
  // two colours fold the level-6 fork (no fork at 7), so the leaf level becomes
  // 7: (255,255,254) then stops in white's chain instead of adding a leaf.
  const std::vector<uint32_t> pixels = {rgb(0, 0, 0), rgb(0, 0, 2), rgb(255, 255, 255),
                                        rgb(0, 0, 1), rgb(255, 255, 254)};
  std::vector<unsigned> indexes;
  std::vector<VxRgbQuad> palette = adaptivePalette(pixels, 1, &indexes);
  // The folded node keeps collecting: blues 0, 2 and 1 average to 1. White and (255, 255, 254)
  // share a leaf, where 509 / 2 is cut to 254.
  EXPECT_EQ(palette, (std::vector<VxRgbQuad>{quad(0, 0, 1), quad(255, 255, 254)}));
  EXPECT_EQ(indexes, (std::vector<unsigned>{0, 0, 1, 0, 1}));
}

TEST(Octree, FoldingTheRootLeavesOneEntry) {
  // The three colours already part at the root, so three leaves for two entries can only be
  // brought down by folding the root itself.
  const std::vector<uint32_t> pixels = {rgb(0, 0, 0), rgb(128, 0, 0), rgb(0, 0, 128)};
  std::vector<unsigned> indexes;
  std::vector<VxRgbQuad> palette = adaptivePalette(pixels, 1, &indexes);
  // One pixel in three has red 128 and one has blue 128, and 128 / 3 is cut to 42. The second
  // entry is unused and stays black.
  EXPECT_EQ(palette, (std::vector<VxRgbQuad>{quad(42, 0, 42), quad(0, 0, 0)}));
  EXPECT_EQ(indexes, (std::vector<unsigned>{0, 0, 0}));
}

// Bad sources, each a change to a good 4 x 4 DIB: none answers a DIB, none
// reads outside its block (the sanitizer build watches), the source is left
// as it was and unlocked.
TEST(Reduce, RefusesSourcesItCannotRead) {
  struct Case {
    const char* what;
    int bits;
    std::function<void(VxBitmapInfoHeader&)> edit;
    long sizeChange;  // bytes added to (or cut from) the block
  };
  // For the cases in which the bit depth or the block size alone is at fault, the header stays as
  // built.
  auto none = [](VxBitmapInfoHeader&) {};
  // The two colour-count cases add 4 bytes, room for the one additional entry, so the count itself
  // must cause the refusal and not a short block. The cut table loses its 16 pixel bytes and 50 of
  // its 64 table bytes. The cut header loses 48 pixel bytes and one of its own 40.
  const Case cases[] = {
      {"1-bit source", 1, none, 0},
      {"2-bit source", 2, none, 0},
      {"16-bit source", 16, none, 0},
      {"32-bit source", 32, none, 0},
      {"core header", 24, [](VxBitmapInfoHeader& h) { h.biSize = 12; }, 0},
      {"larger header", 24, [](VxBitmapInfoHeader& h) { h.biSize = 108; }, 0},
      {"zero width", 24, [](VxBitmapInfoHeader& h) { h.biWidth = 0; }, 0},
      {"negative width", 24, [](VxBitmapInfoHeader& h) { h.biWidth = -4; }, 0},
      {"zero height", 24, [](VxBitmapInfoHeader& h) { h.biHeight = 0; }, 0},
      {"negative height", 24, [](VxBitmapInfoHeader& h) { h.biHeight = -4; }, 0},
      {"compressed", 8, [](VxBitmapInfoHeader& h) { h.biCompression = 1; }, 0},
      {"17 colours at 4 bits", 4, [](VxBitmapInfoHeader& h) { h.biClrUsed = 17; }, 4},
      {"257 colours at 8 bits", 8, [](VxBitmapInfoHeader& h) { h.biClrUsed = 257; }, 4},
      {"colour table cut", 4, none, -(16 * 4 + 2)},
      {"bits one byte short", 24, none, -1},
      {"height past the block", 24, [](VxBitmapInfoHeader& h) { h.biHeight = 5; }, 0},
      {"height overflowing", 24, [](VxBitmapInfoHeader& h) { h.biHeight = INT32_MAX; }, 0},
      {"width overflowing", 24,
       [](VxBitmapInfoHeader& h) {
         // A 24-bit line this wide is 6442450944 bytes. Times the height that is about 3 * 2^62,
         // more than a signed 64-bit number holds, so a size check that multiplies first and
         // compares afterwards could be misled.
         h.biWidth = INT32_MAX;
         h.biHeight = INT32_MAX;
       },
       0},
      {"huge colour count", 24, [](VxBitmapInfoHeader& h) { h.biClrUsed = 0xFFFFFFFF; }, 0},
      {"header cut", 24, none, -(4 * 12 + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<VxRgbQuad> table(c.bits <= 8 ? 1u << c.bits : 0, quad(9, 9, 9));
    Global source = makeDib(4, 4, c.bits, table, [](int x, int y) { return uint32_t(x + y); });
    auto* bytes = static_cast<uint8_t*>(vxGlobalLock(source.get()));
    VxBitmapInfoHeader h;
    // The header is copied out, edited and copied back, so no struct pointer is laid over the raw
    // bytes.
    std::memcpy(&h, bytes, sizeof h);
    c.edit(h);
    std::memcpy(bytes, &h, sizeof h);
    // Unlocked before the block is resized, and also because the flags are expected to read 0
    // after each refusal below.
    vxGlobalUnlock(source.get());
    size_t size = vxGlobalSize(source.get());
    // A negative sizeChange works although the sum is unsigned: it wraps around to the smaller
    // size, as in 120 - 66 = 54. The test goes on using source.get(), so it counts on the handle
    // surviving the resize.
    ASSERT_NE(vxGlobalReAlloc(source.get(), size + c.sizeChange, VX_GMEM_ZEROINIT), nullptr);
    // Taken after the edit and the resize, so the final comparison shows only what the reductions
    // did.
    std::vector<uint8_t> before = source.bytes();
    for (int mode : {VX_PALETTE_GREY_WHITE, VX_PALETTE_ADAPTIVE}) {
      EXPECT_EQ(reduce(source, mode, VX_DITHER_ORDERED, 8).get(), nullptr);
      EXPECT_EQ(vxGlobalFlags(source.get()), 0u);
    }
    EXPECT_EQ(source.bytes(), before);
  }
}

TEST(Reduce, RefusesBadArgumentsAndHandles) {
  Global source = solid24(4, 4, rgb(1, 2, 3));
  // Each of these three loops spoils one argument and keeps the others acceptable, so a refusal
  // can be traced to that argument.
  for (int bits : {0, 2, 3, 16, 24, 32, -1}) EXPECT_EQ(reduce(source, 2, 0, bits).get(), nullptr);
  for (int mode : {-1, 3}) EXPECT_EQ(reduce(source, mode, 0, 8).get(), nullptr);
  for (int dithering : {-1, 3}) EXPECT_EQ(reduce(source, 0, dithering, 8).get(), nullptr);
  EXPECT_EQ(vxDIBReduce(nullptr, 2, 0, 8), nullptr);
  EXPECT_EQ(vxDIBReduce(reinterpret_cast<VXHGLOBAL>(uintptr_t{0xFFFF}), 2, 0, 8), nullptr);
  // Uses the raw handle rather than a Global, because the value has to be kept and passed on after
  // the block is freed.
  VXHGLOBAL freed = vxDIBCreate(4, 4, 24);
  vxGlobalFree(freed);
  EXPECT_EQ(vxDIBReduce(freed, 2, 0, 8), nullptr);
  EXPECT_EQ(vxGlobalFlags(source.get()), 0u);
}

TEST(Reduce, EveryAllocationFailureAnswersNone) {
  Global source = makeDib(64, 8, 24, {}, [](int x, int y) { return rgb(x * 4, y * 32, x ^ y); });
  for (int mode : {VX_PALETTE_GREY_WHITE, VX_PALETTE_ADAPTIVE}) {
    // Computed while no failure is armed, as the reference for the run that finally gets through.
    std::vector<uint8_t> expected = reduce(source, mode, VX_DITHER_NONE, 4).bytes();
    // Fails the first allocation, then the second, and so on. If a reduction made five, n = 1 to 5
    // would fail and n = 6 would still be pending at the end, which ends the loop without the test
    // knowing the number beforehand.
    for (uint64_t n = 1;; ++n) {
      vxAllocFailNth(n);
      Global out = reduce(source, mode, VX_DITHER_NONE, 4);
      // Must be read before the disarming call on the next line. A failure that is no longer
      // pending was used up inside the reduction.
      bool failed = !vxAllocFailurePending();
      // Disarmed before the checks, so that allocations made by bytes() or by the test framework
      // cannot be the ones to fail.
      vxAllocFailNth(0);
      if (!failed) {
        EXPECT_EQ(out.bytes(), expected);
        break;
      }
      EXPECT_FALSE(out) << "allocation " << n;
      EXPECT_EQ(vxGlobalFlags(source.get()), 0u);
    }
  }
}

// Progress as a reduction reports it: each call one line further than the last.
struct LineProgress {
  uint64_t calls = 0, done = 0, total = 0;
  // Static so that it can be passed as a plain callback, with the object travelling through
  // context. done starts at 0, so the first call must report 1, and any skipped, repeated or
  // swapped line breaks the step of one.
  static void record(void* context, uint64_t done, uint64_t total) {
    auto* seen = static_cast<LineProgress*>(context);
    EXPECT_EQ(done, seen->done + 1);
    seen->calls++;
    seen->done = done;
    seen->total = total;
  }
};

TEST(Reduce, ReportsProgressLineByLine) {
  Global source = solid24(3, 10, rgb(5, 5, 5));
  for (int mode : {VX_PALETTE_GREY_BLACK, VX_PALETTE_ADAPTIVE}) {
    LineProgress seen;
    Global out(vxDIBReduceWithProgress(source.get(), mode, VX_DITHER_NONE, 8, LineProgress::record,
                                       &seen));
    ASSERT_TRUE(out);
    // The adaptive mode counts the lines twice, so 10 lines make a total of 20, while the grey
    // mode counts them once.
    uint64_t passes = mode == VX_PALETTE_ADAPTIVE ? 2 : 1;
    EXPECT_EQ(seen.total, 10 * passes);
    EXPECT_EQ(seen.done, seen.total);
    // With steps of exactly one, as many calls as lines means that none was reported in bulk.
    EXPECT_EQ(seen.calls, seen.total);
  }
}

// The mapping runs in bands on VEXO_THREADS threads; its bytes may not
// depend on their number.
class ThreadCount {
 public:
  explicit ThreadCount(const char* count) { setenv("VEXO_THREADS", count, 1); }
  // Removes the variable instead of restoring an earlier value, so two of these objects must not
  // overlap: the inner one would clear the setting of the outer.
  ~ThreadCount() { unsetenv("VEXO_THREADS"); }
  // A copy would unset the variable when it died, while the first object still relied on it.
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
};

TEST(Reduce, TheBytesAreTheSameForAnyNumberOfThreads) {
  auto photo = [](int x, int y) { return rgb((x * 7 + y) & 255, (x * y) & 255, (y * 3) ^ x); };
  std::vector<VxRgbQuad> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(quad(i * 16, 255 - i * 16, i * 9));
  Global sources[] = {makeDib(97, 601, 24, {}, photo),
                      makeDib(97, 601, 4, sixteen, [](int x, int y) { return (x + y) % 16; })};
  for (const Global& source : sources)
    for (int mode : {VX_PALETTE_GREY_WHITE, VX_PALETTE_GREY_BLACK, VX_PALETTE_ADAPTIVE})
      for (int dithering : {VX_DITHER_NONE, VX_DITHER_NOISE, VX_DITHER_ORDERED})
        for (int bits : {1, 4, 8}) {
          std::vector<uint8_t> one;
          {
            // The braces end this object before the loop creates the next one, so the reference
            // run really has the count of 1 to itself.
            ThreadCount count("1");
            one = reduce(source, mode, dithering, bits).bytes();
          }
          // Without this, two refused reductions would both give empty bytes and count as equal.
          ASSERT_FALSE(one.empty());
          // The counts go from two to far more than a small job needs, and the last value is not a
          // number at all; it too must leave the bytes unchanged.
          for (const char* threads : {"2", "3", "8", "64", "none"}) {
            ThreadCount count(threads);
            EXPECT_EQ(reduce(source, mode, dithering, bits).bytes(), one)
                << "threads " << threads << " mode " << mode << " dithering " << dithering
                << " bits " << bits;
          }
        }
}

TEST(Reduce, ThreadedMappingReportsEveryLineFromTheCaller) {
  ThreadCount count("4");
  Global source =
      makeDib(40, 1000, 24, {}, [](int x, int y) { return rgb(x * 6, y & 255, x ^ y); });
  struct Seen {
    // Set when heard is built, on the test's own thread, which is also the one that makes the call
    // below.
    pthread_t caller = pthread_self();
    uint64_t done = 0, total = 0;
    bool elsewhere = false;
  } heard;
  auto record = [](void* context, uint64_t done, uint64_t total) {
    auto* seen = static_cast<Seen*>(context);
    EXPECT_EQ(done, seen->done + 1);
    // Accumulates with OR, so a single report from another thread stays visible after later
    // correct ones.
    seen->elsewhere |= !pthread_equal(seen->caller, pthread_self());
    seen->done = done;
    seen->total = total;
  };
  Global out(vxDIBReduceWithProgress(source.get(), VX_PALETTE_ADAPTIVE, VX_DITHER_NONE, 8, record,
                                     &heard));
  ASSERT_TRUE(out);
  // 1000 lines, counted twice in the adaptive mode.
  EXPECT_EQ(heard.total, 2000u);
  EXPECT_EQ(heard.done, 2000u);
  EXPECT_FALSE(heard.elsewhere);
}

}  // namespace
}  // namespace vexo::test

namespace vexo::test {
namespace {

// ---- The settings and the modes of our own ----

namespace ours {

Global reduceWith(const Global& source, int mode, int dithering, int bits, uint32_t threads,
                  VxProgressProc progress = nullptr, void* context = nullptr) {
  // The values follow the order of the struct's fields, so a new or moved field has to be matched
  // here. The struct lives on the stack and lasts only for the call.
  VxReduceSettings settings{mode, dithering, bits, threads, progress, context};
  return Global(vxDIBReduceWith(source.get(), &settings));
}

Global photo24(int width, int height) {
  // The masks keep each channel within a byte. The divisors differ per channel, so the colours
  // vary slowly and give far more distinct values than a palette can hold.
  return makeDib(width, height, 24, {}, [](int x, int y) {
    return rgb((x * 5 + y / 3) & 255, (y * 7 / 3 + (x ^ y) % 9) & 255, (x * y / 50) & 255);
  });
}

// Mean squared error of a reduction against its 24-bit source.
double squaredError(const Global& source, const Global& reduced) {
  std::vector<uint8_t> from = source.bytes(), to = reduced.bytes();
  VxBitmapInfoHeader h = source.header();
  double sum = 0;
  size_t line = lineBytes(h.biWidth, 24);
  for (int y = 0; y < h.biHeight; ++y)
    for (int x = 0; x < h.biWidth; ++x) {
      // A 24-bit source has no colour table, so the pixels start right after the 40-byte header,
      // stored as blue, green, red. With 200 pixels a line is 600 bytes, and pixel (2, 1) starts
      // at 40 + 600 + 6 = 646.
      const uint8_t* bgr = from.data() + 40 + line * size_t(y) + 3 * size_t(x);
      VxRgbQuad q = tableEntry(to, indexAt(to, x, y));
      double db = bgr[0] - q.rgbBlue, dg = bgr[1] - q.rgbGreen, dr = bgr[2] - q.rgbRed;
      sum += db * db + dg * dg + dr * dr;
    }
  // Divides by pixels, not by channels, so the largest possible result is 3 * 255 * 255. The cast
  // keeps the product out of int.
  return sum / (double(h.biWidth) * h.biHeight);
}

}  // namespace ours

TEST(ReduceWith, GivesTheSameBytesAsReduceForItsModesAndRefusesOursThere) {
  Global source = ours::photo24(61, 130);
  for (int mode : {VX_PALETTE_GREY_WHITE, VX_PALETTE_GREY_BLACK, VX_PALETTE_ADAPTIVE})
    for (int dithering : {VX_DITHER_NONE, VX_DITHER_NOISE, VX_DITHER_ORDERED})
      for (int bits : {1, 4, 8})
        EXPECT_EQ(ours::reduceWith(source, mode, dithering, bits, 1).bytes(),
                  reduce(source, mode, dithering, bits).bytes())
            << mode << " " << dithering << " " << bits;
  // The plain call must refuse the additional mode and the additional dither even though the
  // settings call accepts them.
  EXPECT_FALSE(reduce(source, VX_PALETTE_REFINED, VX_DITHER_NONE, 8));
  EXPECT_FALSE(reduce(source, VX_PALETTE_ADAPTIVE, VX_DITHER_DIFFUSION, 8));
  EXPECT_FALSE(vxDIBReduceWith(source.get(), nullptr));
  // One past the last mode, and below it one past the last dither, mark the upper ends of what the
  // settings call takes.
  EXPECT_FALSE(ours::reduceWith(source, VX_PALETTE_REFINED + 1, VX_DITHER_NONE, 8, 0));
  EXPECT_FALSE(ours::reduceWith(source, VX_PALETTE_ADAPTIVE, VX_DITHER_DIFFUSION + 1, 8, 0));
}

TEST(ReduceWith, OurModesGiveTheSameBytesForAnyThreadCount) {
  std::vector<VxRgbQuad> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(quad(i * 16, 255 - i * 16, i * 9));
  // 601 lines do not divide evenly: bands of 128 lines leave a last one of 89, so a short band is
  // covered as well.
  Global sources[] = {ours::photo24(97, 601),
                      makeDib(97, 601, 4, sixteen, [](int x, int y) { return (x + y / 3) % 16; })};
  for (const Global& source : sources)
    for (int mode : {VX_PALETTE_GREY_WHITE, VX_PALETTE_ADAPTIVE, VX_PALETTE_REFINED})
      for (int dithering : {VX_DITHER_NONE, VX_DITHER_ORDERED, VX_DITHER_DIFFUSION})
        for (int bits : {1, 4, 8}) {
          std::vector<uint8_t> one = ours::reduceWith(source, mode, dithering, bits, 1).bytes();
          ASSERT_FALSE(one.empty());
          for (uint32_t threads : {2u, 3u, 8u, 64u, 0u})
            EXPECT_EQ(ours::reduceWith(source, mode, dithering, bits, threads).bytes(), one)
                << "threads " << threads << " mode " << mode << " dithering " << dithering
                << " bits " << bits;
        }
}

// One thread is the calling one: while it reports progress no other runs.
TEST(ReduceWith, OneThreadStartsNoThread) {
  auto tasks = [] {
    size_t count = 0;
    // Linux lists one directory here per thread of the process, so the number of entries is the
    // number of threads alive at that moment.
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
      count += entry.exists();
    return count;
  };
  struct Seen {
    size_t most = 0;
    // The callback must be a plain function and cannot capture tasks, so the counter travels
    // inside the context.
    size_t (*count)();
  };
  auto record = [](void* context, uint64_t, uint64_t) {
    auto* seen = static_cast<Seen*>(context);
    seen->most = std::max(seen->most, seen->count());
  };
  Global source = ours::photo24(64, 1024);
  // Compared against this rather than against 1, since the process may already have other threads.
  size_t before = tasks();
  for (uint32_t threads : {1u, 4u}) {
    // The plus sign turns the lambda, which captures nothing, into an ordinary function pointer.
    Seen seen{0, +tasks};
    Global out =
        ours::reduceWith(source, VX_PALETTE_REFINED, VX_DITHER_NONE, 8, threads, record, &seen);
    ASSERT_TRUE(out);
    // most starts at 0, so a reduction that never reported progress would fail here too instead of
    // passing unnoticed.
    if (threads == 1)
      EXPECT_EQ(seen.most, before);
    else
      EXPECT_GT(seen.most, before);  // the probe sees threads when there are some
  }
}

// Diffusion's bands end on any thread, in any order: the calling thread
// still reports every line once, in order, up to the total.
TEST(ReduceWith, DiffusionReportsProgressLineByLine) {
  // At 128 lines a band this makes five full bands and one of 60 lines, so there are more bands
  // than the four threads.
  Global source = ours::photo24(5, 700);
  for (int mode : {VX_PALETTE_GREY_WHITE, VX_PALETTE_REFINED}) {
    LineProgress seen;
    Global out =
        ours::reduceWith(source, mode, VX_DITHER_DIFFUSION, 8, 4, LineProgress::record, &seen);
    ASSERT_TRUE(out);
    EXPECT_EQ(seen.total, mode == VX_PALETTE_REFINED ? 1400u : 700u);
    EXPECT_EQ(seen.done, seen.total);
    EXPECT_EQ(seen.calls, seen.total);
  }
}

TEST(ReduceWith, TheRefinedPaletteFitsBetterThanTheOctrees) {
  Global source = ours::photo24(200, 150);
  for (int bits : {4, 8}) {
    double octree =
        ours::squaredError(source, reduce(source, VX_PALETTE_ADAPTIVE, VX_DITHER_NONE, bits));
    double refined = ours::squaredError(
        source, ours::reduceWith(source, VX_PALETTE_REFINED, VX_DITHER_NONE, bits, 0));
    // Asks for an error at least a fifth lower, so a palette that is merely no worse than the
    // octree's does not pass.
    EXPECT_LT(refined, octree * 0.8) << bits << " bits";
  }
}

// Diffusion keeps a flat area's mean: a grey between two levels comes out
// as a mixture of them in its proportion, not as the nearer one alone; so
// does each strip of lines, those where the bands of the diffusion meet
// (every 128 lines) included.
TEST(ReduceWith, DiffusionKeepsTheMeanOfAFlatArea) {
  constexpr int kStrip = 16;
  for (int level : {40, 128, 200}) {
    Global source = solid24(64, 20 * kStrip, rgb(level, level, level));
    for (int mode : {VX_PALETTE_GREY_BLACK, VX_PALETTE_GREY_WHITE}) {
      Global out = ours::reduceWith(source, mode, VX_DITHER_DIFFUSION, 1, 0);
      ASSERT_TRUE(out);
      std::vector<uint8_t> bytes = out.bytes();
      for (int strip = 0; strip < 20; ++strip) {
        double sum = 0;
        // Goes through the colour table rather than the index, because the two grey modes number
        // black and white the other way round. The entries are grey, so one channel is enough.
        for (int y = strip * kStrip; y < (strip + 1) * kStrip; ++y)
          for (int x = 0; x < 64; ++x) sum += tableEntry(bytes, indexAt(bytes, x, y)).rgbRed;
        // With only 0 and 255 available, level 40 needs about 161 white pixels among the 1024 of a
        // strip. The tolerance of 4 allows roughly 16 pixels either way.
        EXPECT_NEAR(sum / (64 * kStrip), level, 4)
            << level << " mode " << mode << " strip " << strip;
      }
    }
  }
}

// The cell search answers what a search of the whole palette answers, ties
// to the lowest index included, for palettes sparse and dense, with
// repeated entries, and colours all over the cube.
TEST(NearestColor, AnswersAsTheWholePaletteDoes) {
  using vexo::imaging::NearestColor;
  using vexo::imaging::Rgb;
  // A 32-bit xorshift generator: the same start gives the same palettes and colours on each run,
  // so a failure can be repeated. The state must not be zero, since zero would stay zero.
  auto draw = [](uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  uint32_t state = 0x9E3779B9u;
  // One entry leaves no choice, and 255 and 256 lie at the top of what an 8-bit index can address.
  for (unsigned entries : {1u, 2u, 16u, 255u, 256u}) {
    Rgb palette[256];
    for (unsigned i = 0; i < entries; ++i) {
      uint32_t r = draw(state);
      // Entry 6 repeats entry 3, and entry 13 repeats entry 6, so colours may occur three times or
      // more. The value drawn for a repeated entry is simply not used.
      palette[i] = i % 7 == 6 ? palette[i / 2]  // repeated entries: ties
                              : Rgb{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
    }
    NearestColor nearest(palette, entries);
    for (int n = 0; n < 20000; ++n) {
      uint32_t r = draw(state);
      Rgb color{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)};
      // The plain search serves as the reference. Its strict comparison keeps the earlier entry on
      // equal distance, which is the rule for ties that the faster search has to match.
      unsigned best = 0;
      for (unsigned i = 1; i < entries; ++i)
        if (vexo::imaging::squaredDistance(color, palette[i]) <
            vexo::imaging::squaredDistance(color, palette[best]))
          best = i;
      ASSERT_EQ(nearest.indexOf(color), best) << entries << " entries, colour " << int(color.red)
                                              << "," << int(color.green) << "," << int(color.blue);
    }
  }
}

}  // namespace
}  // namespace vexo::test
