// IntListProp: the value at the current index, editing by value and by
// position, moving, the refusals that leave the list as it was, and the
// stream record.
#include "properties/props_support.h"

namespace vexo::test {
namespace {

class IntList : public PropsTest {
 protected:
  // Adding does not select anything: the current index of the result is still -1, and a test that
  // needs a value must call setCurIndex first.
  ObjectRecord* list(std::initializer_list<int32_t> values) {
    ObjectRecord* p = prop("IntListProp", "Pages");
    for (int32_t v : values) send(p, "addValue", v);
    return p;
  }
  // Reads by position through getValue, so neither the current index nor its range check is
  // involved.
  std::vector<VXWORD> values(ObjectRecord* p) {
    std::vector<VXWORD> all;
    for (VXWORD i = 0, n = send(p, "getCount"); i < n; ++i) all.push_back(send(p, "getValue", i));
    return all;
  }
};

TEST_F(IntList, TheValueNeedsAnIntegerAndACurrentIndex) {
  ObjectRecord* p = list({});
  // Emptiness is checked before the index. Both are wrong here, yet the error is the one for an
  // empty list.
  EXPECT_EQ(send(p, "fetchData"), 0);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_COLLECTION);
  EXPECT_EQ(send(p, "storeData", 1), -1);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_COLLECTION);
  send(p, "addValue", 5);
  // Watched from here on, so the log below starts with the fetch at index -1.
  watch(p, "OnRangeCheck");
  EXPECT_EQ(send(p, "fetchData"), 0);
  // The error is left in its slot so that its text can be read on the next line; only then is it
  // cleared.
  EXPECT_EQ(codeOf(error), VX_MSG_PROPERTY_INDEX_INVALID);
  EXPECT_EQ(message(), "Property Pages is set to invalid index -1.");
  clearErrors(error);
  EXPECT_EQ(send(p, "setCurIndex", -1), -1);
  EXPECT_EQ(takeError(), VX_MSG_CANNOT_SET_CURRENT_INDEX);
  EXPECT_EQ(send(p, "setCurIndex", 0), 0);
  EXPECT_EQ(send(p, "fetchData"), 5);
  watch(p, "OnStore");
  EXPECT_EQ(send(p, "storeFromString", " -12x"), 0);
  EXPECT_EQ(text(p, "fetchAsString"), "-12");
  // The failed fetch and the refused setCurIndex each sent OnRangeCheck with the offending index
  // -1. The accepted index 0 and the later fetches sent none, so the third entry is the store.
  ASSERT_EQ(heard().size(), 3u);
  EXPECT_EQ(heard()[0].words, std::vector<VXWORD>{-1});
  EXPECT_EQ(heard()[1].words, std::vector<VXWORD>{-1});
  EXPECT_EQ(heard()[2].event, "OnStore");
  send(p, "clearSelection");
  EXPECT_EQ(send(p, "getCurIndex"), -1);
}

TEST_F(IntList, PositionsOutsideTheListAreRefused) {
  ObjectRecord* p = list({10, 20});
  send(p, "setCurIndex", 1);
  // The last position has 32 zero low bits: cut to 32 bits it would become 0 and be accepted, so
  // the check must see the whole word.
  for (VXWORD position : {VXWORD{-1}, VXWORD{2}, VXWORD{1} << 32}) {
    EXPECT_EQ(send(p, "getValue", position), 0) << position;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX) << position;
    EXPECT_EQ(send(p, "setValue", position, 7), -1) << position;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX) << position;
    // The failure answers differ: getValue, moveValueTo and addValueAt answer 0, setValue and
    // setCurIndex answer -1.
    EXPECT_EQ(send(p, "moveValueTo", position), 0) << position;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX) << position;
    EXPECT_EQ(send(p, "setCurIndex", position), -1) << position;
    EXPECT_EQ(takeError(), VX_MSG_CANNOT_SET_CURRENT_INDEX) << position;
  }
  // Position 3 leaves a gap after two integers. Position 2, equal to the count, would append.
  EXPECT_EQ(send(p, "addValueAt", 3, 7), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(values(p), (std::vector<VXWORD>{10, 20}));
  EXPECT_EQ(send(p, "getCurIndex"), 1);
}

TEST_F(IntList, EditingByValueAndPosition) {
  ObjectRecord* p = list({10, 30});
  watch(p, "OnTableChange");
  EXPECT_EQ(send(p, "addValueAt", 1, 20), 1);
  // The list holds three integers here, so position 3 equals the count and appends.
  EXPECT_EQ(send(p, "addValueAt", 3, 40), 1);
  EXPECT_EQ(send(p, "addValueAt", 0, 0), 1);
  EXPECT_EQ(values(p), (std::vector<VXWORD>{0, 10, 20, 30, 40}));
  EXPECT_EQ(send(p, "setValue", 0, 5), 0);
  EXPECT_EQ(send(p, "findValue", 30), 3);
  EXPECT_EQ(send(p, "findValue", 99), -1);
  EXPECT_EQ(send(p, "delValue", 20), 0);
  // In a list that has integers, an absent value is an ordinary miss: -1 and no error. Only the
  // empty list, at the end of this test, raises one.
  EXPECT_EQ(send(p, "delValue", 99), -1);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(values(p), (std::vector<VXWORD>{5, 10, 30, 40}));
  // Three insertions, one setValue and one deletion; the searches and the failed deletion send
  // nothing.
  EXPECT_EQ(heard().size(), 5u);
  ObjectRecord* one = list({7});
  send(one, "setCurIndex", 0);
  EXPECT_EQ(send(one, "delValue", 7), 0);
  EXPECT_EQ(send(one, "getCount"), 0);
  // Removing the last integer also resets the current index from 0 to -1.
  EXPECT_EQ(send(one, "getCurIndex"), -1);
  EXPECT_EQ(send(one, "delValue", 7), -1);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_COLLECTION);
}

TEST_F(IntList, MovingTheCurrentInteger) {
  struct Case {
    VXWORD current, target;
    std::vector<VXWORD> after;
  };
  // The target is the position the integer ends up at, counted after its removal. In the second
  // case 10 leaves index 0, the rest closes up to 20, 30, 40, and inserting at 2 gives 20, 30, 10,
  // 40.
  const Case cases[] = {
      {3, 1, {10, 40, 20, 30}},
      {0, 2, {20, 30, 10, 40}},
      {2, 2, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    ObjectRecord* p = list({10, 20, 30, 40});
    send(p, "setCurIndex", c.current);
    EXPECT_EQ(send(p, "moveValueTo", c.target), 1);
    EXPECT_EQ(values(p), c.after) << c.current << "->" << c.target;
    // The index does not follow the moved integer: after 3->1 it is still 3 and now selects 30,
    // not 40.
    EXPECT_EQ(send(p, "getCurIndex"), c.current);
  }
  ObjectRecord* p = list({1, 2});
  // The target is valid; the refusal comes from the current index, which is still -1.
  EXPECT_EQ(send(p, "moveValueTo", 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_INDEX_INVALID);
}

TEST_F(IntList, HandlerErrorsNeverReachTheCaller) {
  ObjectRecord* p = list({1});
  // Stored into a range 0..10, the notifier's address raises VX_MSG_VALUE_NOT_IN_RANGE.
  ObjectRecord* bad = prop("IRngProp", "Bad", 0, 10, 1, 0);
  vxAddNotification(&error, p, "OnTableChange", bad, "storeData", 0);
  // The handler runs and fails, but the integer is added, the answer is 0 and the caller's error
  // slot stays null.
  EXPECT_EQ(send(p, "addValue", 2), 0);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send(p, "getCount"), 2);
}

TEST_F(IntList, TheRecordReadsBackWhole) {
  ObjectRecord* p = list({-1, 0x12345678, 3});
  send(p, "setCurIndex", 2);
  // Deleting index 1 moves 3 down to index 1 and leaves a count of 2 with the current index still
  // 2. The record carries both as they are, and the reader must accept them.
  send(p, "delValue", 0x12345678);  // the current index now lies past the end
  std::vector<uint8_t> record = recordOf(p);
  EXPECT_EQ(record,
            (std::vector<uint8_t>{0x27, 0, 2, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}));
  ObjectRecord* q = list({9});
  ASSERT_EQ(send(q, "readFromStream", streamOf(record)), 0);
  EXPECT_EQ(recordOf(q), record);
  // The list is replaced only after the whole record has been read, so a cut at any of its 14
  // bytes leaves the earlier contents and flags in place.
  for (size_t cut = 0; cut < record.size(); ++cut) {
    std::vector<uint8_t> part(record.begin(), record.begin() + static_cast<long>(cut));
    EXPECT_EQ(send(q, "readFromStream", streamOf(part)), -1) << cut;
    EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE) << cut;
    EXPECT_EQ(recordOf(q), record) << cut;
  }
  // A count the stream cannot hold is never allocated.
  EXPECT_EQ(send(q, "readFromStream", streamOf({0x27, 0, 0xFF, 0x7F, 0, 0})), -1);
  EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE);
  // A count of 0xFFFF is -1 as a signed 16-bit number and is refused as invalid input, not as a
  // short stream.
  EXPECT_EQ(send(q, "readFromStream", streamOf({0x27, 0, 0xFF, 0xFF, 0, 0})), -1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
}

}  // namespace
}  // namespace vexo::test
