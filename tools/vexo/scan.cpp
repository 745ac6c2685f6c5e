// vexo scan: pages from a scanner into a TIFF file, through the scanner
// engine (VXSANE.DLL), which writes them through the TIFF document engine.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/kernel.h>
#include <vexo/messages.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/progress.h"

namespace vexo::tool {
extern const char kScanUsage[] =
    "usage: vexo scan OUT.tif [--device D] [--pages N] [--resolution R] [--mode M] [--source S]\n"
    "                 [--depth B]\n"
    "       vexo scan --list\n"
    "\n"
    "Scans pages into OUT.tif (replaced when it exists): up to N pages, or until\n"
    "the scanner has no more paper (a flatbed gives one). D is a SANE device name\n"
    "(default: the first one found), R dots per inch, M the device's mode (Gray,\n"
    "Color, Lineart...), S its source (Flatbed, a feeder...), B its bits a sample\n"
    "(1, 8, 16: kept as deep as the device gives them). --list prints the devices.\n";

namespace {

struct Request {
  const char* out = nullptr;
  const char* device = "";
  const char* mode = "";
  const char* source = "";
  long pages = 0;
  long resolution = 0;
  long depth = 0;
  bool list = false;
};

bool parseNumber(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == 0 && value > 0 && value < 100000;
}

bool parse(int argc, char** argv, Request& request) {
  for (int i = 1; i < argc; ++i) {
    bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--list") == 0) request.list = true;
    else if (std::strcmp(argv[i], "--device") == 0 && more) request.device = argv[++i];
    else if (std::strcmp(argv[i], "--mode") == 0 && more) request.mode = argv[++i];
    else if (std::strcmp(argv[i], "--source") == 0 && more) request.source = argv[++i];
    else if (std::strcmp(argv[i], "--pages") == 0 && more) {
      if (!parseNumber(argv[++i], request.pages)) return false;
    } else if (std::strcmp(argv[i], "--resolution") == 0 && more) {
      if (!parseNumber(argv[++i], request.resolution)) return false;
    } else if (std::strcmp(argv[i], "--depth") == 0 && more) {
      if (!parseNumber(argv[++i], request.depth)) return false;
    } else if (argv[i][0] != '-' && !request.out) request.out = argv[i];
    else return false;
  }
  return request.list || request.out;
}

ObjectRecord* property(ObjectRecord* object, const char* name) {
  return reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, object, "findPropertyByName", name));
}

// The batch ended at the end of the paper: a lone warning, not a failure.
bool endedWithThePaper(ObjectRecord* error) {
  return error && vxSendMeth(nullptr, error, "getCode") == VX_MSG_WARNING &&
         !vxSendMeth(nullptr, error, "getNextESObj");
}

int list(ObjectRecord* scanner, ObjectRecord*& error) {
  VXWORD count = vxSendMeth(&error, scanner, "listScanners");
  if (reportErrors("scan", error)) return 1;
  for (VXWORD i = 0; i < count; ++i)
    std::printf("%s\n", reinterpret_cast<const char*>(
                            vxSendMeth(&error, property(scanner, "Scanners"), "getString", i)));
  return 0;
}

int scan(ObjectRecord* scanner, ObjectRecord*& error, const Request& request) {
  struct stat output{};
  if (stat(request.out, &output) == 0 && S_ISDIR(output.st_mode)) {
    std::fprintf(stderr, "vexo scan: %s is a directory\n", request.out);
    return 1;
  }
  auto set = [&](const char* name, VXWORD value) {
    vxSendMeth(&error, property(scanner, name), "storeData", value);
  };
  set("Scanner", reinterpret_cast<VXWORD>(request.device));
  set("ScanMode", reinterpret_cast<VXWORD>(request.mode));
  set("ScanSource", reinterpret_cast<VXWORD>(request.source));
  set("ScanResolution", request.resolution);
  set("ScanDepth", request.depth);
  set("OutputFileName", reinterpret_cast<VXWORD>(request.out));
  set("OutputToFile", 1);
  if (reportErrors("scan", error) || !vxSendMeth(&error, scanner, "setup")) {
    reportErrors("scan", error);
    return 1;
  }
  ProgressBar bar{"scanning"};
  long scanned = 0;
  while ((request.pages == 0 || scanned < request.pages) && !error) {
    if (vxSendMeth(&error, scanner, "scan", scanned + 1)) ++scanned;
    if (request.pages) bar.show(static_cast<int>(scanned * 100 / request.pages));
  }
  bar.clear();
  if (error && !(scanned > 0 && endedWithThePaper(error))) {
    reportErrors("scan", error);
    return 1;
  }
  vx::discardErrors(error); // the end of the paper
  std::printf("%s: %ld page%s\n", request.out, scanned, scanned == 1 ? "" : "s");
  return 0;
}

} // namespace

int runScan(int argc, char** argv) {
  Request request;
  if (!parse(argc, argv, request)) {
    std::fputs(kScanUsage, stderr);
    return 2;
  }
  vxInitialize();
  ObjectRecord* error = nullptr;
  ObjectRecord* scanner = vxNewObject(&error, "SaneScanTO", nullptr);
  int status = 1;
  if (!reportErrors("scan", error) && scanner)
    status = request.list ? list(scanner, error) : scan(scanner, error, request);
  vxDelObject(nullptr, scanner);
  reportErrors("scan", error);
  vxTerminate();
  return status;
}

} // namespace vexo::tool
