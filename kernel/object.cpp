// Object: the root of every class chain.
#include <cstdio>
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/internal.h"

using namespace vexo;

namespace {
// Supplies the defaults other classes fall back on: creation, destruction, error reporting and
// questions about an object's class and methods. objectCreate makes the record and its data block,
// then sends objInit; objTerm sends objectDestroy, which frees both. MethodNotFound and
// errorSystem report through error, which puts an error object in the caller's slot and uses
// errorGuard to catch re-entry. implObject, set at registration, tells parent sends where to
// start.
struct ObjectSlice {
  uint16_t unused;
};

ClassRecord* implObject = nullptr;
uint16_t errorGuard = 0;  // set while `error` creates its error object

const char kCannotRecover[] =
    "A system level VEXO error has occurred.  VEXO cannot recover.  Please terminate your "
    "application and restart.";

void ownerBox(const char* text) {
  platform::MessageBoxA(platform::GetActiveWindow(), text, kernel::kErrorCaption, VX_MB_OK);
}
}  // namespace

VX_CLASS_METHOD(Object, objectCreate) {
  ObjectRecord* object = vxAllocObject();
  if (!object) return 0;
  object->cls = klass;
  object->flags = 0;
  object->instanceOffset = klass->instanceOffset;
  // The block covers the slices of the whole chain, with the class's own at its end: offset 8 and
  // size 4 give 12 bytes.
  size_t size = size_t{klass->instanceOffset} + klass->instanceSize;
  if (size) {
    object->data = platform::memAllocZero(size);
    if (!object->data) {
      // The record has its class by now, so error can be found and run although data is null; the
      // record must go only afterwards.
      vxSendMeth(errorSlot, object, "error", "Object", VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED);
      vxFreeObject(object);
      return 0;
    }
  }
  vxSendMethNA(errorSlot, object, "objInit", args);
  return reinterpret_cast<VXWORD>(object);
}

VX_CLASS_METHOD(Object, objectDestroy) {
  auto* object = reinterpret_cast<ObjectRecord*>(vxArg(args));
  if (!object) return 0;
  platform::memFree(object->data);
  vxFreeObject(object);
  return 0;
}

VX_CLASS_METHOD(Object, classInit) { return 0; }
VX_CLASS_METHOD(Object, classTerm) { return 0; }

VX_CLASS_METHOD(Object, ClassMethodNotFound) {
  // With no instance to send error to, the error is stored directly, past errorGuard.
  VXWORD values[] = {vxArg(args), reinterpret_cast<VXWORD>(klass->name)};
  ArgList valueList = {values, 2, 0};
  kernel::storeNewError(errorSlot, "Object", VX_MSG_UNIMPLEMENTED_METHOD, &valueList);
  return 0;
}

VX_METHOD(Object, objInit, ObjectSlice) { return 0; }

VX_METHOD(Object, objTerm, ObjectSlice) {
  // Sent to the object's own class, so an override such as OneInstance's decides whether the
  // memory is really released.
  vxSendClMeth(errorSlot, object->cls, "objectDestroy", object);
  return vxSendParentMeth(errorSlot, implObject, object, "objTerm");
}

VX_METHOD(Object, error, ObjectSlice) {
  // An error raised while another is being created ends here in a message box instead of
  // recursing.
  if (errorGuard) {
    ownerBox(kCannotRecover);
    return 0;
  }
  errorGuard = 1;
  VXWORD source = vxArg(args);
  VXWORD messageId = vxArg(args);
  ArgList values = vxArgRest(args);
  // With a null slot no error object is created and no box is shown.
  if (errorSlot && !kernel::storeNewError(errorSlot, reinterpret_cast<const char*>(source),
                                          static_cast<int32_t>(messageId), &values))
    ownerBox("Unable to allocate memory for error.");
  errorGuard = 0;
  return 0;
}

// The code, then its cause in words ("No space left on device").
VX_METHOD(Object, errorSystem, ObjectSlice) {
  char text[192];
  std::snprintf(text, sizeof text, "GetLastError returned %ld: %s",
                static_cast<long>(platform::GetLastError()), platform::lastErrorText());
  return vxSendMeth(errorSlot, object, "error", vxArg(args), VX_MSG_SYSTEM_ERROR, text);
}

VX_METHOD(Object, MethodNotFound, ObjectSlice) {
  VXWORD method = vxArg(args);
  vxSendMeth(errorSlot, object, "error", "Object", VX_MSG_UNIMPLEMENTED_METHOD, method,
             object->cls->name);
  return 0;
}

VX_METHOD(Object, respondsTo, ObjectSlice) {
  auto* name = reinterpret_cast<const char*>(vxArg(args));
  return vxFindMethod(nullptr, object->cls, name, 0) ? 1 : 0;
}

VX_METHOD(Object, getMethodPointer, ObjectSlice) {
  auto* name = reinterpret_cast<const char*>(vxArg(args));
  // Gives the address of the method's table row, not of its function, or 0 when none is found.
  return reinterpret_cast<VXWORD>(vxFindMethod(nullptr, object->cls, name, 0));
}

VX_METHOD(Object, isA, ObjectSlice) {
  auto* name = reinterpret_cast<const char*>(vxArg(args));
  if (!name) return 0;
  // Starts at the object's own class and climbs to the root, so ancestors match too; yes is -1
  // here, but 1 in respondsTo.
  for (ClassRecord* cls = object->cls; cls; cls = cls->parent)
    if (std::strcmp(cls->name, name) == 0) return -1;
  return 0;
}

VX_METHOD(Object, getFreeMem, ObjectSlice) {
  platform::MEMORYSTATUS status{};
  platform::GlobalMemoryStatus(&status);
  return static_cast<VXWORD>(status.dwAvailPhys);
}

VX_METHOD(Object, print, ObjectSlice) { return 0; }

VX_METHOD_TABLE(objectClassMethods, {"ClassMethodNotFound", 0, 2}, {"classInit", 0, 0},
                {"classTerm", 0, 0}, {"objectCreate", 0, 0}, {"objectDestroy", 0, 1});

VX_METHOD_TABLE(objectMethods, {"MethodNotFound", 0, 2}, {"error", 0, 3}, {"errorSystem", 0, 1},
                {"getFreeMem", 0, 0}, {"getMethodPointer", 0, 1}, {"isA", 0, 1}, {"objInit", 0, 0},
                {"objTerm", 0, 0}, {"print", 0, 0}, {"respondsTo", 0, 1});

VX_REGISTER(Object) {
  implObject =
      vxAddClass("Object", nullptr, sizeof(ObjectSlice), 0, &objectMethods, &objectClassMethods);
  return implObject;
}
