// vexo tags over files that other programs wrote (ImageMagick's convert and
// libtiff's tiffcp), judged by libtiff's own tools: the listing is
// tiffdump's, and after an edit tiffinfo and tiffdump read the file without
// a warning and show the change while tiffcmp finds the images unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "tifftag/tiff_files.h"
#include "tifftag/tool_run.h"

namespace vexo::test {
namespace {

struct Source {
  const char* name;
  const char* command;  // makes the file from the images of the suite
};

// Little- and big-endian, one and several pages, strips and tiles, 1, 8 and
// 24 bits per pixel; classic TIFF and BigTIFF.
const Source kSources[] = {
    {"rgb.tif", "true"},
    {"gray.tif", "true"},
    {"bw.tif", "true"},
    {"pages.tif", "true"},
    {"pages-be-tiles.tif", "tiffcp -B -t -w 16 -l 16 pages.tif pages-be-tiles.tif"},
    {"rgb-be-strips.tif", "tiffcp -B -r 4 rgb.tif rgb-be-strips.tif"},
    {"gray-le-lzw.tif", "tiffcp -L -c lzw -r 8 gray.tif gray-le-lzw.tif"},
    // BigTIFF: 8-byte offsets and counts, LONG8 strip and tile offsets.
    {"rgb-big.tif", "tiffcp -8 rgb.tif rgb-big.tif"},
    {"bw-big-be.tif", "tiffcp -8 -B bw.tif bw-big-be.tif"},
    {"pages-big-be-tiles.tif", "tiffcp -8 -B -t -w 16 -l 16 pages.tif pages-big-be-tiles.tif"},
    {"gray-big-le-lzw.tif", "tiffcp -8 -L -c lzw -r 8 gray.tif gray-big-le-lzw.tif"},
};

// googletest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of its raw bytes.
void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

class TagsOracle : public testing::TestWithParam<Source> {
 protected:
  // A failure here is kept for SetUp to report: gtest only skips the tests
  // of a suite whose SetUpTestSuite failed, and the oracle would go quiet.
  static void SetUpTestSuite() {
    images = new TempDir;
    setUpFailure = new std::string;
    ToolRun tools = run(images->path(), "command -v convert tiffcp tiffdump tiffinfo tiffcmp");
    if (tools.status != 0) {
      *setUpFailure = "ImageMagick and libtiff-tools are needed; found only:\n" + tools.out;
      return;
    }
    for (const char* command :
         {"convert -size 64x48 gradient:red-blue -depth 8 rgb.tif",
          "convert -size 40x30 gradient: -type grayscale -depth 8 gray.tif",
          "convert -size 50x20 pattern:checkerboard -depth 1 -type bilevel bw.tif",
          "convert rgb.tif gray.tif bw.tif pages.tif"}) {
      ToolRun made = run(images->path(), command);
      if (made.status != 0) {
        *setUpFailure = std::string(command) + ": " + made.errors;
        return;
      }
    }
  }
  static void TearDownTestSuite() {
    delete images;
    images = nullptr;
    delete setUpFailure;
    setUpFailure = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(*setUpFailure, "");
    ToolRun made = run(images->path(), GetParam().command);
    ASSERT_EQ(made.status, 0) << GetParam().command << ": " << made.errors;
    path = images->path() + "/" + GetParam().name;
  }

  static TempDir* images;
  static std::string* setUpFailure;
  std::string path;
};
TempDir* TagsOracle::images = nullptr;
std::string* TagsOracle::setUpFailure = nullptr;

TEST_P(TagsOracle, TheListingIsTiffdumps) {
  // Both tools run in the same directory with the same relative name, so a file name in the output
  // cannot make the listings differ.
  ToolRun ours = vexoTags(images->path(), GetParam().name);
  ToolRun theirs = run(images->path(), std::string("tiffdump ") + GetParam().name);
  ASSERT_EQ(theirs.status, 0) << theirs.errors;
  EXPECT_EQ(ours.status, 0) << ours.errors;
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(ours.errors, "");
}

// An added tag, a value replaced by a longer one, a deleted tag, a rational.
TEST_P(TagsOracle, EditsReadCleanlyAndLeaveTheImagesAlone) {
  std::string edited = std::string("edited-") + GetParam().name;
  ASSERT_EQ(run(images->path(), "cp " + std::string(GetParam().name) + " " + edited).status, 0);
  ToolRun pages = run(images->path(), "tiffinfo " + edited + " | grep -c 'TIFF Directory'");
  std::string last = std::to_string(std::atoi(pages.out.c_str()) - 1);
  ToolRun first =
      vexoTags(images->path(), edited + " --dir " + last +
                                   " --set ImageDescription=ASCII:short --set "
                                   "XResolution=RATIONAL:300/2 --set ResolutionUnit=SHORT:2");
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.out, "") << "an edit is quiet without --verbose";
  std::string description(300, 'w');
  ToolRun second = vexoTags(
      images->path(), edited + " -v --dir " + last + " --set Artist=ASCII:someone" +
                          " --set ImageDescription=ASCII:" + description + " --delete FillOrder");
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_NE(second.out.find("- FillOrder (266) SHORT (3) 1<1>"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("+ Artist (315) ASCII (2) 8<someone\\0>"), std::string::npos)
      << second.out;

  ToolRun info = run(images->path(), "tiffinfo " + edited);
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.errors, "") << "tiffinfo warned";
  EXPECT_NE(info.out.find("Artist: someone"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("ImageDescription: " + description), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Resolution: 150, 0 pixels/inch"), std::string::npos) << info.out;

  ToolRun dump = run(images->path(), "tiffdump " + edited);
  EXPECT_EQ(dump.errors, "");
  EXPECT_EQ(vexoTags(images->path(), edited).out, dump.out);
  EXPECT_NE(dump.out.find("ImageDescription (270) ASCII (2) 301<wwww"), std::string::npos);

  // tiffcmp reads strips: both files go through tiffcp first.
  ToolRun compared =
      run(images->path(), "tiffcp -s " + std::string(GetParam().name) + " a.tif && tiffcp -s " +
                              edited + " b.tif && tiffcmp a.tif b.tif");
  EXPECT_EQ(compared.status, 0) << compared.out;
  EXPECT_EQ(compared.out.find("Scanline"), std::string::npos) << compared.out;
}

INSTANTIATE_TEST_SUITE_P(Files, TagsOracle, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& source) {
                           // Test names may hold only letters, digits and underscores:
                           // "pages-be-tiles.tif" becomes "pages_be_tiles". The part before the
                           // dot must stay unique among the sources.
                           std::string name;
                           for (const char* c = source.param.name; *c && *c != '.'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// Every tag number once (tiffdump names some), and every type code in
// BigTIFF files of both byte orders, values inline and elsewhere.
TEST(TagsTool, NamesAndTypesAreTiffdumps) {
  TempDir dir;
  std::vector<Field> everyTag;
  for (uint32_t tag = 1; tag <= 65535; ++tag)
    everyTag.push_back(numbers(false, static_cast<uint16_t>(tag), VX_TIFF_SHORT, {tag & 7}));
  writeFile(dir.path() + "/tags.tif", tiffFile(false, {everyTag}));
  std::vector<std::string> files = {"tags.tif"};
  for (bool big : {false, true}) {
    std::vector<Field> types;
    for (uint16_t type = 1; type <= 18; ++type) {
      types.push_back(numbers(big, static_cast<uint16_t>(40000 + type), type, {0}));
      types.push_back(numbers(big, static_cast<uint16_t>(41000 + type), type,
                              {8, 0x7F, 0x1234, 3, 0xFFFFFFFF, 7}));
    }
    types.push_back(Field{42000, 19, 1, Bytes(8, 0)});
    std::string name = big ? "types-be.tif" : "types-le.tif";
    writeFile(dir.path() + "/" + name, tiffFile(big, {types}, true));
    files.push_back(name);
  }
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    ToolRun ours = vexoTags(dir.path(), name);
    ToolRun theirs = run(dir.path(), "tiffdump " + name);
    EXPECT_EQ(ours.status, 0) << ours.errors;
    EXPECT_EQ(ours.out, theirs.out);
  }
}

// A refused edit leaves the file byte for byte as it was.
TEST(TagsTool, RefusedEditsLeaveTheFileAlone) {
  TempDir dir;
  // One directory with just two tags, 256 and 305, so that directory 1 does not exist and deleting
  // both would empty directory 0.
  Bytes file = tiffFile(true, {{numbers(true, 256, VX_TIFF_SHORT, {4}), ascii(305, "tool")}});
  std::string path = dir.path() + "/file.tif";
  writeFile(path, file);
  struct Refusal {
    const char* arguments;
    const char* says;
  };
  // The first two cases pair a valid --set with something impossible, and the file must not
  // receive the valid half either.
  const Refusal cases[] = {
      {"--dir 0 --set Artist=ASCII:x --delete Copyright", "directory 0 has no tag 33432"},
      {"--dir 1 --set Artist=ASCII:x", "no directory 1 (the file has 1)"},
      {"--dir 0 --delete Software --delete ImageWidth", "would have no tags"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun refused = vexoTags(dir.path(), "file.tif " + std::string(c.arguments));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find(c.says), std::string::npos) << refused.errors;
    EXPECT_EQ(readFile(path), file);
  }
  // Malformed requests exit with 2, unlike the refusals above with 1: an unknown type, 70000 where
  // a SHORT ends at 65535, a value that is no number, an edit without --dir, and --dir without an
  // edit.
  for (const char* bad : {"--dir 0 --set Artist=WORD:x", "--dir 0 --set ImageWidth=SHORT:70000",
                          "--dir 0 --set 256=SHORT:1,x", "--set Artist=ASCII:x", "--dir 0"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(vexoTags(dir.path(), "file.tif " + std::string(bad)).status, 2);
    EXPECT_EQ(readFile(path), file);
  }
  // The file stays readable, so only writing is denied. The directory keeps its own permissions,
  // which lets TempDir remove the file afterwards.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ToolRun readOnly = vexoTags(dir.path(), "file.tif --dir 0 --set Artist=ASCII:x");
  EXPECT_EQ(readOnly.status, 1);
  EXPECT_NE(readOnly.errors.find("read-only file, not changed"), std::string::npos);
  EXPECT_EQ(readFile(path), file);
}

TEST(TagsTool, SaysWhatIsNotATiffFile) {
  TempDir dir;
  writeFile(dir.path() + "/text.tif", Bytes{'h', 'e', 'l', 'l', 'o', '\n', 0, 0});
  ToolRun listing = vexoTags(dir.path(), "text.tif");
  EXPECT_EQ(listing.status, 1);
  EXPECT_NE(listing.errors.find("text.tif: not a TIFF file"), std::string::npos) << listing.errors;
  ToolRun missing = vexoTags(dir.path(), "missing.tif --dir 0 --delete 256");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors, "vexo tags: missing.tif: No such file or directory\n");
  EXPECT_FALSE(std::ifstream(dir.path() + "/missing.tif").good()) << "never created";
  // A FIFO is refused without blocking, as a listing and as an edit: one
  // line on standard error, nothing on standard output.
  ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  for (const char* arguments : {"fifo", "fifo --dir 0 --delete 256"}) {
    ToolRun fifo = run(dir.path(), "timeout 20 " + vexoTagsCommand(arguments));
    EXPECT_EQ(fifo.status, 1) << arguments;
    EXPECT_EQ(fifo.out, "");
    EXPECT_EQ(fifo.errors, "vexo tags: fifo: not a regular file\n");
  }
}

}  // namespace
}  // namespace vexo::test
