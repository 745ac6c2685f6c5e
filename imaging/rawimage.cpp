// RawImage: one uncompressed image (pixels, palette, resolution and the
// viewing flags) held as a property. It converts photometric codes, promotes
// to deeper formats, maps onto another palette, exchanges itself with packed
// DIBs, demotes through the colour reduction and pastes other images in.
//
// Every conversion builds its new buffer first and installs it only when all
// of it is there, so a failure (VX_MSG_OUT_OF_MEMORY and the rest) leaves the image whole.
// Lines are read no further than BytesPerLine holds, whatever ImageWidth says.
//
// Resolution travels through DIBs by the library's one rule (imaging/dib.h).
//
// The pixels live in a block counted by its holders: the image, and those it
// has lent them to (lendPixels: the display keeps the page it shows so, with
// no copy). Lent pixels never change. The image writes only into a block it
// alone holds (copied first when it is lent), and every pointer it hands out
// through getImageDataPointer is to such a block; pixels written through a
// pointer taken before a loan, after it, are the writer's fault, as with any
// pointer kept past the image's next change.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/imaging.h>
#include <vexo/messages.h>
#include <vexo/properties.h>
#include <vexo/rawimage.h>

#include "imaging/dib.h"
#include "imaging/pixels.h"
#include "platform/globalmem.h"

namespace {
using namespace vexo::imaging;
using namespace vexo::platform;
using vx::raise;

struct RawImageSlice {
  int16_t bytesPerLine;
  int16_t imageWidth;
  int16_t imageHeight;
  int16_t bitsPerSample;
  int16_t samplesPerPixel;
  int16_t bitsPerPixel;
  int16_t photoMetricInterp;
  int32_t inverted;
  int16_t rotation;
  int16_t horizFlipped;
  int16_t vertFlipped;
  int16_t scaleToGrey;
  int16_t xResolution;
  int16_t yResolution;
  // 16 or 256 for the 4- and 8-bit images built here; 0, with a null palette, for the other
  // depths.
  int16_t paletteSize;
  VxPaletteEntry* palette;
  uint8_t* imageData;
};

ClassRecord* implRawImage = nullptr;

// The size fields are int16_t, so line lengths and dimensions are compared with this limit before
// field() narrows them.
constexpr int kLargestField = INT16_MAX;

// ---- Pixel blocks ----

// Before the pixels; 16 bytes keep them as aligned as the allocator's blocks.
struct alignas(16) BlockHead {
  std::atomic<uint32_t> holders;
  size_t size;  // of the pixels, whatever the fields say later
};
static_assert(sizeof(BlockHead) == 16);

BlockHead* headOf(const uint8_t* pixels) {
  return reinterpret_cast<BlockHead*>(const_cast<uint8_t*>(pixels) - sizeof(BlockHead));
}

// A block of `size` zeroed bytes of pixels, held once; null without memory.
// (A large block comes zeroed from the system: only what is written is
// touched.)
uint8_t* newBlock(size_t size) {
  void* block =
      size <= SIZE_MAX - sizeof(BlockHead) ? memAllocZero(sizeof(BlockHead) + size) : nullptr;
  if (!block) return nullptr;
  auto* head = new (block) BlockHead{};
  head->holders.store(1, std::memory_order_relaxed);
  head->size = size;
  return static_cast<uint8_t*>(block) + sizeof(BlockHead);
}

void releaseBlock(const uint8_t* pixels) {
  if (!pixels) return;
  BlockHead* head = headOf(pixels);
  if (head->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    head->~BlockHead();
    memFree(head);
  }
}

// A new buffer and palette with their format, installed only when complete.
struct Pixels {
  uint8_t* data = nullptr;
  VxPaletteEntry* palette = nullptr;
  int bytesPerLine = 0;
  int paletteSize = 0;
  int bitsPerSample = 0;
  int samplesPerPixel = 0;
  int bitsPerPixel = 0;
  int photometric = 0;
  void release() {
    releaseBlock(data);
    memFree(palette);
  }
};

// Narrows without a check: 40000 would become -25536. Callers pass values whose range is already
// known.
int16_t field(int value) { return static_cast<int16_t>(value); }

// The pixels of a line that may be read or written. A BytesPerLine of 0 or less is turned into 0
// first, since a negative one cast to size_t would look like a huge line.
size_t pixelsOf(const RawImageSlice* self) {
  return pixelsInLine(self->imageWidth, self->bytesPerLine > 0 ? size_t(self->bytesPerLine) : 0,
                      self->bitsPerPixel);
}

// Gives 0 when there is no buffer, so the line loops built on it do nothing for an empty image.
size_t lineCount(const RawImageSlice* self) {
  return self->imageData && self->imageHeight > 0 ? size_t(self->imageHeight) : 0;
}

// The product is formed in size_t. `y` must be below lineCount, which also covers the case of a
// null buffer.
uint8_t* lineAt(const RawImageSlice* self, size_t y) {
  return self->imageData + y * size_t(self->bytesPerLine);
}

// Room for `lines` lines of `bytesPerLine` and, for 4 and 8 bits, a palette of
// `paletteSize` zeroed entries; false after raising VX_MSG_OUT_OF_MEMORY (nothing kept).
bool allocate(ObjectRecord** errorSlot, ObjectRecord* object, Pixels* out, size_t lines) {
  out->data = newBlock(size_t(out->bytesPerLine) * lines);
  if (out->data && out->paletteSize > 0)
    out->palette = static_cast<VxPaletteEntry*>(
        memAllocZero(size_t(out->paletteSize) * sizeof(VxPaletteEntry)));
  if (out->data && (out->paletteSize == 0 || out->palette)) return true;
  out->release();
  *out = Pixels{};
  raise(errorSlot, object, implRawImage, VX_MSG_OUT_OF_MEMORY);
  return false;
}

void install(RawImageSlice* self, const Pixels& pixels) {
  releaseBlock(self->imageData);
  memFree(self->palette);
  self->imageData = pixels.data;
  self->palette = pixels.palette;
  self->bytesPerLine = field(pixels.bytesPerLine);
  self->paletteSize = field(pixels.paletteSize);
  self->bitsPerSample = field(pixels.bitsPerSample);
  self->samplesPerPixel = field(pixels.samplesPerPixel);
  self->bitsPerPixel = field(pixels.bitsPerPixel);
  self->photoMetricInterp = field(pixels.photometric);
}

// The pixels held by the image alone, to write into: a lent block is copied
// first. False after raising VX_MSG_OUT_OF_MEMORY (the image as it was).
bool ownPixels(ObjectRecord** errorSlot, ObjectRecord* object, RawImageSlice* self) {
  if (!self->imageData || headOf(self->imageData)->holders.load(std::memory_order_acquire) == 1)
    return true;
  size_t size = headOf(self->imageData)->size;
  uint8_t* copy = newBlock(size);
  if (!copy) {
    raise(errorSlot, object, implRawImage, VX_MSG_OUT_OF_MEMORY);
    return false;
  }
  std::memcpy(copy, self->imageData, size);
  releaseBlock(self->imageData);
  self->imageData = copy;
  return true;
}

// The colours the indices of a 1-, 4- or 8-bit image stand for.
void indexColors(const RawImageSlice* self, Rgb colors[256]) {
  // A 1-bit image has no palette: its photometric code gives the colours, and just the first two
  // of the 256 are set. For 4 and 8 bits, 2^bitsPerPixel colours are set, black where the palette
  // is too short or absent.
  if (self->bitsPerPixel == 1)
    bitonalColors(self->photoMetricInterp, colors);
  else
    paletteColors(self->palette, self->paletteSize > 0 ? size_t(self->paletteSize) : 0, colors,
                  size_t{1} << self->bitsPerPixel);
}

bool promotable(int from, int to) {
  switch (from) {
    case 1:
      return to == 4 || to == 8 || to == 16 || to == 24;
    case 4:
      return to == 8 || to == 16 || to == 24;
    case 8:
      return to == 16 || to == 24;
    case 16:
      return to == 24;
    default:
      return false;
  }
}

// New lines of the deeper format, the old line padding carried after the
// pixels (none from 16 bits), with the new format's attributes.
void promote(ObjectRecord** errorSlot, ObjectRecord* object, RawImageSlice* self, int target,
             int requested) {
  int from = self->bitsPerPixel;
  if (!self->imageData || !promotable(from, target)) return;
  size_t pixels = pixelsOf(self);
  size_t oldUsed = bytesFor(pixels, from);
  size_t padding = from == 16 ? 0 : size_t(self->bytesPerLine) - oldUsed;
  size_t newUsed = bytesFor(pixels, target);
  if (newUsed + padding > size_t{kLargestField}) {
    raise(errorSlot, object, implRawImage, VX_MSG_INVALID_RAWIMAGE_ATTRIBUTE, "BytesPerLine",
          static_cast<VXWORD>(newUsed + padding));
    return;
  }
  bool blueFirst = requested == VX_PMI_BGR;
  Pixels out;
  out.bytesPerLine = static_cast<int>(newUsed + padding);
  out.paletteSize = target <= 8 ? 1 << target : 0;
  out.bitsPerPixel = target;
  out.bitsPerSample = target <= 8 ? target : target == 16 ? 4 : 8;
  out.samplesPerPixel = target <= 8 ? 1 : 3;
  out.photometric = target <= 8                 ? VX_PMI_PALETTE
                    : blueFirst && target == 24 ? VX_PMI_BGR
                                                : VX_PMI_RGB;
  size_t lines = lineCount(self);
  if (!allocate(errorSlot, object, &out, lines)) return;

  Rgb colors[256];
  LineExpander expander;
  if (from < 16) {
    indexColors(self, colors);
    expander.prepare(from, target, colors, blueFirst);
  }
  int oldPhotometric = self->photoMetricInterp;
  // A grey image's palette becomes the 256-step ramp below, so its 16 levels
  // move to the ramp's entries of the same grey (i x 17); kept as they were,
  // they would all land in its darkest sixteenth.
  bool greyLevels =
      from == 4 && target == 8 &&
      (oldPhotometric == VX_PMI_WHITE_IS_ZERO || oldPhotometric == VX_PMI_BLACK_IS_ZERO);
  uint8_t greyEntry[256] = {};
  for (int level = 0; level < 16; ++level) greyEntry[level] = static_cast<uint8_t>(level * 17);
  for (size_t y = 0; y < lines; ++y) {
    const uint8_t* source = lineAt(self, y);
    uint8_t* line = out.data + y * size_t(out.bytesPerLine);
    if (from == 16)
      expand16To24(source, pixels, self->bitsPerSample, blueFirst, line);
    else
      expander.run(source, pixels, line);
    if (greyLevels) remapLine(line, pixels, 8, greyEntry);
    std::memcpy(line + newUsed, source + oldUsed, padding);
  }
  if (from == 1 && out.palette) {
    out.palette[0] = VxPaletteEntry{colors[0].red, colors[0].green, colors[0].blue};
    out.palette[1] = VxPaletteEntry{colors[1].red, colors[1].green, colors[1].blue};
  } else if (from == 4 && target == 8) {
    if (self->palette)
      std::memcpy(out.palette, self->palette,
                  size_t(self->paletteSize < 16 ? self->paletteSize : 16) * sizeof(VxPaletteEntry));
    out.photometric = oldPhotometric;
  }
  install(self, out);
  if (from == 4 && target == 8) vxSendMeth(errorSlot, object, "setPhotoMetricInterp", requested);
}

// ---- DIB import ----

// What setDIB refuses, in the order it checks.
struct DibFault {
  int32_t code;  // 0: a depth refused without a message
  const char* attribute;
  VXWORD value;
};

struct DibSource {
  VxBitmapInfoHeader header;
  int width, height;
  bool topDown;
  size_t lineBytes;  // of the DIB
  const uint8_t* colors;
  uint32_t colorCount;
  const uint8_t* bits;
};

bool validDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24;
}

// Checks every field and every length of the block against its size; false
// with the fault described.
bool readDib(const uint8_t* block, size_t size, DibSource* dib, DibFault* fault) {
  if (size < kInfoHeaderSize) {
    *fault = {VX_MSG_INVALID_NUMERIC_ARGUMENT, "Pointer to bits of input DIB", 0};
    return false;
  }
  VxBitmapInfoHeader& h = dib->header;
  std::memcpy(&h, block, sizeof h);
  int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
  uint64_t lineBytes = dibLineBytes(h.biWidth > 0 ? uint64_t(h.biWidth) : 0, h.biBitCount);
  uint64_t pixelBytes = bytesFor(h.biWidth > 0 ? size_t(h.biWidth) : 0, h.biBitCount);
  if (h.biSize != kInfoHeaderSize)
    *fault = {VX_MSG_INVALID_DIB_ATTRIBUTE, "HeaderSize", h.biSize};
  else if (h.biWidth <= 0 || h.biWidth > kLargestField)
    *fault = {VX_MSG_INVALID_DIB_ATTRIBUTE, "Width", h.biWidth};
  else if (height == 0 || height > kLargestField)
    *fault = {VX_MSG_INVALID_DIB_ATTRIBUTE, "Height", h.biHeight};
  else if (h.biBitCount == 0 || h.biBitCount > VX_MAX_BITS_PER_PIXEL)
    *fault = {VX_MSG_INVALID_DIB_ATTRIBUTE, "BitCount", h.biBitCount};
  else if (static_cast<uint16_t>(lineBytes) == 0 || pixelBytes > size_t{kLargestField})
    *fault = {VX_MSG_INVALID_DIB_ATTRIBUTE, "ByteWidth", static_cast<VXWORD>(lineBytes)};
  else if (!validDepth(h.biBitCount))
    *fault = {0, nullptr, 0};
  else if (h.biCompression != 0)
    *fault = {VX_MSG_INVALID_DIB_ATTRIBUTE, "Compression", h.biCompression};
  else if (h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount))
    *fault = {VX_MSG_INVALID_DIB_ATTRIBUTE, "ClrUsed", h.biClrUsed};
  else
    fault->code = -1;
  if (fault->code != -1) return false;
  dib->colorCount = vxDIBColorCount(block);
  uint64_t bitsOffset = kInfoHeaderSize + uint64_t{dib->colorCount} * sizeof(VxRgbQuad);
  uint64_t bitsSize = lineBytes * uint64_t(height);
  if (bitsOffset > size || bitsSize > size - bitsOffset) {
    *fault = {VX_MSG_INVALID_DIB_ATTRIBUTE, "Size", static_cast<VXWORD>(size)};
    return false;
  }
  dib->width = h.biWidth;
  dib->height = static_cast<int>(height);
  dib->topDown = h.biHeight < 0;
  dib->lineBytes = size_t(lineBytes);
  dib->colors = block + kInfoHeaderSize;
  dib->bits = block + bitsOffset;
  return true;
}

// The colour table as palette entries; entries past the table's end black.
void tablePalette(const DibSource& dib, VxPaletteEntry* palette, size_t entries) {
  // Stops at the shorter of the two tables. Entries beyond it are not written, so they are black
  // just because allocate zeroed the palette.
  for (size_t i = 0; i < entries && i < dib.colorCount; ++i) {
    VxRgbQuad q;
    std::memcpy(&q, dib.colors + i * sizeof q, sizeof q);
    palette[i] = VxPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue};
  }
}

// Looks at table entry 0, the colour of a 0 bit in a bitonal DIB. The entry is copied out because
// the block need not be aligned for the struct.
bool entryIsWhite(const DibSource& dib) {
  VxRgbQuad q;
  std::memcpy(&q, dib.colors, sizeof q);
  return q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255;
}

int16_t resolutionField(int32_t pelsPerMeter) {
  return field(std::min(vexo::imaging::dotsPerInch(pelsPerMeter), kLargestField));
}

// The pixels of a checked DIB in the image's format.
bool importDib(ObjectRecord** errorSlot, ObjectRecord* object, const DibSource& dib, Pixels* out) {
  int bits = dib.header.biBitCount;
  out->bitsPerPixel = bits;
  // Lines are packed to whole bytes, not to the 4-byte multiple of a DIB: 10 pixels of 1 bit take
  // 2 bytes here and 4 there.
  out->bytesPerLine = static_cast<int>(bytesFor(size_t(dib.width), bits));
  out->paletteSize = bits == 4 || bits == 8 ? 1 << bits : 0;
  // A DIB's 16-bit pixels are 5-5-5.
  out->bitsPerSample = bits == 16 ? 5 : bits == 24 ? 8 : bits;
  out->samplesPerPixel = bits >= 16 ? 3 : 1;
  // The bits are copied as they are, so the code has to follow the colour table: white for index 0
  // means VX_PMI_WHITE_IS_ZERO, any other colour counts as black.
  if (bits == 1)
    out->photometric = entryIsWhite(dib) ? VX_PMI_WHITE_IS_ZERO : VX_PMI_BLACK_IS_ZERO;
  else
    out->photometric = bits >= 16 ? VX_PMI_BGR : VX_PMI_PALETTE;
  if (!allocate(errorSlot, object, out, size_t(dib.height))) return false;
  size_t lines = size_t(dib.height), bpl = size_t(out->bytesPerLine);
  // The image keeps its top line first, so a top-down DIB is copied in order and a bottom-up one
  // is reversed. Just `bpl` bytes of a DIB line are taken, without its padding.
  if (dib.topDown) {
    for (size_t y = 0; y < lines; ++y)
      std::memcpy(out->data + y * bpl, dib.bits + y * dib.lineBytes, bpl);
  } else {
    copyLinesFlipped(dib.bits, dib.lineBytes, out->data, bpl, bpl, lines);
  }
  if (out->palette) tablePalette(dib, out->palette, size_t(out->paletteSize));
  return true;
}

// ---- DIB export ----

// The first attribute that keeps the image from becoming a DIB.
bool exportable(ObjectRecord** errorSlot, ObjectRecord* object, const RawImageSlice* self) {
  struct Check {
    bool bad;
    const char* name;
    VXWORD value;
  };
  const Check checks[] = {
      {!self->imageData, "pImageData", reinterpret_cast<VXWORD>(self->imageData)},
      {self->imageWidth < 1, "ImageWidth", self->imageWidth},
      {self->imageHeight < 1, "ImageHeight", self->imageHeight},
      {self->bytesPerLine < 1, "BytesPerLine", self->bytesPerLine},
      {self->bitsPerSample < 1, "BitsPerSample", self->bitsPerSample},
      {self->samplesPerPixel < 1, "SamplesPerPixel", self->samplesPerPixel},
  };
  for (const Check& check : checks)
    if (check.bad) {
      raise(errorSlot, object, implRawImage, VX_MSG_INVALID_RAWIMAGE_ATTRIBUTE, check.name,
            check.value);
      return false;
    }
  return true;
}

void writeDib(const RawImageSlice* self, uint8_t* block) {
  VxBitmapInfoHeader h;
  std::memcpy(&h, block, sizeof h);
  h.biXPelsPerMeter = vexo::imaging::pelsPerMeter(self->xResolution);
  h.biYPelsPerMeter = vexo::imaging::pelsPerMeter(self->yResolution);
  std::memcpy(block, &h, sizeof h);
  int bits = self->bitsPerPixel;
  uint8_t* table = block + kInfoHeaderSize;
  if (bits <= 8) {
    Rgb colors[256];
    indexColors(self, colors);
    for (size_t i = 0; i < (size_t{1} << bits); ++i) {
      VxRgbQuad q{colors[i].blue, colors[i].green, colors[i].red, 0};
      std::memcpy(table + i * sizeof q, &q, sizeof q);
    }
  }
  auto* bitsStart = static_cast<uint8_t*>(vxDIBFindBits(block));
  size_t dibLine = size_t(dibLineBytes(size_t(self->imageWidth), h.biBitCount));
  size_t lines = size_t(self->imageHeight), bpl = size_t(self->bytesPerLine);
  size_t copied = bpl < dibLine ? bpl : dibLine;
  size_t pixels = pixelsInLine(self->imageWidth, copied, bits);
  for (size_t r = 0; r < lines; ++r) {
    const uint8_t* line = lineAt(self, r);
    uint8_t* to = bitsStart + (lines - 1 - r) * dibLine;
    if (bits == 16)
      expand16To24(line, pixelsOf(self), self->bitsPerSample, true, to);
    else if (bits == 24 && self->photoMetricInterp == VX_PMI_RGB)
      copySwappingRedBlue(to, line, pixels);
    else
      std::memcpy(to, line, copied);
  }
}

VXHGLOBAL exportDib(ObjectRecord** errorSlot, ObjectRecord* object, const RawImageSlice* self) {
  if (!exportable(errorSlot, object, self)) return nullptr;
  // A 16-bit image becomes a 24-bit DIB (the creation rounds 16 up to 24).
  HGLOBAL dib =
      vxDIBCreate(self->imageWidth, self->imageHeight, static_cast<uint16_t>(self->bitsPerPixel));
  if (!dib) {
    raise(errorSlot, object, implRawImage, VX_MSG_OUT_OF_MEMORY);
    return nullptr;
  }
  {
    // The inner scope ends the lock before the handle is returned to the caller, who then owns the
    // DIB.
    vx::LockedBlock locked(dib);
    writeDib(self, locked.bytes());
  }
  return dib;
}

VXWORD setDib(ObjectRecord** errorSlot, ObjectRecord* object, RawImageSlice* self, HGLOBAL handle) {
  if (!handle) {
    raise(errorSlot, object, implRawImage, VX_MSG_INVALID_NUMERIC_ARGUMENT, "setDIB", "hdib",
          reinterpret_cast<VXWORD>(handle));
    return 0;
  }
  {
    vx::LockedBlock locked(handle);
    if (!locked.bytes()) {
      raise(errorSlot, object, implRawImage, VX_MSG_INVALID_NUMERIC_ARGUMENT, "setDIB",
            "hdib - Unlockable", reinterpret_cast<VXWORD>(handle));
      return 0;
    }
    DibSource dib{};
    DibFault fault{};
    Pixels pixels;
    bool read = readDib(locked.bytes(), GlobalSize(handle), &dib, &fault);
    if (!read && fault.code == VX_MSG_INVALID_NUMERIC_ARGUMENT)
      raise(errorSlot, object, implRawImage, VX_MSG_INVALID_NUMERIC_ARGUMENT, "setDIB",
            fault.attribute, fault.value);
    else if (!read && fault.code != 0)
      raise(errorSlot, object, implRawImage, fault.code, fault.attribute, fault.value);
    if (!read || !importDib(errorSlot, object, dib, &pixels)) return 0;
    install(self, pixels);
    self->imageWidth = field(dib.width);
    self->imageHeight = field(dib.height);
    self->inverted = 0;
    self->rotation = self->horizFlipped = self->vertFlipped = self->scaleToGrey = 0;
    self->xResolution = resolutionField(dib.header.biXPelsPerMeter);
    self->yResolution = resolutionField(dib.header.biYPelsPerMeter);
  }
  // The block is taken over only once it is unlocked.
  GlobalFree(handle);
  return 1;
}

ObjectRecord* imageArg(ArgList* args) { return vx::objectArg(args); }

VXWORD send(ObjectRecord** errorSlot, ObjectRecord* image, const char* method) {
  return vxSendMeth(errorSlot, image, method);
}

}  // namespace

VX_API void vxReturnImagePixels(const uint8_t* pixels) VX_NOEXCEPT { releaseBlock(pixels); }

// ---- Creation and the fields ----

VX_METHOD(RawImage, objInit, RawImageSlice) {
  auto bytesPerLine = static_cast<int32_t>(vxArg(args));
  auto imageHeight = static_cast<int32_t>(vxArg(args));
  auto bitsPerSample = static_cast<int32_t>(vxArg(args));
  auto samplesPerPixel = static_cast<int32_t>(vxArg(args));
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implRawImage, object, "objInit", &rest);
  *self = RawImageSlice{};
  if (bytesPerLine < 1 || bytesPerLine > kLargestField) {
    raise(errorSlot, object, implRawImage, VX_MSG_INVALID_NUMERIC_PARAMETER, "BytesPerLine",
          VXWORD{bytesPerLine});
    return 0;
  }
  if (imageHeight < 1 || imageHeight > kLargestField) {
    raise(errorSlot, object, implRawImage, VX_MSG_INVALID_NUMERIC_PARAMETER, "ImageHeight",
          VXWORD{imageHeight});
    return 0;
  }
  int bits = bitsPerPixelOf(bitsPerSample, samplesPerPixel);
  if (bits == 0) {
    raise(errorSlot, object, implRawImage, VX_MSG_INVALID_NUMERIC_PARAMETER, "BitsPerPixel",
          VXWORD{bitsPerSample} * samplesPerPixel);
    return 0;
  }
  Pixels pixels;
  pixels.bytesPerLine = bytesPerLine;
  pixels.bitsPerSample = bitsPerSample;
  pixels.samplesPerPixel = samplesPerPixel;
  pixels.bitsPerPixel = bits;
  pixels.paletteSize = bits == 4 || bits == 8 ? 1 << bits : 0;
  pixels.photometric = bits == 1 ? VX_PMI_WHITE_IS_ZERO : bits <= 8 ? VX_PMI_PALETTE : VX_PMI_RGB;
  if (!allocate(errorSlot, object, &pixels, size_t(imageHeight))) return 0;
  install(self, pixels);
  self->imageHeight = field(imageHeight);
  return 0;
}

VX_METHOD(RawImage, objTerm, RawImageSlice) {
  releaseBlock(self->imageData);
  memFree(self->palette);
  self->imageData = nullptr;
  self->palette = nullptr;
  return vxSendParentMeth(errorSlot, implRawImage, object, "objTerm");
}

#define VX_RAW_FIELD(Name, member)                                       \
  VX_METHOD(RawImage, get##Name, RawImageSlice) { return self->member; } \
  VX_METHOD(RawImage, set##Name, RawImageSlice) {                        \
    self->member = static_cast<decltype(self->member)>(vxArg(args));     \
    return 0;                                                            \
  }
VX_RAW_FIELD(ImageWidth, imageWidth)
VX_RAW_FIELD(ImageHeight, imageHeight)
VX_RAW_FIELD(Inverted, inverted)
VX_RAW_FIELD(Rotation, rotation)
VX_RAW_FIELD(HorizFlipped, horizFlipped)
VX_RAW_FIELD(VertFlipped, vertFlipped)
VX_RAW_FIELD(ScaleToGrey, scaleToGrey)
VX_RAW_FIELD(XResolution, xResolution)
VX_RAW_FIELD(YResolution, yResolution)
#undef VX_RAW_FIELD

VX_METHOD(RawImage, getBytesPerLine, RawImageSlice) { return self->bytesPerLine; }
VX_METHOD(RawImage, getBitsPerSample, RawImageSlice) { return self->bitsPerSample; }
VX_METHOD(RawImage, getSamplesPerPixel, RawImageSlice) { return self->samplesPerPixel; }
VX_METHOD(RawImage, getBitsPerPixel, RawImageSlice) { return self->bitsPerPixel; }
VX_METHOD(RawImage, getPhotoMetricInterp, RawImageSlice) { return self->photoMetricInterp; }
VX_METHOD(RawImage, getPaletteSize, RawImageSlice) { return self->paletteSize; }
VX_METHOD(RawImage, getImageByteSize, RawImageSlice) {
  return VXWORD{self->bytesPerLine} * self->imageHeight;
}
VX_METHOD(RawImage, getPalettePointer, RawImageSlice) {
  return reinterpret_cast<VXWORD>(self->palette);
}
// Writable: never a lent block (null when the copy cannot be made).
VX_METHOD(RawImage, getImageDataPointer, RawImageSlice) {
  if (!ownPixels(errorSlot, object, self)) return 0;
  return reinterpret_cast<VXWORD>(self->imageData);
}

// Never copies: for reading alone (ImageData's copies), until the image's next change.
VX_METHOD(RawImage, getImageDataForReading, RawImageSlice) {
  return reinterpret_cast<VXWORD>(self->imageData);
}

// The pixels as getDIB would give them, in place: 0 (nothing lent) for an
// image getDIB refuses, a 16-bit one, or one whose lines hold fewer pixels
// than ImageWidth.
VX_METHOD(RawImage, lendPixels, RawImageSlice) {
  auto* loan = reinterpret_cast<VxImageLoan*>(vxArg(args));
  int bits = self->bitsPerPixel;
  if (!loan || !self->imageData || self->imageWidth < 1 || self->imageHeight < 1 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24) ||
      bytesFor(size_t(self->imageWidth), bits) >
          size_t(self->bytesPerLine > 0 ? self->bytesPerLine : 0))
    return 0;
  *loan = VxImageLoan{};
  loan->pixels = self->imageData;
  loan->width = self->imageWidth;
  loan->height = self->imageHeight;
  loan->bytesPerLine = self->bytesPerLine;
  loan->bitsPerPixel = bits;
  loan->redFirst = bits == 24 && self->photoMetricInterp == VX_PMI_RGB;
  loan->xPelsPerMeter = vexo::imaging::pelsPerMeter(self->xResolution);
  loan->yPelsPerMeter = vexo::imaging::pelsPerMeter(self->yResolution);
  if (bits <= 8) {
    Rgb colors[256];
    indexColors(self, colors);
    for (size_t i = 0; i < (size_t{1} << bits); ++i)
      loan->colors[i] =
          uint32_t{colors[i].red} << 16 | uint32_t{colors[i].green} << 8 | colors[i].blue;
  }
  headOf(self->imageData)->holders.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

// ---- Conversions ----

VX_METHOD(RawImage, setPhotoMetricInterp, RawImageSlice) {
  auto code = static_cast<int16_t>(vxArg(args));
  size_t lines = lineCount(self);
  bool bitonal = self->samplesPerPixel == 1 && self->bitsPerSample == 1;
  bool swapped = self->samplesPerPixel == 3 && self->bitsPerSample == 8 &&
                 (code == VX_PMI_RGB || code == VX_PMI_BGR);
  if ((bitonal || swapped) && code != self->photoMetricInterp &&
      !ownPixels(errorSlot, object, self))
    return 0;
  if (bitonal && code != self->photoMetricInterp) {
    invertBytes(self->imageData, lines * size_t(self->bytesPerLine));
  } else if (self->samplesPerPixel == 1 && (self->bitsPerSample == 4 || self->bitsPerSample == 8) &&
             (self->photoMetricInterp == VX_PMI_WHITE_IS_ZERO ||
              self->photoMetricInterp == VX_PMI_BLACK_IS_ZERO) &&
             self->palette && self->paletteSize >= 1 << self->bitsPerSample) {
    writeGreyRamp(self->palette, self->bitsPerSample);
  } else if (swapped && code != self->photoMetricInterp) {
    size_t pixels = pixelsOf(self);
    for (size_t y = 0; y < lines; ++y) swapRedBlue(lineAt(self, y), pixels);
  }
  self->photoMetricInterp = code;
  return 1;
}

VX_METHOD(RawImage, promoteImage, RawImageSlice) {
  auto target = static_cast<int32_t>(vxArg(args));
  auto requested = static_cast<int32_t>(vxArg(args));
  if (target == self->bitsPerPixel) return 1;
  if (target < self->bitsPerPixel) return 0;
  switch (self->bitsPerPixel) {
    case 1:
      return vxSendMeth(errorSlot, object, "_promote1BPP", target, requested);
    case 4:
      return vxSendMeth(errorSlot, object, "_promote4BPP", target, requested);
    case 8:
      return vxSendMeth(errorSlot, object, "_promote8BPP", target, requested);
    case 16:
      return vxSendMeth(errorSlot, object, "_promote16BPP", target, requested);
    default:
      return 0;
  }
}

#define VX_RAW_PROMOTE(Bits)                                                             \
  VX_METHOD(RawImage, _promote##Bits##BPP, RawImageSlice) {                              \
    auto target = static_cast<int32_t>(vxArg(args));                                     \
    auto requested = static_cast<int32_t>(vxArg(args));                                  \
    if (self->bitsPerPixel == Bits) promote(errorSlot, object, self, target, requested); \
    return 0;                                                                            \
  }
VX_RAW_PROMOTE(1)
VX_RAW_PROMOTE(4)
VX_RAW_PROMOTE(8)
VX_RAW_PROMOTE(16)
#undef VX_RAW_PROMOTE

VX_METHOD(RawImage, _mapImageToPalette, RawImageSlice) {
  auto bits = static_cast<int32_t>(vxArg(args));
  auto* target = reinterpret_cast<const VxPaletteEntry*>(vxArg(args));
  if (!self->palette) return 0;
  if (!target) {
    raise(errorSlot, object, implRawImage, VX_MSG_INVALID_PALETTE);
    return 0;
  }
  if ((bits != 4 && bits != 8) || self->paletteSize != 1 << bits) {
    raise(errorSlot, object, implRawImage, VX_MSG_WRONG_PALETTE_SIZE, VXWORD{self->paletteSize},
          bits == 4 || bits == 8 ? VXWORD{1} << bits : VXWORD{bits});
    return 0;
  }
  if (!ownPixels(errorSlot, object, self)) return 0;
  uint8_t map[256];
  nearestEntries(self->palette, target, bits, map);
  size_t pixels = pixelsInLine(self->imageWidth, size_t(self->bytesPerLine), bits);
  if (self->bitsPerPixel == bits)
    for (size_t y = 0; y < lineCount(self); ++y) remapLine(lineAt(self, y), pixels, bits, map);
  std::memcpy(self->palette, target, (size_t{1} << bits) * sizeof(VxPaletteEntry));
  return 0;
}

// ---- DIBs, demotion, pasting ----

VX_METHOD(RawImage, getDIB, RawImageSlice) {
  return reinterpret_cast<VXWORD>(exportDib(errorSlot, object, self));
}

VX_METHOD(RawImage, setDIB, RawImageSlice) {
  return setDib(errorSlot, object, self, reinterpret_cast<HGLOBAL>(vxArg(args)));
}

// Through a DIB and the colour reduction; the image is replaced only when the
// reduced DIB has been taken in, so any failure leaves it whole.
VX_METHOD(RawImage, demoteImage, RawImageSlice) {
  auto target = static_cast<int32_t>(vxArg(args));
  auto requested = static_cast<int32_t>(vxArg(args));
  bool colour = requested == VX_PMI_RGB || requested == VX_PMI_BGR;
  int bits = self->bitsPerPixel;
  // The depth already fits, so a change of the photometric code is enough and the detour through a
  // DIB, with its reduction, is avoided.
  if ((target == 1 && bits == 1) || (target == 24 && bits == 24 && colour) ||
      (target == 16 && bits == 16 && colour))
    return vxSendMeth(errorSlot, object, "setPhotoMetricInterp", requested) ? 1 : 0;
  // Equal depths go on: an 8-bit image can be reduced to 8 bits again to get other colours.
  if (target > bits) return 0;
  HGLOBAL dib = exportDib(errorSlot, object, self);
  if (!dib) return 0;
  // The two grey codes ask for a grey palette of the matching direction; any other code gets one
  // adapted to the picture.
  int mode = requested == VX_PMI_WHITE_IS_ZERO   ? VX_PALETTE_GREY_WHITE
             : requested == VX_PMI_BLACK_IS_ZERO ? VX_PALETTE_GREY_BLACK
                                                 : VX_PALETTE_ADAPTIVE;
  HGLOBAL reduced = vxDIBReduce(dib, mode, VX_DITHER_ORDERED, target);
  // The full-depth DIB is needed for the reduction alone and is freed whether that worked or not.
  GlobalFree(dib);
  if (!reduced) return 0;
  VXWORD loaded = setDib(errorSlot, object, self, reduced);
  // setDib frees the handle when it succeeds and leaves it when it fails, so it is freed here in
  // the second case alone.
  if (!loaded) GlobalFree(reduced);
  return loaded;
}

// The source is brought to the destination's format, then pasted with its
// column 0 at x and its line 0 at y; what falls outside the destination is
// left out.
VX_METHOD(RawImage, mergeBitmap, RawImageSlice) {
  ObjectRecord* source = imageArg(args);
  int64_t x = static_cast<int32_t>(vxArg(args));
  int64_t y = static_cast<int32_t>(vxArg(args));
  // An image pasted into itself would be deleted under its own method.
  if (!source || source == object) return 0;
  int depth = self->bitsPerPixel, code = self->photoMetricInterp;
  VXWORD sourceBits = send(errorSlot, source, "getBitsPerPixel");
  if (sourceBits > depth)
    vxSendMeth(errorSlot, source, "demoteImage", depth, code);
  else if (sourceBits < depth)
    vxSendMeth(errorSlot, source, "promoteImage", depth, code);
  else if (send(errorSlot, source, "getPhotoMetricInterp") != code)
    vxSendMeth(errorSlot, source, "demoteImage", depth, code);
  bool sameFormat = send(errorSlot, source, "getBitsPerPixel") == depth &&
                    send(errorSlot, source, "getBitsPerSample") == self->bitsPerSample;
  if (sameFormat && (depth == 4 || depth == 8) && self->palette)
    vxSendMeth(errorSlot, source, "_mapImageToPalette", depth, self->palette);
  auto* from = reinterpret_cast<const uint8_t*>(send(errorSlot, source, "getImageDataPointer"));
  if (!sameFormat || !from || !self->imageData || !ownPixels(errorSlot, object, self)) {
    vxDelObject(errorSlot, source);
    return 0;
  }
  auto fromLine = static_cast<size_t>(send(errorSlot, source, "getBytesPerLine"));
  VXWORD fromHeight = send(errorSlot, source, "getImageHeight");
  size_t fromPixels =
      pixelsInLine(static_cast<int>(send(errorSlot, source, "getImageWidth")), fromLine, depth);
  size_t toPixels = pixelsOf(self);
  for (int64_t i = y < 0 ? -y : 0; i < fromHeight && y + i < self->imageHeight; ++i)
    pasteLine(lineAt(self, size_t(y + i)), toPixels, from + size_t(i) * fromLine, fromPixels, x,
              depth);
  vxDelObject(errorSlot, source);
  return 1;
}

VX_METHOD_TABLE(rawImageMethods, {"_mapImageToPalette", 0, 2}, {"_promote16BPP", 0, 2},
                {"_promote1BPP", 0, 2}, {"_promote4BPP", 0, 2}, {"_promote8BPP", 0, 2},
                {"demoteImage", 0, 2}, {"getBitsPerPixel", 0, 0}, {"getBitsPerSample", 0, 0},
                {"getBytesPerLine", 0, 0}, {"getDIB", 0, 0}, {"getHorizFlipped", 0, 0},
                {"getImageByteSize", 0, 0}, {"getImageDataForReading", 0, 0},
                {"getImageDataPointer", 0, 0}, {"getImageHeight", 0, 0}, {"getImageWidth", 0, 0},
                {"getInverted", 0, 0}, {"getPalettePointer", 0, 0}, {"getPaletteSize", 0, 0},
                {"getPhotoMetricInterp", 0, 0}, {"getRotation", 0, 0}, {"getSamplesPerPixel", 0, 0},
                {"getScaleToGrey", 0, 0}, {"getVertFlipped", 0, 0}, {"getXResolution", 0, 0},
                {"getYResolution", 0, 0}, {"lendPixels", 0, 1}, {"mergeBitmap", 0, 4},
                {"objInit", 0, 4}, {"objTerm", 0, 0}, {"promoteImage", 0, 2}, {"setDIB", 0, 1},
                {"setHorizFlipped", 0, 1}, {"setImageHeight", 0, 1}, {"setImageWidth", 0, 1},
                {"setInverted", 0, 1}, {"setPhotoMetricInterp", 0, 1}, {"setRotation", 0, 1},
                {"setScaleToGrey", 0, 1}, {"setVertFlipped", 0, 1}, {"setXResolution", 0, 1},
                {"setYResolution", 0, 1});

// Its fields hold pointers: its stream record is the flags word alone.
VX_REGISTER(RawImage) {
  ClassRecord* cls = vx::registerClass(&implRawImage, "RawImage", "Property", sizeof(RawImageSlice),
                                       &rawImageMethods, nullptr);
  // Set just when registering gave a class; a null result is passed on to the caller as it is.
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
