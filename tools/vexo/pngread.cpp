// PNG files read into 24-bit pixels: chunks, inflating, unfiltering.
#include "tools/vexo/pngread.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include <vexo/host.h>

#include "tools/vexo/pages.h"

namespace vexo::tool {
namespace {

// Decodes a PNG stream in three steps that must run in order. readHeader derives the line size and
// the data limit, inflate walks the chunks and gathers the compressed bytes in data_, then
// replaces them there with the inflated lines, and writePixels unfilters and converts those lines.
// Unfiltering changes data_ in place, so writePixels can run only once. A step answers null or the
// reason for refusing the file, and the destructor frees whatever data_ holds by then.
constexpr uint32_t typeOf(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]);
}
constexpr uint32_t kIhdr = typeOf("IHDR"), kPlte = typeOf("PLTE"), kIdat = typeOf("IDAT"),
                   kIend = typeOf("IEND");
// Bounds chunk lengths and also the image's width and height.
constexpr uint32_t kMaxLength = 0x7FFFFFFF;
constexpr uint8_t kPaletteType = 3;
constexpr const char* kTruncated = "truncated file";

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void putType(uint8_t* p, uint32_t type) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(type >> (24 - 8 * i));
}

// Ancillary chunks have a lower-case first letter.
bool isCritical(uint32_t type) { return (type >> 24 & 0x20) == 0; }

// A chunk's CRC covers its type and data but not its length. The type was already read as a
// number, so its four bytes are rebuilt first.
uint32_t crcOf(uint32_t type, const uint8_t* data, size_t size) {
  uint8_t name[4];
  putType(name, type);
  uint32_t crc = libdeflate_crc32(0, name, 4);
  // A null buffer would ask for the initial value instead.
  return size ? libdeflate_crc32(crc, data, size) : crc;
}

// The channels of a colour type, or 0 for none; `depth` must be allowed for it.
unsigned channelsOf(uint8_t colorType, uint8_t depth) {
  bool powerOfTwo = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  switch (colorType) {
    case 0:
      return powerOfTwo ? 1 : 0;
    case 2:
      return depth == 8 || depth == 16 ? 3 : 0;
    case kPaletteType:
      // powerOfTwo includes 16, which a palette image may not have, hence the second test.
      return powerOfTwo && depth <= 8 ? 1 : 0;
    case 4:
      return depth == 8 || depth == 16 ? 2 : 0;
    case 6:
      return depth == 8 || depth == 16 ? 4 : 0;
    default:
      return 0;
  }
}

// Picks whichever of a (left), b (above) and c (upper left) is nearest to a + b - c; ties go to a,
// then b. For 10, 20, 12 the estimate is 18 and the distances are 8, 2 and 6, so 20 is taken.
int paeth(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Line `samples` (n bytes, whole pixels of Step bytes) unfiltered in place
// against the line above (unfiltered already; zeros for the first). The
// bytes to the left are kept in registers: read back from memory, each
// would wait on the store just made. False for a filter PNG does not define.
template <size_t Step>
bool unfilterPixels(uint8_t filter, uint8_t* samples, const uint8_t* above, size_t n) {
  uint8_t left[Step] = {}, upLeft[Step] = {};
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = 0; i < n; i += Step)
#pragma GCC unroll 4
        for (size_t k = 0; k < Step; ++k)
          left[k] = samples[i + k] = static_cast<uint8_t>(samples[i + k] + left[k]);
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) samples[i] = static_cast<uint8_t>(samples[i] + above[i]);
      return true;
    case 3:
      // The sum is formed as an int, so it does not wrap before halving: 200 and 100 give 150.
      // Only the final addition wraps to a byte.
      for (size_t i = 0; i < n; i += Step)
#pragma GCC unroll 4
        for (size_t k = 0; k < Step; ++k)
          left[k] = samples[i + k] =
              static_cast<uint8_t>(samples[i + k] + ((left[k] + above[i + k]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < n; i += Step)
#pragma GCC unroll 4
        for (size_t k = 0; k < Step; ++k) {
          uint8_t up = above[i + k];
          left[k] = samples[i + k] =
              static_cast<uint8_t>(samples[i + k] + paeth(left[k], up, upLeft[k]));
          // The byte above this pixel is the upper-left one of the next, so it is stored only
          // after paeth has used the old value.
          upLeft[k] = up;
        }
      return true;
    default:
      return false;
  }
}

// `step`: bytes of a pixel, 1 (below 8 bits a sample) to 4.
bool unfilter(uint8_t filter, uint8_t* samples, const uint8_t* above, size_t n, size_t step) {
  switch (step) {
    case 1:
      return unfilterPixels<1>(filter, samples, above, n);
    case 2:
      return unfilterPixels<2>(filter, samples, above, n);
    case 3:
      return unfilterPixels<3>(filter, samples, above, n);
    default:
      return unfilterPixels<4>(filter, samples, above, n);
  }
}

bool goodPaletteLength(uint32_t length) {
  return length != 0 && length % 3 == 0 && length <= 3 * 256;
}

}  // namespace

PngReader::PngReader(std::FILE* stream, uint64_t sizeHint) noexcept
    : stream_(stream), sizeHint_(sizeHint) {}

PngReader::~PngReader() { vxFree(data_); }

// Leaves the stream at the chunk's data. The caller must then consume exactly `length` bytes and
// the four of the CRC, or the next header is read from the wrong place.
const char* PngReader::readChunkHeader(Chunk* chunk) noexcept {
  uint8_t bytes[8];
  if (std::fread(bytes, 1, 8, stream_) != 8) return kTruncated;
  chunk->length = be32(bytes);
  chunk->type = be32(bytes + 4);
  if (chunk->length > kMaxLength) return "chunk length out of range";
  for (int i = 4; i < 8; ++i) {
    // Clearing bit 0x20 turns lower case into upper case, so one range test covers both.
    uint8_t letter = bytes[i] & ~0x20;
    if (letter < 'A' || letter > 'Z') return "bad chunk name";
  }
  return nullptr;
}

const char* PngReader::readCrc(uint32_t crc) noexcept {
  uint8_t bytes[4];
  if (std::fread(bytes, 1, 4, stream_) != 4) return kTruncated;
  return be32(bytes) == crc ? nullptr : "bad CRC in a critical chunk";
}

const char* PngReader::readHeader() noexcept {
  uint8_t* bytes = headerChunk_;
  if (std::fread(bytes, 1, sizeof headerChunk_, stream_) != sizeof headerChunk_) return kTruncated;
  // The fixed offsets below, such as the CRC at 21, hold only for a data length of 13, so this
  // comes first.
  if (be32(bytes) != 13 || be32(bytes + 4) != kIhdr) return "the file does not begin with IHDR";
  if (be32(bytes + 21) != crcOf(kIhdr, bytes + 8, 13)) return "bad CRC in a critical chunk";
  const uint8_t* data = bytes + 8;
  header_ = PngHeader{be32(data), be32(data + 4), data[8], data[9], data[12]};
  if (header_.width == 0 || header_.height == 0 || header_.width > kMaxLength ||
      header_.height > kMaxLength)
    return "bad image size";
  channels_ = channelsOf(header_.colorType, header_.depth);
  if (!channels_) return "bad colour type or bit depth";
  if (data[10] != 0 || data[11] != 0 || header_.interlace > 1)
    return "unknown compression, filter or interlace method";
  // Rounded up to whole bytes: 10 pixels of one bit take (10 + 7) / 8 = 2. The product is formed
  // in 64 bits because a wide image exceeds 32.
  lineBytes_ = static_cast<size_t>((uint64_t{header_.width} * channels_ * header_.depth + 7) / 8);
  uint64_t lines = uint64_t{header_.height} * (lineBytes_ + 1);
  // For 100 x 100 pixels of 3 bytes, lines is 100 * 301 = 30100 and the limit 30100 + 3762 + 1600
  // + 1024 = 36486.
  dataLimit_ = lines + lines / 8 + uint64_t{16} * header_.height + 1024;
  return nullptr;
}

const char* PngReader::readPalette(const Chunk& chunk) noexcept {
  if (hasPalette_) return "two palettes";
  if (!goodPaletteLength(chunk.length)) return "bad palette length";
  uint8_t bytes[3 * 256];
  if (std::fread(bytes, 1, chunk.length, stream_) != chunk.length) return kTruncated;
  if (const char* why = readCrc(crcOf(kPlte, bytes, chunk.length))) return why;
  // Copied only once the CRC matches. Entries keep the file's order of red, green, blue;
  // convertLine swaps them.
  std::memcpy(palette_, bytes, chunk.length);
  hasPalette_ = true;
  return nullptr;
}

const char* PngReader::readData(const Chunk& chunk) noexcept {
  // dataSize_ never exceeds dataLimit_ while chunks are gathered, so the subtraction cannot wrap.
  if (dataLimit_ - dataSize_ < chunk.length) return "more image data than the image holds";
  size_t needed = dataSize_ + chunk.length;
  if (needed > dataRoom_) {
    // At least doubling keeps the number of reallocations low, and a good hint makes the first one
    // enough. The cap below still leaves room for `needed`, which the check above holds within the
    // limit.
    uint64_t room = std::max<uint64_t>({needed, uint64_t{dataRoom_} * 2, sizeHint_});
    room = std::min(room, dataLimit_);
    auto* grown = static_cast<uint8_t*>(vxRealloc(data_, static_cast<size_t>(room)));
    if (!grown) return "out of memory";
    preferHugePages(grown + dataRoom_, room - dataRoom_);
    data_ = grown;
    dataRoom_ = static_cast<size_t>(room);
  }
  uint8_t* first = data_ + dataSize_;
  if (std::fread(first, 1, chunk.length, stream_) != chunk.length) return kTruncated;
  dataSize_ = needed;
  return readCrc(crcOf(kIdat, first, chunk.length));
}

// Reads past an ancillary chunk's `count` bytes and its CRC, unchecked.
bool PngReader::skip(uint32_t count) noexcept {
  // Reads rather than seeks, as the stream is only read forward. A count of 40000 takes parts of
  // 16384, 16384 and 7232.
  uint8_t scratch[16384];
  while (count > 0) {
    size_t part = std::min<size_t>(count, sizeof scratch);
    if (std::fread(scratch, 1, part, stream_) != part) return false;
    count -= static_cast<uint32_t>(part);
  }
  return std::fread(scratch, 1, 4, stream_) == 4;
}

const char* PngReader::inflate() noexcept {
  bool inData = false, dataEnded = false;
  for (;;) {
    Chunk chunk{};
    if (const char* why = readChunkHeader(&chunk)) return why;
    const char* why = nullptr;
    if (chunk.type == kIdat && dataEnded) {
      // As libpng does: image data after another chunk is more than the
      // image holds, left unread.
      if (!skip(chunk.length)) return kTruncated;
      continue;
    }
    if (chunk.type == kIdat) {
      // Checked at the first image data because a palette that came later would be refused anyway.
      if (header_.colorType == kPaletteType && !hasPalette_) return "no palette";
      inData = true;
      why = readData(chunk);
    } else {
      // Turns true at the first other chunk after image data and stays so, since inData is never
      // reset. In IDAT, IDAT, tEXt, IDAT the last one is skipped.
      dataEnded = inData;
      if (chunk.type == kIhdr) {
        why = "two headers";
      } else if (chunk.type == kPlte) {
        // In an image without palette indexes, a palette of bad length is skipped; one of good
        // length is still read and must pass its CRC.
        why = inData ? "palette after the image data"
              : header_.colorType == kPaletteType || goodPaletteLength(chunk.length)
                  ? readPalette(chunk)
              : skip(chunk.length) ? nullptr
                                   : kTruncated;  // a suggestion only, as libpng takes it
      } else if (chunk.type == kIend) {
        if (!inData) return "no image data";
        uint8_t crc[4];
        if (chunk.length != 0) return "bad IEND length";
        if (std::fread(crc, 1, 4, stream_) != 4) return kTruncated;
        if (be32(crc) != crcOf(kIend, nullptr, 0)) return "bad CRC in a critical chunk";
        break;
      } else if (isCritical(chunk.type)) {
        why = "unknown critical chunk";
      } else if (!skip(chunk.length)) {
        why = kTruncated;
      }
    }
    if (why) return why;
  }
  uint64_t size = uint64_t{header_.height} * (lineBytes_ + 1);
  // Where size_t has 32 bits, a larger size would be cut short by the cast, so it counts as out of
  // memory.
  auto* lines =
      size <= SIZE_MAX ? static_cast<uint8_t*>(vxAlloc(static_cast<size_t>(size))) : nullptr;
  if (lines) preferHugePages(lines, size);
  libdeflate_decompressor* inflater = lines ? libdeflate_alloc_decompressor() : nullptr;
  if (!inflater) {
    vxFree(lines);
    return "out of memory";
  }
  size_t made = 0, taken = 0;
  libdeflate_result result = libdeflate_zlib_decompress_ex(
      inflater, data_, dataSize_, lines, static_cast<size_t>(size), &taken, &made);
  libdeflate_free_decompressor(inflater);
  vxFree(data_);
  // data_ takes over the new block before the result is examined, so the error returns below leave
  // it to the destructor.
  data_ = lines;
  dataSize_ = dataRoom_ = static_cast<size_t>(size);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return "more image data than the image holds";
  if (result != LIBDEFLATE_SUCCESS) return "bad compressed image data";
  // Because `made` is passed, libdeflate reports success even when the output is short; this
  // comparison catches it.
  if (made != size) return "less image data than the image holds";
  return nullptr;
}

void PngReader::convertLine(const uint8_t* samples, uint8_t* out) const noexcept {
  uint32_t width = header_.width;
  auto grey = [out](uint32_t x, uint8_t level) {
    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = level;
  };
  switch (header_.colorType) {
    case 2:
    case 6:
      // Advancing by channels_ steps over the alpha byte of type 6, so both types share the loop.
      // One byte a sample is assumed, which decodes() ensures.
      for (uint32_t x = 0; x < width; ++x, samples += channels_) {
        out[3 * x] = samples[2];
        out[3 * x + 1] = samples[1];
        out[3 * x + 2] = samples[0];
      }
      return;
    case 4:
      for (uint32_t x = 0; x < width; ++x) grey(x, samples[2 * x]);
      return;
    default:
      break;
  }
  // Grey or palette, 1 to 8 bits a sample, first sample in the high bits.
  unsigned depth = header_.depth, mask = (1u << depth) - 1, perByte = 8 / depth;
  for (uint32_t x = 0; x < width; ++x) {
    // At depth 2, sample 5 is the second in byte 1: the shift is 8 - 2 * 2 = 4, which selects bits
    // 5 and 4.
    unsigned shift = 8 - depth * (x % perByte + 1);
    unsigned value = samples[x / perByte] >> shift & mask;
    if (header_.colorType == 0) {
      // The division is exact for masks 1, 3, 15 and 255; at depth 2, level 2 becomes 2 * 85 =
      // 170.
      grey(x, static_cast<uint8_t>(value * (255 / mask)));
    } else {
      out[3 * x] = palette_[value][2];
      out[3 * x + 1] = palette_[value][1];
      out[3 * x + 2] = palette_[value][0];
    }
  }
}

const char* PngReader::writePixels(uint8_t* bits, uint64_t line) noexcept {
  auto* zeros = static_cast<uint8_t*>(vxAllocZero(lineBytes_));
  if (!zeros) return "out of memory";
  // Filters work on whole bytes, so pixels smaller than a byte use a step of 1: one channel of 2
  // bits gives 0 before the maximum.
  size_t step = std::max<size_t>(1, channels_ * header_.depth / 8);
  const uint8_t* above = zeros;
  const char* why = nullptr;
  for (uint32_t y = 0; y < header_.height && !why; ++y) {
    // Skips the line's filter byte, which is then samples[-1].
    uint8_t* samples = data_ + (lineBytes_ + 1) * size_t{y} + 1;
    if (!unfilter(samples[-1], samples, above, lineBytes_, step)) {
      why = "bad filter";
    } else {
      convertLine(samples, bits + line * (header_.height - 1 - y));
      // The next line's filter needs these unfiltered samples, which is why the conversion writes
      // elsewhere and leaves them intact.
      above = samples;
    }
  }
  vxFree(zeros);
  return why;
}

}  // namespace vexo::tool
