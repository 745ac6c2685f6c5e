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
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include <vexo/messages.h>
#include <vexo/properties.h>

#include "engines/vxtiff/tiffdoc.h"

namespace {
using namespace vxtiff;

constexpr uint16_t kReadable = PROP_READABLE | PROP_BINDABLE;
constexpr uint16_t kReadWrite = PROP_READABLE | PROP_WRITABLE | PROP_BINDABLE;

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
// default.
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

}  // namespace

namespace vxtiff {

ClassRecord* implTiffDocTO = nullptr;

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

}  // namespace vxtiff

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
