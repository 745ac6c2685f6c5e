// Sends, parent sends, class sends, object life, disabled methods.
#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Covers the four kinds of send (object, parent, class and class parent) together with object
// creation, deletion and disabled methods. Tests typically create a Counter or SubCounter, send to
// it with the fixture's error slot and delete it again. A failing send answers 0 and may leave an
// error object in that slot, which is read with codeOf or getMessage. Where a second failure
// follows, the slot is cleared in between, so that the code read belongs to the latest send.
class Dispatch : public KernelTest {};

TEST_F(Dispatch, SendsReachTheMethodWithItsSliceAndArguments) {
  ObjectRecord* counter = vxNewObject(&error, "Counter", 40);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(vxSendMeth(&error, counter, "add", 2), 42);
  EXPECT_EQ(vxSendMeth(&error, counter, "get"), 42);
  EXPECT_EQ(vxSendMeth(&error, counter, "selfPointer"), reinterpret_cast<VXWORD>(counter));
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, counter);
}

// The armed hook answers 0 here, so each procedure asks it and then runs its
// body with the arguments it was sent.
TEST_F(Dispatch, ProceduresRunOnPastAnArmedDebuggerHook) {
  // The flag is global and is put back to 0 below; left armed, it would affect whatever test runs
  // next in this process.
  vxDebugHookArmed = 1;
  ObjectRecord* counter = vxNewObject(&error, "Counter", 40);
  EXPECT_EQ(vxSendMeth(&error, counter, "add", 2), 42);
  EXPECT_EQ(vxSendMeth(&error, counter, "get"), 42);
  EXPECT_EQ(vxSendMeth(&error, counter, "selfPointer"), reinterpret_cast<VXWORD>(counter));
  vxDelObject(&error, counter);
  vxDebugHookArmed = 0;
  EXPECT_EQ(error, nullptr);
}

TEST_F(Dispatch, ArgumentsPastTheEndReadAsZero) {
  ObjectRecord* counter = vxNewObject(&error, "Counter");  // objInit reads a value never passed
  EXPECT_EQ(vxSendMeth(&error, counter, "get"), 0);
  // The missing argument counts as 0, so the total stays 0 + 0.
  EXPECT_EQ(vxSendMeth(&error, counter, "add"), 0);
  vxDelObject(&error, counter);
}

TEST_F(Dispatch, ParentSendsStartAboveTheImplementingClass) {
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 1);
  // Counter's add alone would give 1 + 5 = 6, so 11 shows that SubCounter's own version ran.
  EXPECT_EQ(vxSendMeth(&error, sub, "add", 5), 11);
  // -1 is the answer when there is no class above the start to search: here the start is null, and
  // in the next line it is Object, the root.
  EXPECT_EQ(vxSendParentMeth(&error, nullptr, sub, "add", 1), -1);
  EXPECT_EQ(vxSendParentMeth(&error, vxFindClass("Object"), sub, "add", 1), -1);
  vxDelObject(&error, sub);
}

TEST_F(Dispatch, ParentSendOfAnUnknownNameEndsInTheObjectsMethodNotFound) {
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 1);
  EXPECT_EQ(vxSendMeth(&error, sub, "parentUnknown"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_UNIMPLEMENTED_METHOD);
  // The method's result is a word holding the address of the text, hence the cast. Sending with a
  // null slot keeps this read from replacing the error being examined. The message names the
  // object's own class, although the search began above it.
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")),
               "An unimplemented method noSuchMethod was sent to class SubCounter");
  vxDelObject(nullptr, sub);
}

TEST_F(Dispatch, ClassSendsAndClassParentSends) {
  ClassRecord* sub = subCounterClass();
  EXPECT_EQ(vxSendClMeth(&error, sub, "describe"), reinterpret_cast<VXWORD>(sub));
  EXPECT_EQ(vxSendClMeth(&error, nullptr, "describe"), 0);
  EXPECT_EQ(vxSendClParentMeth(&error, vxFindClass("Object"), "classInit"), 0);
  // Unknown class method: ClassMethodNotFound reports VX_MSG_UNIMPLEMENTED_METHOD for
  // the class.
  EXPECT_EQ(vxSendClMeth(&error, sub, "noSuchClassMethod"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_UNIMPLEMENTED_METHOD);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")),
               "An unimplemented method noSuchClassMethod was sent to class SubCounter");
}

TEST_F(Dispatch, ClassParentSendPassesTheParentRecord) {
  ClassRecord* counter = counterClass();
  vxRegisterClass("SubCounter");
  // A subclass of SubCounter has no describe of its own; its parent's runs
  // with the parent's record.
  static MethodTable none = {0, nullptr};
  // The child is a stack copy with an empty class method table, so the search has to go on to its
  // parent. The result then tells the two records apart: describe must answer the real SubCounter,
  // not the address of the copy.
  ClassRecord child = *vxFindClass("SubCounter");
  child.parent = vxFindClass("SubCounter");
  child.classMethods = &none;
  EXPECT_EQ(vxSendClParentMeth(&error, &child, "describe"), reinterpret_cast<VXWORD>(child.parent));
  // Counter has describe itself, but the search starts at its parent and so misses it.
  EXPECT_EQ(vxSendClParentMeth(&error, counter, "describe"), 0);  // Object has none: not found
  clearErrors(error);
}

TEST_F(Dispatch, NullObjectShowsTheKernelBox) {
  EXPECT_EQ(vxSendMeth(&error, nullptr, "add", 1), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            "An attempt was made to send method add to a null object reference.");
  EXPECT_EQ(boxes.boxes[0].caption, "VEXO Kernel Error");
  EXPECT_EQ(vxDelObject(&error, nullptr), 0);
}

TEST_F(Dispatch, DisabledMethodsFailWith3504UntilEnabled) {
  ObjectRecord* a = vxNewObject(&error, "Counter", 1);
  ObjectRecord* b = vxNewObject(&error, "SubCounter", 1);
  MethodEntry* get = vxFindMethod(nullptr, counterClass(), "get", 0);
  // The flag sits on Counter's shared method row, not on an object, so it reaches both a and b. It
  // must be cleared before the test ends, or later sends of get to any Counter would fail.
  get->flags |= VX_METHOD_DISABLED;
  EXPECT_EQ(vxSendMeth(&error, a, "get"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_DISABLED);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")))
                .find("get"),
            std::string::npos);
  // Without this, the next codeOf could read the first error and pass even if b's send reported
  // nothing.
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, b, "get"), 0);  // inherited rows are disabled too
  EXPECT_EQ(codeOf(error), VX_MSG_METHOD_DISABLED);
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(nullptr, a, "get"), 0);  // no slot: no error remains
  get->flags &= ~VX_METHOD_DISABLED;
  EXPECT_EQ(vxSendMeth(&error, a, "get"), 1);
  EXPECT_EQ(vxSendMeth(&error, b, "get"), 1);
  vxDelObject(&error, a);
  vxDelObject(&error, b);
}

TEST_F(Dispatch, DeleteRunsEveryObjTermAndReturnsTheRootsResult) {
  // The counter is declared outside this test and other deletions may have moved it, so it starts
  // from 0 here.
  counterTerms = 0;
  ObjectRecord* sub = vxNewObject(&error, "SubCounter", 3);
  EXPECT_EQ(vxDelObject(&error, sub), -1);
  EXPECT_EQ(counterTerms, 1);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Dispatch, ResolveForwardsOfPlainObjectsAndNull) {
  EXPECT_EQ(vxResolveForwards(nullptr), nullptr);
  ObjectRecord* counter = vxNewObject(&error, "Counter", 0);
  EXPECT_EQ(vxResolveForwards(counter), counter);
  vxDelObject(&error, counter);
}

TEST_F(Dispatch, ObjectsFreeTheirRecordAndDataOnly) {
  // A bare record, never given a class here, so it is released directly with vxFreeObject instead
  // of through vxDelObject.
  ObjectRecord* record = vxAllocObject();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->flags, 0);
  EXPECT_EQ(record->data, nullptr);
  EXPECT_EQ(vxFreeObject(record), 0);
  EXPECT_EQ(vxFreeObject(nullptr), 0);
}

TEST_F(Dispatch, ZeroSizedChainsHaveNoDataBlock) {
  static MethodTable none = {0, nullptr};
  // A root class of size 0 (no parent) whose objects have no block.
  ClassRecord* object = vxFindClass("Object");
  ClassRecord bare = *object;
  // Offset 0 plus size 0 leaves nothing to allocate, which is why data must be null.
  bare.instanceSize = 0;
  bare.methods = &none;
  bare.parent = object;
  bare.instanceOffset = 0;
  // The copied pointer would make this temporary class share Object's cache.
  bare.methodCache = nullptr;
  // The copy still carries the name "Object", so vxNewObject, which takes a name, would reach the
  // registered class instead. Sending objectCreate to the record itself gets round that, and
  // objectDestroy below goes to the same record.
  ObjectRecord* made = reinterpret_cast<ObjectRecord*>(vxSendClMeth(&error, &bare, "objectCreate"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->data, nullptr);
  EXPECT_EQ(vxSendClMeth(&error, &bare, "objectDestroy", made), 0);
}

}  // namespace
}  // namespace vexo::test
