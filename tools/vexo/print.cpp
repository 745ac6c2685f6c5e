// vexo print: an image file (BMP or PNG) or a page of a TIFF file printed
// through the display engine, whole or a region of it, on the default
// printer or one named. A TIFF page takes the road vexo view takes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/files.h>
#include <vexo/host.h>
#include <vexo/printing.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/imagefile.h"
#include "tools/vexo/input.h"
#include "tools/vexo/road.h"

namespace vexo::tool {
extern const char kPrintUsage[] = "usage: vexo print FILE [--printer NAME] [--region L,T,R,B] [--page N]\n";

namespace {
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

struct PrintRequest {
  const char* file = nullptr;
  const char* printer = nullptr;
  bool hasRegion = false;
  int32_t region[4] = {};
  int32_t page = 1; // from 1; only TIFF files have more than one
};

bool parseRegion(const char* text, int32_t* region) {
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || value < INT32_MIN || value > INT32_MAX || *end != (i < 3 ? ',' : '\0')) return false;
    region[i] = static_cast<int32_t>(value);
    text = end + 1;
  }
  return true;
}

bool parse(int argc, char** argv, PrintRequest& request) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--printer") == 0 && i + 1 < argc) {
      request.printer = argv[++i];
    } else if (std::strcmp(argv[i], "--region") == 0 && i + 1 < argc) {
      if (!parseRegion(argv[++i], request.region)) return false;
      request.hasRegion = true;
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || value < 1 || value > INT32_MAX) return false;
      request.page = static_cast<int32_t>(value);
    } else if (!request.file && argv[i][0] != '-') {
      request.file = argv[i];
    } else {
      return false;
    }
  }
  return request.file != nullptr;
}

// The print service's entry of the printer of that name; false for a name
// it does not know.
bool findPrinter(const char* name, VxPrinterInfo& found) {
  int count = vxListPrinters(nullptr, 0);
  if (count <= 0) return false;
  auto* all = static_cast<VxPrinterInfo*>(vxAlloc(sizeof(VxPrinterInfo) * static_cast<size_t>(count)));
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
  std::fprintf(stderr, "vexo print: %s\n", *said ? said : otherwise);
}

void report(ObjectRecord* error) {
  auto* message = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
  std::fprintf(stderr, "vexo print: error %ld: %s\n", static_cast<long>(vxSendMeth(nullptr, error, "getCode")),
               message ? message : "");
}

// Prints the page the display engine `engine` holds, as the request asks.
int printWith(const PrintRequest& request, ObjectRecord* engine) {
  ObjectRecord* error = nullptr;
  auto* printer = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, engine, "getWinPrinterObject"));
  int status = 0;
  if (request.printer) {
    VxPrinterInfo found{};
    if (!findPrinter(request.printer, found) ||
        !vxSendMeth(&error, printer, "createPrinterDCByDeviceNames", found.name, "CUPS", found.port)) {
      char unknown[160];
      std::snprintf(unknown, sizeof unknown, "no printer '%s'", request.printer);
      reportFailure(unknown);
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
      if (error) report(error);
      else reportFailure("nothing was printed (is the region inside the image?)");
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
    std::fputs("vexo print: the display engine (VXDISP.DLL) is not installed\n", stderr);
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
  auto* engine = reinterpret_cast<ObjectRecord*>(vxSendMeth(&road.error, road.display(), "getTM"));
  if (road.reportFailures() || !engine) return 1;
  return printWith(request, engine);
}

// Classic TIFF (42) or BigTIFF (43).
bool isTiff(const unsigned char* head) {
  return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

} // namespace

int runPrint(int argc, char** argv) {
  PrintRequest request;
  if (!parse(argc, argv, request)) {
    std::fputs(kPrintUsage, stderr);
    return 2;
  }
  // A FIFO or device would block the read or never end.
  if (!readableInput("print", request.file)) return 1;
  char path[4096];
  std::FILE* in = vxMapPath(request.file, path, sizeof path) ? vxOpenRegularFile(path) : nullptr;
  if (!in) {
    std::fprintf(stderr, "vexo print: cannot read %s: %s\n", request.file, vxFileErrorText(errno));
    return 1;
  }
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
    std::fprintf(stderr, "vexo print: '%s': %s\n", request.file, failure.text);
    return 1;
  }
  if (request.page != 1) {
    std::fprintf(stderr, "vexo print: %s has 1 page, no page %d\n", request.file, request.page);
    vxGlobalFree(page);
    return 1;
  }
  vxInitialize();
  int status = printImage(request, page);
  vxTerminate();
  return status;
}

} // namespace vexo::tool
