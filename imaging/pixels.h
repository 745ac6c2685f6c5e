// Pixel routines of raw images: whole lines at a time, bounds given by the
// caller, no allocation. The classes (RawImage, ImageData) allocate and
// decide; these only move and convert bytes.
#ifndef VEXO_IMAGING_PIXELS_H
#define VEXO_IMAGING_PIXELS_H

#include <cstddef>
#include <cstdint>

#include <vexo/rawimage.h>

#include "imaging/color.h"

namespace vexo::imaging {

// Bits per pixel of a (bits per sample, samples per pixel) pair, 0 for none.
int bitsPerPixelOf(int bitsPerSample, int samplesPerPixel) noexcept;

// Bytes that `pixels` pixels of `bits` each take, the last byte partly used.
constexpr size_t bytesFor(size_t pixels, int bits) {
  return (pixels * static_cast<size_t>(bits) + 7) / 8;
}

// The pixels of a line that lines of `lineBytes` really hold of an image
// `width` wide: a width set larger than the lines is never read past them.
size_t pixelsInLine(int width, size_t lineBytes, int bits) noexcept;

void invertBytes(uint8_t* bytes, size_t count) noexcept;
// Bytes 0 and 2 of each 3-byte pixel exchanged, in place or while copying.
void swapRedBlue(uint8_t* line, size_t pixels) noexcept;
void copySwappingRedBlue(uint8_t* to, const uint8_t* from, size_t pixels) noexcept;

// Entries i = 0 .. 2^bits - 1 of an ascending grey ramp (i x 255 / (2^bits - 1)).
void writeGreyRamp(VxPaletteEntry* palette, int bits) noexcept;
// The two colours of a bitonal image of a photometric code: index 0 and 1.
void bitonalColors(int photometric, Rgb colors[2]) noexcept;
// Palette entries as colours (low bytes); `count` may be below `size`: the
// rest are black.
void paletteColors(const VxPaletteEntry* palette, size_t count, Rgb* colors, size_t size) noexcept;

// Lines of 1, 4 or 8 bits per pixel made deeper: 4 or 8 bits (the index as
// it is), 16 bits (the index's colour in 4-bit fields) or 24 bits (its colour,
// red first or blue first). Built once per image, then run line by line: each
// source byte becomes its output bytes through one table.
class LineExpander {
 public:
  // `colors` holds 2^fromBits entries (only read for 16 and 24 bits).
  void prepare(int fromBits, int toBits, const Rgb* colors, bool blueFirst) noexcept;
  void run(const uint8_t* from, size_t pixels, uint8_t* to) const noexcept;

 private:
  uint8_t table_[256][24];
  int fromBits_ = 0;
  int toBits_ = 0;
  size_t perByte_ = 0;  // output bytes of one whole source byte
};

// 16-bit pixels (fields of 4 or 5 bits) as 24-bit ones, red or blue first.
void expand16To24(const uint8_t* from, size_t pixels, int sampleBits, bool blueFirst,
                  uint8_t* to) noexcept;

// map[i] = the entry of `to` nearest to entry i of `from` (least sum of
// absolute differences; the lower index on a tie), for 2^bits entries each.
void nearestEntries(const VxPaletteEntry* from, const VxPaletteEntry* to, int bits,
                    uint8_t map[256]) noexcept;
// Every index of a 4- or 8-bit line replaced through `map`.
void remapLine(uint8_t* line, size_t pixels, int bits, const uint8_t map[256]) noexcept;

// `count` bytes from byte `first` of a line, inverted when asked, the first
// byte masked with `firstMask` and the last with `lastMask` (a single byte
// gets both).
void copyRegionLine(const uint8_t* from, size_t count, bool invert, uint8_t firstMask,
                    uint8_t lastMask, uint8_t* to) noexcept;

// `lines` lines copied with the order of lines reversed: line i of `from`
// becomes line lines - 1 - i of `to`; `bytes` of each line (no more than
// either stride).
void copyLinesFlipped(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride,
                      size_t bytes, size_t lines) noexcept;

// Pixels of `from` (a line of `fromPixels`) pasted into `to` (a line of
// `toPixels`) with source column 0 at column x, which may lie left of or
// beyond the line: only the columns of `to` that the source covers change.
void pasteLine(uint8_t* to, size_t toPixels, const uint8_t* from, size_t fromPixels, int64_t x,
               int bits) noexcept;

}  // namespace vexo::imaging

#endif
