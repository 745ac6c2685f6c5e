#include <string>
#include <vector>

#include <vexo/messages.h>
#include <vexo/rawimage.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Counts the notifications a table fires.
struct Listener {
  int tableChanges = 0;
  // The index that was out of range, one entry per notification, in the order heard.
  std::vector<VXWORD> rangeChecks;
};
// Points to the `heard` of the running test and is null between tests. The listener is created by
// class name, so its methods reach the test's record through this pointer.
Listener* listening = nullptr;

struct ListenerSlice {};
ClassRecord* implTagListener = nullptr;

VX_METHOD(TagListener, OnRangeCheck, ListenerSlice) {
  vxArg(args);  // the notifier
  vxArg(args);  // the event
  listening->rangeChecks.push_back(vxArg(args));
  vx::raise(errorSlot, object, implTagListener, VX_MSG_OUT_OF_MEMORY);  // discarded by the getters
  return 0;
}
VX_METHOD(TagListener, OnTableChange, ListenerSlice) {
  ++listening->tableChanges;
  return 0;
}
VX_METHOD_TABLE(tagListenerMethods, {"OnRangeCheck", 0, 3}, {"OnTableChange", 0, 2});
VX_REGISTER(TagListener) {
  return vx::registerClass(&implTagListener, "TagListener", "Object", sizeof(ListenerSlice),
                           &tagListenerMethods, nullptr);
}

class Sideband : public KernelTest {
 protected:
  // `listening` is set before the notifications are connected, because the methods use it without
  // a null check.
  void SetUp() override {
    KernelTest::SetUp();
    listening = &heard;
    tags = vxNewObject(&error, "SidebandData", nullptr, "Tags", 0, 0x26);
    listener = vxNewObject(&error, "TagListener");
    vxAddNotification(&error, tags, "OnTableChange", listener, "OnTableChange", 0);
    vxAddNotification(&error, tags, "OnRangeCheck", listener, "OnRangeCheck", 0);
  }
  // The table goes before the listener it notifies, and `listening` is cleared after both, so a
  // notification during deletion would still find its target.
  void TearDown() override {
    vxDelObject(nullptr, tags);
    vxDelObject(nullptr, listener);
    listening = nullptr;
    KernelTest::TearDown();
  }
  VXWORD send(const char* method, VXWORD a = 0, VXWORD b = 0) {
    return vxSendMeth(&error, tags, method, a, b);
  }
  // Returns the index of the tag, or -1 on failure. The message takes flags before values; here
  // they come last so that they can default to 0.
  VXWORD add(uint32_t id, uint32_t type, uint32_t count, const void* values, uint32_t flags = 0) {
    return vxSendMeth(&error, tags, "addTag", id, type, count, flags, values);
  }
  ObjectRecord* tags = nullptr;
  ObjectRecord* listener = nullptr;
  Listener heard;
};

TEST_F(Sideband, AddsReplacesAndKeepsInsertionOrder) {
  const uint32_t strip[] = {8, 1000};
  const uint16_t width = 640;
  const uint32_t replaced[] = {16};
  EXPECT_EQ(add(273, VX_TAG_LONG, 2, strip), 0);
  EXPECT_EQ(add(256, VX_TAG_SHORT, 1, &width, 0x80000001u), 1);
  // An id already in the table is replaced in place: the index is 0 again and the count stays 2,
  // yet it is the third change notified.
  EXPECT_EQ(add(273, VX_TAG_LONG, 1, replaced), 0);
  EXPECT_EQ(send("getCount"), 2);
  EXPECT_EQ(heard.tableChanges, 3);
  auto** table = reinterpret_cast<VxTagRecord**>(send("getTagTablePointer"));
  EXPECT_EQ(table[0]->id, 273u);
  EXPECT_EQ(table[0]->count, 1u);
  EXPECT_EQ(table[1]->id, 256u);
  EXPECT_EQ(send("findTag", 256), 1);
  // The flags come back without sign extension, as 2147483649, although their top bit is set.
  EXPECT_EQ(send("getTagFlags"), VXWORD{0x80000001u});
  EXPECT_EQ(send("getShort", 0), 640);
  // A search that fails also takes away the current tag.
  EXPECT_EQ(send("findTag", 999), -1);
  EXPECT_EQ(send("getCurIndex"), -1);

  const uint8_t odd[] = {1, 2, 3};
  EXPECT_EQ(add(300, 7, 3, odd, 5), 2);
  EXPECT_EQ(send("getTagCount"), 3);
  uint8_t buffer[8] = {9, 9, 9};
  EXPECT_EQ(send("getTagData", 8, reinterpret_cast<VXWORD>(buffer)), 0);
  EXPECT_EQ(buffer[0], 9) << "a type without a size stores no values";
  EXPECT_EQ(codeOf(error), 0);
}

TEST_F(Sideband, TypedGettersCheckTypeAndRange) {
  const uint16_t shorts[] = {1, 513};
  const char text[] = {-1, 'b'};
  const uint32_t rational[] = {600, 2, 1, 0};
  add(1, VX_TAG_SHORT, 2, shorts);
  EXPECT_EQ(send("getShort", 1), 513);
  EXPECT_EQ(send("getLong", 0), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_ILLEGAL_TYPE);
  clearErrors(error);
  EXPECT_EQ(send("getShort", 2), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INDEX) << "the listener's own error is discarded";
  EXPECT_EQ(heard.rangeChecks, (std::vector<VXWORD>{2}));
  clearErrors(error);

  add(2, VX_TAG_ASCII, 2, text);
  EXPECT_EQ(send("getString", 0), -1) << "sign-extended byte";
  EXPECT_EQ(send("getString", 1), 'b');
  add(3, VX_TAG_RATIONAL, 2, rational);
  EXPECT_EQ(send("getRational", 0), 300);
  EXPECT_EQ(send("getRational", 1), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_NUMERIC_PARAMETER);
  clearErrors(error);

  EXPECT_EQ(send("setCurIndex", 3), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(heard.rangeChecks.back(), 3);
  EXPECT_EQ(send("getCurIndex"), 2);
  EXPECT_EQ(send("setCurIndex", 0), 0);
}

TEST_F(Sideband, AccessorsWithoutACurrentTagRaiseAndReadNothing) {
  const uint32_t values[] = {1, 2};
  add(10, VX_TAG_LONG, 1, values);
  add(11, VX_TAG_LONG, 1, values + 1);
  EXPECT_EQ(send("deleteTag", 11), 1);
  EXPECT_EQ(send("getCurIndex"), 1) << "one past the last";
  for (const char* getter : {"getTagID", "getTagType", "getTagCount", "getTagFlags", "getLong"}) {
    SCOPED_TRACE(getter);
    EXPECT_EQ(send(getter, 0), -1);
    EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INDEX);
    clearErrors(error);
  }
  uint32_t buffer = 7;
  EXPECT_EQ(send("getTagData", 1, reinterpret_cast<VXWORD>(&buffer)), 0);
  EXPECT_EQ(buffer, 7u);
}

TEST_F(Sideband, DeletesResetsAndCopies) {
  const uint8_t byte = 200;
  EXPECT_EQ(send("resetContents"), 1);
  uint8_t buffer[1];
  EXPECT_EQ(send("getTagData", 1, reinterpret_cast<VXWORD>(buffer)), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_EMPTY_COLLECTION);
  clearErrors(error);
  add(1, VX_TAG_BYTE, 1, &byte);
  heard.tableChanges = 0;
  EXPECT_EQ(send("deleteTag", 2), -1);
  EXPECT_EQ(heard.tableChanges, 0);
  EXPECT_EQ(send("deleteTag", 1), 0);
  EXPECT_EQ(send("getCount"), 0);
  EXPECT_EQ(send("getCurIndex"), -1);
  EXPECT_EQ(heard.tableChanges, 1);

  ObjectRecord* source = vxNewObject(&error, "SidebandData", nullptr, "Source", 0, 0x26);
  vxSendMeth(&error, source, "addTag", 5, VX_TAG_BYTE, 1, 0, &byte);
  vxSendMeth(&error, source, "addTag", 6, VX_TAG_BYTE, 1, 0, &byte);
  for (uint32_t id = 20; id < 25; ++id) add(id, VX_TAG_BYTE, 1, &byte);
  EXPECT_EQ(send("copyDataFrom", reinterpret_cast<VXWORD>(source)), 1);
  EXPECT_EQ(send("getCount"), 2);
  EXPECT_EQ(send("findTag", 6), 1);
  EXPECT_EQ(send("getByte", 0), -56);
  EXPECT_EQ(send("copyDataFrom", reinterpret_cast<VXWORD>(tags)), 1);
  EXPECT_EQ(send("getCount"), 2) << "a copy from itself keeps the tags";
  EXPECT_EQ(send("copyDataFrom", 0), 0);
  EXPECT_EQ(send("resetContents"), 0);
  vxDelObject(nullptr, source);
  EXPECT_EQ(codeOf(error), 0);
}

TEST_F(Sideband, OutOfMemoryLeavesTheTableAsItWas) {
  const uint32_t value = 1;
  add(1, VX_TAG_LONG, 1, &value);
  add(2, VX_TAG_LONG, 1, &value);
  send("deleteTag", 2);
  // Fails the first allocation of addTag, then the second. Either way the add must return -1 and
  // the table keep its one tag.
  for (uint64_t k = 1; k <= 2; ++k) {
    vxAllocFailNth(k);
    EXPECT_EQ(add(3, VX_TAG_LONG, 1, &value), -1);
    vxAllocFailNth(0);
    EXPECT_EQ(codeOf(error), VX_MSG_OUT_OF_MEMORY);
    EXPECT_EQ(send("getCount"), 1);
    clearErrors(error);
  }
  add(2, VX_TAG_LONG, 1, &value);
  vxAllocFailNth(1);
  // Deleting allocates too, so it can fail, and then both tags must still be in place.
  EXPECT_EQ(send("deleteTag", 1), -1);
  vxAllocFailNth(0);
  EXPECT_EQ(send("getCount"), 2);
  EXPECT_EQ(send("findTag", 1), 0);
}

}  // namespace
}  // namespace vexo::test
