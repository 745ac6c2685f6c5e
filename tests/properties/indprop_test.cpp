// The indirect properties: stores and fetches go through the owner's
// variable, the string belongs to the property, the array is cut and
// padded, and the record carries no pointer.
#include <cstring>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

class Indirect : public PropsTest, protected IndirectVariables {};

TEST_F(Indirect, BitsOfAWord) {
  word = 0x05;
  // The mask names two bits, 0x04 and 0x08, and a store sets or clears both together. From 0x05,
  // storing 1 gives 0x05 | 0x0C = 0x0D and storing 0 then gives 0x0D & ~0x0C = 0x01, so bit 0
  // outside the mask survives both.
  ObjectRecord* p = prop("IndBoolProp", "Bits", &word, 0x0C);
  EXPECT_EQ(send(p, "getMask"), 0x0C);
  EXPECT_EQ(send(p, "getPointer"), reinterpret_cast<VXWORD>(&word));
  watch(p, "OnStore");
  watch(p, "OnFetch");
  send(p, "storeData", 1);
  EXPECT_EQ(word, 0x0Du);
  EXPECT_EQ(send(p, "fetchData"), -1);
  send(p, "storeData", 0);
  EXPECT_EQ(word, 0x01u);
  EXPECT_EQ(text(p, "fetchAsString"), "False");
  // Two stores and two fetches: fetchAsString notifies OnFetch just as fetchData does.
  ASSERT_EQ(heard().size(), 4u);
  EXPECT_EQ(heard()[0].event, "OnStore");
  EXPECT_EQ(heard()[1].event, "OnFetch");
  EXPECT_EQ(send(p, "storeFromString", "TRUE"), 0);
  EXPECT_EQ(word, 0x0Du);
  EXPECT_EQ(send(p, "storeFromString", "0"), 0);
  EXPECT_EQ(word, 0x01u);
  // The cast gives all three elements one type, without which the braced list could not be
  // deduced. None of these texts counts as false; each is refused with an error.
  for (const char* bad : {"yes", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(send(p, "storeFromString", bad), -1);
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  }
  // The highest bit of the 32-bit word must still read as true, -1. The property keeps the address
  // of this local, so it must stay alive for the fetch below.
  uint32_t top = 0x80000000u;
  send(p, "setPointer", &top);
  send(p, "setMask", 0x80000000u);
  EXPECT_EQ(send(p, "fetchData"), -1);
}

TEST_F(Indirect, Integers) {
  narrow = -1;
  ObjectRecord* p16 = prop("IndInt16Prop", "Narrow", &narrow);
  EXPECT_EQ(send(p16, "fetchData"), -1);
  EXPECT_EQ(text(p16, "asString"), "-1");
  send(p16, "storeData", 0x12345);
  // Only the low 16 bits are kept: 0x12345 becomes 0x2345, which is positive because bit 15 is
  // clear.
  EXPECT_EQ(narrow, 0x2345);
  EXPECT_EQ(send(p16, "asInt"), 0x2345);
  ObjectRecord* p32 = prop("IndInt32Prop", "Wide", &wide);
  // Leading blanks are skipped and parsing stops at the first character that is no digit. A text
  // without digits, as below, stores 0 and raises nothing.
  send(p32, "storeFromString", "  -42abc");
  EXPECT_EQ(wide, -42);
  EXPECT_EQ(text(p32, "fetchAsString"), "-42");
  EXPECT_EQ(send(p32, "asInt"), -42);
  send(p32, "storeFromString", "abc");
  EXPECT_EQ(wide, 0);
  // Without a variable nothing is stored and 0 is fetched.
  ObjectRecord* loose = prop("IndInt32Prop", "Loose", nullptr);
  // OnStore is still sent although there is no variable to write.
  watch(loose, "OnStore");
  send(loose, "storeData", 5);
  EXPECT_EQ(send(loose, "fetchData"), 0);
  EXPECT_EQ(heard().size(), 1u);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Indirect, TheStringBelongsToTheProperty) {
  char*& variable = string;
  ObjectRecord* p = prop("IndStrProp", "Title", &variable);
  char text1[] = "12 pages";
  VXWORD stored = send(p, "storeData", text1);
  // The store answers the address of the property's own copy, the same address it puts in the
  // owner's variable.
  EXPECT_EQ(stored, reinterpret_cast<VXWORD>(variable));
  ASSERT_NE(variable, text1);
  EXPECT_STREQ(variable, "12 pages");
  send(p, "storeData", variable);  // its own string again: copied before released
  EXPECT_STREQ(variable, "12 pages");
  EXPECT_EQ(send(p, "asInt"), 12);
  EXPECT_EQ(text(p, "asString"), "12 pages");
  send(p, "storeData", nullptr);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(send(p, "asInt"), 0);
  send(p, "storeData", "last");
  // Deleting the property also nulls the owner's variable, so it is not left pointing at a
  // released string.
  vxDelObject(&error, p);
  forget(p);
  EXPECT_EQ(variable, nullptr);
}

TEST_F(Indirect, ACharacterArrayIsCutAndPadded) {
  // The filler makes a byte the store fails to write show up in the comparisons.
  std::memset(array, 'x', 4);
  ObjectRecord* p = prop("IndCArrayProp", "Code", array, 4);
  EXPECT_EQ(send(p, "getSize"), 4);
  EXPECT_EQ(send(p, "storeData", "abcdef"), reinterpret_cast<VXWORD>(array));
  // The size counts the terminator, so size 4 leaves room for three characters. Comparing four
  // bytes checks the terminator too.
  EXPECT_EQ(std::memcmp(array, "abc", 4), 0);
  send(p, "storeData", "ab");
  EXPECT_EQ(std::memcmp(array, "ab\0\0", 4), 0);
  send(p, "storeData", "7z");
  EXPECT_EQ(send(p, "asInt"), 7);
  EXPECT_EQ(text(p, "asString"), "7z");
  ObjectRecord* loose = prop("IndCArrayProp", "Loose", nullptr, 4);
  watch(loose, "OnStore");
  send(loose, "storeData", "abc");
  EXPECT_EQ(heard().size(), 1u);
  // With size 0 there is no room even for a terminator, so the '7' of the previous store must
  // remain.
  send(p, "setSize", 0);
  send(p, "storeData", "q");
  EXPECT_EQ(array[0], '7');
}

TEST_F(Indirect, TheRecordIsTheFlagsWordAlone) {
  wide = 3;
  ObjectRecord* properties[] = {
      prop("IndBoolProp", "Bits", &word, 1),   prop("IndInt16Prop", "Narrow", &narrow),
      prop("IndInt32Prop", "Wide", &wide),     prop("IndStrProp", "Title", &string),
      prop("IndCArrayProp", "Code", array, 8),
  };
  for (ObjectRecord* p : properties) {
    EXPECT_EQ(recordOf(p), (std::vector<uint8_t>{0x27, 0})) << p->cls->name;
    EXPECT_EQ(send(p, "readFromStream", streamOf({0x23, 0})), 0);
    EXPECT_EQ(p->flags & 0xFF, 0x23) << p->cls->name;
  }
  // Reading a record changed the flags but left the pointer alone, so the fetch still reaches the
  // variable.
  EXPECT_EQ(send(properties[2], "fetchData"), 3);
}

}  // namespace
}  // namespace vexo::test
