// TiffDocTO: the TIFF document engine (VXTIFF.DLL), a FileTO over libtiff.
//
// How a host uses it:
//   doc = vxNewObject(&error, "TiffDocTO", pm)   the library loads on demand
//   registerProperties(fqn)                      offers "ImageData" (the
//                                                current page's image) and
//                                                "SidebandData" under fqn
//   loadFile(path)                               the file's pages become the
//                                                document; page 1 is current
//   storeData on "PageIndex" (1-based)           picks a page: its image is
//                                                read into "ImageData", which
//                                                fires "OnImageDataChange"
// A display links to the image by setting its "ImageDataSource" to fqn.
//
// Pages made from images (appendPage, insertPage, replacePage and the
// region forms, which take the image of the linked "ImageDataSource", else
// the engine's own) are written to files of their own in a private spool
// directory, so that every page of a document is a page of a TIFF file and
// saving a document copies pages from files. Files are written beside their
// target and renamed over it when complete.
//
// OutputFileFormat names the compression pages are written with (its
// cookie is the TIFF code; 0 keeps each page's own). Every page written is
// scaled by OutputScalingNum / OutputScalingDen, turned clockwise by
// OutputRotation, brought to the pixel format of OutputBitsPerSample,
// OutputSamplesPerPixel and OutputPhotoInterp (through a RawImage's
// promoteImage and demoteImage) and inverted with OutputInvert. TagsToRead
// and TagsToWrite name the tags kept with a page and written with it; 65535
// stands for every tag that is not part of the image's layout.
//
// Properties of the engine's own: OutputFileMode (how an output takes its
// name: replaced, a new file only, or replaced but never through a link),
// ReadPageImage (off: picking a page reads its attributes alone) and
// OutputSyncDeferred (on: a new output file is not flushed to disk, for a
// caller that writes many and then flushes the file system once; a file
// replaced still is, before it takes the name).
// A user's file written back after the document read it is refused when
// someone else changed it since.
//
// A page that is only copied is copied as its file stores it (compressed
// strips or tiles, every field of its directory): pages are decoded and
// encoded anew only when an output property asks to change them, or for
// savePage, when ImageData no longer holds the image read from the page.
// StoredCompression, StoredBitsPerSample, StoredSamplesPerPixel,
// StoredPhotoInterp and StoredOrientation tell how the current page is
// stored (0 when it can be neither decoded nor copied); the Page
// properties describe its image as read. A page that can be copied but not
// decoded is described, and picking it raises why it cannot be decoded.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/host.h>
#include <vexo/messages.h>
#include <vexo/properties.h>
#include <vexo/rawimage.h>

#include "engines/vxtiff/tiffpages.h"

namespace {
using namespace vxtiff;

constexpr uint16_t kReadable = PROP_READABLE | PROP_BINDABLE;
constexpr uint16_t kReadWrite = PROP_READABLE | PROP_WRITABLE | PROP_BINDABLE;
constexpr int32_t kMaxTagIds = 64;
// FilenameTable keys: a file of the user's, or one of the engine's spool.
constexpr VXWORD kUserFile = 0;
constexpr VXWORD kSpoolFile = 1;

// A file of the user's that the document has read pages from, as it was
// then: the document's pages are pages of that file.
struct ReadFile {
  char* path;
  FileStamp stamp;
};

struct TiffDocSlice {
  ObjectRecord* imageData;  // owned by the module's collection
  char* spool;              // the spool directory, made on first use
  int32_t spooled;          // files written to it so far
  ReadFile* readFiles;      // each file once, until the document is cleared
  int32_t readFileCount;
  Reader* reader;      // the last file read, open for its next page
  char* readerPath;    // its path; both null or neither
  uint64_t shownHash;  // the image ImageData got from a page, when
  int32_t shownPage;   // it was page shownPage (0: none) of shownPath
  char* shownPath;
};

ClassRecord* implTiffDocTO = nullptr;

struct OutputFormat {
  uint16_t compression;
  const char* name;
};
constexpr OutputFormat kOutputFormats[] = {
    {0, "TIFF, each page as read"},   {kNone, "TIFF uncompressed"},
    {kPackBits, "TIFF PackBits"},     {kLZW, "TIFF LZW"},
    {kCCITTG3, "TIFF CCITT Group 3"}, {kCCITTG4, "TIFF CCITT Group 4"},
    {kDeflate, "TIFF Deflate"}};

// The choices of the other output properties; the first of each is its
// default. Each page keeps what it has where the choice is "as each page":
// 0 for the depth and the samples, -1 for the photometric code (0 is
// WhiteIsZero).
constexpr VXWORD kAsEachPage = 0;
constexpr VXWORD kPhotometricAsEachPage = -1;
struct OutputOption {
  const char* property;
  VXWORD cookie;
  const char* name;
};
constexpr OutputOption kOutputOptions[] = {
    {"OutputRotation", 0, "0"},
    {"OutputRotation", 90, "90"},
    {"OutputRotation", 180, "180"},
    {"OutputRotation", 270, "270"},
    {"OutputBitsPerSample", kAsEachPage, "As each page"},
    {"OutputBitsPerSample", 1, "1 bit (bilevel)"},
    {"OutputBitsPerSample", 4, "4 bits"},
    {"OutputBitsPerSample", 8, "8 bits"},
    {"OutputSamplesPerPixel", kAsEachPage, "As each page"},
    {"OutputSamplesPerPixel", 1, "1 sample (bilevel, grey or palette)"},
    {"OutputSamplesPerPixel", 3, "3 samples (24-bit RGB)"},
    {"OutputPhotoInterp", kPhotometricAsEachPage, "As each page"},
    {"OutputPhotoInterp", kWhiteIsZero, "White is zero"},
    {"OutputPhotoInterp", kBlackIsZero, "Black is zero"},
    {"OutputPhotoInterp", kRGB, "RGB"},
    {"OutputPhotoInterp", kPalette, "Palette"},
    {"OutputFileMode", static_cast<VXWORD>(WriteMode::kReplace),
     "Replace the file (through a link, the file it names)"},
    {"OutputFileMode", static_cast<VXWORD>(WriteMode::kCreate), "A new file only"},
    {"OutputFileMode", static_cast<VXWORD>(WriteMode::kOverwrite),
     "Replace a file, never through a link"},
};

// How the current page is stored, in StoredFormat's order.
constexpr const char* kStoredProperties[] = {"StoredCompression", "StoredBitsPerSample",
                                             "StoredSamplesPerPixel", "StoredPhotoInterp",
                                             "StoredOrientation"};

// ---- Properties ---------------------------------------------------------------

// A property of the engine's own (class, what the class takes before its
// owner, name, id, flags), handed to the module's collection; null when
// either fails.
template <class... Leading>
ObjectRecord* addOwnProperty(ObjectRecord** errorSlot, ObjectRecord* object, const char* cls,
                             const char* name, int32_t id, uint16_t flags, Leading... leading) {
  ObjectRecord* made = vxNewObject(errorSlot, cls, leading..., object, name, id, flags);
  if (made && vxSendMeth(errorSlot, object, "addProperty", made) != 0) {
    vxDelObject(nullptr, made);
    return nullptr;
  }
  return made;
}

// The engine's own properties are always there: a missing one is reported.
VXWORD valueOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  return vx::fetchOwnProperty(errorSlot, object, name, vx::IfMissing::kReport);
}

void store(ObjectRecord** errorSlot, ObjectRecord* object, const char* name, VXWORD value) {
  vx::storeOwnProperty(errorSlot, object, name, value, vx::IfMissing::kReport);
}

const char* textOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  return reinterpret_cast<const char*>(valueOf(errorSlot, object, name));
}

int32_t pageCount(ObjectRecord** errorSlot, ObjectRecord* object) {
  return static_cast<int32_t>(valueOf(errorSlot, object, "PageCount"));
}

int32_t currentPage(ObjectRecord** errorSlot, ObjectRecord* object) {
  return static_cast<int32_t>(valueOf(errorSlot, object, "PageIndex"));
}

// The tag ids of an IntListProp, at most kMaxTagIds.
size_t tagIds(ObjectRecord** errorSlot, ObjectRecord* object, const char* name, uint32_t* ids) {
  ObjectRecord* list = vx::findOwnProperty(errorSlot, object, name);
  auto count = list ? static_cast<int32_t>(vxSendMeth(errorSlot, list, "getCount")) : 0;
  size_t n = 0;
  for (int32_t i = 0; i < count && n < kMaxTagIds; ++i)
    ids[n++] = static_cast<uint32_t>(vxSendMeth(errorSlot, list, "getValue", i));
  return n;
}

// ---- Errors ---------------------------------------------------------------------

// libtiff's first warning under its first error, so the error is what shows.
void raiseDiagnostics(ObjectRecord** errorSlot, ObjectRecord* object, const Diagnostics& said) {
  if (said.warnings) vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_WARNING, said.warning);
  vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_ERROR,
            said.error[0] ? said.error : "the TIFF file failed");
}

void raiseChanged(ObjectRecord** errorSlot, ObjectRecord* object, const char* path) {
  char text[4352];
  std::snprintf(text, sizeof text,
                "%s changed since the document read it: load it again or save elsewhere", path);
  vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_ERROR, text);
}

bool fileExists(const char* path) {
  struct stat status;
  return path && *path && stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// ---- Files read --------------------------------------------------------------------

ReadFile* readFileOf(TiffDocSlice* self, const char* path) {
  for (int32_t i = 0; i < self->readFileCount; ++i)
    if (std::strcmp(self->readFiles[i].path, path) == 0) return &self->readFiles[i];
  return nullptr;
}

// Notes a file as the document now has it; false without memory.
bool noteReadFile(TiffDocSlice* self, const char* path, const FileStamp& stamp) {
  if (ReadFile* known = readFileOf(self, path)) {
    known->stamp = stamp;
    return true;
  }
  auto* grown = static_cast<ReadFile*>(
      vxRealloc(self->readFiles, sizeof(ReadFile) * (self->readFileCount + 1u)));
  if (!grown) return false;
  self->readFiles = grown;
  char* copy = static_cast<char*>(vxAlloc(std::strlen(path) + 1));
  if (!copy) return false;
  std::strcpy(copy, path);
  self->readFiles[self->readFileCount++] = {copy, stamp};
  return true;
}

void forgetReadFiles(TiffDocSlice* self) {
  for (int32_t i = 0; i < self->readFileCount; ++i) vxFree(self->readFiles[i].path);
  vxFree(self->readFiles);
  self->readFiles = nullptr;
  self->readFileCount = 0;
}

void dropReader(TiffDocSlice* self) {
  closeReader(self->reader);
  vxFree(self->readerPath);
  self->reader = nullptr;
  self->readerPath = nullptr;
}

// Keeps `reader` of `path` open in place of the last one; false (the reader
// closed) without memory.
bool keepReader(TiffDocSlice* self, const char* path, Reader* reader) {
  dropReader(self);
  self->readerPath = static_cast<char*>(vxAlloc(std::strlen(path) + 1));
  if (!self->readerPath) {
    closeReader(reader);
    return false;
  }
  std::strcpy(self->readerPath, path);
  self->reader = reader;
  return true;
}

// A reader of a file of the document, the one kept open when it reads that
// file (which it reads as it was, whatever took the name since); else the
// file is opened, and refused when it is no longer the file the document
// read. Null for a file that cannot be read, the reason in `said`, or after
// raising (`said` without errors).
Reader* readerOf(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                 const char* path, Diagnostics& said) {
  said = Diagnostics{};
  if (self->readerPath && std::strcmp(self->readerPath, path) == 0) return self->reader;
  Reader* reader = openReader(path, said);
  if (!reader) return nullptr;
  const ReadFile* read = readFileOf(self, path);
  if (read && !sameFile(readerStamp(reader), read->stamp)) {
    closeReader(reader);
    raiseChanged(errorSlot, object, path);
    return nullptr;
  }
  if (keepReader(self, path, reader)) return reader;
  vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_OUT_OF_MEMORY);
  return nullptr;
}

// ---- Tags and sideband data -----------------------------------------------------------

ObjectRecord* sidebandOf(ObjectRecord** errorSlot, const PageTags& tags) {
  ObjectRecord* sideband = vxNewObject(errorSlot, "SidebandData", nullptr, nullptr, 0, 0);
  for (uint32_t i = 0; sideband && i < tags.count; ++i)
    vxSendMeth(errorSlot, sideband, "addTag", tags.tags[i].id, tags.tags[i].type,
               tags.tags[i].count, 0, tags.tags[i].values);
  return sideband;
}

bool isWanted(uint32_t id, const uint32_t* ids, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (ids[i] == id || ids[i] == kEveryTag) return true;
  return false;
}

// The tags of a sideband object that TagsToWrite names, as a view of its
// records (valid while the object is unchanged); `tags.tags` is ours.
bool tagsToWrite(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* sideband,
                 PageTags& tags) {
  tags = PageTags{};
  if (!sideband) return true;
  uint32_t ids[kMaxTagIds];
  size_t idCount = tagIds(errorSlot, object, "TagsToWrite", ids);
  auto count = static_cast<int32_t>(vxSendMeth(errorSlot, sideband, "getCount"));
  auto** records =
      reinterpret_cast<VxTagRecord**>(vxSendMeth(errorSlot, sideband, "getTagTablePointer"));
  if (count <= 0 || !records) return true;
  tags.tags = static_cast<PageTag*>(vxAlloc(sizeof(PageTag) * static_cast<size_t>(count)));
  if (!tags.tags) return false;
  for (int32_t i = 0; i < count; ++i) {
    const VxTagRecord* record = records[i];
    if (!isWanted(record->id, ids, idCount)) continue;
    tags.tags[tags.count++] = {static_cast<uint16_t>(record->id),
                               static_cast<uint16_t>(record->type), record->count,
                               const_cast<void*>(vxTagValues(record))};
  }
  return true;
}

// ---- Images ---------------------------------------------------------------------

// The palette of a raw image of the page (the system allocator's; null with
// `entries` 0 for pages without one). Grey pages of 4 and 8 bits carry no
// colour map in the file: they get the ramp their photometric means, else
// their indices would all read black. False without memory.
bool paletteOf(const PageImage& page, VxPaletteEntry*& palette, uint16_t& entries) {
  bool grey =
      page.samplesPerPixel == 1 && (page.bitsPerSample == 4 || page.bitsPerSample == 8) &&
      (page.photometric == VX_PMI_WHITE_IS_ZERO || page.photometric == VX_PMI_BLACK_IS_ZERO);
  entries = grey && !page.paletteSize ? static_cast<uint16_t>(1u << page.bitsPerSample)
                                      : page.paletteSize;
  palette = nullptr;
  if (!entries) return true;
  palette = static_cast<VxPaletteEntry*>(vxAlloc(sizeof(VxPaletteEntry) * entries));
  if (!palette) return false;
  for (uint16_t i = 0; i < entries; ++i) {
    uint32_t level = i * 255u / (entries - 1u);
    if (page.photometric == VX_PMI_WHITE_IS_ZERO) level = 255 - level;
    palette[i] = i < page.paletteSize ? VxPaletteEntry{page.palette[i].red, page.palette[i].green,
                                                       page.palette[i].blue}
                                      : VxPaletteEntry{level, level, level};
  }
  return true;
}

// Puts a page into the ImageData property, which fires "OnImageDataChange".
bool showPage(ObjectRecord** errorSlot, ObjectRecord* imageData, const PageImage& page) {
  VxPaletteEntry* palette = nullptr;
  uint16_t entries = 0;
  if (!paletteOf(page, palette, entries)) return false;
  VXWORD shown =
      vxSendMeth(errorSlot, imageData, "setImageData", page.bytesPerLine, page.width, page.height,
                 page.bitsPerSample, page.samplesPerPixel, page.photometric, 0, 0, 0, 0, 0,
                 page.xResolution, page.yResolution, entries, palette, page.pixels);
  vxFree(palette);
  return shown == 1;
}

VXWORD rawGet(ObjectRecord** errorSlot, ObjectRecord* raw, const char* method) {
  return vxSendMeth(errorSlot, raw, method);
}

// 16-bit pixels (4 or 5 bits a sample, blue lowest) spread to 8-bit RGB.
bool spreadSixteenBit(const uint8_t* pixels, int32_t bytesPerLine, int16_t bitsPerSample,
                      PageImage& page) {
  unsigned mask = (1u << bitsPerSample) - 1;
  for (int32_t y = 0; y < page.height; ++y) {
    const uint8_t* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
    uint8_t* out = page.pixels + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine);
    for (int32_t x = 0; x < page.width; ++x) {
      unsigned word = in[2 * x] | (in[2 * x + 1] << 8);
      for (int sample = 2; sample >= 0; --sample)
        *out++ = static_cast<uint8_t>(((word >> (sample * bitsPerSample)) & mask) * 255 / mask);
    }
  }
  return true;
}

// A page copied from a raw image: its pixels and palette are the page's own.
bool pageOfRawImage(ObjectRecord** errorSlot, ObjectRecord* raw, PageImage& page) {
  auto width = static_cast<int32_t>(rawGet(errorSlot, raw, "getImageWidth"));
  auto height = static_cast<int32_t>(rawGet(errorSlot, raw, "getImageHeight"));
  auto bytesPerLine = static_cast<int32_t>(rawGet(errorSlot, raw, "getBytesPerLine"));
  auto bits = static_cast<int16_t>(rawGet(errorSlot, raw, "getBitsPerSample"));
  auto samples = static_cast<int16_t>(rawGet(errorSlot, raw, "getSamplesPerPixel"));
  auto photometric = static_cast<int16_t>(rawGet(errorSlot, raw, "getPhotoMetricInterp"));
  auto* pixels = reinterpret_cast<const uint8_t*>(rawGet(errorSlot, raw, "getImageDataPointer"));
  bool sixteenBit = samples == 3 && bits != 8;
  if (!pixels ||
      bytesPerLine <
          lineBytes(width, sixteenBit ? int16_t{8} : bits, sixteenBit ? int16_t{1} : samples) ||
      !allocPage(page, width, height, sixteenBit ? int16_t{8} : bits, samples,
                 sixteenBit ? int16_t{kRGB} : photometric))
    return false;
  page.xResolution = static_cast<int16_t>(rawGet(errorSlot, raw, "getXResolution"));
  page.yResolution = static_cast<int16_t>(rawGet(errorSlot, raw, "getYResolution"));
  page.compression = 0;
  if (sixteenBit) return spreadSixteenBit(pixels, bytesPerLine, bits, page);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(page.pixels + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine),
                pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine),
                static_cast<size_t>(page.bytesPerLine));
  auto paletteSize = static_cast<uint16_t>(rawGet(errorSlot, raw, "getPaletteSize"));
  auto* palette =
      reinterpret_cast<const VxPaletteEntry*>(rawGet(errorSlot, raw, "getPalettePointer"));
  if (photometric == kPalette && paletteSize && palette) {
    page.palette = static_cast<PaletteColor*>(vxAlloc(sizeof(PaletteColor) * paletteSize));
    if (!page.palette) return false;
    page.paletteSize = paletteSize;
    for (uint16_t i = 0; i < paletteSize; ++i)
      page.palette[i] = {static_cast<uint8_t>(palette[i].red),
                         static_cast<uint8_t>(palette[i].green),
                         static_cast<uint8_t>(palette[i].blue)};
  }
  return true;
}

// The image (or the region of it) of an ImageData, as a page of our own;
// false after raising. A region (left, top, right, bottom, as a RegProp
// holds it) is taken with its edges in either order and cut to the image,
// as a region marked on a display may reach beyond the page; one with no
// pixels of the image raises VX_MSG_INVALID_REGION_REQUESTED_FROM_IMAGEDATA.
bool pageOfImageData(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* imageData,
                     const int32_t* region, PageImage& page) {
  ObjectRecord* raw = nullptr;
  if (region) {
    auto width = static_cast<int32_t>(vxSendMeth(errorSlot, imageData, "getImageWidth"));
    auto height = static_cast<int32_t>(vxSendMeth(errorSlot, imageData, "getImageHeight"));
    int32_t left = std::clamp(std::min(region[0], region[2]), 0, width);
    int32_t right = std::clamp(std::max(region[0], region[2]), 0, width);
    int32_t top = std::clamp(std::min(region[1], region[3]), 0, height);
    int32_t bottom = std::clamp(std::max(region[1], region[3]), 0, height);
    if (right <= left || bottom <= top) {
      vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_INVALID_REGION_REQUESTED_FROM_IMAGEDATA);
      return false;
    }
    raw = reinterpret_cast<ObjectRecord*>(
        vxSendMeth(errorSlot, imageData, "getRawImageObject", VX_REGION_LEFT, left, VX_REGION_TOP,
                   top, VX_REGION_RIGHT, right, VX_REGION_BOTTOM, bottom, -1));
  } else {
    raw =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, imageData, "getRawImageObject", -1));
  }
  bool ok = raw && pageOfRawImage(errorSlot, raw, page);
  if (raw) vxDelObject(nullptr, raw);
  if (!ok) {
    freePage(page);
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_IMAGE_DATA_SOURCE_EITHER_DOES);
  }
  return ok;
}

// ---- The page ImageData shows ------------------------------------------------------

// What an image holds: its format, resolutions, pixels and palette. Equal
// for a page as read and as ImageData gives it back while it is unchanged.
uint64_t fingerprintOf(const PageImage& page) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const void* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
      hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
  };
  const int32_t format[] = {page.width,           page.height,      page.bitsPerSample,
                            page.samplesPerPixel, page.photometric, page.xResolution,
                            page.yResolution};
  mix(format, sizeof format);
  auto line = static_cast<size_t>(lineBytes(page.width, page.bitsPerSample, page.samplesPerPixel));
  for (int32_t y = 0; page.pixels && y < page.height; ++y)
    mix(page.pixels + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine), line);
  if (page.photometric == kPalette && page.palette)
    mix(page.palette, sizeof(PaletteColor) * page.paletteSize);
  return hash;
}

void forgetShownPage(TiffDocSlice* self) {
  vxFree(self->shownPath);
  self->shownPath = nullptr;
  self->shownPage = 0;
}

// Without memory, no page is taken as shown (a save then encodes it anew).
void noteShownPage(TiffDocSlice* self, const char* path, int32_t number, uint64_t hash) {
  forgetShownPage(self);
  self->shownPath = static_cast<char*>(vxAlloc(std::strlen(path) + 1));
  if (!self->shownPath) return;
  std::strcpy(self->shownPath, path);
  self->shownPage = number;
  self->shownHash = hash;
}

// True when `image` (from ImageData) is the current page's as it was read.
bool showsCurrentPage(ObjectRecord** errorSlot, ObjectRecord* object, const TiffDocSlice* self,
                      const PageImage& image) {
  const char* path = textOf(errorSlot, object, "CurFileName");
  auto number = static_cast<int32_t>(valueOf(errorSlot, object, "CurFilePageNumber"));
  return self->shownPath && path && std::strcmp(path, self->shownPath) == 0 &&
         number == self->shownPage && fingerprintOf(image) == self->shownHash;
}

// ---- Writing ----------------------------------------------------------------------

// OutputInvert: grey and bilevel pages swap their photometric code, colour
// and palette pages their values.
void invert(PageImage& page) {
  if (page.samplesPerPixel == 1 && page.photometric != kPalette) {
    page.photometric = page.photometric == kWhiteIsZero ? kBlackIsZero : kWhiteIsZero;
  } else if (page.photometric == kPalette) {
    for (uint16_t i = 0; i < page.paletteSize; ++i)
      page.palette[i] = {static_cast<uint8_t>(255 - page.palette[i].red),
                         static_cast<uint8_t>(255 - page.palette[i].green),
                         static_cast<uint8_t>(255 - page.palette[i].blue)};
  } else {
    for (size_t i = 0;
         i < static_cast<size_t>(page.height) * static_cast<size_t>(page.bytesPerLine); ++i)
      page.pixels[i] = static_cast<uint8_t>(~page.pixels[i]);
  }
}

// The compression a page is written with: the output format's, else the
// page's own, else the usual one for its depth.
uint16_t compressionFor(ObjectRecord** errorSlot, ObjectRecord* object, const PageImage& page) {
  auto chosen = static_cast<uint16_t>(valueOf(errorSlot, object, "OutputFileFormat"));
  if (chosen && canCompress(chosen, page.bitsPerSample, page.samplesPerPixel)) return chosen;
  if (page.compression && canCompress(page.compression, page.bitsPerSample, page.samplesPerPixel))
    return page.compression;
  return page.bitsPerSample == 1 ? kCCITTG4 : kLZW;
}

// What the output properties ask of every page written, read once per file.
struct Output {
  Writer* writer;
  bool invert;
  const char* path = nullptr;
  int32_t rotation = 0;  // clockwise degrees
  int32_t scaleNum = 1, scaleDen = 1;
  VXWORD bits = kAsEachPage;     // per sample
  VXWORD samples = kAsEachPage;  // per pixel
  VXWORD photometric = kPhotometricAsEachPage;
};

struct PixelFormat {
  int16_t bits, samples, photometric;
};

bool isGrey(VXWORD photometric) {
  return photometric == kWhiteIsZero || photometric == kBlackIsZero;
}

// The pixel format a page is written in: each choice left "as each page"
// follows the page where it can and the other choices where it cannot (a
// palette or RGB page made 1-bit is WhiteIsZero, an RGB page made 4- or
// 8-bit a palette page; RGB alone asks for 8 bits x 3 samples). False for
// a combination no page holds (RGB of one sample, a 1-bit palette, ...).
bool outputFormatOf(const PageImage& page, const Output& out, PixelFormat& format) {
  VXWORD samples = out.samples != kAsEachPage                  ? out.samples
                   : out.photometric != kPhotometricAsEachPage ? (out.photometric == kRGB ? 3 : 1)
                   : out.bits != kAsEachPage && out.bits != 8  ? 1
                                                               : page.samplesPerPixel;
  VXWORD bits = out.bits;
  if (bits == kAsEachPage)
    bits = samples == 3 || page.samplesPerPixel == 3                ? 8
           : out.photometric == kPalette && page.bitsPerSample == 1 ? 8
                                                                    : page.bitsPerSample;
  VXWORD photometric = out.photometric;
  if (photometric == kPhotometricAsEachPage)
    photometric = samples == 3 ? (page.samplesPerPixel == 3 ? page.photometric : VXWORD{kRGB})
                  : isGrey(page.photometric) && page.samplesPerPixel == 1 ? page.photometric
                  : bits == 1                                             ? VXWORD{kWhiteIsZero}
                                                                          : VXWORD{kPalette};
  format = {static_cast<int16_t>(bits), static_cast<int16_t>(samples),
            static_cast<int16_t>(photometric)};
  if (samples == 3) return bits == 8 && (photometric == kRGB || photometric == kBGR);
  if (samples != 1 || (bits != 1 && bits != 4 && bits != 8)) return false;
  return isGrey(photometric) || (photometric == kPalette && bits != 1);
}

bool hasFormat(const PageImage& page, const PixelFormat& format) {
  return page.bitsPerSample == format.bits && page.samplesPerPixel == format.samples &&
         page.photometric == format.photometric;
}

// A raw image holding a copy of the page, or null after raising.
ObjectRecord* rawImageOfPage(ObjectRecord** errorSlot, ObjectRecord* object,
                             const PageImage& page) {
  VxPaletteEntry* palette = nullptr;
  uint16_t entries = 0;
  if (!paletteOf(page, palette, entries)) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_OUT_OF_MEMORY);
    return nullptr;
  }
  ObjectRecord* raw =
      vxNewObject(errorSlot, "RawImage", page.bytesPerLine, page.height, page.bitsPerSample,
                  page.samplesPerPixel, nullptr, "RawImage", 0, 0);
  auto* pixels =
      raw ? reinterpret_cast<uint8_t*>(rawGet(errorSlot, raw, "getImageDataPointer")) : nullptr;
  if (!pixels) {
    vxFree(palette);
    if (raw) vxDelObject(nullptr, raw);
    return nullptr;
  }
  // The code before the pixels: a 1-bit image changing its code inverts what it holds.
  vxSendMeth(errorSlot, raw, "setPhotoMetricInterp", page.photometric);
  vxSendMeth(errorSlot, raw, "setImageWidth", page.width);
  vxSendMeth(errorSlot, raw, "setXResolution", page.xResolution);
  vxSendMeth(errorSlot, raw, "setYResolution", page.yResolution);
  std::memcpy(pixels, page.pixels,
              static_cast<size_t>(page.bytesPerLine) * static_cast<size_t>(page.height));
  auto* rawPalette = reinterpret_cast<VxPaletteEntry*>(rawGet(errorSlot, raw, "getPalettePointer"));
  auto rawEntries = static_cast<uint16_t>(rawGet(errorSlot, raw, "getPaletteSize"));
  if (rawPalette && palette)
    std::memcpy(rawPalette, palette, sizeof(VxPaletteEntry) * std::min(entries, rawEntries));
  vxFree(palette);
  return raw;
}

// A palette that is a grey ramp: 1 when it rises from black, 0 when it falls
// from white, -1 otherwise.
int rampOf(const PageImage& page) {
  if (page.photometric != kPalette || !page.palette || page.paletteSize != 1u << page.bitsPerSample)
    return -1;
  bool rises = true, falls = true;
  for (uint16_t i = 0; i < page.paletteSize; ++i) {
    auto level = static_cast<uint8_t>(i * 255u / (page.paletteSize - 1u));
    const PaletteColor& c = page.palette[i];
    bool grey = c.red == c.green && c.green == c.blue;
    rises = rises && grey && c.red == level;
    falls = falls && grey && c.red == 255 - level;
  }
  return rises ? 1 : falls ? 0 : -1;
}

// The page in another pixel format, through a raw image: promoted to 24
// bits, reduced (RawImage's demoteImage: the colour reduction with ordered
// dithering) to fewer. The reduction's grey ramps become grey codes again.
bool convertPage(ObjectRecord** errorSlot, ObjectRecord* object, PageImage& page,
                 const PixelFormat& format) {
  ObjectRecord* raw = rawImageOfPage(errorSlot, object, page);
  if (!raw) return false;
  int depth = format.bits * format.samples;
  if (rawGet(errorSlot, raw, "getBitsPerPixel") < depth || depth == 24)
    vxSendMeth(errorSlot, raw, "promoteImage", 24, kRGB);
  if (depth < 24) vxSendMeth(errorSlot, raw, "demoteImage", depth, format.photometric);
  PageImage converted{};
  bool ok = rawGet(errorSlot, raw, "getBitsPerPixel") == depth &&
            pageOfRawImage(errorSlot, raw, converted);
  vxDelObject(nullptr, raw);
  if (ok && isGrey(format.photometric)) {
    int ramp = format.bits == 1 ? -1 : rampOf(converted);
    if (ramp >= 0) {
      vxFree(converted.palette);
      converted.palette = nullptr;
      converted.paletteSize = 0;
      converted.photometric = ramp == 1 ? kBlackIsZero : kWhiteIsZero;
    }
    if (converted.photometric != format.photometric && isGrey(converted.photometric)) {
      for (size_t i = 0;
           i < static_cast<size_t>(converted.height) * static_cast<size_t>(converted.bytesPerLine);
           ++i)
        converted.pixels[i] = static_cast<uint8_t>(~converted.pixels[i]);
      converted.photometric = format.photometric;
    }
  }
  ok = ok && hasFormat(converted, format);
  if (!ok) {
    freePage(converted);
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_ERROR,
              "the page could not be brought to the output pixel format");
    return false;
  }
  converted.compression = page.compression;
  freePage(page);
  page = converted;
  return true;
}

// The page scaled, turned, brought to the pixel format and inverted as the
// output properties ask. The format changes first when it is deeper (the
// scaling then averages in it) and last when it is shallower.
bool transform(ObjectRecord** errorSlot, ObjectRecord* object, const Output& out, PageImage& page) {
  PixelFormat format{};
  if (!outputFormatOf(page, out, format)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "no page is written in %d bits x %d samples with photometric %d", format.bits,
                  format.samples, format.photometric);
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_ERROR, text);
    return false;
  }
  bool convert = !hasFormat(page, format) && !(format.samples == 3 && page.samplesPerPixel == 3);
  bool deeper = format.bits * format.samples > page.bitsPerSample * page.samplesPerPixel;
  if (convert && deeper && !convertPage(errorSlot, object, page, format)) return false;
  if (out.scaleNum != out.scaleDen) {
    int64_t width = scaledSide(page.width, out.scaleNum, out.scaleDen);
    int64_t height = scaledSide(page.height, out.scaleNum, out.scaleDen);
    PageImage scaled{};
    if (!scalePage(page, out.scaleNum, out.scaleDen, scaled)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "a page of %d x %d pixels scaled by %d/%d (%lld x %lld) cannot be held",
                    page.width, page.height, out.scaleNum, out.scaleDen,
                    static_cast<long long>(width), static_cast<long long>(height));
      vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_ERROR, text);
      return false;
    }
    freePage(page);
    page = scaled;
  }
  if (out.rotation) {
    PageImage turned{};
    if (!rotatePage(page, out.rotation, turned)) {
      vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_OUT_OF_MEMORY);
      return false;
    }
    freePage(page);
    page = turned;
  }
  if (convert && !deeper && !convertPage(errorSlot, object, page, format)) return false;
  if (out.invert) invert(page);
  return true;
}

// A page the output properties leave as it is: it can be copied as stored.
bool keepsPage(ObjectRecord** errorSlot, ObjectRecord* object, const Output& out,
               const PageImage& format, const StoredFormat& stored) {
  if (!stored.copyable || out.invert || out.rotation || out.scaleNum != out.scaleDen) return false;
  auto chosen = static_cast<uint16_t>(valueOf(errorSlot, object, "OutputFileFormat"));
  if (chosen && chosen != stored.compression &&
      canCompress(chosen, format.bitsPerSample, format.samplesPerPixel))
    return false;
  if (out.bits == kAsEachPage && out.samples == kAsEachPage &&
      out.photometric == kPhotometricAsEachPage)
    return true;
  PixelFormat wanted{};
  return stored.asStored && outputFormatOf(format, out, wanted) &&
         (hasFormat(format, wanted) || (wanted.samples == 3 && format.samplesPerPixel == 3));
}

// Copies page `index` of `reader` as stored, with the tags of its sideband
// that TagsToWrite names in place of those TagsToRead took from it.
bool copyOut(ObjectRecord** errorSlot, ObjectRecord* object, Output& out, Reader* reader,
             int32_t index, ObjectRecord* sideband) {
  PageTags tags{};
  if (!tagsToWrite(errorSlot, object, sideband, tags)) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_OUT_OF_MEMORY);
    return false;
  }
  uint32_t ids[kMaxTagIds];
  size_t idCount = tagIds(errorSlot, object, "TagsToRead", ids);
  bool ok = copyPage(out.writer, reader, index, &tags, ids, idCount);
  vxFree(tags.tags);
  if (!ok) raiseDiagnostics(errorSlot, object, writerDiagnostics(out.writer));
  return ok;
}

bool writeOut(ObjectRecord** errorSlot, ObjectRecord* object, Output& out, PageImage& page,
              ObjectRecord* sideband) {
  if (!transform(errorSlot, object, out, page)) return false;
  PageTags tags{};
  if (!tagsToWrite(errorSlot, object, sideband, tags)) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_OUT_OF_MEMORY);
    return false;
  }
  bool ok = writePage(out.writer, page, compressionFor(errorSlot, object, page), &tags);
  vxFree(tags.tags);
  if (!ok) raiseDiagnostics(errorSlot, object, writerDiagnostics(out.writer));
  return ok;
}

// True when the document has pages from the file.
bool isDocumentFile(ObjectRecord** errorSlot, ObjectRecord* object, const char* path) {
  ObjectRecord* names = vx::findOwnProperty(errorSlot, object, "FilenameTable");
  return names && vxSendMeth(errorSlot, names, "findString", path) >= 0;
}

// Starts an output file as OutputFileMode asks: when appending to one that
// exists, its pages are copied first (refused when it is not a TIFF file).
// A file that is written after it was read (appended to, or a file of the
// document) is refused when it changed since, at the start and again at the
// commit: replacing it would lose what someone else wrote.
bool beginOutput(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                 const char* path, Output& out) {
  out = Output{nullptr, valueOf(errorSlot, object, "OutputInvert") != 0, path};
  out.rotation = static_cast<int32_t>(valueOf(errorSlot, object, "OutputRotation"));
  out.scaleNum = static_cast<int32_t>(valueOf(errorSlot, object, "OutputScalingNum"));
  out.scaleDen = static_cast<int32_t>(valueOf(errorSlot, object, "OutputScalingDen"));
  out.bits = valueOf(errorSlot, object, "OutputBitsPerSample");
  out.samples = valueOf(errorSlot, object, "OutputSamplesPerPixel");
  out.photometric = valueOf(errorSlot, object, "OutputPhotoInterp");
  for (const char* name : {"OutputScalingNum", "OutputScalingDen"}) {
    VXWORD value = valueOf(errorSlot, object, name);
    if (value <= 0 || value > INT32_MAX) {
      vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_INVALID_VALUE_FOUND_IN_NUMERIC, name,
                value);
      return false;
    }
  }
  const ReadFile* read = isDocumentFile(errorSlot, object, path) ? readFileOf(self, path) : nullptr;
  FileStamp now{};
  if (read && (!stampOf(path, now) || !sameFile(now, read->stamp))) {
    raiseChanged(errorSlot, object, path);
    return false;
  }
  Diagnostics said;
  Reader* existing = nullptr;
  if (valueOf(errorSlot, object, "OutputFileAppend") && fileExists(path)) {
    existing = openReader(path, said);
    if (!existing) {
      vx::raise(errorSlot, object, implTiffDocTO,
                VX_MSG_SAVETIFFDOCUMENT_CANNOT_APPEND_TO_SPECIFIED, path);
      return false;
    }
  }
  auto mode = static_cast<WriteMode>(valueOf(errorSlot, object, "OutputFileMode"));
  out.writer = openWriter(path, said, mode);
  if (!out.writer) {
    closeReader(existing);
    raiseDiagnostics(errorSlot, object, said);
    return false;
  }
  if (read || existing) guardTarget(out.writer, read ? read->stamp : readerStamp(existing));
  bool ok = true;
  Output copying{out.writer, false};
  const uint32_t every[] = {kEveryTag};
  for (int32_t i = 0; ok && existing && i < pageCount(existing); ++i) {
    PageImage page{};
    StoredFormat stored{};
    ok = readPageFormat(existing, i, page, &stored);
    if (stored.copyable) {
      ok = copyPage(copying.writer, existing, i, nullptr, nullptr, 0);
      if (!ok) raiseDiagnostics(errorSlot, object, writerDiagnostics(copying.writer));
      continue;
    }
    PageTags tags{};
    ok = ok && readPage(existing, i, &page, every, 1, &tags);
    if (!ok) raiseDiagnostics(errorSlot, object, readerDiagnostics(existing));
    ok = ok && writePage(copying.writer, page, compressionFor(errorSlot, object, page), &tags);
    freePage(page);
    freeTags(tags);
  }
  closeReader(existing);
  if (!ok) abandonWriter(out.writer);
  return ok;
}

// Commits the file (abandons it when `ok` is false). A file of the
// document that the engine rewrote is what the document has from then on.
bool endOutput(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self, Output& out,
               bool ok) {
  if (!ok) {
    abandonWriter(out.writer);
    return false;
  }
  Diagnostics said;
  FileStamp written{};
  if (!commitWriter(out.writer, said, &written,
                    valueOf(errorSlot, object, "OutputSyncDeferred") != 0)) {
    raiseDiagnostics(errorSlot, object, said);
    return false;
  }
  if (ReadFile* read = readFileOf(self, out.path)) read->stamp = written;
  if (self->readerPath && std::strcmp(self->readerPath, out.path) == 0) dropReader(self);
  return true;
}

// ---- Reading ----------------------------------------------------------------------

// Adds every page of a file before the 1-based position `at` (count + 1
// appends), after emptying the document when `replaceAll` is set, which
// happens only once the file has opened; the number of pages, or -1 after
// raising.
int32_t addFilePages(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                     const char* path, int32_t at, bool replaceAll) {
  if (!fileExists(path)) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_FILENAME_OR_PATH_SPECIFIED_IN,
              path ? path : "");
    return -1;
  }
  Diagnostics said;
  Reader* reader = openReader(path, said);
  if (!reader) {
    raiseDiagnostics(errorSlot, object, said);
    return -1;
  }
  // Pages of two versions of one file cannot be told apart by their numbers.
  const ReadFile* read = replaceAll ? nullptr : readFileOf(self, path);
  if (read && !sameFile(read->stamp, readerStamp(reader))) {
    closeReader(reader);
    raiseChanged(errorSlot, object, path);
    return -1;
  }
  if (replaceAll) vxSendMeth(errorSlot, object, "clearDocument");
  int32_t pages = pageCount(reader);
  uint32_t ids[kMaxTagIds];
  size_t idCount = tagIds(errorSlot, object, "TagsToRead", ids);
  int32_t added = 0;
  for (; added < pages; ++added) {
    PageTags tags{};
    // Without tags to read, a page is not read until it is picked or saved.
    if (idCount && !readPage(reader, added, nullptr, ids, idCount, &tags)) {
      raiseDiagnostics(errorSlot, object, readerDiagnostics(reader));
      break;
    }
    // Described while its directory is at hand: picking it later reads none.
    PageImage format{};
    if (idCount) readPageFormat(reader, added, format);
    ObjectRecord* sideband = idCount ? sidebandOf(errorSlot, tags) : nullptr;
    freeTags(tags);
    if (!vxSendMeth(errorSlot, object, "addFilePageAt", path, added + 1, sideband, kUserFile,
                    at + added)) {
      vxDelObject(nullptr, sideband);
      break;
    }
  }
  if (pages == 0)
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_ERROR, "the file has no pages");
  bool ok = added == pages && pages > 0;
  if (ok && !noteReadFile(self, path, readerStamp(reader))) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_OUT_OF_MEMORY);
    ok = false;
  }
  if (!ok) {
    closeReader(reader);
    return -1;
  }
  keepReader(self, path, reader);  // for the page shown next
  return pages;
}

// Reads the current page's attributes into the Page properties and its
// image into ImageData, or with `withImage` false its attributes alone
// (nothing is decoded).
VXWORD loadCurrentPage(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                       bool withImage = true) {
  const char* path = textOf(errorSlot, object, "CurFileName");
  auto number = static_cast<int32_t>(valueOf(errorSlot, object, "CurFilePageNumber"));
  if (!path || number < 1) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_DOCUMENT_IS_EMPTY_CANNOT_PERFORM,
              "loadPage");
    return 0;
  }
  Diagnostics said;
  Reader* reader = readerOf(errorSlot, object, self, path, said);
  PageImage page{};
  StoredFormat stored{};
  bool ok = reader && readPageFormat(reader, number - 1, page, &stored);
  // A page that cannot be decoded but can be copied is described all the same.
  bool described = ok || stored.copyable;
  ok = ok && (!withImage || readPage(reader, number - 1, &page, nullptr, 0, nullptr));
  if (!ok && (reader || said.errors))
    raiseDiagnostics(errorSlot, object, reader ? readerDiagnostics(reader) : said);
  const uint16_t storedValues[] = {stored.compression, stored.bitsPerSample, stored.samplesPerPixel,
                                   stored.photometric, stored.orientation};
  for (size_t i = 0; i < std::size(kStoredProperties); ++i)
    store(errorSlot, object, kStoredProperties[i], described ? storedValues[i] : 0);
  if (described) {
    store(errorSlot, object, "PageWidth", page.width);
    store(errorSlot, object, "PageHeight", page.height);
    store(errorSlot, object, "PageByteWidth", page.bytesPerLine);
    store(errorSlot, object, "PageXRes", page.xResolution);
    store(errorSlot, object, "PageYRes", page.yResolution);
    store(errorSlot, object, "PageBitsPerSample", page.bitsPerSample);
    store(errorSlot, object, "PageSamplesPerPixel", page.samplesPerPixel);
    store(errorSlot, object, "PagePhotoInterp", page.photometric);
  }
  if (ok && withImage) {
    ok = showPage(errorSlot, self->imageData, page);
    if (ok) noteShownPage(self, path, number, fingerprintOf(page));
  }
  freePage(page);
  return ok;
}

// ---- Spool ------------------------------------------------------------------------

void removeSpool(TiffDocSlice* self) {
  if (!self->spool) return;
  if (DIR* directory = opendir(self->spool)) {
    char path[4096];
    while (dirent* entry = readdir(directory)) {
      if (entry->d_name[0] == '.') continue;
      std::snprintf(path, sizeof path, "%s/%s", self->spool, entry->d_name);
      unlink(path);
    }
    closedir(directory);
  }
  rmdir(self->spool);
  vxFree(self->spool);
  self->spool = nullptr;
}

// Writes the image of the linked image source (else the engine's own), or
// the current region of it, into a new spool file; its path in `path`.
bool spoolImage(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self, bool region,
                char (&path)[4096], ObjectRecord*& sideband) {
  const int32_t* rectangle = nullptr;
  if (region) {
    rectangle = reinterpret_cast<const int32_t*>(
        vxSendMeth(errorSlot, object, "fetchCurRegFromRegionSource"));
    if (!rectangle) {
      vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_UNABLE_TO_PERFORM_OPERATION_BECAUSE);
      return false;
    }
  }
  ObjectRecord* link = nullptr;
  ObjectRecord* quiet = nullptr;
  if (auto* properties =
          reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, object, "getProperties")))
    link = reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&quiet, properties, "getPropByName", "LinkToImageData"));
  vx::discardErrors(quiet);
  ObjectRecord* source = link && vxSendMeth(errorSlot, link, "isLinked") ? link : self->imageData;
  PageImage page{};
  if (!pageOfImageData(errorSlot, object, source, rectangle, page)) return false;
  if (!self->spool) {
    const char* temporary = std::getenv("TMPDIR");
    char pattern[4096];
    std::snprintf(pattern, sizeof pattern, "%s/vxtiff-XXXXXX",
                  temporary && *temporary ? temporary : "/tmp");
    if (mkdtemp(pattern)) {
      self->spool = static_cast<char*>(vxAlloc(std::strlen(pattern) + 1));
      if (self->spool)
        std::strcpy(self->spool, pattern);
      else
        rmdir(pattern);
    }
  }
  bool ok = self->spool != nullptr;
  if (!ok)
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_ERROR, "cannot make the spool directory");
  Output out{};
  if (ok) {
    std::snprintf(path, sizeof path, "%s/page%d.tif", self->spool, ++self->spooled);
    Diagnostics said;
    out.writer = openWriter(path, said);
    out.path = path;
    ok = out.writer != nullptr;
    if (!ok) raiseDiagnostics(errorSlot, object, said);
  }
  auto* from =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, source, "getSidebandDataObject"));
  sideband = nullptr;
  if (ok && from && (sideband = vxNewObject(errorSlot, "SidebandData", nullptr, nullptr, 0, 0)))
    vxSendMeth(errorSlot, sideband, "copyDataFrom", from);
  PageTags tags{};
  ok = ok && tagsToWrite(errorSlot, object, sideband, tags) &&
       writePage(out.writer, page, page.bitsPerSample == 1 ? kCCITTG4 : kLZW, &tags);
  vxFree(tags.tags);
  if (out.writer && !ok) raiseDiagnostics(errorSlot, object, writerDiagnostics(out.writer));
  ok = out.writer && endOutput(errorSlot, object, self, out, ok);
  freePage(page);
  if (!ok && sideband) {
    vxDelObject(nullptr, sideband);
    sideband = nullptr;
  }
  return ok;
}

// Adds (or with `replace`, puts in place of the current page) a page made
// from the image source; the new page becomes current.
VXWORD addImagePage(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self, bool region,
                    int32_t at, bool replace) {
  char path[4096];
  ObjectRecord* sideband = nullptr;
  if (!spoolImage(errorSlot, object, self, region, path, sideband)) return 0;
  const char* method = replace ? "replaceFilePageAt" : "addFilePageAt";
  if (!vxSendMeth(errorSlot, object, method, path, 1, sideband, kSpoolFile, at)) {
    vxDelObject(nullptr, sideband);
    return 0;
  }
  store(errorSlot, object, "Dirty", 1);
  if (replace) return loadCurrentPage(errorSlot, object, self);
  store(errorSlot, object, "PageIndex", at);
  return 1;
}

// ---- Saving --------------------------------------------------------------------------

// Writes every page of the document into `path`. A page whose file is no
// TIFF file (any more) stops it.
bool writeDocument(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                   const char* path) {
  Output out{};
  if (!beginOutput(errorSlot, object, self, path, out)) return false;
  int32_t pages = pageCount(errorSlot, object);
  bool ok = true;
  for (int32_t p = 1; ok && p <= pages; ++p) {
    auto* file = reinterpret_cast<const char*>(
        vxSendMeth(errorSlot, object, "getFileNameAndStatusAtPageIndex", p, nullptr));
    auto* sideband = reinterpret_cast<ObjectRecord*>(
        vxSendMeth(errorSlot, object, "getSidebandDataObjectAtIndex", p));
    if (!file) {
      ok = false;
      break;
    }
    Diagnostics said;
    Reader* reader = readerOf(errorSlot, object, self, file, said);
    if (!reader) {
      if (said.errors) {
        const char* name =
            reinterpret_cast<const char*>(vxSendMeth(errorSlot, object, "getDisplayName"));
        vx::raise(errorSlot, object, implTiffDocTO,
                  VX_MSG_CONTROL_FAILED_TO_PERFORM_SAVETIFFDOCUMENT,
                  name ? name : implTiffDocTO->name);
      }
      ok = false;
      break;
    }
    auto number =
        static_cast<int32_t>(vxSendMeth(errorSlot, object, "getFilePageNumberAtPageIndex", p));
    PageImage page{};
    StoredFormat stored{};
    ok = readPageFormat(reader, number - 1, page, &stored);
    if (keepsPage(errorSlot, object, out, page, stored)) {
      ok = copyOut(errorSlot, object, out, reader, number - 1, sideband);
      continue;
    }
    ok = ok && readPage(reader, number - 1, &page, nullptr, 0, nullptr);
    if (!ok) raiseDiagnostics(errorSlot, object, readerDiagnostics(reader));
    ok = ok && writeOut(errorSlot, object, out, page, sideband);
    freePage(page);
  }
  return endOutput(errorSlot, object, self, out, ok);
}

enum class Placement { kWholeDocument, kAtEnd, kBeforeCurrent };

// Loads, appends or inserts (before the current page) the pages of a file:
// the path given, else InputFileName.
VXWORD addFile(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self, const char* path,
               Placement placement) {
  bool replaceAll = placement == Placement::kWholeDocument;
  const char* file = path && *path ? path : textOf(errorSlot, object, "InputFileName");
  if (!file || !*file) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_FILENAME_OR_PATH_SPECIFIED_IN, "");
    return 0;
  }
  char* name = static_cast<char*>(vxAlloc(std::strlen(file) + 1));  // may be InputFileName's
  if (!name) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  std::strcpy(name, file);
  int32_t current = currentPage(errorSlot, object);
  int32_t at = replaceAll                               ? 1
               : placement == Placement::kBeforeCurrent ? std::max(current, 1)
                                                        : pageCount(errorSlot, object) + 1;
  int32_t added = addFilePages(errorSlot, object, self, name, at, replaceAll);
  if (added > 0) {
    if (replaceAll) {
      store(errorSlot, object, "InputFileName", reinterpret_cast<VXWORD>(name));
      store(errorSlot, object, "InputFileFormat", reinterpret_cast<VXWORD>("TIFF"));
      store(errorSlot, object, "Dirty", 0);
    } else {
      store(errorSlot, object, "Dirty", 1);
    }
    if (current == 0 || replaceAll)
      store(errorSlot, object, "PageIndex", 1);
    else if (at <= current)
      store(errorSlot, object, "PageIndex", current + added);
  }
  vxFree(name);
  return added > 0;
}

}  // namespace

// ---- Life ---------------------------------------------------------------------------

VX_METHOD(TiffDocTO, objInit, TiffDocSlice) {
  vxSendParentMethNA(errorSlot, implTiffDocTO, object, "objInit", args);
  *self = TiffDocSlice{};
  self->imageData = addOwnProperty(errorSlot, object, "ImageData", "ImageData", 33, kReadable);
  addOwnProperty(errorSlot, object, "BoolProp", "ReadPageImage", 34, kReadWrite);
  addOwnProperty(errorSlot, object, "StrEnumProp", "OutputFileMode", 35, kReadWrite);
  int32_t id = 36;
  for (const char* name : kStoredProperties)
    addOwnProperty(errorSlot, object, "IntProp", name, id++, kReadable, VXWORD{0});
  addOwnProperty(errorSlot, object, "BoolProp", "OutputSyncDeferred", id, kReadWrite);
  if (ObjectRecord* formats = vx::findOwnProperty(errorSlot, object, "OutputFileFormat"))
    for (const OutputFormat& format : kOutputFormats)
      vxSendMeth(errorSlot, formats, "addEntry", format.compression, format.name, 0);
  for (const OutputOption& option : kOutputOptions)
    if (ObjectRecord* choices = vx::findOwnProperty(errorSlot, object, option.property))
      vxSendMeth(errorSlot, choices, "addEntry", option.cookie, option.name, 0);
  return vxSendMeth(errorSlot, object, "setPropertyDefaults");
}

// The spool goes after the pages that use it, which the parent's clearing
// of the document removes, and before the slice itself.
VX_METHOD(TiffDocTO, objTerm, TiffDocSlice) {
  vxSendMeth(errorSlot, object, "clearDocument");
  removeSpool(self);
  dropReader(self);
  forgetShownPage(self);
  return vxSendParentMeth(errorSlot, implTiffDocTO, object, "objTerm");
}

// The files read go with the pages.
VX_METHOD(TiffDocTO, clearDocument, TiffDocSlice) {
  VXWORD cleared = vxSendParentMeth(errorSlot, implTiffDocTO, object, "clearDocument");
  forgetReadFiles(self);
  return cleared;
}

VX_METHOD(TiffDocTO, setPropertyDefaults, TiffDocSlice) {
  vxSendParentMeth(errorSlot, implTiffDocTO, object, "setPropertyDefaults");
  store(errorSlot, object, "OutputFileFormat", 0);
  store(errorSlot, object, "OutputFileAppend", 0);
  store(errorSlot, object, "OutputInvert", 0);
  store(errorSlot, object, "OutputScalingNum", 1);
  store(errorSlot, object, "OutputScalingDen", 1);
  store(errorSlot, object, "OutputRotation", 0);
  store(errorSlot, object, "OutputBitsPerSample", kAsEachPage);
  store(errorSlot, object, "OutputSamplesPerPixel", kAsEachPage);
  store(errorSlot, object, "OutputPhotoInterp", kPhotometricAsEachPage);
  store(errorSlot, object, "OutputFileMode", static_cast<VXWORD>(WriteMode::kReplace));
  store(errorSlot, object, "ReadPageImage", 1);
  store(errorSlot, object, "OutputSyncDeferred", 0);
  return !errorSlot || !*errorSlot;
}

VX_METHOD(TiffDocTO, registerProperties, TiffDocSlice) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implTiffDocTO, object, "registerProperties", fqn);
  if (self->imageData)
    vxSendMeth(errorSlot, object, "addService", "ImageData", object, fqn, self->imageData);
  return 0;
}

// Picking a page reads its image (with ReadPageImage, else its attributes).
VX_METHOD(TiffDocTO, OnPageIndexChanged, TiffDocSlice) {
  ArgList notification = *args;
  vxSendParentMethNA(errorSlot, implTiffDocTO, object, "OnPageIndexChanged", &notification);
  vxArg(args);
  vxArg(args);
  if (vxArg(args) >= 1 && pageCount(errorSlot, object) > 0)
    loadCurrentPage(errorSlot, object, self, valueOf(errorSlot, object, "ReadPageImage") != 0);
  return 0;
}

VX_METHOD(TiffDocTO, setup, TiffDocSlice) { return 1; }

// ---- Files and pages -------------------------------------------------------------------

VX_METHOD(TiffDocTO, loadFile, TiffDocSlice) {
  return addFile(errorSlot, object, self, vx::textArg(args), Placement::kWholeDocument);
}
VX_METHOD(TiffDocTO, appendFile, TiffDocSlice) {
  return addFile(errorSlot, object, self, vx::textArg(args), Placement::kAtEnd);
}
VX_METHOD(TiffDocTO, insertFile, TiffDocSlice) {
  return addFile(errorSlot, object, self, vx::textArg(args), Placement::kBeforeCurrent);
}

VX_METHOD(TiffDocTO, loadPage, TiffDocSlice) { return loadCurrentPage(errorSlot, object, self); }

VX_METHOD(TiffDocTO, appendPage, TiffDocSlice) {
  return addImagePage(errorSlot, object, self, false, pageCount(errorSlot, object) + 1, false);
}
VX_METHOD(TiffDocTO, insertPage, TiffDocSlice) {
  return addImagePage(errorSlot, object, self, false, std::max(currentPage(errorSlot, object), 1),
                      false);
}
VX_METHOD(TiffDocTO, insertRegion, TiffDocSlice) {
  return addImagePage(errorSlot, object, self, true, std::max(currentPage(errorSlot, object), 1),
                      false);
}

// The current page becomes the image; without pages there is nothing to replace.
VX_METHOD(TiffDocTO, replacePage, TiffDocSlice) {
  return addImagePage(errorSlot, object, self, false, currentPage(errorSlot, object), true);
}
VX_METHOD(TiffDocTO, replaceRegion, TiffDocSlice) {
  return addImagePage(errorSlot, object, self, true, currentPage(errorSlot, object), true);
}

// ---- Saving ------------------------------------------------------------------------------

// The whole document into one file; when the file is one the document reads
// from, the document is read again from what was written.
VX_METHOD(TiffDocTO, saveDocument, TiffDocSlice) {
  const char* path = vx::textArg(args);
  if (vx::isEmpty(path)) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_FILENAME_OR_PATH_SPECIFIED_IN, "");
    return 0;
  }
  bool reread = isDocumentFile(errorSlot, object, path);
  if (!writeDocument(errorSlot, object, self, path)) return 0;
  if (!reread) return 1;
  int32_t current = currentPage(errorSlot, object);
  if (!addFile(errorSlot, object, self, path, Placement::kWholeDocument)) return 0;
  if (current > 1) store(errorSlot, object, "PageIndex", current);
  return 1;
}

// The document into its own file (or the one given), which it then reads.
VX_METHOD(TiffDocTO, save, TiffDocSlice) {
  const char* given = vx::textArg(args);
  const char* path = vx::isEmpty(given) ? textOf(errorSlot, object, "InputFileName") : given;
  if (vx::isEmpty(path)) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_FILENAME_OR_PATH_SPECIFIED_IN, "");
    return 0;
  }
  char* name = static_cast<char*>(vxAlloc(std::strlen(path) + 1));
  if (!name) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  std::strcpy(name, path);
  int32_t current = currentPage(errorSlot, object);
  bool ok = writeDocument(errorSlot, object, self, name) &&
            addFile(errorSlot, object, self, name, Placement::kWholeDocument);
  if (ok && current > 1) store(errorSlot, object, "PageIndex", current);
  vxFree(name);
  return ok;
}

namespace {
// The current page as stored when its image is unchanged and the output
// properties keep it, else its image encoded anew.
bool writeCurrentPage(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                      Output& out, PageImage& image, bool unchanged, ObjectRecord* sideband) {
  if (unchanged) {
    Diagnostics said;
    Reader* reader = readerOf(errorSlot, object, self, self->shownPath, said);
    if (!reader) {
      if (said.errors) raiseDiagnostics(errorSlot, object, said);
      return false;
    }
    PageImage format{};
    StoredFormat stored{};
    readPageFormat(reader, self->shownPage - 1, format, &stored);
    if (keepsPage(errorSlot, object, out, format, stored))
      return copyOut(errorSlot, object, out, reader, self->shownPage - 1, sideband);
  }
  return writeOut(errorSlot, object, out, image, sideband);
}

// The current page's image (or the current region of it) into a file: the
// file's pages stay before it when OutputFileAppend is set. A file the
// document reads from is only appended to: replacing it would take pages
// from under the document.
bool maySaveTo(ObjectRecord** errorSlot, ObjectRecord* object, const char* path) {
  if (vx::isEmpty(path)) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_FILENAME_OR_PATH_SPECIFIED_IN, "");
    return false;
  }
  if (!valueOf(errorSlot, object, "OutputFileAppend") && isDocumentFile(errorSlot, object, path)) {
    vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_ERROR,
              "the file holds pages of the document: append to it or save elsewhere");
    return false;
  }
  return true;
}

VXWORD saveImage(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                 const char* path, bool region) {
  if (!maySaveTo(errorSlot, object, path)) return 0;
  const int32_t* rectangle = nullptr;
  if (region) {
    rectangle = reinterpret_cast<const int32_t*>(
        vxSendMeth(errorSlot, object, "fetchCurRegFromRegionSource"));
    if (!rectangle) {
      vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_UNABLE_TO_PERFORM_OPERATION_BECAUSE);
      return 0;
    }
  }
  PageImage page{};
  if (!pageOfImageData(errorSlot, object, self->imageData, rectangle, page)) return 0;
  bool unchanged = !region && showsCurrentPage(errorSlot, object, self, page);
  Output out{};
  bool ok = beginOutput(errorSlot, object, self, path, out);
  if (ok) {
    auto* sideband =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getSidebandDataObject"));
    ok = endOutput(errorSlot, object, self, out,
                   writeCurrentPage(errorSlot, object, self, out, page, unchanged, sideband));
  }
  freePage(page);
  return ok;
}

// A page of samples as the caller holds them, 16 bits a sample too (which
// no raw image, and so no ImageData, holds), written as savePage writes the
// current image (OutputFileAppend, OutputFileFormat and OutputFileMode
// apply) but as it is: the output properties that change pixels do not.
// The format is the writer's to check.
VXWORD saveSamples(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                   const char* path, const PageImage& page) {
  if (!maySaveTo(errorSlot, object, path)) return 0;
  Output out{};
  if (!beginOutput(errorSlot, object, self, path, out)) return 0;
  bool written = writePage(out.writer, page, compressionFor(errorSlot, object, page), nullptr);
  if (!written) raiseDiagnostics(errorSlot, object, writerDiagnostics(out.writer));
  return endOutput(errorSlot, object, self, out, written);
}

}  // namespace

// saveSamples(path, pixels, bytesPerLine, width, height, bitsPerSample,
// samplesPerPixel, photometric, resolution): 1 when the page was written.
VX_METHOD(TiffDocTO, saveSamples, TiffDocSlice) {
  const char* path = vx::textArg(args);
  PageImage page{};
  page.pixels = reinterpret_cast<uint8_t*>(vxArg(args));  // only read
  page.bytesPerLine = static_cast<int32_t>(vxArg(args));
  page.width = static_cast<int32_t>(vxArg(args));
  page.height = static_cast<int32_t>(vxArg(args));
  page.bitsPerSample = static_cast<int16_t>(vxArg(args));
  page.samplesPerPixel = static_cast<int16_t>(vxArg(args));
  page.photometric = static_cast<int16_t>(vxArg(args));
  page.xResolution = page.yResolution = static_cast<int16_t>(vxArg(args));
  return saveSamples(errorSlot, object, self, path, page);
}

VX_METHOD(TiffDocTO, savePage, TiffDocSlice) {
  return saveImage(errorSlot, object, self, vx::textArg(args), false);
}
VX_METHOD(TiffDocTO, saveRegion, TiffDocSlice) {
  return saveImage(errorSlot, object, self, vx::textArg(args), true);
}

VX_METHOD_TABLE(tiffDocTOMethods, {"OnPageIndexChanged", 0, 3}, {"appendFile", 0, 1},
                {"appendPage", 0, 0}, {"clearDocument", 0, 0}, {"insertFile", 0, 1},
                {"insertPage", 0, 0}, {"insertRegion", 0, 0}, {"loadFile", 0, 1},
                {"loadPage", 0, 0}, {"objInit", 0, 0}, {"objTerm", 0, 0},
                {"registerProperties", 0, 1}, {"replacePage", 0, 0}, {"replaceRegion", 0, 0},
                {"save", 0, 1}, {"saveDocument", 0, 1}, {"savePage", 0, 1}, {"saveRegion", 0, 1},
                {"saveSamples", 0, 9}, {"setPropertyDefaults", 0, 0}, {"setup", 0, 0});

VX_REGISTER(TiffDocTO) {
  return vx::registerClass(&implTiffDocTO, "TiffDocTO", "FileTO", sizeof(TiffDocSlice),
                           &tiffDocTOMethods, nullptr);
}
