// StrTable in its three modes.
#include <cstring>

#include "support/kernel_fixture.h"

extern "C" int cApiRoundTrip(void);

namespace vexo::test {
namespace {

// Holds the tables of one test and sends to them through the fixture's error slot, so a test reads
// the return value first and then the code raised, if one is expected.
class StrTable : public KernelTest {
 protected:
  // A refused mode still gives a table that can be sent to, as the test with mode 7 shows, so the
  // result is kept for deletion whatever the mode.
  ObjectRecord* make(VXWORD mode) {
    ObjectRecord* table = vxNewObject(&error, "StrTable", mode);
    tables.push_back(table);
    return table;
  }
  // The tables are deleted before the base class tears down, while the kernel they belong to is
  // still in use. The null error slot keeps deletion from writing to `error`.
  void TearDown() override {
    for (ObjectRecord* t : tables) vxDelObject(nullptr, t);
    KernelTest::TearDown();
  }
  VXWORD send(ObjectRecord* t, const char* m) { return vxSendMeth(&error, t, m); }
  template <class... A>
  VXWORD send(ObjectRecord* t, const char* m, A... a) {
    return vxSendMeth(&error, t, m, a...);
  }
  const char* text(VXWORD word) { return reinterpret_cast<const char*>(word); }
  // Reads the code before clearing, since clearing ends the error it comes from. Calling it after
  // each expected failure keeps an old code from satisfying the next check.
  VXWORD takeCode() {
    VXWORD code = codeOf(error);
    clearErrors(error);
    return code;
  }
  std::vector<ObjectRecord*> tables;
};

TEST_F(StrTable, UniqueModeRefusesDuplicatesCaseSensitively) {
  ObjectRecord* t = make(102);
  EXPECT_EQ(send(t, "addString", "x"), 0);
  EXPECT_EQ(send(t, "addString", "x"), -1);
  EXPECT_EQ(takeCode(), VX_MSG_DUPLICATE_STRING);
  // Differs from "x" in case alone, so it is accepted. It gets index 1, which shows that the
  // refused "x" took up no row.
  EXPECT_EQ(send(t, "addString", "X"), 1);
  EXPECT_EQ(send(t, "setString", 0, "x"), 0);  // its own string: no change
  EXPECT_EQ(send(t, "setString", 0, "X"), -1);
  EXPECT_EQ(takeCode(), VX_MSG_DUPLICATE_STRING);
  EXPECT_EQ(send(t, "setString", 0, ""), -1);
  EXPECT_EQ(takeCode(), VX_MSG_NULL_STRING);
  // Appending nothing leaves "x" equal to its own row alone, and that does not count as a
  // duplicate.
  EXPECT_EQ(send(t, "appendString", 0, ""), 0);
  EXPECT_EQ(send(t, "addString", "xy"), 2);
  EXPECT_EQ(send(t, "appendString", 0, "y"), -1);  // would equal "xy"
  EXPECT_EQ(takeCode(), VX_MSG_DUPLICATE_STRING);
  // The refused append left the row as it was.
  EXPECT_STREQ(text(send(t, "getString", 0)), "x");
}

TEST_F(StrTable, ModesAndEmptyStrings) {
  EXPECT_EQ(send(make(100), "getMode"), 100);
  ObjectRecord* nonEmpty = make(101);
  send(nonEmpty, "addString", "a");
  EXPECT_EQ(send(nonEmpty, "setString", 0, ""), -1);
  EXPECT_EQ(takeCode(), VX_MSG_NULL_STRING);
  EXPECT_EQ(send(nonEmpty, "addString", ""), 1);  // only setString refuses empty strings
  // An invalid mode raises an error, yet the object exists with mode 0 and can still be given a
  // valid mode later.
  ObjectRecord* bad = make(7);
  EXPECT_EQ(takeCode(), VX_MSG_INVALID_MODE);
  EXPECT_EQ(send(bad, "getMode"), 0);
  EXPECT_EQ(send(bad, "setMode", 99), 0);
  EXPECT_EQ(takeCode(), VX_MSG_INVALID_MODE);
  EXPECT_EQ(send(bad, "setMode", 101), 1);
  boxes.boxes.clear();
}

TEST_F(StrTable, KeysAndLookups) {
  ObjectRecord* t = make(100);
  EXPECT_EQ(send(t, "getKeyIndex", 5), -1);
  EXPECT_EQ(takeCode(), VX_MSG_EMPTY_COLLECTION);
  EXPECT_EQ(send(t, "addKey", "a", 10), 0);
  EXPECT_EQ(send(t, "addKey", "b", 20), 1);
  // Mode 100 accepts the second "a". Lookup by string then finds the first row (key 10), while
  // lookup by key still reaches row 2 through 30.
  EXPECT_EQ(send(t, "addKey", "a", 30), 2);
  EXPECT_EQ(send(t, "findKey", "a"), 10);
  EXPECT_EQ(send(t, "findKey", "zz"), 0);
  EXPECT_EQ(send(t, "getKey", 1), 20);
  EXPECT_EQ(send(t, "getKeyIndex", 30), 2);
  EXPECT_STREQ(text(send(t, "getKeyString", 20)), "b");
  // An unknown key raises a different code in each direction: string not found here, invalid index
  // from getKeyIndex.
  EXPECT_EQ(send(t, "getKeyString", 99), 0);
  EXPECT_EQ(takeCode(), VX_MSG_STRING_NOT_FOUND);
  EXPECT_EQ(send(t, "getKeyIndex", 99), -1);
  EXPECT_EQ(takeCode(), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(send(t, "setKey", 0, 11), 0);
  EXPECT_EQ(send(t, "setKeyByString", "b", 21), 1);
  // An unknown string is reported by the -1 alone; no error is raised.
  EXPECT_EQ(send(t, "setKeyByString", "zz", 1), -1);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send(t, "findString", "a"), 0);
  EXPECT_EQ(send(t, "findString", nullptr), -1);
  EXPECT_EQ(send(t, "addKey", nullptr, 1), -1);
  EXPECT_EQ(takeCode(), VX_MSG_NULL_STRING);
}

TEST_F(StrTable, IndexChecks) {
  ObjectRecord* t = make(100);
  EXPECT_EQ(send(t, "getString", 0), 0);
  EXPECT_EQ(takeCode(), VX_MSG_EMPTY_COLLECTION);
  send(t, "addString", "a");
  // With one string the valid index is 0, so these try one below, the count itself and a far
  // larger value.
  for (VXWORD index : {-1, 1, 32767}) {
    EXPECT_EQ(send(t, "getString", index), 0);
    EXPECT_EQ(takeCode(), VX_MSG_INVALID_INDEX);
    EXPECT_EQ(send(t, "setString", index, "b"), -1);
    EXPECT_EQ(takeCode(), VX_MSG_INVALID_INDEX);
    EXPECT_EQ(send(t, "setKey", index, 1), -1);
    EXPECT_EQ(takeCode(), VX_MSG_INVALID_INDEX);
  }
  send(t, "getString", 4);
  // The null slot keeps this send from touching `error`, which is the very object being asked for
  // its text. The table has no name, hence the bare full stop at the end.
  EXPECT_STREQ(text(vxSendMeth(nullptr, error, "getMessage")),
               "The specified index 4 is an invalid index. This error was encountered in an "
               "object whose name is: .");
}

TEST_F(StrTable, DeletionAndReset) {
  ObjectRecord* t = make(100);
  EXPECT_EQ(send(t, "delString", "a"), 1);  // empty table
  send(t, "addString", "a");
  send(t, "addString", "b");
  send(t, "addString", "c");
  // The result is 1 whether or not a string was removed, so the count below is what proves a
  // deletion.
  EXPECT_EQ(send(t, "delString", "zz"), 1);
  EXPECT_EQ(send(t, "delString", "b"), 1);
  EXPECT_EQ(send(t, "getCount"), 2);
  // Rows close up after a deletion: "c" moves from index 2 to 1.
  EXPECT_STREQ(text(send(t, "getString", 1)), "c");
  EXPECT_EQ(send(t, "delKey", nullptr), 0);
  EXPECT_EQ(takeCode(), VX_MSG_NULL_STRING);
  EXPECT_EQ(send(t, "appendString", 1, "++"), 1);
  EXPECT_STREQ(text(send(t, "getString", 1)), "c++");
  EXPECT_EQ(send(t, "resetContents"), 1);
  EXPECT_EQ(send(t, "getCount"), 0);
  EXPECT_EQ(send(t, "delString", "a"), 1);
}

TEST_F(StrTable, CProgramsUseTheSameForms) { EXPECT_EQ(cApiRoundTrip(), 1); }

}  // namespace
}  // namespace vexo::test
