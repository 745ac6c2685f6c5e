// Image files of the vexo tool: BMP and PNG to and from packed DIBs in global
// memory. Files are outside input: every size and offset is checked before
// it is used; a BMP file must hold its pixels before they are allocated, a
// PNG file (compressed) is held to the caller's limits on its header.
#ifndef VEXO_TOOLS_IMAGEFILE_H
#define VEXO_TOOLS_IMAGEFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <vexo/globalmem.h>

namespace vexo::tool {

// Why a read or write failed, for the user.
struct FileError {
  char text[256];
  bool unknownFormat;  // neither BMP nor PNG: a caller that takes more may say so
};

// The BMP depths a reader takes: bit d set for d bits per pixel.
constexpr uint32_t depthBit(unsigned bits) { return uint32_t{1} << bits; }
// Those of the colour reduction.
constexpr uint32_t kReducibleDepths = depthBit(4) | depthBit(8) | depthBit(24);
// Those of raw images.
constexpr uint32_t kRawImageDepths =
    depthBit(1) | depthBit(4) | depthBit(8) | depthBit(16) | depthBit(24);

// What a reader takes: checked on the file's header, before any pixel is
// allocated or decoded.
struct ImageLimits {
  uint64_t pixels;                     // width x height at most
  uint32_t depths = kReducibleDepths;  // the depths read
  // When not 0, the limits of the raw image the pixels go on into: each
  // side at most `side` pixels, and a line at most `lineBytes` bytes of
  // pixels (padding aside) at the depth read, or at `deepest` bits when
  // that is more.
  uint32_t side = 0;
  uint32_t lineBytes = 0;
  unsigned deepest = 0;
};

// A packed DIB with a 40-byte header, bottom line first, of one of the
// limits' depths: BMP files keep their depth and palette, PNG files are read
// as 24-bit colour (alpha is dropped). Null with `error` filled for anything
// else, or for an image beyond the limits. `file` is read from its start
// and must be seekable.
VXHGLOBAL readImage(std::FILE* file, const ImageLimits& limits, FileError* error) noexcept;

// readImage of a stream read from where it stands to its end, never
// seeking (standard input): no more is held than the image's header says it
// has, and what arrives is held as it arrives.
VXHGLOBAL readStreamImage(std::FILE* stream, const ImageLimits& limits, FileError* error) noexcept;

// A BMP file of the DIB as it stands.
bool writeBmp(std::FILE* file, VXHGLOBAL dib, FileError* error) noexcept;

// How hard a PNG's pixels are deflated.
enum PngCompression {
  kPngFast,  // zlib level 1: several times quicker, a few per cent larger
  kPngSmall  // zlib level 9
};

struct PngSettings {
  PngCompression compression = kPngFast;
  // Threads that deflate, the calling one included; 0 for the cores online.
  // At most 8. The file's bytes are the same for any count.
  unsigned threads = 0;
};

// A PNG of a 1-, 4- or 8-bit DIB with a 40-byte header: grey when its colour
// table is a grey ramp from black to white or from white to black (the
// image's values then stand for those greys), else with a palette; an RGB
// one of a 24-bit DIB. Indexed and grey lines are stored unfiltered, RGB
// lines each with the Sub or the Up filter, whichever leaves the smaller
// sum of magnitudes.
bool writePng(std::FILE* file, VXHGLOBAL dib, FileError* error,
              const PngSettings& settings = {}) noexcept;

// A PNG of width x height pixels 0x00RRGGBB (the top byte is not read), top
// line first: 8-bit grey when every pixel is grey, else RGB; the bytes
// writePng gives a DIB of them (8 bits over a grey ramp from black, or 24).
bool writePixelsPng(std::FILE* file, const uint32_t* pixels, uint32_t width, uint32_t height,
                    FileError* error, const PngSettings& settings = {}) noexcept;

// Files by name, for the commands. Each failure fills `error` with the whole
// reason, the file's name included ("cannot read 'a.bmp': ...").

// The output format a name asks for: false unless it ends in .bmp or .png
// (in any case) or is "-" (PNG); `png` tells which.
bool outputFormat(const char* path, bool* png) noexcept;

// readImage of the file at `path`; "-" is standard input, of which no more
// is held than the image's header says it has.
VXHGLOBAL readImageFile(const char* path, const ImageLimits& limits, FileError* error) noexcept;

// The DIB as a PNG or BMP file at `path`, which is replaced whole or left as
// it was; "-" is standard output.
bool writeImageFile(const char* path, VXHGLOBAL dib, bool png, FileError* error,
                    const PngSettings& settings = {}) noexcept;

// writePixelsPng into a file at `path`, as writeImageFile writes one.
bool writePixelsFile(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height,
                     FileError* error, const PngSettings& settings = {}) noexcept;

// Width x height of a DIB.
uint64_t pixelsOf(VXHGLOBAL dib) noexcept;

}  // namespace vexo::tool

#endif
