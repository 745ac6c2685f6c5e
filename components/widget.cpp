// Widget: a technology module that shows and edits one property of another
// component. "WidgetSource" chooses the component: its link "MyTM" reaches
// the component's technology module through the "WidgetConnection" service.
// "PropName" then lists the component's properties that the subclass can
// show, and chooses the one to bind to: the target, to which the widget
// forwards the container's reads and writes (see widget_kinds.cpp).
//
// States: unlinked (no component, or it ended), linked but unbound, bound.
// Invariant: while a target is bound the widget listens to the target's
// OnTerm, so a property deleted under a living component unbinds the widget
// instead of leaving it a dangling target.
#include <vexo/classdef.h>
#include <vexo/components.h>

#include "platform/platform.h"

namespace {
using vexo::platform::memFree;
using vexo::platform::memStrdup;
using vx::discardErrors;
using vx::raise;

constexpr uint32_t kPropNameMode = 0x0102;  // string cookies, automatic adding

struct WidgetSlice {
  ObjectRecord* target;    // a property of the linked component, or null
  ObjectRecord* propName;  // in the widget's properties, which own it
};

ClassRecord* implWidget = nullptr;

bool slotIsEmpty(ObjectRecord** errorSlot) { return !errorSlot || !*errorSlot; }

// "Could not find property" naming "PropName" and the widget's class, when
// the slot holds no error yet; the binding's failure result.
VXWORD missingProperty(ObjectRecord** errorSlot, ObjectRecord* object) {
  if (slotIsEmpty(errorSlot))
    raise(errorSlot, object, implWidget, VX_MSG_PROPERTY_NOT_FOUND, "PropName", object->cls->name);
  return -1;
}

// A new property added to the widget, or null (nothing left behind).
ObjectRecord* added(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* property) {
  if (property && vxSendMeth(errorSlot, object, "addProperty", property) != 0) {
    vxDelObject(nullptr, property);
    return nullptr;
  }
  return property;
}

// "PropName" filled with the names of the component's properties that the
// widget accepts, its notifications held back meanwhile.
void listAcceptedProperties(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* propName,
                            ObjectRecord* link) {
  auto* properties = reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getProperties"));
  if (!properties) return;
  auto count = static_cast<int16_t>(vxSendMeth(errorSlot, properties, "getPropCount"));
  vx::NotificationsHeld held(propName);
  for (int16_t i = 0; i < count; ++i) {
    auto* property =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, properties, "getProperty", i));
    if (!property || vxSendMeth(errorSlot, object, "validateProperty", property) != 0) continue;
    VXWORD name = vxSendMeth(errorSlot, property, "getName");
    vxSendMeth(errorSlot, propName, "addEntry", name, name, 0);
  }
}
}  // namespace

VX_METHOD(Widget, objInit, WidgetSlice) {
  vxSendParentMethNA(errorSlot, implWidget, object, "objInit", args);
  *self = WidgetSlice{};
  added(errorSlot, object,
        vxNewObject(errorSlot, "SourceProperty", "MyTM", "WidgetConnection", object, "WidgetSource",
                    1, 0));
  ObjectRecord* propName = vxNewObject(errorSlot, "StrEnumProp", object, "PropName", 0, 0);
  if (!propName) return 0;
  if (vxAddNotification(errorSlot, propName, "OnStore", object, "OnPropertyNameChange", 1) < 0) {
    vxDelObject(nullptr, propName);
    return 0;
  }
  vxSendMeth(errorSlot, propName, "setMode", static_cast<VXWORD>(kPropNameMode));
  self->propName = added(errorSlot, object, propName);
  return 0;
}

// A widget still bound when it ends (its link could not tell it) leaves no
// subscription behind on the target.
VX_METHOD(Widget, objTerm, WidgetSlice) {
  if (self->target) vxSendMeth(errorSlot, object, "OnUnlinked");
  if (self->propName)
    vxDeleteNotification(errorSlot, self->propName, "OnStore", object, "OnPropertyNameChange");
  self->propName = nullptr;
  return vxSendParentMeth(errorSlot, implWidget, object, "objTerm");
}

VX_METHOD(Widget, FetchWidgetTargetObj, WidgetSlice) {
  return reinterpret_cast<VXWORD>(self->target);
}

// A new component: the list is refilled, and the widget binds again to the
// name it had when the new component has a property of that name.
VX_METHOD(Widget, OnLinked, WidgetSlice) {
  ObjectRecord* propName = self->propName;
  if (!propName) return missingProperty(errorSlot, object);
  ObjectRecord* empty = nullptr;  // an empty list has no value: no error
  auto* chosen = reinterpret_cast<const char*>(vxSendMeth(&empty, propName, "fetchData"));
  discardErrors(empty);
  char* previous = chosen ? memStrdup(chosen) : nullptr;
  vxSendMeth(errorSlot, propName, "resetContents");
  ObjectRecord* link = vx::findOwnProperty(object, "MyTM");
  if (!link) {
    memFree(previous);
    return missingProperty(errorSlot, object);
  }
  listAcceptedProperties(errorSlot, object, propName, link);
  if (previous) {
    ObjectRecord* absent = nullptr;
    if (vxSendMeth(&absent, propName, "findCookie", previous) != -1)
      vxSendMeth(errorSlot, propName, "storeData", previous);
    discardErrors(absent);
    memFree(previous);
  }
  vxSendMeth(errorSlot, object, "OnPropertyNameChange");
  return 0;
}

VX_METHOD(Widget, OnUnlinked, WidgetSlice) {
  if (ObjectRecord* target = self->target) {
    self->target = nullptr;
    vxDeleteNotification(errorSlot, target, "OnTerm", object, "OnUnlinked");
  }
  return 0;
}

// Lookups whose own errors would hide the binding's are made with slots of
// their own; what the binding reports is that the chosen property or its
// name is missing, unless the caller's slot already holds an error. The name
// is copied: a lookup through the link may link anew and refill the list.
VX_METHOD(Widget, OnPropertyNameChange, WidgetSlice) {
  if (self->target) vxSendMeth(errorSlot, object, "OnUnlinked");
  ObjectRecord* link = vx::findOwnProperty(object, "MyTM");
  if (!link || !self->propName) return missingProperty(errorSlot, object);
  ObjectRecord* lookup = nullptr;
  auto* chosen =
      reinterpret_cast<const char*>(vxSendMeth(&lookup, object, "fetchProperty", "PropName"));
  discardErrors(lookup);
  char* name = chosen ? memStrdup(chosen) : nullptr;
  if (!name) return missingProperty(errorSlot, object);
  auto* property =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&lookup, link, "findPropertyByName", name));
  discardErrors(lookup);
  if (!property && slotIsEmpty(errorSlot))
    raise(errorSlot, object, implWidget, VX_MSG_WIDGET_TARGET_NOT_FOUND, name);
  memFree(name);
  if (!property || vxSendMeth(errorSlot, object, "validateProperty", property) != 0) return -1;
  if (vxAddNotification(errorSlot, property, "OnTerm", object, "OnUnlinked", 0) < 0) return -1;
  self->target = property;
  vxSendMeth(errorSlot, object, "OnPropertyDataChanged");
  return 0;
}

VX_METHOD(Widget, OnPropertyDataChanged, WidgetSlice) {
  vxSendMeth(errorSlot, object, "fireEvent", static_cast<VXWORD>(WIDGET_EVENT_DATA_CHANGED));
  return 0;
}

VX_METHOD(Widget, validateProperty, WidgetSlice) {
  raise(errorSlot, object, implWidget, VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN, object->cls->name,
        "validateProperty");
  return -1;
}

VX_METHOD_TABLE(widgetMethods, {"FetchWidgetTargetObj", 0, 0}, {"OnLinked", 0, 0},
                {"OnPropertyDataChanged", 0, 0}, {"OnPropertyNameChange", 0, 0},
                {"OnUnlinked", 0, 0}, {"objInit", 0, 0}, {"objTerm", 0, 0},
                {"validateProperty", 0, 0});

VX_REGISTER(Widget) {
  return vx::registerClass(&implWidget, "Widget", "TM", sizeof(WidgetSlice), &widgetMethods,
                           nullptr);
}
