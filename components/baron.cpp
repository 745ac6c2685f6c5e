// Baron: the base class of every component. It owns the component's property
// collection and, from the first service offered, its service collection;
// it gives access to properties by name and runs the version check of each
// component class once, for the class's first object.
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/classlocation.h>
#include <vexo/components.h>
#include <vexo/properties.h>
#include <vexo/version.h>

#include "components/report.h"
#include "components/versioning.h"
#include "kernel/sites.h"

namespace {
using vexo::components::newestError;
using vexo::components::raiseUnlessReported;
using vx::isEmpty;
using vx::objectArg;
using vx::textArg;

// Either pointer can be null: properties when its creation failed or objTerm has detached it,
// services until the first addService. The methods below test the pointer before they send to it.
struct BaronSlice {
  ObjectRecord* properties;
  ObjectRecord* services;
};

// Parent sends and error reports name this record, not object->cls, which may belong to a subclass
// such as Test.
ClassRecord* implBaron = nullptr;

using vx::raise;

// VX_MSG_NULL_PROPERTY_NAME for a missing name, VX_MSG_EMPTY_COLLECTION
// without a collection; true when both are there.
bool canLookUp(ObjectRecord** errorSlot, ObjectRecord* object, const BaronSlice* self,
               const char* name) {
  if (isEmpty(name)) {
    raise(errorSlot, object, implBaron, VX_MSG_NULL_PROPERTY_NAME);
    return false;
  }
  if (!self->properties) {
    raise(errorSlot, object, implBaron, VX_MSG_EMPTY_COLLECTION);
    return false;
  }
  return true;
}

// The collection's lookup; an unknown name leaves its VX_MSG_PROPERTY_NOT_FOUND in the
// slot.
ObjectRecord* propertyNamed(ObjectRecord** errorSlot, const BaronSlice* self, const char* name) {
  return reinterpret_cast<ObjectRecord*>(
      vxSendMeth(errorSlot, self->properties, "getPropByName", name));
}

bool isDisabled(const ObjectRecord* property) { return property->flags & PROP_DISABLED; }

// The lookup goes straight to the collection, not through findPropertyByName: that one refuses a
// disabled property, so enabling could never reach it.
VXWORD setPropertyDisabled(ObjectRecord** errorSlot, ObjectRecord* object, BaronSlice* self,
                           const char* name, bool disabled) {
  if (!canLookUp(errorSlot, object, self, name)) return 0;
  if (ObjectRecord* property = propertyNamed(errorSlot, self, name)) {
    // Just the one bit changes; the cast brings the complement, computed as int, back to the width
    // of the flags word.
    if (disabled)
      property->flags |= PROP_DISABLED;
    else
      property->flags &= static_cast<uint16_t>(~PROP_DISABLED);
  }
  return 0;
}

// The row belongs to the class that declares the method: every class that
// inherits it is affected.
VXWORD setMethodDisabled(ObjectRecord* object, const char* name, bool disabled) {
  // A null name is ignored without an error, and so is an unknown one, since the lookup gets no
  // error slot.
  if (!name) return 0;
  if (MethodEntry* row = vxFindMethod(nullptr, object->cls, name, 0)) {
    if (disabled)
      row->flags |= VX_METHOD_DISABLED;
    else
      row->flags &= static_cast<uint16_t>(~VX_METHOD_DISABLED);
    // Announced after the row carries its new flag; a name that finds no row announces nothing.
    vxMethodsChanged();
  }
  return 0;
}

// The module whose versions a check compares: a TM's own, else its TM's,
// else its own.
VXMODULE versionedModule(ObjectRecord** errorSlot, ObjectRecord* object) {
  auto moduleOf = [&](ObjectRecord* component) {
    return reinterpret_cast<VXMODULE>(vxSendMeth(errorSlot, component, "getModuleInstance"));
  };
  if (vxSendMeth(errorSlot, object, "isA", "TM")) return moduleOf(object);
  VXMODULE module = nullptr;
  if (vxSendMeth(errorSlot, object, "respondsTo", "getTM"))
    if (auto* tm = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getTM")))
      module = moduleOf(tm);
  return module ? module : moduleOf(object);
}
}  // namespace

VX_METHOD(Baron, objInit, BaronSlice) {
  vxSendParentMethNA(errorSlot, implBaron, object, "objInit", args);
  // Taken before the creation, so that raiseUnlessReported can tell an error left by the failed
  // creation from one that was already in the slot.
  ObjectRecord* before = newestError(errorSlot);
  self->properties = vxNewObject(errorSlot, "CollectProp", 1, object, nullptr, 0, 0);
  // Initialization goes on without the collection; later property calls then find a null pointer
  // and raise their own error.
  if (!self->properties) raiseUnlessReported(errorSlot, before, object, implBaron);
  self->services = nullptr;
  ClassRecord* cls = object->cls;
  // The flag sits in the record of the object's actual class. A second Test object returns here,
  // while the first object of another component class still runs that class's check.
  if (cls->flags & CLASS_VERSION_CHECKED) return 0;
  // OnFirstUse wins; OnStartUp is read only when it is 0. With OnFirstUse 0 and OnStartUp 2 the
  // call is checkVersionAPI(0, 2); with both 0 there is no check.
  if (int32_t level = vexo::components::versionSetting("VersionChecking\\OnFirstUse"))
    vxSendMeth(errorSlot, object, "checkVersionAPI", 1, level);
  else if ((level = vexo::components::versionSetting("VersionChecking\\OnStartUp")))
    vxSendMeth(errorSlot, object, "checkVersionAPI", 0, level);
  // Set whatever the check answered, and also when both settings are 0, so a later object does not
  // repeat it.
  cls->flags |= CLASS_VERSION_CHECKED;
  return 0;
}

// Services leave the registry before OnTerm, and the properties are still
// there while its handlers run.
VX_METHOD(Baron, objTerm, BaronSlice) {
  // The field is cleared before the deletion, so a call that comes back to this component
  // meanwhile, such as changeFQN, finds null and not a half-deleted collection. Errors of this
  // deletion are not passed on.
  if (ObjectRecord* services = self->services) {
    self->services = nullptr;
    vxDelObject(nullptr, services);
  }
  vxFireNotification(errorSlot, object, "OnTerm");
  if (ObjectRecord* properties = self->properties) {
    self->properties = nullptr;
    vxDelObject(errorSlot, properties);
  }
  return vxSendParentMeth(errorSlot, implBaron, object, "objTerm");
}

// Hands out the component's own collection, not a copy; objTerm deletes it, so the caller must
// not.
VX_METHOD(Baron, getProperties, BaronSlice) { return reinterpret_cast<VXWORD>(self->properties); }

VX_METHOD(Baron, addProperty, BaronSlice) {
  if (!self->properties) {
    raise(errorSlot, object, implBaron, VX_MSG_EMPTY_COLLECTION);
    return -1;
  }
  return vxSendMeth(errorSlot, self->properties, "addProperty", vxArg(args));
}

VX_METHOD(Baron, delProperty, BaronSlice) {
  if (!self->properties) {
    raise(errorSlot, object, implBaron, VX_MSG_EMPTY_COLLECTION);
    return 0;
  }
  return vxSendMeth(errorSlot, self->properties, "delProperty", vxArg(args));
}

VX_METHOD(Baron, findPropertyByName, BaronSlice) {
  const char* name = textArg(args);
  if (!canLookUp(errorSlot, object, self, name)) return 0;
  ObjectRecord* property = propertyNamed(errorSlot, self, name);
  if (property && isDisabled(property)) {
    raise(errorSlot, object, implBaron, VX_MSG_PROPERTY_DISABLED, name);
    return 0;
  }
  return reinterpret_cast<VXWORD>(property);
}

// The name is not checked here: the collection's lookup reports it.
VX_METHOD(Baron, storeProperty, BaronSlice) {
  const char* name = textArg(args);
  VXWORD value = vxArg(args);
  if (!self->properties) {
    raise(errorSlot, object, implBaron, VX_MSG_EMPTY_COLLECTION);
    return 0;
  }
  ObjectRecord* property = propertyNamed(errorSlot, self, name);
  if (!property) return 0;
  if (isDisabled(property))
    raise(errorSlot, object, implBaron, VX_MSG_PROPERTY_DISABLED, name);
  else
    vxSendMeth(errorSlot, property, "storeData", value);
  return 0;
}

// A disabled property can still be read.
VX_METHOD(Baron, fetchProperty, BaronSlice) {
  const char* name = textArg(args);
  if (!self->properties) {
    raise(errorSlot, object, implBaron, VX_MSG_EMPTY_COLLECTION);
    return 0;
  }
  ObjectRecord* property = propertyNamed(errorSlot, self, name);
  return property ? vxSendMeth(errorSlot, property, "fetchData") : 0;
}

VX_METHOD(Baron, disableProperty, BaronSlice) {
  return setPropertyDisabled(errorSlot, object, self, textArg(args), true);
}
VX_METHOD(Baron, enableProperty, BaronSlice) {
  return setPropertyDisabled(errorSlot, object, self, textArg(args), false);
}
VX_METHOD(Baron, disableMethod, BaronSlice) {
  return setMethodDisabled(object, textArg(args), true);
}
VX_METHOD(Baron, enableMethod, BaronSlice) {
  return setMethodDisabled(object, textArg(args), false);
}

// The collection writes the whole record. Without one nothing is written and no error is raised;
// unpersist likewise reads nothing then.
VX_METHOD(Baron, persist, BaronSlice) {
  if (self->properties) vxSendMeth(errorSlot, self->properties, "writeToStream", vxArg(args));
  return 0;
}

VX_METHOD(Baron, unpersist, BaronSlice) {
  if (self->properties) vxSendMeth(errorSlot, self->properties, "readFromStream", vxArg(args));
  return 0;
}

VX_METHOD(Baron, addService, BaronSlice) {
  // If the creation fails the field stays null, so the next addService tries again.
  if (!self->services) self->services = vxNewObject(errorSlot, "ServColl");
  if (!self->services) return 0;
  // The argument list is still unread here, so the collection receives all four arguments as they
  // came.
  vxSendMethNA(errorSlot, self->services, "addService", args);
  return 0;
}

VX_METHOD(Baron, changeFQN, BaronSlice) {
  if (self->services) vxSendMethNA(errorSlot, self->services, "changeProviderFQN", args);
  return 0;
}

VX_METHOD(Baron, OnDisplayNameChanged, BaronSlice) {
  if (self->services) vxSendMeth(errorSlot, self->services, "OnDisplayNameChanged");
  return 0;
}

// The name of the object's actual class, so a subclass needs no override. The text belongs to the
// class record.
VX_METHOD(Baron, getName, BaronSlice) { return reinterpret_cast<VXWORD>(object->cls->name); }

// Only properties of the class SourceProperty itself, not of its subclasses.
VX_METHOD(Baron, setSinkFQNOnSourceProperties, BaronSlice) {
  VXWORD fqn = vxArg(args);
  auto* properties =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "getProperties"));
  if (!properties) return 0;
  auto count = static_cast<int16_t>(vxSendMeth(errorSlot, properties, "getPropCount"));
  for (int16_t i = 0; i < count; ++i) {
    auto* property =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, properties, "getProperty", i));
    if (property && std::strcmp(property->cls->name, "SourceProperty") == 0)
      vxSendMeth(errorSlot, property, "setSinkFQN", fqn);
  }
  return 0;
}

// Defaults that do nothing, so a component without work for an event or registration step need not
// define it.
VX_METHOD(Baron, OnLinked, BaronSlice) { return 0; }
VX_METHOD(Baron, OnUnlinked, BaronSlice) { return 0; }
VX_METHOD(Baron, registerProperties, BaronSlice) { return 0; }
VX_METHOD(Baron, unregisterProperties, BaronSlice) { return 0; }
// With this default and no module from a TM, checkVersionAPI ends with -99.
VX_METHOD(Baron, getModuleInstance, BaronSlice) { return 0; }

// The level serves only as a switch and is not passed on: 0 ends the check with 0. Otherwise the
// answer is -99 when no module is found, or the result of vxCheckVersionAPI.
VX_METHOD(Baron, checkVersionAPI, BaronSlice) {
  auto firstUse = static_cast<int16_t>(vxArg(args));
  auto level = static_cast<int16_t>(vxArg(args));
  if (level == 0) return 0;
  VXMODULE module = versionedModule(errorSlot, object);
  if (!module) return -99;
  auto verbosity =
      static_cast<int16_t>(vexo::components::versionSetting("VersionReporting\\VerbosityLevel"));
  // The buffer starts zeroed and the call is offered 1023 of its 1024 bytes, so the last byte
  // stays as terminator.
  char fileName[1024] = "";
  VexoClassLocationGet4(object->cls->name, fileName, sizeof fileName - 1);
  return vxCheckVersionAPI(module, fileName, firstUse, verbosity);
}

VX_METHOD(Baron, getVexoVersion, BaronSlice) {
  uint16_t* parts[4];
  for (uint16_t*& part : parts) part = reinterpret_cast<uint16_t*>(vxArg(args));
  for (uint16_t* part : parts) {
    if (!part) {
      raise(errorSlot, object, implBaron, VX_MSG_INVALID_INPUT);
      return 0;
    }
  }
  for (uint16_t* part : parts) *part = 0;
  uint16_t version[4] = {};
  if (!vxGetInstanceVersion(vxGetVEXOInstance(), version)) return 0;
  for (int i = 0; i < 4; ++i) *parts[i] = version[i];
  return 1;
}

VX_METHOD_TABLE(baronMethods, {"OnDisplayNameChanged", 0, 0}, {"OnLinked", 0, 1},
                {"OnUnlinked", 0, 1}, {"addProperty", 0, 1}, {"addService", 0, 4},
                {"changeFQN", 0, 2}, {"checkVersionAPI", 0, 2}, {"delProperty", 0, 1},
                {"disableMethod", 0, 1}, {"disableProperty", 0, 1}, {"enableMethod", 0, 1},
                {"enableProperty", 0, 1}, {"fetchProperty", 0, 1}, {"findPropertyByName", 0, 1},
                {"getModuleInstance", 0, 0}, {"getName", 0, 0}, {"getProperties", 0, 0},
                {"getVexoVersion", 0, 4}, {"objInit", 0, 0}, {"objTerm", 0, 0}, {"persist", 0, 1},
                {"registerProperties", 0, 1}, {"setSinkFQNOnSourceProperties", 0, 1},
                {"storeProperty", 0, 2}, {"unpersist", 0, 1}, {"unregisterProperties", 0, 1});

// Fills implBaron, which the methods need for parent sends, and reserves a BaronSlice in each
// object.
VX_REGISTER(Baron) {
  return vx::registerClass(&implBaron, "Baron", "Object", sizeof(BaronSlice), &baronMethods,
                           nullptr);
}
