// Call-site caches: what a site remembers, when it is refilled, and that a
// stale one is never called.
#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "kernel/send_through.h"
#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {
using kernel::cacheOf;

class SendSite : public KernelTest, public testing::WithParamInterface<bool> {
 protected:
  // The parameter selects the form of send under test, false for inline and true for exported. It
  // is set in the constructor, so it is in place before SetUp and the test body run.
  SendSite() { throughExported = GetParam(); }
};

// The site is passed by reference because it carries the cache from one call to the next, and the
// tests read and alter it in between.
VXWORD add(VxSendSite& site, ObjectRecord** errorSlot, ObjectRecord* object, VXWORD n) {
  return sendThrough(site, errorSlot, object, "add", n);
}

TEST_P(SendSite, ASiteRemembersTheClassAndRowOfItsLastSend) {
  VxSendSite site{};
  ObjectRecord* counter = vxNewObject(&error, "Counter", 40);
  EXPECT_EQ(add(site, &error, counter, 1), 41);
  // cls is the class of the receiver and found the class whose table held the row. They agree
  // here; for an inherited method they differ, as the next test shows with get.
  EXPECT_EQ(cacheOf(&site).cls, counterClass());
  EXPECT_EQ(cacheOf(&site).entry, vxFindMethod(nullptr, counterClass(), "add", 0));
  EXPECT_EQ(cacheOf(&site).found, counterClass());
  EXPECT_EQ(cacheOf(&site).epoch, vxMethodEpoch);
  EXPECT_EQ(add(site, &error, counter, 1), 42);  // through the site
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

TEST_P(SendSite, AnotherClassAtTheSiteIsResolvedAgain) {
  VxSendSite site{};
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 1);
  EXPECT_EQ(add(site, &error, counter, 5), 6);
  EXPECT_EQ(add(site, &error, sub, 5), 11);  // SubCounter's add doubles
  EXPECT_EQ(cacheOf(&site).cls, subCounterClass());
  // The counter holds 6, and Counter's add makes it 11. Had the row cached for SubCounter been
  // used, the doubling would have given 16.
  EXPECT_EQ(add(site, &error, counter, 5), 11);
  // A row found in the parent reads the parent's slice of the child.
  VxSendSite get{};
  // The first send fills the site and the second is answered from it; both must read the 11 held
  // in Counter's part of the object.
  EXPECT_EQ(sendThrough(get, &error, sub, "get"), 11);
  EXPECT_EQ(sendThrough(get, &error, sub, "get"), 11);
  EXPECT_EQ(cacheOf(&get).found, counterClass());
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
  vxDelObject(&error, sub);
}

TEST_P(SendSite, RegistrationClosingAndMethodChangesMoveTheEpoch) {
  uint64_t before = vxMethodEpoch;
  // This moves the epoch because Listener is not registered yet. A fixture that registered it
  // earlier would break this test and the stale-site test below.
  vxRegisterClass("Listener");
  EXPECT_GT(vxMethodEpoch, before);
  before = vxMethodEpoch;
  vxRegisterClass("Listener");  // registered already: nothing changes
  EXPECT_EQ(vxMethodEpoch, before);
  vxMethodsChanged();
  EXPECT_GT(vxMethodEpoch, before);
  before = vxMethodEpoch;
  vxCloseClasses();
  EXPECT_GT(vxMethodEpoch, before);
}

// The planted row makes a stale call visible. If the site were still believed after the epoch
// moved, get would run and return 2 where add gives 3, and later 3 where add gives 4.
TEST_P(SendSite, AStaleSiteIsNeverCalled) {
  VxSendSite site{};
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  EXPECT_EQ(add(site, &error, counter, 1), 2);
  // Point the site at another row under the epoch it was filled in; any
  // change of the epoch must make the send look again.
  cacheOf(&site).entry = vxFindMethod(nullptr, counterClass(), "get", 0);
  vxRegisterClass("Listener");
  EXPECT_EQ(add(site, &error, counter, 1), 3);
  EXPECT_EQ(cacheOf(&site).entry, vxFindMethod(nullptr, counterClass(), "add", 0));
  cacheOf(&site).entry = vxFindMethod(nullptr, counterClass(), "get", 0);
  vxMethodsChanged();
  EXPECT_EQ(add(site, &error, counter, 1), 4);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

// After vxTerminate the site still holds pointers to the old class and row. Comparing class
// addresses is not enough, as a new class may be placed where the old one was, so the epoch has to
// differ as well.
TEST_P(SendSite, ASiteOutlivesTheClassesItWasFilledFor) {
  VxSendSite site{};
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  EXPECT_EQ(add(site, &error, counter, 1), 2);
  vxDelObject(&error, counter);
  vxTerminate();
  vxInitialize();
  counter = vxNewObject(&error, "Counter", 7);
  EXPECT_EQ(add(site, &error, counter, 1), 8);
  EXPECT_EQ(cacheOf(&site).cls, counterClass());
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

// Setting the bit directly leaves the epoch as it was, so the site still matches and the row's
// flags must be checked on every send. The refused call adds nothing, which is why the next one
// gives 3.
TEST_P(SendSite, ADisabledRowIsRefusedWhateverTheEpoch) {
  VxSendSite site{};
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  EXPECT_EQ(add(site, &error, counter, 1), 2);
  MethodEntry* row = vxFindMethod(nullptr, counterClass(), "add", 0);
  row->flags |= VX_METHOD_DISABLED;  // without telling the kernel
  EXPECT_EQ(add(site, &error, counter, 1), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_DISABLED);
  clearErrors(error);
  row->flags &= ~VX_METHOD_DISABLED;
  EXPECT_EQ(add(site, &error, counter, 1), 3);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

TEST_P(SendSite, MissesAreSentTheNormalWay) {
  VxSendSite site{};
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  EXPECT_EQ(sendThrough(site, &error, counter, "noSuchMethod"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_UNIMPLEMENTED_METHOD);
  EXPECT_EQ(cacheOf(&site).entry, nullptr);  // nothing found, nothing remembered
  clearErrors(error);
  // A null receiver is reported in a box and not in the slot, and the send still returns 0.
  EXPECT_EQ(add(site, &error, nullptr, 1), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            "An attempt was made to send method add to a null object reference.");
  // Another name at the same site is looked up, not taken for the last one.
  EXPECT_EQ(add(site, &error, counter, 1), 2);
  // Class and epoch both match the add just cached, so the name must be part of the comparison
  // too. Otherwise add would run here in place of get.
  EXPECT_EQ(sendThrough(site, &error, counter, "get"), 2);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

// Runs every SendSite test once per form, with the form's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(BothForms, SendSite, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& form) {
                           return std::string(form.param ? "Exported" : "Inline");
                         });

}  // namespace
}  // namespace vexo::test
