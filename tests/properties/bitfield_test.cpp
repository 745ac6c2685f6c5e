// BitField and BFLexCls: option bits and the translated word, engine bits,
// the option dialog driven as a user would, and the record.
#include <functional>

#include <vexo/host.h>

#include "properties/props_support.h"

namespace vexo::test {
namespace {

// The context is the address of a std::function, so this plain callback can run a test's lambda,
// captures and all.
void runScript(void* context, VxDialog* dialog) {
  (*static_cast<std::function<void(VxDialog*)>*>(context))(dialog);
}

// Each test shares one scripted user. The host holds the address of the user member, not a copy,
// so a test can assign a new script between two dialogs without registering again.
class Bits : public PropsTest {
 protected:
  void SetUp() override {
    PropsTest::SetUp();
    vxHostSetDialogHandler(runScript, &user);
  }
  void TearDown() override {
    // The handler goes first, because its context points into this fixture and would dangle once
    // the fixture is destroyed.
    vxHostSetDialogHandler(nullptr, nullptr);
    PropsTest::TearDown();
  }
  // Options 0, 1, 2 with entries 0x1, not available, 0x6; the rest absent.
  ObjectRecord* field() {
    ObjectRecord* p = make("BitField", nullptr, "Options", 0, 0x27);
    send(p, "InitBitField", names, constants, table, "tag");
    return p;
  }

  const char* names[4] = {"Zero", "One", "Two", ""};
  const char* constants[4] = {"OPT_ZERO", "OPT_ONE", "OPT_TWO", ""};
  // The initializer leaves the entries after the third at zero, so those options add nothing to
  // the translated word.
  uint32_t table[BITFIELD_OPTIONS] = {0x1, BITFIELD_NOT_AVAILABLE, 0x6};
  std::function<void(VxDialog*)> user = [](VxDialog*) {};
};

// The translated word is the OR of the entries of the set options. Options 0 and 2 give data 0x5
// and 0x1 | 0x6 = 0x7. Option 1 has no entry, so setting it moves the data from 0x4 to 0x6 and
// leaves the translation at 0x6. Storing 0x3 then translates to 0x1 alone.
TEST_F(Bits, OptionBitsKeepTheTranslatedWord) {
  ObjectRecord* p = field();
  watch(p, "OnStore");
  watch(p, "OnFetch");
  send(p, "setBit", 0);
  send(p, "setBit", 2);
  EXPECT_EQ(send(p, "fetchData"), 0x5);
  EXPECT_EQ(send(p, "fetchXlatedData"), 0x7);
  send(p, "clearBit", 0);
  EXPECT_EQ(send(p, "fetchData"), 0x4);
  EXPECT_EQ(send(p, "fetchXlatedData"), 0x6);
  send(p, "setBit", 1);
  EXPECT_EQ(send(p, "fetchData"), 0x6);
  EXPECT_EQ(send(p, "fetchXlatedData"), 0x6);
  EXPECT_EQ(send(p, "testBit", 1), 1);
  send(p, "storeData", 0x3);
  EXPECT_EQ(send(p, "fetchData"), 0x3);
  EXPECT_EQ(send(p, "fetchXlatedData"), 0x1);
  // Bit numbers outside 0..31 do nothing.
  for (VXWORD bit : {VXWORD{-1}, VXWORD{32}, VXWORD{1} << 40}) {
    // Bit 0 is set here, and 1 << 40 cut to 32 bits would be 0, so the range check has to look at
    // the whole word before narrowing it.
    send(p, "setBit", bit);
    send(p, "clearBit", bit);
    EXPECT_EQ(send(p, "testBit", bit), 0);
    EXPECT_EQ(send(p, "fetchString", bit), 0);
  }
  EXPECT_EQ(send(p, "fetchData"), 0x3);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(text(p, "fetchString", 0), "Zero");
  // names[1] is "One", but an option that is not available answers with an empty string.
  EXPECT_EQ(text(p, "fetchString", 1), "");
  EXPECT_EQ(send(p, "fetchString", 5), 0);  // past the names' end: never read
}

TEST_F(Bits, EngineBits) {
  ObjectRecord* p = field();
  // These calls take a bit number of the translated word and work on the option whose entry holds
  // that bit. Bit 2 is in 0x6, so option 2 is set and the data becomes 0x4. Bit 1 is in the same
  // entry, so it tests as set too, and clearing it clears option 2.
  EXPECT_EQ(send(p, "setByXlatedBit", 2), 1);
  EXPECT_EQ(send(p, "fetchData"), 0x4);
  EXPECT_EQ(send(p, "testByXlatedBit", 0), 0);
  EXPECT_EQ(send(p, "testByXlatedBit", 1), 1);
  send(p, "setBit", 0);
  EXPECT_EQ(send(p, "testByXlatedBit", 0), 1);
  EXPECT_EQ(send(p, "clearByXlatedBit", 1), 1);
  EXPECT_EQ(send(p, "fetchData"), 0x1);
  EXPECT_EQ(send(p, "fetchXlatedData"), 0x1);
  EXPECT_EQ(send(p, "setByXlatedBit", 32), 0);
  EXPECT_EQ(send(p, "clearByXlatedBit", -1), 0);
  EXPECT_EQ(send(p, "testByXlatedBit", 32), 0);
}

TEST_F(Bits, BeforeInitNothingHappens) {
  ObjectRecord* p = make("BitField", nullptr, "Bare", 0, 0x27);
  send(p, "setBit", 1);
  send(p, "storeData", 0xFF);
  EXPECT_EQ(send(p, "testBit", 1), 0);
  EXPECT_EQ(send(p, "fetchData"), 0);
  EXPECT_EQ(send(p, "fetchString", 0), 0);
  // The answer is 1 although no option changed. It is 0 for numbers out of range, as with 32 and
  // -1 above, so a 1 does not prove that an option was found.
  EXPECT_EQ(send(p, "setByXlatedBit", 1), 1);
  EXPECT_EQ(send(p, "testByXlatedBit", 1), 0);
}

TEST_F(Bits, TheDialogTicksTwoOptionsAndOKChangesTheWord) {
  ObjectRecord* p = field();
  send(p, "setBit", 2);
  user = [&](VxDialog* dialog) {
    EXPECT_STREQ(vxDialogCaption(dialog), "Pick some");
    EXPECT_STREQ(vxDialogItemText(dialog, VX_BFDLG_PROMPT),
                 "Please select 0 or more of the following fields.");
    // The boxes are packed: an unavailable option takes no box, so box 1 stands for option 2. Code
    // that maps a box back to its option cannot use the box number as the bit number.
    int first = VX_BFDLG_FIRST_CHECK;
    EXPECT_STREQ(vxDialogItemText(dialog, first), "Zero (OPT_ZERO)");
    EXPECT_STREQ(vxDialogItemText(dialog, first + 1), "Two (OPT_TWO)");  // option 1 is absent
    EXPECT_EQ(vxDialogItemChecked(dialog, first), 0);
    EXPECT_EQ(vxDialogItemChecked(dialog, first + 1), 1);
    for (int box = 2; box < VX_BFDLG_CHECKS; ++box) {
      EXPECT_EQ(vxDialogItemVisible(dialog, first + box), 0) << box;
      EXPECT_EQ(vxDialogPress(dialog, first + box), 0) << box;  // hidden: no click
    }
    EXPECT_EQ(vxDialogPress(dialog, first), 1);
    // Two presses toggle option 2 off and on again, so OK should yield 0x1 | 0x4 = 0x5.
    EXPECT_EQ(vxDialogPress(dialog, first + 1), 1);
    EXPECT_EQ(vxDialogPress(dialog, first + 1), 1);
    EXPECT_EQ(vxDialogItemChecked(dialog, first), 1);
    EXPECT_EQ(vxDialogPress(dialog, VX_BFDLG_OK), 1);
    EXPECT_EQ(vxDialogEnded(dialog), 1);
  };
  EXPECT_EQ(send(p, "createBitFieldWindow", "Pick some"), 1);
  EXPECT_EQ(send(p, "fetchData"), 0x5);
  EXPECT_EQ(send(p, "fetchXlatedData"), 0x7);
}

TEST_F(Bits, CancelChangesNothing) {
  ObjectRecord* p = field();
  send(p, "setBit", 1);  // not shown, and kept
  user = [&](VxDialog* dialog) {
    vxDialogPress(dialog, VX_BFDLG_FIRST_CHECK);
    vxDialogPress(dialog, VX_BFDLG_CANCEL);
  };
  // The call answers 1 after Cancel as well as after OK, so the data is what tells them apart.
  EXPECT_EQ(send(p, "createBitFieldWindow", "Pick"), 1);
  EXPECT_EQ(send(p, "fetchData"), 0x2);
  // OK drops what the dialog does not show.
  user = [&](VxDialog* dialog) { vxDialogPress(dialog, VX_BFDLG_OK); };
  // Option 1 is set but has no box, and OK builds the word from the boxes alone, so 0x2 becomes 0.
  send(p, "createBitFieldWindow", "Pick");
  EXPECT_EQ(send(p, "fetchData"), 0x0);
}

TEST_F(Bits, LexicalClasses) {
  uint32_t engine[BITFIELD_OPTIONS];
  for (int i = 0; i < BITFIELD_OPTIONS; ++i)
    engine[i] = i < 11 ? 0x100u << i : BITFIELD_NOT_AVAILABLE;
  engine[4] = BITFIELD_NOT_AVAILABLE;  // no Time
  // This class takes its engine table when it is made and brings its own names, so no InitBitField
  // call is needed.
  ObjectRecord* p = make("BFLexCls", engine, nullptr, "Lexical", 0, 0x27);
  EXPECT_EQ(nameOf(p), "Lexical");
  EXPECT_EQ(text(p, "fetchString", 3), "Date");
  EXPECT_EQ(text(p, "fetchString", 10), "Small Text");
  send(p, "setBit", 3);
  // Entry i is 0x100 << i, so option 3 gives 0x800.
  EXPECT_EQ(send(p, "fetchXlatedData"), 0x800);
  std::vector<std::string> labels;
  user = [&](VxDialog* dialog) {
    EXPECT_STREQ(vxDialogCaption(dialog), "Bit Fields");  // no title given
    for (int box = 0; box < VX_BFDLG_CHECKS; ++box)
      if (vxDialogItemVisible(dialog, VX_BFDLG_FIRST_CHECK + box) == 1)
        labels.push_back(vxDialogItemText(dialog, VX_BFDLG_FIRST_CHECK + box));
    vxDialogPress(dialog, VX_BFDLG_CANCEL);
  };
  send(p, "createBitFieldWindow", nullptr);
  // Eleven entries less the missing one leave ten boxes, and labels[4] is therefore option 5. The
  // size is asserted outside the script, where a failure ends the test before labels is indexed.
  ASSERT_EQ(labels.size(), 10u);
  EXPECT_EQ(labels[3], "Date (TYBF_LEXCLS_DATE)");
  EXPECT_EQ(labels[4], "Money (TYBF_LEXCLS_MONEY)");
}

TEST_F(Bits, TheRecordCarriesTheValue) {
  ObjectRecord* p = field();
  send(p, "storeData", VXWORD{0x80000005});
  std::vector<uint8_t> record = recordOf(p);
  // Two bytes of flags come first, then four of value, both low byte first. The set top bit also
  // shows that the value is read back without sign extension.
  EXPECT_EQ(record, (std::vector<uint8_t>{0x27, 0, 5, 0, 0, 0x80}));
  ObjectRecord* q = field();
  ASSERT_EQ(send(q, "readFromStream", streamOf(record)), 0);
  EXPECT_EQ(send(q, "fetchData"), VXWORD{0x80000005});
  // The record holds no translated word. It is worked out again from the reader's own table, where
  // option 31 has a zero entry and adds nothing.
  EXPECT_EQ(send(q, "fetchXlatedData"), 0x7);
  // Each shorter length, 0 to 5 bytes, must fail and leave the value from the full read in place.
  for (size_t cut = 0; cut < record.size(); ++cut) {
    std::vector<uint8_t> part(record.begin(), record.begin() + static_cast<long>(cut));
    EXPECT_EQ(send(q, "readFromStream", streamOf(part)), -1) << cut;
    EXPECT_EQ(takeError(), VX_MSG_UNEXPECTED_END_OF_FILE);
    EXPECT_EQ(send(q, "fetchData"), VXWORD{0x80000005});
  }
}

}  // namespace
}  // namespace vexo::test
