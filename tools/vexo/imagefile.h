// Image files of the vexo tool: BMP and PNG to and from packed DIBs in global
// memory. Files are outside input: every size and offset is checked before
// it is used; a BMP file must hold its pixels before they are allocated, a
// PNG file (compressed) is held to the caller's pixel limit.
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
};

// A packed DIB with a 40-byte header, bottom line first, of 4, 8 or 24 bits
// (the depths the colour reduction takes): BMP files keep their depth and
// palette, PNG files are read as 24-bit colour (alpha is dropped). Null with
// `error` filled for anything else, or above `maxPixels` pixels.
VXHGLOBAL readImage(std::FILE* file, uint64_t maxPixels, FileError* error) noexcept;

// A BMP file of the DIB as it stands.
bool writeBmp(std::FILE* file, VXHGLOBAL dib, FileError* error) noexcept;

// A palette PNG of a 1-, 4- or 8-bit DIB with a 40-byte header.
bool writePng(std::FILE* file, VXHGLOBAL dib, FileError* error) noexcept;

// An RGB PNG of `rgb`: red, green, blue bytes, rows top first.
bool writeRgbPng(std::FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height,
                 FileError* error) noexcept;

} // namespace vexo::tool

#endif
