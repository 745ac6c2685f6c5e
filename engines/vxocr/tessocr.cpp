// Text recognition through Tesseract. Images Tesseract reads as they are
// (1-bit with 1 white, 8-bit grey with 0 black, 24-bit RGB) are handed over
// in place; every other format is copied into 8-bit grey first.
#include "engines/vxocr/tessocr.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <vexo/host.h>

namespace vxocr {

// Turns a caller's raw image into text with one long-lived Tesseract instance. openRecognizer
// builds that instance in vxAlloc's memory, and recognize can then use it for image after image
// until closeRecognizer. Within recognize the image must pass isReadable, the region is clipped to
// it, tesseractForm settles which bytes Tesseract gets, and the text found is copied into the heap
// the caller frees from. A failure comes back as null with a reason written by fail.
struct Recognizer {
  tesseract::TessBaseAPI api;
};

namespace {

constexpr int16_t kWhiteIsZero = 0, kBlackIsZero = 1, kRGB = 2, kPalette = 3, kBGR = 120;

// Cuts the message to fit text, its zero included, so a long language name cannot overrun it.
__attribute__((format(printf, 2, 3))) void fail(Failure& failure, const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(failure.text, sizeof failure.text, format, values);
  va_end(values);
}

// greyAt and tesseractForm index pixels and palette without checks of their own, so an image must
// pass here first.
bool isReadable(const OcrImage& image) {
  bool format =
      (image.samplesPerPixel == 1 &&
       (image.bitsPerSample == 1 || image.bitsPerSample == 4 || image.bitsPerSample == 8)) ||
      (image.samplesPerPixel == 3 && image.bitsPerSample == 8);
  // Rounds a line up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2. The 64-bit product
  // keeps a large width from overflowing before the comparison.
  int64_t line = (int64_t{image.width} * image.bitsPerSample * image.samplesPerPixel + 7) / 8;
  return format && image.pixels && image.width > 0 && image.height > 0 &&
         image.bytesPerLine >= line &&
         (image.photometric != kPalette || (image.palette && image.paletteSize > 0));
}

// The weights add up to 1000, so white stays 255 and equal samples keep their value; pure red
// gives 76245 / 1000 = 76.
uint8_t luma(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint8_t>((red * 299 + green * 587 + blue * 114) / 1000);
}

// The grey of one pixel, 0 black, for any readable format.
uint8_t greyAt(const OcrImage& image, const uint8_t* line, int32_t x) {
  if (image.samplesPerPixel == 3) {
    const uint8_t* p = line + 3 * x;
    return image.photometric == kBGR ? luma(p[2], p[1], p[0]) : luma(p[0], p[1], p[2]);
  }
  // The leftmost pixel sits in the highest bits: at 4 bits x = 0 is the upper half of byte 0, at 1
  // bit x = 10 is bit 5 of byte 1.
  unsigned value = image.bitsPerSample == 8   ? line[x]
                   : image.bitsPerSample == 4 ? (line[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                              : (line[x / 8] >> (7 - x % 8)) & 1;
  if (image.photometric == kPalette) {
    // An index past the palette's end takes the last colour: value 12 with 10 entries reads entry
    // 9. isReadable has refused an empty palette, so the subtraction cannot wrap.
    const PaletteColor& c = image.palette[std::min<unsigned>(value, image.paletteSize - 1u)];
    return luma(c.red, c.green, c.blue);
  }
  unsigned top = (1u << image.bitsPerSample) - 1;
  // Stretches the value to 0..255: a 4-bit 5 gives 5 * 255 / 15 = 85, or 170 when 0 is white.
  unsigned grey = value * 255 / top;
  return static_cast<uint8_t>(image.photometric == kWhiteIsZero ? 255 - grey : grey);
}

bool isNative(const OcrImage& image) {
  if (image.samplesPerPixel == 3) return image.photometric == kRGB;
  return (image.bitsPerSample == 1 || image.bitsPerSample == 8) &&
         image.photometric == kBlackIsZero;
}

// The image's pixels in a form Tesseract reads: in place, or a copy in
// `copy` (the caller frees it).
bool tesseractForm(const OcrImage& image, const uint8_t*& bytes, int& bytesPerPixel,
                   int& bytesPerLine, uint8_t*& copy) {
  copy = nullptr;
  bytes = image.pixels;
  bytesPerLine = image.bytesPerLine;
  // A 1-bit image gives 0 here, which is how Tesseract is told of packed bits.
  bytesPerPixel = image.samplesPerPixel == 3 ? 3 : image.bitsPerSample / 8;
  if (isNative(image)) return true;
  auto height = static_cast<size_t>(image.height);
  // Flipping whole bytes keeps the packed layout, so bytesPerPixel and bytesPerLine stay as set
  // above.
  if (image.bitsPerSample == 1 && image.photometric == kWhiteIsZero) {
    copy = static_cast<uint8_t*>(vxAlloc(height * static_cast<size_t>(image.bytesPerLine)));
    if (!copy) return false;
    for (size_t i = 0; i < height * static_cast<size_t>(image.bytesPerLine); ++i)
      copy[i] = static_cast<uint8_t>(~image.pixels[i]);
  } else {
    auto width = static_cast<size_t>(image.width);
    copy = static_cast<uint8_t*>(vxAlloc(height * width));
    if (!copy) return false;
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* line = image.pixels + y * static_cast<size_t>(image.bytesPerLine);
      for (size_t x = 0; x < width; ++x)
        copy[y * width + x] = greyAt(image, line, static_cast<int32_t>(x));
    }
    // The grey copy has no padding, so the source's line length no longer applies.
    bytesPerLine = image.width;
    bytesPerPixel = 1;
  }
  bytes = copy;
  return true;
}

struct Progress {
  ProgressProc proc;
  void* context;
  int reported;
};

// recognize starts reported at -1 so that 0 gets through; repeated or falling percentages are
// dropped.
void report(Progress& progress, int percent) {
  percent = std::clamp(percent, 0, 100);
  if (!progress.proc || percent <= progress.reported) return;
  progress.reported = percent;
  progress.proc(progress.context, percent);
}

// cancel_this carries the Progress, as no cancel callback is set that would use it. Returning
// false asks nothing of Tesseract.
bool onProgress(tesseract::ETEXT_DESC* monitor, int, int, int, int) {
  report(*static_cast<Progress*>(monitor->cancel_this), monitor->progress);
  return false;
}

// Tesseract's own messages go nowhere: they are not the user's to read.
void quieten(tesseract::TessBaseAPI& api) { api.SetVariable("debug_file", "/dev/null"); }

}  // namespace

Recognizer* openRecognizer(const char* language, Failure& failure) noexcept {
  void* memory = vxAlloc(sizeof(Recognizer));
  if (!memory) {
    fail(failure, "out of memory");
    return nullptr;
  }
  Recognizer* recognizer = nullptr;
  try {
    recognizer = new (memory) Recognizer;
    // Set before Init so that loading is quiet, and again after it so that recognition is too,
    // whatever Init did to the variable.
    quieten(recognizer->api);
    if (recognizer->api.Init(nullptr, language) == 0) {
      quieten(recognizer->api);
      // The layout found as the tesseract command finds it: blocks and
      // columns, not the whole page taken as one block of lines.
      recognizer->api.SetPageSegMode(tesseract::PSM_AUTO);
      return recognizer;
    }
    fail(failure, "Tesseract cannot load the language \"%s\"", language);
  } catch (...) {
    fail(failure, "Tesseract failed to start");
  }
  // Once constructed, the recognizer is destroyed and freed by closeRecognizer. If its constructor
  // threw, the pointer is still null and the raw block is freed below instead.
  closeRecognizer(recognizer);
  if (!recognizer) vxFree(memory);
  return nullptr;
}

void closeRecognizer(Recognizer* recognizer) noexcept {
  if (!recognizer) return;
  try {
    // What End throws is swallowed, so the destructor and vxFree still run. The explicit
    // destructor matches the placement new in openRecognizer.
    recognizer->api.End();
  } catch (...) {
  }
  recognizer->~Recognizer();
  vxFree(recognizer);
}

char* recognize(Recognizer* recognizer, const OcrImage& image, const Region* region,
                ProgressProc progressProc, void* context, Failure& failure) noexcept {
  if (!isReadable(image)) {
    fail(failure, "an image of %d bits in %d samples cannot be recognised", image.bitsPerSample,
         image.samplesPerPixel);
    return nullptr;
  }
  Region area{0, 0, image.width, image.height};
  // Clips to the image: {-5, 10, 50, 900} on 100x200 pixels becomes {0, 10, 50, 200}. A region
  // wholly outside ends up with left >= right or top >= bottom.
  if (region)
    area = {std::max(region->left, 0), std::max(region->top, 0),
            std::min(region->right, image.width), std::min(region->bottom, image.height)};
  if (area.left >= area.right || area.top >= area.bottom) {
    fail(failure, "the region misses the image of %dx%d pixels", image.width, image.height);
    return nullptr;
  }
  const uint8_t* bytes = nullptr;
  int bytesPerPixel = 0, bytesPerLine = 0;
  uint8_t* copy = nullptr;
  if (!tesseractForm(image, bytes, bytesPerPixel, bytesPerLine, copy)) {
    fail(failure, "out of memory");
    return nullptr;
  }
  Progress progress{progressProc, context, -1};
  char* result = nullptr;
  try {
    tesseract::TessBaseAPI& api = recognizer->api;
    // SetImage comes first: it resets the rectangle, and the resolution applies to the image
    // already set. An unknown resolution is taken as 300.
    api.SetImage(bytes, image.width, image.height, bytesPerPixel, bytesPerLine);
    api.SetSourceResolution(image.resolution > 0 ? image.resolution : 300);
    api.SetRectangle(area.left, area.top, area.right - area.left, area.bottom - area.top);
    tesseract::ETEXT_DESC monitor;
    monitor.progress_callback2 = onProgress;
    monitor.cancel_this = &progress;
    report(progress, 0);
    if (api.Recognize(&monitor) != 0) {
      fail(failure, "Tesseract cannot recognise the image");
    } else {
      // Tesseract allocates this text with new[], so it is copied for the caller and released with
      // delete[]. A blank page gives an empty string, not null, and so counts as success.
      char* text = api.GetUTF8Text();
      const char* found = text ? text : "";
      size_t length = std::strlen(found);
      result = static_cast<char*>(vxAlloc(length + 1));
      if (result)
        std::memcpy(result, found, length + 1);
      else
        fail(failure, "out of memory");
      delete[] text;
    }
    // Drops the image and its results but keeps the language loaded for the next call.
    api.Clear();
  } catch (const std::bad_alloc&) {
    vxFree(result);
    result = nullptr;
    fail(failure, "out of memory");
  } catch (...) {
    vxFree(result);
    result = nullptr;
    fail(failure, "Tesseract failed to recognise the image");
  }
  vxFree(copy);
  if (result) report(progress, 100);
  return result;
}

}  // namespace vxocr
