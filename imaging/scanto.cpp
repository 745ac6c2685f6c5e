// ScanTO: the technology module of scanner engines. It fixes the output
// properties, offers the engine's "ImageData" property as the service of
// that name, and runs a batch as repeated page scans; the scanning itself
// belongs to the engine derived from it, which ends a batch (at the end of
// the paper, say) by raising an error.
#include <vexo/classdef.h>

#include "imaging/modules.h"

namespace {
using vexo::imaging::addProperty;
using vexo::imaging::kReadWriteBindable;
using vexo::imaging::noErrorPending;

ClassRecord* implScanTO = nullptr;

// The output formats a scan may be appended to.
constexpr int kAppendableFormats[] = {4, 5, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 28};

void storeNamed(ObjectRecord** errorSlot, ObjectRecord* object, const char* name, VXWORD value) {
  if (ObjectRecord* property = vx::findOwnPropertyEvenIfDisabled(object, name))
    vxSendMeth(errorSlot, property, "storeData", value);
}
}  // namespace

VX_METHOD_NODATA(ScanTO, objInit) {
  vxSendParentMethNA(errorSlot, implScanTO, object, "objInit", args);
  addProperty(errorSlot, object, "BoolProp", object, "OutputFileAppend", 1, kReadWriteBindable);
  addProperty(errorSlot, object, "StrEnumProp", object, "OutputFileFormat", 2, kReadWriteBindable);
  addProperty(errorSlot, object, "StrProp", "", object, "OutputFileName", 3, kReadWriteBindable);
  addProperty(errorSlot, object, "BoolProp", object, "OutputToFile", 4, kReadWriteBindable);
  addProperty(errorSlot, object, "StrProp", "", object, "Scanner", 5, kReadWriteBindable);
  return 0;
}

VX_ABSTRACT_METHOD(ScanTO, scan)
VX_ABSTRACT_METHOD(ScanTO, setup)

VX_METHOD_NODATA(ScanTO, scanPage) { return vxSendMeth(errorSlot, object, "scan", 1); }

// Pages 1, 2, ... until a scan raises an error; the answer counts the pages
// before that one. Without a caller's slot the batch watches one of its own.
VX_METHOD_NODATA(ScanTO, scanBatch) {
  ObjectRecord* own = nullptr;
  ObjectRecord** slot = errorSlot ? errorSlot : &own;
  VXWORD page = 1;
  while (!*slot) vxSendMeth(slot, object, "scan", page++);
  vx::discardErrors(own);
  return page > 1 ? page - 2 : 0;
}

VX_METHOD_NODATA(ScanTO, canFormatAppend) {
  VXWORD format = vxArg(args);
  for (int appendable : kAppendableFormats)
    if (format == appendable) return 1;
  return 0;
}

VX_METHOD_NODATA(ScanTO, isFeatureAvailable) { return 0; }

VX_METHOD_NODATA(ScanTO, registerProperties) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implScanTO, object, "registerProperties", fqn);
  vexo::imaging::offerPropertyService(errorSlot, object, "ImageData", fqn);
  return noErrorPending(errorSlot);
}

VX_METHOD_NODATA(ScanTO, setPropertyDefaults) {
  vxSendParentMeth(errorSlot, implScanTO, object, "setPropertyDefaults");
  if (ObjectRecord* imageData = vx::findOwnPropertyEvenIfDisabled(object, "ImageData"))
    vxSendMeth(errorSlot, imageData, "clearImage");
  storeNamed(errorSlot, object, "OutputFileAppend", 0);
  storeNamed(errorSlot, object, "OutputFileName", reinterpret_cast<VXWORD>(""));
  storeNamed(errorSlot, object, "OutputToFile", 0);
  storeNamed(errorSlot, object, "Scanner", reinterpret_cast<VXWORD>(""));
  return noErrorPending(errorSlot);
}

VX_METHOD_TABLE(scanTOMethods, {"canFormatAppend", VX_METHOD_NODATA, 1},
                {"isFeatureAvailable", VX_METHOD_NODATA, 1}, {"objInit", VX_METHOD_NODATA, 0},
                {"registerProperties", VX_METHOD_NODATA, 1}, {"scan", 0, 1},
                {"scanBatch", VX_METHOD_NODATA, 0}, {"scanPage", VX_METHOD_NODATA, 0},
                {"setPropertyDefaults", VX_METHOD_NODATA, 0}, {"setup", 0, 0});

VX_REGISTER(ScanTO) {
  return vx::registerClass(&implScanTO, "ScanTO", "TM", 0, &scanTOMethods, nullptr);
}
