// The TIFF document engine's reading: the files a document has read pages
// from (each kept as it was then, the last one open), the tags kept with a
// page as sideband data, pages taken from images and put into ImageData,
// the page ImageData shows, and adding a file's pages and picking one.

#include <algorithm>
#include <cstring>

#include <vexo/messages.h>
#include <vexo/properties.h>

#include "engines/vxtiff/tiffdoc.h"

namespace vxtiff {

// ---- Files read --------------------------------------------------------------------

ReadFile* readFileOf(TiffDocSlice* self, const char* path) {
  for (int32_t i = 0; i < self->readFileCount; ++i)
    if (std::strcmp(self->readFiles[i].path, path) == 0) return &self->readFiles[i];
  return nullptr;
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

// A new raw image of ImageData's for the page (as readPageFormat describes
// it), its attributes set as setImageData sets them, in their order, ready
// for the page's pixels; null after the image's error.
ObjectRecord* newPageImage(ObjectRecord** errorSlot, ObjectRecord* imageData,
                           const PageImage& page) {
  ObjectRecord* raw =
      vxNewObject(errorSlot, "RawImage", page.bytesPerLine, page.height, page.bitsPerSample,
                  page.samplesPerPixel, imageData, "RawImage", 0, 0x26);
  if (!raw || !rawGet(errorSlot, raw, "getImageDataPointer")) {
    vxDelObject(errorSlot, raw);
    return nullptr;
  }
  const struct {
    const char* setter;
    VXWORD value;
  } attributes[] = {{"setImageWidth", page.width},
                    {"setPhotoMetricInterp", page.photometric},
                    {"setInverted", 0},
                    {"setRotation", 0},
                    {"setHorizFlipped", 0},
                    {"setVertFlipped", 0},
                    {"setScaleToGrey", 0},
                    {"setXResolution", page.xResolution},
                    {"setYResolution", page.yResolution}};
  for (const auto& attribute : attributes)
    vxSendMeth(errorSlot, raw, attribute.setter, attribute.value);
  return raw;
}

// Decodes page `index` straight into `raw`'s pixels, and its palette (or
// the grey ramp its photometric means) into the image's; `page` then views
// those pixels. False without memory or with the reason in the reader's
// diagnostics.
bool decodePageInto(ObjectRecord** errorSlot, ObjectRecord* raw, Reader* reader, int32_t index,
                    PageImage& page) {
  page.pixels = reinterpret_cast<uint8_t*>(rawGet(errorSlot, raw, "getImageDataPointer"));
  if (!page.pixels || !readPageInto(reader, index, page)) return false;
  VxPaletteEntry* palette = nullptr;
  uint16_t entries = 0;
  if (!paletteOf(page, palette, entries)) return false;
  auto* held = reinterpret_cast<VxPaletteEntry*>(rawGet(errorSlot, raw, "getPalettePointer"));
  bool fits = entries == 0 || (held && rawGet(errorSlot, raw, "getPaletteSize") == entries);
  if (entries && fits) std::memcpy(held, palette, sizeof(VxPaletteEntry) * entries);
  vxFree(palette);
  return fits;
}

}  // namespace

VXWORD rawGet(ObjectRecord** errorSlot, ObjectRecord* raw, const char* method) {
  return vxSendMeth(errorSlot, raw, method);
}

namespace {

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

}  // namespace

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

// The image of an ImageData, or with `region` the current region of the
// engine's region source (VX_MSG_UNABLE_TO_PERFORM_OPERATION_BECAUSE when
// there is none), as pageOfImageData gives it; false after raising.
bool pageToSave(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* imageData,
                bool region, PageImage& page) {
  const int32_t* rectangle = nullptr;
  if (region) {
    rectangle = reinterpret_cast<const int32_t*>(
        vxSendMeth(errorSlot, object, "fetchCurRegFromRegionSource"));
    if (!rectangle) {
      vx::raise(errorSlot, object, implTiffDocTO, VX_MSG_UNABLE_TO_PERFORM_OPERATION_BECAUSE);
      return false;
    }
  }
  return pageOfImageData(errorSlot, object, imageData, rectangle, page);
}

// ---- The page ImageData shows ------------------------------------------------------

namespace {

// What an image holds: its format, resolutions, pixels and palette. Equal
// for a page as read and as ImageData gives it back while it is unchanged;
// a change of any byte changes it but for a chance of 2^-64. The bytes are
// taken eight at a time in four lanes (what a pass over a page costs is
// then the memory's), each lane a multiply-xor mix, folded at the end.
uint64_t fingerprintOf(const PageImage& page) {
  constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ull;
  uint64_t lanes[4] = {14695981039346656037ull, 1099511628211ull, kPrime, ~kPrime};
  auto mixWord = [](uint64_t lane, uint64_t word) {
    lane ^= word * 0xC2B2AE3D27D4EB4Full;
    lane = (lane << 31 | lane >> 33) * kPrime;
    return lane;
  };
  auto mix = [&](const void* data, size_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
      for (int lane = 0; lane < 4; ++lane) {
        uint64_t word;
        std::memcpy(&word, bytes + i + 8 * lane, 8);
        lanes[lane] = mixWord(lanes[lane], word);
      }
    uint64_t tail[4] = {};
    std::memcpy(tail, bytes + i, size - i);
    // The length too: lines that end in zeros differ from shorter ones.
    tail[3] ^= uint64_t{size - i} << 56;
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = mixWord(lanes[lane], tail[lane]);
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
  uint64_t hash = lanes[0];
  for (int lane = 1; lane < 4; ++lane) hash = mixWord(hash, lanes[lane]);
  return hash ^ hash >> 29;
}

}  // namespace

void forgetShownPage(TiffDocSlice* self) {
  vxFree(self->shownPath);
  self->shownPath = nullptr;
  self->shownPage = 0;
}

namespace {

// Without memory, no page is taken as shown (a save then encodes it anew).
void noteShownPage(TiffDocSlice* self, const char* path, int32_t number, uint64_t hash) {
  forgetShownPage(self);
  self->shownPath = static_cast<char*>(vxAlloc(std::strlen(path) + 1));
  if (!self->shownPath) return;
  std::strcpy(self->shownPath, path);
  self->shownPage = number;
  self->shownHash = hash;
}

}  // namespace

// True when `image` (from ImageData) is the current page's as it was read.
bool showsCurrentPage(ObjectRecord** errorSlot, ObjectRecord* object, const TiffDocSlice* self,
                      const PageImage& image) {
  const char* path = textOf(errorSlot, object, "CurFileName");
  auto number = static_cast<int32_t>(valueOf(errorSlot, object, "CurFilePageNumber"));
  return self->shownPath && path && std::strcmp(path, self->shownPath) == 0 &&
         number == self->shownPage && fingerprintOf(image) == self->shownHash;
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
                       bool withImage) {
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
  // The page is decoded into the image ImageData is handed, never into a
  // page of ours first: one page's pixels, not two, are held at a time.
  ObjectRecord* raw = ok && withImage ? newPageImage(errorSlot, self->imageData, page) : nullptr;
  bool made = !ok || !withImage || raw;  // else the image's own error says why
  ok = ok && (!withImage || (raw && decodePageInto(errorSlot, raw, reader, number - 1, page)));
  if (!ok && raw) {
    page.pixels = nullptr;  // the image's, gone with it
    vxDelObject(nullptr, raw);
    raw = nullptr;
  }
  if (!ok && made && (reader || said.errors))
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
  if (raw) {
    uint64_t hash = fingerprintOf(page);
    page.pixels = nullptr;  // the image's
    ok = vxSendMeth(errorSlot, self->imageData, "setRawImageObject", raw) == 1;
    if (ok) noteShownPage(self, path, number, hash);
  }
  freePage(page);
  return ok;
}

}  // namespace vxtiff
