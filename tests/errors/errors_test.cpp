// Error objects, the error stack and the collection list.
#include <vexo/classdef.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Checks error objects through the two chains they belong to: the stack of causes that grows in
// one caller's slot, and the list of all live errors that the kernel uses for collection. Errors
// are raised by sending "error" to a string table object, and the slot passed along decides which
// stack the new one joins. The tests then follow the links after raising, deleting and trimming,
// and make allocations fail one by one.
const char* text(VXWORD word) { return reinterpret_cast<const char*>(word); }
ObjectRecord* object(VXWORD word) { return reinterpret_cast<ObjectRecord*>(word); }

class Errors : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    reporter = vxNewObject(&error, "StrTable", 100);
  }
  void TearDown() override {
    vxDelObject(nullptr, reporter);
    KernelTest::TearDown();
  }
  // Passes no values for placeholders, so it suits tests that look at codes and links. A null slot
  // is allowed and keeps nothing for the caller.
  void raise(ObjectRecord** slot, VXWORD code) {
    vxSendMeth(slot, reporter, "error", "Test", code);
  }
  // Number of errors in the collection list, counted from the newest.
  int listed(ObjectRecord* newest) {
    int n = 0;
    // Walks from the given error towards older ones, so newer errors are not counted; start from
    // the newest for the full number.
    for (ObjectRecord* e = newest; e; e = object(vxSendMeth(nullptr, e, "getNextGCObj"))) ++n;
    return n;
  }
  ObjectRecord* reporter = nullptr;
};

TEST_F(Errors, MessagesAreFormattedAndTheirHelpContextCut) {
  vxSendMeth(&error, reporter, "error", "StrTable", VX_MSG_UNIMPLEMENTED_METHOD, "fly", "Counter");
  EXPECT_EQ(codeOf(error), VX_MSG_UNIMPLEMENTED_METHOD);
  EXPECT_STREQ(text(vxSendMeth(nullptr, error, "getMessage")),
               "An unimplemented method fly was sent to class Counter");
  // The code is the second of the table, so its context is 4001 + 1. The number is cut off the
  // message text checked above.
  EXPECT_EQ(vxSendMeth(nullptr, error, "getHelpFileContextID"), 4002);
  EXPECT_STREQ(text(vxSendMeth(nullptr, error, "getSource")), "StrTable");
  EXPECT_EQ(vxSendMeth(nullptr, error, "isA", "BaseError"), -1);
}

TEST_F(Errors, EveryKernelMessageHasItsContext) {
  // The table runs VX_MSG_FIRST..VX_MSG_LAST with contexts 4001..4100; 3486, 3487, 3501 and
  // 3502 are not used.
  for (VXWORD code = VX_MSG_FIRST; code <= VX_MSG_LAST; ++code) {
    // A fresh slot in each round keeps the errors from stacking on one another.
    ObjectRecord* slot = nullptr;
    raise(&slot, code);
    bool unused = code == 3486 || code == 3487 || code == 3501 || code == 3502;
    // Contexts follow the codes one to one: VX_MSG_FIRST has 4001 and the code after it 4002.
    // Unused codes leave a gap in the numbering and answer 0.
    EXPECT_EQ(vxSendMeth(nullptr, slot, "getHelpFileContextID"),
              unused ? 0 : code - VX_MSG_FIRST + 4001)
        << code;
    std::string message = text(vxSendMeth(nullptr, slot, "getMessage"));
    EXPECT_EQ(message == "Message for error not found in registry.", unused) << code;
    clearErrors(slot);
  }
}

TEST_F(Errors, AnUnknownNumberGetsTheFallbackMessage) {
  raise(&error, 9999);
  EXPECT_STREQ(text(vxSendMeth(nullptr, error, "getMessage")),
               "Message for error not found in registry.");
  EXPECT_EQ(vxSendMeth(nullptr, error, "getHelpFileContextID"), 0);
}

TEST_F(Errors, FailuresIntoTheSameSlotStackNewestFirst) {
  raise(&error, VX_MSG_OUT_OF_MEMORY);
  // Kept now, because the next raise overwrites the slot with the newer error.
  ObjectRecord* older = error;
  raise(&error, VX_MSG_INVALID_INPUT);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(object(vxSendMeth(nullptr, error, "getNextESObj")), older);
  // Next leads to the older cause and Prev to the newer error, so the bottom of the stack has no
  // next.
  EXPECT_EQ(object(vxSendMeth(nullptr, older, "getPrevESObj")), error);
  EXPECT_EQ(vxSendMeth(nullptr, older, "getNextESObj"), 0);
}

TEST_F(Errors, KernelErrorsReplaceTheSlotWithoutStacking) {
  raise(&error, VX_MSG_OUT_OF_MEMORY);
  ObjectRecord* older = error;
  // vxMakeError gets no slot, so the new error has no next cause even though another error is
  // alive. The test has to delete it itself.
  ObjectRecord* made = vxMakeError(VX_MSG_NOTIFYING_OBJECT_UNDELETABLE);
  EXPECT_EQ(codeOf(made), VX_MSG_NOTIFYING_OBJECT_UNDELETABLE);
  EXPECT_STREQ(text(vxSendMeth(nullptr, made, "getSource")), "vxMakeError");
  EXPECT_EQ(vxSendMeth(nullptr, made, "getNextESObj"), 0);
  vxDelObject(nullptr, made);
  EXPECT_EQ(vxSendMeth(nullptr, older, "getPrevESObj"), 0);  // unlinked by the deletion
}

TEST_F(Errors, DeleteTopErrorLeavesTheNextCauseInTheSlot) {
  raise(&error, VX_MSG_OUT_OF_MEMORY);
  raise(&error, VX_MSG_INVALID_INPUT);
  ObjectRecord* middle = error;
  raise(&error, VX_MSG_NULL_STRING);
  // The error is both the receiver and the content of the slot: the slot's address lets the method
  // put the next cause there.
  vxSendMeth(&error, error, "deleteTopError");
  EXPECT_EQ(error, middle);
  EXPECT_EQ(vxSendMeth(nullptr, middle, "getPrevESObj"), 0);
  EXPECT_EQ(listed(middle), 2);
}

TEST_F(Errors, DeletingAnErrorUnlinksItFromBothLists) {
  raise(&error, VX_MSG_OUT_OF_MEMORY);
  ObjectRecord* bottom = error;
  raise(&error, VX_MSG_INVALID_INPUT);
  ObjectRecord* middle = error;
  raise(&error, VX_MSG_NULL_STRING);
  ObjectRecord* top = error;
  // The neighbours in both chains must be joined to each other. The slot still holds top, so it
  // stays valid.
  vxDelObject(nullptr, middle);
  EXPECT_EQ(object(vxSendMeth(nullptr, top, "getNextESObj")), bottom);
  EXPECT_EQ(object(vxSendMeth(nullptr, bottom, "getPrevESObj")), top);
  EXPECT_EQ(listed(top), 2);
}

TEST_F(Errors, TheFiftiethErrorTrimsTheOldestStacks) {
  ObjectRecord* slots[49] = {};
  // A slot for each error is essential: in a single slot they would form one stack, which the trim
  // spares, as the next test shows.
  for (ObjectRecord*& slot : slots) raise(&slot, VX_MSG_OUT_OF_MEMORY);  // 49 single-error stacks
  ObjectRecord* newestStack = nullptr;
  raise(&newestStack, VX_MSG_OUT_OF_MEMORY);  // the 50th: trimmed down to 25 before it is linked
  EXPECT_EQ(listed(newestStack), 25);
  // The oldest errors were unlinked but are alive; deleting them changes nothing.
  EXPECT_EQ(vxSendMeth(nullptr, slots[0], "getPrevGCObj"), 0);
  vxDelObject(nullptr, slots[0]);
  // Already deleted, so the clearing loop below must find null here.
  slots[0] = nullptr;
  EXPECT_EQ(listed(newestStack), 25);
  for (ObjectRecord*& slot : slots) clearErrors(slot);
  clearErrors(newestStack);
}

TEST_F(Errors, TheTrimSparesTheStackOfTheNewestError) {
  // Sixty is past the limit of fifty, but all of them belong to the newest error's stack, so none
  // is unlinked.
  for (int i = 0; i < 60; ++i) raise(&error, VX_MSG_OUT_OF_MEMORY);  // one stack of 60
  EXPECT_EQ(listed(error), 60);
}

TEST_F(Errors, ForgottenErrorsAreReleasedAtShutdown) {
  for (int i = 0; i < 10; ++i) raise(nullptr, VX_MSG_OUT_OF_MEMORY);  // deleted at once
  ObjectRecord* forgotten = nullptr;
  for (int i = 0; i < 10; ++i) raise(&forgotten, VX_MSG_OUT_OF_MEMORY);
  // Never deleted by the test: the last vxTerminate collects them (the
  // sanitizer build reports any leak).
}

TEST_F(Errors, HelpFileNameCopiesAtMostSizeCharacters) {
  raise(&error, VX_MSG_OUT_OF_MEMORY);
  char buffer[16];
  // The size leaves out the closing null: 15 characters and the null fill the 16 bytes. In the
  // same way, size 4 below writes five bytes.
  EXPECT_EQ(vxSendMeth(nullptr, error, "getHelpFileName", buffer, 15), 1);
  EXPECT_STREQ(buffer, "VEXOERR.HLP");
  EXPECT_EQ(vxSendMeth(nullptr, error, "getHelpFileName", buffer, 4), 1);
  EXPECT_STREQ(buffer, "VEXO");
  EXPECT_EQ(vxSendMeth(nullptr, error, "getHelpFileName", buffer, 0), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(vxSendMeth(nullptr, error, "getHelpFileName", nullptr, 4), 0);
  EXPECT_EQ(object(vxSendMeth(nullptr, error, "getModuleInstance")), vxGetVEXOInstance());
}

TEST_F(Errors, AllocationFailuresLeaveNullsAndTheFallback) {
  int fallbacks = 0, partial = 0;
  // Round k makes the k-th allocation fail. The loop ends at the first k that raise never reaches,
  // so each allocation on the way has failed once.
  for (uint64_t k = 1;; ++k) {
    ObjectRecord* slot = nullptr;
    // Emptied in each round, so that a box found below comes from this raise.
    boxes.boxes.clear();
    vxAllocFailNth(k);
    raise(&slot, VX_MSG_UNIMPLEMENTED_METHOD);
    // Must be read before the reset below. A failure still pending means that raise finished with
    // fewer than k allocations.
    bool failed = !vxAllocFailurePending();
    // Switched off before the checks, whose own allocations could otherwise fail.
    vxAllocFailNth(0);
    if (!failed) {
      EXPECT_NE(slot, nullptr);
      EXPECT_TRUE(boxes.boxes.empty());
      clearErrors(slot);
      break;
    }
    if (slot) {  // the error object came, perhaps without its text
      ++partial;
      EXPECT_EQ(codeOf(slot), VX_MSG_UNIMPLEMENTED_METHOD) << k;
      const char* message = text(vxSendMeth(nullptr, slot, "getMessage"));
      if (message) {
        EXPECT_GT(std::string(message).size(), 0u) << k;
      }
      EXPECT_TRUE(boxes.boxes.empty()) << k;
    } else {  // no error object: the fallback box says so
      ++fallbacks;
      ASSERT_EQ(boxes.boxes.size(), 1u) << k;
      EXPECT_EQ(boxes.boxes[0].text, "Unable to allocate memory for error.") << k;
      EXPECT_EQ(boxes.boxes[0].caption, "VEXO Error") << k;
    }
    clearErrors(slot);
  }
  // Both outcomes have to occur, or the loop would not have tested the branch.
  EXPECT_GT(fallbacks, 0);
  EXPECT_GT(partial, 0);
  boxes.boxes.clear();
}

}  // namespace
}  // namespace vexo::test
