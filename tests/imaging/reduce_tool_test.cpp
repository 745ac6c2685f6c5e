// The vexo reduce command, run as a user runs it.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/dib_support.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// What one run of the tool left behind: `status` is the exit code, or -1 if the shell ended by a
// signal, and `errors` is the whole of standard error.
struct ToolRun {
  int status;
  std::string errors;
};

// Spaces and most shell characters pass through untouched, but `text` must not contain a single
// quote, which would end the quoting early.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// `shell` runs first in the same shell (limits, traps).
ToolRun vexoReduce(const std::string& arguments, const TempDir& dir,
                   const std::string& shell = "") {
  std::string errors = dir.path() + "/stderr.txt";
  std::string command =
      shell + shellQuoted(VEXO_TOOL) + " reduce " + arguments + " 2>" + shellQuoted(errors);
  int status = std::system(command.c_str());
  std::ifstream in(errors);
  return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                 std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// A file that cannot be opened reads as empty, so a missing output shows up as a failed
// comparison.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the tool is started on it.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A BMP file of a DIB.
std::vector<uint8_t> bmpOf(const Global& dib) {
  std::vector<uint8_t> bytes = dib.bytes();
  VxBitmapInfoHeader h = dib.header();
  // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per colour. A
  // zero biClrUsed means a full table up to 8 bits and none above: 14 + 40 + 4 * 16 = 118 for 4
  // bits, 54 for 24 bits.
  uint32_t offBits = 14 + 40 +
                     4 * (h.biClrUsed         ? h.biClrUsed
                          : h.biBitCount <= 8 ? 1u << h.biBitCount
                                              : 0);
  uint32_t fileSize = static_cast<uint32_t>(14 + bytes.size());
  std::vector<uint8_t> file = {'B', 'M'};
  // The zero in the middle is the reserved field. Low bytes go first, so 118 is written as 118, 0,
  // 0, 0, and the header comes to 2 + 3 * 4 = 14 bytes.
  for (uint32_t v : {fileSize, 0u, offBits})
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  file.insert(file.end(), bytes.begin(), bytes.end());
  return file;
}

const std::string kPhoto = std::string(VEXO_IMAGING_DATA) + "/photo.bmp";

TEST(ReduceTool, WritesTheReductionAsBmpAndPng) {
  TempDir dir;
  // The upper-case ending of `again` checks that the output format is chosen without regard to
  // case.
  std::string bmp = dir.path() + "/out.bmp", png = dir.path() + "/out.png",
              again = dir.path() + "/again.BMP";
  ASSERT_EQ(vexoReduce(shellQuoted(kPhoto) + " " + bmp + " --bits 4 --dither ordered", dir).status,
            0);
  // The BMP is the library's DIB behind a file header.
  Global source = loadBmp(kPhoto);
  // The command line names no palette, so this comparison also fixes adaptive as the tool's
  // default.
  Global expected(vxDIBReduce(source.get(), VX_PALETTE_ADAPTIVE, VX_DITHER_ORDERED, 4));
  EXPECT_EQ(readFile(bmp), bmpOf(expected));

  // The PNG holds the same pixels: read back as 24-bit colour, its at most 16
  // colours come through an adaptive 8-bit reduction unchanged.
  ASSERT_EQ(vexoReduce(shellQuoted(kPhoto) + " " + png + " --bits 4 --dither ordered", dir).status,
            0);
  ASSERT_EQ(vexoReduce(png + " " + again, dir).status, 0);
  std::vector<uint8_t> first = expected.bytes();
  std::vector<uint8_t> second = readFile(again);
  // Drops the file header so that both blocks start at the info header, where indexAt and
  // tableEntry expect it.
  second.erase(second.begin(), second.begin() + 14);
  // Colours are compared through each image's own table, not index by index, because the second
  // reduction may order its table differently.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x)
      ASSERT_EQ(tableEntry(second, indexAt(second, x, y)), tableEntry(first, indexAt(first, x, y)))
          << x << "," << y;
}

// A BMP file may hold its lines top first (a negative height): the tool
// reads the same image either way, padding and all.
TEST(ReduceTool, ReadsBmpLinesInEitherOrder) {
  TempDir dir;
  Global source = makeDib(37, 23, 24, {}, [](int x, int y) {
    return uint32_t((x * 7) & 255) << 16 | uint32_t((y * 11) & 255) << 8 | uint32_t(x ^ y);
  });
  std::vector<uint8_t> bottomUp = bmpOf(source);
  std::vector<uint8_t> topDown = bottomUp;
  size_t line = lineBytes(37, 24), bits = 14 + 40;
  for (size_t y = 0; y < 23; ++y)
    std::copy_n(bottomUp.begin() + long(bits + line * (22 - y)), line,
                topDown.begin() + long(bits + line * y));
  int32_t height = -23;
  std::memcpy(topDown.data() + 14 + 8, &height, sizeof height);
  std::string d = dir.path() + "/";
  writeFile(d + "up.bmp", bottomUp);
  writeFile(d + "down.bmp", topDown);
  ASSERT_EQ(vexoReduce(d + "up.bmp " + d + "up_out.bmp", dir).status, 0);
  ASSERT_EQ(vexoReduce(d + "down.bmp " + d + "down_out.bmp", dir).status, 0);
  Global expected(vxDIBReduce(source.get(), VX_PALETTE_ADAPTIVE, VX_DITHER_NONE, 8));
  EXPECT_EQ(readFile(d + "up_out.bmp"), bmpOf(expected));
  EXPECT_EQ(readFile(d + "down_out.bmp"), bmpOf(expected));
}

TEST(ReduceTool, ExplainsWhatItCannotDo) {
  TempDir dir;
  std::string d = dir.path() + "/";
  writeFile(d + "text.bmp", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0});
  writeFile(d + "one.bmp", bmpOf(Global(vxDIBCreate(8, 8, 1))));
  writeFile(d + "deep.bmp", bmpOf(makeDib(2, 2, 32, {}, [](int, int) { return 0u; })));
  std::vector<uint8_t> cut = readFile(kPhoto);
  cut.resize(cut.size() - 10);
  writeFile(d + "cut.bmp", cut);
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const std::string photo = shellQuoted(kPhoto);
  const Case cases[] = {
      {d + "missing.bmp " + d + "o.png", 1, "vexo reduce: " + d + "missing.bmp: No such file"},
      {d + "text.bmp " + d + "o.png", 1, "not a BMP or PNG file"},
      {d + "one.bmp " + d + "o.png", 1, "1-bit images cannot be reduced"},
      {d + "deep.bmp " + d + "o.png", 1, "32-bit images cannot be reduced"},
      {d + "cut.bmp " + d + "o.png", 1, "truncated BMP file"},
      {photo + " " + d + "o.png --bits 3", 2, "--bits takes 1, 4 or 8, not '3'"},
      {photo + " " + d + "o.png --palette red", 2,
       "--palette takes white, black, adaptive or refined, not 'red'"},
      {photo + " " + d + "o.png --dither", 2, "option '--dither' needs a value (D)"},
      {photo + " " + d + "o.png --size 3", 2, "unknown option '--size'"},
      {photo + " " + d + "o.jpg", 2, "must end in .bmp or .png"},
      {photo, 2, "OUT is missing"},
      {photo + " " + d + "no/such/dir/o.png", 1,
       d + "no/such/dir/o.png: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = vexoReduce(c.arguments, dir);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors.rfind("vexo reduce: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_FALSE(std::ifstream(d + "o.png").good()) << "output left behind";
  }
}

// A kill or a full disk (here: the file size limit, with and without its
// signal) while the output is written leaves the old output whole; the next
// write removes what the killed one left.
TEST(ReduceTool, AnOutputIsReplacedWholeOrNotAtAll) {
  TempDir dir;
  std::string out = dir.drive() + "/out.bmp";
  writeFile(out, {'o', 'l', 'd'});
  std::string arguments = shellQuoted(kPhoto) + " " + out + " --bits 8";
  ToolRun killed = vexoReduce(arguments, dir, "ulimit -f 1; ");
  EXPECT_NE(killed.status, 0);
  EXPECT_EQ(readFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  ToolRun full = vexoReduce(arguments, dir, "trap '' XFSZ; ulimit -f 1; ");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.errors.find("vexo reduce: " + out + ": File too large"), std::string::npos)
      << full.errors;
  EXPECT_EQ(readFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.drive()))
    files += entry.path() == out ? 1 : 100;
  EXPECT_EQ(files, 1u) << "temporary files left behind";
  EXPECT_EQ(vexoReduce(arguments, dir).status, 0);
  EXPECT_GT(readFile(out).size(), 1024u);
}

TEST(ReduceTool, ShowsProgressForLargeImagesOnATerminalOnly) {
  TempDir dir;
  std::string large = dir.path() + "/large.bmp", out = dir.path() + "/out.bmp";
  writeFile(large, bmpOf(Global(vxDIBCreate(1000, 1000, 24))));
  EXPECT_EQ(vexoReduce(large + " " + out, dir).errors, "");  // standard error is a file

  int terminal;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(VEXO_TOOL, VEXO_TOOL, "reduce", large.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
  close(terminal);
  int status;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(shown.find("reducing ["), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vexo::test

namespace vexo::test {
namespace {

// PNG files as the writer makes them: grey when the palette is a grey ramp,
// the same bytes for any thread count, the same pixels at either
// compression, the smaller file with --compression small.
TEST(ReduceTool, WritesPngFilesGreyWhereTheyAreGreyAndAlikeForAnyThreads) {
  TempDir dir;
  std::string d = dir.path() + "/";
  // Over 1 MiB of lines: several groups deflated apart.
  Global big = makeDib(1200, 1100, 24, {}, [](int x, int y) {
    return uint32_t((x * 3 + y) & 255) << 16 | uint32_t((y * 5 / 3) & 255) << 8 | uint32_t(x ^ y);
  });
  writeFile(d + "big.bmp", bmpOf(big));
  struct Case {
    const char* options;
    uint8_t depth, colorType;  // of the IHDR
  };
  const Case cases[] = {
      {"--palette black", 8, 0},
      {"--palette white --bits 1", 1, 0},
      {"--palette white --bits 4", 4, 0},
      {"--palette adaptive", 8, 3},
      {"--palette refined --bits 4", 4, 3},
  };
  for (const Case& c : cases) {
    std::string options = c.options;
    ASSERT_EQ(vexoReduce(d + "big.bmp " + d + "one.png --threads 1 " + options, dir).status, 0);
    ASSERT_EQ(vexoReduce(d + "big.bmp " + d + "eight.png --threads 8 " + options, dir).status, 0);
    ASSERT_EQ(
        vexoReduce(d + "big.bmp " + d + "small.png --compression small " + options, dir).status, 0);
    ASSERT_EQ(vexoReduce(d + "big.bmp " + d + "out.bmp " + options, dir).status, 0);
    std::vector<uint8_t> one = readFile(d + "one.png");
    ASSERT_GT(one.size(), 33u);
    EXPECT_EQ(one[24], c.depth) << options;
    EXPECT_EQ(one[25], c.colorType) << options;
    EXPECT_EQ(readFile(d + "eight.png"), one) << options;
    EXPECT_LE(readFile(d + "small.png").size(), one.size()) << options;
    // Read back as colour, both files hold the BMP's colours.
    std::vector<uint8_t> reduced = readFile(d + "out.bmp");
    reduced.erase(reduced.begin(), reduced.begin() + 14);
    for (const char* name : {"one", "small"}) {
      ASSERT_EQ(vexoReduce(d + name + ".png " + d + "back.bmp", dir).status, 0);
      std::vector<uint8_t> back = readFile(d + "back.bmp");
      back.erase(back.begin(), back.begin() + 14);
      for (int y = 0; y < 1100; y += 7)
        for (int x = 0; x < 1200; x += 3)
          ASSERT_EQ(tableEntry(back, indexAt(back, x, y)),
                    tableEntry(reduced, indexAt(reduced, x, y)))
              << options << " " << name << " " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace vexo::test
