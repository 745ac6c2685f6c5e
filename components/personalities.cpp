// OCXPO and VBXPO: the personality base classes for the two kinds of control
// container. They add nothing to PM that the system relies on; personality
// classes of real components derive from them.
#include <vexo/classdef.h>

namespace {
struct VBXPOSlice {
  int32_t reserved;
};

ClassRecord* implOCXPO = nullptr;
ClassRecord* implVBXPO = nullptr;
}  // namespace

VX_METHOD_NODATA(OCXPO, objInit) {
  return vxSendParentMethNA(errorSlot, implOCXPO, object, "objInit", args);
}
VX_METHOD_NODATA(OCXPO, objTerm) {
  return vxSendParentMethNA(errorSlot, implOCXPO, object, "objTerm", args);
}

VX_METHOD_TABLE(ocxpoMethods, {"objInit", VX_METHOD_NODATA, 0}, {"objTerm", VX_METHOD_NODATA, 0});

VX_REGISTER(OCXPO) {
  return vx::registerClass(&implOCXPO, "OCXPO", "PM", 0, &ocxpoMethods, nullptr);
}

VX_METHOD(VBXPO, objInit, VBXPOSlice) {
  vxSendParentMethNA(errorSlot, implVBXPO, object, "objInit", args);
  self->reserved = 0;
  return 0;
}
VX_METHOD(VBXPO, objTerm, VBXPOSlice) {
  self->reserved = 0;
  return vxSendParentMethNA(errorSlot, implVBXPO, object, "objTerm", args);
}

VX_METHOD_TABLE(vbxpoMethods, {"objInit", 0, 0}, {"objTerm", 0, 0});

VX_REGISTER(VBXPO) {
  return vx::registerClass(&implVBXPO, "VBXPO", "PM", sizeof(VBXPOSlice), &vbxpoMethods, nullptr);
}
