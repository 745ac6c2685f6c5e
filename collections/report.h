// How the collection and stream classes report failures: an `error` sent to
// the failing object, with the implementing class's name as the source.
#ifndef VEXO_COLLECTIONS_REPORT_H
#define VEXO_COLLECTIONS_REPORT_H

#include <vexo/classdef.h>

namespace vexo::collections {

using vx::raise;

// VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN: an abstract method of a base class that the object's class
// left out.
inline VXWORD pureVirtual(ObjectRecord** errorSlot, ObjectRecord* object,
                          const ClassRecord* implClass, const char* method) noexcept {
  raise(errorSlot, object, implClass, VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN, object->cls->name,
        method);
  return 0;
}

}  // namespace vexo::collections

#endif
