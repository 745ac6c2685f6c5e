// What the imaging technology modules (FileTO, CutPasTO, ScanTO, RecogTO)
// share: creating their properties and refusing what only an engine does.
#ifndef VEXO_IMAGING_MODULES_H
#define VEXO_IMAGING_MODULES_H

#include <vexo/classdef.h>
#include <vexo/messages.h>
#include <vexo/properties.h>

namespace vexo::imaging {

constexpr uint16_t kReadableBindable = PROP_READABLE | PROP_BINDABLE;
constexpr uint16_t kReadWriteBindable = PROP_READABLE | PROP_WRITABLE | PROP_BINDABLE;

// Creates a property and hands it to the module's collection; null when
// either fails (the error in the slot).
template <class... A>
ObjectRecord* addProperty(ObjectRecord** errorSlot, ObjectRecord* object, const char* cls,
                          A... args) noexcept {
  ObjectRecord* property = vxNewObject(errorSlot, cls, args...);
  if (property && vxSendMeth(errorSlot, object, "addProperty", property) != 0) {
    vxDelObject(nullptr, property);
    return nullptr;
  }
  return property;
}

// An operation the derived engine must provide: VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN
// with the object's class and the operation's name, answer 0.
inline VXWORD refuseAbstract(ObjectRecord** errorSlot, ObjectRecord* object,
                             const ClassRecord* implClass, const char* method) noexcept {
  vx::raise(errorSlot, object, implClass, VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN, object->cls->name,
            method);
  return 0;
}

// Offers the module's property of that name (disabled or not) as the service
// of the same name under the module's FQN, when the module has the property.
inline void offerPropertyService(ObjectRecord** errorSlot, ObjectRecord* object, const char* name,
                                 VXWORD fqn) noexcept {
  if (ObjectRecord* property = vx::findOwnPropertyEvenIfDisabled(object, name))
    vxSendMeth(errorSlot, object, "addService", name, object, fqn, property);
}

// Defines an operation the derived engine must provide, for a class whose
// ClassRecord is impl<cls>; its table row has flags 0.
#define VX_ABSTRACT_METHOD(cls, meth)                                            \
  VX_METHOD(cls, meth, void) {                                                   \
    return ::vexo::imaging::refuseAbstract(errorSlot, object, impl##cls, #meth); \
  }

// The answer of the modules' registerProperties and setPropertyDefaults.
inline VXWORD noErrorPending(ObjectRecord** errorSlot) noexcept {
  return !errorSlot || !*errorSlot;
}

// The notification handlers' third argument: the value that was stored.
inline VXWORD storedValue(ArgList* args) noexcept {
  vxArg(args);
  vxArg(args);
  return vxArg(args);
}

}  // namespace vexo::imaging

#endif
