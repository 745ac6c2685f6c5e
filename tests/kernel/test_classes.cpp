/*
 * Defines small classes for the kernel tests to create and send to: a counter, a subclass that
 * reaches it by parent sends, a listener that logs its calls, and two whose registration is
 * incomplete. Most registrations store the class record in an `impl` pointer, which parent sends
 * and the listener's slice lookup then depend on. What the tests examine afterwards collects in
 * `calls` and `counterTerms`; nothing here resets either, so a test has to start from a known
 * state itself.
 */
#include "kernel/test_classes.h"

#include <vexo/classdef.h>

namespace vexo::test {
std::vector<std::string> calls;
// Also rises when a SubCounter ends, because that class has no objTerm of its own.
int counterTerms = 0;
}  // namespace vexo::test

namespace {
struct CounterSlice {
  VXWORD value;
};
struct ListenerSlice {
  VXWORD id;
  VXWORD answer;  // what terminable handlers return
};

ClassRecord* implCounter = nullptr;
ClassRecord* implSubCounter = nullptr;
ClassRecord* implListener = nullptr;
ClassRecord* implOrphan = nullptr;

// A plain function gets no `self`, so it finds the slice by adding the class's offset to the
// object's data. It reads two words from `args`, which must arrive as notifier, then event, and
// the event must not be null. Listener 3 hearing "Go" in onEvent gives "3:onEvent:Go".
void record(ObjectRecord* listener, const char* method, ArgList* args) {
  auto* slice = reinterpret_cast<ListenerSlice*>(static_cast<char*>(listener->data) +
                                                 implListener->instanceOffset);
  vxArg(args);  // the notifier
  auto* event = reinterpret_cast<const char*>(vxArg(args));
  vexo::test::calls.push_back(std::to_string(slice->id) + ":" + method + ":" + event);
}
}  // namespace

VX_METHOD(Counter, objInit, CounterSlice) {
  self->value = vxArg(args);
  // The first word is used up here; the parent's objInit sees just the words after it.
  ArgList rest = vxArgRest(args);
  return vxSendParentMethNA(errorSlot, implCounter, object, "objInit", &rest);
}
VX_METHOD(Counter, objTerm, CounterSlice) {
  ++vexo::test::counterTerms;
  return vxSendParentMeth(errorSlot, implCounter, object, "objTerm");
}
VX_METHOD(Counter, add, CounterSlice) { return self->value += vxArg(args); }
VX_METHOD(Counter, get, CounterSlice) { return self->value; }
VX_METHOD_NODATA(Counter, selfPointer) { return reinterpret_cast<VXWORD>(object); }

VX_METHOD_TABLE(counterMethods, {"add", 0, 1}, {"get", 0, 0}, {"objInit", 0, 1}, {"objTerm", 0, 0},
                {"selfPointer", VX_METHOD_NODATA, 0});

VX_REGISTER(Counter) {
  return vx::registerClass(&implCounter, "Counter", "Object", sizeof(CounterSlice), &counterMethods,
                           nullptr);
}

// With a value of 5, add(3) sends 6 to Counter's add and returns 11. Passing implSubCounter makes
// the search start above this class; the object's own add would call itself without end.
VX_METHOD(SubCounter, add, CounterSlice) {
  VXWORD n = vxArg(args);
  return vxSendParentMeth(errorSlot, implSubCounter, object, "add", 2 * n);
}
VX_METHOD(SubCounter, parentUnknown, CounterSlice) {
  return vxSendParentMeth(errorSlot, implSubCounter, object, "noSuchMethod", 1);
}
// Returns the class record it was called on, so a caller can compare it.
VX_CLASS_METHOD(SubCounter, describe) { return reinterpret_cast<VXWORD>(klass); }

VX_METHOD_TABLE(subCounterMethods, {"add", 0, 1}, {"parentUnknown", 0, 0});
VX_METHOD_TABLE(subCounterClassMethods, {"describe", 0, 0});

VX_REGISTER(SubCounter) {
  return vx::registerClass(&implSubCounter, "SubCounter", "Counter", 0, &subCounterMethods,
                           &subCounterClassMethods);
}

VX_METHOD(Listener, objInit, ListenerSlice) {
  self->id = vxArg(args);
  self->answer = vxArg(args);
  return 0;
}
VX_METHOD(Listener, onEvent, ListenerSlice) {
  record(object, "onEvent", args);
  return self->answer;
}
VX_METHOD(Listener, onOther, ListenerSlice) {
  record(object, "onOther", args);
  return self->answer;
}

VX_METHOD_TABLE(listenerMethods, {"objInit", 0, 2}, {"onEvent", 0, 0}, {"onOther", 0, 0});

VX_REGISTER(Listener) {
  return vx::registerClass(&implListener, "Listener", "Object", sizeof(ListenerSlice),
                           &listenerMethods, nullptr);
}

// A class whose parent was never registered: its chain has no MethodNotFound.
VX_METHOD(Orphan, get, CounterSlice) { return 7; }
VX_METHOD_TABLE(orphanMethods, {"get", 0, 0});
VX_REGISTER(Orphan) {
  implOrphan =
      vxAddClass("Orphan", "NeverRegistered", sizeof(CounterSlice), 0, &orphanMethods, nullptr);
  return implOrphan;
}

// Lacks the procedure for its row "missing".
VX_METHOD_TABLE(brokenMethods, {"missing", 0, 0});
// The record is returned without being stored, unlike in the other registrations here.
VX_REGISTER(Broken) { return vxAddClass("Broken", nullptr, 0, 0, &brokenMethods, nullptr); }

namespace vexo::test {
ClassRecord* counterClass() { return vxRegisterClass("Counter"); }
ClassRecord* subCounterClass() { return vxRegisterClass("SubCounter"); }
}  // namespace vexo::test
