/*
 * Provides the classes the property tests use as listeners and as failing partners, along with the
 * log and counter they report to. A Watcher is created with one answer word; a notification
 * reaches one of its handlers, which records the call, stores the answer into the notifier or uses
 * it for a lookup. The tests then read the recorded calls through heard(). Log and counter are
 * shared by the whole process and the methods here only add to them, so a count is meaningful only
 * from a known starting state.
 */
#include "properties/props_support.h"

#include "support/kernel_fixture.h"

#include <vexo/classdef.h>

namespace vexo::test {
std::vector<Heard>& heard() {
  static std::vector<Heard> log;
  return log;
}
ObjectRecord* newWatcher(VXWORD answer) { return vxNewObject(nullptr, "Watcher", answer); }
int& tripwireCreations() {
  static int count = 0;
  return count;
}
}  // namespace vexo::test

namespace {
// One untyped word: hear returns it to the notifier, storeAnswer stores it, and searchAnswer takes
// it for an object's address, so it must suit the handler that is attached.
struct WatcherSlice {
  VXWORD answer;
};
ClassRecord* implWatcher = nullptr;
}  // namespace

VX_METHOD(Watcher, objInit, WatcherSlice) {
  self->answer = vxArg(args);
  return 0;
}

VX_METHOD(Watcher, hear, WatcherSlice) {
  vxArg(args);  // the notifier
  // Arguments are consumed in order: the notifier must be taken off first, or its address would be
  // read as the event's name.
  vexo::test::Heard entry{reinterpret_cast<const char*>(vxArg(args)), {}};
  while (vxArgsLeft(args)) entry.words.push_back(vxArg(args));
  vexo::test::heard().push_back(entry);
  return self->answer;
}

VX_METHOD(Watcher, storeAnswer, WatcherSlice) {
  auto* notifier = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return vxSendMeth(errorSlot, notifier, "storeData", self->answer);
}

namespace {
// The component side of UniProp exchangeData: records the call.
void recordCall(const char* method, ArgList* args) {
  // Nothing is skipped here, since these methods are called directly and have no notifier or event
  // in front of their arguments.
  vexo::test::Heard entry{method, {}};
  while (vxArgsLeft(args)) entry.words.push_back(vxArg(args));
  vexo::test::heard().push_back(entry);
}
}  // namespace
VX_METHOD(Watcher, setCurIndex, WatcherSlice) {
  recordCall("setCurIndex", args);
  return 0;
}
VX_METHOD(Watcher, storeProperty, WatcherSlice) {
  recordCall("storeProperty", args);
  return 0;
}

// A rename handler that looks the new name up in the collection `answer`.
VX_METHOD(Watcher, searchAnswer, WatcherSlice) {
  vxArg(args);  // the notifier
  vxArg(args);  // the event
  vxArg(args);  // the old name
  VXWORD proposed = vxArg(args);
  // The lookup gets an error slot of its own, so a name that is not found does not fail the rename
  // in progress.
  ObjectRecord* miss = nullptr;
  vxSendMeth(&miss, reinterpret_cast<ObjectRecord*>(self->answer), "getPropByName", proposed);
  vexo::test::clearErrors(miss);
  return 0;
}

VX_METHOD_TABLE(watcherMethods, {"hear", 0, 0}, {"objInit", 0, 1}, {"searchAnswer", 0, 4},
                {"setCurIndex", 0, 2}, {"storeAnswer", 0, 0}, {"storeProperty", 0, 2});

VX_REGISTER(Watcher) {
  return vx::registerClass(&implWatcher, "Watcher", "Object", sizeof(WatcherSlice), &watcherMethods,
                           nullptr);
}

VX_METHOD_NODATA(Tripwire, objInit) {
  ++vexo::test::tripwireCreations();
  return 0;
}
VX_METHOD_TABLE(tripwireMethods, {"objInit", VX_METHOD_NODATA, 0});
VX_REGISTER(Tripwire) {
  static ClassRecord* implTripwire = nullptr;
  return vx::registerClass(&implTripwire, "Tripwire", "Object", 0, &tripwireMethods, nullptr);
}

// RefusingCollect: a CollectProp whose addProperty adds, then reports a
// failure (VX_MSG_ERROR) and answers -1.
namespace {
// Kept outside the registration function because addProperty needs it to reach the parent's
// method.
ClassRecord* implRefusingCollect = nullptr;
}
VX_METHOD_NODATA(RefusingCollect, addProperty) {
  // The parent runs first, so the collection already holds the property when the caller is told
  // -1.
  vxSendParentMeth(errorSlot, implRefusingCollect, object, "addProperty", vxArg(args));
  vx::raise(errorSlot, object, implRefusingCollect, VX_MSG_ERROR, "refused after adding");
  return -1;
}
VX_METHOD_TABLE(refusingCollectMethods, {"addProperty", VX_METHOD_NODATA, 1});
VX_REGISTER(RefusingCollect) {
  return vx::registerClass(&implRefusingCollect, "RefusingCollect", "CollectProp", 0,
                           &refusingCollectMethods, nullptr);
}
