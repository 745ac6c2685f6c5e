// Out of memory at every allocation of registration, creation and
// notification adding: each failure is reported and nothing leaks (the
// sanitizer build checks the leaks at exit).
#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

TEST(AllocSweep, EveryAllocationOfTheCommonPathsMayFail) {
  TempDir dir;
  BoxRecorder boxes;
  bool finished = false;
  for (uint64_t k = 1; !finished && k < 500; ++k) {
    vxAllocFailNth(k);
    vxInitialize();
    ObjectRecord* error = nullptr;
    ObjectRecord* counter = vxNewObject(&error, "SubCounter", 1);
    ObjectRecord* listener = vxNewObject(&error, "Listener", 1, 0);
    VXWORD added = -2;
    if (counter && listener) {
      added = vxAddNotification(&error, counter, "OnEvent", listener, "onEvent", 1);
      vxFireNotification(&error, counter, "OnEvent");
      EXPECT_EQ(vxSendMeth(&error, counter, "add", 1), 3);
    }
    finished = vxAllocFailurePending() != 0;
    vxAllocFailNth(0);
    if (!finished && added == -1) {
      EXPECT_EQ(codeOf(error), VX_MSG_OUT_OF_MEMORY) << "k=" << k;
    }
    // At each point the result is a working object or null, and what is
    // reported is a memory error (or, with no memory even for the error
    // object, the fallback box), nothing else.
    if (error) {
      VXWORD code = codeOf(error);
      EXPECT_TRUE(code == VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED || code == VX_MSG_OUT_OF_MEMORY)
          << "k=" << k << " code " << code;
    }
    if (finished) {
      EXPECT_TRUE(counter && listener && added != -1);
      EXPECT_EQ(error, nullptr);
    }
    boxes.boxes.clear();
    clearErrors(error);
    if (counter && listener) vxDeleteNotification(nullptr, counter, "OnEvent", listener, "onEvent");
    vxDelObject(nullptr, counter);
    vxDelObject(nullptr, listener);
    vxTerminate();
  }
  EXPECT_TRUE(finished);
}

TEST(AllocSweep, AClassWithoutCacheStillWorks) {
  TempDir dir;
  BoxRecorder boxes;
  vxInitialize();
  // Counter's registration allocates its record, the table slot, then the cache.
  vxAllocFailNth(3);
  ClassRecord* counter = counterClass();
  vxAllocFailNth(0);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->methodCache, nullptr);
  ASSERT_TRUE(boxes.contains("Could not allocate class method cache."));
  EXPECT_EQ(boxes.boxes.back().caption, "VEXO Error");
  ObjectRecord* error = nullptr;
  ObjectRecord* object = vxNewObject(&error, "Counter", 2);
  EXPECT_EQ(vxSendMeth(&error, object, "add", 3), 5);
  vxDelObject(&error, object);
  vxTerminate();
}

TEST(AllocSweep, InstanceDataFailureRaises3426AndReturnsNull) {
  TempDir dir;
  BoxRecorder boxes;
  vxInitialize();
  counterClass();
  vxRegisterClass("VEXOErr");
  ObjectRecord* error = nullptr;
  vxAllocFailNth(2);  // the record, then its instance data
  EXPECT_EQ(vxNewObject(&error, "Counter", 2), nullptr);
  vxAllocFailNth(0);
  EXPECT_EQ(codeOf(error), VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED);
  clearErrors(error);
  vxTerminate();
}

TEST(AllocSweep, CreatingAndDeletingAnObjectAllocatesTwoBlocks) {
  TempDir dir;
  vxInitialize();
  counterClass();
  ObjectRecord* error = nullptr;
  vxDelObject(&error, vxNewObject(&error, "Counter", 1));  // warm the cache
  uint64_t before = vxAllocCount();
  vxDelObject(&error, vxNewObject(&error, "Counter", 1));
  EXPECT_EQ(vxAllocCount() - before, 2u);
  ObjectRecord* object = vxNewObject(&error, "Counter", 1);
  vxSendMeth(&error, object, "add", 1);  // the first send of a name caches it
  before = vxAllocCount();
  for (int i = 0; i < 100; ++i) vxSendMeth(&error, object, "add", 1);
  EXPECT_EQ(vxAllocCount(), before);  // later sends allocate nothing
  vxDelObject(&error, object);
  vxTerminate();
}

}  // namespace
}  // namespace vexo::test
