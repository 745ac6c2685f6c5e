// vexo doc: page operations on TIFF documents through the TIFF document
// engine, loaded on demand like any class library.
#include <cstdio>
#include <cstring>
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
  std::vector<const char*> files; // FILE, then the INs of a merge
  const char* file = nullptr;     // the first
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
  VXWORD send(const char* method, const char* text) { return vxSendMeth(&error, object_, method, text); }
  VXWORD value(const char* name) { return vx::fetchOwnProperty(&error, object_, name, vx::IfMissing::kReport); }
  void set(const char* name, VXWORD value) { vx::storeOwnProperty(&error, object_, name, value, vx::IfMissing::kReport); }
  ObjectRecord* object() const { return object_; }

  ObjectRecord* error = nullptr;

 private:
  ObjectRecord* object_ = nullptr;
};

// The pages' attributes come from their directories: nothing is decoded.
int listPages(const char* file) {
  Document doc;
  if (!doc.ok()) return 1;
  doc.set("ReadPageImage", 0);
  doc.send("loadFile", file);
  if (!doc.ok()) return 1;
  auto count = static_cast<long>(doc.value("PageCount"));
  std::printf("%s: %ld page%s\n", file, count, count == 1 ? "" : "s");
  for (long page = 1; page <= count; ++page) {
    doc.set("PageIndex", page);
    if (!doc.ok()) return 1;
    std::printf("  page %ld: %ld x %ld, %ld bit%s x %ld sample%s, photometric %ld, %ld x %ld dpi\n",
                page, static_cast<long>(doc.value("PageWidth")),
                static_cast<long>(doc.value("PageHeight")),
                static_cast<long>(doc.value("PageBitsPerSample")),
                doc.value("PageBitsPerSample") == 1 ? "" : "s",
                static_cast<long>(doc.value("PageSamplesPerPixel")),
                doc.value("PageSamplesPerPixel") == 1 ? "" : "s",
                static_cast<long>(doc.value("PagePhotoInterp")),
                static_cast<long>(doc.value("PageXRes")), static_cast<long>(doc.value("PageYRes")));
  }
  return 0;
}

// The file name without its directory and its extension.
std::string stemOf(const char* path) {
  std::string name = path;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The pages a split that stopped had written (they stay: each is whole).
void reportStoppedSplit(int32_t written, int32_t count, const char* directory) {
  if (written == 0)
    complain("no page written");
  else if (written == 1)
    complain("page 1 of %d written to %s, the others not", count, directory);
  else
    complain("pages 1 to %d of %d written to %s, the others not", written, count, directory);
}

// Each page in turn becomes the one page of a second document, which is
// saved (a new file, unless asked to overwrite). A failure stops the split
// and tells which pages were written before it.
int split(const Request& request) {
  Document doc, one;
  doc.set("ReadPageImage", 0);
  one.set("OutputFileMode", request.overwrite ? kOverwrite : kNewFile);
  if (!doc.ok() || !one.ok()) return 1;
  doc.send("loadFile", request.file);
  if (!doc.ok()) return 1;
  auto count = static_cast<int32_t>(doc.value("PageCount"));
  ProgressBar bar{"splitting"};
  for (int32_t page = 1; page <= count; ++page) {
    vxSendMeth(&one.error, one.object(), "clearDocument");
    auto* tags = reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&doc.error, doc.object(), "getSidebandDataObjectAtIndex", page));
    ObjectRecord* copy = tags ? vxNewObject(&one.error, "SidebandData", nullptr, nullptr, 0, 0) : nullptr;
    if (copy) vxSendMeth(&one.error, copy, "copyDataFrom", tags);
    auto number = vxSendMeth(&doc.error, doc.object(), "getFilePageNumberAtPageIndex", page);
    vxSendMeth(&one.error, one.object(), "addFilePage", request.file, number, copy, 0);
    std::string out = std::string(request.split) + "/" + stemOf(request.file) + "-" + std::to_string(page) + ".tif";
    if (!outputIsNoInput("doc", out.c_str(), std::span(&request.file, 1))) {
      bar.clear();
      if (page > 1) reportStoppedSplit(page - 1, count, request.split);
      return 1;
    }
    one.send("saveDocument", out.c_str());
    if (!one.ok() || !doc.ok()) {
      bar.clear();
      reportStoppedSplit(page - 1, count, request.split);
      return 1;
    }
    bar.show(page * 100 / count);
  }
  bar.clear();
  if (request.verbose)
    std::printf("%s: %d page%s written to %s\n", request.file, count, count == 1 ? "" : "s", request.split);
  return 0;
}

int merge(const Request& request) {
  Document doc;
  const std::vector<const char*>& files = request.files;
  if (!outputIsNoInput("doc", request.merge, files)) return 1;
  ProgressBar bar{"merging"};
  for (size_t i = 0; i < files.size(); ++i) {
    doc.send(i == 0 ? "loadFile" : "appendFile", files[i]);
    if (!doc.ok()) {
      bar.clear();
      return 1;
    }
    bar.show(static_cast<int>((i + 1) * 90 / files.size()));
  }
  doc.send("saveDocument", request.merge);
  bar.clear();
  if (!doc.ok()) return 1;
  auto count = static_cast<long>(doc.value("PageCount"));
  if (request.verbose) std::printf("%s: %ld page%s\n", request.merge, count, count == 1 ? "" : "s");
  return 0;
}

} // namespace

int runDoc(const Arguments& arguments) {
  Request request;
  if (int status = parse(arguments, request)) return status;
  for (const char* file : request.files)
    if (!readableInput("doc", file)) return 1;
  vxInitialize();
  int status = request.merge ? merge(request)
               : request.split ? split(request)
                               : listPages(request.file);
  vxTerminate();
  return status;
}

} // namespace vexo::tool
