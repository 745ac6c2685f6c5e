// StrListProp: the list, its current index, notifications and list text.
#include <cstring>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

class StrList : public PropsTest {
 protected:
  ObjectRecord* list() { return prop("StrListProp", "Names"); }
  // fetchAsStringList's text, released.
  std::string listText(ObjectRecord* p) {
    // The caller owns the returned text and must release it with vxFree, so it is copied first. A
    // null answer becomes "(null)", since a std::string cannot be built from a null pointer.
    auto* chars = reinterpret_cast<char*>(send(p, "fetchAsStringList"));
    std::string copy = chars ? chars : "(null)";
    vxFree(chars);
    return copy;
  }
  std::vector<std::string> strings(ObjectRecord* p) {
    std::vector<std::string> all;
    for (VXWORD i = 0, n = send(p, "getCount"); i < n; ++i) all.push_back(text(p, "getString", i));
    return all;
  }
};

TEST_F(StrList, StoreAppendsThenReplacesTheCurrentString) {
  ObjectRecord* p = list();
  EXPECT_EQ(send(p, "getCurIndex"), -1);
  EXPECT_EQ(send(p, "fetchData"), 0);
  EXPECT_EQ(takeError(), VX_MSG_NO_CURRENT_INDEX);
  // Without a current string, "a" is appended and becomes current, so "b" then replaces it instead
  // of making a second string. After clearSelection the next store appends again.
  EXPECT_EQ(send(p, "storeData", "a"), 0);
  EXPECT_EQ(send(p, "storeData", "b"), 0);
  EXPECT_EQ(strings(p), std::vector<std::string>{"b"});
  EXPECT_EQ(text(p, "fetchAsString"), "b");
  send(p, "clearSelection");
  send(p, "storeFromString", "c");
  EXPECT_EQ(strings(p), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(send(p, "getCurIndex"), 1);
  EXPECT_EQ(text(p, "getIndexedString", 0), "b");
}

TEST_F(StrList, IndexChangesAndRangeChecks) {
  ObjectRecord* p = list();
  send(p, "addString", "a");
  send(p, "addString", "b");
  watch(p, "OnIndexChange");
  watch(p, "OnRangeCheck");
  EXPECT_EQ(send(p, "setCurIndex", 1), 1);
  EXPECT_EQ(send(p, "setCurIndex", 2), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(message(),
            "The specified index 2 is an invalid index. This error was encountered in an object "
            "whose name is: Names.");
  clearErrors(error);
  // The low 16 bits of 65536 are 0, so a shortened index would wrongly select the first string.
  EXPECT_EQ(send(p, "setCurIndex", 65536), -1);  // not cut to 16 bits
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(send(p, "getCurIndex"), 1);
  ASSERT_EQ(heard().size(), 3u);
  EXPECT_EQ(heard()[0].event, "OnIndexChange");
  EXPECT_EQ(heard()[1].words, std::vector<VXWORD>{2});
}

TEST_F(StrList, TableChangesAreAnnouncedWhenTheCallerCanSeeErrors) {
  ObjectRecord* p = list();
  watch(p, "OnTableChange");
  send(p, "addString", "a");
  send(p, "addKey", "b", 9);
  send(p, "setString", 0, "A");
  send(p, "appendString", 0, "!");
  EXPECT_EQ(heard().size(), 4u);
  send(p, "setString", 5, "x");  // refused: no announcement
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(heard().size(), 4u);
  // No error slot is passed here, so the string is added without an announcement; "quiet" is in
  // the list checked below.
  vxSendMeth(nullptr, p, "addString", "quiet");
  EXPECT_EQ(heard().size(), 4u);
  send(p, "setCurIndex", 0);
  send(p, "delString", "b");
  // The current string was "A!" at index 0 and "b" was deleted, yet the selection is gone:
  // deleting another string clears it as well.
  EXPECT_EQ(send(p, "getCurIndex"), -1);
  EXPECT_EQ(strings(p), (std::vector<std::string>{"A!", "quiet"}));
  EXPECT_EQ(send(p, "findKey", "A!"), 0);
  send(p, "resetContents");
  EXPECT_EQ(send(p, "getCount"), 0);
  // Four announcements from before, one for delString and one for resetContents. Setting the
  // current index is no table change.
  EXPECT_EQ(heard().size(), 6u);
}

TEST_F(StrList, ListTextEscapesColons) {
  ObjectRecord* p = list();
  EXPECT_EQ(listText(p), "-1");
  send(p, "addString", "a");
  send(p, "addString", "b:c");
  send(p, "setCurIndex", 1);
  watch(p, "OnFetch");
  // The text is the current index and then each string behind a colon. A colon inside a string
  // gets a backslash in front, so that "b:c" is not split when read back.
  EXPECT_EQ(listText(p), "1:a:b\\:c");
  EXPECT_EQ(heard().size(), 1u);
  ObjectRecord* q = list();
  watch(q, "OnTableChange");
  EXPECT_EQ(send(q, "storeFromStringList", "1:a:b\\:c"), 2);
  EXPECT_EQ(strings(q), (std::vector<std::string>{"a", "b:c"}));
  EXPECT_EQ(send(q, "getCurIndex"), 1);
  EXPECT_EQ(heard().back().event, "OnTableChange");
}

TEST_F(StrList, ListTextFields) {
  struct Case {
    const char* text;
    std::vector<std::string> strings;
    VXWORD current;
  } cases[] = {
      {"0:a::b", {"a"}, 0},  // an empty field ends the list
      {"-1:x:y", {"x", "y"}, -1},
      {" 1:x:y", {"x", "y"}, 1},
      {"1junk:x:y", {"x", "y"}, 1},        // the field begins with its number
      {"0:a\\b:c\\", {"a\\b", "c\\"}, 0},  // other backslashes stay
      {"0", {}, -1},
      {"0:", {}, -1},
  };
  for (const Case& c : cases) {
    ObjectRecord* p = list();
    // The answer is the number of strings taken, even when the index is refused: "0" names index 0
    // of an empty list, so the list is replaced, the answer is 0 and no string is current.
    EXPECT_EQ(send(p, "storeFromStringList", c.text), VXWORD(c.strings.size())) << c.text;
    EXPECT_EQ(strings(p), c.strings) << c.text;
    EXPECT_EQ(send(p, "getCurIndex"), c.current) << c.text;
    clearErrors(error);  // an index outside the new list raised VX_MSG_INVALID_INDEX
  }
}

TEST_F(StrList, BadListTextKeepsTheOldList) {
  ObjectRecord* p = list();
  send(p, "storeFromStringList", "0:keep");
  // The first field must hold a number: a letter, an empty field and a lone sign do not, and
  // 99999999999 is too large for 32 bits.
  for (const char* bad : {"x:a", "", ":a", "+:a", "99999999999:a"}) {
    EXPECT_EQ(send(p, "storeFromStringList", bad), 0) << bad;
    EXPECT_EQ(codeOf(error), VX_MSG_INVALID_STORED_STRING) << bad;
    EXPECT_EQ(message(),
              "Invalid input string passed to the method storeFromString in property object Names "
              "of class StrListProp");
    clearErrors(error);
  }
  EXPECT_EQ(send(p, "storeFromStringList", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_STRING);
  EXPECT_EQ(strings(p), std::vector<std::string>{"keep"});
  EXPECT_EQ(send(p, "getCurIndex"), 0);
  // With an error pending, nothing is done at all.
  send(p, "setCurIndex", 9);
  // The text is valid; it is the index error still pending from 9 that stops the call before it
  // touches the list.
  EXPECT_EQ(send(p, "storeFromStringList", "0:new"), 0);
  EXPECT_EQ(strings(p), std::vector<std::string>{"keep"});
}

TEST_F(StrList, ARefusedIndexLeavesNoStaleCurrent) {
  ObjectRecord* p = list();
  send(p, "storeFromStringList", "2:a:b:c");
  // The new list is taken although its index 5 is refused. The old index 2 would point past the
  // single string "x", so the selection has to be dropped.
  EXPECT_EQ(send(p, "storeFromStringList", "5:x"), 1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(send(p, "getCurIndex"), -1);
}

TEST_F(StrList, LongStringsSurviveTheListText) {
  ObjectRecord* p = list();
  std::string longest(5000, 'z');
  longest[100] = ':';
  send(p, "addString", longest.c_str());
  send(p, "addString", "short");
  std::string text = listText(p);
  // "-1" takes 2 characters, the long string 5001 because its one colon gains a backslash, "short"
  // 5, and each string has a colon before it: 5010 in all.
  EXPECT_EQ(text.size(), 2 + 5001 + 1 + 5 + 1);
  ObjectRecord* q = list();
  EXPECT_EQ(send(q, "storeFromStringList", text.c_str()), 2);
  EXPECT_EQ(strings(q), (std::vector<std::string>{longest, "short"}));
  clearErrors(error);
}

TEST_F(StrList, StreamRecordRoundTrip) {
  ObjectRecord* p = list();
  send(p, "addKey", "one", 1);
  send(p, "addKey", "t:wo", -2);
  send(p, "setCurIndex", 1);
  ObjectRecord* stream = memStream();
  send(p, "writeToStream", stream);
  // Flags, current index 1 and count 2 take two bytes each. Every string then has a four-byte
  // length, its characters without a terminator and a four-byte key, where -2 is 0xFE and three
  // times 0xFF. The colon needs no backslash here because the length marks the string's end.
  EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{
                                 0x27, 0, 1, 0, 2, 0, 3,   0,   0,   0,   'o',  'n',  'e',  1,   0,
                                 0,    0, 4, 0, 0, 0, 't', ':', 'w', 'o', 0xFE, 0xFF, 0xFF, 0xFF}));
  ObjectRecord* q = make("StrListProp", nullptr, "q", 0, 0);
  // Writing left the position at the end, so it is moved back to the start before reading.
  vxSendMeth(nullptr, stream, "Seek", 0, 0);
  EXPECT_EQ(send(q, "readFromStream", stream), 0);
  EXPECT_EQ(strings(q), (std::vector<std::string>{"one", "t:wo"}));
  EXPECT_EQ(send(q, "getKey", 1), -2);
  EXPECT_EQ(send(q, "getCurIndex"), 1);
  EXPECT_EQ(error, nullptr);
  // An index outside the recorded list, or a short record, changes nothing.
  EXPECT_EQ(send(q, "readFromStream", streamOf({0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})), -1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  // The count says 2 but one entry follows. "x" was read whole and must still not reach the list,
  // so the record has to be complete before anything is replaced.
  EXPECT_EQ(send(q, "readFromStream", streamOf({0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0})),
            -1);
  EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE);
  EXPECT_EQ(strings(q), (std::vector<std::string>{"one", "t:wo"}));
  // The property was made with flags 0 and took 0x27 from the good record. Both refused records
  // carry flags 0, so this shows they did not change the flags either.
  EXPECT_EQ(q->flags & 0x27, 0x27);
}

}  // namespace
}  // namespace vexo::test
