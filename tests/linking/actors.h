// Test support for the linking tests: small classes that stand for the
// providers, sinks and listeners of the link registry and record what reaches
// them.
#ifndef VEXO_TESTS_LINKING_ACTORS_H
#define VEXO_TESTS_LINKING_ACTORS_H

#include <string>
#include <vector>

#include <vexo/kernel.h>
#include <vexo/plr.h>

#include "support/kernel_fixture.h"

namespace vexo::test {

// Every call that reached an actor, as "label method argument" lines.
std::vector<std::string>& actorLog();

// TestProvider(displayName) answers getDisplayName; OtherProvider derives
// from it (so isA tells the two apart).
ObjectRecord* newProvider(const char* displayName, const char* className = "TestProvider");

// TestSink(label, owner): records requiredLinkAvailable(fqn) and
// storeData(fqn), answers getOwner. With `refuse` set its storeData raises
// VX_MSG_INVALID_INPUT; with a victim set its requiredLinkAvailable unregisters the victim
// (a sink registered as victimFQN for victimService) and deletes it.
ObjectRecord* newSink(const char* label, ObjectRecord* owner = nullptr);
void setSinkRefuses(ObjectRecord* sink, bool refuse);
void setSinkVictim(ObjectRecord* sink, ObjectRecord* victim, const char* victimFQN,
                   const char* victimService);

// Listener(label): `heard`(notifier, event, words...) records the event name
// and its first two further words, the second as text when not null;
// `heardText` records the event name and its first further word as text.
ObjectRecord* newListener(const char* label);

class LinkingTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    actorLog().clear();
  }
  void TearDown() override {
    for (const auto& [service, listener] : subscriptions)
      vxDeleteNotification(nullptr, PLRGetNotifierObject(), service.c_str(), listener, "heard");
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) vxDelObject(nullptr, *it);
    KernelTest::TearDown();
  }
  // A listener "plr" to the registry's notifications for the service.
  void listen(const char* service) {
    ObjectRecord* listener = keep(newListener("plr"));
    ASSERT_GE(vxAddNotification(nullptr, PLRGetNotifierObject(), service, listener, "heard", 0), 0);
    subscriptions.emplace_back(service, listener);
  }
  ObjectRecord* keep(ObjectRecord* object) {
    owned.push_back(object);
    return object;
  }
  // The log since the last call.
  std::vector<std::string> takeLog() {
    std::vector<std::string> log;
    log.swap(actorLog());
    return log;
  }
  int32_t takeError() {
    auto newest = static_cast<int32_t>(codeOf(error));
    clearErrors(error);
    return newest;
  }

  std::vector<ObjectRecord*> owned;
  std::vector<std::pair<std::string, ObjectRecord*>> subscriptions;
};

}  // namespace vexo::test

#endif
