// Call-site caches: what a site remembers, when it is refilled, and that a
// stale one is never called.
#include <vexo/classdef.h>

#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

class SendSite : public KernelTest {};

VXWORD add(vx::SendSite& site, ObjectRecord** errorSlot, ObjectRecord* object, VXWORD n) {
  return vx::sendCached(site, errorSlot, object, "add", n);
}

TEST_F(SendSite, ASiteRemembersTheClassAndRowOfItsLastSend) {
  vx::SendSite site;
  ObjectRecord* counter = vxNewObject(&error, "Counter", 40);
  EXPECT_EQ(add(site, &error, counter, 1), 41);
  EXPECT_EQ(site.cls, counterClass());
  EXPECT_EQ(site.entry, vxFindMethod(nullptr, counterClass(), "add", 0));
  EXPECT_EQ(site.found, counterClass());
  EXPECT_EQ(site.epoch, vxMethodEpoch);
  EXPECT_EQ(add(site, &error, counter, 1), 42); // through the site
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

TEST_F(SendSite, AnotherClassAtTheSiteIsResolvedAgain) {
  vx::SendSite site;
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 1);
  EXPECT_EQ(add(site, &error, counter, 5), 6);
  EXPECT_EQ(add(site, &error, sub, 5), 11); // SubCounter's add doubles
  EXPECT_EQ(site.cls, subCounterClass());
  EXPECT_EQ(add(site, &error, counter, 5), 11);
  // A row found in the parent reads the parent's slice of the child.
  vx::SendSite get;
  EXPECT_EQ(vx::sendCached(get, &error, sub, "get"), 11);
  EXPECT_EQ(vx::sendCached(get, &error, sub, "get"), 11);
  EXPECT_EQ(get.found, counterClass());
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
  vxDelObject(&error, sub);
}

TEST_F(SendSite, RegistrationClosingAndMethodChangesMoveTheEpoch) {
  uint64_t before = vxMethodEpoch;
  vxRegisterClass("Listener");
  EXPECT_GT(vxMethodEpoch, before);
  before = vxMethodEpoch;
  vxRegisterClass("Listener"); // registered already: nothing changes
  EXPECT_EQ(vxMethodEpoch, before);
  vxMethodsChanged();
  EXPECT_GT(vxMethodEpoch, before);
  before = vxMethodEpoch;
  vxCloseClasses();
  EXPECT_GT(vxMethodEpoch, before);
}

TEST_F(SendSite, AStaleSiteIsNeverCalled) {
  vx::SendSite site;
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  EXPECT_EQ(add(site, &error, counter, 1), 2);
  // Point the site at another row under the epoch it was filled in; any
  // change of the epoch must make the send look again.
  site.entry = vxFindMethod(nullptr, counterClass(), "get", 0);
  vxRegisterClass("Listener");
  EXPECT_EQ(add(site, &error, counter, 1), 3);
  EXPECT_EQ(site.entry, vxFindMethod(nullptr, counterClass(), "add", 0));
  site.entry = vxFindMethod(nullptr, counterClass(), "get", 0);
  vxMethodsChanged();
  EXPECT_EQ(add(site, &error, counter, 1), 4);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

TEST_F(SendSite, ASiteOutlivesTheClassesItWasFilledFor) {
  vx::SendSite site;
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  EXPECT_EQ(add(site, &error, counter, 1), 2);
  vxDelObject(&error, counter);
  vxTerminate();
  vxInitialize();
  counter = vxNewObject(&error, "Counter", 7);
  EXPECT_EQ(add(site, &error, counter, 1), 8);
  EXPECT_EQ(site.cls, counterClass());
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

TEST_F(SendSite, ADisabledRowIsRefusedWhateverTheEpoch) {
  vx::SendSite site;
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  EXPECT_EQ(add(site, &error, counter, 1), 2);
  MethodEntry* row = vxFindMethod(nullptr, counterClass(), "add", 0);
  row->flags |= VX_METHOD_DISABLED; // without telling the kernel
  EXPECT_EQ(add(site, &error, counter, 1), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_IS_DISABLED_AND_CANNOT);
  clearErrors(error);
  row->flags &= ~VX_METHOD_DISABLED;
  EXPECT_EQ(add(site, &error, counter, 1), 3);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

TEST_F(SendSite, MissesAreSentTheNormalWay) {
  vx::SendSite site;
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  EXPECT_EQ(vx::sendCached(site, &error, counter, "noSuchMethod"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_UNIMPLEMENTED_METHOD_WAS_SENT_TO);
  EXPECT_EQ(site.entry, nullptr); // nothing found, nothing remembered
  clearErrors(error);
  EXPECT_EQ(add(site, &error, nullptr, 1), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "An attempt was made to send method add to a null object reference.");
  // Another name at the same site is looked up, not taken for the last one.
  EXPECT_EQ(add(site, &error, counter, 1), 2);
  EXPECT_EQ(vx::sendCached(site, &error, counter, "get"), 2);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

} // namespace
} // namespace vexo::test
