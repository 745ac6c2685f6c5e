// The Tesseract routines of the recognition engine on sentences rendered by
// ImageMagick: the words come back from every pixel format, from a region
// alone, with growing progress; columns are read one after the other; what
// cannot be read is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engines/vxocr/tessocr.h"
#include "support/kernel_fixture.h"
#include "vxocr/rendered_lines.h"

using namespace vxocr;
using vexo::test::kHeight;
using vexo::test::kWidth;
using vexo::test::renderedLines;

namespace {

// The same pixels as a 1-bit page, 0 white.
std::vector<uint8_t> bilevel(const std::vector<uint8_t>& grey) {
  // Rounded up to whole bytes; 1400 pixels take 175.
  int line = (kWidth + 7) / 8;
  // Starts all zero, that is white, so only dark pixels need setting below.
  std::vector<uint8_t> bits(static_cast<size_t>(line) * kHeight);
  // Grey below 128 becomes black. The leftmost pixel of a byte is its highest bit: x = 10 sets
  // 0x80 >> 2 = 0x20 in byte 1 of the line.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (grey[static_cast<size_t>(y) * kWidth + x] < 128)
        bits[static_cast<size_t>(y) * line + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return bits;
}

// Three equal samples for each pixel, so the page stays grey and the order of the channels cannot
// affect the result.
std::vector<uint8_t> bgr(const std::vector<uint8_t>& grey) {
  std::vector<uint8_t> pixels;
  for (uint8_t g : grey) pixels.insert(pixels.end(), {g, g, g});
  return pixels;
}

// Opens a fresh recognizer and renders the page for each test. `failure` is shared by opening and
// recognizing, so its text is that of the latest failed call.
class TessOcr : public ::testing::Test {
 protected:
  vexo::test::TempDir dir;
  Failure failure{};
  Recognizer* recognizer = nullptr;
  std::vector<uint8_t> grey;

  void SetUp() override {
    recognizer = openRecognizer("eng", failure);
    ASSERT_NE(recognizer, nullptr) << failure.text;
    grey = renderedLines(dir.path());
    // Stops the test here if rendering failed, before an image description points at too few
    // pixels.
    ASSERT_EQ(grey.size(), size_t{kWidth} * kHeight);
  }
  void TearDown() override { closeRecognizer(recognizer); }

  // Reads the image, or only `region` of it, and returns the text. A refusal fails the test but
  // still returns an empty string, so the caller's own checks run as well.
  std::string textOf(const OcrImage& image, const Region* region = nullptr,
                     std::vector<int>* progress = nullptr) {
    // It captures nothing, so that `+record` can turn it into a plain function pointer; the vector
    // travels through the context argument instead.
    auto record = [](void* context, int percent) {
      static_cast<std::vector<int>*>(context)->push_back(percent);
    };
    char* text =
        recognize(recognizer, image, region, progress ? +record : nullptr, progress, failure);
    EXPECT_NE(text, nullptr) << failure.text;
    // Copied first, because the text belongs to the caller and is freed on the next line.
    std::string copy = text ? text : "";
    vxFree(text);
    return copy;
  }
};

TEST_F(TessOcr, TheWordsComeBackFromEveryPixelFormat) {
  std::vector<uint8_t> bits = bilevel(grey), colour = bgr(grey);
  // The third number is the bytes per line: 1400 for grey, 175 for one bit per pixel, 4200 for
  // three samples.
  OcrImage images[] = {
      {kWidth, kHeight, kWidth, 8, 1, 1, 300, 0, nullptr, grey.data()},
      {kWidth, kHeight, (kWidth + 7) / 8, 1, 1, 0, 300, 0, nullptr, bits.data()},
      {kWidth, kHeight, 3 * kWidth, 8, 3, 120, 0, 0, nullptr, colour.data()},
  };
  for (const OcrImage& image : images) {
    // Names the failing format by its bits per pixel: 8, 1 or 24.
    SCOPED_TRACE(image.bitsPerSample * image.samplesPerPixel);
    std::string text = textOf(image);
    EXPECT_NE(text.find("quick brown fox"), std::string::npos) << text;
    EXPECT_NE(text.find("lazy dogs"), std::string::npos) << text;
  }
}

TEST_F(TessOcr, ARegionGivesItsOwnWordsAndProgressGrowsToAHundred) {
  OcrImage image{kWidth, kHeight, kWidth, 8, 1, 1, 300, 0, nullptr, grey.data()};
  // From y 140 down, between the two baselines: "seven lazy" must be found and "fox" must not.
  Region secondLine{0, 140, kWidth, kHeight};
  std::vector<int> progress;
  std::string text = textOf(image, &secondLine, &progress);
  EXPECT_NE(text.find("seven lazy"), std::string::npos) << text;
  EXPECT_EQ(text.find("fox"), std::string::npos) << text;
  // Two reports at least, so that the first and the last are not the same one. Repeated values are
  // allowed by the order check below.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// As the tesseract command reads a page: its layout found, not each line
// read across the whole page.
TEST_F(TessOcr, ColumnsAreReadOneAfterTheOther) {
  constexpr int kPageWidth = 2200, kPageHeight = 700;
  const char* left[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  const char* right[] = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
  std::string command = "convert -size " + std::to_string(kPageWidth) + "x" +
                        std::to_string(kPageHeight) +
                        " xc:white -font DejaVu-Sans -pointsize 28 -fill black";
  for (int i = 0; i < 8; ++i) {
    // Baselines from 100 to 590, all within the 700 rows. Both columns use the same ones, so every
    // left line has a right one beside it that a reader could wrongly join to it.
    std::string y = std::to_string(100 + 70 * i);
    command += " -annotate +60+" + y + " '" + left[i] + " words in the left column'";
    command += " -annotate +1300+" + y + " '" + right[i] + " items on the right side'";
  }
  std::string file = dir.path() + "/columns.gray";
  ASSERT_EQ(std::system((command + " -depth 8 gray:" + file).c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(page.size(), size_t{kPageWidth} * kPageHeight);
  OcrImage image{kPageWidth, kPageHeight, kPageWidth, 8, 1, 1, 300, 0, nullptr, page.data()};
  std::string text = textOf(image);
  // The last line on the left and the first on the right. Read straight across, "one items" would
  // come in the first row and "theta words" in the eighth, so their order tells the two ways of
  // reading apart.
  size_t lastLeft = text.find("theta words"), firstRight = text.find("one items");
  ASSERT_NE(lastLeft, std::string::npos) << text;
  ASSERT_NE(firstRight, std::string::npos) << text;
  EXPECT_LT(lastLeft, firstRight) << text;
}

TEST_F(TessOcr, WhatCannotBeReadIsRefused) {
  OcrImage image{kWidth, kHeight, kWidth, 8, 1, 1, 300, 0, nullptr, grey.data()};
  // Starts at x = 1400, just past the last column, 1399, so it shares no pixel with the page.
  Region outside{kWidth, 0, kWidth + 10, 10};
  EXPECT_EQ(recognize(recognizer, image, &outside, nullptr, nullptr, failure), nullptr);
  EXPECT_NE(std::string(failure.text).find("misses"), std::string::npos);
  // A copy that differs from the readable image in one field only, so the refusal can be put down
  // to that field; `empty` below does the same with the pixels.
  OcrImage deep = image;
  deep.bitsPerSample = 16;
  EXPECT_EQ(recognize(recognizer, deep, nullptr, nullptr, nullptr, failure), nullptr);
  OcrImage empty = image;
  empty.pixels = nullptr;
  EXPECT_EQ(recognize(recognizer, empty, nullptr, nullptr, nullptr, failure), nullptr);
  // The result is not kept: the fixture's own recognizer stays open for TearDown to close.
  EXPECT_EQ(openRecognizer("xx-no-such-language", failure), nullptr);
  EXPECT_NE(std::string(failure.text).find("xx-no-such-language"), std::string::npos);
}

}  // namespace
