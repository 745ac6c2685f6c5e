// The property protocol: names, ids, flags, notifications, forwarding.
#include "properties/props_support.h"

// These prototypes must be kept in step with the C definitions by hand: C linkage carries no
// parameter types, so the linker would not notice a mismatch.
extern "C" int cBlobDescHoldsItsSize(void);
extern "C" int cOptionTablesAndRegions(void);

namespace vexo::test {
namespace {

using PropertyBase = PropsTest;

TEST(PropertiesHeader, IsUsableFromC) {
  EXPECT_EQ(cBlobDescHoldsItsSize(), 1);
  EXPECT_EQ(cOptionTablesAndRegions(), 1);
}

TEST_F(PropertyBase, ObjInitSetsOwnerNameIdAndOrsTheFlags) {
  ObjectRecord* owner = newWatcher(0);
  // newWatcher only creates the object, so the test hands it to the fixture's list itself.
  owned.push_back(owner);
  ObjectRecord* p = make("IntProp", 5, owner, "Width", 0xFFFF, 0x26);
  EXPECT_EQ(objectWord(send(p, "getOwner")), owner);
  EXPECT_EQ(nameOf(p), "Width");
  // The id is held as a signed 16-bit number: 0xFFFF comes back as -1.
  EXPECT_EQ(send(p, "getId"), -1);
  EXPECT_EQ(p->flags & 0x26, 0x26);
  // 0x26 lacks bit 0x01, the one isPersistant reports; the flags 0x27 that prop uses include it.
  EXPECT_EQ(send(p, "isPersistant"), 0);
  EXPECT_EQ(send(prop("IntProp", "Height", 0), "isPersistant"), 1);
  EXPECT_EQ(nameOf(make("IntProp", 0, nullptr, nullptr, 0, 0)), "(null)");
  EXPECT_EQ(error, nullptr);
}

TEST_F(PropertyBase, RenameIsAnnouncedAndRefusedOnlyBy200) {
  ObjectRecord* p = prop("IntProp", "a", 0);
  // An answer of 1 does not stop the rename; 200, used for p2 below, does.
  watch(p, "OnWillChangeName", 1);
  VXWORD oldName = send(p, "getName");
  const char* newName = "b";
  send(p, "setName", newName);
  EXPECT_EQ(nameOf(p), "b");
  ASSERT_EQ(heard().size(), 1u);
  // The handler receives the two name pointers themselves. They are compared as words, so the old
  // name is not read after the rename.
  EXPECT_EQ(heard()[0].words, (std::vector<VXWORD>{oldName, reinterpret_cast<VXWORD>(newName)}));
  ObjectRecord* p2 = prop("IntProp", "x", 0);
  watch(p2, "OnWillChangeName", 200);
  // A refused rename is not an error: the answer is 0 and the slot stays null.
  EXPECT_EQ(send(p2, "setName", "y"), 0);
  EXPECT_EQ(nameOf(p2), "x");
  // Null and empty names are announced but never taken.
  send(p, "setName", "");
  send(p, "setName", nullptr);
  EXPECT_EQ(nameOf(p), "b");
  // One rename of p, the refused one of p2, and the empty and null names.
  EXPECT_EQ(heard().size(), 4u);
  EXPECT_EQ(error, nullptr);
}

TEST_F(PropertyBase, StoreNotifiesAfterTheChangeAndFetchBeforeTheRead) {
  ObjectRecord* p = prop("IntProp", "v", 1);
  watch(p, "OnStore");
  send(p, "storeData", 9);
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].words, std::vector<VXWORD>{9});
  // The handler stores 42 into the property while the fetch is under way, and that same fetch must
  // already return it. This is how an owner can refresh a value on demand.
  watch(p, "OnFetch", 42, "storeAnswer");
  EXPECT_EQ(send(p, "fetchData"), 42);
  ObjectRecord* s = prop("StrProp", "s", "old");
  watch(s, "OnFetch", reinterpret_cast<VXWORD>("fresh"), "storeAnswer");
  EXPECT_EQ(text(s, "fetchAsString"), "fresh");
}

TEST_F(PropertyBase, TermFiresOnTermBeforeAnythingIsReleased) {
  ObjectRecord* p = make("StrProp", "v", nullptr, "gone", 0, 0);
  watch(p, "OnTerm");
  forget(p);
  vxDelObject(&error, p);
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].event, "OnTerm");
}

// A missing conversion answers 0 and reports itself only through the error. The code depends on
// the class: UniProp raises a different one from RealProp and BlobProp.
TEST_F(PropertyBase, MissingConversionsRaise3430Or3427) {
  ObjectRecord* real = prop("RealProp", "r");
  EXPECT_EQ(send(real, "asString"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_METHOD_MISSING);
  EXPECT_EQ(send(prop("BlobProp", "b"), "asInt"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_METHOD_MISSING);
  send(prop("UniProp", "u"), "fetchAsString");
  EXPECT_EQ(takeError(), VX_MSG_UNIMPLEMENTED_METHOD);
}

TEST_F(PropertyBase, CommonRecordKeepsTheKernelBitsOfTheRunningObject) {
  ObjectRecord* p = prop("IntProp", "v", 0x01020304);
  ObjectRecord* stream = memStream();
  send(p, "writeToStream", stream);
  // The flags take two bytes and the value four, low byte first, so 0x01020304 is written as 4, 3,
  // 2, 1.
  EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x27, 0, 4, 3, 2, 1}));
  std::vector<uint8_t> record = {0x51, 0x23, 0xFF, 0xFF, 0xFF, 0x7F};  // 0x2351: kernel bits too
  ObjectRecord* q = make("IntProp", 0, nullptr, "q", 0, 0);
  EXPECT_EQ(send(q, "readFromStream", streamOf(record)), 0);
  // Removing those bits from 0x2351 leaves 0x2351 - 0x2150 = 0x0201. The object was created with
  // flags 0, so it has no kernel bits of its own to keep.
  EXPECT_EQ(q->flags, 0x0201);  // 0x2000, 0x0100, 0x0040 and 0x0010 are the kernel's
  EXPECT_EQ(send(q, "fetchData"), INT32_MAX);
}

TEST_F(PropertyBase, ShortRecordRaises3432AndChangesNothing) {
  ObjectRecord* p = prop("IRngProp", "r", 0, 10, 2, 4);
  // A whole record is 14 bytes: two of flags and three 32-bit numbers. Every shorter length must
  // fail, and the 0xEE filler would show in the flags or the maximum if a part were applied.
  for (size_t length = 0; length < 14; ++length) {
    std::vector<uint8_t> record(length, 0xEE);
    EXPECT_EQ(send(p, "readFromStream", streamOf(record)), -1);
    EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE);
    EXPECT_EQ(p->flags, 0x27);
    EXPECT_EQ(send(p, "getMax"), 10);
  }
}

TEST_F(PropertyBase, PropForwAnswersPropertyMethodsAndForwardsTheRest) {
  ObjectRecord* target = prop("IntProp", "target", 3);
  // The forwarder keeps its own name, while stores and fetches act on the target.
  ObjectRecord* forw = make("PropForw", target, nullptr, "proxy", 1, 0x27);
  EXPECT_EQ(nameOf(forw), "proxy");
  EXPECT_EQ(send(forw, "fetchData"), 3);
  send(forw, "storeData", 8);
  EXPECT_EQ(send(target, "fetchData"), 8);
  EXPECT_EQ(text(forw, "fetchAsString"), "8");
  EXPECT_EQ(objectWord(send(forw, "getForward")), target);
  // Its record is the flags word alone: a target is no stream's to set.
  ObjectRecord* stream = memStream();
  send(forw, "writeToStream", stream);
  EXPECT_EQ(bytesOf(stream).size(), 2u);
  // Removing the target is allowed; it is the next fetch or store that raises the error.
  EXPECT_EQ(send(forw, "setForward", nullptr), 0);
  EXPECT_EQ(send(forw, "fetchData"), 0);
  EXPECT_EQ(takeError(), VX_MSG_REQUIRED_LINK_MISSING);
  EXPECT_EQ(send(forw, "storeData", 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_REQUIRED_LINK_MISSING);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
