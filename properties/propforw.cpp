// PropForw: a property that stands in for another object. Whatever its own
// chain (PropForw, Property, Object) lacks goes to its target; fetches and
// stores take the same road through MethodNotFound, so a subclass that
// overrides MethodNotFound sees them too. Its stream record is the flags
// word alone: the target is a reference, which no stream can restore.
#include <vexo/classdef.h>

#include "properties/property.h"

namespace {
using namespace vexo::properties;

struct PropForwSlice {
  ObjectRecord* target;
};

ClassRecord* implPropForw = nullptr;

VXWORD throughMethodNotFound(ObjectRecord** errorSlot, ObjectRecord* object, const char* method,
                             ArgList* args) {
  return vxSendMeth(errorSlot, object, "MethodNotFound", method, args);
}
}  // namespace

VX_METHOD(PropForw, objInit, PropForwSlice) {
  ObjectRecord* target = objectArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implPropForw, object, "objInit", &rest);
  object->flags |= VX_OBJ_FORWARDS;
  self->target = target;
  return 0;
}

VX_METHOD(PropForw, setForward, PropForwSlice) {
  self->target = objectArg(args);
  return 0;
}

VX_METHOD(PropForw, getForward, PropForwSlice) { return reinterpret_cast<VXWORD>(self->target); }

VX_METHOD(PropForw, fetchData, PropForwSlice) {
  return throughMethodNotFound(errorSlot, object, "fetchData", args);
}

VX_METHOD(PropForw, storeData, PropForwSlice) {
  return throughMethodNotFound(errorSlot, object, "storeData", args);
}

VX_METHOD(PropForw, MethodNotFound, PropForwSlice) {
  auto* method = textArg(args);
  auto* failed = reinterpret_cast<ArgList*>(vxArg(args));
  if (!self->target) {
    raise(errorSlot, object, implPropForw, VX_MSG_REQUIRED_LINK_MISSING);
    return 0;
  }
  return vxSendMethNA(errorSlot, self->target, method, failed);
}

VX_METHOD_TABLE(propForwMethods, {"MethodNotFound", 0, 2}, {"fetchData", 0, 0},
                {"getForward", 0, 0}, {"objInit", 0, 1}, {"setForward", 0, 1}, {"storeData", 0, 1});

VX_REGISTER(PropForw) {
  ClassRecord* cls = vx::registerClass(&implPropForw, "PropForw", "Property", sizeof(PropForwSlice),
                                       &propForwMethods, nullptr);
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
