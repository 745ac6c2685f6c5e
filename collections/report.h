// How the collection and stream classes report failures: an `error` sent to
// the failing object, with the implementing class's name as the source.
#ifndef VEXO_COLLECTIONS_REPORT_H
#define VEXO_COLLECTIONS_REPORT_H

#include <vexo/kernel.h>

namespace vexo::collections {

template <class... A>
void raise(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
           int32_t code, A... values) noexcept {
  vxSendMeth(errorSlot, object, "error", implClass ? implClass->name : "", code, values...);
}

// 3431: an abstract method of a base class that the object's class left out.
inline VXWORD pureVirtual(ObjectRecord** errorSlot, ObjectRecord* object,
                          const ClassRecord* implClass, const char* method) noexcept {
  raise(errorSlot, object, implClass, 3431, object->cls->name, method);
  return 0;
}

} // namespace vexo::collections

#endif
