// Test: a component that exercises notification priorities. It subscribes
// and unsubscribes handlers on its "TestInt" property, then keeps three
// subscriptions: the property's OnStore to onStore, and its own event
// "PriTest" to lowPri (priority 5) and highPri (priority 10). Each handler
// shows a message box; lowPri also drops the highPri subscription, so a
// second firing of "PriTest" reaches lowPri alone.
#include <vexo/classdef.h>
#include <vexo/host.h>

#include "platform/platform.h"

namespace {
struct TestSlice {
  ObjectRecord* testInt;  // in the component's properties, which own it
};

ClassRecord* implTest = nullptr;

VXWORD show(const char* text) {
  vexo::platform::MessageBoxA(nullptr, text, "Foo", VX_MB_OK | VX_MB_SYSTEMMODAL);
  return 0;
}
}  // namespace

VX_METHOD(Test, objInit, TestSlice) {
  vxSendParentMethNA(errorSlot, implTest, object, "objInit", args);
  self->testInt = vxNewObject(errorSlot, "IntProp", 0, object, "TestInt", 0, 0);
  if (self->testInt && vxSendMeth(errorSlot, object, "addProperty", self->testInt) != 0) {
    vxDelObject(nullptr, self->testInt);
    self->testInt = nullptr;
  }
  if (self->testInt) {
    vxAddNotification(errorSlot, self->testInt, "OnStore", object, "lowPri", 5);
    vxAddNotification(errorSlot, self->testInt, "OnStore", object, "highPri", 10);
    vxDeleteNotification(errorSlot, self->testInt, "OnStore", object, "highPri");
    vxDeleteNotification(errorSlot, self->testInt, "OnStore", object, "lowPri");
    vxAddNotification(errorSlot, self->testInt, "OnStore", object, "onStore", 0);
  }
  vxAddNotification(errorSlot, object, "PriTest", object, "lowPri", 5);
  vxAddNotification(errorSlot, object, "PriTest", object, "highPri", 10);
  return 0;
}

VX_METHOD(Test, objTerm, TestSlice) {
  if (self->testInt) vxDeleteNotification(errorSlot, self->testInt, "OnStore", object, "onStore");
  vxDeleteNotification(errorSlot, object, "PriTest", object, "lowPri");
  self->testInt = nullptr;
  return vxSendParentMeth(errorSlot, implTest, object, "objTerm");
}

VX_METHOD(Test, onStore, TestSlice) { return show("Got Store!"); }

VX_METHOD(Test, lowPri, TestSlice) {
  show("Got LowPri!");
  vxDeleteNotification(errorSlot, object, "PriTest", object, "highPri");
  return 0;
}

VX_METHOD(Test, highPri, TestSlice) { return show("Got HighPri!"); }

VX_METHOD_TABLE(testMethods, {"highPri", 0, 0}, {"lowPri", 0, 0}, {"objInit", 0, 0},
                {"objTerm", 0, 0}, {"onStore", 0, 0});

VX_REGISTER(Test) {
  return vx::registerClass(&implTest, "Test", "Baron", sizeof(TestSlice), &testMethods, nullptr);
}
