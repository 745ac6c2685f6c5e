// vexo doc: page operations on TIFF documents through the TIFF document
// engine, loaded on demand like any class library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/kernel.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/progress.h"

namespace vexo::tool {
namespace {

// The engine's OutputFileMode choices the split uses.
constexpr VXWORD kNewFile = 1;
constexpr VXWORD kOverwrite = 2;

struct Request {
  const char* split = nullptr;
  const char* merge = nullptr;
  bool overwrite = false;
  bool verbose = false;
  std::vector<const char*> files;  // FILE, then the INs of a merge
  const char* file = nullptr;      // the first
};

// 0 when the request is complete, else the exit status.
int parse(const Arguments& arguments, Request& request) {
  request.split = arguments.value("split");
  request.merge = arguments.value("merge");
  request.overwrite = arguments.has("overwrite");
  request.verbose = arguments.verbose();
  request.files = arguments.operands;
  if (request.split && request.merge) return usageError("give --split or --merge, not both");
  if (request.overwrite && !request.split) return usageError("--overwrite goes with --split");
  if (request.merge) {
    if (request.files.empty()) return usageError("IN is missing");
  } else if (int status = checkOperands(arguments, {"FILE"}, 1)) {
    return status;
  }
  request.file = request.files[0];
  return 0;
}

class Document {
 public:
  Document() { object_ = vxNewObject(&error, "TiffDocTO", nullptr); }
  ~Document() {
    vxDelObject(nullptr, object_);
    vx::discardErrors(error);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  bool ok() { return object_ && !reportErrors("doc", error); }
  VXWORD send(const char* method, const char* text) {
    return vxSendMeth(&error, object_, method, text);
  }
  // No tags are read into the pages' sidebands: a page copied then carries
  // every tag as stored, and loading reads no page's directory.
  void readNoTags() {
    auto* ids = reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&error, object_, "findPropertyByName", "TagsToRead"));
    if (ids) vxSendMeth(&error, ids, "resetContents");
  }
  VXWORD value(const char* name) {
    return vx::fetchOwnProperty(&error, object_, name, vx::IfMissing::kReport);
  }
  void set(const char* name, VXWORD value) {
    vx::storeOwnProperty(&error, object_, name, value, vx::IfMissing::kReport);
  }
  ObjectRecord* object() const { return object_; }

  ObjectRecord* error = nullptr;

 private:
  ObjectRecord* object_ = nullptr;
};

struct Named {
  long code;
  const char* name;
};
constexpr Named kPhotometrics[] = {{0, "WhiteIsZero"}, {1, "BlackIsZero"}, {2, "RGB"},
                                   {3, "Palette"},     {4, "Mask"},        {5, "CMYK"},
                                   {6, "YCbCr"},       {8, "CIELab"},      {9, "ICCLab"},
                                   {10, "ITULab"},     {32844, "LogL"},    {32845, "LogLuv"}};
constexpr Named kCompressions[] = {{1, "none"},         {2, "CCITT RLE"},   {3, "CCITT G3"},
                                   {4, "CCITT G4"},     {5, "LZW"},         {6, "old JPEG"},
                                   {7, "JPEG"},         {8, "Deflate"},     {32771, "CCITT RLEW"},
                                   {32773, "PackBits"}, {32946, "Deflate"}, {34887, "LERC"},
                                   {34925, "LZMA"},     {50000, "ZSTD"},    {50001, "WebP"}};

const char* nameOf(std::span<const Named> names, long code) {
  for (const Named& named : names)
    if (named.code == code) return named.name;
  return "unknown";
}

// A page that cannot be read, named with the newest reason of the slot.
void reportPageError(long page, ObjectRecord*& slot) {
  auto* text =
      slot ? reinterpret_cast<const char*>(vxSendMeth(nullptr, slot, "getMessage")) : nullptr;
  complain("page %ld: %s", page, text ? text : "cannot be read");
  vx::discardErrors(slot);
}

// Loads a file's pages without decoding any; true when they are in the
// document, what went wrong then being about its page 1 (left in the slot).
bool load(Document& doc, const char* file) {
  doc.set("ReadPageImage", 0);
  if (doc.send("loadFile", file) && doc.value("PageCount") > 0) return true;
  doc.ok();
  return false;
}

// Each page as its file stores it, from its directory: nothing is decoded.
// A page that cannot be decoded is named with the reason (and listed when
// it can be copied), and the others listed.
int listPages(const char* file) {
  Document doc;
  if (!doc.ok()) return 1;
  if (!load(doc, file)) return 1;
  auto count = static_cast<long>(doc.value("PageCount"));
  std::printf("%s: %ld page%s\n", file, count, count == 1 ? "" : "s");
  long bad = 0;
  for (long page = 1; page <= count; ++page) {
    if (page > 1) doc.set("PageIndex", page);
    if (doc.error) {
      std::fflush(stdout);
      reportPageError(page, doc.error);
      ++bad;
    }
    if (doc.value("StoredBitsPerSample") == 0) continue;
    long bits = static_cast<long>(doc.value("StoredBitsPerSample"));
    long samples = static_cast<long>(doc.value("StoredSamplesPerPixel"));
    long photometric = static_cast<long>(doc.value("StoredPhotoInterp"));
    long compression = static_cast<long>(doc.value("StoredCompression"));
    long orientation = static_cast<long>(doc.value("StoredOrientation"));
    std::printf(
        "  page %ld: %ld x %ld, %ld bit%s x %ld sample%s, photometric %ld (%s), compression %ld "
        "(%s), "
        "%ld x %ld dpi",
        page, static_cast<long>(doc.value("PageWidth")), static_cast<long>(doc.value("PageHeight")),
        bits, bits == 1 ? "" : "s", samples, samples == 1 ? "" : "s", photometric,
        nameOf(kPhotometrics, photometric), compression, nameOf(kCompressions, compression),
        static_cast<long>(doc.value("PageXRes")), static_cast<long>(doc.value("PageYRes")));
    if (orientation != 1) std::printf(", orientation %ld", orientation);
    std::printf("\n");
  }
  if (bad) complain("%ld of %ld page%s cannot be decoded", bad, count, count == 1 ? "" : "s");
  return bad ? 1 : 0;
}

// The file name without its directory and its extension.
std::string stemOf(const char* path) {
  std::string name = path;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.find_last_of('.');
  // The directory is already gone, so a dot in a folder name does no harm: a.b/scan.v2.tif gives
  // scan.v2. A leading dot is kept, leaving .tif as it is.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// False, the reason in the document's slot, for a page that can be
// neither copied nor decoded: what makes its save fail is then the page,
// not the output.
bool canCopy(Document& doc, int32_t page) {
  doc.set("PageIndex", page);
  if (doc.value("StoredBitsPerSample") == 0) return false;
  vx::discardErrors(doc.error);
  return true;
}

// The split's new names to disk at once, with one flush of the directory
// (each new file was left unflushed: a kill needs no flush to leave it
// whole or absent, and the input still holds every page): false, said,
// when the file system refuses.
bool flushSplit(const char* directory) {
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool flushed = fd >= 0 && fsync(fd) == 0;
  if (!flushed) complain("cannot flush %s to disk: %s", directory, std::strerror(errno));
  if (fd >= 0) close(fd);
  return flushed;
}

// The pages a split that stopped before page `stop` had written (they
// stay: each is whole), but for the `bad` ones it named.
void reportStoppedSplit(int32_t stop, int32_t bad, int32_t count, const char* directory) {
  int32_t written = stop - 1;
  if (bad && written > bad)
    complain("pages 1 to %d of %d written to %s but for the %d named, the others not", written,
             count, directory, bad);
  else if (written == bad)
    complain("no page written");
  else if (written == 1)
    complain("page 1 of %d written to %s, the others not", count, directory);
  else
    complain("pages 1 to %d of %d written to %s, the others not", written, count, directory);
}

// Each page in turn becomes the one page of a second document, which is
// saved (a new file, unless asked to overwrite) into DIR, made when it is
// missing. The pages are flushed to disk together at the end (a kill
// leaves each one whole or absent; success is told once all are on disk).
// A page that can be neither copied nor decoded is named and left out; a
// page that cannot be written stops the split, which tells which pages
// were written before it.
int split(const Request& request) {
  Document doc, one;
  doc.readNoTags();
  one.readNoTags();
  one.set("OutputFileMode", request.overwrite ? kOverwrite : kNewFile);
  one.set("OutputSyncDeferred", 1);
  if (!doc.ok() || !one.ok() || !load(doc, request.file)) return 1;
  if (mkdir(request.split, 0777) != 0 && errno != EEXIST) {
    complain("cannot make %s: %s", request.split, std::strerror(errno));
    return 1;
  }
  auto count = static_cast<int32_t>(doc.value("PageCount"));
  ProgressBar bar{"splitting"};
  int32_t bad = 0;
  // Pages are copied as stored, so what keeps page 1 from being shown is
  // no failure of the split.
  vx::discardErrors(doc.error);
  for (int32_t page = 1; page <= count; ++page) {
    vxSendMeth(&one.error, one.object(), "clearDocument");
    auto* tags = reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&doc.error, doc.object(), "getSidebandDataObjectAtIndex", page));
    ObjectRecord* copy =
        tags ? vxNewObject(&one.error, "SidebandData", nullptr, nullptr, 0, 0) : nullptr;
    if (copy) vxSendMeth(&one.error, copy, "copyDataFrom", tags);
    auto number = vxSendMeth(&doc.error, doc.object(), "getFilePageNumberAtPageIndex", page);
    vxSendMeth(&one.error, one.object(), "addFilePage", request.file, number, copy, 0);
    std::string out = std::string(request.split) + "/" + stemOf(request.file) + "-" +
                      std::to_string(page) + ".tif";
    if (!outputIsNoInput("doc", out.c_str(), std::span(&request.file, 1))) {
      bar.clear();
      if (page > 1 && flushSplit(request.split))
        reportStoppedSplit(page, bad, count, request.split);
      return 1;
    }
    one.send("saveDocument", out.c_str());
    if (one.error && !canCopy(doc, page)) {
      vx::discardErrors(one.error);
      bar.clear();
      reportPageError(page, doc.error);
      ++bad;
      continue;
    }
    if (!one.ok() || !doc.ok()) {
      bar.clear();
      if (flushSplit(request.split)) reportStoppedSplit(page, bad, count, request.split);
      return 1;
    }
    bar.show(page * 100 / count);
  }
  bar.clear();
  if (!flushSplit(request.split)) return 1;
  int32_t written = count - bad;
  if (request.verbose)
    std::printf("%s: %d page%s written to %s\n", request.file, written, written == 1 ? "" : "s",
                request.split);
  if (bad) complain("%d of %d page%s cannot be read", bad, count, count == 1 ? "" : "s");
  return bad ? 1 : 0;
}

int merge(const Request& request) {
  Document doc;
  const std::vector<const char*>& files = request.files;
  if (!outputIsNoInput("doc", request.merge, files)) return 1;
  ProgressBar bar{"merging"};
  // Pages are copied, not shown: what keeps page 1 from being shown is no
  // failure of the merge.
  doc.set("ReadPageImage", 0);
  doc.readNoTags();
  for (size_t i = 0; i < files.size(); ++i) {
    if (!doc.send(i == 0 ? "loadFile" : "appendFile", files[i])) {
      bar.clear();
      doc.ok();
      return 1;
    }
    vx::discardErrors(doc.error);
    bar.show(static_cast<int>((i + 1) * 90 / files.size()));
  }
  doc.send("saveDocument", request.merge);
  bar.clear();
  if (!doc.ok()) return 1;
  auto count = static_cast<long>(doc.value("PageCount"));
  if (request.verbose) std::printf("%s: %ld page%s\n", request.merge, count, count == 1 ? "" : "s");
  return 0;
}

}  // namespace

int runDoc(const Arguments& arguments) {
  Request request;
  if (int status = parse(arguments, request)) return status;
  for (const char* file : request.files)
    if (!readableInput("doc", file)) return 1;
  vxInitialize();
  int status = request.merge   ? merge(request)
               : request.split ? split(request)
                               : listPages(request.file);
  vxTerminate();
  return status;
}

}  // namespace vexo::tool
