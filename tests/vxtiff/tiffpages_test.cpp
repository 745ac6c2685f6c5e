// The libtiff routines of the TIFF document engine: every depth and
// compression written and read back, tags both ways, libtiff's own tools as
// oracles, refused input and the replacement of an existing file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engines/vxtiff/tiffpages.h"
#include "support/kernel_fixture.h"

namespace fs = std::filesystem;
using namespace vxtiff;
using namespace std::string_literals;

namespace {

struct Format {
  int16_t bits, samples, photometric;
};

// A page with a pattern that every compression has to keep.
PageImage patternPage(Format format, int32_t width, int32_t height) {
  // The caller owns the result and releases it with freePage, the palette included. The struct
  // starts zeroed, so a page that is not a palette page keeps paletteSize 0 and no palette.
  PageImage page{};
  // This has to be EXPECT, since a function that returns a value cannot use gtest's ASSERT macros.
  // allocPage sets the bytesPerLine that the loops below rely on.
  EXPECT_TRUE(allocPage(page, width, height, format.bits, format.samples, format.photometric));
  // The pattern runs over bytes, not pixels, so the same loop serves each depth. The cast keeps
  // the low eight bits, and mixing in y makes neighbouring lines differ, so that a shifted or
  // swapped line shows up.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < page.bytesPerLine; ++x)
      page.pixels[y * page.bytesPerLine + x] = static_cast<uint8_t>((x * 7 + y * 13) ^ (y / 3));
  // Bits past the last pixel are padding, which codecs need not keep.
  if (int spare = (8 - width * format.bits * format.samples % 8) % 8)
    for (int32_t y = 0; y < height; ++y)
      page.pixels[(y + 1) * page.bytesPerLine - 1] &= static_cast<uint8_t>(0xFF << spare);
  if (format.photometric == kPalette) {
    // One colour for each value a pixel can take: 16 at 4 bits, 256 at 8 bits. At 16 bits the cast
    // would wrap to 0.
    page.paletteSize = static_cast<uint16_t>(1 << format.bits);
    page.palette = static_cast<PaletteColor*>(vxAlloc(page.paletteSize * sizeof(PaletteColor)));
    // The three channels follow different rules, so a mixed-up channel or index is visible. The
    // third wraps past 255: entry 100 gets 300 - 256 = 44.
    for (uint16_t i = 0; i < page.paletteSize; ++i)
      page.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                         static_cast<uint8_t>(i * 3)};
  }
  // The two resolutions differ so that a swap of the axes is noticed, which the rotation test
  // depends on.
  page.xResolution = 300;
  page.yResolution = 200;
  return page;
}

// Compares raw bytes, padding bits included, and ignores depth, photometric and palette; tests
// that care check those fields themselves.
bool samePixels(const PageImage& a, const PageImage& b) {
  // The sizes must agree before the bytes are compared, because std::equal gets no end for the
  // second page and would read past a smaller one.
  if (a.width != b.width || a.height != b.height || a.bytesPerLine != b.bytesPerLine) return false;
  return std::equal(a.pixels, a.pixels + size_t(a.height) * a.bytesPerLine, b.pixels);
}

// Returns the status of the shell, which is 0 when the tool succeeded. A tool that is not
// installed also gives a nonzero status, so the tests that expect 0 need the tools present.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string
// instead of an error.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts regular files directly in the directory. Subdirectories do not count, which lets a test
// put a directory at the target's name and still expect 0.
size_t filesIn(const std::string& directory) {
  size_t files = 0;
  for (auto& entry : fs::directory_iterator(directory)) files += entry.is_regular_file();
  return files;
}

class TiffPages : public ::testing::Test {
 protected:
  vexo::test::TempDir dir;
  std::string path(const char* name) const { return dir.path() + "/" + name; }

  // Takes a file through the whole writer sequence: open, write the pages in order, commit. It
  // returns void because the ASSERT macros need that; a fatal failure leaves this helper but not
  // the test that called it.
  void writeFile(const std::string& file, const std::vector<const PageImage*>& pages,
                 uint16_t compression, const PageTags* tags = nullptr) {
    Diagnostics diagnostics;
    Writer* writer = openWriter(file.c_str(), diagnostics);
    ASSERT_NE(writer, nullptr) << diagnostics.error;
    for (const PageImage* page : pages)
      ASSERT_TRUE(writePage(writer, *page, compression, tags)) << writerDiagnostics(writer).error;
    ASSERT_TRUE(commitWriter(writer, diagnostics)) << diagnostics.error;
    // A commit that succeeds must also be silent: a warning from writing an ordinary page counts
    // as a failure here.
    EXPECT_EQ(diagnostics.errors + diagnostics.warnings, 0u) << diagnostics.warning;
  }
};

TEST_F(TiffPages, EveryDepthAndCompressionReadsBackAsWritten) {
  const Format formats[] = {{1, 1, kWhiteIsZero}, {1, 1, kBlackIsZero}, {4, 1, kBlackIsZero},
                            {4, 1, kPalette},     {8, 1, kWhiteIsZero}, {8, 1, kPalette},
                            {8, 3, kRGB}};
  const uint16_t compressions[] = {kNone, kPackBits, kLZW, kDeflate, kCCITTG3, kCCITTG4};
  for (Format format : formats) {
    for (uint16_t compression : compressions) {
      // Not each compression fits each depth; the CCITT fax codecs, for instance, are refused for
      // 8-bit grey. canCompress decides, so the pairs it turns down are left out without a
      // failure.
      if (!canCompress(compression, format.bits, format.samples)) continue;
      SCOPED_TRACE(testing::Message() << format.bits << "x" << format.samples << " photometric "
                                      << format.photometric << " compression " << compression);
      // The odd width makes lines of 1 and 4 bits end inside a byte: 173 bits fill 21 bytes and 5
      // bits, 692 bits fill 86 bytes and 4 bits.
      PageImage page = patternPage(format, 173, 61);
      std::string file = path("page.tif");
      writeFile(file, {&page}, compression);
      // With -D tiffinfo also decodes the image data, so an independent reader confirms the file
      // before our own reader is tried. A mistake made alike in writer and reader would otherwise
      // pass.
      EXPECT_EQ(run("tiffinfo -D " + file), 0);

      Diagnostics diagnostics;
      Reader* reader = openReader(file.c_str(), diagnostics);
      ASSERT_NE(reader, nullptr) << diagnostics.error;
      EXPECT_EQ(pageCount(reader), 1);
      PageImage back{};
      // The null tag list, the count 0 and the null result ask for the page without any tags.
      ASSERT_TRUE(readPage(reader, 0, &back, nullptr, 0, nullptr));
      EXPECT_TRUE(samePixels(page, back));
      EXPECT_EQ(back.bitsPerSample, format.bits);
      EXPECT_EQ(back.samplesPerPixel, format.samples);
      EXPECT_EQ(back.photometric, format.photometric);
      EXPECT_EQ(back.compression, compression);
      EXPECT_EQ(back.xResolution, 300);
      EXPECT_EQ(back.yResolution, 200);
      // Fatal on a mismatch, because the loop below indexes both palettes up to page.paletteSize.
      ASSERT_EQ(back.paletteSize, page.paletteSize);
      for (uint16_t i = 0; i < page.paletteSize; ++i)
        EXPECT_EQ(back.palette[i].blue, page.palette[i].blue);
      EXPECT_EQ(readerDiagnostics(reader).warnings + readerDiagnostics(reader).errors, 0u);
      closeReader(reader);
      freePage(back);
      freePage(page);
    }
  }
}

// Pages of a few megabytes are read by several threads, a strip each as it
// comes, each thread through a handle of its own: the pixels written, from
// a file and from bytes, into a page of the reader's or of the caller's. A
// strip that fails, whichever thread reads it, fails the page with the
// reason, and nothing reaches standard error.
TEST_F(TiffPages, LargePagesAreReadTogetherAsWritten) {
  // At about 4.5, 4.8 and 5 MB of pixels, these pages have the size that brings in the threads:
  // 8000 x 4500 bits are 1000 bytes times 4500 lines.
  struct Case {
    Format format;
    int32_t width, height;
  } cases[] = {{{1, 1, kWhiteIsZero}, 8000, 4500},
               {{8, 1, kPalette}, 2400, 2000},
               {{8, 3, kRGB}, 1400, 1200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.bits << "x" << c.format.samples);
    PageImage page = patternPage(c.format, c.width, c.height);
    std::string file = path("large.tif");
    writeFile(file, {&page}, kLZW);
    std::string bytes = slurp(file);
    Diagnostics diagnostics;
    // Both readers are opened before the loop body first runs. The string bytes is declared
    // outside the loop, so it outlives the reader that works on it.
    for (Reader* reader : {openReader(file.c_str(), diagnostics),
                           openReaderOnBytes(bytes.data(), bytes.size(), diagnostics)}) {
      ASSERT_NE(reader, nullptr) << diagnostics.error;
      PageImage back{};
      ASSERT_TRUE(readPage(reader, 0, &back, nullptr, 0, nullptr))
          << readerDiagnostics(reader).error;
      EXPECT_TRUE(samePixels(page, back));
      freePage(back);
      PageImage into{};
      // Fills in the size and line length but no pixels, which is what the caller needs to provide
      // a buffer for readPageInto.
      ASSERT_TRUE(readPageFormat(reader, 0, into));
      // The buffer must hold height times bytesPerLine bytes. It comes from the engine's own
      // allocator because freePage releases it below like a page the reader allocated.
      into.pixels = static_cast<uint8_t*>(vxAllocZero(size_t(into.height) * into.bytesPerLine));
      ASSERT_TRUE(readPageInto(reader, 0, into)) << readerDiagnostics(reader).error;
      EXPECT_TRUE(samePixels(page, into));
      EXPECT_EQ(readerDiagnostics(reader).warnings + readerDiagnostics(reader).errors, 0u);
      freePage(into);
      closeReader(reader);
    }
    freePage(page);
  }

  PageImage page = patternPage({8, 3, kRGB}, 1400, 1200);
  std::string file = path("broken.tif");
  writeFile(file, {&page}, kDeflate);
  freePage(page);
  // Damage near the start, the middle and the end falls into different strips, so the failure is
  // met at different points of the shared work.
  for (double at : {0.1, 0.5, 0.9}) {
    // The file is read afresh each time, so a round sees its own damage and not that of the rounds
    // before.
    std::string bytes = slurp(file);
    auto offset = static_cast<size_t>(static_cast<double>(bytes.size()) * at);
    // As 37 is odd, the 256 values modulo 256 are all different, so the damaged stretch is no run
    // of equal bytes.
    for (size_t i = 0; i < 256; ++i) bytes[offset + i] = static_cast<char>(i * 37 + 11);
    // gtest redirects the file descriptor, so output from any thread or C library is caught. The
    // capture is fetched after closeReader, which covers messages printed while closing too.
    testing::internal::CaptureStderr();
    Diagnostics diagnostics;
    Reader* reader = openReaderOnBytes(bytes.data(), bytes.size(), diagnostics);
    ASSERT_NE(reader, nullptr) << diagnostics.error;
    PageImage back{};
    EXPECT_FALSE(readPage(reader, 0, &back, nullptr, 0, nullptr)) << "broken at " << at;
    EXPECT_GT(readerDiagnostics(reader).errors, 0u);
    EXPECT_NE(readerDiagnostics(reader).error[0], 0);
    // A page that failed hands out no pixels, not even the strips that were decoded, so there is
    // nothing to free.
    EXPECT_EQ(back.pixels, nullptr);
    closeReader(reader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(TiffPages, BgrPagesAreWrittenAsRgb) {
  // Here patternPage only labels the bytes as BGR; the pattern itself has no channel order.
  PageImage page = patternPage({8, 3, kBGR}, 5, 2);
  std::string file = path("bgr.tif");
  writeFile(file, {&page}, kLZW);
  Diagnostics diagnostics;
  Reader* reader = openReader(file.c_str(), diagnostics);
  PageImage back{};
  ASSERT_TRUE(readPage(reader, 0, &back, nullptr, 0, nullptr));
  EXPECT_EQ(back.photometric, kRGB);
  for (int32_t x = 0; x < 5; ++x) {
    // The first byte of a pixel read back is the third one written, and the reverse. As the source
    // page is compared after the write, this would also fail if the writer had reversed the
    // caller's buffer in place.
    EXPECT_EQ(back.pixels[3 * x], page.pixels[3 * x + 2]);
    EXPECT_EQ(back.pixels[3 * x + 2], page.pixels[3 * x]);
  }
  closeReader(reader);
  freePage(back);
  freePage(page);
}

TEST_F(TiffPages, PagesOfAFileKeepTheirOrderAndTheirTags) {
  PageImage first = patternPage({1, 1, kWhiteIsZero}, 300, 40);
  PageImage second = patternPage({8, 1, kBlackIsZero}, 20, 10);
  uint32_t annotation[] = {7, 8, 9};
  char software[] = "vexo";
  uint32_t ratio[] = {3, 2};
  // The count is in values, not bytes: the string counts its closing NUL, so "vexo" is 5, and one
  // rational takes two 32-bit numbers, numerator and denominator.
  PageTag tagList[] = {
      {32932, kLong, 3, annotation}, {305, kAscii, 5, software}, {34820, kRational, 1, ratio}};
  PageTags tags{tagList, 3};
  std::string file = path("pages.tif");
  {
    Diagnostics diagnostics;
    Writer* writer = openWriter(file.c_str(), diagnostics);
    ASSERT_TRUE(writePage(writer, first, kCCITTG4, &tags));
    // The null tags matter: reading this page later must give none of the first page's tags.
    ASSERT_TRUE(writePage(writer, second, kDeflate, nullptr)) << writerDiagnostics(writer).error;
    ASSERT_TRUE(commitWriter(writer, diagnostics)) << diagnostics.error;
  }
  EXPECT_EQ(run("tiffinfo " + file), 0);

  Diagnostics diagnostics;
  Reader* reader = openReader(file.c_str(), diagnostics);
  ASSERT_EQ(pageCount(reader), 2);
  // Two of the ids, 65535 and 33581, are not in the file. Asking for an absent tag is no error; it
  // is just missing from the result, so three of five come back.
  const uint32_t wanted[] = {65535, 32932, 34820, 33581, 305};
  PageImage back{};
  PageTags backTags{};
  // The second page is read before the first, so the reader has to go back in the file for the
  // next call.
  ASSERT_TRUE(readPage(reader, 1, &back, wanted, 5, &backTags));
  EXPECT_TRUE(samePixels(back, second));
  EXPECT_EQ(backTags.count, 0u);
  freePage(back);
  ASSERT_TRUE(readPage(reader, 0, &back, wanted, 5, &backTags));
  EXPECT_TRUE(samePixels(back, first));
  ASSERT_EQ(backTags.count, 3u);
  // Returns a reference into backTags, valid until freeTags. The static empty tag gives a missing
  // id something to refer to, and its count of 0 then fails the checks instead of crashing them.
  auto tagOf = [&](uint16_t id) -> const PageTag& {
    for (uint32_t i = 0; i < backTags.count; ++i)
      if (backTags.tags[i].id == id) return backTags.tags[i];
    static const PageTag none{};
    return none;
  };
  EXPECT_EQ(tagOf(32932).type, kLong);
  ASSERT_EQ(tagOf(32932).count, 3u);
  EXPECT_EQ(static_cast<uint32_t*>(tagOf(32932).values)[2], 9u);
  ASSERT_EQ(tagOf(34820).count, 1u);
  auto* pair = static_cast<uint32_t*>(tagOf(34820).values);
  // The quotient is compared, not the pair, since a rational may come back as another fraction of
  // the same value.
  EXPECT_EQ(double(pair[0]) / pair[1], 1.5);
  ASSERT_EQ(tagOf(305).type, kAscii);
  EXPECT_STREQ(static_cast<char*>(tagOf(305).values), "vexo");
  freeTags(backTags);
  const uint32_t one[] = {32932, 32932};
  // A null page asks for the tags alone, without decoding pixels.
  ASSERT_TRUE(readPage(reader, 0, nullptr, one, 2, &backTags));
  EXPECT_EQ(backTags.count, 1u);  // each tag once
  // Indexes count from 0 but messages count pages from 1, so index 2 of a two-page file is
  // reported as page 3.
  EXPECT_FALSE(readPage(reader, 2, &back, nullptr, 0, nullptr));
  EXPECT_NE(std::string(readerDiagnostics(reader).error).find("no page 3"), std::string::npos);
  closeReader(reader);
  freePage(back);
  freeTags(backTags);
  freePage(first);
  freePage(second);
}

// Tiles and formats a page does not hold come from libtiff's own tools.
TEST_F(TiffPages, TiledAndForeignFormatsAreRead) {
  PageImage page = patternPage({8, 3, kRGB}, 100, 70);
  std::string strips = path("strips.tif"), tiled = path("tiled.tif"), deep = path("deep.tif");
  writeFile(strips, {&page}, kNone);
  // Neither side is a multiple of 32: 100 is 3 x 32 + 4 and 70 is 2 x 32 + 6. The last column and
  // row of tiles are therefore partly outside the page, and the reader must cut them off.
  ASSERT_EQ(run("tiffcp -t -w 32 -l 32 " + strips + " " + tiled), 0);
  // Widening to 16 bits repeats the byte, so 200 (0xC8) becomes 0xC8C8, and narrowing it gives 200
  // again. This is why the pixels can be compared exactly.
  ASSERT_EQ(run("convert " + strips + " -depth 16 " + deep), 0);
  for (const std::string& file : {tiled, deep}) {
    SCOPED_TRACE(file);
    Diagnostics diagnostics;
    Reader* reader = openReader(file.c_str(), diagnostics);
    ASSERT_NE(reader, nullptr) << diagnostics.error;
    PageImage back{};
    ASSERT_TRUE(readPage(reader, 0, &back, nullptr, 0, nullptr)) << readerDiagnostics(reader).error;
    EXPECT_EQ(back.samplesPerPixel, 3);
    // samePixels compares bytesPerLine as well, so the 16-bit file has to come back as 8 bits per
    // sample, in lines of 300 bytes.
    EXPECT_TRUE(samePixels(page, back));
    closeReader(reader);
    freePage(back);
  }
  freePage(page);
}

TEST_F(TiffPages, WhatCannotBeWrittenIsRefusedWithAReason) {
  PageImage grey = patternPage({8, 1, kBlackIsZero}, 10, 10);
  PageImage noPalette = patternPage({8, 1, kBlackIsZero}, 10, 10);
  // Changing the label after allocation leaves a palette page that has no palette.
  noPalette.photometric = kPalette;
  uint32_t width = 5;
  // A tag that describes the layout of the page belongs to the writer; a caller's value of 5 would
  // contradict the 10 pixels of the page.
  PageTag layout{256, kLong, 1, &width};
  PageTags layoutTags{&layout, 1};
  Diagnostics diagnostics;
  Writer* writer = openWriter(path("refused.tif").c_str(), diagnostics);
  EXPECT_FALSE(writePage(writer, grey, kCCITTG4, nullptr));
  EXPECT_NE(std::string(writerDiagnostics(writer).error).find("compression 4"), std::string::npos);
  EXPECT_FALSE(writePage(writer, noPalette, kNone, nullptr));
  EXPECT_FALSE(writePage(writer, grey, kNone, &layoutTags));
  // One error per refused page. The writer stays usable after a refusal, which is why the three
  // calls can share it.
  EXPECT_EQ(writerDiagnostics(writer).errors, 3u);
  abandonWriter(writer);
  EXPECT_EQ(filesIn(dir.path()), 0u);
  freePage(grey);
  freePage(noPalette);
}

// The old file stays whole until the new one is complete, and no stray file
// is left beside it either way.
TEST_F(TiffPages, ReplacingAFileIsAllOrNothing) {
  PageImage small = patternPage({1, 1, kWhiteIsZero}, 16, 16);
  PageImage large = patternPage({8, 1, kBlackIsZero}, 64, 64);
  std::string file = path("doc.tif");
  writeFile(file, {&small}, kNone);
  std::string before = slurp(file);

  Diagnostics diagnostics;
  Writer* writer = openWriter(file.c_str(), diagnostics);
  ASSERT_TRUE(writePage(writer, large, kLZW, nullptr));
  // The target is read while the writer is still open: a finished page must not have touched it
  // yet.
  EXPECT_EQ(slurp(file), before);
  abandonWriter(writer);
  EXPECT_EQ(slurp(file), before);

  writeFile(file, {&large}, kLZW);
  EXPECT_NE(slurp(file), before);
  EXPECT_EQ(filesIn(dir.path()), 1u);
  // The writer already needs the directory when it opens, so a missing one is reported here and
  // not at the commit.
  EXPECT_FALSE(openWriter((dir.path() + "/missing/x.tif").c_str(), diagnostics));
  EXPECT_NE(std::string(diagnostics.error).find("cannot create"), std::string::npos);
  freePage(small);
  freePage(large);
}

// libtiff's complaints land in the diagnostics, never on standard error.
TEST_F(TiffPages, RefusedInputIsReportedQuietly) {
  // The s suffix makes a std::string with its full length. As a plain literal it would end at the
  // first NUL, after three characters; the last input passes its length for the same reason.
  std::string junk = "II*\0\x08\0\0\0\x02\0\0\x01\x03\0\x01\0\0\0\xff\xff\0\0"s;
  const std::string inputs[] = {"", "not a tiff at all", junk, std::string("MM\0*", 4)};
  for (const std::string& bytes : inputs) {
    testing::internal::CaptureStderr();
    Diagnostics diagnostics;
    Reader* reader = openReaderOnBytes(bytes.data(), bytes.size(), diagnostics);
    PageImage page{};
    // Both outcomes are accepted, a refusal at opening or at the first page, but either must leave
    // an error behind.
    if (reader) {
      EXPECT_FALSE(readPage(reader, 0, &page, nullptr, 0, nullptr));
      EXPECT_GT(readerDiagnostics(reader).errors, 0u);
      closeReader(reader);
    } else {
      EXPECT_GT(diagnostics.errors, 0u);
      EXPECT_NE(diagnostics.error[0], 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  Diagnostics diagnostics;
  EXPECT_EQ(openReader(path("absent.tif").c_str(), diagnostics), nullptr);
  EXPECT_NE(std::string(diagnostics.error).find("absent.tif"), std::string::npos);
  // Opening a FIFO for reading waits until someone opens it for writing. Nobody does here, so a
  // reader without the check would hang the test instead of failing it.
  std::string fifo = path("fifo.tif");  // would block a plain open
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(openReader(fifo.c_str(), diagnostics), nullptr);
  EXPECT_NE(std::string(diagnostics.error).find("not a regular file"), std::string::npos);
}

// A one-page little-endian TIFF of SHORT (type 3) and LONG (type 4) entries
// with their values inline, then `dataBytes` zero bytes, which start at
// dataOffset(entries).
struct Entry {
  uint16_t tag, type;
  uint32_t value;
};
// The header takes 8 bytes, the entry count 2, each entry 12 and the offset of the next directory
// 4. Eight entries give 8 + 2 + 96 + 4 = 110.
size_t dataOffset(size_t entries) { return 8 + 2 + 12 * entries + 4; }
// The entries are written in the order given, so callers list them by ascending tag, as TIFF
// requires. The string gets an explicit length because the header contains NULs.
std::string tinyTiff(const std::vector<Entry>& entries, size_t dataBytes) {
  std::string bytes("II*\0\x08\0\0\0", 8);
  // Writes the low byte first: 65536 in 4 bytes is 00 00 01 00. A SHORT written as 4 bytes
  // therefore has its value in the first two, where the format expects it.
  auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(static_cast<uint32_t>(entries.size()), 2);
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.type, 2);
    // Each entry holds one value, so it fits into the 4 bytes of the entry itself.
    put(1, 4);
    put(entry.value, 4);
  }
  // A next-directory offset of 0 ends the chain after this one page.
  put(0, 4);
  bytes.append(dataBytes, '\0');
  return bytes;
}

// Sizes a file declares that it cannot hold are refused before anything of
// that size is allocated: a 122-byte file of 65536 x 65536 tiles would ask
// for a 4 GiB tile buffer.
TEST_F(TiffPages, WhatAFileCannotHoldIsRefusedBeforeAllocating) {
  // The data offset depends on the number of entries, so adding or removing an entry in a case
  // below means changing the count used for it. The LZW case has one entry more than the first and
  // takes dataOffset(9), which is 122.
  const size_t tiled = dataOffset(8), striped = dataOffset(9);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"huge uncompressed tiles",
       tinyTiff({{256, 3, 16},
                 {257, 3, 16},
                 {258, 3, 8},
                 {262, 3, 1},
                 {322, 4, 65536},
                 {323, 4, 65536},
                 {324, 4, uint32_t(tiled)},
                 {325, 4, 12}},
                12),
       "tiles of 65536x65536"},
      {"huge LZW tiles",
       tinyTiff({{256, 3, 16},
                 {257, 3, 16},
                 {258, 3, 8},
                 {259, 3, 5},
                 {262, 3, 1},
                 {322, 4, 65536},
                 {323, 4, 65536},
                 {324, 4, uint32_t(dataOffset(9))},
                 {325, 4, 12}},
                12),
       "tiles of 65536x65536"},
      {"an uncompressed page larger than the file",
       tinyTiff({{256, 3, 10000},
                 {257, 3, 10000},
                 {258, 3, 8},
                 {262, 3, 1},
                 {273, 4, uint32_t(striped)},
                 {277, 3, 1},
                 {278, 4, 10000},
                 {279, 4, 100000000},
                 {284, 3, 1}},
                16),
       "larger than the file"},
  };
  // Ties the case to the size named above: 110 bytes up to the data and 12 bytes of data.
  ASSERT_EQ(cases[0].bytes.size(), 122u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool onDisk : {false, true}) {
      Diagnostics diagnostics;
      std::string file = path("hostile.tif");
      // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
      // before openReader runs.
      std::ofstream(file, std::ios::binary) << c.bytes;
      Reader* reader = onDisk ? openReader(file.c_str(), diagnostics)
                              : openReaderOnBytes(c.bytes.data(), c.bytes.size(), diagnostics);
      // Opening succeeds, because the directory itself is well formed; the refusal comes when the
      // page is read.
      ASSERT_NE(reader, nullptr) << diagnostics.error;
      PageImage page{};
      EXPECT_FALSE(readPage(reader, 0, &page, nullptr, 0, nullptr));
      EXPECT_NE(std::string(readerDiagnostics(reader).error).find(c.reason), std::string::npos)
          << readerDiagnostics(reader).error;
      EXPECT_EQ(page.pixels, nullptr);
      closeReader(reader);
    }
  }
}

// Pages are reached in any order from one walk of the directory chain; a
// page's format comes without its pixels.
TEST_F(TiffPages, PagesAreReadInAnyOrderAndDescribedWithoutPixels) {
  std::vector<PageImage> pages;
  // Each page has its own size, from 10 x 5 to 15 x 10, so a wrong page is recognised by its
  // dimensions.
  for (int32_t i = 0; i < 6; ++i) pages.push_back(patternPage({8, 1, kBlackIsZero}, 10 + i, 5 + i));
  std::vector<const PageImage*> all;
  // The addresses are taken after the vector is complete, since a later push_back could move the
  // pages.
  for (const PageImage& page : pages) all.push_back(&page);
  std::string file = path("six.tif");
  writeFile(file, all, kLZW);
  Diagnostics diagnostics;
  Reader* reader = openReader(file.c_str(), diagnostics);
  ASSERT_EQ(pageCount(reader), 6);
  // The order jumps back and forth, asks for page 2 twice running and returns to page 0, so no
  // read can count on the position the last one left.
  for (int32_t index : {4, 0, 2, 2, 5, 1, 3, 0}) {
    SCOPED_TRACE(index);
    PageImage back{};
    ASSERT_TRUE(readPage(reader, index, &back, nullptr, 0, nullptr))
        << readerDiagnostics(reader).error;
    EXPECT_TRUE(samePixels(back, pages[index]));
    freePage(back);
    PageImage format{};
    // Asks for the mirrored page, which moves the reader elsewhere between two reads. For index 4
    // this is page 1, with width 11 = 15 - 4 and height 6 = 10 - 4.
    ASSERT_TRUE(readPageFormat(reader, 5 - index, format));
    EXPECT_EQ(format.width, 15 - index);
    EXPECT_EQ(format.height, 10 - index);
    EXPECT_EQ(format.bytesPerLine, 15 - index);
    EXPECT_EQ(format.bitsPerSample, 8);
    EXPECT_EQ(format.xResolution, 300);
    EXPECT_EQ(format.compression, kLZW);
    EXPECT_EQ(format.pixels, nullptr);
  }
  PageImage none{};
  EXPECT_FALSE(readPageFormat(reader, 6, none));
  EXPECT_NE(std::string(readerDiagnostics(reader).error).find("no page 7"), std::string::npos);
  closeReader(reader);
  for (PageImage& page : pages) freePage(page);
}

// A commit that fails (here: the target became a directory meanwhile)
// leaves the target as it is and no file of its own, and frees the writer
// once.
TEST_F(TiffPages, ACommitThatFailsLeavesTheTargetAlone) {
  PageImage page = patternPage({1, 1, kWhiteIsZero}, 16, 16);
  std::string target = path("out.tif");
  Diagnostics diagnostics;
  Writer* writer = openWriter(target.c_str(), diagnostics);
  ASSERT_NE(writer, nullptr) << diagnostics.error;
  ASSERT_TRUE(writePage(writer, page, kCCITTG4, nullptr));
  // The directory is made after the writer has opened and the page is written, so the commit is
  // the first step that can meet it.
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  // commitWriter ends the writer whether it succeeds or not, so no abandonWriter may follow.
  EXPECT_FALSE(commitWriter(writer, diagnostics));
  EXPECT_NE(std::string(diagnostics.error).find(std::strerror(EISDIR)), std::string::npos)
      << diagnostics.error;
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(filesIn(dir.path()), 0u);
  freePage(page);
}

// What happens to the name between the start and the commit is checked at
// the commit: a new file does not take a name someone took meanwhile, a
// guarded target that someone rewrote is not replaced.
TEST_F(TiffPages, ACommitRefusesANameTakenOrATargetRewrittenMeanwhile) {
  PageImage page = patternPage({1, 1, kWhiteIsZero}, 16, 16);
  std::string target = path("taken.tif");
  Diagnostics diagnostics;
  Writer* writer = openWriter(target.c_str(), diagnostics, WriteMode::kCreate);
  ASSERT_NE(writer, nullptr) << diagnostics.error;
  ASSERT_TRUE(writePage(writer, page, kCCITTG4, nullptr));
  // In kCreate mode the name was free at opening; this file appears before the commit, which must
  // then fail and leave its content as it is.
  std::ofstream(target) << "theirs";
  EXPECT_FALSE(commitWriter(writer, diagnostics));
  EXPECT_NE(std::string(diagnostics.error).find(std::strerror(EEXIST)), std::string::npos)
      << diagnostics.error;
  EXPECT_EQ(slurp(target), "theirs");

  FileStamp read{};
  // The stamp is taken before the writer opens, as a program would when it reads the file, so that
  // the guard covers the whole time since then.
  ASSERT_TRUE(stampOf(target.c_str(), read));
  writer = openWriter(target.c_str(), diagnostics);
  guardTarget(writer, read);
  ASSERT_TRUE(writePage(writer, page, kCCITTG4, nullptr));
  // Appending changes the length too, from 6 to 17 bytes, so the change does not rest on the clock
  // alone.
  std::ofstream(target, std::ios::app) << ", rewritten";
  EXPECT_FALSE(commitWriter(writer, diagnostics));
  EXPECT_NE(std::string(diagnostics.error).find("changed since it was read"), std::string::npos)
      << diagnostics.error;
  EXPECT_EQ(slurp(target), "theirs, rewritten");

  ASSERT_TRUE(stampOf(target.c_str(), read));
  writer = openWriter(target.c_str(), diagnostics);
  guardTarget(writer, read);
  ASSERT_TRUE(writePage(writer, page, kCCITTG4, nullptr));
  FileStamp written{};
  // With nobody interfering the guarded commit goes through and hands back the stamp of the new
  // file, which matches a fresh stampOf and can guard the next save.
  ASSERT_TRUE(commitWriter(writer, diagnostics, &written)) << diagnostics.error;
  FileStamp now{};
  ASSERT_TRUE(stampOf(target.c_str(), now));
  EXPECT_TRUE(sameFile(now, written));
  EXPECT_FALSE(sameFile(now, read));
  EXPECT_EQ(filesIn(dir.path()), 1u);
  freePage(page);
}

// Write failures of the file itself are named by their errno, not by
// libtiff's "write error" that follows them: in a child whose files may not
// grow past 64 KiB, as a full disk refuses them.
TEST_F(TiffPages, AFileThatCannotGrowSaysWhy) {
  PageImage page = patternPage({8, 1, kBlackIsZero}, 1000, 1000);
  std::string target = path("big.tif");
  // Runs in the child process that EXPECT_EXIT starts, so the limit and the signal setting do not
  // affect the other tests.
  auto writeLimited = [&] {
    // By default the signal for exceeding the limit kills the process. Ignored, the write fails
    // with EFBIG instead, and that is the errno the message has to name.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    Diagnostics diagnostics;
    Writer* writer = openWriter(target.c_str(), diagnostics);
    if (!writer) _exit(3);
    // Uncompressed, the page needs 1,000,000 bytes, well past the limit of 65536; a compressed one
    // might fit.
    bool written = writePage(writer, page, kNone, nullptr);
    // The failure may surface while writing or at the commit. In the first case the reason is kept
    // with the writer and has to be copied before abandonWriter frees it.
    if (!written) diagnostics = writerDiagnostics(writer);
    bool committed = written ? commitWriter(writer, diagnostics) : (abandonWriter(writer), false);
    std::fprintf(stderr, "[%s]\n", diagnostics.error);
    // Exit code 0 means the write was refused as expected, 1 that it went through and 3 that the
    // writer did not open. _exit runs no destructors or exit handlers, so the child leaves the
    // parent's directory in place.
    _exit(committed ? 1 : 0);
  };
  // The brackets mark both ends of the message, so it must finish with the errno text and nothing
  // appended to it.
  EXPECT_EXIT(writeLimited(), testing::ExitedWithCode(0),
              std::string("\\[vxtiff: cannot write .*big.tif: ") + std::strerror(EFBIG) + "\\]");
  // Checked in the parent, which shares the directory with the child: the abandoned file must be
  // gone.
  EXPECT_EQ(filesIn(dir.path()), 0u);
  freePage(page);
}

// A pixel as the test reads it: the value of 1, 4 or 8 bits, or the three
// bytes of RGB with red lowest.
uint32_t pixelOf(const PageImage& page, int32_t x, int32_t y) {
  const uint8_t* line = page.pixels + static_cast<size_t>(y) * page.bytesPerLine;
  int bits = page.bitsPerSample * page.samplesPerPixel;
  if (bits == 24) return line[3 * x] | line[3 * x + 1] << 8 | line[3 * x + 2] << 16;
  int32_t bit = x * bits;
  // Pixels are packed from the high bit down. With 4 bits and x = 3, bit is 12, so byte 1 is
  // shifted by 8 - 4 - 4 = 0 and the low half remains. This works because 1, 4 and 8 bits never
  // straddle a byte.
  return (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

TEST_F(TiffPages, PagesTurnClockwiseInEveryFormat) {
  const Format formats[] = {
      {1, 1, kWhiteIsZero}, {4, 1, kPalette}, {8, 1, kBlackIsZero}, {8, 3, kRGB}};
  for (Format format : formats) {
    SCOPED_TRACE(testing::Message() << format.bits << "x" << format.samples);
    // The sides are unequal and odd, so swapped sides show, and lines of 1 and 4 bits have padding
    // before and after a turn.
    PageImage page = patternPage(format, 13, 7);
    page.compression = kLZW;
    for (int32_t degrees : {0, 90, 180, 270}) {
      SCOPED_TRACE(degrees);
      PageImage turned{};
      ASSERT_TRUE(rotatePage(page, degrees, turned));
      // A quarter turn in either direction swaps the sides and, with them, the two resolutions.
      bool quarter = degrees % 180 != 0;
      ASSERT_EQ(turned.width, quarter ? 7 : 13);
      ASSERT_EQ(turned.height, quarter ? 13 : 7);
      EXPECT_EQ(turned.xResolution, quarter ? 200 : 300);
      EXPECT_EQ(turned.yResolution, quarter ? 300 : 200);
      EXPECT_EQ(turned.photometric, format.photometric);
      EXPECT_EQ(turned.compression, kLZW);
      ASSERT_EQ(turned.paletteSize, page.paletteSize);
      for (int32_t y = 0; y < turned.height; ++y)
        for (int32_t x = 0; x < turned.width; ++x) {
          // The top-left pixel goes to the top right at 90 degrees.
          int32_t sx = degrees == 0 ? x : degrees == 90 ? y : degrees == 180 ? 12 - x : 12 - y;
          // At 90 degrees the pixel at (6, 0) of the result comes from (0, 0) of the page; at 270
          // degrees (0, 12) does. The constants 12 and 6 are the page's last column and line.
          int32_t sy = degrees == 0 ? y : degrees == 90 ? 6 - x : degrees == 180 ? 6 - y : x;
          ASSERT_EQ(pixelOf(turned, x, y), pixelOf(page, sx, sy)) << x << "," << y;
        }
      // Both pages are freed on their own, so even a turn by 0 degrees must return a copy with its
      // own buffers.
      freePage(turned);
    }
    // Four quarter turns give the page back, padding bits and all.
    PageImage turned{};
    ASSERT_TRUE(rotatePage(page, 0, turned));
    for (int i = 0; i < 4; ++i) {
      PageImage next{};
      ASSERT_TRUE(rotatePage(turned, 90, next));
      freePage(turned);
      // Takes over the buffers of next by copying the struct; the old page was freed just before,
      // so one owner remains.
      turned = next;
    }
    EXPECT_TRUE(samePixels(page, turned));
    freePage(turned);
    EXPECT_FALSE(rotatePage(page, 45, turned));
    EXPECT_EQ(turned.pixels, nullptr);
    freePage(page);
  }
}

TEST_F(TiffPages, ScalingAveragesLevelsAndPicksBilevelPixels) {
  EXPECT_EQ(scaledSide(120, 1, 2), 60);
  EXPECT_EQ(scaledSide(5, 1, 2), 3);  // 2.5 rounds up
  // The exact result, 0.03, would round to 0, but a valid scale keeps at least one pixel. The 0 in
  // the next two checks marks a scale that is not positive.
  EXPECT_EQ(scaledSide(3, 1, 100), 1);
  EXPECT_EQ(scaledSide(3, 0, 1), 0);
  EXPECT_EQ(scaledSide(3, 1, -1), 0);

  // Grey: a horizontal ramp halved averages each pair of columns and lines.
  PageImage grey{};
  ASSERT_TRUE(allocPage(grey, 40, 20, 8, 1, kBlackIsZero));
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x)
      grey.pixels[y * grey.bytesPerLine + x] = static_cast<uint8_t>(x * 6 + y % 2);
  grey.xResolution = grey.yResolution = 200;
  PageImage half{};
  ASSERT_TRUE(scalePage(grey, 50, 100, half));
  ASSERT_EQ(half.width, 20);
  ASSERT_EQ(half.height, 10);
  // The resolution shrinks with the pixels, 200 to 100, so the page keeps its physical size.
  EXPECT_EQ(half.xResolution, 100);
  EXPECT_EQ(half.photometric, kBlackIsZero);
  for (int32_t x = 0; x < 20; ++x)
    EXPECT_EQ(pixelOf(half, x, 4), uint32_t(12 * x + 4)) << x;  // 3.5 rounds up
  PageImage twice{};
  ASSERT_TRUE(scalePage(grey, 2, 1, twice));
  ASSERT_EQ(twice.width, 80);
  EXPECT_EQ(twice.yResolution, 400);
  for (int32_t x = 0; x < 80; ++x) EXPECT_EQ(pixelOf(twice, x, 3), pixelOf(grey, x / 2, 1)) << x;
  freePage(half);
  freePage(twice);

  // RGB averages each channel.
  PageImage colour{};
  ASSERT_TRUE(allocPage(colour, 2, 1, 8, 3, kRGB));
  const uint8_t two[] = {10, 200, 0, 20, 100, 255};
  std::copy(std::begin(two), std::end(two), colour.pixels);
  PageImage one{};
  ASSERT_TRUE(scalePage(colour, 1, 2, one));
  // The height of half a line is kept at 1. The channels are (10 + 20) / 2 = 15, (200 + 100) / 2 =
  // 150 and 127.5, rounded up to 128.
  EXPECT_EQ(pixelOf(one, 0, 0), 15u | 150u << 8 | 128u << 16);
  freePage(one);
  freePage(colour);

  // Bilevel and palette pages take a pixel: a checkerboard of 2 x 2 blocks
  // halved is a checkerboard of single pixels.
  for (Format format : {Format{1, 1, kWhiteIsZero}, Format{4, 1, kPalette}}) {
    PageImage board = patternPage(format, 16, 8);
    // Only the format and palette of the pattern page are wanted; the pixels start at 0 because
    // the loop below just sets bits.
    std::fill(board.pixels, board.pixels + board.height * board.bytesPerLine, 0);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x)
        if ((x / 2 + y / 2) % 2) {
          int32_t bit = x * format.bits;
          board.pixels[y * board.bytesPerLine + bit / 8] |=
              static_cast<uint8_t>(((1u << format.bits) - 1) << (8 - format.bits - bit % 8));
        }
    PageImage small{};
    ASSERT_TRUE(scalePage(board, 1, 2, small));
    ASSERT_EQ(small.width, 8);
    ASSERT_EQ(small.paletteSize, board.paletteSize);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(pixelOf(small, x, y), (x + y) % 2 ? (1u << format.bits) - 1 : 0u)
            << x << "," << y;
    freePage(small);
    freePage(board);
  }

  PageImage refused{};
  EXPECT_FALSE(scalePage(grey, 0, 1, refused));
  EXPECT_FALSE(scalePage(grey, 1000, 1, refused));  // 40000 pixels wide
  EXPECT_EQ(refused.pixels, nullptr);
  freePage(grey);
}

// The checkit-tiff corpus of files that should and should not pass: each is
// read or refused with a reason, quietly, and never crashes or hangs.
TEST(TiffPagesCorpus, CheckitTiffFilesAreReadOrRefusedQuietly) {
  const fs::path corpus = "/usr/share/checkit_tiff";
  // Without the corpus the test is reported as skipped, not as passed.
  if (!fs::exists(corpus)) GTEST_SKIP() << "checkit-tiff is not installed";
  size_t files = 0;
  for (auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string name = entry.path().string();
    // The search covers the whole path and also matches names ending in .tiff.
    if (!entry.is_regular_file() || name.find(".tif") == std::string::npos) continue;
    SCOPED_TRACE(name);
    ++files;
    testing::internal::CaptureStderr();
    Diagnostics diagnostics;
    if (Reader* reader = openReader(name.c_str(), diagnostics)) {
      // At most four pages per file are read, which limits the time a file with a long chain of
      // pages can take.
      int32_t pages = std::min(pageCount(reader), 4);
      const uint32_t tags[] = {65535, 32932, 34820, 33581, 270, 305};
      for (int32_t i = 0; i < pages; ++i) {
        PageImage page{};
        PageTags kept{};
        // Success is not checked further; a failure just has to give a reason. Both structs start
        // empty, so they can be freed below whichever way the read went.
        if (!readPage(reader, i, &page, tags, 6, &kept)) {
          EXPECT_NE(readerDiagnostics(reader).error[0], 0);
        }
        freePage(page);
        freeTags(kept);
      }
      closeReader(reader);
    } else {
      EXPECT_NE(diagnostics.error[0], 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // Guards against a corpus that is present but nearly empty, where the loop would pass without
  // testing much.
  EXPECT_GE(files, 30u);
}

}  // namespace
