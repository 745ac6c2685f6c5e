// The vexo convert command, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/dib_support.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// status is the exit code of the command, or -1 when the shell did not end by a normal exit;
// errors is everything the command wrote to standard error.
struct ToolRun {
  int status;
  std::string errors;
};

class ConvertTool : public ::testing::Test {
 protected:
  // Runs the tool through the shell and waits for it. The arguments are spliced in unquoted so
  // that one string can carry several words, which means that no path in them may hold a space.
  // The redirection truncates stderr.txt each time, so a result holds only its own run's messages.
  ToolRun convert(const std::string& arguments) {
    std::string errors = dir.path() + "/stderr.txt";
    std::string command =
        std::string("'") + VEXO_TOOL + "' convert " + arguments + " 2>'" + errors + "'";
    int status = std::system(command.c_str());
    std::ifstream in(errors);
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                   std::string(std::istreambuf_iterator<char>(in), {})};
  }
  std::string data(const std::string& name) { return std::string(VEXO_IMAGING_DATA) + "/" + name; }
  std::string out(const std::string& name) { return dir.path() + "/" + name; }

  TempDir dir;
};

// The header and the bits of a DIB (its colour table is compared apart).
std::vector<uint8_t> pixelBytes(const Global& dib) {
  // Skips the 40-byte header and the colour table and returns the rest. A biClrUsed of 0 means a
  // full table up to 8 bits and none above: an 8-bit DIB with 0 there skips 40 + 1024 bytes.
  // Leaving the table out lets two DIBs with tables of different length match.
  std::vector<uint8_t> bytes = dib.bytes();
  VxBitmapInfoHeader h = dib.header();
  size_t table = 4 * (h.biClrUsed ? h.biClrUsed : h.biBitCount <= 8 ? 1u << h.biBitCount : 0);
  return std::vector<uint8_t>(bytes.begin() + 40 + static_cast<long>(table), bytes.end());
}

TEST_F(ConvertTool, EveryDepthComesBackPixelExact) {
  // The tool makes the 1-bit source itself, so this step must succeed before the loop can read
  // one.bmp.
  ASSERT_EQ(convert(data("photo.bmp") + " " + out("one.bmp") + " --bits 1").status, 0);
  for (std::string source :
       {data("photo.bmp"), data("ramp_8bit.bmp"), data("ten_colors_4bit.bmp"), out("one.bmp")}) {
    SCOPED_TRACE(source);
    // copy.bmp is written anew on each turn, so the status is asserted before the file is loaded;
    // otherwise an earlier copy could be compared.
    ToolRun run = convert(source + " " + out("copy.bmp"));
    ASSERT_EQ(run.status, 0) << run.errors;
    Global before = loadBmp(source), after = loadBmp(out("copy.bmp"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after.header().biBitCount, before.header().biBitCount);
    EXPECT_EQ(pixelBytes(after), pixelBytes(before));
  }
  // 24-bit colour through PNG and back.
  ASSERT_EQ(convert(data("photo.bmp") + " " + out("photo.png")).status, 0);
  ASSERT_EQ(convert(out("photo.png") + " " + out("photo.bmp")).status, 0);
  EXPECT_EQ(pixelBytes(loadBmp(out("photo.bmp"))), pixelBytes(loadBmp(data("photo.bmp"))));
}

TEST_F(ConvertTool, CutsChangesDepthAndInverts) {
  // The region is left, top, right, bottom with the last two exclusive: 40 - 8 gives 32 columns
  // and 20 - 4 gives 16 lines.
  ToolRun run = convert(data("photo.bmp") + " " + out("part.bmp") + " --region 8,4,40,20 --bits 8");
  ASSERT_EQ(run.status, 0) << run.errors;
  VxBitmapInfoHeader h = loadBmp(out("part.bmp")).header();
  EXPECT_EQ(h.biWidth, 32);
  EXPECT_EQ(h.biHeight, 16);
  EXPECT_EQ(h.biBitCount, 8);
  ASSERT_EQ(convert(data("ramp_8bit.bmp") + " " + out("deep.bmp") + " --bits 24").status, 0);
  EXPECT_EQ(loadBmp(out("deep.bmp")).header().biBitCount, 24);
  ASSERT_EQ(convert(out("deep.bmp") + " " + out("negative.bmp") + " --invert").status, 0);
  ASSERT_EQ(convert(out("negative.bmp") + " " + out("positive.bmp") + " --invert").status, 0);
  // Without this check an --invert that did nothing would pass, since the double inversion below
  // would still match.
  EXPECT_NE(pixelBytes(loadBmp(out("negative.bmp"))), pixelBytes(loadBmp(out("deep.bmp"))));
  EXPECT_EQ(pixelBytes(loadBmp(out("positive.bmp"))), pixelBytes(loadBmp(out("deep.bmp"))));
}

TEST_F(ConvertTool, SaysWhatIsWrong) {
  std::vector<uint8_t> deep = Global(loadBmp(data("photo.bmp"))).bytes();
  // The DIB starts without its file header, so offset 14 is the low byte of biBitCount, after 4
  // bytes each of size, width and height and 2 of planes. The 14-byte file header put in front
  // next gives 54, that is 14 + 40, as the offset of the pixels.
  deep[14] = 32;  // the bit count
  std::vector<uint8_t> file{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  file.insert(file.end(), deep.begin(), deep.end());
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the tool opens it.
  std::ofstream(out("deep.bmp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const std::string photo = data("photo.bmp");
  // Status 2 goes with a command line that cannot be understood, status 1 with a well-formed one
  // that fails on its files, image or region. So 1,2,3 as a region gives 2, while 0,0,97,10 gives
  // 1 because it reaches past the photo's right edge.
  const struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {out("missing.bmp") + " " + out("o.png"), 1,
       "vexo convert: " + out("missing.bmp") + ": No such file or directory"},
      {out("deep.bmp") + " " + out("o.png"), 1, "32-bit images are not supported"},
      {photo + " " + out("o.tif"), 2, "must end in .bmp or .png"},
      {photo + " " + out("o.png") + " --bits 2", 2, "--bits takes 1, 4, 8 or 24, not '2'"},
      {photo + " " + out("o.png") + " --region 1,2,3", 2, "--region takes L,T,R,B, not '1,2,3'"},
      {photo + " " + out("o.png") + " --region 0,0,97,10", 1, "Invalid region requested"},
      {photo + " " + out("o.png") + " --region 5,0,5,10", 1, "the region holds no pixels"},
      {photo + " " + out("o.png") + " --fast", 2, "unknown option '--fast'"},
      {photo, 2, "OUT is missing"},
      {photo + " " + out("no/such/dir/o.png"), 1,
       out("no/such/dir/o.png") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = convert(c.arguments);
    EXPECT_EQ(run.status, c.status);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(run.errors.rfind("vexo convert: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
}

}  // namespace
}  // namespace vexo::test
