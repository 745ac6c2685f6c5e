// The vexo tool's PNG reader: files made here, line by line with a chosen
// filter, read back to the samples they were made of; and each damage a
// file can carry, refused with its reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vexo/pngread.h"

namespace {
using vexo::tool::PngReader;
using Bytes = std::vector<uint8_t>;

// Most significant byte first, as PNG stores its integers: 0x01020304 is appended as 1, 2, 3, 4.
void put32be(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Appends length, type, data and CRC, so a chunk with no data still takes 12 bytes. `type` must
// point to at least four characters.
void appendChunk(Bytes& out, const char* type, const Bytes& data) {
  // The length counts the data alone, while the CRC below covers the type as well; that is why the
  // two are joined in `named` first.
  put32be(out, static_cast<uint32_t>(data.size()));
  Bytes named(type, type + 4);
  named.insert(named.end(), data.begin(), data.end());
  out.insert(out.end(), named.begin(), named.end());
  put32be(out, static_cast<uint32_t>(crc32(0, named.data(), static_cast<uInt>(named.size()))));
}

// Indexed by PNG colour type, which must be 0 to 6. Types 1 and 5 do not exist and give 0; type 3
// has one channel, the palette index.
unsigned channelsOf(int colorType) {
  const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
  return channels[colorType];
}

// Built by brace initialisation, so the order of the data members matters: palette comes before
// samples.
struct Image {
  uint32_t width, height;
  uint8_t depth, colorType;
  Bytes palette;  // red, green, blue entries
  // Lines start on a byte boundary, so the bits are rounded up: 7 pixels of 2 bits are 14 bits,
  // (14 + 7) / 8 = 2 bytes.
  size_t lineBytes() const { return (size_t{width} * channelsOf(colorType) * depth + 7) / 8; }
  // How far back the filters look for the left neighbour: a whole pixel, 3 bytes for 8-bit RGB,
  // but never less than one byte when pixels are packed several to a byte.
  size_t step() const { return std::max<size_t>(1, channelsOf(colorType) * depth / 8); }
  Bytes samples;  // lineBytes() a line
};

// Samples that visit every value and carry from line to line.
Image imageOf(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType) {
  Image image{width, height, depth, colorType, {}, {}};
  image.samples.resize(image.lineBytes() * height);
  // A fixed seed makes each run test the same bytes. The samples come from bits 16 to 23, as the
  // low bits of such a generator repeat after short periods.
  uint32_t seed = 12345;
  for (uint8_t& sample : image.samples)
    sample = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  // With five entries, depths 1 and 2 can only reach listed colours, while depths 4 and 8 also
  // reach indexes past the end. The largest byte is 40 + 13 * 14 = 222.
  if (colorType == 3)  // five entries: larger indexes are black
    for (int i = 0; i < 15; ++i) image.palette.push_back(static_cast<uint8_t>(40 + 13 * i));
  return image;
}

// Here a is the byte to the left, b the one above and c the one above left. The sums are made in
// int and must not wrap at 256: for filter 3, 200 and 100 give 150.
int predictor(int filter, int a, int b, int c) {
  switch (filter) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) / 2;
    case 4: {
      // The Paeth choice: the neighbour nearest to a + b - c, with ties going to a, then b. For a
      // = 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c is taken.
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default:
      return 0;
  }
}

// The zlib stream of the lines, line y filtered with filters[y % size].
Bytes compressedLines(const Image& image, const std::vector<int>& filters) {
  Bytes raw;
  size_t n = image.lineBytes(), step = image.step();
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* line = image.samples.data() + n * y;
    const uint8_t* above = y ? line - n : nullptr;
    int filter = filters[y % filters.size()];
    raw.push_back(static_cast<uint8_t>(filter));
    for (size_t i = 0; i < n; ++i) {
      // The neighbours are taken from the unfiltered samples, since a decoder has those restored
      // when it undoes the filter. Outside the image they count as 0.
      int a = i >= step ? line[i - step] : 0, b = above ? above[i] : 0,
          c = above && i >= step ? above[i - step] : 0;
      // The difference is kept modulo 256: a sample of 5 with a prediction of 10 is stored as 251.
      raw.push_back(static_cast<uint8_t>(line[i] - predictor(filter, a, b, c)));
    }
  }
  // compress2 takes the room available in `size` and leaves the length used there, so the buffer
  // starts at the worst case and is cut afterwards.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  out.resize(size);
  return out;
}

Bytes headerOf(const Image& image, uint8_t interlace = 0) {
  Bytes header;
  put32be(header, image.width);
  put32be(header, image.height);
  // The two zeros are the compression and filter methods, the only values PNG defines. The header
  // data comes to 13 bytes.
  header.insert(header.end(), {image.depth, image.colorType, 0, 0, interlace});
  return header;
}

// A file's chunks, the signature left out (the reader starts past it).
struct Chunk {
  const char* type;
  Bytes data;
};
// Writes the chunks just as listed, checking neither order nor presence, so that tests can also
// build malformed files.
Bytes fileOf(const std::vector<Chunk>& chunks) {
  Bytes out;
  for (const Chunk& chunk : chunks) appendChunk(out, chunk.type, chunk.data);
  return out;
}

// The usual file: the data in three IDAT chunks, text before and after.
std::vector<Chunk> chunksOf(const Image& image, const std::vector<int>& filters) {
  Bytes data = compressedLines(image, filters);
  // The cuts ignore line boundaries, so the reader has to carry one zlib stream across chunks. The
  // last piece takes the remainder: 20 bytes split into 6, 6 and 8.
  size_t third = data.size() / 3;
  std::vector<Chunk> chunks{{"IHDR", headerOf(image)}, {"tEXt", {'a', 0, 'b'}}};
  if (!image.palette.empty()) chunks.push_back({"PLTE", image.palette});
  chunks.push_back({"IDAT", Bytes(data.begin(), data.begin() + third)});
  chunks.push_back({"IDAT", Bytes(data.begin() + third, data.begin() + 2 * third)});
  chunks.push_back({"IDAT", Bytes(data.begin() + 2 * third, data.end())});
  // The CRC damage in RefusesEachDamageWithItsReason counts back over this chunk and IEND;
  // changing either moves that offset.
  chunks.push_back({"tIME", Bytes(7, 1)});
  chunks.push_back({"IEND", {}});
  return chunks;
}

// The pixels the samples stand for: blue, green, red, top line first.
Bytes expectedPixels(const Image& image) {
  Bytes out;
  unsigned channels = channelsOf(image.colorType);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* line = image.samples.data() + image.lineBytes() * y;
    for (uint32_t x = 0; x < image.width; ++x) {
      // Colour samples of 8 bits only need their order reversed; an alpha byte, if there is one,
      // is dropped.
      if (image.depth == 8 && channels >= 3) {
        const uint8_t* pixel = line + channels * x;
        out.insert(out.end(), {pixel[2], pixel[1], pixel[0]});
        continue;
      }
      unsigned value = 0;
      for (unsigned bit = 0; bit < image.depth; ++bit) {
        // Pixels are packed from the high bit down. At depth 2 with one channel, pixel 5 has bits
        // 10 and 11, which are bits 5 and 4 of byte 1. For grey with alpha this reads only the
        // grey.
        size_t at = size_t{x} * channels * image.depth + bit;
        value = value << 1 | (line[at / 8] >> (7 - at % 8) & 1u);
      }
      if (image.colorType == 3) {
        // Index 4 is the last listed, as 3 * 4 < 15; index 5 fails the test and comes out black.
        bool listed = 3 * value < image.palette.size();
        for (int k = 2; k >= 0; --k) out.push_back(listed ? image.palette[3 * value + k] : 0);
      } else {
        // Spreads the grey over 0 to 255: at depth 2 the value 2 becomes 2 * 255 / 3 = 170. At
        // depth 8 it stays as it is.
        auto grey = static_cast<uint8_t>(value * 255 / ((1u << image.depth) - 1));
        out.insert(out.end(), {grey, grey, grey});
      }
    }
  }
  return out;
}

struct Outcome {
  std::string refusal;  // empty when read
  Bytes pixels;         // top line first, as expectedPixels
};

// Runs the reader's steps in order and stops at the first that gives a reason, so a refused file
// has no pixels. The file is taken by value because fmemopen wants a writable buffer, which must
// last until fclose.
Outcome readFile(Bytes file) {
  std::FILE* in = fmemopen(file.data(), file.size(), "rb");
  PngReader reader(in, file.size());
  Outcome outcome;
  const char* why = reader.readHeader();
  if (!why && !reader.decodes()) why = "not decoded here";
  if (!why) why = reader.inflate();
  if (!why) {
    uint32_t width = reader.header().width, height = reader.header().height;
    // Output lines are padded to a multiple of 4 bytes: width 1 needs 3 bytes and takes 4, width 7
    // needs 21 and takes 24.
    size_t line = (size_t{width} * 3 + 3) / 4 * 4;
    // Filled with a non-zero byte so that pixels left unwritten are not mistaken for black.
    Bytes bits(line * height, 0xEE);
    why = reader.writePixels(bits.data(), line);
    // The reader's lines run bottom to top, so they are gathered from the last to the first,
    // without their padding.
    for (uint32_t y = height; !why && y-- > 0;)
      outcome.pixels.insert(outcome.pixels.end(), bits.begin() + line * y,
                            bits.begin() + line * y + 3 * width);
  }
  std::fclose(in);
  if (why) outcome.refusal = why;
  return outcome;
}

TEST(PngRead, EveryTypeAndDepthWithEveryFilterGivesItsSamples) {
  struct Case {
    uint8_t colorType, depth;
  } cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {2, 8}, {3, 1},
               {3, 2}, {3, 4}, {3, 8}, {4, 8}, {6, 8}};
  for (const Case& c : cases) {
    // Widths that fill whole bytes, and ones that leave a part of the last.
    for (uint32_t width : {1u, 7u, 16u}) {
      Image image = imageOf(width, 6, c.depth, c.colorType);
      // Six lines and six filters: each line has its own, and filter 4 is used on two lines
      // running.
      Outcome outcome = readFile(fileOf(chunksOf(image, {0, 1, 2, 3, 4, 4})));
      SCOPED_TRACE("colour type " + std::to_string(c.colorType) + ", depth " +
                   std::to_string(c.depth) + ", width " + std::to_string(width));
      EXPECT_EQ(outcome.refusal, "");
      EXPECT_EQ(outcome.pixels, expectedPixels(image));
    }
  }
}

TEST(PngRead, LeavesDeepAndInterlacedImagesToTheCaller) {
  for (auto [depth, interlace] : {std::pair<uint8_t, uint8_t>{16, 0}, {8, 1}}) {
    Image image = imageOf(3, 3, depth, 2);
    // The header chunk alone is enough, as nothing past it is read here.
    Bytes file = fileOf({{"IHDR", headerOf(image, interlace)}});
    std::FILE* in = fmemopen(file.data(), file.size(), "rb");
    PngReader reader(in, 0);
    EXPECT_EQ(reader.readHeader(), nullptr);
    EXPECT_FALSE(reader.decodes());
    // 25 bytes are the whole IHDR chunk: length 4, type 4, data 13, CRC 4.
    EXPECT_EQ(std::memcmp(reader.headerChunk(), file.data(), 25), 0);
    std::fclose(in);
  }
}

TEST(PngRead, RefusesEachDamageWithItsReason) {
  Image rgb = imageOf(5, 4, 8, 2), indexed = imageOf(5, 4, 8, 3);
  std::vector<Chunk> good = chunksOf(rgb, {4});
  Bytes lines = compressedLines(rgb, {1});
  // Works on a copy, so `good` stays whole for the other cases.
  auto without = [](std::vector<Chunk> chunks, const char* type) {
    std::erase_if(chunks, [type](const Chunk& c) { return std::strcmp(c.type, type) == 0; });
    return chunks;
  };
  // Makes headers from raw values, including ones that no Image could sensibly hold, such as
  // colour type 5.
  auto header = [](uint32_t width, uint32_t height, uint8_t depth, uint8_t type) {
    Bytes h;
    put32be(h, width);
    put32be(h, height);
    h.insert(h.end(), {depth, type, 0, 0, 0});
    return h;
  };
  // A file whose data inflates to `raw`.
  auto holding = [&rgb](Bytes raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes data(size);
    compress2(data.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    data.resize(size);
    return fileOf({{"IHDR", headerOf(rgb)}, {"IDAT", data}, {"IEND", {}}});
  };
  Bytes flippedCrc = fileOf(good);
  // Counting from the end: IEND takes 12 bytes, tIME 12 and its 7 of data, and one more step back
  // reaches the last byte of the CRC.
  flippedCrc[flippedCrc.size() - 12 - 12 - 7 - 1] ^= 1;  // the last IDAT's CRC
  Bytes flippedText = fileOf(good);
  // Past the 25 bytes of IHDR come tEXt's length and type, 8 bytes, and its 3 of data; the next
  // byte starts its CRC.
  flippedText[25 + 8 + 3] ^= 1;  // the CRC of tEXt, which is not checked
  Bytes cutShort = fileOf(good);
  // Takes off IEND's CRC and half its type, leaving the image data complete.
  cutShort.resize(cutShort.size() - 6);
  Bytes hugeLength = fileOf(good);
  hugeLength[25] = 0x80;  // tEXt's length past 2^31 - 1
  Bytes claimsTooMuch = fileOf({{"IHDR", headerOf(rgb)}});
  // The file ends right after the chunk's type, so the refusal expected has to come from the
  // length alone.
  put32be(claimsTooMuch, 1u << 20);  // more than 5 x 4 pixels could take
  claimsTooMuch.insert(claimsTooMuch.end(), {'I', 'D', 'A', 'T'});
  // A line of the 5 pixel wide RGB image is 16 bytes here: the filter byte and 5 * 3 samples.
  Bytes fullLines(4 * 16, 0);
  Bytes oneMoreLine(5 * 16, 0), oneLess(3 * 16, 0), badFilter(4 * 16, 0);
  // Byte 16 is the filter byte of the second line; 4 is the highest filter there is.
  badFilter[16] = 5;

  struct Case {
    const char* what;
    Bytes file;
    // Empty when the file must be read without complaint.
    std::string refusal;
  } cases[] = {
      {"as made", fileOf(good), ""},
      {"a bad CRC on an ancillary chunk", flippedText, ""},
      {"no filter, all zero", holding(fullLines), ""},
      {"a bad CRC on image data", flippedCrc, "bad CRC in a critical chunk"},
      {"cut short", cutShort, "truncated file"},
      {"no IEND", fileOf(without(good, "IEND")), "truncated file"},
      {"no header first", fileOf({{"tEXt", {}}, {"IHDR", headerOf(rgb)}}),
       "the file does not begin with IHDR"},
      {"zero width", fileOf({{"IHDR", header(0, 4, 8, 2)}}), "bad image size"},
      {"4-bit colour", fileOf({{"IHDR", header(5, 4, 4, 2)}}), "bad colour type or bit depth"},
      {"colour type 5", fileOf({{"IHDR", header(5, 4, 8, 5)}}), "bad colour type or bit depth"},
      {"a chunk length past 2^31 - 1", hugeLength, "chunk length out of range"},
      {"more data claimed than lines could take", claimsTooMuch,
       "more image data than the image holds"},
      {"no palette for indexes", fileOf(without(chunksOf(indexed, {0}), "PLTE")), "no palette"},
      {"a palette after the data",
       fileOf({{"IHDR", headerOf(rgb)}, {"IDAT", lines}, {"PLTE", {1, 2, 3}}, {"IEND", {}}}),
       "palette after the image data"},
      // A colour image's palette is a suggestion: a bad one is passed over.
      {"a palette of 4 bytes in a colour image",
       fileOf({{"IHDR", headerOf(rgb)}, {"PLTE", {1, 2, 3, 4}}, {"IDAT", lines}, {"IEND", {}}}),
       ""},
      {"a palette of 4 bytes for indexes",
       fileOf({{"IHDR", headerOf(indexed)}, {"PLTE", {1, 2, 3, 4}}, {"IEND", {}}}),
       "bad palette length"},
      // Data after another chunk is surplus, left unread (libpng's reading).
      {"data in pieces apart, the image whole",
       fileOf(
           {{"IHDR", headerOf(rgb)}, {"IDAT", lines}, {"tEXt", {}}, {"IDAT", {1}}, {"IEND", {}}}),
       ""},
      {"data in pieces apart, the image short",
       fileOf({{"IHDR", headerOf(rgb)},
               {"IDAT", Bytes(lines.begin(), lines.begin() + 10)},
               {"tEXt", {}},
               {"IDAT", Bytes(lines.begin() + 10, lines.end())},
               {"IEND", {}}}),
       "bad compressed image data"},
      {"an unknown critical chunk",
       fileOf({{"IHDR", headerOf(rgb)}, {"ABCD", {}}, {"IDAT", lines}, {"IEND", {}}}),
       "unknown critical chunk"},
      {"no data", fileOf({{"IHDR", headerOf(rgb)}, {"IEND", {}}}), "no image data"},
      {"an IEND with data", fileOf({{"IHDR", headerOf(rgb)}, {"IDAT", lines}, {"IEND", {0}}}),
       "bad IEND length"},
      {"data that is not zlib",
       fileOf({{"IHDR", headerOf(rgb)}, {"IDAT", {1, 2, 3, 4, 5, 6, 7}}, {"IEND", {}}}),
       "bad compressed image data"},
      {"a line too many", holding(oneMoreLine), "more image data than the image holds"},
      {"a line too few", holding(oneLess), "less image data than the image holds"},
      {"filter 5", holding(badFilter), "bad filter"},
  };
  for (const Case& c : cases) EXPECT_EQ(readFile(c.file).refusal, c.refusal) << c.what;
}

}  // namespace
