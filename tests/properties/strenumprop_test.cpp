// StrEnumProp: entries, selection by cookie and index, the errors that leave
// everything as it was, string-cookie mode and the stream record.
#include <cstring>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

class StrEnum : public PropsTest {
 protected:
  // Cookies 10, 20, 30 with display strings Small, Medium, Large.
  ObjectRecord* sizes() {
    ObjectRecord* p = prop("StrEnumProp", "Size");
    send(p, "addEntry", 10, "Small", 1);
    send(p, "addEntry", 20, "Medium", 2);
    send(p, "addEntry", 30, "Large", 3);
    return p;
  }
  ObjectRecord* named() {
    ObjectRecord* p = prop("StrEnumProp", "Mode");
    // The mode goes first, because the kind of cookie can no longer change once there are entries.
    send(p, "setMode", ENUM_STRINGCOOKIES | 1);
    send(p, "addEntry", "fit", "Fit", 0);
    send(p, "addEntry", "actual", "Actual", 0);
    return p;
  }
  std::vector<VXWORD> cookies(ObjectRecord* p) {
    std::vector<VXWORD> all;
    for (VXWORD i = 0, n = send(p, "getCount"); i < n; ++i)
      all.push_back(send(p, "getIndexedCookie", i));
    return all;
  }
};

TEST_F(StrEnum, TheFirstEntryBecomesCurrentAndStoresSelectByCookie) {
  ObjectRecord* p = prop("StrEnumProp", "Size");
  EXPECT_EQ(send(p, "getCount"), 0);
  EXPECT_EQ(send(p, "getMode"), 1);
  watch(p, "OnIndexChange");
  watch(p, "OnStore");
  EXPECT_EQ(send(p, "addEntry", 10, "Small", 0), 1);
  EXPECT_EQ(send(p, "getIndex"), 0);
  EXPECT_EQ(send(p, "fetchData"), 10);
  send(p, "addEntry", 20, "Medium", 0);
  send(p, "addEntry", 30, "Large", 0);
  // The events were watched while the entries were added, so the list is emptied here to count
  // what storeData alone announces.
  heard().clear();
  // storeData takes a cookie, not an index. The selection changes first and is announced with the
  // new index, 2; the store follows and is announced with the cookie, 30.
  EXPECT_EQ(send(p, "storeData", 30), 1);
  ASSERT_EQ(heard().size(), 2u);
  EXPECT_EQ(heard()[0].event, "OnIndexChange");
  EXPECT_EQ(heard()[0].words, std::vector<VXWORD>{2});
  EXPECT_EQ(heard()[1].event, "OnStore");
  EXPECT_EQ(heard()[1].words, std::vector<VXWORD>{30});
  EXPECT_EQ(send(p, "getCurrent"), 30);
  EXPECT_EQ(text(p, "getCurrentString"), "Large");
  EXPECT_EQ(send(p, "setCurrent", 10), 1);
  EXPECT_EQ(send(p, "getCurIndex"), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(StrEnum, RefusalsLeaveTheEntriesAndTheSelection) {
  ObjectRecord* p = sizes();
  send(p, "storeData", 20);
  EXPECT_EQ(send(p, "storeData", 25), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_ENUM_VALUE_NOT_LEGAL);
  EXPECT_EQ(message(),
            "Specified enumerated integer value 25 is not a legal option in the enumerated "
            "property Size");
  clearErrors(error);
  EXPECT_EQ(send(p, "addEntry", 20, "Again", 0), 0);
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_COOKIE);
  EXPECT_EQ(send(p, "deleteEntry", 25), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
  // Index arguments outside the list, either side.
  for (VXWORD index : {VXWORD{-1}, VXWORD{3}, VXWORD{1} << 32}) {
    // The loop tries one index below the list, the first one past it, and 2 to the 32nd, whose low
    // 32 bits are 0. Cut to 32 bits, the last would pass as the index of the first entry.
    EXPECT_EQ(send(p, "setIndex", index), 0) << index;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX) << index;
    EXPECT_EQ(send(p, "getIndexedString", index), 0) << index;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX) << index;
  }
  // Looking for an unknown cookie among entries answers -1 without an error; in a property without
  // entries the same -1 comes with VX_MSG_EMPTY_ENUMERATION.
  EXPECT_EQ(send(p, "findCookie", 25), -1);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(cookies(p), (std::vector<VXWORD>{10, 20, 30}));
  EXPECT_EQ(send(p, "getIndex"), 1);
  // The cookie error goes only into an empty slot.
  send(p, "setIndex", 7);
  // The refused index 7 is still pending here, so storing 99 fails without replacing it by
  // VX_MSG_ENUM_VALUE_NOT_LEGAL.
  send(p, "storeData", 99);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
}

TEST_F(StrEnum, WithoutEntries) {
  ObjectRecord* p = prop("StrEnumProp", "Empty");
  const char* const queries[] = {"fetchData", "getCurrentString", "getCurrentEnumString"};
  for (const char* query : queries) {
    EXPECT_EQ(send(p, query), 0) << query;
    EXPECT_EQ(takeError(), VX_MSG_EMPTY_ENUMERATION) << query;
  }
  EXPECT_EQ(send(p, "getIndex"), -1);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_ENUMERATION);
  EXPECT_EQ(send(p, "findCookie", 1), -1);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_ENUMERATION);
  EXPECT_EQ(send(p, "storeData", 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_ENUMERATION);
  // -1 means no selection and is accepted while there are no entries, though a filled property
  // refuses it. Index 0 fails below with the error for an empty enumeration, not the one for a bad
  // index.
  EXPECT_EQ(send(p, "setIndex", -1), 1);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send(p, "setIndex", 0), 0);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_ENUMERATION);
}

TEST_F(StrEnum, EnumeratedTextsAndItemData) {
  ObjectRecord* p = sizes();
  // With numeric cookies the text is the cookie, " - " and the display string. With string cookies
  // the index takes the cookie's place, which is why "actual" gives "1 - Actual" further down.
  EXPECT_EQ(text(p, "getEnumString", 20), "20 - Medium");
  EXPECT_EQ(text(p, "getIndexedEnumString", 2), "30 - Large");
  EXPECT_EQ(text(p, "getCurrentEnumString"), "10 - Small");
  EXPECT_EQ(send(p, "getItemData", 30), 3);
  // The answer is the index of the entry holding item data 2, not its cookie 20.
  EXPECT_EQ(send(p, "findItemData", 2), 1);
  EXPECT_EQ(send(p, "setItemData", 30, 9), 1);
  EXPECT_EQ(send(p, "getIndexedItemData", 2), 9);
  EXPECT_EQ(send(p, "setCurrentItemData", 5), 1);
  EXPECT_EQ(send(p, "getCurrentItemData"), 5);
  watch(p, "OnTableChange");
  EXPECT_EQ(send(p, "setEnumString", 20, nullptr), 1);
  EXPECT_EQ(text(p, "getEnumString", 20), "20 - ");
  EXPECT_EQ(send(p, "setCurrentEnumString", "Tiny"), 1);
  EXPECT_EQ(text(p, "getString", 10), "Tiny");
  // One announcement for each of the two display strings changed since the watch began, the null
  // one included.
  EXPECT_EQ(heard().size(), 2u);
  ObjectRecord* n = named();
  EXPECT_EQ(text(n, "getEnumString", "actual"), "1 - Actual");
  EXPECT_EQ(error, nullptr);
}

TEST_F(StrEnum, StringCookiesAreCopiesComparedAsText) {
  ObjectRecord* p = named();
  char cookie[] = "actual";
  EXPECT_EQ(send(p, "storeData", cookie), 1);
  // The caller's buffer is overwritten after the store. Had the property kept the pointer instead
  // of its own text, fetchData would now give "xxxxxx".
  std::strcpy(cookie, "xxxxxx");
  EXPECT_EQ(text(p, "fetchData"), "actual");
  EXPECT_EQ(send(p, "findCookie", "fit"), 0);
  EXPECT_EQ(send(p, "addEntry", "fit", "Again", 0), 0);
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_COOKIE);
  EXPECT_EQ(send(p, "addEntry", nullptr, "None", 0), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  // Item data are texts the owner keeps.
  send(p, "setItemData", "fit", "left");
  EXPECT_EQ(send(p, "findItemData", "left"), 0);
  EXPECT_EQ(send(p, "findItemData", "right"), -1);
  // The kind of cookie cannot change under the entries.
  EXPECT_EQ(send(p, "setMode", 1), -1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(send(p, "getMode"), ENUM_STRINGCOOKIES | 1);
}

TEST_F(StrEnum, AutoAddTakesTheFirstStoredValue) {
  ObjectRecord* p = prop("StrEnumProp", "Target");
  send(p, "setMode", ENUM_STRINGCOOKIES | ENUM_AUTOADD);
  EXPECT_EQ(send(p, "storeData", "Width"), 1);
  EXPECT_EQ(send(p, "getCount"), 1);
  EXPECT_EQ(text(p, "fetchData"), "Width");
  EXPECT_EQ(text(p, "getCurrentString"), "Width");
  // Adding on store works while the property is empty. "Width" is an entry by now, so an unknown
  // value is refused as in any other mode.
  EXPECT_EQ(send(p, "storeData", "Height"), 0);
  EXPECT_EQ(takeError(), VX_MSG_ENUM_VALUE_NOT_LEGAL);
  // Numeric cookies get their decimal text.
  ObjectRecord* q = prop("StrEnumProp", "Number");
  // The stored -7 becomes both cookie and display string, hence "-7 - -7" for the combined text.
  send(q, "setMode", ENUM_AUTOADD);
  EXPECT_EQ(send(q, "storeData", -7), 1);
  EXPECT_EQ(text(q, "getCurrentEnumString"), "-7 - -7");
}

TEST_F(StrEnum, FillingFromTables) {
  const EnumArrayEntry options[] = {{10, "Ten"}, {20, "Twenty"}, {30, "Thirty"}};
  // The selection decides which entries appear, their order and their item data, while the options
  // supply the display strings. 30 and 10 are found and added in that order; 99 has no option and
  // is passed over without an error.
  const EnumOptEntry selection[] = {{30, 7}, {10, 9}, {99, 0}};
  ObjectRecord* p = prop("StrEnumProp", "Chosen");
  EXPECT_EQ(send(p, "addFromOptArray", options, 3, selection, 3), 0);
  EXPECT_EQ(cookies(p), (std::vector<VXWORD>{30, 10}));
  EXPECT_EQ(send(p, "getItemData", 30), 7);
  EXPECT_EQ(send(p, "getItemData", 10), 9);
  EXPECT_EQ(error, nullptr);
  ObjectRecord* q = prop("StrEnumProp", "All");
  const EnumArrayEntry twice[] = {{1, "One"}, {1, "Uno"}, {2, "Two"}};
  EXPECT_EQ(send(q, "addFromArray", twice, 3), 0);
  EXPECT_EQ(cookies(q), (std::vector<VXWORD>{1, 2}));
  EXPECT_EQ(takeError(),
            VX_MSG_DUPLICATE_COOKIE);  // the duplicate's error, and the loop went on
  // A null table is accepted when its count is 0 and refused when the count promises entries.
  EXPECT_EQ(send(q, "addFromArray", nullptr, 0), 1);
  EXPECT_EQ(send(q, "addFromArray", nullptr, 2), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(send(q, "addFromOptArray", options, 3, nullptr, 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  // A text that fills its 128 characters without a terminator is cut there.
  EnumArrayEntry full{5, {}};
  // All 128 characters are filled, so a copy that looked for a terminator would run past the
  // array.
  std::memset(full.text, 'x', sizeof full.text);
  send(q, "addFromArray", &full, 1);
  EXPECT_EQ(text(q, "getString", 5), std::string(128, 'x'));
}

TEST_F(StrEnum, DeletingMovesTheSelectionToTheFirstEntry) {
  ObjectRecord* p = sizes();
  send(p, "storeData", 30);
  watch(p, "OnTableChange");
  // The current entry is 30 and it is 20 that goes, yet the selection still moves to index 0. A
  // caller that wants to keep its selection must set it again after deleting.
  EXPECT_EQ(send(p, "deleteEntry", 20), 1);
  EXPECT_EQ(cookies(p), (std::vector<VXWORD>{10, 30}));
  EXPECT_EQ(send(p, "getIndex"), 0);
  send(p, "deleteEntry", 10);
  EXPECT_EQ(send(p, "deleteEntry", 30), 1);
  EXPECT_EQ(send(p, "getCount"), 0);
  EXPECT_EQ(heard().size(), 3u);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send(p, "getIndex"), -1);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_ENUMERATION);
  // Once the list has been emptied, the next entry added becomes current, just as in a new
  // property.
  send(p, "addEntry", 40, "New", 0);
  EXPECT_EQ(send(p, "fetchData"), 40);
  EXPECT_EQ(send(p, "resetContents"), 0);
  EXPECT_EQ(send(p, "getCount"), 0);
}

TEST_F(StrEnum, TheRecordReadsBackWhole) {
  for (bool strings : {false, true}) {
    ObjectRecord* p = strings ? named() : sizes();
    // Index 1 and a null display string on the first entry make the record differ from a freshly
    // filled property, so values lost on the way would show.
    send(p, "setIndex", 1);
    // The arguments are plain words, so both arms need one type: the string cookie is passed as
    // its address, the numeric one as 10.
    send(p, "setEnumString", strings ? VXWORD(reinterpret_cast<intptr_t>("fit")) : 10, nullptr);
    std::vector<uint8_t> record = recordOf(p);
    ObjectRecord* q = prop("StrEnumProp", "Copy");
    ASSERT_EQ(send(q, "readFromStream", streamOf(record)), 0) << message();
    EXPECT_EQ(recordOf(q), record);
    EXPECT_EQ(send(q, "getIndex"), 1);
    // A null display string reads back as null, not as an empty text.
    EXPECT_EQ(send(q, "getIndexedString", 0), 0);
    // Cut anywhere, the record changes nothing.
    for (size_t cut = 0; cut < record.size(); ++cut) {
      // The cuts start at 0: unlike a collection, this property answers -1 even for an empty
      // stream.
      std::vector<uint8_t> part(record.begin(), record.begin() + static_cast<long>(cut));
      ASSERT_EQ(send(q, "readFromStream", streamOf(part)), -1) << cut;
      EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE) << cut;
      EXPECT_EQ(recordOf(q), record) << cut;
    }
  }
}

TEST_F(StrEnum, ABadRecordIsRefused) {
  // flags 0x27, mode 1, current, count, then per entry cookie, text, item data.
  auto record = [](std::initializer_list<int32_t> words) {
    // The two flag bytes come first, then each word in four bytes, low byte first, so 5 gives 5,
    // 0, 0, 0 and -1 gives four times 0xFF.
    std::vector<uint8_t> bytes = {0x27, 0};
    for (int32_t word : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return bytes;
  };
  // A text is written as its length, where 0 is an empty text and -1 a null one. The first record
  // thus has mode 1, current index 1, one entry with cookie 5, a null text and item data 0; with
  // one entry, 0 is the highest index.
  const std::vector<uint8_t> bad[] = {
      record({1, 1, 1, 5, -1, 0}),          // index past the end
      record({1, -2, 0}),                   // index below -1
      record({1, 0, -1}),                   // a negative count
      record({1, 0, 2, 5, 0, 0, 5, 0, 0}),  // cookie 5 twice
      record({3, 0, 1, -1, -1}),            // a null string cookie
  };
  ObjectRecord* p = sizes();
  std::vector<uint8_t> before = recordOf(p);
  for (const auto& bytes : bad) {
    EXPECT_EQ(send(p, "readFromStream", streamOf(bytes)), -1);
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
    EXPECT_EQ(recordOf(p), before);
  }
  // Index -1 with no entries is a valid record, and reading it empties the property of its three
  // entries.
  EXPECT_EQ(send(p, "readFromStream", streamOf(record({1, -1, 0}))), 0);
  EXPECT_EQ(send(p, "getCount"), 0);
}

}  // namespace
}  // namespace vexo::test
