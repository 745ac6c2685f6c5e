// Text recognition through Tesseract, as plain routines under the recognition
// engine: an uncompressed image (or a region of it) in, its text as UTF-8
// out, with Tesseract's progress passed on as percentages. Nothing Tesseract
// throws or prints gets past these routines.
#ifndef VEXO_ENGINES_VXOCR_TESSOCR_H
#define VEXO_ENGINES_VXOCR_TESSOCR_H

#include <cstddef>
#include <cstdint>

namespace vxocr {

struct Failure {
  char text[256];
};

struct PaletteColor {
  uint8_t red, green, blue;
};

// An image as a raw image lays it out: lines top first, bytesPerLine apart,
// 1, 4 or 8 bits of grey or palette index, or three 8-bit samples in RGB or
// BGR order. Nothing here is owned.
struct OcrImage {
  int32_t width, height, bytesPerLine;
  int16_t bitsPerSample, samplesPerPixel, photometric;  // TIFF codes, 120 BGR
  int16_t resolution;                                   // dots per inch, 0 unknown
  uint16_t paletteSize;
  const PaletteColor* palette;
  const uint8_t* pixels;
};

// Left, top inclusive; right, bottom exclusive.
struct Region {
  int32_t left, top, right, bottom;
};

// Told of progress, 0 to 100, each time it grows.
using ProgressProc = void (*)(void* context, int percent);

struct Recognizer;

// A recognizer for a Tesseract language ("eng"), with Tesseract's own data,
// that finds the page's layout itself (blocks, columns); null when the
// language cannot be loaded.
Recognizer* openRecognizer(const char* language, Failure& failure) noexcept;
void closeRecognizer(Recognizer* recognizer) noexcept;

// The text of the image, or of the part of `region` inside it (null: all),
// in the system allocator's heap; null with the reason when the image cannot
// be read or the region misses it, or "out of memory".
char* recognize(Recognizer* recognizer, const OcrImage& image, const Region* region,
                ProgressProc progress, void* context, Failure& failure) noexcept;

}  // namespace vxocr

#endif
