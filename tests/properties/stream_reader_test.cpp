// The collection stream reader under bad input: every failure is a clear
// error, the first bad record ends the reading, and the collection stays
// whole (each property it holds complete and named once).
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

// Builds streams record by record.
struct Bytes {
  std::vector<uint8_t> b;
  // A nested collection carries these opening bytes too, so tests call this again right after the
  // header of a CollectProp record.
  Bytes& magic() { return raw({0x54, 0x53, 0x58, 0x56}); }
  Bytes& raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
  // Writes one length byte and then the characters, without a terminator: "IntProp" becomes 7 and
  // seven characters. The cast keeps the low eight bits, so a text must stay within 255 bytes;
  // tests that need a length at odds with the text write it through raw().
  Bytes& name(const std::string& text) {
    b.push_back(static_cast<uint8_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return *this;
  }
  // The id takes two bytes, low byte first, so id 3 gives 3, 0. What follows depends on the class
  // and is added by the caller.
  Bytes& header(const std::string& cls, const std::string& property, uint16_t id = 1) {
    name(cls).name(property);
    return raw({static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)});
  }
  // After the header come the flag bytes 0x27, 0 and the value in four bytes, low byte first: 640
  // is 0x280 and gives 0x80, 2, 0, 0.
  Bytes& intRecord(const std::string& property, int32_t value) {
    header("IntProp", property);
    auto v = static_cast<uint32_t>(value);
    return raw({0x27, 0, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  // The end mark stands where the next record's class name would, and no property name or id comes
  // after it. Each collection needs its own, nested ones included.
  Bytes& end() { return name("VxStreamEnd"); }
};

class StreamReader : public PropsTest {
 protected:
  ObjectRecord* collection() { return make("CollectProp", 1, nullptr, "Props", 0, 0x27); }
  // Answers 0 when the reading went through, but also when the opening bytes are wrong, and -1
  // when a record failed. Tests that check the position afterwards build the stream themselves to
  // keep hold of it.
  VXWORD read(ObjectRecord* c, const std::vector<uint8_t>& bytes) {
    return send(c, "readFromStream", streamOf(bytes));
  }
  std::vector<std::string> names(ObjectRecord* c) {
    std::vector<std::string> all;
    for (VXWORD i = 0, n = send(c, "getPropCount"); i < n; ++i)
      all.push_back(nameOf(objectWord(send(c, "getProperty", i))));
    return all;
  }
  // A property's own record, as it would be written now.
  std::vector<uint8_t> recordOf(ObjectRecord* p) {
    ObjectRecord* stream = memStream();
    vxSendMeth(nullptr, p, "writeToStream", stream);
    return bytesOf(stream);
  }
  static std::vector<uint8_t> golden() {
    std::ifstream file(PROPS_GOLDEN_DIR "/scalars.vxs", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
  }
  // Reads `bytes` and expects the reading to end with `code` and -1, and
  // nothing of the failing record to be created.
  void expectRefused(const std::vector<uint8_t>& bytes, int32_t code,
                     const std::string& text = "") {
    // The final count must be 0, so this helper suits streams whose first record is the bad one.
    // The message is compared before clearErrors, which empties the slot.
    ObjectRecord* c = collection();
    EXPECT_EQ(read(c, bytes), -1);
    EXPECT_EQ(codeOf(error), code);
    if (!text.empty()) {
      EXPECT_EQ(message(), text);
    }
    clearErrors(error);
    EXPECT_EQ(send(c, "getPropCount"), 0);
  }
};

// Wrong or missing opening bytes are no error at the top level: the answer is 0 and nothing is
// created, even though the third input goes on with a well-formed record. Inside a collection the
// same bytes are an error, as the nesting test shows.
TEST_F(StreamReader, NoMagicIsNoCollectionStream) {
  ObjectRecord* c = collection();
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{0x54, 0x53},
        Bytes().raw({1, 2, 3, 4}).intRecord("X", 1).b}) {
    ObjectRecord* stream = streamOf(bytes);
    EXPECT_EQ(send(c, "readFromStream", stream), 0);
    EXPECT_EQ(posOf(stream), VXWORD(std::min<size_t>(bytes.size(), 4)));
  }
  EXPECT_EQ(send(c, "getPropCount"), 0);
  EXPECT_EQ(error, nullptr);
}

// Lengths start at 4 because a shorter prefix counts as no collection stream and answers 0. From 4
// on a prefix lacks at least part of the end mark, so it must fail even where the cut falls
// exactly between two records.
TEST_F(StreamReader, TruncatedAtEveryByteLeavesOnlyWholeProperties) {
  std::vector<uint8_t> full = golden();
  ObjectRecord* reference = collection();
  ASSERT_EQ(read(reference, full), 0);
  for (size_t length = 4; length < full.size(); ++length) {
    ObjectRecord* c = collection();
    std::vector<uint8_t> prefix(full.begin(), full.begin() + long(length));
    EXPECT_EQ(read(c, prefix), -1) << length;
    EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE) << length;
    for (VXWORD i = 0, n = send(c, "getPropCount"); i < n; ++i) {
      ObjectRecord* p = objectWord(send(c, "getProperty", i));
      // The same index is comparable in both collections because properties are added in stream
      // order. Equal records show that a property whose data were cut was not left behind half
      // filled.
      ObjectRecord* q = objectWord(send(reference, "getProperty", i));
      EXPECT_EQ(nameOf(p), nameOf(q)) << length;
      EXPECT_EQ(recordOf(p), recordOf(q)) << length << " " << nameOf(p);
    }
  }
}

TEST_F(StreamReader, TruncationNeverHalfUpdatesAnExistingProperty) {
  std::vector<uint8_t> full = golden();
  ObjectRecord* c = collection();
  ASSERT_EQ(read(c, full), 0);
  std::vector<std::vector<uint8_t>> before;
  for (VXWORD i = 0; i < 8; ++i) before.push_back(recordOf(objectWord(send(c, "getProperty", i))));
  // Change every value, then read each truncated stream: every property is
  // either as it was or as the stream has it, never in between.
  for (size_t length = 4; length < full.size(); ++length) {
    // Stored anew in each round, since the round before may have read some of these records whole
    // and put the stream's values back.
    send(c, "storeProperty", "Width", 1);
    send(c, "storeProperty", "Title", "changed");
    send(c, "storeProperty", "Visible", 0);
    std::vector<uint8_t> prefix(full.begin(), full.begin() + long(length));
    EXPECT_EQ(read(c, prefix), -1);
    EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE);
    EXPECT_EQ(send(c, "getPropCount"), 8);
    std::vector<uint8_t> width = recordOf(objectWord(send(c, "getProperty", 0)));
    EXPECT_TRUE(width == before[0] || send(c, "fetchProperty", "Width") == 1) << length;
    std::string title = text(c, "fetchProperty", "Title");
    EXPECT_TRUE(title == "Page 1" || title == "changed") << length;
  }
}

TEST_F(StreamReader, LengthsBeyondTheEndAllocateNothing) {
  Bytes stream;
  // The text length is 0x7FFFFFF0, or 2147483632, while two characters follow. It must be checked
  // against what the stream still holds before memory is reserved for it.
  stream.magic().header("StrProp", "Big").raw({0x27, 0, 0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b'});
  uint64_t before = vxAllocCount();
  expectRefused(stream.b, VX_MSG_UNEXPECTED_END_OF_FILE,
                "Reached end of file but expected more data");
  // The difference covers all that expectRefused does, its own collection and stream included,
  // hence a bound of 100 and not 0.
  EXPECT_LT(vxAllocCount() - before, 100u);
  Bytes blob;
  blob.magic().header("BlobProp", "Big").raw({0x27, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  expectRefused(blob.b, VX_MSG_UNEXPECTED_END_OF_FILE);
  Bytes list;
  // Flags, current index 0, count 0x0010, which is 16, then a first string length of 0x0FFFFFFF
  // with nothing behind it.
  list.magic().header("StrListProp", "L").raw({0x27, 0, 0, 0, 0x10, 0, 0xFF, 0xFF, 0xFF, 0x0F});
  expectRefused(list.b, VX_MSG_UNEXPECTED_END_OF_FILE);
}

TEST_F(StreamReader, LengthBytesAboveTheSignedRangeAreRefused) {
  for (uint8_t length : {0x80, 0xC3, 0xFF}) {
    Bytes cls;
    cls.magic().raw({length});
    // 255 characters are enough for the largest length tried, as are the 300 for the property name
    // below, so the data cannot run out. The refusal therefore comes from the length byte itself,
    // whose top bit is set: 0x80 as a signed byte is -128.
    cls.b.insert(cls.b.end(), 255, 'A');
    expectRefused(cls.b, VX_MSG_INVALID_NUMERIC_PARAMETER);
    Bytes property;
    property.magic().name("IntProp").raw({length});
    property.b.insert(property.b.end(), 300, 'n');
    expectRefused(property.b, VX_MSG_INVALID_NUMERIC_PARAMETER);
  }
  // The message names the byte as the file holds it.
  expectRefused(Bytes().magic().raw({0x80}).b, VX_MSG_INVALID_NUMERIC_PARAMETER,
                "Invalid numerical input; Parameter class name length = 128");
  // Nothing follows the length byte, yet the error is not end of file: the length is checked
  // before the name is read.
  expectRefused(Bytes().magic().raw({0xFF}).b, VX_MSG_INVALID_NUMERIC_PARAMETER,
                "Invalid numerical input; Parameter class name length = 255");
  expectRefused(Bytes().magic().raw({0}).b, VX_MSG_INVALID_NUMERIC_PARAMETER,
                "Invalid numerical input; Parameter class name length = 0");
}

TEST_F(StreamReader, PropertyNamesOf0And127Bytes) {
  expectRefused(Bytes().magic().header("IntProp", "").raw({0x27, 0, 1, 0, 0, 0}).end().b,
                VX_MSG_INVALID_PROPERTY_NAME);
  // 127 is the largest value a signed byte can hold and is still accepted, while 128 is refused in
  // the test above.
  std::string longest(127, 'x');
  ObjectRecord* c = collection();
  EXPECT_EQ(read(c, Bytes().magic().intRecord(longest, 5).end().b), 0);
  EXPECT_EQ(names(c), std::vector<std::string>{longest});
  // A name with a NUL inside is no name the writer could have written.
  expectRefused(Bytes().magic().header("IntProp", std::string("a\0b", 3)).b,
                VX_MSG_INVALID_PROPERTY_NAME);
}

TEST_F(StreamReader, OnlyPropertyClassesAreCreated) {
  const std::string classes[] = {"Tripwire",   "StrTable",           "MemStream",
                                 "Object",     "Property",           "VEXOErr",
                                 "NoSuchProp", std::string(25, 'C'), std::string("Int\0Prop", 8)};
  for (const std::string& cls : classes) {
    Bytes bytes;
    bytes.magic().header(cls, "P").raw({0x27, 0, 0, 0, 0, 0}).end();
    // The message is expected to end at a NUL, so the last name shows as "Int". For the other
    // names find answers npos and substr keeps everything.
    std::string shown = cls.substr(0, cls.find('\0'));
    expectRefused(bytes.b, VX_MSG_INVALID_STRING_PARAMETER,
                  "Invalid string input; Parameter property class = " + shown);
  }
  EXPECT_EQ(tripwireCreations(), 0);
  EXPECT_TRUE(boxes.contains("Failure to find procedure registerNoSuchProp"));
}

TEST_F(StreamReader, FirstBadRecordEndsTheReadingAfterTheGoodOnes) {
  ObjectRecord* c = collection();
  Bytes bytes;
  // C names a class that is refused, and D is well formed but lies behind it. The answer is -1,
  // yet A and B stay: what was read before the failure is not taken back.
  bytes.magic().intRecord("A", 1).intRecord("B", 2).header("Tripwire", "C").intRecord("D", 4).end();
  EXPECT_EQ(read(c, bytes.b), -1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_STRING_PARAMETER);
  EXPECT_EQ(names(c), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(send(c, "fetchProperty", "B"), 2);
}

TEST_F(StreamReader, DuplicateNamesInAStream) {
  ObjectRecord* c = collection();
  // Names compare without regard to case, so the second record repeats the first. Within one
  // stream that is an error, whereas a record for a property that was there before the reading
  // updates it.
  EXPECT_EQ(read(c, Bytes().magic().intRecord("Width", 1).intRecord("WIDTH", 2).end().b), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_DUPLICATE_PROPERTY_NAME);
  EXPECT_EQ(message(), "Property with name 'WIDTH' already exists under this property collection");
  clearErrors(error);
  EXPECT_EQ(names(c), std::vector<std::string>{"Width"});
  EXPECT_EQ(send(c, "fetchProperty", "width"), 1);
}

// Bytes above 127 past a name's first eight are part of it like any other:
// the collection finds such a property, nested or not, and refuses it twice.
TEST_F(StreamReader, NamesWithHighBytesPastTheirHeadAreFoundAndNamedOnce) {
  // The high byte of the first name is its tenth. The other two names have nine bytes each, with
  // high bytes from the seventh and the fifth on, so theirs lie on both sides of the eighth.
  const std::string wide = "Resolutio\xC9", inner = "Innerm\xFF\xFF\xFF",
                    leaf = "Leaf\xE9\xE9\xE9\xE9\xE9";
  Bytes nested;
  // The nested collection's data start with the opening bytes straight after its header. The first
  // of the two end marks closes the inner collection, the second the outer one.
  nested.magic().intRecord(wide, 1).header("CollectProp", inner).magic();
  nested.header("StrProp", leaf).raw({0x27, 0, 1, 0, 0, 0, 'x'}).end().end();
  ObjectRecord* c = collection();
  EXPECT_EQ(read(c, nested.b), 0);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(names(c), (std::vector<std::string>{wide, inner}));
  EXPECT_EQ(send(c, "fetchProperty", "RESOLUTIO\xC9"), 1);
  ObjectRecord* readInner = objectWord(send(c, "getPropByName", "INNERM\xFF\xFF\xFF"));
  ASSERT_NE(readInner, nullptr);
  EXPECT_NE(send(readInner, "getPropByName", leaf.c_str()), 0);
  EXPECT_EQ(error, nullptr);

  ObjectRecord* twice = collection();
  EXPECT_EQ(read(twice, Bytes().magic().intRecord(wide, 1).intRecord("RESOLUTIO\xC9", 2).end().b),
            -1);
  EXPECT_EQ(takeError(), VX_MSG_DUPLICATE_PROPERTY_NAME);
  EXPECT_EQ(names(twice), std::vector<std::string>{wide});
}

// A property the list holds is the collection's, whatever addProperty
// answered: the reading ends, and the property stays, whole, to go with the
// collection.
TEST_F(StreamReader, WhatTheListTookStaysAfterAFailedAddProperty) {
  ObjectRecord* c = make("RefusingCollect", 1, nullptr, "Props", 0, 0x27);
  // Destroying Width because its adding failed would leave the list pointing to a dead object,
  // which the checks below would then follow. Height is well formed but comes after the failure
  // and is not read.
  EXPECT_EQ(read(c, Bytes().magic().intRecord("Width", 640).intRecord("Height", 480).end().b), -1);
  EXPECT_EQ(takeError(), VX_MSG_ERROR);
  EXPECT_EQ(names(c), std::vector<std::string>{"Width"});
  EXPECT_EQ(send(c, "fetchProperty", "Width"), 640);
}

TEST_F(StreamReader, ExistingPropertyOfAnotherClassIsNotTouched) {
  ObjectRecord* c = collection();
  // The classes must be compared before the existing property gets the data: a StrProp would take
  // the integer record's 5 for a text length.
  send(c, "addProperty", vxNewObject(&error, "StrProp", "text", nullptr, "Title", 0, 0x27));
  Bytes bytes;
  bytes.magic().intRecord("Title", 5).end();
  EXPECT_EQ(read(c, bytes.b), -1);
  EXPECT_EQ(takeError(), VX_MSG_ILLEGAL_TYPE);
  EXPECT_EQ(text(c, "fetchProperty", "title"), "text");
  // The same class updates in place; unmentioned properties stay.
  send(c, "addProperty", vxNewObject(&error, "IntProp", 3, nullptr, "Width", 9, 0x26));
  // The record carries the default id 1 and a lower-case name, so the 9 and the capital W seen
  // afterwards come from the existing property.
  EXPECT_EQ(read(c, Bytes().magic().intRecord("width", 8).end().b), 0);
  EXPECT_EQ(names(c), (std::vector<std::string>{"Title", "Width"}));
  EXPECT_EQ(send(c, "fetchProperty", "Width"), 8);
  ObjectRecord* width = objectWord(send(c, "getProperty", 1));
  EXPECT_EQ(send(width, "getId"), 9);  // the record's id names, it does not rename or renumber
  EXPECT_EQ(nameOf(width), "Width");
}

TEST_F(StreamReader, MissingPropertiesAreCreatedWithoutMisreadArguments) {
  // 0x99 points to no object, so it can be carried along and compared but not followed. The
  // properties made by the reader must report it as their owner.
  ObjectRecord* c = make("CollectProp", 1, reinterpret_cast<ObjectRecord*>(0x99), "Props", 0, 0x27);
  Bytes bytes;
  bytes.magic();
  bytes.header("IRngProp", "Range", 3).raw({0x27, 0, 0, 0, 0, 0, 10, 0, 0, 0, 2, 0, 0, 0});
  bytes.header("RealProp", "Real", 4).raw({0x27, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0});
  bytes.header("PropForw", "Forw", 5).raw({0x27, 0});
  bytes.header("BoolProp", "Bool", 6).raw({0x26, 0, '0'});  // no 0x0001, yet it was written
  bytes.end();
  EXPECT_EQ(read(c, bytes.b), 0);
  EXPECT_EQ(error, nullptr) << message();
  for (VXWORD i = 0; i < 4; ++i) {
    ObjectRecord* p = objectWord(send(c, "getProperty", i));
    EXPECT_EQ(send(p, "getOwner"), 0x99);
    EXPECT_EQ(send(p, "getId"), i + 3);
    EXPECT_EQ(send(p, "isPersistant"), 1);
  }
  ObjectRecord* range = objectWord(send(c, "getPropByName", "Range"));
  // The range record holds 0, 10 and 2. 4 passes, while 5 lies between 0 and 10 but is no multiple
  // of 2 and is refused.
  EXPECT_EQ(send(range, "storeData", 4), 0);
  EXPECT_EQ(send(range, "storeData", 5), -1);
  EXPECT_EQ(takeError(), VX_MSG_VALUE_NOT_IN_RANGE);
  EXPECT_EQ(objectWord(send(objectWord(send(c, "getPropByName", "Forw")), "getForward")), nullptr);
}

// Collections nested in collections: well formed up to the limit, refused
// past it, without exhausting the stack.
TEST_F(StreamReader, NestingIsBounded) {
  // For depth 2 this gives the outer opening bytes, two headers each with opening bytes, the leaf
  // and three end marks, the third one for the outer collection.
  auto nested = [](int depth) {
    Bytes bytes;
    bytes.magic();
    for (int i = 0; i < depth; ++i) bytes.header("CollectProp", "Level").magic();
    bytes.intRecord("Leaf", 1);
    for (int i = 0; i <= depth; ++i) bytes.end();
    return bytes.b;
  };
  ObjectRecord* c = collection();
  // 31 nested collections and the outer one make 32 levels, the most that is read.
  EXPECT_EQ(read(c, nested(31)), 0);
  EXPECT_EQ(error, nullptr);
  expectRefused(nested(32), VX_MSG_ERROR, "Error: property collections nested too deeply");
  expectRefused(nested(5000), VX_MSG_ERROR);
  // A nested record that is no collection stream is a bad record.
  expectRefused(Bytes().magic().header("CollectProp", "Inner").raw({1, 2, 3, 4}).end().b,
                VX_MSG_ERROR);
}

TEST_F(StreamReader, TrailingBytesAfterTheEndAreLeftUnread) {
  ObjectRecord* c = collection();
  Bytes bytes;
  // The reader must not look past the end mark: the position stops right behind it, so a caller
  // can read on from there.
  bytes.magic().intRecord("A", 1).end().raw({0xEE, 0xEE});
  ObjectRecord* stream = streamOf(bytes.b);
  EXPECT_EQ(send(c, "readFromStream", stream), 0);
  EXPECT_EQ(posOf(stream), VXWORD(bytes.b.size() - 2));
}

}  // namespace
}  // namespace vexo::test
