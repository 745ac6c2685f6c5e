// Pixel routines of raw images (see pixels.h).
#include "imaging/pixels.h"

#include <algorithm>
#include <cstring>

namespace vexo::imaging {
namespace {

// Pixel x of a 1-, 4- or 8-bit line, most significant bits first.
unsigned indexAt(const uint8_t* line, size_t x, int bits) {
  switch (bits) {
    case 1:
      // Pixel 0 sits in bit 7: for byte 0x40, x = 1 shifts by 6 and gives 1.
      return (line[x / 8] >> (7 - x % 8)) & 1u;
    case 4:
      return (line[x / 2] >> (x % 2 ? 0 : 4)) & 15u;
    default:
      return line[x];
  }
}

// Writes one pixel in place. For 1 and 4 bits it reads the byte and merges, so the neighbouring
// pixels survive and the byte must already hold a defined value.
void putIndex(uint8_t* line, size_t x, int bits, unsigned value) {
  switch (bits) {
    case 1: {
      auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
      line[x / 8] = static_cast<uint8_t>(value & 1u ? line[x / 8] | bit : line[x / 8] & ~bit);
      break;
    }
    case 4: {
      unsigned shift = x % 2 ? 0 : 4;
      // The old nibble is cleared before the new one is merged in: 0xA3 with value 5 at an even x
      // becomes 0x53. Higher bits of the value are dropped, so they can't spill into the
      // neighbour.
      line[x / 2] = static_cast<uint8_t>((line[x / 2] & ~(15u << shift)) | (value & 15u) << shift);
      break;
    }
    default:
      line[x] = static_cast<uint8_t>(value);
  }
}

// The nearest 4-bit field to an 8-bit sample.
unsigned nibbleOf(uint8_t sample) { return (sample * 15u + 127u) / 255u; }

// The output bytes of one pixel of index `index`.
void pixelBytes(unsigned index, int toBits, const Rgb* colors, bool blueFirst, uint8_t* out) {
  switch (toBits) {
    case 16: {
      const Rgb& c = colors[index];
      // Blue takes the lowest field and the top four bits stay 0, whatever blueFirst says. Red
      // 255, green 128, blue 0 give fields 15, 8, 0, so the word is 0x0F80, stored low byte first
      // as 0x80, 0x0F.
      unsigned word = nibbleOf(c.blue) | nibbleOf(c.green) << 4 | nibbleOf(c.red) << 8;
      out[0] = static_cast<uint8_t>(word);
      out[1] = static_cast<uint8_t>(word >> 8);
      break;
    }
    case 24: {
      const Rgb& c = colors[index];
      out[0] = blueFirst ? c.blue : c.red;
      out[1] = c.green;
      out[2] = blueFirst ? c.red : c.blue;
      break;
    }
    default:
      out[0] = static_cast<uint8_t>(index);
  }
}

// Stretches a field so that its largest value reaches 255: 15 x 17 for 4 bits, 248 | 7 for 31 in 5
// bits. A sampleBits other than 4 is taken as 5.
uint8_t widen(unsigned field, int sampleBits) {
  return static_cast<uint8_t>(sampleBits == 4 ? field * 17u : (field << 3) | (field >> 2));
}

}  // namespace

int bitsPerPixelOf(int bitsPerSample, int samplesPerPixel) noexcept {
  if (samplesPerPixel == 1 && (bitsPerSample == 1 || bitsPerSample == 4 || bitsPerSample == 8))
    return bitsPerSample;
  // Three 4-bit samples fill only 12 bits but are stored in 16, so the result is not always the
  // product of the arguments.
  if (samplesPerPixel == 3 && (bitsPerSample == 4 || bitsPerSample == 5)) return 16;
  if (samplesPerPixel == 3 && bitsPerSample == 8) return 24;
  return 0;
}

size_t pixelsInLine(int width, size_t lineBytes, int bits) noexcept {
  // Guards the division, and keeps a negative width from turning into a huge size_t.
  if (width <= 0 || bits <= 0) return 0;
  // With width 100 and 10-byte lines of 1 bit, the result is 80.
  return std::min(static_cast<size_t>(width), lineBytes * 8 / static_cast<size_t>(bits));
}

void invertBytes(uint8_t* bytes, size_t count) noexcept {
  // Flips whole bytes, so fill bits and line padding inside the count change too.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void swapRedBlue(uint8_t* line, size_t pixels) noexcept {
  for (size_t i = 0; i < pixels; ++i) std::swap(line[3 * i], line[3 * i + 2]);
}

void copySwappingRedBlue(uint8_t* to, const uint8_t* from, size_t pixels) noexcept {
  // The buffers must not overlap: with to equal to from, the first store would destroy byte 0
  // before it is read. Use swapRedBlue in place.
  for (size_t i = 0; i < pixels; ++i) {
    to[3 * i] = from[3 * i + 2];
    to[3 * i + 1] = from[3 * i + 1];
    to[3 * i + 2] = from[3 * i];
  }
}

void writeGreyRamp(VxPaletteEntry* palette, int bits) noexcept {
  // The step is 17 for 4 bits and 1 for 8, both exact, so the last entry is 255. Needs bits of at
  // least 1, or the divisor is 0.
  uint32_t entries = 1u << bits, step = 255u / (entries - 1);
  for (uint32_t i = 0; i < entries; ++i) palette[i] = VxPaletteEntry{i * step, i * step, i * step};
}

void bitonalColors(int photometric, Rgb colors[2]) noexcept {
  constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};
  // Any code other than VX_PMI_BLACK_IS_ZERO makes index 0 white.
  bool blackIsZero = photometric == VX_PMI_BLACK_IS_ZERO;
  colors[0] = blackIsZero ? kBlack : kWhite;
  colors[1] = blackIsZero ? kWhite : kBlack;
}

void paletteColors(const VxPaletteEntry* palette, size_t count, Rgb* colors, size_t size) noexcept {
  // Every one of the `size` colours is written, so the caller's array may start uninitialised; a
  // null palette gives all black.
  for (size_t i = 0; i < size; ++i)
    colors[i] = i < count && palette ? Rgb{static_cast<uint8_t>(palette[i].red),
                                           static_cast<uint8_t>(palette[i].green),
                                           static_cast<uint8_t>(palette[i].blue)}
                                     : Rgb{0, 0, 0};
}

void LineExpander::prepare(int fromBits, int toBits, const Rgb* colors, bool blueFirst) noexcept {
  fromBits_ = fromBits;
  toBits_ = toBits;
  // Needs fromBits of 1, 4 or 8; a larger depth would give 0 pixels per byte.
  size_t pixelsPerByte = 8 / static_cast<size_t>(fromBits);
  // The widest case, 1 to 24 bits, gives 8 pixels x 3 bytes = 24, exactly one table row.
  perByte_ = bytesFor(pixelsPerByte, toBits);
  // putIndex merges into what a byte already holds, so the rows must be set before the loop.
  std::memset(table_, 0, sizeof table_);
  for (unsigned byte = 0; byte < 256; ++byte) {
    uint8_t source = static_cast<uint8_t>(byte);
    for (size_t p = 0; p < pixelsPerByte; ++p) {
      unsigned index = indexAt(&source, p, fromBits);
      // Two 4-bit pixels share a byte, so they can't be placed by the byte offset used below,
      // where toBits / 8 would be 0.
      if (toBits == 4) {
        putIndex(table_[byte], p, 4, index);
      } else {
        pixelBytes(index, toBits, colors, blueFirst, table_[byte] + p * (toBits / 8));
      }
    }
  }
}

// Needs prepare first, since fromBits_ starts at 0 and is a divisor here. For 19 pixels from 1 to
// 24 bits, two source bytes give 48 output bytes and the third gives the last 9.
void LineExpander::run(const uint8_t* from, size_t pixels, uint8_t* to) const noexcept {
  size_t pixelsPerByte = 8 / static_cast<size_t>(fromBits_);
  size_t whole = pixels / pixelsPerByte;
  // The branches give the same bytes; a constant size lets the compiler turn each memcpy into
  // plain moves.
  switch (perByte_) {
    case 24:
      for (size_t i = 0; i < whole; ++i) std::memcpy(to + 24 * i, table_[from[i]], 24);
      break;
    case 3:
      for (size_t i = 0; i < whole; ++i) std::memcpy(to + 3 * i, table_[from[i]], 3);
      break;
    default:
      for (size_t i = 0; i < whole; ++i) std::memcpy(to + perByte_ * i, table_[from[i]], perByte_);
  }
  size_t rest = pixels % pixelsPerByte;
  // Without a partial byte, from[whole] may lie past the end of the source.
  if (rest == 0) return;
  uint8_t* tail = to + perByte_ * whole;
  size_t tailBytes = bytesFor(rest, toBits_);
  std::memcpy(tail, table_[from[whole]], tailBytes);
  // A nibble past the last pixel came from the source's fill bits: clear it.
  if (toBits_ == 4 && rest % 2) tail[tailBytes - 1] &= 0xF0;
}

void expand16To24(const uint8_t* from, size_t pixels, int sampleBits, bool blueFirst,
                  uint8_t* to) noexcept {
  unsigned mask = (1u << sampleBits) - 1;
  for (size_t i = 0; i < pixels; ++i) {
    // Assembled low byte first, matching the order pixelBytes writes.
    unsigned word = from[2 * i] | unsigned{from[2 * i + 1]} << 8;
    uint8_t blue = widen(word & mask, sampleBits);
    // The shift binds tighter than the mask. In 5-bit fields, 0x7C1F gives blue 31, green 0 and
    // red 31; the top bit is ignored.
    uint8_t green = widen(word >> sampleBits & mask, sampleBits);
    uint8_t red = widen(word >> (2 * sampleBits) & mask, sampleBits);
    to[3 * i] = blueFirst ? blue : red;
    to[3 * i + 1] = green;
    to[3 * i + 2] = blueFirst ? red : blue;
  }
}

void nearestEntries(const VxPaletteEntry* from, const VxPaletteEntry* to, int bits,
                    uint8_t map[256]) noexcept {
  auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
  unsigned entries = 1u << bits;
  for (unsigned i = 0; i < entries; ++i) {
    // Three byte differences sum to at most 765, so the first candidate always wins and map[i] is
    // always set. Entries of map from 2^bits on are left untouched.
    uint32_t best = UINT32_MAX;
    for (unsigned j = 0; j < entries; ++j) {
      uint32_t d = distance(from[i].red & 255u, to[j].red & 255u) +
                   distance(from[i].green & 255u, to[j].green & 255u) +
                   distance(from[i].blue & 255u, to[j].blue & 255u);
      if (d < best) {
        best = d;
        map[i] = static_cast<uint8_t>(j);
      }
    }
  }
}

void remapLine(uint8_t* line, size_t pixels, int bits, const uint8_t map[256]) noexcept {
  if (bits == 8) {
    for (size_t x = 0; x < pixels; ++x) line[x] = map[line[x]];
    return;
  }
  // Any depth but 8 is handled as 4 bits. Each pixel is read before it is rewritten, and a nibble
  // past the last pixel keeps its value.
  for (size_t x = 0; x < pixels; ++x) putIndex(line, x, 4, map[indexAt(line, x, 4) & 15u]);
}

void copyRegionLine(const uint8_t* from, size_t count, bool invert, uint8_t firstMask,
                    uint8_t lastMask, uint8_t* to) noexcept {
  if (invert) {
    for (size_t i = 0; i < count; ++i) to[i] = static_cast<uint8_t>(~from[i]);
  } else {
    std::memcpy(to, from, count);
  }
  // Masking follows the inversion, so bits outside the region end as 0 either way. With count 1,
  // masks 0x1F and 0xF8 leave 0x18. The count must be at least 1, or the last index wraps.
  to[0] &= firstMask;
  to[count - 1] &= lastMask;
}

void copyLinesFlipped(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride,
                      size_t bytes, size_t lines) noexcept {
  // Destination bytes between `bytes` and toStride are not written, and the two buffers must not
  // overlap.
  for (size_t i = 0; i < lines; ++i)
    std::memcpy(to + (lines - 1 - i) * toStride, from + i * fromStride, bytes);
}

void pasteLine(uint8_t* to, size_t toPixels, const uint8_t* from, size_t fromPixels, int64_t x,
               int bits) noexcept {
  // Source columns [first, last) land on destination columns [x + first, x + last).
  int64_t first = x < 0 ? -x : 0;
  // With x = -3, 10 source pixels and 5 destination pixels, first is 3 and last is min(10, 8) = 8:
  // columns 3 to 7 land on 0 to 4.
  int64_t last = std::min(static_cast<int64_t>(fromPixels), static_cast<int64_t>(toPixels) - x);
  // Covers a source wholly left or right of the line, before last - first is cast to an unsigned
  // size.
  if (first >= last) return;
  if (bits % 8 == 0) {
    size_t pixelBytes = static_cast<size_t>(bits) / 8;
    std::memcpy(to + static_cast<size_t>(x + first) * pixelBytes,
                from + static_cast<size_t>(first) * pixelBytes,
                static_cast<size_t>(last - first) * pixelBytes);
    return;
  }
  // Source and destination columns may sit at different bit positions within their bytes, so 1-
  // and 4-bit pixels move one at a time.
  for (int64_t column = first; column < last; ++column)
    putIndex(to, static_cast<size_t>(x + column), bits,
             indexAt(from, static_cast<size_t>(column), bits));
}

}  // namespace vexo::imaging
