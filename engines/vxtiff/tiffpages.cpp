// Pages of TIFF files through libtiff. Every handle is opened with handlers
// that write libtiff's messages into the handle's diagnostics, so nothing is
// printed and the engine can turn them into error objects.
#include "engines/vxtiff/tiffpages.h"

#include <pthread.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <vexo/files.h>
#include <vexo/host.h>

namespace vxtiff {
namespace {

// libtiff refuses single allocations above this while reading (a strip or
// tile buffer claimed by a hostile file).
constexpr tmsize_t kMaxLibtiffAlloc = tmsize_t{256} << 20;

// Tags that describe the image's own layout, or point at other directories:
// libtiff writes them from the page, a page's tag list never does.
// Orientation is one of them: pages are read turned upright.
constexpr uint32_t kLayoutTags[] = {254, 255, 256, 257, 258, 259, 262,   266,   273,  274, 277,
                                    278, 279, 280, 281, 284, 317, 320,   322,   323,  324, 325,
                                    330, 338, 339, 347, 530, 532, 34665, 34853, 40965};

// Bytes of a descriptor kept from one pread: a directory's entries and the
// values they point at come in many small reads close together.
constexpr uint64_t kCacheBytes = 4096;

// What a reader reads: bytes in memory, or a descriptor read with pread
// (a stdio stream would refill its buffer after each of libtiff's seeks);
// small reads are served from the cache, which holds `cached` bytes from
// `cacheStart`. The size is the file's when it was opened: a file that
// shrinks later reads short, never past its end.
struct Source {
  const uint8_t* bytes;  // null for a descriptor
  int fd;
  uint64_t size;
  uint64_t position;
  uint64_t cacheStart, cached;
  uint8_t cache[kCacheBytes];
};

// Bytes of a new file held in memory until it is complete, when it is
// written in one piece: libtiff's seeks back to link its directories would
// each cost the stream a flush and a read. A larger file goes to the
// stream from there on.
constexpr uint64_t kHeldBytes = uint64_t{8} << 20;

// A writer's stream, with the errno of its first failed write or seek: the
// cause that libtiff's own message ("write error") leaves out. While
// `direct` is false the file is `held` (`heldSize` bytes, the position
// within them), and the stream has none of it yet.
struct Channel {
  FILE* stream;
  int error;
  bool direct;
  uint8_t* held;
  uint64_t heldSize, heldCapacity, position;
};

// Keeps the text of the first message and just counts the later ones, because the first usually
// names the cause and the rest follow from it. Callers compare the counter before and after an
// operation to see whether libtiff has already explained a failure.
void record(char (&slot)[256], uint32_t& count, const char* module, const char* format,
            va_list values) {
  if (count++ != 0) return;
  int used = std::snprintf(slot, sizeof slot, "%s: ", module ? module : "TIFF");
  // snprintf returns the length it wanted, not the length it wrote. A module name that fills the
  // slot gives way to the message, which is then written from the start; otherwise the unsigned
  // subtraction below would wrap round.
  if (used < 0 || static_cast<size_t>(used) >= sizeof slot) used = 0;
// The format is libtiff's own message text, with its own arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(slot + used, sizeof slot - static_cast<size_t>(used), format, values);
#pragma GCC diagnostic pop
}

int captureError(TIFF*, void* context, const char* module, const char* format, va_list values) {
  auto* diagnostics = static_cast<Diagnostics*>(context);
  record(diagnostics->error, diagnostics->errors, module, format, values);
  // A nonzero return tells libtiff that the message is dealt with, so its global handler, which
  // prints to stderr, is not called as well.
  return 1;
}

int captureWarning(TIFF*, void* context, const char* module, const char* format, va_list values) {
  auto* diagnostics = static_cast<Diagnostics*>(context);
  record(diagnostics->warning, diagnostics->warnings, module, format, values);
  return 1;
}

// Our own failures, worded like libtiff's.
void fail(Diagnostics& diagnostics, const char* format, ...) {
  va_list values;
  va_start(values, format);
  record(diagnostics.error, diagnostics.errors, "vxtiff", format, values);
  va_end(values);
}

// Ties the handle's messages to `diagnostics` by address. That object must outlive the TIFF
// handle, which is why Reader and Writer hold their own and the caller's is just a copy. Returns
// null without memory; the caller frees the options.
TIFFOpenOptions* captureOptions(Diagnostics& diagnostics) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, captureError, &diagnostics);
  TIFFOpenOptionsSetWarningHandlerExtR(options, captureWarning, &diagnostics);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibtiffAlloc);
  return options;
}

uint64_t preadFully(const Source& source, uint64_t offset, void* buffer, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    ssize_t got = pread(source.fd, static_cast<uint8_t*>(buffer) + done, size - done,
                        static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

// Reads up to `size` bytes at `offset` without moving the source's position.
uint64_t readAt(Source& source, uint64_t offset, void* buffer, uint64_t size) {
  if (offset >= source.size) return 0;
  size = std::min(size, source.size - offset);
  if (source.bytes) {
    std::memcpy(buffer, source.bytes + offset, size);
    return size;
  }
  if (size > kCacheBytes / 4) return preadFully(source, offset, buffer, size);
  if (offset < source.cacheStart || offset + size > source.cacheStart + source.cached) {
    source.cacheStart = offset;
    source.cached =
        preadFully(source, offset, source.cache, std::min(kCacheBytes, source.size - offset));
  }
  uint64_t got =
      std::min(size, source.cached - std::min(source.cached, offset - source.cacheStart));
  std::memcpy(buffer, source.cache + (offset - source.cacheStart), got);
  return got;
}

tmsize_t sourceRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<Source*>(handle);
  if (size <= 0) return 0;
  uint64_t got = readAt(*source, source->position, buffer, static_cast<uint64_t>(size));
  source->position += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t sourceWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t sourceSeek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  uint64_t base = whence == SEEK_CUR ? source->position : whence == SEEK_END ? source->size : 0;
  if (offset > INT64_MAX - base) return static_cast<toff_t>(-1);
  source->position = base + offset;
  return source->position;
}

toff_t sourceSize(thandle_t handle) { return static_cast<Source*>(handle)->size; }

// The held bytes go to the stream, which takes the file from then on (at
// the position held, unless the file is complete); false (the errno kept)
// when the file refuses them.
bool spill(Channel& channel, bool complete = false) {
  if (channel.direct) return true;
  channel.direct = true;
  bool ok =
      std::fwrite(channel.held, 1, channel.heldSize, channel.stream) == channel.heldSize &&
      (complete || fseeko(channel.stream, static_cast<off_t>(channel.position), SEEK_SET) == 0);
  if (!ok && !channel.error) channel.error = errno ? errno : EIO;
  vxFree(channel.held);
  channel.held = nullptr;
  return ok;
}

// Room for `end` held bytes, zero-filled past the size; false when the file
// is to go to the stream instead.
bool holdUpTo(Channel& channel, uint64_t end) {
  if (end > kHeldBytes) return false;
  if (end > channel.heldCapacity) {
    uint64_t capacity = std::min(kHeldBytes, std::max(end, 2 * channel.heldCapacity + 65536));
    auto* grown = static_cast<uint8_t*>(vxRealloc(channel.held, static_cast<size_t>(capacity)));
    if (!grown) return false;
    channel.held = grown;
    channel.heldCapacity = capacity;
  }
  if (end > channel.heldSize) {
    std::memset(channel.held + channel.heldSize, 0, static_cast<size_t>(end - channel.heldSize));
    channel.heldSize = end;
  }
  return true;
}

tmsize_t channelRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* channel = static_cast<Channel*>(handle);
  if (size <= 0) return 0;
  if (channel->direct)
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(size), channel->stream));
  uint64_t got = channel->position >= channel->heldSize
                     ? 0
                     : std::min(static_cast<uint64_t>(size), channel->heldSize - channel->position);
  if (got) std::memcpy(buffer, channel->held + channel->position, static_cast<size_t>(got));
  channel->position += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t channelWrite(thandle_t handle, void* buffer, tmsize_t size) {
  auto* channel = static_cast<Channel*>(handle);
  if (size <= 0) return 0;
  auto bytes = static_cast<uint64_t>(size);
  if (!channel->direct && holdUpTo(*channel, channel->position + bytes)) {
    std::memcpy(channel->held + channel->position, buffer, static_cast<size_t>(bytes));
    channel->position += bytes;
    return size;
  }
  if (!spill(*channel)) return -1;
  size_t written = std::fwrite(buffer, 1, static_cast<size_t>(size), channel->stream);
  if (written < static_cast<size_t>(size) && !channel->error) channel->error = errno ? errno : EIO;
  return static_cast<tmsize_t>(written);
}

// A seek writes out the stream's buffer, so it fails as a write does.
toff_t channelSeek(thandle_t handle, toff_t offset, int whence) {
  auto* channel = static_cast<Channel*>(handle);
  if (!channel->direct) {
    auto base = static_cast<int64_t>(whence == SEEK_CUR   ? channel->position
                                     : whence == SEEK_END ? channel->heldSize
                                                          : 0);
    int64_t to = base + static_cast<int64_t>(offset);
    if (to < 0) return static_cast<toff_t>(-1);
    channel->position = static_cast<uint64_t>(to);
    return channel->position;
  }
  if (offset > static_cast<toff_t>(INT64_MAX) ||
      fseeko(channel->stream, static_cast<off_t>(offset), whence) != 0) {
    if (!channel->error) channel->error = offset > static_cast<toff_t>(INT64_MAX) ? EFBIG : errno;
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(ftello(channel->stream));
}

// Everything written so far on its way to the file; false (the errno kept)
// when the file refuses it.
bool flushChannel(Channel& channel, bool complete = false) {
  if (!spill(channel, complete)) return false;
  if (std::fflush(channel.stream) == 0) return true;
  if (!channel.error) channel.error = errno;
  return false;
}

toff_t channelSize(thandle_t handle) {
  auto* channel = static_cast<Channel*>(handle);
  if (!channel->direct) return channel->heldSize;
  struct stat status;
  flushChannel(*channel);
  return fstat(fileno(channel->stream), &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
}

// Given to libtiff as the close procedure, so TIFFClose leaves the stream open; closeReader and
// the replacement code deal with it afterwards.
int noClose(thandle_t) { return 0; }
// Returning 0 says that mapping is not available, and libtiff then goes through the read
// procedure.
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

// Used in both directions: readTag passes over such tags silently, while writeTag treats them as
// an error, since they could contradict the fields set from the page.
bool isLayoutTag(uint32_t id) {
  for (uint32_t layout : kLayoutTags)
    if (layout == id) return true;
  return false;
}

size_t typeSize(uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
      return 1;
    case kShort:
      return 2;
    case kLong:
      return 4;
    case kRational:
      return 8;
    default:
      return 0;
  }
}

// Converts a resolution to whole dots per inch, with 0 for unknown. 118.11 per centimetre gives
// 118.11 * 2.54 = 299.9994, rounded to 300. Files without an absolute unit, and values that are
// negative, infinite or NaN, also give 0. The cap at kMaxSide comes before the narrowing cast.
int16_t toDpi(float resolution, uint16_t unit) {
  double dpi = unit == RESUNIT_CENTIMETER ? resolution * 2.54 : resolution;
  if (unit == RESUNIT_NONE || !std::isfinite(dpi) || dpi < 0) return 0;
  return static_cast<int16_t>(std::lround(std::min(dpi, double{kMaxSide})));
}

// ---- Reading ----------------------------------------------------------------

// The page's pixels as they are stored, for the formats a page holds as is.
bool isNativeFormat(uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t planar) {
  // With one sample the plane layout makes no difference, so `planar` matters for RGB alone.
  // One-bit pages with a palette are not taken as they are, nor is 16-bit grey or CMYK; readPixels
  // sends those to readAsRGB.
  if (samples == 1)
    return (bits == 1 && photometric <= PHOTOMETRIC_MINISBLACK) ||
           ((bits == 4 || bits == 8) && photometric <= PHOTOMETRIC_PALETTE);
  return samples == 3 && bits == 8 && photometric == PHOTOMETRIC_RGB &&
         planar == PLANARCONFIG_CONTIG;
}

// Lines in a strip of the page, never 0.
uint32_t rowsPerStripOf(TIFF* tif, const PageImage& page) {
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > static_cast<uint32_t>(page.height))
    rowsPerStrip = static_cast<uint32_t>(page.height);
  return rowsPerStrip;
}

// Decodes the strip of the page's lines from `row` into its place.
bool readStripAt(TIFF* tif, PageImage& page, uint32_t rowsPerStrip, uint32_t row) {
  uint32_t rows = std::min(rowsPerStrip, static_cast<uint32_t>(page.height) - row);
  uint8_t* at = page.pixels + static_cast<size_t>(row) * static_cast<size_t>(page.bytesPerLine);
  tmsize_t wanted = static_cast<tmsize_t>(rows) * page.bytesPerLine;
  return TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, row, 0), at, wanted) >= 0;
}

bool readStrips(TIFF* tif, PageImage& page) {
  uint32_t rowsPerStrip = rowsPerStripOf(tif, page);
  for (uint32_t row = 0; row < static_cast<uint32_t>(page.height); row += rowsPerStrip)
    if (!readStripAt(tif, page, rowsPerStrip, row)) return false;
  return true;
}

// readStrips of a large page by several threads (defined with the reader);
// false when the page is not one for them, `done` telling whether they read it.
bool readStripsTogether(Reader& reader, int32_t index, PageImage& page, bool& done);

// Tiles are decoded one at a time into a scratch buffer and copied row by row, since a tile's rows
// are not adjacent in the page and edge tiles reach beyond it.
bool readTiles(TIFF* tif, PageImage& page) {
  uint32_t tileWidth = 0, tileHeight = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
  // Both sizes come from libtiff rather than from the width and height tags, so the buffer and the
  // step between rows match what TIFFReadTile writes.
  tmsize_t tileSize = TIFFTileSize(tif);
  tmsize_t tileLine = TIFFTileRowSize(tif);
  if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 || tileLine <= 0) return false;
  auto* tile = static_cast<uint8_t*>(vxAlloc(static_cast<size_t>(tileSize)));
  if (!tile) return false;
  bool ok = true;
  auto width = static_cast<uint32_t>(page.width), height = static_cast<uint32_t>(page.height);
  auto pixelBits = static_cast<uint32_t>(page.bitsPerSample * page.samplesPerPixel);
  for (uint32_t y = 0; ok && y < height; y += tileHeight) {
    for (uint32_t x = 0; ok && x < width; x += tileWidth) {
      if (TIFFReadTile(tif, tile, x, y, 0, 0) < 0) {
        ok = false;
        break;
      }
      // Tiles start on pixel boundaries that are byte boundaries for every
      // depth but 1 and 4 bits, whose tile widths are multiples of 16.
      size_t from = static_cast<size_t>(x) * pixelBits / 8;
      // Cuts the tile at the right edge. For an 8-bit grey page 100 pixels wide with tiles of 64,
      // the second tile starts at byte 64 and gives min(64, 36) = 36 bytes. The row loop below
      // cuts at the bottom edge in the same way.
      size_t bytes = std::min<size_t>(static_cast<size_t>(tileLine),
                                      static_cast<size_t>(page.bytesPerLine) - from);
      for (uint32_t row = 0; row < tileHeight && y + row < height; ++row)
        std::memcpy(page.pixels + static_cast<size_t>(y + row) * page.bytesPerLine + from,
                    tile + static_cast<size_t>(row) * static_cast<size_t>(tileLine), bytes);
    }
  }
  vxFree(tile);
  return ok;
}

// libtiff's RGBA reader for every other format, packed into 8-bit RGB.
bool readAsRGB(TIFF* tif, PageImage& page, Diagnostics& diagnostics) {
  char reason[1024];
  // Asks first whether libtiff can convert the format at all; if not, it fills `reason`, which
  // becomes the recorded error.
  if (!TIFFRGBAImageOK(tif, reason)) {
    fail(diagnostics, "%s", reason);
    return false;
  }
  size_t pixels = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
  // The raster takes four bytes per pixel, more than the three the page itself needs, so the size
  // check in readPixels does not cover it.
  if (pixels > kMaxPageBytes / 4) {
    fail(diagnostics, "page of %dx%d pixels is too large", page.width, page.height);
    return false;
  }
  auto* raster = static_cast<uint32_t*>(vxAlloc(pixels * 4));
  if (!raster) return false;
  // Top-left orientation makes row 0 of the raster the top of the page, matching PageImage;
  // libtiff's plain RGBA call would start at the bottom. The final 0 asks it to continue past
  // decoding errors where it can.
  bool ok = TIFFReadRGBAImageOriented(tif, static_cast<uint32_t>(page.width),
                                      static_cast<uint32_t>(page.height), raster,
                                      ORIENTATION_TOPLEFT, 0) != 0;
  for (int32_t y = 0; ok && y < page.height; ++y) {
    uint8_t* out = page.pixels + static_cast<size_t>(y) * page.bytesPerLine;
    const uint32_t* in = raster + static_cast<size_t>(y) * static_cast<size_t>(page.width);
    // Each packed pixel is split into red, green and blue bytes, in that order; its alpha is
    // dropped.
    for (int32_t x = 0; x < page.width; ++x) {
      *out++ = static_cast<uint8_t>(TIFFGetR(in[x]));
      *out++ = static_cast<uint8_t>(TIFFGetG(in[x]));
      *out++ = static_cast<uint8_t>(TIFFGetB(in[x]));
    }
  }
  vxFree(raster);
  return ok;
}

// Colour maps are 16-bit; some writers put 8-bit values there, which show as
// a map whose every value is below 256.
bool readPalette(TIFF* tif, PageImage& page) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
  auto size = static_cast<uint16_t>(1u << page.bitsPerSample);
  page.palette = static_cast<PaletteColor*>(vxAlloc(size * sizeof(PaletteColor)));
  if (!page.palette) return false;
  page.paletteSize = size;
  bool sixteenBit = false;
  for (uint16_t i = 0; i < size; ++i) sixteenBit |= red[i] > 255 || green[i] > 255 || blue[i] > 255;
  int shift = sixteenBit ? 8 : 0;
  for (uint16_t i = 0; i < size; ++i)
    page.palette[i] = {static_cast<uint8_t>(red[i] >> shift),
                       static_cast<uint8_t>(green[i] >> shift),
                       static_cast<uint8_t>(blue[i] >> shift)};
  return true;
}

// One tag's values copied into the system's heap, in the tag record's form.
bool copyTagValues(PageTag& tag, const void* data, uint32_t count, size_t libtiffSize) {
  size_t size = typeSize(tag.type);
  tag.count = count;
  // At least one byte is requested even for an empty tag, so that a null `values` means lack of
  // memory and nothing else. readTag depends on this to tell that case from a size mismatch.
  tag.values = vxAlloc(std::max<size_t>(1, size * count));
  if (!tag.values) return false;
  if (tag.type != kRational) {
    // libtiff may hold a field in wider or narrower elements than the file type suggests. Copying
    // with the wrong element size would misread the array, so such a tag is turned down.
    if (libtiffSize != size) return false;
    if (count) std::memcpy(tag.values, data, size * count);
    return true;
  }
  // libtiff hands rationals over as floats.
  if (libtiffSize != sizeof(float)) return false;
  auto* pairs = static_cast<uint32_t*>(tag.values);
  for (uint32_t i = 0; i < count; ++i) {
    float value;
    std::memcpy(&value, static_cast<const uint8_t*>(data) + i * sizeof value, sizeof value);
    // Rationals are rebuilt over a fixed denominator of 10000: 1.5 becomes 15000/10000. Negative
    // and non-finite values become 0, and values above about 429496.7 stay at the largest
    // numerator, since converting a larger double to uint32_t would be undefined.
    double scaled = std::isfinite(value) && value >= 0 ? value * 10000.0 : 0;
    pairs[2 * i] = static_cast<uint32_t>(std::min(scaled, double{UINT32_MAX}));
    pairs[2 * i + 1] = 10000;
  }
  return true;
}

// libtiff keeps the type a file gives a tag it does not know, which may be
// no TIFFDataType at all: it is taken as a number.
uint16_t tagTypeOf(int type) {
  switch (type) {
    case TIFF_BYTE:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
      return kByte;
    case TIFF_ASCII:
      return kAscii;
    case TIFF_SHORT:
    case TIFF_SSHORT:
      return kShort;
    case TIFF_LONG:
    case TIFF_SLONG:
      return kLong;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
      return kRational;
    default:
      return 0;
  }
}

// The field of tag `id` when a page's tag list can hold it: not of the
// layout, of a type a tag record has, and kept by libtiff as a count of
// values or a text (other fields are kept in a form of their own).
const TIFFField* keptField(TIFF* tif, uint32_t id) {
  const TIFFField* field = TIFFFindField(tif, id, TIFF_ANY);
  if (!field || isLayoutTag(id) || tagTypeOf(TIFFFieldDataType(field)) == 0) return nullptr;
  return TIFFFieldPassCount(field) || tagTypeOf(TIFFFieldDataType(field)) == kAscii ? field
                                                                                    : nullptr;
}

// Reads one tag the page has; false only without memory. Tags keptField
// refuses are not kept.
bool readTag(TIFF* tif, uint32_t id, PageTags& tags) {
  const TIFFField* field = keptField(tif, id);
  if (!field) return true;
  PageTag tag{static_cast<uint16_t>(id), tagTypeOf(TIFFFieldDataType(field)), 0, nullptr};
  uint32_t count = 0;
  void* data = nullptr;
  if (TIFFFieldPassCount(field)) {
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
      if (!TIFFGetField(tif, id, &count, &data)) return true;
    } else {
      uint16_t count16 = 0;
      if (!TIFFGetField(tif, id, &count16, &data)) return true;
      count = count16;
    }
  } else {
    char* text = nullptr;
    if (!TIFFGetField(tif, id, &text) || !text) return true;
    data = text;
    count = static_cast<uint32_t>(std::strlen(text) + 1);
  }
  if (count && !data) return true;
  auto* grown = static_cast<PageTag*>(vxRealloc(tags.tags, (tags.count + 1) * sizeof(PageTag)));
  if (!grown) return false;
  tags.tags = grown;
  int libtiffSize = TIFFFieldSetGetSize(field);
  if (!copyTagValues(tag, data, count, static_cast<size_t>(libtiffSize))) {
    bool outOfMemory = tag.values == nullptr;
    vxFree(tag.values);
    return !outOfMemory;
  }
  tags.tags[tags.count++] = tag;
  return true;
}

// Lets readPage keep a tag once even if the caller names it twice, or names it and also asks for
// the full list.
bool hasTag(const PageTags& tags, uint32_t id) {
  for (uint32_t i = 0; i < tags.count; ++i)
    if (tags.tags[i].id == id) return true;
  return false;
}

uint32_t stripCount(TIFF* tif) {
  return TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
}

// Every strip or tile of the current directory within the file: a page
// cut short cannot be decoded, nor copied.
bool stripsInFile(TIFF* tif, uint64_t fileSize, Diagnostics& diagnostics) {
  uint32_t count = stripCount(tif);
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
    uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
    if (error || offset > fileSize || bytes > fileSize - offset) {
      fail(diagnostics, "%s %u of %u lies beyond the end of the file",
           TIFFIsTiled(tif) ? "tile" : "strip", i + 1, count);
      return false;
    }
  }
  return true;
}

// A line's pixels in reverse order; pixels below a byte go through a line
// of scratch.
void mirrorLine(uint8_t* line, uint8_t* scratch, int32_t width, int bits, size_t bytes) {
  if (bits >= 8) {
    auto pixel = static_cast<size_t>(bits / 8);
    for (size_t left = 0, right = static_cast<size_t>(width) - 1; left < right; ++left, --right)
      std::swap_ranges(line + left * pixel, line + (left + 1) * pixel, line + right * pixel);
    return;
  }
  std::memset(scratch, 0, bytes);
  unsigned mask = (1u << bits) - 1, perByte = 8u / static_cast<unsigned>(bits);
  for (uint32_t x = 0, to = static_cast<uint32_t>(width) - 1; x < static_cast<uint32_t>(width);
       ++x, --to) {
    unsigned value =
        (line[x / perByte] >> (8u - static_cast<unsigned>(bits) * (x % perByte + 1))) & mask;
    scratch[to / perByte] = static_cast<uint8_t>(
        scratch[to / perByte] | value << (8u - static_cast<unsigned>(bits) * (to % perByte + 1)));
  }
  std::memcpy(line, scratch, bytes);
}

// Pixels read as stored turned as libtiff's oriented reader turns them:
// flipped left to right for a page stored from the right (2, 3, 6, 7),
// top to bottom for one stored from the bottom (3, 4, 7, 8).
bool orientPage(PageImage& page, uint16_t orientation) {
  bool fromRight = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  bool fromBottom = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  auto line = static_cast<size_t>(page.bytesPerLine);
  if (fromBottom)
    for (int32_t top = 0, bottom = page.height - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(page.pixels + static_cast<size_t>(top) * line,
                       page.pixels + static_cast<size_t>(top + 1) * line,
                       page.pixels + static_cast<size_t>(bottom) * line);
  if (!fromRight) return true;
  int bits = page.bitsPerSample * page.samplesPerPixel;
  auto* scratch = bits < 8 ? static_cast<uint8_t*>(vxAlloc(line)) : nullptr;
  if (bits < 8 && !scratch) return false;
  for (int32_t y = 0; y < page.height; ++y)
    mirrorLine(page.pixels + static_cast<size_t>(y) * line, scratch, page.width, bits, line);
  vxFree(scratch);
  return true;
}

// The page of the current directory as readPage gives it, without pixels
// or palette, and as it is stored. False with the reason
// for a side, a page or a tile beyond the limits, or for more uncompressed
// bytes than the whole file has: nothing of a size the file only claims is
// allocated.
bool describePage(TIFF* tif, uint64_t fileSize, PageImage& page, StoredFormat& stored,
                  Diagnostics& diagnostics) {
  page = PageImage{};
  stored = StoredFormat{};
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = 1;
  uint16_t compression = COMPRESSION_NONE, unit = RESUNIT_INCH;
  uint16_t fillOrder = FILLORDER_MSB2LSB, orientation = ORIENTATION_TOPLEFT, predictor = 1;
  float xResolution = 0, yResolution = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  stored = {bits,        samples,   photometric, compression, planar, fillOrder,
            orientation, predictor, 0,           0,           false,  false};
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    fail(diagnostics, "page of %ux%u pixels cannot be held", width, height);
    return false;
  }
  bool native = isNativeFormat(bits, samples, photometric, planar);
  int16_t pageBits = native ? static_cast<int16_t>(bits) : int16_t{8};
  int16_t pageSamples = native ? static_cast<int16_t>(samples) : int16_t{3};
  int32_t line = lineBytes(static_cast<int32_t>(width), pageBits, pageSamples);
  if (line == 0 || static_cast<size_t>(line) * height > kMaxPageBytes) {
    fail(diagnostics, "page of %ux%u pixels cannot be held", width, height);
    return false;
  }
  if (TIFFIsTiled(tif)) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    uint64_t tile = TIFFTileSize64(tif);
    if (tile == 0 || tile > kMaxPageBytes) {
      fail(diagnostics, "tiles of %ux%u pixels cannot be held", tileWidth, tileHeight);
      return false;
    }
    if (compression == COMPRESSION_NONE && tile > fileSize) {
      fail(diagnostics, "tiles of %ux%u pixels are larger than the file", tileWidth, tileHeight);
      return false;
    }
    stored.tileWidth = tileWidth;
    stored.tileHeight = tileHeight;
  } else if (compression == COMPRESSION_NONE) {
    uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    // Below 2^60: a line of one plane is below 2^44 bytes (2^28 when planes
    // are separate), the height below 2^15.
    uint64_t bytes = TIFFScanlineSize64(tif) * height * planes;
    if (bytes > fileSize) {
      fail(diagnostics, "an uncompressed page of %ux%u pixels is larger than the file", width,
           height);
      return false;
    }
  }
  page.width = static_cast<int32_t>(width);
  page.height = static_cast<int32_t>(height);
  page.bytesPerLine = line;
  page.bitsPerSample = pageBits;
  page.samplesPerPixel = pageSamples;
  page.photometric = native ? static_cast<int16_t>(photometric) : int16_t{kRGB};
  page.compression = compression;
  page.xResolution = toDpi(xResolution, unit);
  page.yResolution = toDpi(yResolution, unit);
  stored.asStored = native;
  if (!stripsInFile(tif, fileSize, diagnostics)) return false;
  // Old-style JPEG points into data outside its strips, which no writer makes.
  stored.copyable = compression != COMPRESSION_OJPEG && TIFFIsCODECConfigured(compression);
  // The RGBA reader's own set-up picks how it converts the pixels, and
  // refuses what it has no way for (4-bit RGB, 16-bit CMYK) that a mere
  // check of the fields lets pass.
  char reason[1024];
  TIFFRGBAImage image;
  if (!native && !TIFFRGBAImageBegin(&image, tif, 0, reason)) {
    fail(diagnostics, "%s", reason);
    return false;
  }
  if (!native) TIFFRGBAImageEnd(&image);
  return true;
}

// The pixels (and palette) of the reader's page `index`, its directory
// current, into `page`, whose pixels are laid out as describePage gives
// them, zeroed.
bool decodeInto(Reader& reader, int32_t index, const StoredFormat& stored, PageImage& page);

bool readPixels(Reader& reader, int32_t index, PageImage& page);

// ---- Writing ----------------------------------------------------------------

// The bytes of a line the writer takes: those of the formats a page holds,
// and of grey and RGB pages of 16 bits a sample (in the machine's order, as
// a scanner gives them), which only the writer takes; 0 for others.
int32_t writtenLineBytes(const PageImage& page) {
  if (page.bitsPerSample != 16 || (page.samplesPerPixel != 1 && page.samplesPerPixel != 3))
    return lineBytes(page.width, page.bitsPerSample, page.samplesPerPixel);
  int64_t bytes = int64_t{page.width} * 2 * page.samplesPerPixel;
  return page.width > 0 && bytes <= kMaxSide ? static_cast<int32_t>(bytes) : 0;
}

bool canWriteFormat(const PageImage& page) {
  if (!page.pixels || page.width <= 0 || page.height <= 0 || page.width > kMaxSide ||
      page.height > kMaxSide)
    return false;
  int32_t line = writtenLineBytes(page);
  if (line == 0 || page.bytesPerLine < line) return false;
  if (page.bitsPerSample == 16)
    return page.samplesPerPixel == 3
               ? page.photometric == kRGB
               : page.photometric == kWhiteIsZero || page.photometric == kBlackIsZero;
  if (page.samplesPerPixel == 3) return page.photometric == kRGB || page.photometric == kBGR;
  if (page.photometric == kPalette)
    return page.bitsPerSample != 1 && page.paletteSize > 0 && page.palette;
  return page.photometric == kWhiteIsZero || page.photometric == kBlackIsZero;
}

bool writeColormap(TIFF* tif, const PageImage& page) {
  size_t size = size_t{1} << page.bitsPerSample;
  // One zeroed block holds the red, green and blue maps one after another, each with 2^bits
  // entries as libtiff expects. Entries beyond the page's palette stay black.
  auto* map = static_cast<uint16_t*>(vxAllocZero(3 * size * sizeof(uint16_t)));
  if (!map) return false;
  for (size_t i = 0; i < size && i < page.paletteSize; ++i) {
    // Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535 and 128 becomes 0x8080. Any
    // nonzero colour then exceeds 255, so readPalette recognises the map as 16-bit and gets the
    // same bytes back.
    map[i] = static_cast<uint16_t>(page.palette[i].red * 257);
    map[size + i] = static_cast<uint16_t>(page.palette[i].green * 257);
    map[2 * size + i] = static_cast<uint16_t>(page.palette[i].blue * 257);
  }
  bool ok = TIFFSetField(tif, TIFFTAG_COLORMAP, map, map + size, map + 2 * size) != 0;
  vxFree(map);
  return ok;
}

// The field of a tag on a writer's handle; one libtiff does not know is
// declared to it first, as a custom field of `type` and any count.
const TIFFField* fieldToWrite(TIFF* tif, uint32_t id, TIFFDataType type) {
  if (const TIFFField* field = TIFFFindField(tif, id, TIFF_ANY)) return field;
  static char name[] = "VexoPageTag";
  TIFFFieldInfo info{id, TIFF_VARIABLE2, TIFF_VARIABLE2, type, FIELD_CUSTOM, 1, 1, name};
  return TIFFMergeFieldInfo(tif, &info, 1) == 0 ? TIFFFindField(tif, id, TIFF_ANY) : nullptr;
}

bool writeTag(TIFF* tif, const PageTag& tag, Diagnostics& diagnostics) {
  size_t size = typeSize(tag.type);
  if (size == 0 || isLayoutTag(tag.id) || (tag.count && !tag.values)) {
    fail(diagnostics, "tag %u of type %u cannot be written", tag.id, tag.type);
    return false;
  }
  const TIFFField* field = fieldToWrite(tif, tag.id, static_cast<TIFFDataType>(tag.type));
  if (!field) return false;
  if (tagTypeOf(TIFFFieldDataType(field)) != tag.type) {
    fail(diagnostics, "tag %u of type %u cannot be written", tag.id, tag.type);
    return false;
  }
  if (tag.type == kAscii) {
    // Texts end in one NUL whatever the record's count says.
    auto* text = static_cast<char*>(vxAlloc(size_t{tag.count} + 1));
    if (!text) return false;
    if (tag.count) std::memcpy(text, tag.values, tag.count);
    text[tag.count] = 0;
    auto length = static_cast<uint32_t>(std::strlen(text) + 1);
    bool ok = TIFFFieldPassCount(field) ? TIFFSetField(tif, tag.id, length, text) != 0
                                        : TIFFSetField(tif, tag.id, text) != 0;
    vxFree(text);
    return ok;
  }
  if (!TIFFFieldPassCount(field)) {
    fail(diagnostics, "tag %u cannot be written", tag.id);
    return false;
  }
  if (tag.type != kRational) return TIFFSetField(tif, tag.id, tag.count, tag.values) != 0;
  auto* floats =
      static_cast<float*>(vxAlloc(std::max<size_t>(1, size_t{tag.count} * sizeof(float))));
  if (!floats) return false;
  auto* pairs = static_cast<const uint32_t*>(tag.values);
  for (uint32_t i = 0; i < tag.count; ++i)
    floats[i] = pairs[2 * i + 1] ? static_cast<float>(double(pairs[2 * i]) / pairs[2 * i + 1]) : 0;
  bool ok = TIFFSetField(tif, tag.id, tag.count, floats) != 0;
  vxFree(floats);
  return ok;
}

// Fax pages go in one strip, as fax readers expect and as their coding
// compresses best (a strip restarts the coding); others in libtiff's
// default strips of about 8 KiB.
uint32_t rowsPerStrip(TIFF* tif, const PageImage& page, uint16_t compression) {
  if (compression == kCCITTG3 || compression == kCCITTG4) return static_cast<uint32_t>(page.height);
  return TIFFDefaultStripSize(tif, 0);
}

bool writeFields(TIFF* tif, const PageImage& page, uint16_t compression) {
  bool ok =
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width)) &&
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height)) &&
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(page.bitsPerSample)) &&
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(page.samplesPerPixel)) &&
      TIFFSetField(
          tif, TIFFTAG_PHOTOMETRIC,
          static_cast<uint16_t>(page.photometric == kBGR ? int16_t{kRGB} : page.photometric)) &&
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
      TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip(tif, page, compression));
  if (ok && page.xResolution > 0 && page.yResolution > 0)
    ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.xResolution)) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.yResolution)) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (ok && page.photometric == kPalette) ok = writeColormap(tif, page);
  return ok;
}

// Strips are copied out first: encoders may change the buffer they are given.
bool writeStrips(TIFF* tif, const PageImage& page) {
  uint32_t rowsPerStrip = 0;
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, static_cast<uint32_t>(page.height));
  auto line = static_cast<size_t>(writtenLineBytes(page));
  auto* strip = static_cast<uint8_t*>(vxAlloc(line * rowsPerStrip));
  if (!strip) return false;
  bool ok = true;
  for (uint32_t row = 0; ok && row < static_cast<uint32_t>(page.height); row += rowsPerStrip) {
    uint32_t rows = std::min(rowsPerStrip, static_cast<uint32_t>(page.height) - row);
    for (uint32_t i = 0; i < rows; ++i) {
      const uint8_t* in = page.pixels + static_cast<size_t>(row + i) * page.bytesPerLine;
      uint8_t* out = strip + i * line;
      std::memcpy(out, in, line);
      if (page.photometric == kBGR)
        for (size_t x = 0; x + 2 < line; x += 3) std::swap(out[x], out[x + 2]);
    }
    ok = TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, row, 0), strip,
                               static_cast<tmsize_t>(rows * line)) >= 0;
  }
  vxFree(strip);
  return ok;
}

}  // namespace

// ---- Pages ------------------------------------------------------------------

void freePage(PageImage& page) noexcept {
  // Resetting the record afterwards leaves no pointer to freed memory behind, and an emptied page
  // can be filled again by allocPage.
  vxFree(page.pixels);
  vxFree(page.palette);
  page = PageImage{};
}

void freeTags(PageTags& tags) noexcept {
  for (uint32_t i = 0; i < tags.count; ++i) vxFree(tags.tags[i].values);
  vxFree(tags.tags);
  tags = PageTags{};
}

int32_t lineBytes(int32_t width, int16_t bitsPerSample, int16_t samplesPerPixel) noexcept {
  bool known =
      (samplesPerPixel == 1 && (bitsPerSample == 1 || bitsPerSample == 4 || bitsPerSample == 8)) ||
      (samplesPerPixel == 3 && bitsPerSample == 8);
  if (!known || width <= 0 || width > kMaxSide) return 0;
  int64_t bytes = (int64_t{width} * bitsPerSample * samplesPerPixel + 7) / 8;
  return bytes > kMaxSide ? 0 : static_cast<int32_t>(bytes);
}

bool allocPage(PageImage& page, int32_t width, int32_t height, int16_t bitsPerSample,
               int16_t samplesPerPixel, int16_t photometric) noexcept {
  // Whatever `page` held is dropped without being freed, so pass an empty one. On failure it stays
  // empty.
  page = PageImage{};
  int32_t line = lineBytes(width, bitsPerSample, samplesPerPixel);
  if (line == 0 || height <= 0 || height > kMaxSide) return false;
  // Zeroed memory is part of the contract: putPixel ors its bits into these lines.
  page.pixels = static_cast<uint8_t*>(vxAllocZero(static_cast<size_t>(line) * height));
  if (!page.pixels) return false;
  page.width = width;
  page.height = height;
  page.bytesPerLine = line;
  page.bitsPerSample = bitsPerSample;
  page.samplesPerPixel = samplesPerPixel;
  page.photometric = photometric;
  page.compression = kNone;
  return true;
}

bool canCompress(uint16_t compression, int16_t bitsPerSample, int16_t samplesPerPixel) noexcept {
  switch (compression) {
    case kNone:
    case kLZW:
    case kDeflate:
    case kPackBits:
      return true;
    case kCCITTG3:
    case kCCITTG4:
      return bitsPerSample == 1 && samplesPerPixel == 1;
    default:
      return false;
  }
}

// ---- Reader -----------------------------------------------------------------

struct Reader {
  TIFF* tif;
  FILE* stream;  // null for a block of bytes
  Source source;
  FileStamp stamp;
  Diagnostics diagnostics;
  uint64_t* directories;  // the offset of each page's directory
  int32_t pages;
  int32_t current;  // the page whose directory libtiff holds, -1 for none
  // What readPageFormat found for each page it described, so a document
  // that reads every page's tags when it loads lists them without reading
  // their directories again; allocated on first use (null without memory:
  // nothing is kept).
  struct Described {
    PageImage format;
    StoredFormat stored;
    bool known;
  } * described;
};

namespace {
// The unsigned number of `size` bytes at `offset`, in the file's byte order.
bool numberAt(Reader& reader, uint64_t offset, unsigned size, uint64_t& value) {
  uint8_t bytes[8];
  if (readAt(reader.source, offset, bytes, size) != size) return false;
  bool bigEndian = TIFFIsBigEndian(reader.tif) != 0;
  value = 0;
  for (unsigned i = 0; i < size; ++i) value = value << 8 | bytes[bigEndian ? i : size - 1 - i];
  return true;
}

// The offset of every directory of the main chain, in order, from one walk:
// libtiff counts them (stopping at a loop), the walk reads each one's entry
// count and the offset of the next. A chain that breaks off ends there.
bool listDirectories(Reader& reader) {
  auto count =
      static_cast<int32_t>(std::min<uint64_t>(TIFFNumberOfDirectories(reader.tif), INT32_MAX));
  reader.directories = static_cast<uint64_t*>(vxAlloc(sizeof(uint64_t) * std::max(count, 1)));
  if (!reader.directories) return false;
  bool big = TIFFIsBigTIFF(reader.tif) != 0;
  unsigned countSize = big ? 8 : 2, entrySize = big ? 20 : 12, offsetSize = big ? 8 : 4;
  uint64_t offset = TIFFCurrentDirOffset(reader.tif), entries = 0;
  while (reader.pages < count && offset != 0) {
    reader.directories[reader.pages++] = offset;
    // offset + countSize + entries * entrySize stays below 2 x size + 8.
    if (!numberAt(reader, offset, countSize, entries) || entries > reader.source.size / entrySize ||
        !numberAt(reader, offset + countSize + entries * entrySize, offsetSize, offset))
      break;
  }
  return true;
}

// Makes page `index` libtiff's current directory, reading it only when it
// is not already.
bool selectPage(Reader& reader, int32_t index) {
  if (index < 0 || index >= reader.pages) return false;
  if (index != reader.current)
    reader.current = TIFFSetSubDirectory(reader.tif, reader.directories[index]) ? index : -1;
  return reader.current == index;
}

void stampOfStatus(const struct stat& status, FileStamp& stamp) {
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = static_cast<uint64_t>(status.st_size);
  stamp.modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
}

// Opens a regular file (never a FIFO or a device, which could block), or
// else `size` bytes at `bytes`.
Reader* openWith(Diagnostics& diagnostics, const char* path, const void* bytes, size_t size) {
  diagnostics = Diagnostics{};
  auto* reader = static_cast<Reader*>(vxAllocZero(sizeof(Reader)));
  if (!reader) {
    fail(diagnostics, "out of memory");
    return nullptr;
  }
  reader->source.bytes = static_cast<const uint8_t*>(bytes);
  reader->source.fd = -1;
  reader->source.size = size;
  if (path) {
    struct stat status;
    reader->stream = vxOpenRegularFile(path);
    if (!reader->stream || fstat(fileno(reader->stream), &status) != 0) {
      fail(diagnostics, "%s: %s", path, vxFileErrorText(errno));
      if (reader->stream) std::fclose(reader->stream);
      vxFree(reader);
      return nullptr;
    }
    reader->source.fd = fileno(reader->stream);
    reader->source.size = static_cast<uint64_t>(status.st_size);
    stampOfStatus(status, reader->stamp);
  }
  TIFFOpenOptions* options = captureOptions(reader->diagnostics);
  // Strips as the file has them ("c": libtiff would cut a large
  // uncompressed strip into several, which a copy would then keep).
  if (options)
    reader->tif =
        TIFFClientOpenExt(path ? path : "memory", "rmc", &reader->source, sourceRead, sourceWrite,
                          sourceSeek, noClose, sourceSize, noMap, noUnmap, options);
  TIFFOpenOptionsFree(options);
  if (reader->tif && listDirectories(*reader)) return reader;
  if (!reader->diagnostics.errors)
    fail(reader->diagnostics, reader->tif ? "out of memory" : "cannot open the file");
  diagnostics = reader->diagnostics;
  closeReader(reader);
  return nullptr;
}

// ---- Strips read together ----

constexpr unsigned kMaxDecodeThreads = 8;
// Pages smaller than this are read by the calling thread alone.
constexpr size_t kTogetherBytes = size_t{4} << 20;

// Strips go to whichever thread asks next; each thread reads through a TIFF
// handle of its own on the reader's source (pread on the one descriptor, or
// the block), so the file read is the reader's whatever took its name.
struct StripWork {
  Reader* reader;
  int32_t index;
  PageImage* page;
  uint32_t rowsPerStrip;
  std::atomic<uint32_t> nextRow;
  std::atomic<bool> failed;
};

struct StripThread {
  StripWork* work;
  Source source;
  Diagnostics diagnostics;
  pthread_t thread;
};

// Takes strips until none is left or one fails.
void readStripsTaken(StripWork& work, TIFF* tif) {
  auto height = static_cast<uint32_t>(work.page->height);
  while (!work.failed.load(std::memory_order_relaxed)) {
    uint32_t row = work.nextRow.fetch_add(work.rowsPerStrip, std::memory_order_relaxed);
    if (row >= height) return;
    if (!readStripAt(tif, *work.page, work.rowsPerStrip, row))
      work.failed.store(true, std::memory_order_relaxed);
  }
}

void* stripThread(void* argument) {
  auto& self = *static_cast<StripThread*>(argument);
  StripWork& work = *self.work;
  TIFFOpenOptions* options = captureOptions(self.diagnostics);
  TIFF* tif = options ? TIFFClientOpenExt("strips", "rmc", &self.source, sourceRead, sourceWrite,
                                          sourceSeek, noClose, sourceSize, noMap, noUnmap, options)
                      : nullptr;
  TIFFOpenOptionsFree(options);
  // A thread that cannot open leaves its strips to the others.
  if (tif && TIFFSetSubDirectory(tif, work.reader->directories[work.index]))
    readStripsTaken(work, tif);
  if (tif) TIFFClose(tif);
  return nullptr;
}

// Reading page `index` begins: false, with the reason, when there is no
// such page or its directory cannot be read.
// Each read's diagnostics are its own.
bool beginPage(Reader& reader, int32_t index) {
  reader.diagnostics = Diagnostics{};
  if (selectPage(reader, index)) return true;
  if (!reader.diagnostics.errors) fail(reader.diagnostics, "there is no page %d", index + 1);
  return false;
}
}  // namespace

namespace {

bool readStripsTogether(Reader& reader, int32_t index, PageImage& page, bool& done) {
  done = false;
  uint32_t rowsPerStrip = rowsPerStripOf(reader.tif, page);
  uint32_t strips = (static_cast<uint32_t>(page.height) + rowsPerStrip - 1) / rowsPerStrip;
  unsigned threads = vxWorkThreads(0, std::min<uint32_t>(strips / 2, kMaxDecodeThreads));
  if (static_cast<size_t>(page.bytesPerLine) * static_cast<size_t>(page.height) < kTogetherBytes ||
      threads < 2)
    return false;
  StripWork work{&reader, index, &page, rowsPerStrip, {0}, {false}};
  StripThread helpers[kMaxDecodeThreads - 1];
  unsigned started = 0;
  for (; started + 1 < threads; ++started) {
    StripThread& helper = helpers[started];
    helper.work = &work;
    helper.source = reader.source;
    helper.source.position = helper.source.cached = 0;
    helper.diagnostics = Diagnostics{};
    if (pthread_create(&helper.thread, nullptr, stripThread, &helper) != 0) break;
  }
  readStripsTaken(work, reader.tif);
  for (unsigned i = 0; i < started; ++i) pthread_join(helpers[i].thread, nullptr);
  // What the helpers said, after the reader's own (the first error is kept).
  Diagnostics& said = reader.diagnostics;
  for (unsigned i = 0; i < started; ++i) {
    const Diagnostics& theirs = helpers[i].diagnostics;
    if (!said.errors && theirs.errors) std::memcpy(said.error, theirs.error, sizeof said.error);
    if (!said.warnings && theirs.warnings)
      std::memcpy(said.warning, theirs.warning, sizeof said.warning);
    said.errors += theirs.errors;
    said.warnings += theirs.warnings;
  }
  done = !work.failed.load();
  return true;
}

bool decodeInto(Reader& reader, int32_t index, const StoredFormat& stored, PageImage& page) {
  TIFF* tif = reader.tif;
  if (!stored.asStored) return readAsRGB(tif, page, reader.diagnostics);
  if (page.photometric == kPalette && !readPalette(tif, page)) return false;
  bool read = false;
  if (TIFFIsTiled(tif))
    read = readTiles(tif, page);
  else if (!readStripsTogether(reader, index, page, read))
    read = readStrips(tif, page);
  return read && orientPage(page, stored.orientation);
}

bool readPixels(Reader& reader, int32_t index, PageImage& page) {
  PageImage format{};
  StoredFormat stored{};
  if (!describePage(reader.tif, reader.source.size, format, stored, reader.diagnostics) ||
      !allocPage(page, format.width, format.height, format.bitsPerSample, format.samplesPerPixel,
                 format.photometric))
    return false;
  page.compression = format.compression;
  page.xResolution = format.xResolution;
  page.yResolution = format.yResolution;
  return decodeInto(reader, index, stored, page);
}

}  // namespace

Reader* openReader(const char* path, Diagnostics& diagnostics) noexcept {
  return openWith(diagnostics, path, nullptr, 0);
}

Reader* openReaderOnBytes(const void* bytes, size_t size, Diagnostics& diagnostics) noexcept {
  return openWith(diagnostics, nullptr, bytes, size);
}

void closeReader(Reader* reader) noexcept {
  if (!reader) return;
  if (reader->tif) TIFFClose(reader->tif);
  if (reader->stream) std::fclose(reader->stream);
  vxFree(reader->directories);
  vxFree(reader->described);
  vxFree(reader);
}

// Refers into the reader, so the reference ends with closeReader. It gathers over all calls and
// keeps the first message, not the latest.
const Diagnostics& readerDiagnostics(const Reader* reader) noexcept { return reader->diagnostics; }

const FileStamp& readerStamp(const Reader* reader) noexcept { return reader->stamp; }

int32_t pageCount(Reader* reader) noexcept { return reader->pages; }

bool readPageFormat(Reader* reader, int32_t index, PageImage& format,
                    StoredFormat* stored) noexcept {
  format = PageImage{};
  StoredFormat kept{};
  bool inRange = index >= 0 && index < reader->pages;
  if (inRange && !reader->described)
    reader->described = static_cast<Reader::Described*>(
        vxAllocZero(sizeof(Reader::Described) * static_cast<size_t>(reader->pages)));
  Reader::Described* known = inRange && reader->described ? &reader->described[index] : nullptr;
  bool ok = true;
  if (known && known->known) {
    reader->diagnostics = Diagnostics{};
    format = known->format;
    kept = known->stored;
  } else {
    ok = beginPage(*reader, index) &&
         describePage(reader->tif, reader->source.size, format, kept, reader->diagnostics);
    if (ok && known) *known = {format, kept, true};
  }
  if (stored) *stored = kept;
  return ok;
}

bool readPage(Reader* reader, int32_t index, PageImage* page, const uint32_t* tagIds,
              size_t tagIdCount, PageTags* tags) noexcept {
  Diagnostics& diagnostics = reader->diagnostics;
  PageImage image{};
  PageTags kept{};
  bool ok = beginPage(*reader, index);
  if (ok && page) ok = readPixels(*reader, index, image);
  for (size_t i = 0; ok && tags && i < tagIdCount; ++i) {
    if (tagIds[i] != kEveryTag) {
      if (!hasTag(kept, tagIds[i])) ok = readTag(reader->tif, tagIds[i], kept);
      continue;
    }
    int listed = TIFFGetTagListCount(reader->tif);
    for (int t = 0; ok && t < listed; ++t) {
      uint32_t id = TIFFGetTagListEntry(reader->tif, t);
      if (!hasTag(kept, id)) ok = readTag(reader->tif, id, kept);
    }
  }
  if (!ok) {
    if (!diagnostics.errors) fail(diagnostics, "out of memory");
    freePage(image);
    freeTags(kept);
    return false;
  }
  if (page) *page = image;
  if (tags) *tags = kept;
  return true;
}

bool readPageInto(Reader* reader, int32_t index, PageImage& page) noexcept {
  Diagnostics& diagnostics = reader->diagnostics;
  PageImage format{};
  StoredFormat stored{};
  bool ok = page.pixels && beginPage(*reader, index) &&
            describePage(reader->tif, reader->source.size, format, stored, diagnostics);
  if (ok &&
      (format.width != page.width || format.height != page.height ||
       format.bytesPerLine != page.bytesPerLine || format.bitsPerSample != page.bitsPerSample ||
       format.samplesPerPixel != page.samplesPerPixel)) {
    fail(diagnostics, "the page is not of the format given");
    ok = false;
  }
  ok = ok && decodeInto(*reader, index, stored, page);
  if (!ok && !diagnostics.errors) fail(diagnostics, "out of memory");
  return ok;
}

bool stampOf(const char* path, FileStamp& stamp) noexcept {
  struct stat status;
  stamp = FileStamp{};
  if (!path || stat(path, &status) != 0) return false;
  stampOfStatus(status, stamp);
  return true;
}

bool sameFile(const FileStamp& a, const FileStamp& b) noexcept {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified;
}

// ---- Writer -----------------------------------------------------------------

struct Writer {
  TIFF* tif;
  Channel channel;
  VxReplacement* replacement;
  char* path;
  bool guarded;
  FileStamp expected;  // what the target must still be at the commit, when guarded
  Diagnostics diagnostics;
};

namespace {
// A failed write of the file itself is told by its errno, which is what
// libtiff's message ("write error", "Maximum TIFF file size exceeded")
// leaves out: it takes the first error's place.
void reportWriteError(Writer& writer) {
  if (!writer.channel.error) return;
  std::snprintf(writer.diagnostics.error, sizeof writer.diagnostics.error,
                "vxtiff: cannot write %s: %s", writer.path, std::strerror(writer.channel.error));
  if (!writer.diagnostics.errors) writer.diagnostics.errors = 1;
}

bool isSymbolicLink(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}
}  // namespace

Writer* openWriter(const char* path, Diagnostics& diagnostics, WriteMode mode) noexcept {
  diagnostics = Diagnostics{};
  auto* writer = static_cast<Writer*>(vxAllocZero(sizeof(Writer)));
  size_t length = path ? std::strlen(path) : 0;
  if (writer) writer->path = static_cast<char*>(vxAlloc(length + 1));
  if (!writer || !writer->path) {
    fail(diagnostics, "out of memory");
    vxFree(writer);
    return nullptr;
  }
  std::memcpy(writer->path, path ? path : "", length + 1);
  if (mode == WriteMode::kOverwrite && isSymbolicLink(writer->path)) {
    fail(diagnostics, "%s is a symbolic link, which is not followed", writer->path);
    abandonWriter(writer);
    return nullptr;
  }
  writer->channel.stream = mode == WriteMode::kCreate
                               ? vxCreateBegin(writer->path, &writer->replacement)
                               : vxReplaceBegin(writer->path, &writer->replacement);
  if (!writer->channel.stream) {
    fail(diagnostics, "cannot create %s: %s", writer->path, vxFileErrorText(errno));
    abandonWriter(writer);
    return nullptr;
  }
  TIFFOpenOptions* options = captureOptions(writer->diagnostics);
  if (options)
    writer->tif = TIFFClientOpenExt(writer->path, "w", &writer->channel, channelRead, channelWrite,
                                    channelSeek, noClose, channelSize, noMap, noUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!writer->tif) {
    if (!writer->diagnostics.errors) fail(writer->diagnostics, "out of memory");
    reportWriteError(*writer);
    diagnostics = writer->diagnostics;
    abandonWriter(writer);
    return nullptr;
  }
  return writer;
}

void guardTarget(Writer* writer, const FileStamp& expected) noexcept {
  writer->guarded = true;
  writer->expected = expected;
}

bool writePage(Writer* writer, const PageImage& page, uint16_t compression,
               const PageTags* tags) noexcept {
  Diagnostics& diagnostics = writer->diagnostics;
  uint32_t errorsBefore = diagnostics.errors;
  if (!canWriteFormat(page)) {
    fail(diagnostics, "a page of %d bits in %d samples (photometric %d) cannot be written",
         page.bitsPerSample, page.samplesPerPixel, page.photometric);
    return false;
  }
  if (!canCompress(compression, page.bitsPerSample, page.samplesPerPixel)) {
    fail(diagnostics, "compression %u cannot be written for pages of %d bits", compression,
         page.bitsPerSample * page.samplesPerPixel);
    return false;
  }
  bool ok = writeFields(writer->tif, page, compression);
  for (uint32_t i = 0; ok && tags && i < tags->count; ++i)
    ok = writeTag(writer->tif, tags->tags[i], diagnostics);
  ok = ok && writeStrips(writer->tif, page) && TIFFWriteDirectory(writer->tif);
  if (!ok && diagnostics.errors == errorsBefore) fail(diagnostics, "cannot write the page");
  if (!ok) reportWriteError(*writer);
  return ok;
}

// ---- Copying a page as stored ------------------------------------------------

namespace {

// Fields libtiff keeps in its own form, by the shape its getter and setter
// take; the codec's (from the predictor on) once the compression is set.
enum class Shape : uint8_t { kShort, kLong, kFloat, kDouble, kTwoShorts };
struct StoredField {
  uint32_t tag;
  Shape shape;
};
constexpr StoredField kStoredFields[] = {
    {TIFFTAG_SUBFILETYPE, Shape::kLong},
    {TIFFTAG_IMAGEWIDTH, Shape::kLong},
    {TIFFTAG_IMAGELENGTH, Shape::kLong},
    {TIFFTAG_BITSPERSAMPLE, Shape::kShort},
    {TIFFTAG_SAMPLESPERPIXEL, Shape::kShort},
    {TIFFTAG_COMPRESSION, Shape::kShort},
    {TIFFTAG_PHOTOMETRIC, Shape::kShort},
    {TIFFTAG_PLANARCONFIG, Shape::kShort},
    {TIFFTAG_FILLORDER, Shape::kShort},
    {TIFFTAG_ORIENTATION, Shape::kShort},
    {TIFFTAG_THRESHHOLDING, Shape::kShort},
    {TIFFTAG_MINSAMPLEVALUE, Shape::kShort},
    {TIFFTAG_MAXSAMPLEVALUE, Shape::kShort},
    {TIFFTAG_SMINSAMPLEVALUE, Shape::kDouble},
    {TIFFTAG_SMAXSAMPLEVALUE, Shape::kDouble},
    {TIFFTAG_XRESOLUTION, Shape::kFloat},
    {TIFFTAG_YRESOLUTION, Shape::kFloat},
    {TIFFTAG_RESOLUTIONUNIT, Shape::kShort},
    {TIFFTAG_XPOSITION, Shape::kFloat},
    {TIFFTAG_YPOSITION, Shape::kFloat},
    {TIFFTAG_PAGENUMBER, Shape::kTwoShorts},
    {TIFFTAG_SAMPLEFORMAT, Shape::kShort},
    {TIFFTAG_YCBCRSUBSAMPLING, Shape::kTwoShorts},
    {TIFFTAG_YCBCRPOSITIONING, Shape::kShort},
    {TIFFTAG_HALFTONEHINTS, Shape::kTwoShorts},
    {TIFFTAG_IMAGEDEPTH, Shape::kLong},
    {TIFFTAG_TILEDEPTH, Shape::kLong},
    {TIFFTAG_ROWSPERSTRIP, Shape::kLong},
    {TIFFTAG_TILEWIDTH, Shape::kLong},
    {TIFFTAG_TILELENGTH, Shape::kLong},
    {TIFFTAG_PREDICTOR, Shape::kShort},
    {TIFFTAG_GROUP3OPTIONS, Shape::kLong},
    {TIFFTAG_GROUP4OPTIONS, Shape::kLong},
    {TIFFTAG_BADFAXLINES, Shape::kLong},
    {TIFFTAG_CLEANFAXDATA, Shape::kShort},
    {TIFFTAG_CONSECUTIVEBADFAXLINES, Shape::kLong},
};

// Copies a field the page has; true when it has none.
bool copyStoredField(TIFF* in, TIFF* out, const StoredField& field) {
  uint16_t a = 0, b = 0;
  uint32_t number = 0;
  float real = 0;
  double precise = 0;
  switch (field.shape) {
    case Shape::kDouble:
      return !TIFFGetField(in, field.tag, &precise) || TIFFSetField(out, field.tag, precise);
    case Shape::kShort:
      return !TIFFGetField(in, field.tag, &a) || TIFFSetField(out, field.tag, a);
    case Shape::kLong:
      return !TIFFGetField(in, field.tag, &number) || TIFFSetField(out, field.tag, number);
    case Shape::kFloat:
      return !TIFFGetField(in, field.tag, &real) || TIFFSetField(out, field.tag, double{real});
    case Shape::kTwoShorts:
      return !TIFFGetField(in, field.tag, &a, &b) || TIFFSetField(out, field.tag, a, b);
  }
  return false;
}

// The fields that hold arrays of the image's own: colour map, transfer
// function, extra samples, reference black and white, JPEG tables.
bool copyArrayFields(TIFF* in, TIFF* out) {
  float* reference = nullptr;
  if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &reference) &&
      !TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, reference))
    return false;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue) &&
      !TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue))
    return false;
  uint16_t count = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &extra) &&
      !TIFFSetField(out, TIFFTAG_EXTRASAMPLES, count, extra))
    return false;
  red = green = blue = nullptr;
  if (TIFFGetField(in, TIFFTAG_TRANSFERFUNCTION, &red, &green, &blue) &&
      !TIFFSetField(out, TIFFTAG_TRANSFERFUNCTION, red, green ? green : red, blue ? blue : red))
    return false;
  uint32_t bytes = 0;
  void* tables = nullptr;
  return !TIFFGetField(in, TIFFTAG_JPEGTABLES, &bytes, &tables) ||
         TIFFSetField(out, TIFFTAG_JPEGTABLES, bytes, tables);
}

// One value of a field of one value, as its setter takes it.
bool copySingleValue(TIFF* in, TIFF* out, const TIFFField* field, uint32_t id) {
  switch (TIFFFieldDataType(field)) {
    case TIFF_BYTE:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED: {
      uint8_t value = 0;
      return !TIFFGetField(in, id, &value) || TIFFSetField(out, id, int{value});
    }
    case TIFF_SHORT:
    case TIFF_SSHORT: {
      uint16_t value = 0;
      return !TIFFGetField(in, id, &value) || TIFFSetField(out, id, int{value});
    }
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_IFD: {
      uint32_t value = 0;
      return !TIFFGetField(in, id, &value) || TIFFSetField(out, id, value);
    }
    case TIFF_LONG8:
    case TIFF_SLONG8:
    case TIFF_IFD8: {
      uint64_t value = 0;
      return !TIFFGetField(in, id, &value) || TIFFSetField(out, id, value);
    }
    case TIFF_DOUBLE: {
      double value = 0;
      return !TIFFGetField(in, id, &value) || TIFFSetField(out, id, value);
    }
    case TIFF_FLOAT:
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL: {
      if (TIFFFieldSetGetSize(field) == sizeof(double)) {
        double value = 0;
        return !TIFFGetField(in, id, &value) || TIFFSetField(out, id, value);
      }
      float value = 0;
      return !TIFFGetField(in, id, &value) || TIFFSetField(out, id, double{value});
    }
    default:
      return true;
  }
}

// A field libtiff keeps among the directory's custom values, by the
// conventions of its getter and setter: a count and an array, a text, an
// array of a fixed or per-sample count, or one value.
bool copyCustomField(TIFF* in, TIFF* out, uint32_t id) {
  const TIFFField* field = TIFFFindField(in, id, TIFF_ANY);
  if (!field) return true;
  const TIFFField* target = fieldToWrite(out, id, TIFFFieldDataType(field));
  if (!target || TIFFFieldPassCount(target) != TIFFFieldPassCount(field)) return false;
  int readCount = TIFFFieldReadCount(field);
  void* data = nullptr;
  if (TIFFFieldPassCount(field)) {
    uint32_t count = 0;
    uint16_t count16 = 0;
    bool got = readCount == TIFF_VARIABLE2 ? TIFFGetField(in, id, &count, &data)
                                           : TIFFGetField(in, id, &count16, &data);
    if (readCount != TIFF_VARIABLE2) count = count16;
    if (!got) return true;
    return TIFFFieldWriteCount(target) == TIFF_VARIABLE2
               ? TIFFSetField(out, id, count, data)
               : TIFFSetField(out, id, static_cast<int>(count), data);
  }
  if (id == TIFFTAG_DOTRANGE) {
    uint16_t low = 0, high = 0;
    return !TIFFGetField(in, id, &low, &high) || TIFFSetField(out, id, int{low}, int{high});
  }
  bool array = TIFFFieldDataType(field) == TIFF_ASCII || readCount == TIFF_VARIABLE ||
               readCount == TIFF_VARIABLE2 || readCount == TIFF_SPP || readCount > 1;
  if (!array) return copySingleValue(in, out, field, id);
  return !TIFFGetField(in, id, &data) || !data || TIFFSetField(out, id, data);
}

// The EXIF, GPS and interoperability directories and sub-images, which a
// copy leaves out: their offsets would point into the file read.
bool pointsAtDirectories(uint32_t id) {
  return id == 330 || id == 34665 || id == 34853 || id == 40965;
}

bool isWantedId(uint32_t id, const uint32_t* ids, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (ids[i] == id || ids[i] == kEveryTag) return true;
  return false;
}

// The compressed strips or tiles, one at a time through one buffer.
bool copyStrips(TIFF* in, TIFF* out, Diagnostics& diagnostics) {
  uint32_t count = stripCount(in);
  if (stripCount(out) != count) {
    fail(diagnostics, "the page's %u strips cannot be laid out again", count);
    return false;
  }
  uint64_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) largest = std::max(largest, TIFFGetStrileByteCount(in, i));
  if (largest > kMaxPageBytes) {
    fail(diagnostics, "a strip of %llu bytes cannot be held",
         static_cast<unsigned long long>(largest));
    return false;
  }
  auto* buffer = static_cast<uint8_t*>(vxAlloc(std::max<size_t>(1, static_cast<size_t>(largest))));
  if (!buffer) return false;
  bool tiled = TIFFIsTiled(in) != 0, ok = true;
  for (uint32_t i = 0; ok && i < count; ++i) {
    auto bytes = static_cast<tmsize_t>(TIFFGetStrileByteCount(in, i));
    if (bytes == 0) continue;  // a strip the file leaves out stays out
    tmsize_t got =
        tiled ? TIFFReadRawTile(in, i, buffer, bytes) : TIFFReadRawStrip(in, i, buffer, bytes);
    ok = got == bytes && (tiled ? TIFFWriteRawTile(out, i, buffer, bytes)
                                : TIFFWriteRawStrip(out, i, buffer, bytes)) == bytes;
  }
  vxFree(buffer);
  return ok;
}

}  // namespace

bool copyPage(Writer* writer, Reader* reader, int32_t index, const PageTags* tags,
              const uint32_t* keptIds, size_t keptIdCount) noexcept {
  Diagnostics& diagnostics = writer->diagnostics;
  uint32_t errorsBefore = diagnostics.errors;
  PageImage format{};
  StoredFormat stored{};
  // A page no reader here decodes is still copied.
  bool described = beginPage(*reader, index) && describePage(reader->tif, reader->source.size,
                                                             format, stored, reader->diagnostics);
  if (!described && !stored.copyable) {
    std::memcpy(diagnostics.error, reader->diagnostics.error, sizeof diagnostics.error);
    diagnostics.errors += 1;
    return false;
  }
  if (!stored.copyable) {
    fail(diagnostics, "pages of compression %u cannot be copied as stored", stored.compression);
    return false;
  }
  TIFF* in = reader->tif;
  TIFF* out = writer->tif;
  bool ok = true;
  for (const StoredField& field : kStoredFields) ok = ok && copyStoredField(in, out, field);
  ok = ok && copyArrayFields(in, out);
  int custom = TIFFGetTagListCount(in);
  for (int i = 0; ok && i < custom; ++i) {
    uint32_t id = TIFFGetTagListEntry(in, i);
    bool kept = isWantedId(id, keptIds, keptIdCount) && keptField(in, id);
    if (!kept && !pointsAtDirectories(id)) ok = copyCustomField(in, out, id);
  }
  for (uint32_t i = 0; ok && tags && i < tags->count; ++i)
    ok = writeTag(out, tags->tags[i], diagnostics);
  ok = ok && copyStrips(in, out, diagnostics) && TIFFWriteDirectory(out);
  if (!ok && reader->diagnostics.errors && diagnostics.errors == errorsBefore) {
    std::memcpy(diagnostics.error, reader->diagnostics.error, sizeof diagnostics.error);
    diagnostics.errors += 1;
  }
  if (!ok && diagnostics.errors == errorsBefore) fail(diagnostics, "cannot copy the page");
  if (!ok) reportWriteError(*writer);
  return ok;
}

bool commitWriter(Writer* writer, Diagnostics& diagnostics, FileStamp* written,
                  bool deferSync) noexcept {
  uint32_t errorsBefore = writer->diagnostics.errors;
  TIFFClose(writer->tif);  // writes what is left of the last directory
  writer->tif = nullptr;
  struct stat status;
  bool ok = writer->diagnostics.errors == errorsBefore && flushChannel(writer->channel, true) &&
            fstat(fileno(writer->channel.stream), &status) == 0;
  FileStamp now{};
  if (ok && writer->guarded && (!stampOf(writer->path, now) || !sameFile(now, writer->expected))) {
    fail(writer->diagnostics, "%s changed since it was read: it is not replaced", writer->path);
    ok = false;
  }
  if (ok) {
    // Ended either way: the writer no longer holds it.
    VxReplacement* replacement = writer->replacement;
    writer->replacement = nullptr;
    ok = vxReplaceEnd(replacement, deferSync ? 2 : 1) == 1;
    if (!ok) fail(writer->diagnostics, "cannot write %s: %s", writer->path, vxFileErrorText(errno));
  }
  reportWriteError(*writer);
  if (ok && written) stampOfStatus(status, *written);
  diagnostics = writer->diagnostics;
  abandonWriter(writer);
  return ok;
}

void abandonWriter(Writer* writer) noexcept {
  if (!writer) return;
  if (writer->tif) TIFFClose(writer->tif);
  vxFree(writer->channel.held);
  if (writer->replacement) vxReplaceEnd(writer->replacement, 0);
  vxFree(writer->path);
  vxFree(writer);
}

const Diagnostics& writerDiagnostics(const Writer* writer) noexcept { return writer->diagnostics; }

// ---- Turning and scaling ----------------------------------------------------

namespace {

// A pixel of a line of 1, 4 or 8 bits (the value) or of 24 (red lowest).
uint32_t pixelAt(const uint8_t* line, int32_t x, int bits) {
  auto i = static_cast<size_t>(x);
  switch (bits) {
    case 1:
      return (line[i >> 3] >> (7 - (i & 7))) & 1u;
    case 4:
      return (line[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xFu;
    case 8:
      return line[i];
    default:
      return line[3 * i] | uint32_t{line[3 * i + 1]} << 8 | uint32_t{line[3 * i + 2]} << 16;
  }
}

// Into a zeroed line: sub-byte pixels are or-ed in.
void putPixel(uint8_t* line, int32_t x, int bits, uint32_t value) {
  auto i = static_cast<size_t>(x);
  switch (bits) {
    case 1:
      line[i >> 3] = static_cast<uint8_t>(line[i >> 3] | (value & 1u) << (7 - (i & 7)));
      break;
    case 4:
      line[i >> 1] = static_cast<uint8_t>(line[i >> 1] | (value & 0xFu) << ((i & 1) ? 0 : 4));
      break;
    case 8:
      line[i] = static_cast<uint8_t>(value);
      break;
    default:
      line[3 * i] = static_cast<uint8_t>(value);
      line[3 * i + 1] = static_cast<uint8_t>(value >> 8);
      line[3 * i + 2] = static_cast<uint8_t>(value >> 16);
  }
}

const uint8_t* lineOf(const PageImage& page, int32_t y) {
  return page.pixels + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine);
}

// A new page of the same format and attributes as `page`, `width` x `height`.
bool allocLike(const PageImage& page, int32_t width, int32_t height, PageImage& out) {
  if (!allocPage(out, width, height, page.bitsPerSample, page.samplesPerPixel, page.photometric))
    return false;
  out.xResolution = page.xResolution;
  out.yResolution = page.yResolution;
  out.compression = page.compression;
  // The palette is copied, not shared, so that freePage can be called on both pages. If the copy
  // fails, `out` is emptied again.
  if (page.paletteSize && page.palette) {
    out.palette = static_cast<PaletteColor*>(vxAlloc(sizeof(PaletteColor) * page.paletteSize));
    if (!out.palette) {
      freePage(out);
      return false;
    }
    std::memcpy(out.palette, page.palette, sizeof(PaletteColor) * page.paletteSize);
    out.paletteSize = page.paletteSize;
  }
  return true;
}

bool readable(const PageImage& page) {
  int32_t line = lineBytes(page.width, page.bitsPerSample, page.samplesPerPixel);
  return page.pixels && line && page.bytesPerLine >= line && page.height > 0 &&
         page.height <= kMaxSide;
}

// The first source pixel of new pixel `i` of `to` along a side of `from`,
// and the one after the last it covers (at least one).
struct Span {
  int32_t first, end;
};
// Scaling 10 pixels to 4 gives the spans 0-2, 2-5, 5-7 and 7-10, ends excluded: no gaps, no
// overlaps. Enlarging 2 to 5, pixel 1 would get 0-0, and is widened to 0-1. As `first` stays below
// `from`, the widened end stays within the page.
Span spanOf(int32_t i, int32_t from, int32_t to) {
  auto first = static_cast<int32_t>(int64_t{i} * from / to);
  auto end = static_cast<int32_t>(int64_t{i + 1} * from / to);
  return {first, std::max(end, first + 1)};
}

// Scales with the page, so its printed size is kept: 300 dpi at 1/2 gives (600 + 2) / 4 = 150.
// Unknown stays 0, and a known value does not drop below 1, where it would read as unknown.
int16_t scaledResolution(int16_t resolution, int32_t num, int32_t den) {
  if (resolution <= 0) return 0;
  int64_t scaled = (int64_t{resolution} * num * 2 + den) / (int64_t{den} * 2);
  return static_cast<int16_t>(std::clamp<int64_t>(scaled, 1, kMaxSide));
}

}  // namespace

bool rotatePage(const PageImage& page, int32_t degrees, PageImage& out) noexcept {
  out = PageImage{};
  if ((degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) || !readable(page))
    return false;
  bool quarter = degrees == 90 || degrees == 270;
  int32_t width = quarter ? page.height : page.width, height = quarter ? page.width : page.height;
  if (!allocLike(page, width, height, out)) return false;
  if (quarter) std::swap(out.xResolution, out.yResolution);
  int bits = page.bitsPerSample * page.samplesPerPixel;
  for (int32_t y = 0; y < height; ++y) {
    auto* to = out.pixels + static_cast<size_t>(y) * static_cast<size_t>(out.bytesPerLine);
    if (degrees == 0) {
      std::memcpy(to, lineOf(page, y), static_cast<size_t>(out.bytesPerLine));
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      // The source pixel that lands on (x, y) when the page turns clockwise.
      int32_t sx = degrees == 90 ? y : degrees == 180 ? page.width - 1 - x : page.width - 1 - y;
      int32_t sy = degrees == 90 ? page.height - 1 - x : degrees == 180 ? page.height - 1 - y : x;
      putPixel(to, x, bits, pixelAt(lineOf(page, sy), sx, bits));
    }
  }
  return true;
}

// Rounds to the nearest pixel, halves up: 1001 at 1/2 gives (2002 + 2) / 4 = 501. A valid side
// never shrinks below 1, so 0 signals bad arguments. The sums fit 64 bits for any int32_t input,
// and the result may exceed kMaxSide, which scalePage checks.
int64_t scaledSide(int32_t side, int32_t num, int32_t den) noexcept {
  if (side <= 0 || num <= 0 || den <= 0) return 0;
  return std::max<int64_t>(1, (int64_t{side} * num * 2 + den) / (int64_t{den} * 2));
}

bool scalePage(const PageImage& page, int32_t num, int32_t den, PageImage& out) noexcept {
  out = PageImage{};
  int64_t width = scaledSide(page.width, num, den), height = scaledSide(page.height, num, den);
  if (!readable(page) || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return false;
  int32_t line = lineBytes(static_cast<int32_t>(width), page.bitsPerSample, page.samplesPerPixel);
  if (line == 0 || static_cast<size_t>(line) * static_cast<size_t>(height) > kMaxPageBytes)
    return false;
  if (!allocLike(page, static_cast<int32_t>(width), static_cast<int32_t>(height), out))
    return false;
  out.xResolution = scaledResolution(page.xResolution, num, den);
  out.yResolution = scaledResolution(page.yResolution, num, den);
  int bits = page.bitsPerSample * page.samplesPerPixel;
  bool levels = bits >= 4 && page.photometric != kPalette;
  int channels = bits == 24 ? 3 : 1;
  uint32_t mask = bits == 24 ? 0xFFu : (1u << bits) - 1;
  for (int32_t y = 0; y < out.height; ++y) {
    Span rows = spanOf(y, page.height, out.height);
    auto* to = out.pixels + static_cast<size_t>(y) * static_cast<size_t>(out.bytesPerLine);
    for (int32_t x = 0; x < out.width; ++x) {
      Span columns = spanOf(x, page.width, out.width);
      if (!levels || (rows.end - rows.first == 1 && columns.end - columns.first == 1)) {
        int32_t sx = (columns.first + columns.end - 1) / 2, sy = (rows.first + rows.end - 1) / 2;
        putPixel(to, x, bits, pixelAt(lineOf(page, sy), sx, bits));
        continue;
      }
      uint64_t sums[3] = {};
      for (int32_t sy = rows.first; sy < rows.end; ++sy) {
        const uint8_t* from = lineOf(page, sy);
        for (int32_t sx = columns.first; sx < columns.end; ++sx) {
          uint32_t value = pixelAt(from, sx, bits);
          for (int c = 0; c < channels; ++c) sums[c] += (value >> (8 * c)) & mask;
        }
      }
      uint64_t count = uint64_t(rows.end - rows.first) * uint64_t(columns.end - columns.first);
      uint32_t value = 0;
      for (int c = 0; c < channels; ++c)
        value |= static_cast<uint32_t>((sums[c] + count / 2) / count) << (8 * c);
      putPixel(to, x, bits, value);
    }
  }
  return true;
}

}  // namespace vxtiff
