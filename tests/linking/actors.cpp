/*
 * Gives the linking tests objects whose handlers write what they receive into one shared log. The
 * functions at the end create them by class name, and each objInit stores the words it is given;
 * handlers later turn their arguments into text and hand them to note(), which adds a line. Slices
 * hold bare pointers to the strings passed in, so those strings must outlive the object. The
 * setSink functions write straight into a sink's slice and so change how its next handler call
 * behaves.
 */
#include "linking/actors.h"

#include <vexo/classdef.h>
#include <vexo/plr.h>

namespace {
using vexo::test::actorLog;

// A null word becomes "(null)", because a std::string must not be built from a null pointer.
std::string text(VXWORD word) {
  auto* p = reinterpret_cast<const char*>(word);
  return p ? p : "(null)";
}

void note(const char* label, const char* method, const std::string& argument) {
  actorLog().push_back(std::string(label) + " " + method + " " + argument);
}

struct ProviderSlice {
  const char* displayName;
};
ClassRecord* implTestProvider = nullptr;
ClassRecord* implOtherProvider = nullptr;

// objInit sets just the label and the owner. The remaining fields mean "off" while zero, so they
// rely on a new slice starting out zeroed.
struct SinkSlice {
  const char* label;
  ObjectRecord* owner;
  int refuse;
  ObjectRecord* victim;
  const char* victimFQN;
  const char* victimService;
};
ClassRecord* implTestSink = nullptr;

struct ListenerSlice {
  const char* label;
};
ClassRecord* implListener = nullptr;
}  // namespace

VX_METHOD(TestProvider, objInit, ProviderSlice) {
  self->displayName = reinterpret_cast<const char*>(vxArg(args));
  return 0;
}
VX_METHOD(TestProvider, getDisplayName, ProviderSlice) {
  return reinterpret_cast<VXWORD>(self->displayName);
}
VX_METHOD_TABLE(testProviderMethods, {"getDisplayName", 0, 0}, {"objInit", 0, 1});
VX_REGISTER(TestProvider) {
  return vx::registerClass(&implTestProvider, "TestProvider", "Object", sizeof(ProviderSlice),
                           &testProviderMethods, nullptr);
}
// Has no methods and no data of its own; the name and getDisplayName come from TestProvider.
VX_REGISTER(OtherProvider) {
  return vx::registerClass(&implOtherProvider, "OtherProvider", "TestProvider", 0, nullptr,
                           nullptr);
}

VX_METHOD(TestSink, objInit, SinkSlice) {
  self->label = reinterpret_cast<const char*>(vxArg(args));
  self->owner = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}
VX_METHOD(TestSink, getOwner, SinkSlice) { return reinterpret_cast<VXWORD>(self->owner); }
VX_METHOD(TestSink, requiredLinkAvailable, SinkSlice) {
  note(self->label, "requiredLinkAvailable", text(vxArg(args)));
  if (ObjectRecord* victim = self->victim) {
    // Cleared before the calls below, so that a nested or later call cannot delete the same victim
    // twice.
    self->victim = nullptr;
    // The victim is unregistered while it still exists, since the call takes the object itself.
    PLRUnregisterSink(victim, self->victimFQN, self->victimService);
    vxDelObject(nullptr, victim);
  }
  return 0;
}
VX_METHOD(TestSink, storeData, SinkSlice) {
  note(self->label, "storeData", text(vxArg(args)));
  // The refusal shows in the error slot alone: the call is already logged and the method still
  // returns 0.
  if (self->refuse) vxSendMeth(errorSlot, object, "error", "TestSink", VX_MSG_INVALID_INPUT);
  return 0;
}
VX_METHOD_TABLE(testSinkMethods, {"getOwner", 0, 0}, {"objInit", 0, 2},
                {"requiredLinkAvailable", 0, 1}, {"storeData", 0, 1});
VX_REGISTER(TestSink) {
  return vx::registerClass(&implTestSink, "TestSink", "Object", sizeof(SinkSlice), &testSinkMethods,
                           nullptr);
}

VX_METHOD(Listener, objInit, ListenerSlice) {
  self->label = reinterpret_cast<const char*>(vxArg(args));
  return 0;
}
// The words must be read in this order, as every vxArg moves on by one. Label "plr", event "E",
// words 3 and null give "plr heard E 3 (null)".
VX_METHOD(Listener, heard, ListenerSlice) {
  vxArg(args);  // the notifier
  std::string event = text(vxArg(args));
  VXWORD first = vxArg(args);
  VXWORD second = vxArg(args);
  note(self->label, "heard", event + " " + std::to_string(first) + " " + text(second));
  return 0;
}
VX_METHOD(Listener, heardText, ListenerSlice) {
  vxArg(args);  // the notifier
  std::string event = text(vxArg(args));
  // Without a further word the line ends at the event name; with an empty string it ends in a
  // space, so the log tells the two apart.
  note(self->label, "heard", vxArgsLeft(args) ? event + " " + text(vxArg(args)) : event);
  return 0;
}
VX_METHOD_TABLE(listenerMethods, {"heard", 0, 0}, {"heardText", 0, 0}, {"objInit", 0, 1});
VX_REGISTER(Listener) {
  return vx::registerClass(&implListener, "Listener", "Object", sizeof(ListenerSlice),
                           &listenerMethods, nullptr);
}

namespace vexo::test {

// The log is created on first use, and the reference returned lets callers clear it or swap it
// out.
std::vector<std::string>& actorLog() {
  static std::vector<std::string> log;
  return log;
}

ObjectRecord* newProvider(const char* displayName, const char* className) {
  return vxNewObject(nullptr, className, displayName);
}

ObjectRecord* newSink(const char* label, ObjectRecord* owner) {
  return vxNewObject(nullptr, "TestSink", label, owner);
}

// The object must be a TestSink, and its class must be registered, because the offset comes from
// the class record.
static SinkSlice* sinkSlice(ObjectRecord* sink) {
  return reinterpret_cast<SinkSlice*>(static_cast<char*>(sink->data) +
                                      implTestSink->instanceOffset);
}

void setSinkRefuses(ObjectRecord* sink, bool refuse) { sinkSlice(sink)->refuse = refuse; }

// The victim is used up by the first requiredLinkAvailable. Both strings are kept as pointers and
// must live until then.
void setSinkVictim(ObjectRecord* sink, ObjectRecord* victim, const char* victimFQN,
                   const char* victimService) {
  SinkSlice* slice = sinkSlice(sink);
  slice->victim = victim;
  slice->victimFQN = victimFQN;
  slice->victimService = victimService;
}

ObjectRecord* newListener(const char* label) { return vxNewObject(nullptr, "Listener", label); }

}  // namespace vexo::test
