// TM: the technology module, the engine of a component. It reaches its
// container through its personality module and offers itself to the link
// registry as the provider of "WidgetConnection".
#include <vexo/classdef.h>

namespace {
using vx::objectArg;

struct TMSlice {
  ObjectRecord* pm;  // not owned; null for a TM made without one
  int16_t runMode;
};

ClassRecord* implTM = nullptr;

// Sends to the personality module, when there is one.
VXWORD toPM(ObjectRecord** errorSlot, const TMSlice* self, const char* method, ArgList* args) {
  return self->pm ? vxSendMethNA(errorSlot, self->pm, method, args) : 0;
}
}  // namespace

VX_METHOD(TM, objInit, TMSlice) {
  ObjectRecord* pm = objectArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implTM, object, "objInit", &rest);
  if (pm) self->pm = pm;
  self->runMode = 1;
  return 0;
}

VX_METHOD(TM, objTerm, TMSlice) { return vxSendParentMeth(errorSlot, implTM, object, "objTerm"); }

VX_METHOD(TM, getPM, TMSlice) { return reinterpret_cast<VXWORD>(self->pm); }
VX_METHOD(TM, getRunMode, TMSlice) { return self->runMode; }
VX_METHOD(TM, setRunMode, TMSlice) {
  self->runMode = static_cast<int16_t>(vxArg(args));
  return 1;
}

VX_METHOD(TM, fireEvent, TMSlice) { return toPM(errorSlot, self, "fireEvent", args); }
VX_METHOD(TM, getDisplayName, TMSlice) { return toPM(errorSlot, self, "getDisplayName", args); }
VX_METHOD(TM, fetchFQN, TMSlice) { return toPM(errorSlot, self, "fetchFQN", args); }

VX_METHOD(TM, registerProperties, TMSlice) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implTM, object, "registerProperties", fqn);
  return vxSendMeth(errorSlot, object, "addService", "WidgetConnection", object, fqn, object);
}

VX_METHOD(TM, setPropertyDefaults, TMSlice) { return 1; }

VX_METHOD(TM, storeProperty, TMSlice) {
  return vxSendParentMethNA(errorSlot, implTM, object, "storeProperty", args);
}
VX_METHOD(TM, fetchProperty, TMSlice) {
  return vxSendParentMethNA(errorSlot, implTM, object, "fetchProperty", args);
}

VX_METHOD_TABLE(tmMethods, {"fetchFQN", 0, 0}, {"fetchProperty", 0, 1}, {"fireEvent", 0, 0},
                {"getDisplayName", 0, 0}, {"getPM", 0, 0}, {"getRunMode", 0, 0}, {"objInit", 0, 1},
                {"objTerm", 0, 0}, {"registerProperties", 0, 1}, {"setPropertyDefaults", 0, 0},
                {"setRunMode", 0, 1}, {"storeProperty", 0, 2});

VX_REGISTER(TM) {
  return vx::registerClass(&implTM, "TM", "Baron", sizeof(TMSlice), &tmMethods, nullptr);
}
