// PriQueue: a collection kept in descending priority, each element reporting
// its priority (16-bit) through the method named at creation. Elements of
// equal priority stay in the order they arrived.
#include <cstring>

#include <vexo/classdef.h>

#include "collections/report.h"

namespace {
using vexo::collections::raise;

struct PriQueueSlice {
  char priorityMethod[VX_METHOD_NAME_MAX + 1];
};

ClassRecord* implPriQueue = nullptr;

int16_t priorityOf(ObjectRecord** errorSlot, ObjectRecord* element, const PriQueueSlice* self) {
  return static_cast<int16_t>(vxSendMeth(errorSlot, element, self->priorityMethod));
}
}  // namespace

VX_METHOD(PriQueue, objInit, PriQueueSlice) {
  auto* name = reinterpret_cast<const char*>(vxArg(args));
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implPriQueue, object, "objInit", &rest);
  if (!name) name = "getPriority";
  size_t length = strnlen(name, VX_METHOD_NAME_MAX);
  std::memcpy(self->priorityMethod, name, length);
  self->priorityMethod[length] = 0;
  return 0;
}

VX_METHOD(PriQueue, getPriMethod, PriQueueSlice) {
  return reinterpret_cast<VXWORD>(self->priorityMethod);
}

// Inserts before the first element of lower priority and answers that
// position, or 0 when the insertion fails (VX_MSG_OUT_OF_MEMORY in the slot); appends,
// answering the append's result, when there is none. A null object responds
// to nothing, so it gets VX_MSG_NO_PRIORITY_METHOD without a send.
VX_METHOD(PriQueue, addObject, PriQueueSlice) {
  auto* added = reinterpret_cast<ObjectRecord*>(vxArg(args));
  if (!added || !vxSendMeth(errorSlot, added, "respondsTo", self->priorityMethod)) {
    raise(errorSlot, object, implPriQueue, VX_MSG_NO_PRIORITY_METHOD);
    return 0;
  }
  int16_t priority = priorityOf(errorSlot, added, self);
  auto count = static_cast<int16_t>(vxSendMeth(errorSlot, object, "getCount"));
  for (int16_t i = 0; i < count; ++i) {
    auto* held = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getObject", i));
    if (!held || priorityOf(errorSlot, held, self) >= priority) continue;
    vxSendMeth(errorSlot, object, "setIndex", i);
    if (!vxSendParentMeth(errorSlot, implPriQueue, object, "insertObject", added, i)) return 0;
    return i;
  }
  return vxSendParentMeth(errorSlot, implPriQueue, object, "addObject", added);
}

// Positions do not apply: the priority decides.
VX_METHOD(PriQueue, insertObject, PriQueueSlice) {
  return vxSendMeth(errorSlot, object, "addObject", vxArg(args));
}

VX_METHOD_TABLE(priQueueMethods, {"addObject", 0, 1}, {"getPriMethod", 0, 0},
                {"insertObject", 0, 1}, {"objInit", 0, 2});

VX_REGISTER(PriQueue) {
  return vx::registerClass(&implPriQueue, "PriQueue", "Collection", sizeof(PriQueueSlice),
                           &priQueueMethods, nullptr);
}
