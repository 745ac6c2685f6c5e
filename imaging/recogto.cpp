// RecogTO: the technology module of recognition engines. It links to an
// image source and a region list, runs a recognition over the whole image or
// region by region with progress events (501) to the personality module, and
// offers its result, "RecognitionData", as a service; recognising one region
// belongs to the engine derived from it.
#include <vexo/classdef.h>

#include "imaging/modules.h"

namespace {
using vexo::imaging::addProperty;
using vexo::imaging::kReadWriteBindable;
using vexo::imaging::noErrorPending;

ClassRecord* implRecogTO = nullptr;

constexpr int32_t kProgressEvent = 501;

// Progress goes to the personality module unless the engine reports its own
// (feature 0).
void progress(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* pm, VXWORD percent) {
  if (pm && !vxSendMeth(errorSlot, object, "isFeatureAvailable", 0))
    vxSendMeth(errorSlot, pm, "fireEvent", kProgressEvent, percent);
}
}  // namespace

VX_METHOD_NODATA(RecogTO, objInit) {
  vxSendParentMethNA(errorSlot, implRecogTO, object, "objInit", args);
  addProperty(errorSlot, object, "SourceProperty", "ImageData", "ImageData", object,
              "ImageDataSource", 0, 0);
  addProperty(errorSlot, object, "SourceProperty", "RegionList", "RegionList", object,
              "RegionSource", 1, 0);
  addProperty(errorSlot, object, "StrProp", nullptr, object, "RecognitionData", 2,
              kReadWriteBindable);
  return 0;
}

VX_ABSTRACT_METHOD(RecogTO, recognizeSingle)
VX_ABSTRACT_METHOD(RecogTO, setup)

VX_METHOD_NODATA(RecogTO, recognize) {
  auto* pm = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getPM"));
  ObjectRecord* regions = vx::findOwnPropertyEvenIfDisabled(object, "RegionList");
  progress(errorSlot, object, pm, 0);
  if (vxSendMeth(errorSlot, object, "respondsTo", "recognizeMultiple")) {
    if (regions) vxSendMeth(errorSlot, object, "recognizeMultiple", regions);
  } else {
    VXWORD count = regions && vxSendMeth(errorSlot, regions, "isLinked")
                       ? vxSendMeth(errorSlot, regions, "getPropCount")
                       : 0;
    for (VXWORD i = 0; i < count; ++i) {
      if (VXWORD region = vxSendMeth(errorSlot, regions, "getProperty", i))
        vxSendMeth(errorSlot, object, "recognizeSingle", region);
      if (i + 1 < count) progress(errorSlot, object, pm, (i + 1) * 100 / count);
    }
    if (count <= 0) vxSendMeth(errorSlot, object, "recognizeSingle", 0);
  }
  progress(errorSlot, object, pm, 100);
  return noErrorPending(errorSlot);
}

VX_METHOD_NODATA(RecogTO, isFeatureAvailable) { return 0; }

VX_METHOD_NODATA(RecogTO, registerProperties) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implRecogTO, object, "registerProperties", fqn);
  vexo::imaging::offerPropertyService(errorSlot, object, "RecognitionData", fqn);
  return noErrorPending(errorSlot);
}

VX_METHOD_NODATA(RecogTO, setPropertyDefaults) {
  vxSendParentMeth(errorSlot, implRecogTO, object, "setPropertyDefaults");
  if (ObjectRecord* data = vx::findOwnPropertyEvenIfDisabled(object, "RecognitionData"))
    vxSendMeth(errorSlot, data, "storeData", 0);
  return noErrorPending(errorSlot);
}

VX_METHOD_TABLE(recogTOMethods, {"isFeatureAvailable", VX_METHOD_NODATA, 1},
                {"objInit", VX_METHOD_NODATA, 0}, {"recognize", VX_METHOD_NODATA, 0},
                {"recognizeSingle", 0, 1}, {"registerProperties", VX_METHOD_NODATA, 1},
                {"setPropertyDefaults", VX_METHOD_NODATA, 0}, {"setup", 0, 0});

VX_REGISTER(RecogTO) {
  return vx::registerClass(&implRecogTO, "RecogTO", "TM", 0, &recogTOMethods, nullptr);
}
