// vexo scan: pages from a scanner into a TIFF file, through the scanner
// engine, which writes them through the TIFF document engine.
#include <sys/stat.h>

#include <cstdio>

#include <vexo/classdef.h>
#include <vexo/kernel.h>
#include <vexo/messages.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/progress.h"

namespace vexo::tool {
namespace {

// Turns a command line into a run of the scanner object and an exit status. The options are parsed
// into a Request before the kernel starts, so a usage error costs no start-up. After that one
// SaneScanTO object either lists the devices or is given its properties, set up and asked for page
// after page. One error slot, owned by runScan and passed by reference, collects the faults of
// these calls and decides when the page loop stops.
struct Request {
  const char* out = nullptr;
  const char* device = "";
  const char* mode = "";
  const char* source = "";
  // 0 means no page limit; parse accepts only 1 to 99999, so 0 can only come from leaving the
  // option out.
  long pages = 0;
  long resolution = 0;
  long depth = 0;
  bool list = false;
  bool verbose = false;
};

// 0 when the request is complete, else the exit status.
int parse(const Arguments& arguments, Request& request) {
  request.list = arguments.has("list");
  request.verbose = arguments.verbose();
  if (request.list) {
    if (int status = checkOperands(arguments, {}, 0)) return status;
  } else {
    if (int status = checkOperands(arguments, {"OUT.tif"}, 1)) return status;
    request.out = arguments.operands[0];
  }
  if (const char* device = arguments.value("device")) request.device = device;
  if (const char* mode = arguments.value("mode")) request.mode = mode;
  if (const char* source = arguments.value("source")) request.source = source;
  if (const char* pages = arguments.value("pages");
      pages && !wholeNumber(pages, 1, 99999, request.pages))
    return badValue("pages", pages, "a number of pages from 1");
  if (const char* resolution = arguments.value("resolution");
      resolution && !wholeNumber(resolution, 1, 99999, request.resolution))
    return badValue("resolution", resolution, "dots per inch from 1");
  if (const char* depth = arguments.value("depth");
      depth && !wholeNumber(depth, 1, 99999, request.depth))
    return badValue("depth", depth, "bits a sample from 1");
  return 0;
}

// The batch ended at the end of the paper: a lone warning, not a failure.
bool endedWithThePaper(ObjectRecord* error) {
  // Both tests matter: a warning with another error chained behind it still counts as a failure.
  return error && vxSendMeth(nullptr, error, "getCode") == VX_MSG_WARNING &&
         !vxSendMeth(nullptr, error, "getNextESObj");
}

// No scanner is said on standard error with exit status 1.
int list(ObjectRecord* scanner, ObjectRecord*& error) {
  VXWORD count = vxSendMeth(&error, scanner, "listScanners");
  // Checked before the count, so that a failed search is not also reported as finding no scanners.
  if (reportErrors("scan", error)) return 1;
  if (count == 0) {
    complain("no scanners found");
    return 1;
  }
  for (VXWORD i = 0; i < count; ++i)
    std::printf("%s\n", reinterpret_cast<const char*>(vxSendMeth(
                            &error, vx::findOwnProperty(scanner, "Scanners"), "getString", i)));
  return 0;
}

int scan(ObjectRecord* scanner, ObjectRecord*& error, const Request& request) {
  struct stat output {};
  // A path that does not exist yet fails stat and passes; only an existing directory is refused,
  // before the scanner is set up.
  if (stat(request.out, &output) == 0 && S_ISDIR(output.st_mode)) {
    fileFault(request.out, "Is a directory");
    return 1;
  }
  auto set = [&](const char* name, VXWORD value) {
    vxSendMeth(&error, vx::findOwnProperty(scanner, name), "storeData", value);
  };
  set("Scanner", reinterpret_cast<VXWORD>(request.device));
  set("ScanMode", reinterpret_cast<VXWORD>(request.mode));
  set("ScanSource", reinterpret_cast<VXWORD>(request.source));
  set("ScanResolution", request.resolution);
  set("ScanDepth", request.depth);
  set("OutputFileName", reinterpret_cast<VXWORD>(request.out));
  set("OutputToFile", 1);
  // The properties share one slot and are checked together here; setup runs only when none of them
  // left an error.
  if (reportErrors("scan", error) || !vxSendMeth(&error, scanner, "setup")) {
    reportErrors("scan", error);
    return 1;
  }
  ProgressBar bar{"scanning"};
  long scanned = 0;
  while ((request.pages == 0 || scanned < request.pages) && !error) {
    if (vxSendMeth(&error, scanner, "scan", scanned + 1)) ++scanned;
    // With 5 pages asked for, the second one scanned shows 2 * 100 / 5 = 40; without a limit there
    // is no total to measure against.
    if (request.pages) bar.show(static_cast<int>(scanned * 100 / request.pages));
  }
  bar.clear();
  // The warning is accepted only after at least one page: with 10 asked for and paper for 3, the
  // command succeeds, but an empty feeder fails.
  if (error && !(scanned > 0 && endedWithThePaper(error))) {
    reportErrors("scan", error);
    return 1;
  }
  vx::discardErrors(error);  // the end of the paper
  if (request.verbose)
    std::printf("%s: %ld page%s\n", request.out, scanned, scanned == 1 ? "" : "s");
  return 0;
}

}  // namespace

int runScan(const Arguments& arguments) {
  Request request;
  if (int status = parse(arguments, request)) return status;
  vxInitialize();
  ObjectRecord* error = nullptr;
  ObjectRecord* scanner = vxNewObject(&error, "SaneScanTO", nullptr);
  int status = 1;
  if (!reportErrors("scan", error) && scanner)
    status = request.list ? list(scanner, error) : scan(scanner, error, request);
  // The scanner has to go while the kernel is still running, hence before vxTerminate.
  vxDelObject(nullptr, scanner);
  reportErrors("scan", error);
  vxTerminate();
  return status;
}

}  // namespace vexo::tool
