// The TIFF document engine's own header, for its files alone: the slice,
// the constants and the helpers that more than one of them uses. Each
// helper's comment is at its definition: tiffdoc.cpp holds the properties
// and errors, tiffdoc_read.cpp the files read, tags, images and reading,
// tiffdoc_write.cpp the writing and saving, tiffdoc_spool.cpp the spool.
#ifndef VEXO_ENGINES_VXTIFF_TIFFDOC_H
#define VEXO_ENGINES_VXTIFF_TIFFDOC_H

#include <vexo/classdef.h>
#include <vexo/host.h>
#include <vexo/rawimage.h>

#include "engines/vxtiff/tiffpages.h"

namespace vxtiff {

constexpr int32_t kMaxTagIds = 64;
// FilenameTable keys: a file of the user's, or one of the engine's spool.
constexpr VXWORD kUserFile = 0;
constexpr VXWORD kSpoolFile = 1;

// Each page keeps what it has where an output choice is "as each page":
// 0 for the depth and the samples, -1 for the photometric code (0 is
// WhiteIsZero).
constexpr VXWORD kAsEachPage = 0;
constexpr VXWORD kPhotometricAsEachPage = -1;

// How the current page is stored, in StoredFormat's order.
constexpr const char* kStoredProperties[] = {"StoredCompression", "StoredBitsPerSample",
                                             "StoredSamplesPerPixel", "StoredPhotoInterp",
                                             "StoredOrientation"};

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

extern ClassRecord* implTiffDocTO;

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

enum class Placement { kWholeDocument, kAtEnd, kBeforeCurrent };

// tiffdoc.cpp
VXWORD valueOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name);
void store(ObjectRecord** errorSlot, ObjectRecord* object, const char* name, VXWORD value);
const char* textOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name);
int32_t pageCount(ObjectRecord** errorSlot, ObjectRecord* object);
int32_t currentPage(ObjectRecord** errorSlot, ObjectRecord* object);
size_t tagIds(ObjectRecord** errorSlot, ObjectRecord* object, const char* name, uint32_t* ids);
void raiseDiagnostics(ObjectRecord** errorSlot, ObjectRecord* object, const Diagnostics& said);
void raiseChanged(ObjectRecord** errorSlot, ObjectRecord* object, const char* path);
bool fileExists(const char* path);

// tiffdoc_read.cpp
ReadFile* readFileOf(TiffDocSlice* self, const char* path);
void forgetReadFiles(TiffDocSlice* self);
void dropReader(TiffDocSlice* self);
Reader* readerOf(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                 const char* path, Diagnostics& said);
bool tagsToWrite(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* sideband,
                 PageTags& tags);
bool paletteOf(const PageImage& page, VxPaletteEntry*& palette, uint16_t& entries);
VXWORD rawGet(ObjectRecord** errorSlot, ObjectRecord* raw, const char* method);
bool pageOfRawImage(ObjectRecord** errorSlot, ObjectRecord* raw, PageImage& page);
bool pageOfImageData(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* imageData,
                     const int32_t* region, PageImage& page);
bool pageToSave(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* imageData,
                bool region, PageImage& page);
void forgetShownPage(TiffDocSlice* self);
bool showsCurrentPage(ObjectRecord** errorSlot, ObjectRecord* object, const TiffDocSlice* self,
                      const PageImage& image);
int32_t addFilePages(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                     const char* path, int32_t at, bool replaceAll);
VXWORD loadCurrentPage(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self,
                       bool withImage = true);

// tiffdoc_write.cpp
bool endOutput(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self, Output& out,
               bool ok);
VXWORD addFile(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self, const char* path,
               Placement placement);

// tiffdoc_spool.cpp
void removeSpool(TiffDocSlice* self);
VXWORD addImagePage(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self, bool region,
                    int32_t at, bool replace);

}  // namespace vxtiff

#endif  // VEXO_ENGINES_VXTIFF_TIFFDOC_H
