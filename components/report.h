// How the component classes report a failure the kernel left unsaid.
#ifndef VEXO_COMPONENTS_REPORT_H
#define VEXO_COMPONENTS_REPORT_H

#include <vexo/classdef.h>

namespace vexo::components {

// What the error slot holds before a step whose failure may go unsaid.
inline ObjectRecord* newestError(ObjectRecord** errorSlot) noexcept {
  return errorSlot ? *errorSlot : nullptr;
}

// After a step that failed: the kernel makes no error when it has no memory
// for an object's record, so unless the step stacked one of its own the
// object raises VX_MSG_OUT_OF_MEMORY.
inline void raiseUnlessReported(ObjectRecord** errorSlot, const ObjectRecord* before,
                                ObjectRecord* object, const ClassRecord* implClass) noexcept {
  if (newestError(errorSlot) == before)
    vx::raise(errorSlot, object, implClass, VX_MSG_OUT_OF_MEMORY);
}

}  // namespace vexo::components

#endif
