// vexo print: an image file (BMP or PNG) or a page of a TIFF file printed
// through the display engine, whole or a region of it, on the default
// printer or one named. A TIFF page takes the road vexo view takes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <vexo/classdef.h>
#include <vexo/files.h>
#include <vexo/host.h>
#include <vexo/printing.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/imagefile.h"
#include "tools/vexo/input.h"
#include "tools/vexo/progress.h"
#include "tools/vexo/road.h"

namespace vexo::tool {
namespace {
// 268,435,456 pixels, for example 16384 x 16384; readImage refuses larger images.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

struct PrintRequest {
  const char* file = nullptr;
  const char* printer = nullptr;
  bool hasRegion = false;
  int32_t region[4] = {};
  int32_t page = 1;  // from 1; only TIFF files have more than one
};

// 0 when the request is complete, else the exit status.
int parse(const Arguments& arguments, PrintRequest& request) {
  if (int status = checkOperands(arguments, {"FILE"}, 1)) return status;
  request.file = arguments.operands[0];
  request.printer = arguments.value("printer");
  if (const char* region = arguments.value("region")) {
    if (!rectangle(region, INT32_MIN, INT32_MAX, request.region))
      return badValue("region", region, "L,T,R,B");
    request.hasRegion = true;
  }
  long page = 1;
  if (const char* text = arguments.value("page"); text && !wholeNumber(text, 1, INT32_MAX, page))
    return badValue("page", text, "a page number from 1");
  request.page = static_cast<int32_t>(page);
  return 0;
}

// The print service's entry of the printer of that name; false for a name
// it does not know.
bool findPrinter(const char* name, VxPrinterInfo& found) {
  int count = vxListPrinters(nullptr, 0);
  if (count <= 0) return false;
  auto* all =
      static_cast<VxPrinterInfo*>(vxAlloc(sizeof(VxPrinterInfo) * static_cast<size_t>(count)));
  if (!all) return false;
  int listed = vxListPrinters(all, count);
  bool known = false;
  for (int i = 0; i < listed && i < count && !known; ++i)
    if (std::strcmp(all[i].name, name) == 0) {
      found = all[i];
      known = true;
    }
  vxFree(all);
  return known;
}

// Why the request failed: the print service's reason when it gave one,
// else `otherwise`.
void reportFailure(const char* otherwise) {
  const char* said = vxPrintServiceError();
  complain("%s", *said ? said : otherwise);
}

// Prints the page the display engine `engine` holds, as the request asks.
int printWith(const PrintRequest& request, ObjectRecord* engine) {
  ObjectRecord* error = nullptr;
  auto* printer =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, engine, "getWinPrinterObject"));
  int status = 0;
  if (request.printer) {
    VxPrinterInfo found{};
    if (!findPrinter(request.printer, found) ||
        !vxSendMeth(&error, printer, "createPrinterDCByDeviceNames", found.name, "CUPS",
                    found.port)) {
      std::string unknown = std::string("no printer '") + request.printer + "'";
      reportFailure(unknown.c_str());
      status = 1;
    }
  } else if (!printer || !vxSendMeth(&error, printer, "getCurrentPrinterDC")) {
    reportFailure("no default printer");
    status = 1;
  }
  if (status == 0) {
    bool printed = request.hasRegion ? vxSendMeth(&error, engine, "printRegion", request.region)
                                     : vxSendMeth(&error, engine, "printImage", 0);
    if (!printed) {
      if (error)
        reportErrors("print", error);
      else
        reportFailure("nothing was printed (is the region inside the image?)");
      status = 1;
    }
  }
  vx::discardErrors(error);
  return status;
}

// A BMP or PNG image handed to a display engine of its own.
int printImage(const PrintRequest& request, VXHGLOBAL page) {
  ObjectRecord* error = nullptr;
  ObjectRecord* engine = vxNewObject(&error, "DispEngine", nullptr);
  if (engine) vxSendMeth(&error, engine, "showDIB", page);
  vx::discardErrors(error);
  if (!engine) {
    complain("the display engine is not installed");
    vxGlobalFree(page);
    return 1;
  }
  int status = printWith(request, engine);
  vxDelObject(nullptr, engine);
  return status;
}

// A TIFF page through the file reader linked to the display.
int printTiffPage(const PrintRequest& request) {
  Road road("print");
  if (!road.open(request.file, request.page)) return 1;
  // The engine comes from the road's display and is not deleted here, unlike the one printImage
  // creates. It must be used while road is in scope.
  auto* engine = reinterpret_cast<ObjectRecord*>(vxSendMeth(&road.error, road.display(), "getTM"));
  if (road.reportFailures() || !engine) return 1;
  return printWith(request, engine);
}

// Classic TIFF (42) or BigTIFF (43).
bool isTiff(const unsigned char* head) {
  return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

}  // namespace

int runPrint(const Arguments& arguments) {
  PrintRequest request;
  if (int status = parse(arguments, request)) return status;
  // A FIFO or device would block the read or never end.
  if (!readableInput("print", request.file)) return 1;
  char path[4096];
  std::FILE* in = vxMapPath(request.file, path, sizeof path) ? vxOpenRegularFile(path) : nullptr;
  if (!in) return fileFault(request.file, vxFileErrorText(errno)), 1;
  unsigned char head[4] = {};
  bool tiff = std::fread(head, 1, sizeof head, in) == sizeof head && isTiff(head);
  if (tiff) {
    std::fclose(in);
    RoadSession session("print");
    return printTiffPage(request);
  }
  std::rewind(in);
  FileError failure{};
  VXHGLOBAL page = readImage(in, {kMaxPixels}, &failure);
  std::fclose(in);
  if (!page) {
    fileFault(request.file, failure.unknownFormat ? "not a BMP, PNG or TIFF file" : failure.text);
    return 1;
  }
  if (request.page != 1) {
    complain("%s: no page %d (it has 1)", request.file, request.page);
    vxGlobalFree(page);
    return 1;
  }
  vxInitialize();
  int status = printImage(request, page);
  vxTerminate();
  return status;
}

}  // namespace vexo::tool
