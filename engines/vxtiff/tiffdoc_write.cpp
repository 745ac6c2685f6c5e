// The TIFF document engine's writing and saving: the output transforms
// (scaling, turning, pixel format, inversion) every page written goes
// through, copying pages as stored when they leave a page as it is, output
// files begun and committed as OutputFileMode asks, and the procedures that
// save the document, its current page or a caller's samples.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <vexo/messages.h>
#include <vexo/properties.h>

#include "engines/vxtiff/tiffdoc.h"

namespace vxtiff {

// ---- Writing ----------------------------------------------------------------------

namespace {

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

}  // namespace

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

// ---- Saving --------------------------------------------------------------------------

namespace {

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

}  // namespace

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

}  // namespace vxtiff

using namespace vxtiff;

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
  PageImage page{};
  if (!pageToSave(errorSlot, object, self->imageData, region, page)) return 0;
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
