// Expected-version entries, comparisons and the reporting rule.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "version/entry.h"

namespace vexo::version {
namespace {

using Version = std::array<uint16_t, 4>;

TEST(ExpectedEntry, WellFormedEntriesGiveNameVersionAndFurtherNumbers) {
  struct Case {
    const char* text;
    const char* name;
    Version version;
    std::array<uint32_t, 5> extra;
  };
  // The first four numbers are the version and may be separated by dots or commas, even mixed. Up
  // to five more may follow, each after a comma; these reach 4294967295, while a version part ends
  // at 65535.
  const Case cases[] = {
      {"VEXO32.DLL,4.2.0.6068", "VEXO32.DLL", {4, 2, 0, 6068}, {}},
      {"A.DLL,1,2,3,4", "A.DLL", {1, 2, 3, 4}, {}},
      {"A.DLL,1.2,3.4", "A.DLL", {1, 2, 3, 4}, {}},
      {"A.DLL,65535.0.0.65535,5", "A.DLL", {65535, 0, 0, 65535}, {5, 0, 0, 0, 0}},
      {"A.DLL,1.2.3.4,5,6,7,8,4294967295", "A.DLL", {1, 2, 3, 4}, {5, 6, 7, 8, 4294967295u}},
      {"dir\\with space.ocx,0.0.0.0", "dir\\with space.ocx", {0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    ExpectedEntry entry;
    ASSERT_TRUE(parseExpectedEntry(c.text, std::strlen(c.text), entry)) << c.text;
    EXPECT_STREQ(entry.fileName, c.name);
    // The outer parentheses keep the macro from taking the commas inside the braces as separators
    // of its arguments.
    EXPECT_EQ((Version{entry.version[0], entry.version[1], entry.version[2], entry.version[3]}),
              c.version);
    // Further numbers the text does not give must read as zero: "5" alone yields 5, 0, 0, 0, 0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(entry.extra[i], c.extra[i]) << c.text;
  }
}

TEST(ExpectedEntry, MalformedEntriesAreRefused) {
  const std::string longName(1024, 'N');
  const std::string refused[] = {
      "",
      "A.DLL",            // no version
      ",1.2.3.4",         // no name
      "A.DLL,1.2.3",      // missing part
      "A.DLL,1.2..3.4",   // empty part
      "A.DLL,1.2.3.4.5",  // a fifth part after '.'
      "A.DLL,1.2.3.4,",   // empty further number
      "A.DLL,1.2a.3.4",   // letters
      "A.DLL,1.2.3.4x",   // trailing text
      "A.DLL,1.2.3.4 ",   // trailing blank
      "A.DLL, 1.2.3.4",   // numbers begin with a digit
      "A.DLL,-1.2.3.4",   // signs
      "A.DLL,+1.2.3.4",
      "A.DLL,65536.0.0.0",                 // over 16 bits
      "A.DLL,1.2.3.4,4294967296",          // over 32 bits
      "A.DLL,99999999999999999999.0.0.0",  // long runs of digits
      "A.DLL,1.2.3.4,5,6,7,8,9,10",        // more than nine numbers
      longName + ",1.2.3.4",               // name of 1024 characters
  };
  for (const std::string& text : refused) {
    ExpectedEntry entry;
    EXPECT_FALSE(parseExpectedEntry(text.c_str(), text.size(), entry)) << text;
  }
  ExpectedEntry entry;
  // The longest name accepted, one character shorter than the 1024 refused above.
  const std::string longest = std::string(1023, 'N') + ",1.2.3.4";
  EXPECT_TRUE(parseExpectedEntry(longest.c_str(), longest.size(), entry));
  EXPECT_EQ(std::strlen(entry.fileName), 1023u);
  EXPECT_FALSE(parseExpectedEntry(nullptr, 0, entry));
  // The length bounds the text, and so does a NUL.
  EXPECT_FALSE(parseExpectedEntry("A.DLL,1.2.3.4", 11, entry));
  // The length of 18 covers 13 characters of entry, the NUL and "junk". Parsing ends at the NUL,
  // so the rest does not count as trailing text.
  EXPECT_TRUE(parseExpectedEntry("A.DLL,1.2.3.4\0junk", 18, entry));
}

TEST(DottedVersion, FourDotSeparatedNumbers) {
  uint16_t version[4];
  EXPECT_TRUE(parseDottedVersion("1.0.20.65535", version));
  EXPECT_EQ((Version{version[0], version[1], version[2], version[3]}), (Version{1, 0, 20, 65535}));
  // Commas are refused here, although an entry's version may use them, and there must be exactly
  // four parts.
  for (const char* bad : {"1,0,0,0", "1.0.0", "1.0.0.0.0", "1.0.0.a", "", "1.0.0.70000"})
    EXPECT_FALSE(parseDottedVersion(bad, version)) << bad;
  EXPECT_FALSE(parseDottedVersion(nullptr, version));
}

TEST(CompareVersions, ThePositionOfTheFirstDifferenceGivesTheWeight) {
  struct Case {
    Version expected, actual;
    int16_t result;
  };
  const Case cases[] = {
      {{4, 2, 0, 6068}, {4, 2, 0, 6000}, 1},  // installed file older in the fourth part
      {{4, 2, 0, 6068}, {4, 3, 0, 0}, -3},    // newer in the second
      {{4, 2, 0, 6068}, {4, 2, 0, 6068}, 0}, {{5, 0, 0, 0}, {4, 9, 9, 9}, 4},
      {{0, 0, 0, 0}, {1, 0, 0, 0}, -4},      {{1, 1, 2, 0}, {1, 1, 1, 9}, 2},
      {{1, 1, 0, 9}, {1, 1, 1, 0}, -2},      {{65535, 0, 0, 0}, {0, 0, 0, 0}, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compareVersions(c.expected.data(), c.actual.data()), c.result);
  Version any{1, 2, 3, 4};
  // A missing version on either side gives -99, a value no comparison of four parts can reach.
  EXPECT_EQ(compareVersions(nullptr, any.data()), -99);
  EXPECT_EQ(compareVersions(any.data(), nullptr), -99);
}

TEST(IsVersionBad, WhatEachVerbosityReports) {
  // Rows: verbosity; columns: results -99, -4 ... 4.
  const int16_t results[] = {-99, -4, -3, -2, -1, 0, 1, 2, 3, 4};
  struct Row {
    int16_t verbosity;
    int reported[10];
  };
  // Verbosity 0 reports everything, even a match. 1 reports files older by 2 or more and newer by
  // 3 or more; 2 adds those newer by 2, so a difference in the fourth part alone stays unreported
  // at both. Values outside 0 to 2, here 3 and -1, leave only -99.
  const Row rows[] = {
      {0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},  {1, {1, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
      {2, {1, 1, 1, 1, 0, 0, 0, 1, 1, 1}},  {3, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(vxIsVersionBad(row.verbosity, results[i]), row.reported[i])
          << "verbosity " << row.verbosity << " result " << results[i];
}

}  // namespace
}  // namespace vexo::version
