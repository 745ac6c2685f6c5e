// The first page of a job the private print service kept, decoded from its
// PWG raster with libcups, for tests that compare what was drawn.
#ifndef VEXO_TESTS_PRINTED_PAGE_H
#define VEXO_TESTS_PRINTED_PAGE_H

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexo::test {

// The pixels as RGB bytes, with the page's size; empty for a document that
// is no 24-bit raster.
struct PrintedPage {
  unsigned width = 0, height = 0, dpi = 0;
  std::vector<uint8_t> rgb;
  // 0xRRGGBB
  uint32_t at(unsigned x, unsigned y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

inline PrintedPage decodePrintedPage(const std::string& path) {
  PrintedPage page;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return page;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  if (raster && cupsRasterReadHeader2(raster, &header) && header.cupsBitsPerPixel == 24 &&
      header.cupsBytesPerLine == header.cupsWidth * 3) {
    std::vector<uint8_t> rgb(static_cast<size_t>(header.cupsWidth) * header.cupsHeight * 3);
    bool complete = true;
    for (unsigned y = 0; complete && y < header.cupsHeight; ++y)
      complete = cupsRasterReadPixels(raster,
                                      rgb.data() + static_cast<size_t>(y) * header.cupsBytesPerLine,
                                      header.cupsBytesPerLine) == header.cupsBytesPerLine;
    if (complete)
      page =
          PrintedPage{header.cupsWidth, header.cupsHeight, header.HWResolution[0], std::move(rgb)};
  }
  if (raster) cupsRasterClose(raster);
  close(fd);
  return page;
}

}  // namespace vexo::test

#endif
