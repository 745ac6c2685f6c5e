// The TIFF document engine's spool: pages made from images are written to
// files of their own in a private directory, made on first use and removed
// with the engine, so that every page of a document is a page of a TIFF file.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/messages.h>

#include "engines/vxtiff/tiffdoc.h"

namespace vxtiff {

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

namespace {

// Writes the image of the linked image source (else the engine's own), or
// the current region of it, into a new spool file; its path in `path`.
bool spoolImage(ObjectRecord** errorSlot, ObjectRecord* object, TiffDocSlice* self, bool region,
                char (&path)[4096], ObjectRecord*& sideband) {
  ObjectRecord* link = nullptr;
  ObjectRecord* quiet = nullptr;
  if (auto* properties =
          reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, object, "getProperties")))
    link = reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&quiet, properties, "getPropByName", "LinkToImageData"));
  vx::discardErrors(quiet);
  ObjectRecord* source = link && vxSendMeth(errorSlot, link, "isLinked") ? link : self->imageData;
  PageImage page{};
  if (!pageToSave(errorSlot, object, source, region, page)) return false;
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

}  // namespace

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

}  // namespace vxtiff
