// BMP and PNG files to and from packed DIBs.
//
// libpng reports errors by longjmp: each step that may fail runs in a
// function of its own that holds the setjmp and nothing that needs cleaning
// up, while its caller owns the libpng structures and the DIB.
#include "tools/vexo/imagefile.h"

#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include <vexo/ascii.h>
#include <vexo/files.h>
#include <vexo/host.h>
#include <vexo/imaging.h>

namespace vexo::tool {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

// Each fills the error: fail answers false, noImage null.
__attribute__((format(printf, 2, 3))) bool fail(FileError* error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(error->text, sizeof error->text, format, args);
  va_end(args);
  return false;
}
__attribute__((format(printf, 2, 3))) std::nullptr_t noImage(FileError* error, const char* format,
                                                             ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(error->text, sizeof error->text, format, args);
  va_end(args);
  return nullptr;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | uint32_t{le16(p + 2)} << 16; }
int32_t le32s(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

uint64_t lineBytes(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

// Pixels are read into a block made for them. A large one asks for huge
// pages before its first touch: in small ones, reading costs a page fault
// every four kilobytes.
void preferHugePages(void* bits, uint64_t size) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  uintptr_t first = (reinterpret_cast<uintptr_t>(bits) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t last = (reinterpret_cast<uintptr_t>(bits) + size) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool readExact(std::FILE* file, void* buffer, size_t size) {
  return std::fread(buffer, 1, size, file) == size;
}

bool supportedDepth(unsigned bits, uint32_t depths, FileError* error) {
  if (bits < 32 && depths & depthBit(bits)) return true;
  if (depths == kReducibleDepths)
    return fail(error, "%u-bit images cannot be reduced (4-, 8- and 24-bit images can)", bits);
  return fail(error, "%u-bit images are not supported (1-, 4-, 8-, 16- and 24-bit images are)",
              bits);
}

// ---- BMP ----

struct BmpHeader {
  uint32_t offBits;
  uint32_t headerSize;
  int64_t width, height;
  unsigned bits;
  uint32_t compression, colorsUsed;
  int32_t xPelsPerMeter, yPelsPerMeter;
  unsigned entrySize; // bytes of a colour-table entry
};

bool readBmpHeader(std::FILE* file, BmpHeader* h, FileError* error) {
  uint8_t bytes[kFileHeaderSize + 124];
  if (!readExact(file, bytes, kFileHeaderSize + 4)) return fail(error, "truncated BMP file");
  h->offBits = le32(bytes + 10);
  h->headerSize = le32(bytes + kFileHeaderSize);
  // The core form, the 40-byte form and its longer successors.
  const uint32_t known[] = {12, 40, 52, 56, 108, 124};
  if (std::find(std::begin(known), std::end(known), h->headerSize) == std::end(known))
    return fail(error, "unsupported BMP header of %u bytes", h->headerSize);
  uint8_t* info = bytes + kFileHeaderSize;
  if (!readExact(file, info + 4, h->headerSize - 4)) return fail(error, "truncated BMP file");
  if (h->headerSize == 12) {
    h->width = le16(info + 4);
    h->height = le16(info + 6);
    h->bits = le16(info + 10);
    h->entrySize = 3;
  } else {
    h->width = le32s(info + 4);
    h->height = le32s(info + 8);
    h->bits = le16(info + 14);
    h->compression = le32(info + 16);
    h->xPelsPerMeter = le32s(info + 24);
    h->yPelsPerMeter = le32s(info + 28);
    h->colorsUsed = le32(info + 32);
    h->entrySize = 4;
  }
  return true;
}

VXHGLOBAL readBmp(std::FILE* file, uint64_t fileSize, uint64_t maxPixels, uint32_t depths,
                  FileError* error) {
  BmpHeader h{};
  if (!readBmpHeader(file, &h, error) || !supportedDepth(h.bits, depths, error)) return nullptr;
  if (h.compression != 0) return noImage(error, "compressed BMP files are not supported");
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
    return noImage(error, "bad image size %lld x %lld", static_cast<long long>(h.width),
                   static_cast<long long>(h.height));
  bool topDown = h.height < 0;
  uint64_t rows = static_cast<uint64_t>(topDown ? -h.height : h.height);
  uint64_t width = static_cast<uint64_t>(h.width);
  if (width * rows > maxPixels)
    return noImage(error, "image too large (%llu x %llu pixels)",
                   static_cast<unsigned long long>(width), static_cast<unsigned long long>(rows));
  uint32_t entries = 0;
  if (h.bits <= 8) {
    uint32_t most = 1u << h.bits;
    if (h.colorsUsed > most)
      return noImage(error, "colour table of %u entries for %u bits", h.colorsUsed, h.bits);
    entries = h.colorsUsed ? h.colorsUsed : most;
  }
  uint64_t tableEnd = kFileHeaderSize + h.headerSize + uint64_t{entries} * h.entrySize;
  uint64_t line = lineBytes(width, h.bits);
  if (h.offBits < tableEnd) return noImage(error, "bad pixel offset %u", h.offBits);
  if (h.offBits + line * rows > fileSize) return noImage(error, "truncated BMP file");

  uint8_t table[256 * 4];
  if (!readExact(file, table, entries * h.entrySize)) return noImage(error, "truncated BMP file");
  VXHGLOBAL dib = vxDIBCreate(static_cast<int32_t>(width), static_cast<int32_t>(rows),
                              static_cast<uint16_t>(h.bits));
  if (!dib) return noImage(error, "out of memory");
  bool read;
  {
    vx::LockedBlock locked(dib);
    uint8_t* bytes = locked.bytes();
    // A 16-bit DIB is made in a block sized for 24 bits: it is only larger.
    put16(bytes + 14, h.bits);
    put32(bytes + 24, static_cast<uint32_t>(h.xPelsPerMeter));
    put32(bytes + 28, static_cast<uint32_t>(h.yPelsPerMeter));
    for (uint32_t i = 0; i < entries; ++i) // blue, green, red (, reserved)
      std::memcpy(bytes + kInfoHeaderSize + 4 * i, table + h.entrySize * i, 3);
    uint8_t* bits = static_cast<uint8_t*>(vxDIBFindBits(bytes));
    preferHugePages(bits, line * rows);
    read = std::fseek(file, static_cast<long>(h.offBits), SEEK_SET) == 0;
    // Bottom-up lines are the DIB's own order: one read takes them all.
    if (read && !topDown) read = readExact(file, bits, line * rows);
    for (uint64_t i = 0; read && topDown && i < rows; ++i)
      read = readExact(file, bits + line * (rows - 1 - i), line);
  }
  if (!read) {
    vxGlobalFree(dib);
    return noImage(error, "truncated BMP file");
  }
  return dib;
}

// ---- PNG ----

void onPngError(png_structp png, png_const_charp message) {
  fail(static_cast<FileError*>(png_get_error_ptr(png)), "PNG error: %s", message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

struct PngRead {
  uint64_t maxPixels;
  FileError* error;
  VXHGLOBAL dib; // owned by the caller of decodePng
};

bool decodePng(png_structp png, png_infop info, PngRead* read) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (uint64_t{width} * height > read->maxPixels)
    return fail(read->error, "image too large (%u x %u pixels)", width, height);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{width} * 3)
    return fail(read->error, "unexpected PNG pixel layout");
  read->dib = vxDIBCreate(static_cast<int32_t>(width), static_cast<int32_t>(height), 24);
  if (!read->dib) return fail(read->error, "out of memory");
  vx::LockedBlock locked(read->dib);
  auto* bits = static_cast<uint8_t*>(vxDIBFindBits(locked.bytes()));
  uint64_t line = lineBytes(width, 24);
  preferHugePages(bits, line * height);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, bits + line * (height - 1 - y), nullptr);
  png_read_end(png, nullptr);
  return true;
}

VXHGLOBAL readPng(std::FILE* file, uint64_t maxPixels, FileError* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return noImage(error, "out of memory");
  }
  png_init_io(png, file);
  // Only the pixels matter here. libpng allocates an ancillary chunk (text,
  // profiles) at the length it claims before its bytes arrive, so a short
  // file could ask for gigabytes: every chunk but those that make up the
  // image is skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  PngRead read{maxPixels, error, nullptr};
  bool decoded = decodePng(png, info, &read);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!decoded && read.dib) {
    vxGlobalFree(read.dib);
    read.dib = nullptr;
  }
  return read.dib;
}

struct PngWrite {
  const uint8_t* dib; // a checked 1-, 4-, 8- or 24-bit DIB
  uint32_t width, height;
  unsigned bits;
};

bool encodePng(png_structp png, png_infop info, const PngWrite* write) {
  if (setjmp(png_jmpbuf(png))) return false;
  bool colour = write->bits == 24;
  png_set_IHDR(png, info, write->width, write->height, colour ? 8 : static_cast<int>(write->bits),
               colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  int entries = colour ? 0 : 1 << write->bits;
  if (colour) {
    png_write_info(png, info);
    png_set_bgr(png); // a DIB's order
  } else {
    png_color palette[256];
    for (int i = 0; i < entries; ++i) {
      const uint8_t* quad = write->dib + kInfoHeaderSize + 4 * i;
      palette[i] = png_color{quad[2], quad[1], quad[0]};
    }
    png_set_PLTE(png, info, palette, entries);
    png_set_filter(png, 0, PNG_FILTER_NONE); // the usual choice for palette images
    png_write_info(png, info);
  }
  const uint8_t* bits = write->dib + kInfoHeaderSize + 4 * entries;
  uint64_t line = lineBytes(write->width, write->bits);
  for (uint32_t y = 0; y < write->height; ++y)
    png_write_row(png, bits + line * (write->height - 1 - y));
  png_write_end(png, info);
  return true;
}

} // namespace

VXHGLOBAL readImage(std::FILE* file, uint64_t maxPixels, FileError* error,
                    uint32_t depths) noexcept {
  uint8_t signature[8];
  if (std::fseek(file, 0, SEEK_END) != 0) return noImage(error, "not a regular file");
  long fileSize = std::ftell(file);
  std::rewind(file);
  if (fileSize < 0 || !readExact(file, signature, sizeof signature))
    return noImage(error, "not a BMP or PNG file");
  std::rewind(file);
  if (signature[0] == 'B' && signature[1] == 'M')
    return readBmp(file, static_cast<uint64_t>(fileSize), maxPixels, depths, error);
  if (std::memcmp(signature, kPngSignature, sizeof signature) == 0)
    return readPng(file, maxPixels, error);
  return noImage(error, "not a BMP or PNG file");
}

bool writeBmp(std::FILE* file, VXHGLOBAL dib, FileError* error) noexcept {
  size_t size = vxGlobalSize(dib);
  vx::LockedBlock locked(dib);
  if (!locked.bytes() || size < kInfoHeaderSize || size > UINT32_MAX - kFileHeaderSize)
    return fail(error, "no image to write");
  uint8_t header[kFileHeaderSize] = {'B', 'M'};
  put32(header + 2, static_cast<uint32_t>(kFileHeaderSize + size));
  put32(header + 10, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize +
                                           vxDIBColorTableSize(locked.bytes())));
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header ||
      std::fwrite(locked.bytes(), 1, size, file) != size)
    return fail(error, "%s", std::strerror(errno));
  return true;
}

bool writePng(std::FILE* file, VXHGLOBAL dib, FileError* error) noexcept {
  size_t size = vxGlobalSize(dib);
  vx::LockedBlock locked(dib);
  const uint8_t* bytes = locked.bytes();
  if (!bytes || size < kInfoHeaderSize || le32(bytes) != kInfoHeaderSize)
    return fail(error, "no image to write");
  PngWrite write{bytes, le32(bytes + 4), le32(bytes + 8), le16(bytes + 14)};
  if (write.bits != 1 && write.bits != 4 && write.bits != 8 && write.bits != 24)
    return fail(error, "only 1-, 4-, 8- and 24-bit images are written as PNG");
  bool sized =
      write.width > 0 && write.width <= INT32_MAX && write.height > 0 && write.height <= INT32_MAX;
  uint64_t needed = kInfoHeaderSize + (write.bits == 24 ? 0 : 4u << write.bits) +
                    lineBytes(write.width, write.bits) * uint64_t{write.height};
  if (!sized || needed > size) return fail(error, "no image to write");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail(error, "out of memory");
  }
  png_init_io(png, file);
  bool encoded = encodePng(png, info, &write);
  png_destroy_write_struct(&png, &info);
  return encoded;
}

namespace {
bool isStandard(const char* path) { return std::strcmp(path, "-") == 0; }

// Standard input read whole into a block of the allocator (the reader
// seeks), at most `limit` bytes; null with `error` filled.
char* readStandardInput(size_t limit, size_t* size, FileError* error) {
  char* held = nullptr;
  size_t used = 0, room = 0;
  for (;;) {
    if (used == room) {
      room = room ? room * 2 : 65536;
      auto* grown = static_cast<char*>(vxRealloc(held, room));
      if (!grown) {
        vxFree(held);
        noImage(error, "cannot read standard input: out of memory");
        return nullptr;
      }
      held = grown;
    }
    size_t got = std::fread(held + used, 1, room - used, stdin);
    used += got;
    if (got == 0 || used > limit) break;
  }
  const char* cause = std::ferror(stdin) ? std::strerror(errno)
                      : used == 0        ? "it is empty"
                      : used > limit     ? "larger than any image the reader takes"
                                         : nullptr;
  if (cause) {
    vxFree(held);
    noImage(error, "cannot read standard input: %s", cause);
    return nullptr;
  }
  *size = used;
  return held;
}
} // namespace

bool outputFormat(const char* path, bool* png) noexcept {
  auto endsWith = [path](const char* suffix) {
    size_t length = std::strlen(path), suffixLength = std::strlen(suffix);
    return length >= suffixLength && vxAsciiCompareNoCase(path + length - suffixLength, suffix) == 0;
  };
  *png = isStandard(path) || endsWith(".png");
  return *png || endsWith(".bmp");
}

VXHGLOBAL readImageFile(const char* path, uint64_t maxPixels, uint32_t depths,
                        FileError* error) noexcept {
  char* held = nullptr;
  size_t size = 0;
  if (isStandard(path) && !(held = readStandardInput(maxPixels * 4 + 65536, &size, error)))
    return nullptr;
  std::FILE* in = held ? fmemopen(held, size, "rb") : vxOpenRegularFile(path);
  if (!in) {
    vxFree(held);
    return noImage(error, "cannot read '%s': %s", path, vxFileErrorText(errno));
  }
  FileError reason{};
  VXHGLOBAL dib = readImage(in, maxPixels, &reason, depths);
  std::fclose(in);
  vxFree(held);
  if (!dib) return noImage(error, "'%s': %s", path, reason.text);
  return dib;
}

bool writeImageFile(const char* path, VXHGLOBAL dib, bool png, FileError* error) noexcept {
  if (isStandard(path)) {
    FileError reason{};
    bool written = png ? writePng(stdout, dib, &reason) : writeBmp(stdout, dib, &reason);
    if (written && std::fflush(stdout) != 0) {
      std::snprintf(reason.text, sizeof reason.text, "%s", std::strerror(errno));
      written = false;
    }
    return written || fail(error, "cannot write standard output: %s", reason.text);
  }
  VxReplacement* replacement = nullptr;
  std::FILE* file = vxReplaceBegin(path, &replacement);
  if (!file) return fail(error, "cannot write '%s': %s", path, std::strerror(errno));
  FileError reason{};
  bool written = png ? writePng(file, dib, &reason) : writeBmp(file, dib, &reason);
  if (!vxReplaceEnd(replacement, written) && written) {
    std::snprintf(reason.text, sizeof reason.text, "%s", std::strerror(errno));
    written = false;
  }
  return written || fail(error, "cannot write '%s': %s", path, reason.text);
}

uint64_t pixelsOf(VXHGLOBAL dib) noexcept {
  VxBitmapInfoHeader header;
  std::memcpy(&header, vxGlobalLock(dib), sizeof header);
  vxGlobalUnlock(dib);
  return uint64_t(header.biWidth) * uint64_t(header.biHeight);
}

} // namespace vexo::tool
