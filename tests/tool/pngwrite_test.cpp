// The PNG of a window's pixels: the very bytes the writer gives the DIB of
// the same pixels (grey over a ramp when every pixel is grey, else 24 bits),
// for either kind, and for one channel apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/imaging.h>

#include "tools/vexo/imagefile.h"

namespace {
using namespace vexo::tool;

template <typename Write>
std::string written(const Write& write) {
  char* bytes = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  EXPECT_NE(out, nullptr);
  FileError error{};
  bool ok = write(out, &error);
  std::fclose(out);
  std::string file(bytes, size);
  std::free(bytes);
  EXPECT_TRUE(ok) << error.text;
  return file;
}

// The DIB a container would make of the pixels.
VXHGLOBAL dibOf(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, bool grey) {
  VXHGLOBAL dib = vxDIBCreate(width, height, grey ? 8 : 24);
  auto* bytes = static_cast<uint8_t*>(vxGlobalLock(dib));
  auto* table = bytes + sizeof(VxBitmapInfoHeader);
  for (int i = 0; grey && i < 256; ++i)
    table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
  auto* bits = static_cast<uint8_t*>(vxDIBFindBits(bytes));
  size_t line = (static_cast<size_t>(width) * (grey ? 1 : 3) + 3) / 4 * 4;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y * width + x)];
      uint8_t* to = bits + line * static_cast<size_t>(height - 1 - y) +
                    static_cast<size_t>(x) * (grey ? 1 : 3);
      to[0] = static_cast<uint8_t>(p);
      if (grey) continue;
      to[1] = static_cast<uint8_t>(p >> 8);
      to[2] = static_cast<uint8_t>(p >> 16);
    }
  vxGlobalUnlock(dib);
  return dib;
}

TEST(PixelsPng, SameBytesAsTheDibOfThePixels) {
  // Wide enough for several deflate groups at either depth.
  const int32_t width = 1500, height = 900;
  struct Case {
    const char* name;
    uint32_t odd;  // the pixel at the centre
    bool grey;
  } cases[] = {{"grey", 0x00808080u, true},
               {"red apart", 0x00818080u, false},
               {"green apart", 0x00808180u, false},
               {"blue apart", 0x00808081u, false}};
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        pixels[static_cast<size_t>(y * width + x)] = ((x * 7 + y * 3) & 0xFF) * 0x010101u;
    pixels[pixels.size() / 2] = c.odd;
    VXHGLOBAL dib = dibOf(pixels, width, height, c.grey);
    for (unsigned threads : {1u, 3u}) {
      PngSettings settings{kPngFast, threads};
      std::string fromPixels = written([&](std::FILE* out, FileError* error) {
        return writePixelsPng(out, pixels.data(), width, height, error, settings);
      });
      std::string fromDib = written(
          [&](std::FILE* out, FileError* error) { return writePng(out, dib, error, settings); });
      EXPECT_EQ(fromPixels, fromDib) << c.name << ", " << threads << " threads";
      // Colour type: 0 grey, 2 RGB.
      ASSERT_GT(fromPixels.size(), 26u);
      EXPECT_EQ(fromPixels[25], c.grey ? 0 : 2) << c.name;
    }
    vxGlobalFree(dib);
  }
}

TEST(PixelsPng, RefusesNoPixels) {
  uint32_t pixel = 0;
  FileError error{};
  EXPECT_FALSE(writePixelsPng(stdout, nullptr, 1, 1, &error));
  EXPECT_FALSE(writePixelsPng(stdout, &pixel, 0, 1, &error));
  EXPECT_FALSE(writePixelsPng(stdout, &pixel, 1, 0, &error));
  EXPECT_STREQ(error.text, "no image to write");
}

}  // namespace
