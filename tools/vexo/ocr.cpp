// vexo ocr: the text of a page of a TIFF file, through the TIFF document
// engine (the page) and the recognition engine linked to it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/classdef.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/progress.h"

namespace {
ClassRecord* implOcrProgress = nullptr;
vexo::tool::ProgressBar* ocrBar = nullptr;
} // namespace

// OcrProgress: the personality module the recognition engine reports its
// progress to (event 501 with the percentage).
VX_METHOD(OcrProgress, fireEvent, void) {
  if (vxArg(args) == 501 && ocrBar) ocrBar->show(static_cast<int>(vxArg(args)));
  return 0;
}
VX_METHOD_TABLE(ocrProgressMethods, {"fireEvent", 0, 2});
VX_REGISTER(OcrProgress) {
  return vx::registerClass(&implOcrProgress, "OcrProgress", "Object", 0, &ocrProgressMethods, nullptr);
}

namespace vexo::tool {
extern const char kOcrUsage[] =
    "usage: vexo ocr FILE [--page N] [--region L,T,R,B] [--time-budget MS] [--memory-budget MIB]\n"
    "\n"
    "Prints the text of page N (default 1) of the TIFF file FILE, or of the\n"
    "region of it from column L and line T up to (not including) R and B.\n"
    "Recognition stops with an error past MS milliseconds (default 120000) or\n"
    "when it needs more than MIB MiB of memory (default 2048); 0 lifts either.\n";

namespace {

struct Request {
  const char* file = nullptr;
  long page = 1;
  int32_t region[4] = {0, 0, 0, 0};
  bool hasRegion = false;
  long timeBudget = -1;   // -1: the engine's own
  long memoryBudget = -1;
};

bool parseBudget(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == 0 && value >= 0 && value <= INT32_MAX;
}

bool parse(int argc, char** argv, Request& request) {
  for (int i = 1; i < argc; ++i) {
    bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--page") == 0 && more) {
      char* end = nullptr;
      request.page = std::strtol(argv[++i], &end, 10);
      if (*end || request.page < 1) return false;
    } else if (std::strcmp(argv[i], "--region") == 0 && more) {
      long values[4];
      int used = 0;
      if (std::sscanf(argv[++i], "%ld,%ld,%ld,%ld%n", &values[0], &values[1], &values[2],
                      &values[3], &used) != 4 || argv[i][used])
        return false;
      for (int k = 0; k < 4; ++k) {
        if (values[k] < 0 || values[k] > 32767) return false;
        request.region[k] = static_cast<int32_t>(values[k]);
      }
      request.hasRegion = true;
    } else if (std::strcmp(argv[i], "--time-budget") == 0 && more) {
      if (!parseBudget(argv[++i], request.timeBudget)) return false;
    } else if (std::strcmp(argv[i], "--memory-budget") == 0 && more) {
      if (!parseBudget(argv[++i], request.memoryBudget)) return false;
    } else if (argv[i][0] != '-' && !request.file) {
      request.file = argv[i];
    } else {
      return false;
    }
  }
  return request.file != nullptr;
}

ObjectRecord* property(ObjectRecord* object, const char* name) {
  return reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, object, "findPropertyByName", name));
}

int recognise(const Request& request, ObjectRecord*& error) {
  ObjectRecord* doc = vxNewObject(&error, "TiffDocTO", nullptr);
  ObjectRecord* progress = vxNewObject(&error, "OcrProgress");
  ObjectRecord* ocr = vxNewObject(&error, "TessRecogTO", progress);
  ObjectRecord* region = request.hasRegion ? vxNewObject(&error, "RegProp", nullptr, nullptr, 0, 0) : nullptr;
  int status = 1;
  if (doc && ocr && !reportErrors("ocr", error)) {
    vxSendMeth(&error, doc, "registerProperties", "vexo.ocr.page");
    vxSendMeth(&error, doc, "loadFile", request.file);
    VXWORD count = error ? 0 : vxSendMeth(&error, property(doc, "PageCount"), "fetchData");
    if (!error && request.page > count)
      std::fprintf(stderr, "vexo ocr: %s has %ld page%s, no page %ld\n", request.file,
                   static_cast<long>(count), count == 1 ? "" : "s", request.page);
    else if (!error && request.page > 1)
      vxSendMeth(&error, property(doc, "PageIndex"), "storeData", request.page);
    if (!error && request.page <= count) {
      if (request.timeBudget >= 0)
        vxSendMeth(&error, property(ocr, "TimeBudget"), "storeData", request.timeBudget);
      if (request.memoryBudget >= 0)
        vxSendMeth(&error, property(ocr, "MemoryBudget"), "storeData", request.memoryBudget);
      ObjectRecord* source = property(ocr, "ImageDataSource");
      vxSendMeth(&error, source, "setSinkFQN", "vexo.ocr");
      vxSendMeth(&error, source, "storeData", "vexo.ocr.page");
      ProgressBar bar{"recognising"};
      ocrBar = &bar;
      if (region) {
        vxSendMeth(&error, region, "storeData", request.region);
        vxSendMeth(&error, ocr, "recognizeSingle", region);
      } else {
        vxSendMeth(&error, ocr, "recognize");
      }
      bar.clear();
      ocrBar = nullptr;
      auto* text = reinterpret_cast<const char*>(vxSendMeth(&error, property(ocr, "RecognitionData"), "fetchData"));
      if (!error) {
        std::fputs(text ? text : "", stdout);
        status = 0;
      }
    }
  }
  reportErrors("ocr", error);
  vxDelObject(nullptr, region);
  vxDelObject(nullptr, ocr);
  vxDelObject(nullptr, progress);
  vxDelObject(nullptr, doc);
  return status;
}

} // namespace

int runOcr(int argc, char** argv) {
  Request request;
  if (!parse(argc, argv, request)) {
    std::fputs(kOcrUsage, stderr);
    return 2;
  }
  vxInitialize();
  ObjectRecord* error = nullptr;
  int status = recognise(request, error);
  vxTerminate();
  return status;
}

} // namespace vexo::tool
