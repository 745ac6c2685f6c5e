// Call-site caches of parent sends: what a site remembers, that it is keyed
// by the implementing class, and that a stale or disabled entry is never
// called.
#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "kernel/send_through.h"
#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {
using kernel::cacheOf;

class SendParentSite : public KernelTest, public testing::WithParamInterface<bool> {
 protected:
  SendParentSite() { throughExported = GetParam(); }
  // SubCounter's parent send of add, as its own add makes it.
  VXWORD parentAdd(VxSendSite& site, ObjectRecord* object, VXWORD n) {
    return sendParentThrough(site, &error, subCounterClass(), object, "add", n);
  }
  const MethodEntry* counterRow(const char* name) {
    return vxFindMethod(nullptr, counterClass(), name, 0);
  }
};

TEST_P(SendParentSite, ASiteRemembersTheImplementingClassAndTheRowAboveIt) {
  VxSendSite site{};
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 40);
  EXPECT_EQ(parentAdd(site, sub, 1), 41);  // Counter's add: no doubling
  EXPECT_EQ(cacheOf(&site).cls, subCounterClass());
  EXPECT_EQ(cacheOf(&site).entry, counterRow("add"));
  EXPECT_EQ(cacheOf(&site).found, counterClass());
  EXPECT_EQ(cacheOf(&site).epoch, vxMethodEpoch);
  EXPECT_EQ(parentAdd(site, sub, 1), 42);  // through the site, on Counter's slice
  EXPECT_EQ(vxSendMeth(&error, sub, "get"), 42);
  // A row without instance data is called without it.
  VxSendSite self{};
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(sendParentThrough(self, &error, subCounterClass(), sub, "selfPointer"),
              reinterpret_cast<VXWORD>(sub));
  EXPECT_EQ(cacheOf(&self).entry, counterRow("selfPointer"));
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, sub);
}

TEST_P(SendParentSite, AnotherImplementingClassAtTheSiteIsResolvedAgain) {
  VxSendSite site{};
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 5);
  EXPECT_EQ(sendParentThrough(site, &error, subCounterClass(), sub, "get"), 5);
  // Counter's parent is Object, which has no get: the object's own
  // MethodNotFound answers, and the site keeps what it had.
  EXPECT_EQ(sendParentThrough(site, &error, counterClass(), sub, "get"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_UNIMPLEMENTED_METHOD);
  clearErrors(error);
  EXPECT_EQ(cacheOf(&site).cls, subCounterClass());
  EXPECT_EQ(cacheOf(&site).entry, counterRow("get"));
  vxDelObject(&error, sub);
}

TEST_P(SendParentSite, AStaleSiteIsNeverCalled) {
  VxSendSite site{};
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 1);
  EXPECT_EQ(parentAdd(site, sub, 1), 2);
  // Point the site at another row under the epoch it was filled in; every
  // move of the epoch must make the send look again.
  cacheOf(&site).entry = counterRow("get");
  vxRegisterClass("Listener");
  EXPECT_EQ(parentAdd(site, sub, 1), 3);
  EXPECT_EQ(cacheOf(&site).entry, counterRow("add"));
  cacheOf(&site).entry = counterRow("get");
  vxMethodsChanged();
  EXPECT_EQ(parentAdd(site, sub, 1), 4);
  EXPECT_EQ(cacheOf(&site).entry, counterRow("add"));
  vxDelObject(&error, sub);
  // Closing the classes moves it too; the site then serves the new ones.
  vxTerminate();
  vxInitialize();
  sub = vxNewObject(&error, "SubCounter", 7);
  EXPECT_EQ(parentAdd(site, sub, 1), 8);
  EXPECT_EQ(cacheOf(&site).cls, subCounterClass());
  EXPECT_EQ(cacheOf(&site).entry, counterRow("add"));
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, sub);
}

TEST_P(SendParentSite, ADisabledRowIsRefusedWhateverTheEpoch) {
  VxSendSite site{};
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 1);
  EXPECT_EQ(parentAdd(site, sub, 1), 2);
  MethodEntry* row = vxFindMethod(nullptr, counterClass(), "add", 0);
  row->flags |= VX_METHOD_DISABLED;  // without telling the kernel
  EXPECT_EQ(parentAdd(site, sub, 1), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_DISABLED);
  clearErrors(error);
  row->flags &= ~VX_METHOD_DISABLED;
  EXPECT_EQ(parentAdd(site, sub, 1), 3);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, sub);
}

// As vxSendParentMeth: -1 from a root class, 0 for a null object, and a name
// unknown above the class goes to the object's MethodNotFound; none of them
// fills the site.
TEST_P(SendParentSite, WhatFindsNoParentRowIsSentTheNormalWay) {
  VxSendSite site{};
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 1);
  EXPECT_EQ(sendParentThrough(site, &error, vxFindClass("Object"), sub, "objTerm"), -1);
  EXPECT_EQ(sendParentThrough(site, &error, nullptr, sub, "add", 1), -1);
  EXPECT_EQ(parentAdd(site, nullptr, 1), 0);
  EXPECT_EQ(sendParentThrough(site, &error, subCounterClass(), sub, "noSuchMethod"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_UNIMPLEMENTED_METHOD);
  clearErrors(error);
  EXPECT_EQ(cacheOf(&site).entry, nullptr);
  EXPECT_EQ(cacheOf(&site).epoch, 0u);
  EXPECT_TRUE(boxes.boxes.empty());
  // Another name at the same site is looked up, not taken for the last one.
  EXPECT_EQ(parentAdd(site, sub, 1), 2);
  EXPECT_EQ(sendParentThrough(site, &error, subCounterClass(), sub, "get"), 2);
  EXPECT_EQ(cacheOf(&site).entry, counterRow("get"));
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, sub);
}

INSTANTIATE_TEST_SUITE_P(BothForms, SendParentSite, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& form) {
                           return std::string(form.param ? "Exported" : "Inline");
                         });

}  // namespace
}  // namespace vexo::test
