// The floor of a call into a library and back: an exported function of a
// shared library of its own that calls its caller's procedure with the
// caller's list, as a firing calls its handler.
#include <vexo/kernel.h>

extern "C" VX_EXPORT VXWORD benchFloorCallBack(VxInstanceProc proc, ObjectRecord* object,
                                               void* data, ArgList* args) noexcept {
  return proc(nullptr, object, data, args);
}
