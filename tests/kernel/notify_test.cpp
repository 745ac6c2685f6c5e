// Notifications: ordering, duplicates, firing, deferred deletion.
#include <vexo/classdef.h>

#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Handlers that act on the kernel during a firing.
struct ActorSlice {
  // One of the Action values; act switches on it, and a value outside the enum would just log the
  // call and do nothing.
  VXWORD action;
  ObjectRecord* victim;
  ObjectRecord* notifier;
};
ClassRecord* implActor = nullptr;
// Error slot for the kernel calls act makes. It is separate from the fixture's error, so a test
// can tell what went wrong inside the handler from what the firing itself reported.
ObjectRecord* actorSlot = nullptr;
// Result of the kernel call act made last. A kFireAgain actor leaves it alone, because that form
// of firing returns nothing to store.
VXWORD actorResult = 0;
enum Action { kDeleteVictim = 1, kFireAgain, kDeleteNotifier, kDeleteSelf };
}  // namespace
}  // namespace vexo::test

using namespace vexo::test;

// The arguments are read in sequence, so vxNewObject must pass action, victim, notifier in that
// order. Tests whose action needs no victim pass nullptr to keep the notifier in third place.
VX_METHOD(Actor, objInit, ActorSlice) {
  self->action = vxArg(args);
  self->victim = reinterpret_cast<ObjectRecord*>(vxArg(args));
  self->notifier = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}
// Logs before acting, so a nested run of this handler would show up as a second "actor" in calls.
VX_METHOD(Actor, act, ActorSlice) {
  calls.push_back("actor");
  switch (self->action) {
    case kDeleteVictim:
      actorResult =
          vxDeleteNotification(&actorSlot, self->notifier, "OnEvent", self->victim, "onEvent");
      break;
    case kFireAgain:
      vxFireNotification(&actorSlot, self->notifier, "OnEvent");
      break;
    case kDeleteNotifier:
      actorResult = vxDelObject(&actorSlot, self->notifier);
      break;
    case kDeleteSelf:
      // Passes its own object and its own method name, so the record being removed is the one the
      // kernel is running at this moment.
      actorResult = vxDeleteNotification(&actorSlot, self->notifier, "OnEvent", object, "act");
      break;
  }
  return 0;
}
VX_METHOD_TABLE(actorMethods, {"act", 0, 0}, {"objInit", 0, 3});
VX_REGISTER(Actor) {
  return vx::registerClass(&implActor, "Actor", "Object", sizeof(ActorSlice), &actorMethods,
                           nullptr);
}

namespace vexo::test {
namespace {

class Notify : public KernelTest {
 protected:
  // Listener i logs its calls with the prefix "i:" and answers with the second argument. That
  // answer is 0 here, so these listeners would not stop a terminable firing.
  void SetUp() override {
    KernelTest::SetUp();
    calls.clear();
    actorResult = 0;
    notifier = vxNewObject(&error, "Counter", 0);
    for (int i = 0; i < 4; ++i) listeners[i] = vxNewObject(&error, "Listener", i, 0);
  }
  void TearDown() override {
    // actorSlot is a global that outlives the fixture; errors left in it would carry over into the
    // next test.
    clearErrors(actorSlot);
    for (ObjectRecord* l : listeners) vxDelObject(nullptr, l);
    vxDelObject(nullptr, notifier);
    KernelTest::TearDown();
  }
  // Passes on the kernel's result: 1 for the first registration on the notifier, 0 for a later
  // one, -1 when refused. The result 0 alone does not prove a record was made, as the test of
  // priority 32767 shows.
  VXWORD add(int listener, int16_t priority, const char* method = "onEvent",
             const char* event = "OnEvent") {
    return vxAddNotification(&error, notifier, event, listeners[listener], method, priority);
  }
  ObjectRecord* notifier = nullptr;
  ObjectRecord* listeners[4] = {};
};

// A smaller number runs earlier. Listener 1 at priority 1 goes first, then listeners 0 and 2, both
// at 5, in the order they were added.
TEST_F(Notify, HandlersRunInPriorityOrderNewerLastAmongEquals) {
  EXPECT_EQ(add(0, 5), 1);  // first registration on the notifier
  EXPECT_EQ(add(1, 1), 0);
  EXPECT_EQ(add(2, 5), 0);
  EXPECT_TRUE(notifier->flags & VX_OBJ_HAS_NOTIFICATIONS);
  vxFireNotification(&error, notifier, "OnEvent", 99);
  EXPECT_EQ(calls, (std::vector<std::string>{"1:onEvent:OnEvent", "0:onEvent:OnEvent",
                                             "2:onEvent:OnEvent"}));
}

TEST_F(Notify, DuplicatesAreRefusedUntilTheWalkStopsBeforeThem) {
  ASSERT_EQ(add(0, 5), 1);
  EXPECT_EQ(add(0, 5), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_DUPLICATE_NOTIFICATION);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")),
               "An object of class Listener duplicitously attempted to add the OnEvent "
               "notification on an object of class Counter. The request was ignored since an "
               "identical notification already exists.");
  clearErrors(error);
  // The search meets the record at priority 5 and compares it before the priority can end the
  // walk, so the duplicate is seen.
  EXPECT_EQ(add(0, 1), -1);  // lower priority, but the existing record is first
  clearErrors(error);
  // The list is now listener 1 at 3, then listener 0 at 5. A new record at priority 1 belongs
  // before both, so the next add never reaches the old record of listener 0 and registers it a
  // second time.
  EXPECT_EQ(add(1, 3), 0);
  EXPECT_EQ(add(0, 1), 0);             // the walk stops at priority 3 before the old record
  EXPECT_EQ(add(0, 0, "onOther"), 0);  // another method is another registration
}

// 32767 is the largest int16_t. The add returns 0, as a successful later add does, so the flag,
// the silent firing and the failed delete have to show that no record exists.
TEST_F(Notify, Priority32767RegistersNothing) {
  EXPECT_EQ(add(0, 32767), 0);
  EXPECT_FALSE(notifier->flags & VX_OBJ_HAS_NOTIFICATIONS);
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(vxDeleteNotification(&error, notifier, "OnEvent", listeners[0], "onEvent"), -1);
}

// Deletion has three results: 0 when a record went and others remain, on whatever event, -1 when
// nothing matched, and 1 when the notifier's last record went. A delete that matches nothing
// raises no error, so the slot is still empty at the end.
TEST_F(Notify, DeletingTheLastRegistrationClearsTheFlag) {
  add(0, 1);
  add(1, 1, "onEvent", "OnOther");
  EXPECT_EQ(vxDeleteNotification(&error, notifier, "OnEvent", listeners[0], "onEvent"), 0);
  EXPECT_EQ(vxDeleteNotification(&error, notifier, "OnEvent", listeners[0], "onEvent"), -1);
  EXPECT_EQ(vxDeleteNotification(&error, notifier, "OnOther", listeners[1], "onEvent"), 1);
  EXPECT_FALSE(notifier->flags & VX_OBJ_HAS_NOTIFICATIONS);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Notify, BadArgumentsAreRefused) {
  EXPECT_EQ(vxDeleteNotification(&error, nullptr, "OnEvent", listeners[0], "onEvent"), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INPUT);
  clearErrors(error);
  EXPECT_EQ(vxDeleteNotification(&error, notifier, "OnEvent", listeners[0], nullptr), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INPUT);
  clearErrors(error);
  // Unlike the delete above, adding to a null notifier fails without raising an error; callers
  // have just the -1 to go by.
  EXPECT_EQ(vxAddNotification(&error, nullptr, "OnEvent", listeners[0], "onEvent", 1), -1);
  EXPECT_EQ(error, nullptr);
  // Names that do not fit their 32-byte fields are refused, not cut.
  EXPECT_EQ(add(0, 1, "onEvent", "OnAnEventNameThatIsFarTooLongToFit"), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INPUT);
  clearErrors(error);
  vxFireNotification(&error, nullptr, "OnEvent");
  EXPECT_EQ(vxFireNotificationTerm(&error, nullptr, "OnEvent"), 0);
}

// The name has 27 characters, 28 bytes with its terminator, so it still fits a 32-byte field. The
// refused name in the test above has 34.
TEST_F(Notify, LongEventNamesWorkLikeShortOnes) {
  const char* name = "OnWorkingRegionStyleChanged";
  EXPECT_EQ(add(0, 1, "onEvent", name), 1);
  vxFireNotification(&error, notifier, name);
  EXPECT_EQ(calls, (std::vector<std::string>{"0:onEvent:OnWorkingRegionStyleChanged"}));
  EXPECT_EQ(vxDeleteNotification(&error, notifier, name, listeners[0], "onEvent"), 1);
}

TEST_F(Notify, NothingFiresWithoutARecordOrWhileSuppressed) {
  vxFireNotification(&error, notifier, "OnEvent");
  add(0, 1);
  vxFireNotification(&error, notifier, "OnUnknown");
  // Suppression is a bit on the notifier and leaves its records in place, so clearing it below is
  // enough to make the same registration fire again.
  notifier->flags |= VX_OBJ_NOTIFY_SUPPRESSED;
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(vxFireNotificationTerm(&error, notifier, "OnEvent"), 0);
  EXPECT_TRUE(calls.empty());
  notifier->flags &= ~VX_OBJ_NOTIFY_SUPPRESSED;
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Notify, TerminableFiringStopsAtTheFirstNonZeroResult) {
  ObjectRecord* answers[3] = {vxNewObject(&error, "Listener", 10, 0),
                              vxNewObject(&error, "Listener", 11, 200),
                              vxNewObject(&error, "Listener", 12, 7)};
  // The index doubles as the priority, so the answers run as 0, 200, 7. The firing passes over the
  // 0, returns the 200 and never reaches the listener that would answer 7.
  for (int i = 0; i < 3; ++i)
    vxAddNotification(&error, notifier, "OnEvent", answers[i], "onEvent", static_cast<int16_t>(i));
  EXPECT_EQ(vxFireNotificationTerm(&error, notifier, "OnEvent"), 200);
  EXPECT_EQ(calls, (std::vector<std::string>{"10:onEvent:OnEvent", "11:onEvent:OnEvent"}));
  // Registrations are removed first, while the listeners they name still exist.
  for (ObjectRecord* a : answers) {
    vxDeleteNotification(&error, notifier, "OnEvent", a, "onEvent");
    vxDelObject(&error, a);
  }
}

TEST_F(Notify, AHandlerDeletingALaterHandlerDefersItsRemoval) {
  ObjectRecord* actor = vxNewObject(&error, "Actor", kDeleteVictim, listeners[1], notifier);
  // The actor at priority 1 runs before its victim at 2, so the victim's record is dropped while
  // the walk has yet to reach it. It must not run even in this firing, although the record itself
  // is still there.
  vxAddNotification(&error, notifier, "OnEvent", actor, "act", 1);
  add(1, 2);
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(calls, (std::vector<std::string>{"actor"}));
  EXPECT_EQ(actorResult, -1);                              // deferred
  EXPECT_FALSE(notifier->flags & VX_OBJ_CLEANUP_PENDING);  // cleaned after the firing
  calls.clear();
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(calls, (std::vector<std::string>{"actor"}));
  // This -1 means that no record matched. The deferred delete gives the same value, so the result
  // alone cannot tell the two apart.
  EXPECT_EQ(vxDeleteNotification(&error, notifier, "OnEvent", listeners[1], "onEvent"), -1);
  vxDeleteNotification(&error, notifier, "OnEvent", actor, "act");
  vxDelObject(&error, actor);
}

TEST_F(Notify, AHandlerMayDeleteItselfDuringTheFiring) {
  ObjectRecord* actor = vxNewObject(&error, "Actor", kDeleteSelf, nullptr, notifier);
  vxAddNotification(&error, notifier, "OnEvent", actor, "act", 1);
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(actorResult, -1);
  // After the clean-up the event and its records are gone; the flag stays.
  EXPECT_EQ(notifier->notifications, nullptr);
  // A set flag is therefore no proof that records exist. A direct delete of the last record clears
  // it, the clean-up after a firing does not.
  EXPECT_TRUE(notifier->flags & VX_OBJ_HAS_NOTIFICATIONS);
  vxDelObject(&error, actor);
}

// Were the inner firing let through, act would fire again from within itself without end. A single
// "actor" shows that the inner call returned without running any handler.
TEST_F(Notify, AnEventNeverFiresInsideItsOwnFiring) {
  ObjectRecord* actor = vxNewObject(&error, "Actor", kFireAgain, nullptr, notifier);
  vxAddNotification(&error, notifier, "OnEvent", actor, "act", 1);
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(calls, (std::vector<std::string>{"actor"}));
  vxDeleteNotification(&error, notifier, "OnEvent", actor, "act");
  vxDelObject(&error, actor);
}

// The walk still needs the notifier's records, so the delete is refused with -1 and an error in
// the actor's slot. The notifier stays usable, as the delete of the registration below relies on.
TEST_F(Notify, AFiringNotifierCannotBeDeleted) {
  ObjectRecord* actor = vxNewObject(&error, "Actor", kDeleteNotifier, nullptr, notifier);
  vxAddNotification(&error, notifier, "OnEvent", actor, "act", 1);
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(actorResult, -1);
  EXPECT_EQ(codeOf(actorSlot), VX_MSG_NOTIFYING_OBJECT_UNDELETABLE);
  vxDeleteNotification(&error, notifier, "OnEvent", actor, "act");
  vxDelObject(&error, actor);
}

// The kernel's own errors replace the errors the slot held, and delete them:
// the slot holds the new error alone, the only one listed.
TEST_F(Notify, KernelErrorsReplaceTheSlotsErrorsAndDeleteThem) {
  // Takes the slot by reference because the sends write through its address. It gives the slot
  // earlier errors for the kernel's own error to replace.
  auto twoErrors = [&](ObjectRecord*& slot) {
    vxSendMeth(&slot, notifier, "error", "Test", VX_MSG_OUT_OF_MEMORY);
    vxSendMeth(&slot, notifier, "error", "Test", VX_MSG_INVALID_INPUT);
  };
  // An error with no neighbour by either link is the only one left.
  auto alone = [](ObjectRecord* slot) {
    return vxSendMeth(nullptr, slot, "getNextESObj") == 0 &&
           vxSendMeth(nullptr, slot, "getNextGCObj") == 0;
  };
  ASSERT_EQ(add(0, 5), 1);
  twoErrors(error);
  EXPECT_EQ(add(0, 5), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_DUPLICATE_NOTIFICATION);
  EXPECT_TRUE(alone(error));
  clearErrors(error);

  // The row belongs to the class, so disabling it affects every Counter. It has to be enabled
  // again before the test goes on.
  MethodEntry* get = vxFindMethod(nullptr, notifier->cls, "get", 0);
  get->flags |= VX_METHOD_DISABLED;
  twoErrors(error);
  EXPECT_EQ(vxSendMeth(&error, notifier, "get"), 0);
  get->flags &= ~VX_METHOD_DISABLED;
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_DISABLED);
  EXPECT_TRUE(alone(error));
  clearErrors(error);

  ObjectRecord* actor = vxNewObject(&error, "Actor", kDeleteNotifier, nullptr, notifier);
  vxAddNotification(&error, notifier, "OnEvent", actor, "act", 1);
  // Filled here and not in error, because act hands actorSlot to the kernel when its delete is
  // refused.
  twoErrors(actorSlot);
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(actorResult, -1);
  EXPECT_EQ(codeOf(actorSlot), VX_MSG_NOTIFYING_OBJECT_UNDELETABLE);
  EXPECT_TRUE(alone(actorSlot));
  vxDeleteNotification(&error, notifier, "OnEvent", actor, "act");
  vxDelObject(&error, actor);
}

// The registration made through forw is stored on notifier: its flag is set, and firing it
// directly reaches the listener. Deleting through forw finds the same record and returns 1, as it
// was the last.
TEST_F(Notify, OperationsActOnTheEndOfTheForwardingChain) {
  ObjectRecord* forw = vxNewObject(&error, "Forw", notifier);
  EXPECT_EQ(vxAddNotification(&error, forw, "OnEvent", listeners[0], "onEvent", 1), 1);
  EXPECT_TRUE(notifier->flags & VX_OBJ_HAS_NOTIFICATIONS);
  vxFireNotification(&error, notifier, "OnEvent");
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(vxDeleteNotification(&error, forw, "OnEvent", listeners[0], "onEvent"), 1);
  vxDelObject(&error, forw);
}

TEST_F(Notify, ClearingFreesEverythingTheObjectHolds) {
  add(0, 1);
  add(1, 2, "onEvent", "OnOther");
  vxClearNotifications(notifier);
  EXPECT_EQ(notifier->notifications, nullptr);
  // Both clean-up calls accept null.
  vxClearNotifications(nullptr);
  vxCleanObject(nullptr);
}

}  // namespace
}  // namespace vexo::test
