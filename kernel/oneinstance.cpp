// OneInstance: one shared, reference-counted object per class name, kept in a
// process-wide table (a StrTable in unique mode: class name -> object).
#include <vexo/classdef.h>

#include "kernel/internal.h"

namespace {
// Hands out one object for repeated creates of a class and counts its holders. objectCreate looks
// up the class name in instanceTable, creates and adds the object on a miss, and takes a reference
// either way; objectDestroy gives one back and lets the object go at zero. The table comes with
// the first create and goes with its last entry.
struct OneInstanceSlice {
  uint16_t refCount;
};

constexpr VXWORD kUniqueMode = 102;

ClassRecord* implOneInstance = nullptr;
ObjectRecord* instanceTable = nullptr;
}  // namespace

VX_CLASS_METHOD(OneInstance, objectCreate) {
  if (!instanceTable) instanceTable = vxNewObject(errorSlot, "StrTable", kUniqueMode);
  if (!instanceTable) return 0;
  // A negative index means no entry; the cast turns a word of 65535 into -1.
  auto index =
      static_cast<int16_t>(vxSendMeth(errorSlot, instanceTable, "findString", klass->name));
  ObjectRecord* object;
  if (index < 0) {
    // Object's objectCreate, called for the class received (not its parent).
    const MethodEntry* create = vxFindMethod(nullptr, implOneInstance->parent, "objectCreate", 1);
    ArgList own = vexo::kernel::ownCopy(args);
    object = create
                 ? reinterpret_cast<ObjectRecord*>(create->methodProc.cls(errorSlot, klass, &own))
                 : nullptr;
    if (object) vxSendMeth(errorSlot, instanceTable, "addKey", klass->name, object);
  } else {
    object = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, instanceTable, "getKey", index));
  }
  // A new object's block is zeroed, so the first create leaves the count at 1 and a second at 2.
  if (object) vxSendMeth(errorSlot, object, "addReference");
  return reinterpret_cast<VXWORD>(object);
}

VX_CLASS_METHOD(OneInstance, objectDestroy) {
  // Copied before vxArg moves the position, so the parent still finds the object as its first
  // word.
  ArgList whole = *args;
  auto* object = reinterpret_cast<ObjectRecord*>(vxArg(args));
  if (!object) return 0;
  vxSendMeth(errorSlot, object, "removeReference");
  if (static_cast<int16_t>(vxSendMeth(errorSlot, object, "getRefCount")) != 0) return 0;
  if (instanceTable) {
    // Done before the object is freed: the name is read through it, and a later create must not
    // find it.
    vxSendMeth(errorSlot, instanceTable, "delString", object->cls->name);
    if (vxSendMeth(errorSlot, instanceTable, "getCount") == 0) {
      vxDelObject(nullptr, instanceTable);
      instanceTable = nullptr;
    }
  }
  return vxSendClParentMethNA(errorSlot, implOneInstance, "objectDestroy", &whole);
}

VX_CLASS_METHOD(OneInstance, classTerm) {
  instanceTable = nullptr;
  return 0;
}

VX_METHOD(OneInstance, addReference, OneInstanceSlice) {
  ++self->refCount;
  return 0;
}

VX_METHOD(OneInstance, removeReference, OneInstanceSlice) {
  --self->refCount;
  return 0;
}

VX_METHOD(OneInstance, getRefCount, OneInstanceSlice) {
  // A count of 40000 comes back as -25536; objectDestroy's test for zero still holds.
  return static_cast<int16_t>(self->refCount);
}

VX_METHOD_TABLE(oneInstanceClassMethods, {"classTerm", 0, 0}, {"objectCreate", 0, 0},
                {"objectDestroy", 0, 1});

VX_METHOD_TABLE(oneInstanceMethods, {"addReference", 0, 0}, {"getRefCount", 0, 0},
                {"removeReference", 0, 0});

VX_REGISTER(OneInstance) {
  return vx::registerClass(&implOneInstance, "OneInstance", "Object", sizeof(OneInstanceSlice),
                           &oneInstanceMethods, &oneInstanceClassMethods);
}
