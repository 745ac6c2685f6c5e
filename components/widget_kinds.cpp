// The widgets for each kind of property: WidgetBool (a check box, for a
// BoolProp), WidgetEdit (a text field, for any property with a text form)
// and WidgetList (a list, for a StrListProp or StrEnumProp). Each accepts
// only bindable properties of its kind, forwards the container's reads and
// writes to the bound target when the target allows them, and listens to
// the target's notifications while bound.
#include <span>

#include <vexo/classdef.h>
#include <vexo/components.h>
#include <vexo/properties.h>

namespace {
using vx::objectArg;
using vx::raise;

// Pairs a notification of the target with the name of the widget method it calls. bind and unbind
// walk the same array, so what one adds the other removes.
struct Subscription {
  const char* event;
  const char* handler;
};

// Shared by WidgetBool and WidgetEdit. Widget already supplies OnPropertyDataChanged, which fires
// WIDGET_EVENT_DATA_CHANGED, so neither class has a handler of its own.
constexpr Subscription kStores[] = {{"OnStore", "OnPropertyDataChanged"}};
// The two notifications end in different container events: OnTableChange in
// WIDGET_EVENT_DATA_CHANGED through Widget's handler, OnIndexChange in WIDGET_EVENT_INDEX_CHANGED
// through OnIndexChanged below.
constexpr Subscription kListChanges[] = {{"OnTableChange", "OnPropertyDataChanged"},
                                         {"OnIndexChange", "OnIndexChanged"}};

// Filled in at registration. Parent sends name the class whose method is running rather than the
// object's own class, so the lookup still moves up to Widget when the object belongs to a
// subclass.
ClassRecord* implWidgetBool = nullptr;
ClassRecord* implWidgetEdit = nullptr;
ClassRecord* implWidgetList = nullptr;

// Asks by message because the target is kept in Widget's slice, while these classes have no data
// of their own. Null while the widget is unbound.
ObjectRecord* targetOf(ObjectRecord** errorSlot, ObjectRecord* object) {
  return reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, object, "FetchWidgetTargetObj"));
}

// The target when it allows the direction (`flag`); else "unimplemented
// method" naming the method and the widget's class, and null.
ObjectRecord* allowingTarget(ObjectRecord** errorSlot, ObjectRecord* object,
                             const ClassRecord* implClass, const char* method, uint16_t flag) {
  ObjectRecord* target = targetOf(errorSlot, object);
  if (target && (target->flags & flag)) return target;
  raise(errorSlot, object, implClass, VX_MSG_UNIMPLEMENTED_METHOD, method, object->cls->name);
  return nullptr;
}

// The same method with the same arguments, sent to the target; -1 when it
// is not allowed.
VXWORD toTarget(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
                const char* method, uint16_t flag, ArgList* args) {
  // The argument list goes on unread: taking a value from it first would advance it, and the
  // target would miss that argument.
  ObjectRecord* target = allowingTarget(errorSlot, object, implClass, method, flag);
  return target ? vxSendMethNA(errorSlot, target, method, args) : -1;
}

// 0 for a bindable property of the kind; -1 for none (quietly) or any other
// (the validation error, with the expected kind and the class found).
template <class Fits>
VXWORD validate(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
                ArgList* args, Fits fits, const char* expected) {
  ObjectRecord* property = objectArg(args);
  if (!property) return -1;
  if (fits(property) && (property->flags & PROP_BINDABLE)) return 0;
  raise(errorSlot, object, implClass, VX_MSG_WIDGET_PROPERTY_CLASS_MISMATCH, expected,
        property->cls->name);
  return -1;
}

bool answers(ObjectRecord** errorSlot, ObjectRecord* property, const char* method,
             const char* argument) {
  return vxSendMeth(errorSlot, property, method, argument) != 0;
}

// Widget's binding, then the subscriptions to the target: the last
// subscription's result, or -1 without a target.
VXWORD bind(ObjectRecord** errorSlot, ObjectRecord* object, ClassRecord* implClass,
            std::span<const Subscription> subscriptions) {
  // Comes first because Widget sets the target here. If an old one is still bound, Widget sends
  // OnUnlinked to the object, which reaches unbind and drops the old subscriptions before the
  // target changes. The result is not used: whether binding worked shows in the target read next.
  vxSendParentMeth(errorSlot, implClass, object, "OnPropertyNameChange");
  ObjectRecord* target = targetOf(errorSlot, object);
  if (!target) return -1;
  VXWORD result = -1;
  for (const Subscription& s : subscriptions) {
    result = vxAddNotification(errorSlot, target, s.event, object, s.handler, 0);
    // Stopping keeps the negative result, which a later successful subscription would otherwise
    // overwrite.
    if (result < 0) break;
  }
  return result;
}

// The subscriptions are dropped (a failure is reported, and unbinding goes
// on), then Widget's unbinding.
VXWORD unbind(ObjectRecord** errorSlot, ObjectRecord* object, ClassRecord* implClass,
              std::span<const Subscription> subscriptions) {
  if (ObjectRecord* target = targetOf(errorSlot, object))
    for (const Subscription& s : subscriptions)
      if (vxDeleteNotification(errorSlot, target, s.event, object, s.handler) < 0)
        raise(errorSlot, object, implClass, VX_MSG_BAD_NOTIFICATION_DELETION);
  vxSendParentMeth(errorSlot, implClass, object, "OnUnlinked");
  return 0;
}
}  // namespace

// ---- WidgetBool ----

VX_METHOD_NODATA(WidgetBool, storeData) {
  return toTarget(errorSlot, object, implWidgetBool, "storeData", PROP_WRITABLE, args);
}
VX_METHOD_NODATA(WidgetBool, fetchData) {
  return toTarget(errorSlot, object, implWidgetBool, "fetchData", PROP_READABLE, args);
}
VX_METHOD_NODATA(WidgetBool, validateProperty) {
  return validate(
      errorSlot, object, implWidgetBool, args,
      [&](ObjectRecord* p) { return answers(errorSlot, p, "isA", "BoolProp"); }, "BoolProp");
}
VX_METHOD_NODATA(WidgetBool, OnPropertyNameChange) {
  return bind(errorSlot, object, implWidgetBool, kStores);
}
VX_METHOD_NODATA(WidgetBool, OnUnlinked) {
  return unbind(errorSlot, object, implWidgetBool, kStores);
}

VX_METHOD_TABLE(widgetBoolMethods, {"OnPropertyNameChange", VX_METHOD_NODATA, 0},
                {"OnUnlinked", VX_METHOD_NODATA, 0}, {"fetchData", VX_METHOD_NODATA, 0},
                {"storeData", VX_METHOD_NODATA, 1}, {"validateProperty", VX_METHOD_NODATA, 1});

VX_REGISTER(WidgetBool) {
  return vx::registerClass(&implWidgetBool, "WidgetBool", "Widget", 0, &widgetBoolMethods, nullptr);
}

// ---- WidgetEdit ----

VX_METHOD(WidgetEdit, storeFromString, void) {
  return toTarget(errorSlot, object, implWidgetEdit, "storeFromString", PROP_WRITABLE, args);
}
VX_METHOD(WidgetEdit, fetchAsString, void) {
  return toTarget(errorSlot, object, implWidgetEdit, "fetchAsString", PROP_READABLE, args);
}
VX_METHOD(WidgetEdit, validateProperty, void) {
  return validate(
      errorSlot, object, implWidgetEdit, args,
      [&](ObjectRecord* p) { return answers(errorSlot, p, "respondsTo", "fetchAsString"); },
      "asString");
}
VX_METHOD(WidgetEdit, OnPropertyNameChange, void) {
  return bind(errorSlot, object, implWidgetEdit, kStores);
}
VX_METHOD(WidgetEdit, OnUnlinked, void) {
  return unbind(errorSlot, object, implWidgetEdit, kStores);
}

VX_METHOD_TABLE(widgetEditMethods, {"OnPropertyNameChange", 0, 0}, {"OnUnlinked", 0, 0},
                {"fetchAsString", 0, 0}, {"storeFromString", 0, 1}, {"validateProperty", 0, 1});

VX_REGISTER(WidgetEdit) {
  return vx::registerClass(&implWidgetEdit, "WidgetEdit", "Widget", 0, &widgetEditMethods, nullptr);
}

// ---- WidgetList ----

VX_METHOD_NODATA(WidgetList, objInit) {
  vxSendParentMethNA(errorSlot, implWidgetList, object, "objInit", args);
  ObjectRecord* clicks = vxNewObject(errorSlot, "IntProp", 0, object, "NbrClicks", 1, 0);
  // A nonzero result means the property was not added and still belongs to this method, so it is
  // deleted. Once added, it belongs to the widget's properties. Either way initialization goes on,
  // so NbrClicks may be absent.
  if (clicks && vxSendMeth(errorSlot, object, "addProperty", clicks) != 0)
    vxDelObject(nullptr, clicks);
  return 0;
}

VX_METHOD_NODATA(WidgetList, setCurIndex) {
  ObjectRecord* target =
      allowingTarget(errorSlot, object, implWidgetList, "setCurIndex", PROP_WRITABLE);
  return target ? vxSendMeth(errorSlot, target, "setCurIndex", static_cast<int16_t>(vxArg(args)))
                : -1;
}
VX_METHOD_NODATA(WidgetList, storeData) {
  return toTarget(errorSlot, object, implWidgetList, "storeData", PROP_WRITABLE, args);
}
VX_METHOD_NODATA(WidgetList, getCurIndex) {
  return toTarget(errorSlot, object, implWidgetList, "getCurIndex", PROP_READABLE, args);
}
VX_METHOD_NODATA(WidgetList, getCount) {
  return toTarget(errorSlot, object, implWidgetList, "getCount", PROP_READABLE, args);
}
VX_METHOD_NODATA(WidgetList, getIndexedString) {
  return toTarget(errorSlot, object, implWidgetList, "getIndexedString", PROP_READABLE, args);
}
VX_METHOD_NODATA(WidgetList, validateProperty) {
  return validate(
      errorSlot, object, implWidgetList, args,
      [&](ObjectRecord* p) {
        return answers(errorSlot, p, "isA", "StrListProp") ||
               answers(errorSlot, p, "isA", "StrEnumProp");
      },
      "StrListProp or StrEnumProp");
}
VX_METHOD_NODATA(WidgetList, OnPropertyNameChange) {
  return bind(errorSlot, object, implWidgetList, kListChanges);
}
VX_METHOD_NODATA(WidgetList, OnUnlinked) {
  return unbind(errorSlot, object, implWidgetList, kListChanges);
}
VX_METHOD_NODATA(WidgetList, OnIndexChanged) {
  vxSendMeth(errorSlot, object, "fireEvent", static_cast<VXWORD>(WIDGET_EVENT_INDEX_CHANGED));
  return 0;
}

VX_METHOD_TABLE(widgetListMethods, {"OnIndexChanged", VX_METHOD_NODATA, 0},
                {"OnPropertyNameChange", VX_METHOD_NODATA, 0}, {"OnUnlinked", VX_METHOD_NODATA, 0},
                {"getCount", VX_METHOD_NODATA, 0}, {"getCurIndex", VX_METHOD_NODATA, 0},
                {"getIndexedString", VX_METHOD_NODATA, 1}, {"objInit", VX_METHOD_NODATA, 0},
                {"setCurIndex", VX_METHOD_NODATA, 1}, {"storeData", VX_METHOD_NODATA, 1},
                {"validateProperty", VX_METHOD_NODATA, 1});

VX_REGISTER(WidgetList) {
  return vx::registerClass(&implWidgetList, "WidgetList", "Widget", 0, &widgetListMethods, nullptr);
}
