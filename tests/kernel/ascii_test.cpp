// ASCII case folding: letters only, in every locale, ordered as unsigned bytes.
#include <gtest/gtest.h>

#include <vexo/ascii.h>

extern "C" int cAsciiNoCase(void);

TEST(Ascii, FoldsLettersOnlyAndOrdersAsUnsignedBytes) {
  EXPECT_EQ(vxAsciiLower('A'), 'a');
  EXPECT_EQ(vxAsciiLower('['), '[');
  EXPECT_EQ(vxAsciiLower('\xC4'), '\xC4'); // not a letter to ASCII, whatever the locale says
  EXPECT_EQ(vxAsciiCompareNoCase("Baron", "bARON"), 0);
  EXPECT_LT(vxAsciiCompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(vxAsciiCompareNoCase("ab\xE9", "AB"), 0);
  EXPECT_LT(vxAsciiCompareNoCase("_", "a"), 0); // '_' sorts below the folded letters
  EXPECT_EQ(vxAsciiCompareNoCaseN("TextProp", "TEXTPROPERTY", 8), 0);
  EXPECT_NE(vxAsciiCompareNoCaseN("TextProp", "TEXTPROPERTY", 9), 0);
  EXPECT_EQ(cAsciiNoCase(), 1);
}
