// The plain variadic forms: an expansion whose name is a string literal goes
// through a site of its own, any other name through the NA form, and either
// way the call does what the NA form does.
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

extern "C" {
void cSendThroughBuffer(ObjectRecord* counter, VXWORD results[4]);
void cFireThroughBuffer(ObjectRecord* notifier);
}

namespace vexo::test {
namespace {

class PlainSite : public KernelTest {
 public:
  void SetUp() override {
    KernelTest::SetUp();
    calls.clear();
    counter = vxNewObject(&error, "Counter", 5);
    notifier = vxNewObject(&error, "Counter", 0);
    for (int i = 0; i < 2; ++i) listeners[i] = vxNewObject(&error, "Listener", i, 100 + i);
    vxAddNotification(&error, notifier, "OnEvent", listeners[0], "onEvent", 1);
    vxAddNotification(&error, notifier, "OnOther", listeners[1], "onOther", 1);
  }
  void TearDown() override {
    for (ObjectRecord* l : listeners) vxDelObject(nullptr, l);
    vxDelObject(nullptr, notifier);
    vxDelObject(nullptr, counter);
    KernelTest::TearDown();
  }
  ObjectRecord* counter = nullptr;
  ObjectRecord* notifier = nullptr;
  ObjectRecord* listeners[2] = {};
};

// The first name three times, which fills a site, then the second.
const int kOrder[4] = {0, 0, 0, 1};
const std::vector<std::string> kFired = {"0:onEvent:OnEvent", "0:onEvent:OnEvent",
                                         "0:onEvent:OnEvent", "1:onOther:OnOther"};

// A buffer's pointer names whatever it holds now: one expansion sent
// through it must look the name up at every call, in C++ and in C.
TEST_F(PlainSite, ANameThatIsNoLiteralIsReadAtEveryCall) {
  const char* names[] = {"add", "get"};
  char method[8];
  VXWORD sent[4];
  for (int i = 0; i < 4; ++i) {
    std::strcpy(method, names[kOrder[i]]);
    sent[i] = vxSendMeth(&error, counter, method, 1);
  }
  EXPECT_EQ(std::vector<VXWORD>(sent, sent + 4), (std::vector<VXWORD>{6, 7, 8, 8}));
  VXWORD fromC[4];
  cSendThroughBuffer(counter, fromC);
  EXPECT_EQ(std::vector<VXWORD>(fromC, fromC + 4), (std::vector<VXWORD>{9, 10, 11, 11}));

  const char* events[] = {"OnEvent", "OnOther"};
  char event[8];
  for (int i = 0; i < 4; ++i) {
    std::strcpy(event, events[kOrder[i]]);
    vxFireNotification(&error, notifier, event);
  }
  EXPECT_EQ(calls, kFired);
  calls.clear();
  for (int i = 0; i < 4; ++i) {
    std::strcpy(event, events[kOrder[i]]);
    EXPECT_EQ(vxFireNotificationTerm(&error, notifier, event), 100 + kOrder[i]);
  }
  EXPECT_EQ(calls, kFired);
  calls.clear();
  cFireThroughBuffer(notifier);
  EXPECT_EQ(calls, kFired);
  EXPECT_EQ(error, nullptr);
}

// A literal's expansion, filled, still sees every change the NA form sees.
TEST_F(PlainSite, ALiteralsSiteFollowsTheChangesTheNAFormSees) {
  for (int i = 0; i < 2; ++i) EXPECT_EQ(vxSendMeth(&error, counter, "add", 1), 6 + i);
  MethodEntry* add = vxFindMethod(nullptr, counter->cls, "add", 0);
  add->flags |= VX_METHOD_DISABLED;  // without telling the kernel
  EXPECT_EQ(vxSendMeth(&error, counter, "add", 1), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_DISABLED);
  clearErrors(error);
  add->flags &= ~VX_METHOD_DISABLED;
  EXPECT_EQ(vxSendMeth(&error, counter, "add", 1), 8);

  auto fired = [&] {
    calls.clear();
    vxFireNotification(&error, notifier, "OnEvent");
    return calls;
  };
  for (int i = 0; i < 2; ++i) EXPECT_EQ(fired(), std::vector<std::string>{"0:onEvent:OnEvent"});
  vxAddNotification(&error, notifier, "OnEvent", listeners[1], "onEvent", 2);
  EXPECT_EQ(fired(), (std::vector<std::string>{"0:onEvent:OnEvent", "1:onEvent:OnEvent"}));
  vxDeleteNotification(&error, notifier, "OnEvent", listeners[0], "onEvent");
  EXPECT_EQ(fired(), std::vector<std::string>{"1:onEvent:OnEvent"});
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
