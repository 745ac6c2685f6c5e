// Two lines of text as 8-bit grey, 0 black, rendered by ImageMagick: the
// page the recognition tests read.
#ifndef VEXO_TESTS_VXOCR_RENDERED_LINES_H
#define VEXO_TESTS_VXOCR_RENDERED_LINES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexo::test {

// One byte per pixel without a header, so the rendered page must be 1400 * 260 = 364000 bytes.
constexpr int kWidth = 1400, kHeight = 260;

// The text baselines are at y 90 and 200, so a region that starts at y 140 holds the second line
// alone; tests rely on that gap.
inline std::vector<uint8_t> renderedLines(const std::string& directory) {
  std::string file = directory + "/lines.gray";
  std::string command = "convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                        " xc:white -font DejaVu-Sans -pointsize 40 -fill black"
                        " -annotate +40+90 'The quick brown fox jumps'"
                        " -annotate +40+200 'over seven lazy dogs' -depth 8 gray:" +
                        file;
  // A failure here does not stop the function, which then returns whatever the file holds, perhaps
  // nothing. Callers must check the size before they use the pixels.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vexo::test

#endif
