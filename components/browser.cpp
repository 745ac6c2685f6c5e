// Browser: a technology module that lets a developer look into the class
// table at run time. Its "ClassBrowser" chooses a class, its "MethodBrowser"
// then lists that class's own instance methods, and its "MethodBreak" sets
// or clears the break on the chosen method. Each choice moves the next list:
// a new class puts the method list on its first row, a new row rebinds the
// break.
#include <vexo/classdef.h>

namespace {
ClassRecord* implBrowser = nullptr;

// A new property added to the browser, or null when it could not be made or
// added (nothing is left behind).
ObjectRecord* addProperty(ObjectRecord** errorSlot, ObjectRecord* object, const char* className,
                          const char* name) {
  ObjectRecord* property = vxNewObject(errorSlot, className, object, name, 0, 0);
  if (property && vxSendMeth(errorSlot, object, "addProperty", property) != 0) {
    vxDelObject(nullptr, property);
    return nullptr;
  }
  return property;
}
}  // namespace

VX_METHOD(Browser, objInit, void) {
  vxSendParentMethNA(errorSlot, implBrowser, object, "objInit", args);
  if (ObjectRecord* classes = addProperty(errorSlot, object, "ClassBrowser", "ClassBrowser"))
    vxAddNotification(errorSlot, classes, "OnIndexChange", object, "OnClassChanged", 0);
  if (ObjectRecord* methods = addProperty(errorSlot, object, "MethodBrowser", "MethodBrowser")) {
    vxSendMeth(errorSlot, object, "OnClassChanged");
    vxAddNotification(errorSlot, methods, "OnIndexChange", object, "OnMethodChanged", 0);
  }
  if (addProperty(errorSlot, object, "MethBreak", "MethodBreak"))
    vxSendMeth(errorSlot, object, "OnMethodChanged");
  return 0;
}

VX_METHOD(Browser, objTerm, void) {
  return vxSendParentMeth(errorSlot, implBrowser, object, "objTerm");
}

VX_METHOD(Browser, OnClassChanged, void) {
  ObjectRecord* classes = vx::findOwnProperty(object, "ClassBrowser");
  ObjectRecord* methods = vx::findOwnProperty(object, "MethodBrowser");
  if (!classes || !methods) return 0;
  vxSendMeth(errorSlot, methods, "setClass", vxSendMeth(errorSlot, classes, "fetchData"));
  vxSendMeth(errorSlot, methods, "setIndex", 0);
  return 0;
}

VX_METHOD(Browser, OnMethodChanged, void) {
  ObjectRecord* methods = vx::findOwnProperty(object, "MethodBrowser");
  ObjectRecord* breaks = vx::findOwnProperty(object, "MethodBreak");
  if (!methods || !breaks) return 0;
  vxSendMeth(errorSlot, breaks, "setMethod", vxSendMeth(errorSlot, methods, "getMethod"));
  return 0;
}

VX_METHOD_TABLE(browserMethods, {"OnClassChanged", 0, 0}, {"OnMethodChanged", 0, 0},
                {"objInit", 0, 0}, {"objTerm", 0, 0});

VX_REGISTER(Browser) {
  return vx::registerClass(&implBrowser, "Browser", "TM", 0, &browserMethods, nullptr);
}
