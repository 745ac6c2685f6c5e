// vexo ocr: the text of a page of a TIFF file, through the TIFF document
// engine (the page) and the recognition engine linked to it.
#include <cstdint>
#include <cstdio>

#include <vexo/classdef.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/progress.h"

namespace {
// Turns the command line into a Request, has a TiffDocTO load the file and a TessRecogTO read the
// chosen page. The two meet by name: the document registers its properties as "vexo.ocr.page", and
// the same string is stored in the recogniser's ImageDataSource. Progress comes back through
// ocrBar, which is set only around the recognition call. One error object is passed from call to
// call, and the text is printed only while it is still empty.
ClassRecord* implOcrProgress = nullptr;
vexo::tool::ProgressBar* ocrBar = nullptr;
}  // namespace

// OcrProgress: the personality module the recognition engine reports its
// progress to (event 501 with the percentage).
VX_METHOD(OcrProgress, fireEvent, void) {
  // The first argument is the event number, the second its percentage, so the order of the two
  // reads matters. Without a bar the event is ignored.
  if (vxArg(args) == 501 && ocrBar) ocrBar->show(static_cast<int>(vxArg(args)));
  return 0;
}
VX_METHOD_TABLE(ocrProgressMethods, {"fireEvent", 0, 2});
VX_REGISTER(OcrProgress) {
  return vx::registerClass(&implOcrProgress, "OcrProgress", "Object", 0, &ocrProgressMethods,
                           nullptr);
}

namespace vexo::tool {
namespace {

struct Request {
  const char* file = nullptr;
  long page = 1;
  int32_t region[4] = {0, 0, 0, 0};
  bool hasRegion = false;
  long timeBudget = -1;  // -1: the engine's own
  // In MiB; -1 leaves the engine's setting alone, while a given 0 is passed on like other values.
  long memoryBudget = -1;
};

// 0 when the request is complete, else the exit status.
int parse(const Arguments& arguments, Request& request) {
  if (int status = checkOperands(arguments, {"FILE"}, 1)) return status;
  request.file = arguments.operands[0];
  if (const char* page = arguments.value("page");
      page && !wholeNumber(page, 1, INT32_MAX, request.page))
    return badValue("page", page, "a page number from 1");
  if (const char* region = arguments.value("region")) {
    if (!rectangle(region, 0, 32767, request.region))
      return badValue("region", region, "L,T,R,B, each from 0 to 32767");
    request.hasRegion = true;
  }
  if (const char* budget = arguments.value("time-budget");
      budget && !wholeNumber(budget, 0, INT32_MAX, request.timeBudget))
    return badValue("time-budget", budget, "milliseconds from 0");
  if (const char* budget = arguments.value("memory-budget");
      budget && !wholeNumber(budget, 0, INT32_MAX, request.memoryBudget))
    return badValue("memory-budget", budget, "MiB from 0");
  return 0;
}

// The status stays 1 until the text has been fetched without an error. Failures skip forward to
// the common cleanup instead of returning.
int recognise(const Request& request, ObjectRecord*& error) {
  ObjectRecord* doc = vxNewObject(&error, "TiffDocTO", nullptr);
  ObjectRecord* progress = vxNewObject(&error, "OcrProgress");
  ObjectRecord* ocr = vxNewObject(&error, "TessRecogTO", progress);
  ObjectRecord* region =
      request.hasRegion ? vxNewObject(&error, "RegProp", nullptr, nullptr, 0, 0) : nullptr;
  int status = 1;
  if (doc && ocr && !reportErrors("ocr", error)) {
    vxSendMeth(&error, doc, "registerProperties", "vexo.ocr.page");
    vxSendMeth(&error, doc, "loadFile", request.file);
    // After a failed load the count is 0, but the tests below look at the error first, so no
    // misleading "no page" line is printed.
    VXWORD count =
        error ? 0 : vxSendMeth(&error, vx::findOwnProperty(doc, "PageCount"), "fetchData");
    // Page 3 of a two-page file ends here with a message: no error is raised, recognition is
    // skipped and the status stays 1.
    if (!error && request.page > count)
      complain("%s: no page %ld (it has %ld)", request.file, request.page,
               static_cast<long>(count));
    else if (!error && request.page > 1)
      vxSendMeth(&error, vx::findOwnProperty(doc, "PageIndex"), "storeData", request.page);
    if (!error && request.page <= count) {
      if (request.timeBudget >= 0)
        vxSendMeth(&error, vx::findOwnProperty(ocr, "TimeBudget"), "storeData", request.timeBudget);
      if (request.memoryBudget >= 0)
        vxSendMeth(&error, vx::findOwnProperty(ocr, "MemoryBudget"), "storeData",
                   request.memoryBudget);
      ObjectRecord* source = vx::findOwnProperty(ocr, "ImageDataSource");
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
      // The bar lives on this block's stack; a later event would otherwise reach it after its end.
      ocrBar = nullptr;
      auto* text = reinterpret_cast<const char*>(
          vxSendMeth(&error, vx::findOwnProperty(ocr, "RecognitionData"), "fetchData"));
      if (!error) {
        // A null text without an error counts as success with empty output.
        std::fputs(text ? text : "", stdout);
        status = 0;
      }
    }
  }
  reportErrors("ocr", error);
  vxDelObject(nullptr, region);
  // The recogniser goes before the progress object it was created with and the document it reads
  // from.
  vxDelObject(nullptr, ocr);
  vxDelObject(nullptr, progress);
  vxDelObject(nullptr, doc);
  return status;
}

}  // namespace

int runOcr(const Arguments& arguments) {
  Request request;
  if (int status = parse(arguments, request)) return status;
  if (!readableInput("ocr", request.file)) return 1;
  vxInitialize();
  ObjectRecord* error = nullptr;
  // Nothing returns early between vxInitialize and vxTerminate, so the two stay paired.
  int status = recognise(request, error);
  vxTerminate();
  return status;
}

}  // namespace vexo::tool
