// ASCII case folding: letters only, in every locale, ordered as unsigned bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <vexo/ascii.h>

extern "C" int cAsciiNoCase(void);

TEST(Ascii, FoldsLettersOnlyAndOrdersAsUnsignedBytes) {
  EXPECT_EQ(vxAsciiLower('A'), 'a');
  EXPECT_EQ(vxAsciiLower('['), '[');
  EXPECT_EQ(vxAsciiLower('\xC4'), '\xC4');  // not a letter to ASCII, whatever the locale says
  EXPECT_EQ(vxAsciiCompareNoCase("Baron", "bARON"), 0);
  EXPECT_LT(vxAsciiCompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(vxAsciiCompareNoCase("ab\xE9", "AB"), 0);
  EXPECT_LT(vxAsciiCompareNoCase("_", "a"), 0);  // '_' sorts below the folded letters
  EXPECT_EQ(vxAsciiCompareNoCaseN("TextProp", "TEXTPROPERTY", 8), 0);
  EXPECT_NE(vxAsciiCompareNoCaseN("TextProp", "TEXTPROPERTY", 9), 0);
  EXPECT_EQ(cAsciiNoCase(), 1);
}

TEST(Ascii, TheTableFoldsAsTheLetterDoes) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(vx::foldedByte(static_cast<char>(c)),
              static_cast<unsigned char>(vxAsciiLower(static_cast<char>(c))))
        << c;
  EXPECT_TRUE(vxAsciiEqualNoCase("OnStore", "onSTORE"));
  EXPECT_FALSE(vxAsciiEqualNoCase("OnStore", "OnStores"));
}

// Names that differ only in case have one key; each name is read from a
// block of its exact size, so a read past its terminator is a fault.
TEST(Ascii, AFoldedKeyIsTheNameWithoutRegardToCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {{"", "", true},
                        {"Prop07", "PROP07", true},
                        {"Prop07", "Prop08", false},
                        {"PropertyNumber07", "propertynumber07", true},
                        {"PropertyNumber07", "PropertyNumber08", false},
                        {"Property", "Propert", false},
                        {"Property", "Property\xC4", false}};
  auto keyOf = [](const char* name) {
    size_t size = std::strlen(name) + 1;
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), name, size);
    return vx::foldedKeyOf(copy.get());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    vx::FoldedKey a = keyOf(c.a), b = keyOf(c.b);
    EXPECT_EQ(a.length, std::strlen(c.a));
    bool same = a.head == b.head && a.hash == b.hash && a.length == b.length;
    EXPECT_EQ(same, c.same);
  }
}
