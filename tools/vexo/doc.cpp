// vexo doc: page operations on TIFF documents through the TIFF document
// engine (VXTIFF.DLL), loaded on demand like any class library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/kernel.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/progress.h"

namespace vexo::tool {
extern const char kDocUsage[] =
    "usage: vexo doc FILE [--pages]\n"
    "       vexo doc FILE --split DIR [--overwrite]\n"
    "       vexo doc [FILE] --merge OUT IN...\n"
    "\n"
    "Page operations through the TIFF document engine:\n"
    "  --pages        list the pages of FILE (the default)\n"
    "  --split DIR    write each page of FILE to DIR/NAME-N.tif, N from 1, as new\n"
    "                 files: a name that exists stops the split (a symbolic link is\n"
    "                 never followed)\n"
    "  --overwrite    with --split: replace files that exist (not symbolic links)\n"
    "  --merge OUT    write the pages of FILE and of each IN, in order, to OUT\n";

namespace {

// The engine's OutputFileMode choices the split uses.
constexpr VXWORD kNewFile = 1;
constexpr VXWORD kOverwrite = 2;

struct Request {
  const char* file = nullptr;
  const char* split = nullptr;
  const char* merge = nullptr;
  bool overwrite = false;
  std::vector<const char*> inputs;
};

bool parse(int argc, char** argv, Request& request) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0) continue;
    if (std::strcmp(argv[i], "--overwrite") == 0) {
      request.overwrite = true;
      continue;
    }
    if (std::strcmp(argv[i], "--split") == 0 && i + 1 < argc) {
      request.split = argv[++i];
    } else if (std::strcmp(argv[i], "--merge") == 0 && i + 1 < argc) {
      request.merge = argv[++i];
    } else if (argv[i][0] == '-') {
      return false;
    } else if (!request.file && !request.merge) {
      request.file = argv[i];
    } else if (request.merge) {
      request.inputs.push_back(argv[i]);
    } else {
      return false;
    }
  }
  if ((request.split && request.merge) || (request.overwrite && !request.split)) return false;
  return request.merge ? request.file || !request.inputs.empty() : request.file != nullptr;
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
  VXWORD value(const char* name) {
    auto* property = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, object_, "findPropertyByName", name));
    return property ? vxSendMeth(&error, property, "fetchData") : 0;
  }
  void set(const char* name, VXWORD value) {
    auto* property = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, object_, "findPropertyByName", name));
    if (property) vxSendMeth(&error, property, "storeData", value);
  }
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
    std::fprintf(stderr, "vexo doc: no page written\n");
  else if (written == 1)
    std::fprintf(stderr, "vexo doc: page 1 of %d written to %s, the others not\n", count, directory);
  else
    std::fprintf(stderr, "vexo doc: pages 1 to %d of %d written to %s, the others not\n", written, count, directory);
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
  std::printf("%s: %d page%s written to %s\n", request.file, count, count == 1 ? "" : "s", request.split);
  return 0;
}

int merge(const Request& request) {
  Document doc;
  std::vector<const char*> files;
  if (request.file) files.push_back(request.file);
  files.insert(files.end(), request.inputs.begin(), request.inputs.end());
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
  std::printf("%s: %ld page%s\n", request.merge, count, count == 1 ? "" : "s");
  return 0;
}

} // namespace

int runDoc(int argc, char** argv) {
  Request request;
  if (!parse(argc, argv, request)) {
    std::fputs(kDocUsage, stderr);
    return 2;
  }
  vxInitialize();
  int status = request.merge ? merge(request)
               : request.split ? split(request)
                               : listPages(request.file);
  vxTerminate();
  return status;
}

} // namespace vexo::tool
