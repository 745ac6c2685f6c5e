// PriQueue: descending priority, equal priorities in arrival order.
#include <gtest/gtest.h>

#include <cstring>

#include "collections/probe.h"

namespace vexo::test {
namespace {

// Checks where PriQueue places Probe objects. SetUp makes an empty queue created with no method
// name, add sends it a fresh Probe, and order reads the sequence back as printed text. The results
// of addObject and the printed order are checked together, and the last test builds its own queues
// to look at the method name and ownership.
class PriQueueTest : public CollectionsTest {
 protected:
  void SetUp() override {
    CollectionsTest::SetUp();
    queue = vxNewObject(&error, "PriQueue", nullptr, 1);
    ASSERT_NE(queue, nullptr);
  }
  void TearDown() override {
    vxDelObject(nullptr, queue);
    CollectionsTest::TearDown();
  }
  // The result is the position when the probe goes before a lower priority, but 1 when it is
  // appended, so a 1 alone does not say which happened; order settles it.
  VXWORD add(int16_t priority, int32_t id) {
    return vxSendMeth(&error, queue, "addObject", newProbe(priority, id));
  }
  // The ids held, front first (Probe prints its id).
  std::string order() {
    // Capture has to start before the print is sent, since the probes write straight to stdout.
    testing::internal::CaptureStdout();
    vxSendMeth(&error, queue, "print");
    return testing::internal::GetCapturedStdout();
  }

  ObjectRecord* queue = nullptr;
};

TEST_F(PriQueueTest, InsertsBeforeTheFirstLowerPriority) {
  EXPECT_EQ(add(5, 1), 1);  // appended to the empty queue: the append's result
  EXPECT_EQ(add(3, 2), 1);  // no lower priority held: appended
  EXPECT_EQ(add(4, 3), 1);  // before the 3, at position 1
  EXPECT_EQ(vxSendMeth(&error, queue, "getIndex"), 1);
  EXPECT_EQ(add(5, 4), 1);  // after the earlier 5, before the 4
  EXPECT_EQ(add(9, 5), 0);  // at the front
  EXPECT_EQ(add(3, 6), 1);  // equal to the last: appended
  EXPECT_EQ(order(), "(PriQueue):\n\tprobe5\n\tprobe1\n\tprobe4\n\tprobe3\n\tprobe2\n\tprobe6\n");
  EXPECT_EQ(error, nullptr);
}

TEST_F(PriQueueTest, InsertObjectIgnoresThePosition) {
  add(1, 1);
  // Position 1 is asked for, but priority 2 outranks the 1 already held, so the probe goes to 0.
  EXPECT_EQ(vxSendMeth(&error, queue, "insertObject", newProbe(2, 2), 1), 0);
  EXPECT_EQ(order(), "(PriQueue):\n\tprobe2\n\tprobe1\n");
}

TEST_F(PriQueueTest, RefusesObjectsWithoutThePriorityMethod) {
  // Refused objects do not enter the queue, so the test still has to delete this one itself.
  ObjectRecord* plain = vxNewObject(nullptr, "Object");
  EXPECT_EQ(vxSendMeth(&error, queue, "addObject", plain), 0);
  EXPECT_EQ(takeError(), VX_MSG_NO_PRIORITY_METHOD);
  EXPECT_EQ(vxSendMeth(&error, queue, "addObject", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_NO_PRIORITY_METHOD);
  EXPECT_EQ(vxSendMeth(&error, queue, "getCount"), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  vxDelObject(nullptr, plain);
}

TEST_F(CollectionsTest, PriQueueNamesItsPriorityMethod) {
  ObjectRecord* byDefault = vxNewObject(&error, "PriQueue", nullptr, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(&error, byDefault, "getPriMethod")),
               "getPriority");
  ObjectRecord* byRank = vxNewObject(&error, "PriQueue", "rank", 1);
  EXPECT_EQ(vxSendMeth(&error, byRank, "ownsContents"), 1);
  // Probe answers `rank` with its priority too, so 2 is appended and 7 then goes in front of it.
  EXPECT_EQ(vxSendMeth(&error, byRank, "addObject", newProbe(2, 1)), 1);
  EXPECT_EQ(vxSendMeth(&error, byRank, "addObject", newProbe(7, 2)), 0);
  const char longName[] = "aPriorityMethodNameOfMoreThan31Characters";
  ObjectRecord* cut = vxNewObject(&error, "PriQueue", longName, 0);
  auto* kept = reinterpret_cast<const char*>(vxSendMeth(&error, cut, "getPriMethod"));
  EXPECT_EQ(std::strlen(kept), 31u);
  EXPECT_EQ(std::strncmp(kept, longName, 31), 0);
  // Deleting byRank also deletes the two probes it owns; the other queues are empty, hence two
  // logged deletions.
  for (ObjectRecord* queue : {byDefault, byRank, cut}) vxDelObject(&error, queue);
  EXPECT_EQ(probeLog().deleted.size(), 2u);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
