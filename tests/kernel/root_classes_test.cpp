// Object, OneInstance and Forw.
#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

class RootClasses : public KernelTest {};

// isA answers yes with -1 and respondsTo with 1, so callers should test for non-zero and not
// compare with one fixed value. Class names are matched by case: "counter" is not "Counter".
TEST_F(RootClasses, TypeQueries) {
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 0);
  EXPECT_EQ(vxSendMeth(&error, sub, "isA", "SubCounter"), -1);
  EXPECT_EQ(vxSendMeth(&error, sub, "isA", "Counter"), -1);
  EXPECT_EQ(vxSendMeth(&error, sub, "isA", "Object"), -1);
  EXPECT_EQ(vxSendMeth(&error, sub, "isA", "counter"), 0);
  EXPECT_EQ(vxSendMeth(&error, sub, "isA", "Forw"), 0);
  EXPECT_EQ(vxSendMeth(&error, sub, "respondsTo", "get"), 1);
  EXPECT_EQ(vxSendMeth(&error, sub, "respondsTo", "fly"), 0);
  // SubCounter inherits get, so the pointer handed back is the row in Counter's own table.
  EXPECT_EQ(vxSendMeth(&error, sub, "getMethodPointer", "get"),
            reinterpret_cast<VXWORD>(vxFindMethod(nullptr, counterClass(), "get", 0)));
  EXPECT_GT(vxSendMeth(&error, sub, "getFreeMem"), 0);
  EXPECT_EQ(vxSendMeth(&error, sub, "print"), 0);
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, sub);
}

TEST_F(RootClasses, UnknownMethodRaises3427NamingMethodAndClass) {
  ObjectRecord* counter = vxNewObject(&error, "Counter", 0);
  // The send returns 0, which a real method could also return; the error in the slot is what marks
  // the failure.
  EXPECT_EQ(vxSendMeth(&error, counter, "fly", 1, 2), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_UNIMPLEMENTED_METHOD);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")),
               "An unimplemented method fly was sent to class Counter");
  vxDelObject(nullptr, counter);
}

TEST_F(RootClasses, ErrorWithoutSlotIsDeletedAtOnceAndWithSlotOverwrites) {
  ObjectRecord* counter = vxNewObject(&error, "Counter", 0);
  uint64_t before = vxAllocCount();
  // With no slot to hold it the error leaves nothing to inspect, so the allocation count is the
  // evidence that one was made.
  vxSendMeth(nullptr, counter, "error", "Test", VX_MSG_OUT_OF_MEMORY);
  EXPECT_GT(vxAllocCount(), before);  // an error was made (and deleted: ASan checks)
  vxSendMeth(&error, counter, "error", "Test", VX_MSG_OUT_OF_MEMORY);
  EXPECT_EQ(codeOf(error), VX_MSG_OUT_OF_MEMORY);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getSource")), "Test");
  vxDelObject(nullptr, counter);
}

TEST_F(RootClasses, ErrorSystemReportsTheLastError) {
  ObjectRecord* counter = vxNewObject(&error, "Counter", 0);
  vxSendMeth(&error, counter, "errorSystem", "Counter");
  EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
  // Just the start of the text is compared, since the rest depends on the last system error. rfind
  // with position 0 matches at the very beginning or not at all.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")))
                .rfind("System Error: GetLastError returned ", 0),
            0u);
  vxDelObject(nullptr, counter);
}

// Creating a second one returns the first with its count raised to 2, and each delete takes one
// off. The third starts again at 1, so the class must have let go of the freed object.
TEST_F(RootClasses, OneInstanceSharesOneCountedObjectPerClass) {
  ObjectRecord* first = vxNewObject(&error, "OneInstance");
  ObjectRecord* second = vxNewObject(&error, "OneInstance");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(vxSendMeth(&error, first, "getRefCount"), 2);
  vxDelObject(&error, first);
  EXPECT_EQ(vxSendMeth(&error, second, "getRefCount"), 1);
  vxDelObject(&error, second);  // the last reference frees it (ASan checks)
  ObjectRecord* third = vxNewObject(&error, "OneInstance");
  EXPECT_EQ(vxSendMeth(&error, third, "getRefCount"), 1);
  vxDelObject(&error, third);
  EXPECT_EQ(error, nullptr);
}

// Type queries sent to the forwarder describe the forwarder: respondsTo "add" gives 0 although
// sending add works. The value lives in the target, so 10 plus 5 reads as 15 from the counter
// itself.
TEST_F(RootClasses, ForwAnswersObjectMethodsItselfAndForwardsTheRest) {
  ObjectRecord* counter = vxNewObject(&error, "Counter", 10);
  ObjectRecord* forw = vxNewObject(&error, "Forw", counter);
  ASSERT_NE(forw, nullptr);
  EXPECT_TRUE(forw->flags & VX_OBJ_FORWARDS);
  EXPECT_EQ(vxSendMeth(&error, forw, "add", 5), 15);
  EXPECT_EQ(vxSendMeth(&error, counter, "get"), 15);
  EXPECT_EQ(vxSendMeth(&error, forw, "isA", "Counter"), 0);
  EXPECT_EQ(vxSendMeth(&error, forw, "isA", "Forw"), -1);
  EXPECT_EQ(vxSendMeth(&error, forw, "respondsTo", "add"), 0);
  EXPECT_EQ(vxResolveForwards(forw), counter);
  EXPECT_EQ(vxSendMeth(&error, forw, "setForward", nullptr), 1);
  // With the target gone, add ends at a null object. That is reported in a message box and leaves
  // the error slot empty.
  EXPECT_EQ(vxSendMeth(&error, forw, "add", 1), 0);  // null target: the kernel's box
  EXPECT_TRUE(boxes.contains("send method add to a null object reference"));
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, forw);
  vxDelObject(&error, counter);
}

TEST_F(RootClasses, ChainsOfForwardsResolveToTheirEnd) {
  ObjectRecord* counter = vxNewObject(&error, "Counter", 1);
  ObjectRecord* inner = vxNewObject(&error, "Forw", counter);
  ObjectRecord* outer = vxNewObject(&error, "Forw", inner);
  EXPECT_EQ(vxResolveForwards(outer), counter);
  // The send passes outer and inner before it reaches the counter, which goes from 1 to 2.
  EXPECT_EQ(vxSendMeth(&error, outer, "add", 1), 2);
  // A loop of forwards ends instead of spinning.
  vxSendMeth(&error, inner, "setForward", outer);
  // Which object the walk stops at is left open; what counts is that it returns, and not with
  // null.
  EXPECT_NE(vxResolveForwards(outer), nullptr);
  // Undoes the loop, so the objects are deleted with a chain that has an end.
  vxSendMeth(&error, inner, "setForward", counter);
  vxDelObject(&error, outer);
  vxDelObject(&error, inner);
  vxDelObject(&error, counter);
}

TEST_F(RootClasses, NestedErrorCreationShowsTheCannotRecoverBox) {
  // While `error` creates its error object, a failure inside the creation
  // reports through the box instead of recursing: make the error's own
  // allocation fail so its objectCreate raises VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED through
  // `error`.
  ObjectRecord* counter = vxNewObject(&error, "Counter", 0);
  // Allocations that happen just on first use are spent here, so the countdown below lands on
  // those of the error's creation.
  vxSendMeth(&error, counter, "error", "Test",
             VX_MSG_OUT_OF_MEMORY);  // warm every cache on the way
  clearErrors(error);
  bool sawBox = false;
  // Which allocation has to fail is not fixed, so the loop fails the first, then the second, and
  // so on up to the 39th, until the box appears. The boxes are emptied each round, so a match
  // belongs to the current k.
  for (uint64_t k = 1; k < 40 && !sawBox; ++k) {
    boxes.boxes.clear();
    vxAllocFailNth(k);
    vxSendMeth(&error, counter, "error", "Test", VX_MSG_OUT_OF_MEMORY);
    // Turns the failing off before the check and the clean-up, which may allocate themselves.
    vxAllocFailNth(0);
    sawBox = boxes.contains("VEXO cannot recover.  Please terminate your application and restart.");
    clearErrors(error);
  }
  EXPECT_TRUE(sawBox);
  vxDelObject(nullptr, counter);
}

}  // namespace
}  // namespace vexo::test
