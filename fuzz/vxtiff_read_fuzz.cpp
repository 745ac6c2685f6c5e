// Arbitrary bytes as a TIFF file through the document engine's reader: every
// page it reaches (up to a few, the last first, so pages are reached out of
// order) with its tags, each read or refused with a reason, what is read
// well-formed and described alike without its pixels; and each copied as
// stored into a file that is then abandoned, or refused with a reason.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "engines/vxtiff/tiffpages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vxtiff;
  Diagnostics diagnostics;
  Reader* reader = openReaderOnBytes(data, size, diagnostics);
  if (!reader) {
    if (!diagnostics.error[0]) __builtin_trap();
    return 0;
  }
  const uint32_t tags[] = {65535, 32932, 34820, 33581, 270, 305, 700};
  int32_t pages = std::min(pageCount(reader), 4);
  char copyPath[64];
  std::snprintf(copyPath, sizeof copyPath, "/tmp/vxtiff_read_fuzz.%ld.tif",
                static_cast<long>(getpid()));
  Diagnostics opened;
  Writer* copy = openWriter(copyPath, opened);
  for (int32_t n = 0; n < pages; ++n) {
    int32_t i = (n + pages - 1) % pages;
    PageImage page{}, format{};
    PageTags kept{};
    bool described = readPageFormat(reader, i, format);
    if (!described && !readerDiagnostics(reader).error[0]) __builtin_trap();
    if (readPage(reader, i, &page, tags, std::size(tags), &kept)) {
      if (page.bytesPerLine != lineBytes(page.width, page.bitsPerSample, page.samplesPerPixel))
        __builtin_trap();
      if (!described || format.pixels || format.width != page.width ||
          format.height != page.height || format.bytesPerLine != page.bytesPerLine ||
          format.photometric != page.photometric)
        __builtin_trap();
      // Touch every pixel byte and tag value, for the sanitizers.
      uint8_t sum = 0;
      for (size_t b = 0; b < size_t(page.height) * size_t(page.bytesPerLine); ++b)
        sum = static_cast<uint8_t>(sum ^ page.pixels[b]);
      asm volatile("" : : "r"(sum));
      for (uint32_t t = 0; t < kept.count; ++t)
        if (kept.tags[t].count && !kept.tags[t].values) __builtin_trap();
    } else if (!readerDiagnostics(reader).error[0]) {
      __builtin_trap();
    }
    freePage(page);
    freeTags(kept);
    // A copy that fails leaves the writer fit only to be abandoned.
    if (copy && !copyPage(copy, reader, i, nullptr, tags, std::size(tags))) {
      if (!writerDiagnostics(copy).error[0]) __builtin_trap();
      abandonWriter(copy);
      copy = nullptr;
    }
  }
  abandonWriter(copy);
  closeReader(reader);
  return 0;
}
