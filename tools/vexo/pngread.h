// PNG files read into 24-bit pixels, here rather than by libpng: all the
// image data is gathered and inflated in one call (libdeflate), then each
// line is unfiltered and converted.
//
// What is taken: every colour type at depths of 1 to 8 bits, not
// interlaced. Colour is kept, alpha dropped, grey levels below 8 bits spread
// over 0..255 (a level times 255 / (2^depth - 1)), palette indexes past the
// palette black. A 16-bit or interlaced image is left to the caller
// (decodes() answers false) once its header has been read.
//
// What is checked, each before it is used:
//  - the chunks: the first is IHDR, every length at most 2^31 - 1, the CRC
//    of each critical chunk (IHDR, PLTE, IDAT, IEND; ancillary chunks are
//    skipped unread, as libpng does), no unknown critical chunk, at most one
//    PLTE and before the data (required for a palette image), the IDAT chunks
//    one after the other, IEND at the end (what follows it is not read);
//  - the header: its fields and their combinations as PNG defines them;
//  - the data: at most 9/8 of the image's lines, 16 bytes a line and 1 KiB
//    more (no encoder writes more: fixed codes take at most 9 bits a byte),
//    so a file cannot make the reader hold more than its header lets it;
//    inflating to exactly the image's lines, each with a filter of 0 to 4
//    (bytes after the end of the zlib stream are left).
// Each failure answers a reason for the user, and leaves the reader to be
// destroyed.
#ifndef VEXO_TOOLS_PNGREAD_H
#define VEXO_TOOLS_PNGREAD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vexo::tool {

struct PngHeader {
  uint32_t width, height;
  uint8_t depth, colorType, interlace;
};

class PngReader {
 public:
  // `stream` stands just past the signature and is read forward only;
  // `sizeHint` is what the whole file is thought to hold, 0 when unknown.
  PngReader(std::FILE* stream, uint64_t sizeHint) noexcept;
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Reads and checks the IHDR chunk: null, or why the file is refused.
  const char* readHeader() noexcept;
  const PngHeader& header() const noexcept { return header_; }
  // After readHeader: whether the pixels are read here.
  bool decodes() const noexcept { return header_.depth <= 8 && header_.interlace == 0; }
  // The IHDR chunk's 25 bytes as read (length, type, data, CRC), for a
  // reader that goes on from where this one stopped.
  const uint8_t* headerChunk() const noexcept { return headerChunk_; }

  // After readHeader, when decodes(): reads the rest of the file and
  // inflates the image data. Null, or why the file is refused.
  const char* inflate() noexcept;
  // After inflate: the pixels as 24-bit lines (blue, green, red), the last
  // line first, `line` bytes apart from `bits`. Null, or why the file is
  // refused (a line's filter).
  const char* writePixels(uint8_t* bits, uint64_t line) noexcept;

 private:
  struct Chunk {
    uint32_t length;
    uint32_t type;
  };
  const char* readChunkHeader(Chunk* chunk) noexcept;
  const char* readCrc(uint32_t crc) noexcept;  // of a critical chunk
  const char* readPalette(const Chunk& chunk) noexcept;
  const char* readData(const Chunk& chunk) noexcept;
  bool skip(uint32_t count) noexcept;
  void convertLine(const uint8_t* samples, uint8_t* out) const noexcept;

  std::FILE* stream_;
  uint64_t sizeHint_;
  PngHeader header_{};
  uint8_t headerChunk_[25] = {};
  unsigned channels_ = 0;
  size_t lineBytes_ = 0;  // of a line's samples, its filter byte aside
  uint64_t dataLimit_ = 0;
  uint8_t palette_[256][3] = {};  // black past the file's entries
  bool hasPalette_ = false;
  uint8_t* data_ = nullptr;  // the IDAT chunks' bytes, then the inflated lines
  size_t dataSize_ = 0, dataRoom_ = 0;
};

}  // namespace vexo::tool

#endif
