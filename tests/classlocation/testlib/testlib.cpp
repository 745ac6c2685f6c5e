// A small class library loaded on demand: LibCounter and its child LibChild.
#include <vexo/classdef.h>

namespace {
struct LibCounterSlice {
  VXWORD value;
};
ClassRecord* implLibCounter = nullptr;
ClassRecord* implLibChild = nullptr;
}  // namespace

VX_METHOD(LibCounter, objInit, LibCounterSlice) {
  self->value = vxArg(args);
  return 0;
}
VX_METHOD(LibCounter, get, LibCounterSlice) { return self->value; }
VX_METHOD_TABLE(libCounterMethods, {"get", 0, 0}, {"objInit", 0, 1});
VX_REGISTER(LibCounter) {
  return vx::registerClass(&implLibCounter, "LibCounter", "Object", sizeof(LibCounterSlice),
                           &libCounterMethods, nullptr);
}

VX_METHOD(LibChild, get, LibCounterSlice) {
  return 2 * vxSendParentMeth(errorSlot, implLibChild, object, "get");
}
VX_METHOD_TABLE(libChildMethods, {"get", 0, 0});
VX_REGISTER(LibChild) {
  return vx::registerClass(&implLibChild, "LibChild", "LibCounter", 0, &libChildMethods, nullptr);
}

// Registers a class whose row "missing" has no procedure.
VX_METHOD_TABLE(libBrokenMethods, {"missing", 0, 0});
VX_REGISTER(LibBroken) {
  return vxAddClass("LibBroken", nullptr, 0, 0, &libBrokenMethods, nullptr);
}
