// Fire sites: when a site fills, that every change of a handler list leaves
// it stale, and that a hit keeps every rule of a firing.
#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {
using kernel::cacheOf;

// One site for "OnEvent", shared by the tests and by the handler below, so
// that a handler can fire through the site that is calling it.
VxFireSite eventSite{};
template <class... A>
void fire(VxFireSite& site, ObjectRecord** errorSlot, ObjectRecord* notifier, const char* event,
          A... a) {
  kernel::fireAtSite<false>(&site, errorSlot, notifier, event, a...);
}
template <class... A>
VXWORD fireTerm(VxFireSite& site, ObjectRecord** errorSlot, ObjectRecord* notifier,
                const char* event, A... a) {
  return kernel::fireAtSite<true>(&site, errorSlot, notifier, event, a...);
}
void fireAtEventSite(ObjectRecord** errorSlot, ObjectRecord* notifier) {
  fire(eventSite, errorSlot, notifier, "OnEvent");
}

struct SiteActorSlice {
  ObjectRecord* notifier;
  VXWORD action;
  ObjectRecord* other;  // fired through the same site by kFireOther
};
enum Action { kNothing, kFireAgain, kDeleteSelf, kFireOther };
}  // namespace
}  // namespace vexo::test

using namespace vexo::test;

VX_METHOD(SiteActor, objInit, SiteActorSlice) {
  self->notifier = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}
VX_METHOD(SiteActor, setAction, SiteActorSlice) {
  self->action = vxArg(args);
  self->other = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}
VX_METHOD(SiteActor, act, SiteActorSlice) {
  calls.push_back("actor");
  if (self->action == kFireAgain) fireAtEventSite(errorSlot, self->notifier);
  if (self->action == kFireOther) fireAtEventSite(errorSlot, self->other);
  if (self->action == kDeleteSelf)
    vxDeleteNotification(errorSlot, self->notifier, "OnEvent", object, "act");
  return 0;
}
VX_METHOD_TABLE(siteActorMethods, {"act", 0, 0}, {"objInit", 0, 1}, {"setAction", 0, 1});
VX_REGISTER(SiteActor) {
  static ClassRecord* implSiteActor = nullptr;
  return vx::registerClass(&implSiteActor, "SiteActor", "Object", sizeof(SiteActorSlice),
                           &siteActorMethods, nullptr);
}

namespace vexo::test {
namespace {

class FireSite : public KernelTest {
 public:
  void SetUp() override {
    KernelTest::SetUp();
    calls.clear();
    eventSite = VxFireSite{};
    notifier = vxNewObject(&error, "Counter", 0);
    for (int i = 0; i < 2; ++i) listeners[i] = vxNewObject(&error, "Listener", i, 100 + i);
  }
  void TearDown() override {
    for (ObjectRecord* l : listeners) vxDelObject(nullptr, l);
    vxDelObject(nullptr, notifier);
    KernelTest::TearDown();
  }
  VXWORD add(int listener, int16_t priority) {
    return vxAddNotification(&error, notifier, "OnEvent", listeners[listener], "onEvent", priority);
  }
  VXWORD remove(int listener) {
    return vxDeleteNotification(&error, notifier, "OnEvent", listeners[listener], "onEvent");
  }
  // The handlers one firing through the site calls.
  std::vector<std::string> fired() {
    calls.clear();
    fireAtEventSite(&error, notifier);
    return calls;
  }
  ObjectRecord* notifier = nullptr;
  ObjectRecord* listeners[2] = {};
};

const std::vector<std::string> kFirst = {"0:onEvent:OnEvent"};
const std::vector<std::string> kSecond = {"1:onEvent:OnEvent"};
const std::vector<std::string> kBoth = {"0:onEvent:OnEvent", "1:onEvent:OnEvent"};

TEST_F(FireSite, ASiteRemembersTheLoneHandlerOnceItsMethodWasFound) {
  add(0, 1);
  EXPECT_EQ(fired(), kFirst);  // the method is looked up: nothing to remember yet
  EXPECT_EQ(cacheOf(&eventSite).notifier, nullptr);
  EXPECT_EQ(fired(), kFirst);
  EXPECT_EQ(cacheOf(&eventSite).notifier, notifier);
  EXPECT_EQ(cacheOf(&eventSite).handler, listeners[0]);
  EXPECT_EQ(cacheOf(&eventSite).entry, vxFindMethod(nullptr, listeners[0]->cls, "onEvent", 0));
  EXPECT_EQ(cacheOf(&eventSite).epoch, vxHandlerEpoch);
  EXPECT_EQ(fired(), kFirst);  // through the site
  VxFireSite term{};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fireTerm(term, &error, notifier, "OnEvent", 5), 100);
  EXPECT_EQ(cacheOf(&term).notifier, notifier);
  EXPECT_EQ(error, nullptr);
  remove(0);
}

// A site missing at notifiers that each have one event (a property's guard)
// rejects the others by their first bytes: names that share those, or are
// those, still go through the whole comparison, and the one fired is found.
TEST_F(FireSite, ANotifiersOneOtherEventIsToldApartFromTheOneFired) {
  struct Case {
    const char* fired;
    const char* registered;
    bool reached;
  };
  const Case cases[] = {{"OnWillStore", "OnWillStore", true},
                        {"OnWillStore", "OnWillStorage", false},
                        {"OnWillStore", "OnWillSt", false},
                        {"OnWillStore", "OnWillChangeName", false},
                        {"OnWillStore", "OnWill", false},
                        {"OnSet", "OnSet", true},
                        {"OnSet", "OnSetX", false},
                        {"OnSet", "OnSe", false},
                        {"OnWillStore", "OnWillStoreAndMore", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fired) + " at " + c.registered);
    VxFireSite site{};
    ObjectRecord* notifiers[3];
    for (ObjectRecord*& n : notifiers) {
      n = vxNewObject(&error, "Counter", 0);
      vxAddNotification(&error, n, c.registered, listeners[0], "onEvent", 1);
    }
    std::vector<std::string> expected;
    if (c.reached) expected = {std::string("0:onEvent:") + c.fired};
    for (int round = 0; round < 2; ++round)  // the second round finds the site keyed
      for (ObjectRecord* n : notifiers) {
        calls.clear();
        EXPECT_EQ(fireTerm(site, &error, n, c.fired), c.reached ? 100 : 0);
        EXPECT_EQ(calls, expected);
      }
    for (ObjectRecord* n : notifiers) vxDelObject(nullptr, n);
  }
  EXPECT_EQ(error, nullptr);
}

// A notifier that forwards fires on the end of its chain: one other event
// of its own (recorded before it forwarded) hides nothing, however the site
// was keyed.
TEST_F(FireSite, AForwardingNotifiersOwnOtherEventHidesNotItsTarget) {
  add(0, 1);
  ObjectRecord* forw = vxNewObject(&error, "Forw", notifier);
  forw->flags &= ~VX_OBJ_FORWARDS;
  vxAddNotification(&error, forw, "OnOther", listeners[1], "onOther", 1);
  forw->flags |= VX_OBJ_FORWARDS;
  ObjectRecord* other = vxNewObject(&error, "Counter", 0);  // keys the site at its miss
  vxAddNotification(&error, other, "OnOther", listeners[1], "onOther", 1);
  VxFireSite site{};
  fire(site, &error, other, "OnEvent");
  ASSERT_NE(cacheOf(&site).keyed, nullptr);
  vxDelObject(&error, other);
  for (int i = 0; i < 3; ++i) {
    calls.clear();
    fire(site, &error, forw, "OnEvent");
    EXPECT_EQ(calls, kFirst);
  }
  EXPECT_EQ(error, nullptr);
  vxClearNotifications(forw);
  vxDelObject(&error, forw);
  remove(0);
}

// With the other event at the head of the list, the one fired behind it is
// still found.
TEST_F(FireSite, AnEventBehindAnotherIsFoundThroughASite) {
  vxAddNotification(&error, notifier, "OnEvent", listeners[0], "onEvent", 1);
  vxAddNotification(&error, notifier, "OnWillChangeName", listeners[1], "onOther", 1);
  VxFireSite site{};
  for (int i = 0; i < 2; ++i) {
    calls.clear();
    fire(site, &error, notifier, "OnEvent");
    EXPECT_EQ(calls, kFirst);
  }
  EXPECT_EQ(error, nullptr);
}

// An event of several handlers is remembered without a handler: a hit walks
// its list as every firing does. A forwarding notifier is never remembered.
TEST_F(FireSite, AnEventOfSeveralHandlersIsRememberedForItsWalk) {
  add(0, 1);
  add(1, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fired(), kBoth);
  EXPECT_EQ(cacheOf(&eventSite).notifier, notifier);
  EXPECT_EQ(cacheOf(&eventSite).handler, nullptr);
  EXPECT_EQ(fireTerm(eventSite, &error, notifier, "OnEvent"), 100);  // stops at the first
  // A forwarding notifier whose own flag says it has records fires on the
  // end of its chain, never from a site.
  ObjectRecord* forw = vxNewObject(&error, "Forw", notifier);
  forw->flags |= VX_OBJ_HAS_NOTIFICATIONS;
  remove(1);
  VxFireSite site{};
  for (int i = 0; i < 3; ++i) {
    calls.clear();
    fire(site, &error, forw, "OnEvent");
    EXPECT_EQ(calls, kFirst);
  }
  EXPECT_EQ(cacheOf(&site).notifier, nullptr);
  remove(0);
  vxDelObject(&error, forw);
}

// A walked hit keeps the rules of the walk: the notifier's flags, each row's
// disabled flag, no nested delivery, deletions during the walk deferred.
TEST_F(FireSite, AWalkedHitKeepsTheRulesOfAFiring) {
  ObjectRecord* actor = vxNewObject(&error, "SiteActor", notifier);
  vxAddNotification(&error, notifier, "OnEvent", actor, "act", 1);
  add(0, 2);
  const std::vector<std::string> both = {"actor", "0:onEvent:OnEvent"};
  EXPECT_EQ(fired(), both);
  ASSERT_EQ(cacheOf(&eventSite).notifier, notifier);
  notifier->flags |= VX_OBJ_NOTIFY_SUPPRESSED;
  EXPECT_EQ(fired(), std::vector<std::string>{});
  notifier->flags &= ~VX_OBJ_NOTIFY_SUPPRESSED;
  MethodEntry* row = vxFindMethod(nullptr, listeners[0]->cls, "onEvent", 0);
  row->flags |= VX_METHOD_DISABLED;  // without telling the kernel
  EXPECT_EQ(fired(), std::vector<std::string>{"actor"});
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_DISABLED);
  clearErrors(error);
  row->flags &= ~VX_METHOD_DISABLED;
  vxSendMeth(&error, actor, "setAction", kFireAgain);
  EXPECT_EQ(fired(), both);  // no nested delivery
  ASSERT_EQ(cacheOf(&eventSite).notifier, notifier);
  vxSendMeth(&error, actor, "setAction", kDeleteSelf);
  EXPECT_EQ(fired(), both);  // the actor's record freed after the walk
  EXPECT_FALSE(notifier->flags & VX_OBJ_CLEANUP_PENDING);
  EXPECT_EQ(fired(), kFirst);
  EXPECT_EQ(error, nullptr);
  remove(0);
  vxDelObject(&error, actor);
}

// Each change leaves a filled site stale, and the next firing through it
// does what the lists say.
TEST_F(FireSite, EveryChangeOfAHandlerListMovesTheEpoch) {
  struct Case {
    const char* change;
    void (*apply)(FireSite& test);
    std::vector<std::string> then;
  };
  const Case cases[] = {
      {"another handler added", [](FireSite& t) { t.add(1, 2); }, kBoth},
      {"the handler deleted", [](FireSite& t) { t.remove(0); }, {}},
      {"the handler deleted and another added",
       [](FireSite& t) {
         t.remove(0);
         t.add(1, 1);
       },
       kSecond},
      {"the notifier's records cleared", [](FireSite& t) { vxClearNotifications(t.notifier); }, {}},
      {"a clean-up", [](FireSite& t) { vxCleanObject(t.notifier); }, kFirst},
      {"methods changed", [](FireSite&) { vxMethodsChanged(); }, kFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    vxClearNotifications(notifier);
    add(0, 1);
    fired();
    fired();
    ASSERT_EQ(cacheOf(&eventSite).notifier, notifier);
    uint64_t before = vxHandlerEpoch;
    c.apply(*this);
    EXPECT_GT(vxHandlerEpoch, before);
    EXPECT_EQ(fired(), c.then);
  }
  // A walked site the same way: another listener's handler added, or one
  // of the two deleted.
  vxClearNotifications(notifier);
  add(0, 1);
  vxAddNotification(&error, notifier, "OnEvent", listeners[1], "onOther", 2);
  fired();
  ASSERT_EQ(cacheOf(&eventSite).notifier, notifier);
  add(1, 3);
  EXPECT_EQ(fired(), (std::vector<std::string>{"0:onEvent:OnEvent", "1:onOther:OnEvent",
                                               "1:onEvent:OnEvent"}));
  remove(0);
  EXPECT_EQ(fired(), (std::vector<std::string>{"1:onOther:OnEvent", "1:onEvent:OnEvent"}));
  vxClearNotifications(notifier);
  uint64_t before = vxHandlerEpoch;
  vxClearNotifications(notifier);  // nothing to clear: nothing changes
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(vxHandlerEpoch, before);
}

TEST_F(FireSite, AFreedNotifiersSiteIsNotUsedForTheObjectAtItsAddress) {
  // Bare records: the allocator is likely to hand a freed one out again at
  // once.
  ObjectRecord* old = vxAllocObject();
  vxAddNotification(&error, old, "OnEvent", listeners[0], "onEvent", 1);
  for (int i = 0; i < 2; ++i) fireAtEventSite(&error, old);
  ASSERT_EQ(cacheOf(&eventSite).notifier, old);
  vxFreeObject(old);
  std::vector<ObjectRecord*> made;
  for (int i = 0; i < 8 && (made.empty() || made.back() != old); ++i)
    made.push_back(vxAllocObject());
  ObjectRecord* next = made.back();
  vxAddNotification(&error, next, "OnEvent", listeners[1], "onEvent", 1);
  for (int i = 0; i < 3; ++i) {
    calls.clear();
    fireAtEventSite(&error, next);
    EXPECT_EQ(calls, kSecond);
  }
  for (ObjectRecord* object : made) vxFreeObject(object);
}

TEST_F(FireSite, AHitKeepsTheRulesOfAFiring) {
  EXPECT_EQ(fired(), std::vector<std::string>{}) << "no records: nobody to tell";
  EXPECT_EQ(fireTerm(eventSite, &error, nullptr, "OnEvent"), 0);
  EXPECT_EQ(cacheOf(&eventSite).notifier, nullptr);
  add(0, 1);
  fired();
  fired();
  ASSERT_EQ(cacheOf(&eventSite).notifier, notifier);
  notifier->flags |= VX_OBJ_NOTIFY_SUPPRESSED;
  EXPECT_EQ(fired(), std::vector<std::string>{});
  notifier->flags &= ~VX_OBJ_NOTIFY_SUPPRESSED;
  MethodEntry* row = vxFindMethod(nullptr, listeners[0]->cls, "onEvent", 0);
  row->flags |= VX_METHOD_DISABLED;  // without telling the kernel
  EXPECT_EQ(fired(), std::vector<std::string>{});
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_DISABLED);
  clearErrors(error);
  row->flags &= ~VX_METHOD_DISABLED;
  EXPECT_EQ(fired(), kFirst);
  EXPECT_EQ(cacheOf(&eventSite).notifier, notifier);
  remove(0);
}

TEST_F(FireSite, AHandlerFiringAgainOrDeletingItselfThroughTheSite) {
  ObjectRecord* actor = vxNewObject(&error, "SiteActor", notifier);
  vxAddNotification(&error, notifier, "OnEvent", actor, "act", 1);
  fired();
  fired();
  ASSERT_EQ(cacheOf(&eventSite).handler, actor);
  vxSendMeth(&error, actor, "setAction", kFireAgain);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(fired(), std::vector<std::string>{"actor"});  // no nested delivery
  EXPECT_EQ(cacheOf(&eventSite).handler, actor);
  vxSendMeth(&error, actor, "setAction", kDeleteSelf);
  EXPECT_EQ(fired(), std::vector<std::string>{"actor"});  // a hit that deletes its handler
  EXPECT_FALSE(notifier->flags & VX_OBJ_CLEANUP_PENDING);
  EXPECT_EQ(notifier->notifications, nullptr);
  EXPECT_EQ(fired(), std::vector<std::string>{});
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, actor);
}

// A handler that fires another notifier through the site calling it refills
// the site; the firing it was called from still ends its own event.
TEST_F(FireSite, AHandlerRefillingItsSiteLeavesItsOwnFiringToEnd) {
  ObjectRecord* other = vxNewObject(&error, "Counter", 0);
  vxAddNotification(&error, other, "OnEvent", listeners[0], "onEvent", 1);
  ObjectRecord* actor = vxNewObject(&error, "SiteActor", notifier);
  vxAddNotification(&error, notifier, "OnEvent", actor, "act", 1);
  fired();
  fired();
  ASSERT_EQ(cacheOf(&eventSite).handler, actor);
  vxSendMeth(&error, actor, "setAction", kFireOther, other);
  const std::vector<std::string> both = {"actor", "0:onEvent:OnEvent"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fired(), both);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, actor);
  vxDelObject(&error, other);
}

}  // namespace
}  // namespace vexo::test
