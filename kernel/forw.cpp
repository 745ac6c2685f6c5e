// Forw: an object that stands in for another. Whatever its own chain lacks
// goes to its target.
#include <vexo/classdef.h>

#include "kernel/internal.h"

namespace {
struct ForwSlice {
  ObjectRecord* target;
};

ClassRecord* implForw = nullptr;
}  // namespace

// The first argument is the target; only the remaining ones reach the parent's objInit.
VX_METHOD(Forw, objInit, ForwSlice) {
  VXWORD target = vxArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implForw, object, "objInit", &rest);
  // From here vxResolveForwards follows getForward on this object instead of stopping at it.
  object->flags |= VX_OBJ_FORWARDS;
  vxSendMeth(errorSlot, object, "setForward", target);
  return 0;
}

VX_METHOD(Forw, setForward, ForwSlice) {
  self->target = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 1;
}

// A null target makes vxResolveForwards return null.
VX_METHOD(Forw, getForward, ForwSlice) { return reinterpret_cast<VXWORD>(self->target); }

// Takes the two words sendNotFound packs: the method name and a pointer to its copy of the
// arguments. With a null target, vxSendMethNA shows its box and returns 0.
VX_METHOD(Forw, MethodNotFound, ForwSlice) {
  auto* method = reinterpret_cast<const char*>(vxArg(args));
  auto* failed = reinterpret_cast<ArgList*>(vxArg(args));
  return vxSendMethNA(errorSlot, self->target, method, failed);
}

VX_METHOD_TABLE(forwMethods, {"MethodNotFound", 0, 2}, {"getForward", 0, 0}, {"objInit", 0, 1},
                {"setForward", 0, 1});

VX_REGISTER(Forw) {
  return vx::registerClass(&implForw, "Forw", "Object", sizeof(ForwSlice), &forwMethods, nullptr);
}
