// SaneScanTO: the scanner engine (VXSANE.DLL), a ScanTO over SANE.
//
// setup opens the device named by "Scanner" (empty: SANE's first) and sets
// its options from "ScanMode", "ScanDepth", "ScanResolution" and
// "ScanSource" (empty or 0: the device's own); scan (page) scans one page
// into "ImageData", offered as the service "ImageData", and with
// "OutputToFile" also appends it to "OutputFileName" through the TIFF
// document engine (OutputFileFormat 4: CCITT Group 4, 5: LZW). The file has
// the samples as the device gave them, 16 bits deep too; ImageData, which
// holds at most 8 bits a sample, has their high bytes. The end of
// the paper (a flatbed's second page, an empty feeder) raises a warning,
// which ends scanBatch; a device that fails raises an error. "Scanners"
// lists the devices after listScanners.
//
// SANE runs in a worker process (vxsane-worker, installed beside the engine
// in vexo/), one for each device opened: a backend that hangs or crashes
// takes only the worker. "ScanTimeout" is how long (ms) the device may stay
// silent before its worker is killed and the scan fails (0: the variable
// VEXO_SCAN_TIMEOUT_MS, else 60 s).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/messages.h>
#include <vexo/properties.h>
#include <vexo/worker.h>

#include "engines/vxsane/saneclient.h"

namespace {
using namespace vxsane;

constexpr uint16_t kReadWrite = PROP_READABLE | PROP_WRITABLE | PROP_BINDABLE;
constexpr char kNoPaper[] = "the scanner has no more paper";
constexpr int32_t kDefaultTimeoutMs = 60000;

struct SaneScanSlice {
  ObjectRecord* imageData;  // owned by the module's collection
  ObjectRecord* writer;     // a TiffDocTO for OutputToFile, made on first use
  Remote* scanner;          // the worker with the device open, after setup
};

ClassRecord* implSaneScanTO = nullptr;

// The engine's properties are its own: one missing or disabled is reported.
constexpr auto kReport = vx::IfMissing::kReport;

// A string property's text, "" for none.
const char* textOf(ObjectRecord** errorSlot, ObjectRecord* object, const char* name) {
  auto* text =
      reinterpret_cast<const char*>(vx::fetchOwnProperty(errorSlot, object, name, kReport));
  return text ? text : "";
}

template <class... A>
ObjectRecord* addProperty(ObjectRecord** errorSlot, ObjectRecord* object, const char* cls,
                          A... args) {
  ObjectRecord* made = vxNewObject(errorSlot, cls, args...);
  if (made && vxSendMeth(errorSlot, object, "addProperty", made) != 0) {
    vxDelObject(nullptr, made);
    return nullptr;
  }
  return made;
}

int32_t timeoutMs(ObjectRecord** errorSlot, ObjectRecord* object) {
  VXWORD set = vx::fetchOwnProperty(errorSlot, object, "ScanTimeout", kReport);
  if (set > 0) return static_cast<int32_t>(std::min<VXWORD>(set, INT32_MAX));
  const char* variable = std::getenv("VEXO_SCAN_TIMEOUT_MS");
  char* end = nullptr;
  long value = variable ? std::strtol(variable, &end, 10) : 0;
  return variable && end != variable && *end == 0 && value > 0 && value <= INT32_MAX
             ? static_cast<int32_t>(value)
             : kDefaultTimeoutMs;
}

// A worker of our own, or null with the error raised.
Remote* startWorker(ObjectRecord** errorSlot, ObjectRecord* object) {
  char program[4096];
  Failure failure{};
  Remote* remote = nullptr;
  if (!vxWorkerProgram(reinterpret_cast<const void*>(&startWorker), "vxsane-worker", program,
                       sizeof program))
    std::snprintf(failure.text, sizeof failure.text, "cannot find the scanner's worker program");
  else
    remote = startRemote(program, timeoutMs(errorSlot, object), failure);
  if (!remote) vx::raise(errorSlot, object, implSaneScanTO, VX_MSG_ERROR, failure.text);
  return remote;
}

void closeDevice(SaneScanSlice* self) {
  endRemote(self->scanner);
  self->scanner = nullptr;
}

// Options the properties name; empty or 0 leaves the device's own.
bool applyOptions(ObjectRecord** errorSlot, ObjectRecord* object, SaneScanSlice* self) {
  char depth[24], resolution[24];
  auto depthValue = vx::fetchOwnProperty(errorSlot, object, "ScanDepth", kReport);
  auto resolutionValue = vx::fetchOwnProperty(errorSlot, object, "ScanResolution", kReport);
  std::snprintf(depth, sizeof depth, "%ld", depthValue > 0 ? static_cast<long>(depthValue) : 0L);
  std::snprintf(resolution, sizeof resolution, "%ld",
                resolutionValue > 0 ? static_cast<long>(resolutionValue) : 0L);
  struct Setting {
    const char* option;
    const char* value;
  } settings[] = {{"mode", textOf(errorSlot, object, "ScanMode")},
                  {"depth", depthValue > 0 ? depth : ""},
                  {"resolution", resolutionValue > 0 ? resolution : ""},
                  {"source", textOf(errorSlot, object, "ScanSource")}};
  for (const Setting& setting : settings) {
    Failure failure{};
    if (*setting.value && !remoteSetOption(self->scanner, setting.option, setting.value, failure)) {
      vx::raise(errorSlot, object, implSaneScanTO, VX_MSG_ERROR, failure.text);
      return false;
    }
  }
  return true;
}

// The page of 8 bits a sample that ImageData holds for one of 16: the high
// byte of each sample (they are in the machine's order). False without memory.
bool highBytes(const ScannedPage& page, ScannedPage& shallow) {
  shallow = page;
  shallow.bitsPerSample = 8;
  shallow.bytesPerLine = page.width * page.samplesPerPixel;
  shallow.pixels = static_cast<uint8_t*>(
      vxAlloc(static_cast<size_t>(shallow.bytesPerLine) * static_cast<size_t>(page.height)));
  if (!shallow.pixels) return false;
  for (int32_t y = 0; y < page.height; ++y) {
    const uint8_t* from =
        page.pixels + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine);
    uint8_t* to =
        shallow.pixels + static_cast<size_t>(y) * static_cast<size_t>(shallow.bytesPerLine);
    for (int32_t i = 0; i < shallow.bytesPerLine; ++i) {
      uint16_t sample;
      std::memcpy(&sample, from + 2 * static_cast<size_t>(i), sizeof sample);
      to[i] = static_cast<uint8_t>(sample >> 8);
    }
  }
  return true;
}

// Shows the page through ImageData, which fires "OnImageDataChange".
bool showPage(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* imageData,
              const ScannedPage& page) {
  ScannedPage shallow{};
  if (page.bitsPerSample == 16 && !highBytes(page, shallow)) {
    vx::raise(errorSlot, object, implSaneScanTO, VX_MSG_OUT_OF_MEMORY);
    return false;
  }
  const ScannedPage& shown = page.bitsPerSample == 16 ? shallow : page;
  bool shownOk =
      vxSendMeth(errorSlot, imageData, "setImageData", shown.bytesPerLine, shown.width,
                 shown.height, shown.bitsPerSample, shown.samplesPerPixel, shown.photometric, 0, 0,
                 0, 0, 0, shown.resolution, shown.resolution, 0, nullptr, shown.pixels) == 1;
  vxFree(shallow.pixels);
  return shownOk;
}

// Appends the page to the output file through a TIFF document engine of our
// own, whose saveSamples writes the samples as they are.
bool writePage(ObjectRecord** errorSlot, ObjectRecord* object, SaneScanSlice* self,
               const ScannedPage& page, VXWORD pageNumber) {
  if (!self->writer) self->writer = vxNewObject(errorSlot, "TiffDocTO", nullptr);
  if (!self->writer) return false;
  auto set = [&](const char* name, VXWORD value) {
    vx::storeOwnProperty(errorSlot, self->writer, name, value, kReport);
  };
  set("OutputFileFormat", vx::fetchOwnProperty(errorSlot, object, "OutputFileFormat", kReport));
  set("OutputFileAppend",
      pageNumber > 1 || vx::fetchOwnProperty(errorSlot, object, "OutputFileAppend", kReport));
  return vxSendMeth(errorSlot, self->writer, "saveSamples",
                    textOf(errorSlot, object, "OutputFileName"), page.pixels, page.bytesPerLine,
                    page.width, page.height, page.bitsPerSample, page.samplesPerPixel,
                    page.photometric, page.resolution) == 1;
}

}  // namespace

VX_METHOD(SaneScanTO, objInit, SaneScanSlice) {
  vxSendParentMethNA(errorSlot, implSaneScanTO, object, "objInit", args);
  *self = SaneScanSlice{};
  self->imageData = addProperty(errorSlot, object, "ImageData", object, "ImageData", 6,
                                PROP_READABLE | PROP_BINDABLE);
  addProperty(errorSlot, object, "StrProp", "", object, "ScanMode", 7, kReadWrite);
  addProperty(errorSlot, object, "IntProp", 0, object, "ScanDepth", 8, kReadWrite);
  addProperty(errorSlot, object, "IntProp", 0, object, "ScanResolution", 9, kReadWrite);
  addProperty(errorSlot, object, "StrProp", "", object, "ScanSource", 10, kReadWrite);
  addProperty(errorSlot, object, "StrListProp", object, "Scanners", 11, PROP_READABLE);
  addProperty(errorSlot, object, "IntProp", 0, object, "ScanTimeout", 12, kReadWrite);
  if (ObjectRecord* formats = vx::findOwnProperty(errorSlot, object, "OutputFileFormat")) {
    vxSendMeth(errorSlot, formats, "addEntry", 4, "TIFF CCITT Group 4", 0);
    vxSendMeth(errorSlot, formats, "addEntry", 5, "TIFF LZW", 0);
  }
  return 0;
}

VX_METHOD(SaneScanTO, objTerm, SaneScanSlice) {
  closeDevice(self);
  vxDelObject(nullptr, self->writer);
  *self = SaneScanSlice{};
  return vxSendParentMeth(errorSlot, implSaneScanTO, object, "objTerm");
}

VX_METHOD(SaneScanTO, listScanners, SaneScanSlice) {
  ObjectRecord* list = vx::findOwnProperty(errorSlot, object, "Scanners");
  Remote* lister = list ? startWorker(errorSlot, object) : nullptr;
  if (!lister) return 0;
  vxSendMeth(errorSlot, list, "resetContents");
  Failure failure{};
  auto add = [](void* context, const char* name, const char*, const char*) {
    vxSendMeth(nullptr, static_cast<ObjectRecord*>(context), "addString", name);
  };
  int32_t count = remoteListDevices(lister, add, list, failure);
  endRemote(lister);
  if (count < 0) vx::raise(errorSlot, object, implSaneScanTO, VX_MSG_ERROR, failure.text);
  return count < 0 ? 0 : count;
}

VX_METHOD(SaneScanTO, setup, SaneScanSlice) {
  closeDevice(self);
  self->scanner = startWorker(errorSlot, object);
  if (!self->scanner) return 0;
  Failure failure{};
  if (!remoteOpen(self->scanner, textOf(errorSlot, object, "Scanner"), failure)) {
    vx::raise(errorSlot, object, implSaneScanTO, VX_MSG_ERROR, failure.text);
    closeDevice(self);
    return 0;
  }
  if (applyOptions(errorSlot, object, self)) return 1;
  closeDevice(self);
  return 0;
}

VX_METHOD(SaneScanTO, scan, SaneScanSlice) {
  VXWORD pageNumber = vxArg(args);
  if (!self->scanner && !vxSendMeth(errorSlot, object, "setup")) return 0;
  Failure failure{};
  bool feeder = false;
  if (pageNumber > 1 && !remoteHasFeeder(self->scanner, feeder, failure)) {
    vx::raise(errorSlot, object, implSaneScanTO, VX_MSG_ERROR, failure.text);
    closeDevice(self);
    return 0;
  }
  if (pageNumber > 1 && !feeder) {
    vx::raise(errorSlot, object, implSaneScanTO, VX_MSG_WARNING, kNoPaper);
    return 0;
  }
  ScannedPage page{};
  ScanResult result = remoteScanPage(self->scanner, page, failure);
  if (result != ScanResult::kPage) {
    vx::raise(errorSlot, object, implSaneScanTO,
              result == ScanResult::kNoPaper ? VX_MSG_WARNING : VX_MSG_ERROR,
              result == ScanResult::kNoPaper ? kNoPaper : failure.text);
    if (result == ScanResult::kFailed) closeDevice(self);  // a device gone is opened afresh
    return 0;
  }
  bool ok = showPage(errorSlot, object, self->imageData, page) &&
            (!vx::fetchOwnProperty(errorSlot, object, "OutputToFile", kReport) ||
             writePage(errorSlot, object, self, page, pageNumber));
  freePage(page);
  return ok;
}

VX_METHOD_TABLE(saneScanTOMethods, {"listScanners", 0, 0}, {"objInit", 0, 0}, {"objTerm", 0, 0},
                {"scan", 0, 1}, {"setup", 0, 0});

VX_REGISTER(SaneScanTO) {
  return vx::registerClass(&implSaneScanTO, "SaneScanTO", "ScanTO", sizeof(SaneScanSlice),
                           &saneScanTOMethods, nullptr);
}
