// The scalar properties: values, conversions, refusals and their records.
#include <cmath>
#include <limits>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

using Scalars = PropsTest;

// Pointers travel through `send` as words, so checks for the same address compare them in that
// form.
VXWORD word(const void* pointer) { return reinterpret_cast<VXWORD>(pointer); }

TEST_F(Scalars, IntPropReadsTheLeadingDecimalNumber) {
  ObjectRecord* p = prop("IntProp", "n", 1);
  // Leading spaces and a sign are accepted and reading stops at the first character that is no
  // digit. Text without digits stores 0 instead of keeping the old value, and leading zeros don't
  // make the number octal.
  struct Case {
    const char* text;
    VXWORD stored;
  } cases[] = {{"12abc", 12},
               {"abc", 0},
               {"  -42", -42},
               {"+7", 7},
               {"", 0},
               {"-2147483648", INT32_MIN},
               {"2147483647", INT32_MAX},
               {"0009", 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(send(p, "storeFromString", c.text), 0) << c.text;
    EXPECT_EQ(send(p, "fetchData"), c.stored) << c.text;
  }
  // Text without a number, such as "abc" or the empty string, is not an error for this class.
  EXPECT_EQ(error, nullptr);
  send(p, "storeData", -5);
  EXPECT_EQ(text(p, "fetchAsString"), "-5");
  EXPECT_EQ(send(p, "asInt"), -5);
}

TEST_F(Scalars, IntPropRefusesNullAndOverlongNumbers) {
  ObjectRecord* p = prop("IntProp", "n", 3);
  // Null answers 0 and a number out of range answers -1, so a caller has to look at the error slot
  // to notice the null.
  EXPECT_EQ(send(p, "storeFromString", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_STRING);
  // The first two texts are one past either end of the 32-bit range; the third is too long for a
  // 64-bit integer as well. Each must be refused rather than wrapped or clamped.
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999999"}) {
    EXPECT_EQ(send(p, "storeFromString", text), -1) << text;
    // Reads the code with codeOf because takeError would delete the error whose message is checked
    // next.
    EXPECT_EQ(codeOf(error), VX_MSG_INVALID_STORED_STRING);
    EXPECT_EQ(message(),
              "Invalid input string passed to the method storeFromString in property object n of "
              "class IntProp");
    clearErrors(error);
  }
  EXPECT_EQ(send(p, "fetchData"), 3);
}

TEST_F(Scalars, OnWillStoreVetoes) {
  ObjectRecord* p = prop("IntProp", "Zoom", 1);
  // The watcher's nonzero answer stops the store. With 5 the refusal is silent; with 300 below it
  // also leaves an error.
  ObjectRecord* veto = watch(p, "OnWillStore", 5);
  send(p, "storeData", 2);
  EXPECT_EQ(send(p, "fetchData"), 1);
  EXPECT_EQ(error, nullptr);
  // Removes the first watcher so that the answer 300 alone decides the next store.
  vxDeleteNotification(nullptr, p, "OnWillStore", veto, "hear");
  watch(p, "OnWillStore", 300);
  // A vetoed store still answers 0, so the answer alone doesn't show that the value was dropped.
  EXPECT_EQ(send(p, "storeData", 77), 0);
  EXPECT_EQ(send(p, "fetchData"), 1);
  EXPECT_EQ(codeOf(error), VX_MSG_NUMERIC_STORE_REJECTED);
  EXPECT_EQ(message(),
            "Invalid value attempted to be stored in numerical property Zoom; The value is: 77. "
            "Storage rejected.");
}

TEST_F(Scalars, ConversionTextsAreClassWideBuffers) {
  ObjectRecord* a = prop("IntProp", "a", 1);
  ObjectRecord* b = prop("IntProp", "b", 2);
  ObjectRecord* r = prop("IRngProp", "r", 0, 10, 1, 0);
  // Converting b reuses the buffer that a's text is in, so the pointer taken from a reads "2"
  // although a holds 1. A caller must copy the text before the next conversion, as the fixture's
  // `text` does. IRngProp has a buffer apart from IntProp's.
  VXWORD first = send(a, "asString");
  EXPECT_EQ(send(b, "asString"), first);
  EXPECT_STREQ(reinterpret_cast<const char*>(first), "2");
  EXPECT_NE(send(r, "fetchAsString"), first);
}

TEST_F(Scalars, IRngPropRangeRule) {
  // The leading arguments are minimum, maximum, step and first value. A value is accepted if it
  // lies within the bounds and a whole number of steps above the minimum, here 0, 5 or 10.
  ObjectRecord* p = prop("IRngProp", "Step", 0, 10, 5, 0);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send(p, "fetchData"), 0);
  watch(p, "OnRangeCheck");
  for (VXWORD v : {0, 5, 10}) {
    EXPECT_EQ(send(p, "storeData", v), 0);
    EXPECT_EQ(send(p, "fetchData"), v);
  }
  EXPECT_EQ(send(p, "storeData", 3), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_VALUE_NOT_IN_RANGE);
  EXPECT_EQ(message(), "3 is not in the range of valid values for the property Step");
  clearErrors(error);
  EXPECT_EQ(send(p, "fetchData"), 10);
  // Three accepted stores and one refused store give one firing, so OnRangeCheck reports refusals
  // only, with the refused value as its word.
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].words, std::vector<VXWORD>{3});
  // A range whose width is no multiple of its step refuses everything.
  ObjectRecord* bad = prop("IRngProp", "Bad", 0, 11, 5, 0);
  // Creation already reports the error, because the first value goes through the same rule: the
  // width 11 leaves a remainder of 1 with step 5, so even 0 is refused.
  EXPECT_EQ(takeError(), VX_MSG_VALUE_NOT_IN_RANGE);
  EXPECT_EQ(send(bad, "storeData", 5), -1);
  EXPECT_EQ(takeError(), VX_MSG_VALUE_NOT_IN_RANGE);
  // The step 0 has to be caught before any remainder is taken, since dividing by it is undefined.
  // The errors from creation and from the stores pile up, and the one takeError after the loop
  // clears them all.
  for (ObjectRecord* invalid : {prop("IRngProp", "Empty", 0, 0, 0, 0),      // step 0
                                prop("IRngProp", "Inverted", 10, 0, 1, 0),  // minimum > maximum
                                prop("IRngProp", "Negative", 0, 10, -1, 0)}) {
    EXPECT_EQ(send(invalid, "storeData", 0), -1);
    EXPECT_EQ(send(invalid, "storeData", 5), -1);
  }
  EXPECT_EQ(takeError(), VX_MSG_VALUE_NOT_IN_RANGE);
  // The full 32-bit span is judged by its true width.
  ObjectRecord* wide = prop("IRngProp", "Wide", INT32_MIN, INT32_MAX, 1, 0);
  // The width is 4294967295, which overflows a signed 32-bit subtraction; a wrapped width of -1
  // would make this range look invalid.
  EXPECT_EQ(send(wide, "storeData", INT32_MAX), 0);
  EXPECT_EQ(send(wide, "storeData", INT32_MIN), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Scalars, IRngPropCreationLeavesAnEarlierErrorAlone) {
  // A RealProp has no asInt answer and leaves an error, which serves as the earlier one.
  send(prop("RealProp", "r"), "asInt");
  ObjectRecord* earlier = error;
  ASSERT_NE(earlier, nullptr);
  prop("IRngProp", "r2", 0, 10, 1, 4);
  // The same pointer on top shows that creation neither cleared the slot nor added to it, so an
  // existing error must not be mistaken for a failed range check.
  EXPECT_EQ(error, earlier);
}

TEST_F(Scalars, IRngPropBoundsChangeAndReport) {
  ObjectRecord* p = prop("IRngProp", "Pct", 0, 10, 1, 0);
  send(p, "storeData", 5);
  watch(p, "OnRangeCheck");
  struct Case {
    const char* method;
    VXWORD bound;
    int32_t code;
    const char* text;
  } cases[] = {
      {"setMin", 20, VX_MSG_INVALID_MINIMUM,
       "20 is not a valid minimum value for the property Pct"},
      {"setMax", 4, VX_MSG_INVALID_MAXIMUM, "4 is not a valid maximum value for the property Pct"},
      {"setStep", 2, VX_MSG_VALUE_OUT_OF_STEP,
       "2 is out of step and could not be set on property Pct"},
  };
  for (const Case& c : cases) {
    // Sets everything back before each row, since a refused bound isn't undone by the method that
    // reports it.
    send(p, "setMinMaxStepValue", 0, 10, 1, 5);
    EXPECT_EQ(send(p, c.method, c.bound), -1) << c.method;
    EXPECT_EQ(codeOf(error), c.code);
    EXPECT_EQ(message(), c.text);
    clearErrors(error);
  }
  // The step is 2 although setStep answered -1: the new bound is stored and the failure only
  // reports that the value no longer fits.
  EXPECT_EQ(send(p, "getStep"), 2);
  // One firing for each reported bound; the resets through setMinMaxStepValue add none.
  EXPECT_EQ(heard().size(), 3u);
  // A minimum above the maximum and a step of 0 are taken as given, so this method can leave a
  // range in which storeData refuses every value.
  EXPECT_EQ(send(p, "setMinMaxStepValue", 100, 0, 0, 7), 0);  // no range rule
  EXPECT_EQ(send(p, "fetchData"), 7);
  EXPECT_EQ(send(p, "getMin"), 100);
  send(p, "setMinMaxStepValue", 0, 10, 1, 5);
  EXPECT_EQ(send(p, "setMin", 2), 0);
  EXPECT_EQ(send(p, "storeFromString", "8 apples"), 0);
  EXPECT_EQ(text(p, "fetchAsString"), "8");
  EXPECT_EQ(send(p, "storeFromString", "11"), 0);  // refused, but answers 0
  EXPECT_EQ(takeError(), VX_MSG_VALUE_NOT_IN_RANGE);
  EXPECT_EQ(send(p, "storeFromString", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_STRING);
  // The event is also a method that can be sent directly, and it then answers 0.
  EXPECT_EQ(send(p, "OnRangeCheck", 1), 0);
}

TEST_F(Scalars, RealPropTextIsGeneralNotation) {
  ObjectRecord* p = prop("RealProp", "Scale");
  watch(p, "OnStore");
  float tenth = 0.1f;
  // Floats are passed by address, and OnStore carries that same address rather than the number. A
  // watcher has to read through the pointer.
  send(p, "storeData", &tenth);
  EXPECT_EQ(text(p, "fetchAsString"), "0.1");
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].words, std::vector<VXWORD>{word(&tenth)});
  auto* fetched = reinterpret_cast<const float*>(send(p, "fetchData"));
  EXPECT_EQ(*fetched, tenth);
  // An exponent without digits is dropped, so "2e" is 2. Hexadecimal stops after the leading 0,
  // the words for infinity and NaN count as no number, and "1e-50", too small for a float, becomes
  // 0 without an error.
  struct Case {
    const char* text;
    float value;
  } cases[] = {{" -1.5e3", -1500.0f}, {"abc", 0}, {".5", 0.5f}, {"7.", 7.0f}, {"2e", 2.0f},
               {"0x1p3", 0},          {"inf", 0}, {"-nan", 0},  {"1e-50", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(send(p, "storeFromString", c.text), 0) << c.text;
    EXPECT_EQ(*reinterpret_cast<const float*>(send(p, "fetchData")), c.value) << c.text;
  }
  EXPECT_EQ(heard().size(), 1u);  // storeFromString stores without OnStore
  send(p, "storeFromString", "1234567");
  // The text keeps six significant digits, so it can't be used to get the exact value back:
  // 1234567 becomes 1.23457e+06.
  EXPECT_EQ(text(p, "fetchAsString"), "1.23457e+06");
  // The first two fit a double but not a float, whose largest value is about 3.4e38; the third is
  // too large for either. The check therefore has to be made against the float range.
  for (const char* text : {"1e39", "-4e38", "1e999"}) {
    EXPECT_EQ(send(p, "storeFromString", text), -1) << text;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_STORED_STRING);
  }
  EXPECT_EQ(send(p, "storeFromString", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_STRING);
  EXPECT_EQ(send(p, "storeData", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_POINTER);
  EXPECT_EQ(text(p, "fetchAsString"), "1.23457e+06");
}

TEST_F(Scalars, StrPropOwnsItsCopy) {
  char buffer[] = "first";
  ObjectRecord* p = prop("StrProp", "Title", buffer);
  // Changes the caller's buffer after creation; the property would show "Xirst" if it had kept the
  // pointer.
  buffer[0] = 'X';
  EXPECT_EQ(text(p, "fetchData"), "first");
  // Handing the property its own string back is safe.
  send(p, "storeData", send(p, "fetchData"));
  EXPECT_EQ(text(p, "asString"), "first");
  // Success is a nonzero answer here, whereas the numeric classes answer 0 from storeFromString.
  EXPECT_NE(send(p, "storeFromString", " 42 dogs"), 0);
  EXPECT_EQ(send(p, "asInt"), 42);
  // Null is a valid value for a StrProp: it empties the property without an error, and asInt then
  // answers 0.
  send(p, "storeData", nullptr);
  EXPECT_EQ(send(p, "fetchData"), 0);
  EXPECT_EQ(send(p, "asInt"), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Scalars, StrPropRecordAndNullReadsBackEmpty) {
  ObjectRecord* p = make("StrProp", "a:b", nullptr, "s", 0, 0x27);
  ObjectRecord* stream = memStream();
  send(p, "writeToStream", stream);
  // Two bytes of flags, a four-byte length and the characters, with no terminator and no escaping
  // of the colon.
  EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x27, 0, 3, 0, 0, 0, 'a', ':', 'b'}));
  send(p, "storeData", nullptr);
  ObjectRecord* empty = memStream();
  send(p, "writeToStream", empty);
  // Null is written as length 0, just like an empty string, so the difference is lost and the read
  // gives "" back.
  EXPECT_EQ(bytesOf(empty), (std::vector<uint8_t>{0x27, 0, 0, 0, 0, 0}));
  vxSendMeth(nullptr, empty, "Seek", 0, 0);
  EXPECT_EQ(send(p, "readFromStream", empty), 0);
  EXPECT_EQ(text(p, "fetchData"), "");
  // A length beyond what the stream holds allocates nothing and changes nothing.
  send(p, "storeData", "kept");
  // The record claims 0x7FFFFFFF characters but holds one. Its flags word is 0x01, so the
  // unchanged 0x27 below shows that flags are not applied before the rest of the record has been
  // read.
  EXPECT_EQ(send(p, "readFromStream", streamOf({0x01, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'x'})), -1);
  EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE);
  EXPECT_EQ(text(p, "fetchData"), "kept");
  EXPECT_EQ(p->flags, 0x27);
}

TEST_F(Scalars, BoolPropValueIsAFlagBit) {
  ObjectRecord* p = prop("BoolProp", "On");
  EXPECT_EQ(send(p, "fetchData"), 0);
  watch(p, "OnStore");
  // A nonzero value sets one bit in the object's flags and reads back as -1, so the 7 itself is
  // not kept. OnStore still carries the 7 as it was passed.
  send(p, "storeData", 7);
  EXPECT_EQ(send(p, "fetchData"), -1);
  EXPECT_EQ(p->flags & PROP_BOOLVALUE, PROP_BOOLVALUE);
  EXPECT_EQ(text(p, "fetchAsString"), "True");
  EXPECT_EQ(heard()[0].words, std::vector<VXWORD>{7});
  // Case doesn't matter, and "1" and "0" are accepted as well. The last text is a true one, which
  // the check after the loop depends on.
  for (const char* t : {"FALSE", "0", "TRUE", "false", "1", "tRuE"}) {
    EXPECT_EQ(send(p, "storeFromString", t), 0) << t;
  }
  EXPECT_EQ(text(p, "fetchAsString"), "True");
  EXPECT_EQ(error, nullptr);
  // The whole text has to match: a trailing space, an empty string or another digit is refused,
  // whereas IntProp reads as far as it can.
  for (const char* t : {"yes", "", "true ", "2"}) {
    EXPECT_EQ(send(p, "storeFromString", t), -1) << t;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  }
  // Null answers -1 here, while the numeric classes answer 0 for it.
  EXPECT_EQ(send(p, "storeFromString", nullptr), -1);
  EXPECT_EQ(takeError(), VX_MSG_NULL_STRING);
  EXPECT_EQ(send(p, "fetchData"), -1);
}

TEST_F(Scalars, BoolPropRecord) {
  ObjectRecord* p = prop("BoolProp", "On");
  send(p, "storeData", 1);
  ObjectRecord* stream = memStream();
  send(p, "writeToStream", stream);
  // The value appears twice: as the bit 0x08 that turns the flags 0x27 into 0x2F, and as the
  // character '1'.
  EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x2F, 0, '1'}));
  // Starts with flags of 0, so the 0x27 found after the read can only have come from the record.
  ObjectRecord* q = make("BoolProp", nullptr, "q", 0, 0);
  watch(q, "OnStore");
  EXPECT_EQ(send(q, "readFromStream", streamOf({0x2F, 0, '1'})), 0);
  EXPECT_EQ(send(q, "fetchData"), -1);
  EXPECT_EQ(q->flags & 0x27, 0x27);
  EXPECT_EQ(heard().size(), 1u);  // the value is stored, so OnStore fires
  // A bad character changes nothing, flags included.
  EXPECT_EQ(send(q, "readFromStream", streamOf({0x00, 0, 'T'})), -1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(q->flags & 0x27, 0x27);
  EXPECT_EQ(send(q, "fetchData"), -1);
}

TEST_F(Scalars, BlobPropCopiesTheBlock) {
  ObjectRecord* p = prop("BlobProp", "Data");
  char bytes[] = {1, 2, 3};
  BlobDesc given{bytes, 3};
  // The answer is the address of the property's own copy, which is nonzero and differs from the
  // caller's buffer.
  VXWORD stored = send(p, "storeData", &given);
  ASSERT_NE(stored, 0);
  EXPECT_NE(stored, word(bytes));
  auto* own = reinterpret_cast<const BlobDesc*>(send(p, "fetchData"));
  EXPECT_EQ(own->size, 3u);
  EXPECT_EQ(word(own->data), stored);
  // Source and destination are the same block here, so the old block must not be freed before its
  // bytes are copied. `own` stays valid across the store and shows the new block.
  VXWORD again = send(p, "storeData", own);  // its own block, handed back
  EXPECT_EQ(word(own->data), again);
  EXPECT_EQ(std::vector<char>(static_cast<char*>(own->data), static_cast<char*>(own->data) + 3),
            (std::vector<char>{1, 2, 3}));
  ObjectRecord* stream = memStream();
  send(p, "writeToStream", stream);
  EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x27, 0, 3, 0, 0, 0, 1, 2, 3}));
  // Without data the size is ignored: the 9 is dropped and the property becomes empty, with no
  // error. The read below then fills it again.
  BlobDesc none{nullptr, 9};
  EXPECT_EQ(send(p, "storeData", &none), 0);
  EXPECT_EQ(send(p, "getSize"), 0);
  vxSendMeth(nullptr, stream, "Seek", 0, 0);
  EXPECT_EQ(send(p, "readFromStream", stream), 0);
  EXPECT_EQ(send(p, "getSize"), 3);
  EXPECT_EQ(error, nullptr);
}

// A deliberate deviation: a store that cannot have its block keeps the old
// one (and reports out of memory) rather than leaving the property empty.
TEST_F(Scalars, BlobPropKeepsItsBlockWhenANewOneCannotBeHad) {
  ObjectRecord* p = prop("BlobProp", "Data");
  char first[] = {1, 2, 3}, second[] = {4, 5, 6, 7};
  BlobDesc given{first, 3}, next{second, 4};
  // Gives the property a block first, so that there is something to keep when the next store
  // fails.
  ASSERT_NE(send(p, "storeData", &given), 0);
  // Makes the next allocation fail. It is turned off right after the one store, so the sends and
  // checks that follow can allocate normally.
  vxAllocFailNth(1);
  // A failed store answers 0, as does storing an empty block, so the error is what tells them
  // apart.
  EXPECT_EQ(send(p, "storeData", &next), 0);
  vxAllocFailNth(0);
  EXPECT_EQ(codeOf(error), VX_MSG_OUT_OF_MEMORY);
  clearErrors(error);
  auto* own = reinterpret_cast<const BlobDesc*>(send(p, "fetchData"));
  ASSERT_EQ(own->size, 3u);
  EXPECT_EQ(std::vector<char>(static_cast<char*>(own->data), static_cast<char*>(own->data) + 3),
            (std::vector<char>{1, 2, 3}));
}

TEST_F(Scalars, NoteIOPropAnnouncesPageLoadsUnlessToldNot) {
  ObjectRecord* p = prop("NoteIOProp", "Note");
  ObjectRecord* tag = prop("IntProp", "Tag", 0);  // any object: it is only carried
  EXPECT_EQ(send(p, "setTiffTag", tag), 1);
  EXPECT_EQ(send(p, "getTiffTag"), word(tag));
  for (const char* event : {"OnStore", "OnPageLoad", "OnWillSave"}) watch(p, event);
  char bytes[] = {4, 5};
  BlobDesc given{bytes, 2};
  // Stores the block and answers its address like storeData, but no watcher hears of it. The
  // suppression flag checked below must be off again afterwards, or the next store would be silent
  // too.
  VXWORD quiet = send(p, "storeDataNoNotify", &given);
  EXPECT_NE(quiet, 0);
  EXPECT_EQ(send(p, "getSize"), 2);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(p->flags & VX_OBJ_NOTIFY_SUPPRESSED, 0);
  VXWORD data = send(p, "storeData", &given);
  ASSERT_EQ(heard().size(), 2u);
  // The order is fixed: OnStore comes first, then OnPageLoad, whose word is the address that
  // storeData answered.
  EXPECT_EQ(heard()[0].event, "OnStore");
  EXPECT_EQ(heard()[1].event, "OnPageLoad");
  EXPECT_EQ(heard()[1].words, std::vector<VXWORD>{data});
  EXPECT_EQ(send(p, "refresh"), 0);
  EXPECT_EQ(heard().back().event, "OnWillSave");
  // Its record is BlobProp's: no tag reference in it.
  ObjectRecord* stream = memStream();
  send(p, "writeToStream", stream);
  // The flags are 0x37, one bit (0x10) more than the 0x27 given at creation; the size and the
  // bytes follow as in a BlobProp record.
  EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x37, 0, 2, 0, 0, 0, 4, 5}));
}

TEST_F(Scalars, UniPropHoldsOneValueOfFiveKinds) {
  ObjectRecord* p = prop("UniProp", "Held");
  EXPECT_EQ(send(p, "fetchData"), 0);
  // A float is read back as an integer cut toward zero, so -2.9 gives -2 and not -3. Values beyond
  // the 32-bit range stop at its ends and NaN gives 0, because a plain conversion of these would
  // be undefined in C++.
  struct Case {
    float value;
    VXWORD truncated;
  } cases[] = {{2.9f, 2},
               {-2.9f, -2},
               {1e10f, INT32_MAX},
               {-1e10f, INT32_MIN},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    send(p, "storeFloat", &c.value);
    EXPECT_EQ(send(p, "fetchData"), c.truncated) << c.value;
  }
  send(p, "storeString", "text");
  EXPECT_EQ(text(p, "fetchData"), "text");
  send(p, "storeDataType", 5, 3);  // type 3 does nothing here
  EXPECT_EQ(text(p, "fetchData"), "text");
  // The value comes first and the kind second; kind 2 is the integer, the same number its record
  // carries.
  send(p, "storeDataType", 5, 2);
  EXPECT_EQ(send(p, "fetchData"), 5);
  send(p, "setCurIndex", 2);
  EXPECT_EQ(send(p, "fetchData"), 2);
  // Null is refused and the index 2 stays, whereas a StrProp takes null as a value.
  send(p, "storeString", nullptr);
  EXPECT_EQ(takeError(), VX_MSG_NULL_STRING);
  EXPECT_EQ(send(p, "fetchData"), 2);
}

TEST_F(Scalars, UniPropExchangesUnderItsName) {
  // The watcher isn't attached to an event: it is the target of the exchange and records the
  // methods it is sent, so it has to be added to `owned` by hand.
  ObjectRecord* target = newWatcher(0);
  owned.push_back(target);
  ObjectRecord* p = prop("UniProp", "Zoom");
  send(p, "exchangeData", target);  // empty: nothing
  send(p, "storeInt", 150);
  send(p, "exchangeData", target);
  send(p, "setCurIndex", 3);
  send(p, "exchangeData", target);
  float single = 1.5f;
  send(p, "storeFloat", &single);
  send(p, "exchangeData", target);
  // Four exchanges give three records, because the empty property sends nothing.
  ASSERT_EQ(heard().size(), 3u);
  VXWORD name = send(p, "getName");
  EXPECT_EQ(heard()[0].event, "storeProperty");
  // The name word is compared as an address, so it must be the very pointer that getName answers.
  // An integer goes out through storeProperty, an index through setCurIndex.
  EXPECT_EQ(heard()[0].words, (std::vector<VXWORD>{name, 150}));
  EXPECT_EQ(heard()[1].event, "setCurIndex");
  EXPECT_EQ(heard()[1].words, (std::vector<VXWORD>{name, 3}));
  // A float is passed by address in the second word, unlike the integer, whose word is the value
  // itself.
  EXPECT_EQ(*reinterpret_cast<const float*>(heard()[2].words[1]), 1.5f);
}

TEST_F(Scalars, UniPropRecordsEachKind) {
  ObjectRecord* p = prop("UniProp", "Held");
  ObjectRecord* q = make("UniProp", nullptr, "q", 0, 0);
  // Writes p, rewinds, reads the bytes into q and returns them, so each kind is checked both as a
  // record and as a value read back. q keeps its contents between calls, so each read replaces
  // another kind.
  auto roundTrip = [&] {
    ObjectRecord* stream = memStream();
    send(p, "writeToStream", stream);
    vxSendMeth(nullptr, stream, "Seek", 0, 0);
    EXPECT_EQ(send(q, "readFromStream", stream), 0);
    return bytesOf(stream);
  };
  // The kind follows the flags as a four-byte number. Kind 0 is the empty property and has no
  // value after it; a string adds its length and characters, an integer four bytes.
  EXPECT_EQ(roundTrip(), (std::vector<uint8_t>{0x27, 0, 0, 0, 0, 0}));
  send(p, "storeString", "hi");
  EXPECT_EQ(roundTrip(), (std::vector<uint8_t>{0x27, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'}));
  EXPECT_EQ(text(q, "fetchData"), "hi");
  send(p, "storeInt", -2);
  EXPECT_EQ(roundTrip(), (std::vector<uint8_t>{0x27, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(send(q, "fetchData"), -2);
  float single = -2.9f;
  send(p, "storeFloat", &single);
  roundTrip();
  EXPECT_EQ(send(q, "fetchData"), -2);
  // Kind 9 is unknown, so the record is refused and q keeps the value it had.
  EXPECT_EQ(send(q, "readFromStream", streamOf({0, 0, 9, 0, 0, 0})), -1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(send(q, "fetchData"), -2);
}

}  // namespace
}  // namespace vexo::test
