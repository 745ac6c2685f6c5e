// BMP and PNG files to and from packed DIBs.
//
// PNG files are read by pngread.h, and by libpng the 16-bit and interlaced
// ones it leaves; libpng reports errors by longjmp: each step that may fail
// runs in a function of its own that holds the setjmp and nothing that needs
// cleaning up, while its caller owns the libpng structures and the DIB. PNG
// files are written here, with zlib.
#include "tools/vexo/imagefile.h"

#include <png.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include <vexo/ascii.h>
#include <vexo/files.h>
#include <vexo/host.h>
#include <vexo/imaging.h>

#include "tools/vexo/pages.h"
#include "tools/vexo/pngread.h"

namespace vexo::tool {
namespace {

// Converts between image files and packed DIBs: a 40-byte header, the colour table, then lines
// stored bottom first and padded to four bytes. readImageFile opens a path or buffers standard
// input, and readImage picks the BMP or PNG reader by the leading bytes, not by the name.
// writeImageFile sends a DIB to the BMP or PNG writer and finishes the output. Inner functions
// describe a failure in a FileError, and the two outer ones put the path in front of it. A DIB
// that is returned belongs to the caller.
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

std::nullptr_t unknownFormat(FileError* error) {
  error->unknownFormat = true;
  return noImage(error, "not a BMP or PNG file");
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
void put32be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Rounds a line up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// units, so 16 bytes. The 64-bit arguments keep the product from wrapping for 32-bit widths.
uint64_t lineBytes(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

bool readExact(std::FILE* file, void* buffer, size_t size) {
  return std::fread(buffer, 1, size, file) == size;
}

bool supportedDepth(unsigned bits, uint32_t depths, FileError* error) {
  // The depth comes from the file and may be as large as 65535, so it is bounded before depthBit
  // sees it.
  if (bits < 32 && depths & depthBit(bits)) return true;
  if (depths == kReducibleDepths)
    return fail(error, "%u-bit images cannot be reduced (4-, 8- and 24-bit images can)", bits);
  return fail(error, "%u-bit images are not supported (1-, 4-, 8-, 16- and 24-bit images are)",
              bits);
}

// A width x height image of `bits` bits per pixel within the limits; each
// refusal names the limit.
bool withinLimits(uint64_t width, uint64_t height, unsigned bits, const ImageLimits& limits,
                  FileError* error) {
  using ull = unsigned long long;
  if (width * height > limits.pixels)
    return fail(error, "image too large (%llu x %llu pixels; at most %llu pixels)", ull(width),
                ull(height), ull(limits.pixels));
  if (limits.side && (width > limits.side || height > limits.side))
    return fail(error, "image too large (%llu x %llu pixels; each side at most %u)", ull(width),
                ull(height), limits.side);
  unsigned deepest = std::max(bits, limits.deepest);
  if (limits.lineBytes && (width * deepest + 7) / 8 > limits.lineBytes)
    return fail(error, "image too wide (%llu pixels at %u bits; at most %llu at that depth)",
                ull(width), deepest, ull(uint64_t{limits.lineBytes} * 8 / deepest));
  return true;
}

// ---- BMP ----

struct BmpHeader {
  uint32_t offBits;
  uint32_t headerSize;
  int64_t width, height;
  unsigned bits;
  uint32_t compression, colorsUsed;
  int32_t xPelsPerMeter, yPelsPerMeter;
  unsigned entrySize;  // bytes of a colour-table entry
};

bool readBmpHeader(std::FILE* file, BmpHeader* h, FileError* error) {
  // Room for the longest header in the list below. The second read relies on the size having been
  // matched against that list first.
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
  // The core form has unsigned 16-bit sizes and three-byte colours. Its missing fields keep the
  // zeros the caller set, which later read as uncompressed and a full colour table.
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

// Where the parts of a BMP file lie, from its header.
struct BmpLayout {
  uint64_t width, rows, line;  // line: bytes of a stored line
  bool topDown;
  uint32_t entries;    // of the colour table
  uint64_t tableEnd;   // where the colour table ends
  uint64_t pixelsEnd;  // what the file must hold
};

// Every field of the header checked, sizes within the limits; the file's own
// size is the caller's to check against pixelsEnd.
bool layOutBmp(const BmpHeader& h, const ImageLimits& limits, BmpLayout* layout, FileError* error) {
  if (!supportedDepth(h.bits, limits.depths, error)) return false;
  if (h.compression != 0) return fail(error, "compressed BMP files are not supported");
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
    return fail(error, "bad image size %lld x %lld", static_cast<long long>(h.width),
                static_cast<long long>(h.height));
  layout->topDown = h.height < 0;
  layout->rows = static_cast<uint64_t>(layout->topDown ? -h.height : h.height);
  layout->width = static_cast<uint64_t>(h.width);
  if (!withinLimits(layout->width, layout->rows, h.bits, limits, error)) return false;
  layout->entries = 0;
  if (h.bits <= 8) {
    uint32_t most = 1u << h.bits;
    if (h.colorsUsed > most)
      return fail(error, "colour table of %u entries for %u bits", h.colorsUsed, h.bits);
    layout->entries = h.colorsUsed ? h.colorsUsed : most;
  }
  layout->tableEnd = kFileHeaderSize + h.headerSize + uint64_t{layout->entries} * h.entrySize;
  layout->line = lineBytes(layout->width, h.bits);
  if (h.offBits < layout->tableEnd) return fail(error, "bad pixel offset %u", h.offBits);
  layout->pixelsEnd = h.offBits + layout->line * layout->rows;
  return true;
}

VXHGLOBAL readBmp(std::FILE* file, uint64_t fileSize, const ImageLimits& limits, FileError* error) {
  BmpHeader h{};
  BmpLayout layout{};
  if (!readBmpHeader(file, &h, error) || !layOutBmp(h, limits, &layout, error)) return nullptr;
  if (layout.pixelsEnd > fileSize) return noImage(error, "truncated BMP file");
  uint64_t line = layout.line, rows = layout.rows;

  uint8_t table[256 * 4];
  if (!readExact(file, table, layout.entries * h.entrySize))
    return noImage(error, "truncated BMP file");
  VXHGLOBAL dib = vxDIBCreate(static_cast<int32_t>(layout.width), static_cast<int32_t>(rows),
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
    for (uint32_t i = 0; i < layout.entries; ++i)  // blue, green, red (, reserved)
      std::memcpy(bytes + kInfoHeaderSize + 4 * i, table + h.entrySize * i, 3);
    uint8_t* bits = static_cast<uint8_t*>(vxDIBFindBits(bytes));
    preferHugePages(bits, line * rows);
    read = std::fseek(file, static_cast<long>(h.offBits), SEEK_SET) == 0;
    // Bottom-up lines are the DIB's own order: one read takes them all.
    if (read && !layout.topDown) read = readExact(file, bits, line * rows);
    for (uint64_t i = 0; read && layout.topDown && i < rows; ++i)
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
  // The error pointer is the FileError given when the libpng structure was created. The text must
  // be stored before the jump, and libpng does not allow this handler to return.
  fail(static_cast<FileError*>(png_get_error_ptr(png)), "PNG error: %s", message);
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings on standard error.
void onPngWarning(png_structp, png_const_charp) {}

struct PngRead {
  const ImageLimits* limits;
  FileError* error;
  VXHGLOBAL dib;  // owned by the caller of decodePng
};

// libpng reads on from the header chunk the caller holds, then the file.
struct HeldHeader {
  const uint8_t* bytes;
  size_t left;
  std::FILE* file;
};

void readOnFromHeader(png_structp png, png_bytep data, size_t length) {
  auto* held = static_cast<HeldHeader*>(png_get_io_ptr(png));
  size_t given = std::min(length, held->left);
  std::memcpy(data, held->bytes, given);
  held->bytes += given;
  held->left -= given;
  if (given < length && !readExact(held->file, data + given, length - given))
    png_error(png, "truncated file");
}

bool decodePng(png_structp png, png_infop info, PngRead* read) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!withinLimits(width, height, 24, *read->limits, read->error)) return false;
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

// The image of a PNG file by libpng, `header` being the 25 bytes of its
// header chunk, already read from `file`.
VXHGLOBAL readPngByLibpng(std::FILE* file, const uint8_t* header, const ImageLimits& limits,
                          FileError* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return noImage(error, "out of memory");
  }
  HeldHeader held{header, 25, file};
  png_set_read_fn(png, &held, readOnFromHeader);
  png_set_sig_bytes(png, sizeof kPngSignature);
  // Only the pixels matter here. libpng allocates an ancillary chunk (text,
  // profiles) at the length it claims before its bytes arrive, so a short
  // file could ask for gigabytes: every chunk but those that make up the
  // image is skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  PngRead read{&limits, error, nullptr};
  bool decoded = decodePng(png, info, &read);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!decoded && read.dib) {
    vxGlobalFree(read.dib);
    read.dib = nullptr;
  }
  return read.dib;
}

// `file` stands past the signature; `sizeHint`: the file's size, 0 when
// unknown. The image's data is held and inflated before the DIB is made, so
// the compressed bytes are let go first.
VXHGLOBAL readPng(std::FILE* file, uint64_t sizeHint, const ImageLimits& limits, FileError* error) {
  PngReader reader(file, sizeHint);
  if (const char* why = reader.readHeader()) return noImage(error, "PNG error: %s", why);
  const PngHeader& header = reader.header();
  if (!withinLimits(header.width, header.height, 24, limits, error)) return nullptr;
  if (!reader.decodes()) return readPngByLibpng(file, reader.headerChunk(), limits, error);
  if (const char* why = reader.inflate()) return noImage(error, "PNG error: %s", why);
  VXHGLOBAL dib =
      vxDIBCreate(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), 24);
  if (!dib) return noImage(error, "out of memory");
  const char* why;
  {
    vx::LockedBlock locked(dib);
    auto* bits = static_cast<uint8_t*>(vxDIBFindBits(locked.bytes()));
    uint64_t line = lineBytes(header.width, 24);
    preferHugePages(bits, line * header.height);
    why = reader.writePixels(bits, line);
  }
  if (!why) return dib;
  vxGlobalFree(dib);
  return noImage(error, "PNG error: %s", why);
}

// ---- PNG writing ----
//
// The file is written here, not by libpng: its lines are cut into groups of
// about kGroupBytes (by the image's size alone), each filtered and deflated
// on its own by whichever thread takes it, with the 32 KiB of lines before
// it as its dictionary. A group but the last ends in a sync flush, so the
// groups in order make one zlib stream; its Adler-32 is combined from theirs.
// The bytes are thus those of one thread.

constexpr size_t kGroupBytes = size_t{1} << 20;
constexpr unsigned kMaxWriteThreads = 8;
constexpr size_t kWindow = 32768;

enum PngKind { kPalette, kGreyUp, kGreyDown, kColor };

// The lines come from a DIB, or from 0x00RRGGBB pixels (grey or colour).
struct PngImage {
  const uint8_t* bits;   // the DIB's, bottom line first; or
  const uint32_t* xrgb;  // pixels, top line first, `width` a line
  uint32_t width, height;
  unsigned bitCount;
  PngKind kind;
  uint64_t dibLine;  // bytes of a DIB line
  size_t pngLine;    // bytes of a PNG line's samples
  uint32_t groupRows;
  uint32_t groups;
  int level;
  unsigned threads;
};

// Grey ramps of 2^bits levels, up (index 0 black) or down, are written grey.
PngKind kindOf(const uint8_t* dib, unsigned bits) {
  if (bits == 24) return kColor;
  uint32_t entries = 1u << bits, step = 255 / (entries - 1);
  bool up = true, down = true;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* quad = dib + kInfoHeaderSize + 4 * i;
    bool grey = quad[0] == quad[1] && quad[1] == quad[2];
    up = up && grey && quad[0] == i * step;
    down = down && grey && quad[0] == 255 - i * step;
  }
  return up ? kGreyUp : down ? kGreyDown : kPalette;
}

// PNG line y's samples (RGB order, grey levels) into `out`.
void samplesOf(const PngImage& image, uint32_t y, uint8_t* out) {
  if (image.xrgb) {
    const uint32_t* pixels = image.xrgb + size_t{image.width} * y;
    if (image.kind != kColor) {  // every pixel grey: any channel is its level
      for (uint32_t x = 0; x < image.width; ++x) out[x] = static_cast<uint8_t>(pixels[x]);
      return;
    }
    for (uint32_t x = 0; x < image.width; ++x) {
      out[3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
      out[3 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(pixels[x]);
    }
    return;
  }
  const uint8_t* line = image.bits + image.dibLine * (image.height - 1 - y);
  if (image.kind == kColor) {
    for (uint32_t x = 0; x < image.width; ++x) {
      out[3 * x] = line[3 * x + 2];
      out[3 * x + 1] = line[3 * x + 1];
      out[3 * x + 2] = line[3 * x];
    }
  } else if (image.kind == kGreyDown) {  // index i stands for level top - i
    for (size_t i = 0; i < image.pngLine; ++i) out[i] = static_cast<uint8_t>(~line[i]);
  } else {
    std::memcpy(out, line, image.pngLine);
  }
}

// Line y filtered into out (its filter byte first); `above` holds line y - 1's
// samples (zeros for the first), `samples` line y's.
void filterLine(const PngImage& image, const uint8_t* above, const uint8_t* samples, uint8_t* out) {
  size_t n = image.pngLine;
  if (image.kind != kColor) {
    out[0] = 0;
    std::memcpy(out + 1, samples, n);
    return;
  }
  uint64_t subCost = 0, upCost = 0;
  auto magnitude = [](uint8_t v) { return v < 128 ? v : 256u - v; };
  for (size_t i = 0; i < n; ++i) {
    subCost += magnitude(static_cast<uint8_t>(samples[i] - (i >= 3 ? samples[i - 3] : 0)));
    upCost += magnitude(static_cast<uint8_t>(samples[i] - above[i]));
  }
  bool sub = subCost <= upCost;
  out[0] = sub ? 1 : 2;
  for (size_t i = 0; i < n; ++i)
    out[1 + i] =
        static_cast<uint8_t>(samples[i] - (sub ? (i >= 3 ? samples[i - 3] : 0) : above[i]));
}

struct Group {
  uint8_t* bytes = nullptr;  // deflated
  size_t size = 0;
  uLong adler = 1;
  size_t rawSize = 0;
  bool failed = false;
};

struct GroupWork {
  const PngImage* image;
  Group* groups;
  pthread_mutex_t mutex;
  uint32_t next;  // under the mutex
};

// Runs deflate over what `z` holds with `flush`, growing the group's bytes
// as the output needs; false without memory or when zlib fails.
bool deflateInto(z_stream& z, Group& group, size_t& room, int flush) {
  for (;;) {
    if (z.avail_out == 0) {
      size_t grown = room * 2;
      auto* bigger = static_cast<uint8_t*>(vxRealloc(group.bytes, grown));
      if (!bigger) return false;
      group.bytes = bigger;
      z.next_out = bigger + room;
      z.avail_out = static_cast<uInt>(grown - room);
      room = grown;
    }
    int result = deflate(&z, flush);
    if (flush == Z_FINISH && result == Z_STREAM_END) return true;
    // Z_BUF_ERROR: no progress, which only more room may bring.
    if (result != Z_OK && (result != Z_BUF_ERROR || (flush == Z_FINISH && z.avail_out > 0)))
      return false;
    // Done once the input is taken and the output had room to spare.
    if (flush != Z_FINISH && z.avail_in == 0 && z.avail_out > 0) return true;
  }
}

// Deflates group g, line by line (its lines are never held whole: a line and
// the dictionary's 32 KiB); failed set when memory ran short.
void deflateGroup(const PngImage& image, uint32_t g, Group& group) {
  uint32_t first = g * image.groupRows;
  uint32_t last = std::min(image.height, first + image.groupRows);
  size_t filtered = image.pngLine + 1;
  // Lines before the group, as the dictionary: their filtered bytes.
  uint32_t before = first == 0 ? 0
                               : static_cast<uint32_t>(std::min<uint64_t>(
                                     first, (kWindow + filtered - 1) / filtered + 1));
  size_t rawSize = filtered * (last - first), dictionarySize = filtered * before;
  // The dictionary's lines, then room for one filtered line.
  auto* raw = static_cast<uint8_t*>(vxAlloc(dictionarySize + filtered));
  auto* lines = static_cast<uint8_t*>(vxAllocZero(2 * image.pngLine));
  z_stream z{};
  bool ok = raw && lines &&
            deflateInit2(&z, image.level, Z_DEFLATED, -15, 9,
                         image.kind == kColor ? Z_FILTERED : Z_DEFAULT_STRATEGY) == Z_OK;
  uint8_t* above = lines;
  uint8_t* samples = lines + (lines ? image.pngLine : 0);
  uint32_t start = first - before;
  if (ok) {
    if (start > 0) samplesOf(image, start - 1, above);
    for (uint32_t y = start; y < first; ++y) {
      samplesOf(image, y, samples);
      filterLine(image, above, samples, raw + filtered * (y - start));
      std::swap(above, samples);
    }
    const uint8_t* dictionary = raw + (dictionarySize > kWindow ? dictionarySize - kWindow : 0);
    if (dictionarySize)
      ok = deflateSetDictionary(&z, dictionary,
                                static_cast<uInt>(raw + dictionarySize - dictionary)) == Z_OK;
  }
  // A first guess at the deflated size; it grows when the lines need more.
  size_t room = ok ? deflateBound(&z, rawSize) / 4 + 64 : 0;
  group.bytes = ok ? static_cast<uint8_t*>(vxAlloc(room)) : nullptr;
  ok = ok && group.bytes;
  if (ok) {
    z.next_out = group.bytes;
    z.avail_out = static_cast<uInt>(room);
    group.adler = 1;
    uint8_t* line = raw + dictionarySize;
    for (uint32_t y = first; ok && y < last; ++y) {
      samplesOf(image, y, samples);
      filterLine(image, above, samples, line);
      std::swap(above, samples);
      group.adler = adler32(group.adler, line, static_cast<uInt>(filtered));
      z.next_in = line;
      z.avail_in = static_cast<uInt>(filtered);
      ok = deflateInto(z, group, room, Z_NO_FLUSH);
    }
    ok = ok && deflateInto(z, group, room, g + 1 == image.groups ? Z_FINISH : Z_SYNC_FLUSH);
    group.size = room - z.avail_out;
    group.rawSize = rawSize;
    // Only the deflated bytes are kept until the file is written.
    if (ok && group.size > 0)
      if (auto* fitted = static_cast<uint8_t*>(vxRealloc(group.bytes, group.size)))
        group.bytes = fitted;
  }
  group.failed = !ok;
  if (raw && lines) deflateEnd(&z);
  vxFree(raw);
  vxFree(lines);
}

void* deflateGroups(void* argument) {
  auto& work = *static_cast<GroupWork*>(argument);
  for (;;) {
    pthread_mutex_lock(&work.mutex);
    uint32_t g = work.next < work.image->groups ? work.next++ : work.image->groups;
    pthread_mutex_unlock(&work.mutex);
    if (g == work.image->groups) return nullptr;
    deflateGroup(*work.image, g, work.groups[g]);
  }
}

unsigned writeThreads(unsigned requested, uint32_t groups) {
  return std::min<unsigned>(vxWorkThreads(requested, kMaxWriteThreads), groups);
}

bool writeChunk(std::FILE* file, const char* type, const uint8_t* data, size_t size,
                FileError* error) {
  uint8_t head[8];
  put32be(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (size) crc = crc32_z(crc, data, size);
  uint8_t tail[4];
  put32be(tail, static_cast<uint32_t>(crc));
  if (std::fwrite(head, 1, 8, file) != 8 || (size && std::fwrite(data, 1, size, file) != size) ||
      std::fwrite(tail, 1, 4, file) != 4)
    return fail(error, "%s", std::strerror(errno));
  return true;
}

// The sizes, groups and settings of an image whose source and kind are set.
void layOutPng(PngImage& image, uint32_t width, uint32_t height, unsigned bits,
               const PngSettings& settings) {
  image.width = width;
  image.height = height;
  image.bitCount = bits;
  image.pngLine = static_cast<size_t>((uint64_t{width} * bits + 7) / 8);
  image.groupRows = static_cast<uint32_t>(std::max<size_t>(1, kGroupBytes / (image.pngLine + 1)));
  image.groups = static_cast<uint32_t>((uint64_t{height} + image.groupRows - 1) / image.groupRows);
  image.level = settings.compression == kPngSmall ? 9 : 1;
  image.threads = settings.threads;
}

// `dib`: the DIB whose colour table a palette image writes (null for others).
bool writePngFile(std::FILE* file, const uint8_t* dib, const PngImage& image, FileError* error) {
  auto* groups = static_cast<Group*>(vxAllocZero(sizeof(Group) * image.groups));
  if (!groups) return fail(error, "out of memory");
  for (uint32_t g = 0; g < image.groups; ++g) groups[g] = Group{};
  GroupWork work{&image, groups, PTHREAD_MUTEX_INITIALIZER, 0};
  pthread_t threads[kMaxWriteThreads];
  unsigned started = 0;
  for (unsigned count = writeThreads(image.threads, image.groups); started + 1 < count; ++started)
    if (pthread_create(&threads[started], nullptr, deflateGroups, &work) != 0) break;
  deflateGroups(&work);
  for (unsigned i = 0; i < started; ++i) pthread_join(threads[i], nullptr);

  bool ok = true;
  for (uint32_t g = 0; g < image.groups; ++g) ok = ok && !groups[g].failed;
  if (!ok) fail(error, "out of memory");
  uint8_t header[13];
  put32be(header, image.width);
  put32be(header + 4, image.height);
  header[8] = static_cast<uint8_t>(image.kind == kColor ? 8 : image.bitCount);
  header[9] = image.kind == kColor ? 2 : image.kind == kPalette ? 3 : 0;
  header[10] = header[11] = header[12] = 0;
  ok = ok && std::fwrite(kPngSignature, 1, sizeof kPngSignature, file) == sizeof kPngSignature;
  if (!ok && !error->text[0]) fail(error, "%s", std::strerror(errno));
  ok = ok && writeChunk(file, "IHDR", header, sizeof header, error);
  if (ok && image.kind == kPalette) {
    uint8_t palette[3 * 256];
    uint32_t entries = 1u << image.bitCount;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* quad = dib + kInfoHeaderSize + 4 * i;
      palette[3 * i] = quad[2];
      palette[3 * i + 1] = quad[1];
      palette[3 * i + 2] = quad[0];
    }
    ok = writeChunk(file, "PLTE", palette, 3 * entries, error);
  }
  // The zlib header (no dictionary: the groups' own are implied by the
  // stream), the groups, the Adler-32 of all lines.
  const uint8_t zlibHeader[2] = {0x78, static_cast<uint8_t>(image.level >= 7 ? 0xDA : 0x01)};
  ok = ok && writeChunk(file, "IDAT", zlibHeader, 2, error);
  uLong adler = 1;
  for (uint32_t g = 0; ok && g < image.groups; ++g) {
    ok = writeChunk(file, "IDAT", groups[g].bytes, groups[g].size, error);
    adler = adler32_combine(adler, groups[g].adler, static_cast<z_off_t>(groups[g].rawSize));
  }
  uint8_t checksum[4];
  put32be(checksum, static_cast<uint32_t>(adler));
  ok = ok && writeChunk(file, "IDAT", checksum, 4, error) &&
       writeChunk(file, "IEND", nullptr, 0, error);
  for (uint32_t g = 0; g < image.groups; ++g) vxFree(groups[g].bytes);
  vxFree(groups);
  return ok;
}

}  // namespace

VXHGLOBAL readImage(std::FILE* file, const ImageLimits& limits, FileError* error) noexcept {
  uint8_t signature[8];
  if (std::fseek(file, 0, SEEK_END) != 0) return noImage(error, "not a regular file");
  long fileSize = std::ftell(file);
  std::rewind(file);
  if (fileSize < 0 || !readExact(file, signature, sizeof signature)) return unknownFormat(error);
  if (std::memcmp(signature, kPngSignature, sizeof signature) == 0)
    return readPng(file, static_cast<uint64_t>(fileSize), limits, error);
  std::rewind(file);
  if (signature[0] == 'B' && signature[1] == 'M')
    return readBmp(file, static_cast<uint64_t>(fileSize), limits, error);
  return unknownFormat(error);
}

bool writeBmp(std::FILE* file, VXHGLOBAL dib, FileError* error) noexcept {
  size_t size = vxGlobalSize(dib);
  vx::LockedBlock locked(dib);
  // The upper bound keeps the sum of file header and block within the 32-bit size field.
  if (!locked.bytes() || size < kInfoHeaderSize || size > UINT32_MAX - kFileHeaderSize)
    return fail(error, "no image to write");
  uint8_t header[kFileHeaderSize] = {'B', 'M'};
  put32(header + 2, static_cast<uint32_t>(kFileHeaderSize + size));
  // Where the pixels start: 14 + 40 plus the colour table, so 1078 for a full 8-bit table. The
  // block then follows the file header unchanged, since a packed DIB is the rest of a BMP file.
  put32(header + 10, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize +
                                           vxDIBColorTableSize(locked.bytes())));
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header ||
      std::fwrite(locked.bytes(), 1, size, file) != size)
    return fail(error, "%s", std::strerror(errno));
  return true;
}

bool writePng(std::FILE* file, VXHGLOBAL dib, FileError* error,
              const PngSettings& settings) noexcept {
  size_t size = vxGlobalSize(dib);
  vx::LockedBlock locked(dib);
  const uint8_t* bytes = locked.bytes();
  if (!bytes || size < kInfoHeaderSize || le32(bytes) != kInfoHeaderSize)
    return fail(error, "no image to write");
  uint32_t width = le32(bytes + 4), height = le32(bytes + 8);
  unsigned bits = le16(bytes + 14);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return fail(error, "only 1-, 4-, 8- and 24-bit images are written as PNG");
  bool sized = width > 0 && width <= INT32_MAX && height > 0 && height <= INT32_MAX;
  uint64_t tableBytes = bits == 24 ? 0 : 4u << bits;
  uint64_t needed = kInfoHeaderSize + tableBytes + lineBytes(width, bits) * uint64_t{height};
  if (!sized || needed > size) return fail(error, "no image to write");
  PngImage image{};
  image.bits = bytes + kInfoHeaderSize + tableBytes;
  image.kind = kindOf(bytes, bits);
  image.dibLine = lineBytes(width, bits);
  layOutPng(image, width, height, bits, settings);
  error->text[0] = '\0';
  return writePngFile(file, bytes, image, error);
}

bool writePixelsPng(std::FILE* file, const uint32_t* pixels, uint32_t width, uint32_t height,
                    FileError* error, const PngSettings& settings) noexcept {
  if (!pixels || width == 0 || width > INT32_MAX / 4 || height == 0 || height > INT32_MAX)
    return fail(error, "no image to write");
  size_t count = size_t{width} * height;
  bool grey = true;
  for (size_t i = 0; grey && i < count; ++i) {
    uint32_t p = pixels[i];
    grey = (p >> 16 & 0xFF) == (p & 0xFF) && (p >> 8 & 0xFF) == (p & 0xFF);
  }
  PngImage image{};
  image.xrgb = pixels;
  image.kind = grey ? kGreyUp : kColor;
  layOutPng(image, width, height, grey ? 8 : 24, settings);
  error->text[0] = '\0';
  return writePngFile(file, nullptr, image, error);
}

namespace {
bool isStandard(const char* path) { return std::strcmp(path, "-") == 0; }

// Bytes of a stream in a block of the allocator, which grows only as they
// arrive.
class HeldInput {
 public:
  explicit HeldInput(std::FILE* stream) : stream_(stream) {}
  ~HeldInput() { vxFree(bytes_); }
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  // Reads until `wanted` bytes are held or the input ends; false when the
  // input or the memory failed, with `cause` filled.
  bool fill(uint64_t wanted, FileError* cause) {
    while (size_ < wanted) {
      if (size_ == room_) {
        uint64_t grown = std::min<uint64_t>(room_ ? uint64_t{room_} * 2 : 65536, wanted);
        auto* bigger =
            grown <= SIZE_MAX ? static_cast<uint8_t*>(vxRealloc(bytes_, size_t(grown))) : nullptr;
        if (!bigger) return fail(cause, "out of memory");
        bytes_ = bigger;
        room_ = size_t(grown);
      }
      size_t got = std::fread(bytes_ + size_, 1, room_ - size_, stream_);
      size_ += got;
      if (got == 0) return !std::ferror(stream_) || fail(cause, "%s", std::strerror(errno));
    }
    return true;
  }
  // Reads and drops `count` bytes; false when the input failed.
  bool skip(uint64_t count, FileError* cause) {
    uint8_t scratch[65536];
    while (count > 0) {
      size_t got = std::fread(scratch, 1, std::min<uint64_t>(count, sizeof scratch), stream_);
      if (got == 0) return !std::ferror(stream_) || fail(cause, "%s", std::strerror(errno));
      count -= got;
    }
    return true;
  }
  uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  std::FILE* stream_;
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0, room_ = 0;
};

}  // namespace

// A PNG file is read as it arrives (its data no longer than its header
// allows, see pngread.h). A BMP file is held, no further than
// its header places the pixels, which are moved up to the end of the colour
// table (what lies between is read and dropped).
VXHGLOBAL readStreamImage(std::FILE* stream, const ImageLimits& limits, FileError* error) noexcept {
  HeldInput held(stream);
  if (!held.fill(sizeof kPngSignature, error)) return nullptr;
  if (held.size() == 0) return noImage(error, "it is empty");
  if (held.size() == sizeof kPngSignature &&
      std::memcmp(held.bytes(), kPngSignature, sizeof kPngSignature) == 0)
    return readPng(stream, 0, limits, error);
  if (held.size() < 2 || held.bytes()[0] != 'B' || held.bytes()[1] != 'M')
    return unknownFormat(error);
  // The file header and the info header's size, then at most the longest
  // info header: the reader refuses any other size.
  if (!held.fill(kFileHeaderSize + 4, error)) return nullptr;
  if (held.size() == kFileHeaderSize + 4 &&
      !held.fill(kFileHeaderSize + std::min<uint32_t>(le32(held.bytes() + kFileHeaderSize), 124),
                 error))
    return nullptr;
  BmpHeader h{};
  BmpLayout layout{};
  std::FILE* in = fmemopen(held.bytes(), held.size(), "rb");
  if (!in) return noImage(error, "out of memory");
  bool laidOut = readBmpHeader(in, &h, error) && layOutBmp(h, limits, &layout, error);
  std::fclose(in);
  if (!laidOut || !held.fill(layout.tableEnd, error)) return nullptr;
  // Short of the colour table, the reader finds the file truncated.
  if (held.size() == layout.tableEnd) {
    uint64_t pixelBytes = layout.pixelsEnd - h.offBits;
    if (!held.skip(h.offBits - layout.tableEnd, error)) return nullptr;
    put32(held.bytes() + 10, static_cast<uint32_t>(layout.tableEnd));
    if (!held.fill(layout.tableEnd + pixelBytes, error)) return nullptr;
  }
  in = fmemopen(held.bytes(), held.size(), "rb");
  if (!in) return noImage(error, "out of memory");
  VXHGLOBAL dib = readBmp(in, held.size(), limits, error);
  std::fclose(in);
  return dib;
}

bool outputFormat(const char* path, bool* png) noexcept {
  auto endsWith = [path](const char* suffix) {
    size_t length = std::strlen(path), suffixLength = std::strlen(suffix);
    return length >= suffixLength &&
           vxAsciiCompareNoCase(path + length - suffixLength, suffix) == 0;
  };
  *png = isStandard(path) || endsWith(".png");
  return *png || endsWith(".bmp");
}

VXHGLOBAL readImageFile(const char* path, const ImageLimits& limits, FileError* error) noexcept {
  FileError reason{};
  if (isStandard(path)) {
    VXHGLOBAL dib = readStreamImage(stdin, limits, &reason);
    if (!dib) noImage(error, "standard input: %s", reason.text);
    return dib;
  }
  std::FILE* in = vxOpenRegularFile(path);
  if (!in) return noImage(error, "%s: %s", path, vxFileErrorText(errno));
  VXHGLOBAL dib = readImage(in, limits, &reason);
  std::fclose(in);
  if (!dib) return noImage(error, "%s: %s", path, reason.text);
  return dib;
}

namespace {

// What `write` (FILE*, FileError*) writes, as the file at `path`, replaced
// whole or left as it was; "-" is standard output.
template <typename Write>
bool writeFileAt(const char* path, FileError* error, const Write& write) noexcept {
  if (isStandard(path)) {
    FileError reason{};
    bool written = write(stdout, &reason);
    if (written && std::fflush(stdout) != 0) {
      std::snprintf(reason.text, sizeof reason.text, "%s", std::strerror(errno));
      written = false;
    }
    if (written) return true;
    // Said once, here: what is left in the buffer is not to be written.
    __fpurge(stdout);
    std::clearerr(stdout);
    return fail(error, "standard output: %s", reason.text);
  }
  VxReplacement* replacement = nullptr;
  std::FILE* file = vxReplaceBegin(path, &replacement);
  if (!file) return fail(error, "%s: %s", path, vxFileErrorText(errno));
  FileError reason{};
  bool written = write(file, &reason);
  if (!vxReplaceEnd(replacement, written) && written) {
    std::snprintf(reason.text, sizeof reason.text, "%s", std::strerror(errno));
    written = false;
  }
  return written || fail(error, "%s: %s", path, reason.text);
}

}  // namespace

bool writeImageFile(const char* path, VXHGLOBAL dib, bool png, FileError* error,
                    const PngSettings& settings) noexcept {
  return writeFileAt(path, error, [&](std::FILE* file, FileError* reason) {
    return png ? writePng(file, dib, reason, settings) : writeBmp(file, dib, reason);
  });
}

bool writePixelsFile(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height,
                     FileError* error, const PngSettings& settings) noexcept {
  return writeFileAt(path, error, [&](std::FILE* file, FileError* reason) {
    return writePixelsPng(file, pixels, width, height, reason, settings);
  });
}

uint64_t pixelsOf(VXHGLOBAL dib) noexcept {
  VxBitmapInfoHeader header;
  std::memcpy(&header, vxGlobalLock(dib), sizeof header);
  vxGlobalUnlock(dib);
  // Expects a positive height, as in the DIBs the readers make; a negative one would become a huge
  // count. The factors are widened first, so the product is not computed in 32 bits.
  return uint64_t(header.biWidth) * uint64_t(header.biHeight);
}

}  // namespace vexo::tool
