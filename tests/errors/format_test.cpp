// The message formatter reads only the values it was given.
#include <gtest/gtest.h>

#include <string>

#include "errors/format.h"

namespace vexo::errors {
namespace {

// Checks the message formatter with value lists of known length. The helper packs the values into
// an ArgList with their true count, formats into a local buffer and returns the text. It holds up
// to eight values and 256 characters, so calls must stay within both.
std::string format(const char* text, std::initializer_list<VXWORD> values, size_t size = 256) {
  VXWORD words[8] = {};
  size_t n = 0;
  for (VXWORD v : values) words[n++] = v;
  ArgList list = {words, static_cast<uint32_t>(n), 0};
  char out[256];
  formatMessage(out, size, text, &list);
  return out;
}

VXWORD text(const char* s) { return reinterpret_cast<VXWORD>(s); }

TEST(Format, PlaceholdersTakeTheValuesInOrder) {
  EXPECT_EQ(
      format("An unimplemented method %s was sent to class %s", {text("fly"), text("Counter")}),
      "An unimplemented method fly was sent to class Counter");
  EXPECT_EQ(format("index %ld of %s", {-5, text("x")}), "index -5 of x");
  EXPECT_EQ(format("%d/%u/%x/%lX/%c/%%", {-1, 7, 255, 0xABC, 'q'}), "-1/7/ff/ABC/q/%");
  EXPECT_EQ(format("[%5s][%-3ld][%03d][%.2s]", {text("ab"), 4, 7, text("xyz")}),
            "[   ab][4  ][007][xy]");
  // The smallest 32-bit number is written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(format("cookie '%ld'", {static_cast<VXWORD>(-2147483647 - 1)}), "cookie '-2147483648'");
}

TEST(Format, MissingOrNullValuesPrintNothingHarmful) {
  EXPECT_EQ(format("a %s b %s c", {}), "a  b  c");
  EXPECT_EQ(format("%ld and %s", {}), "0 and ");
  EXPECT_EQ(format("%s", {0}), "");
  // A text asking for far more values than passed never reads beyond them.
  EXPECT_EQ(format("%s%s%s%s%s%s%s%s%s%s%ld", {text("only")}), "only0");
}

TEST(Format, UnknownConversionsAreCopiedAndOutputIsCut) {
  EXPECT_EQ(format("%n %p %f %", {1, 2, 3}), "%n %p %f %");
  // The size counts the closing null, so 5 leaves room for four characters.
  EXPECT_EQ(format("abcdefgh", {}, 5), "abcd");
  EXPECT_EQ(format("%s", {text("abcdefgh")}, 4), "abc");
  // The huge width is cut by the size as well: 8 bytes hold seven blanks and the null.
  EXPECT_EQ(format("%99999999d", {1}, 8), std::string(7, ' '));
  char out[1];
  EXPECT_EQ(formatMessage(out, 1, "abc", nullptr), 0u);
  EXPECT_EQ(out[0], 0);
  // With size 0 there is no room even for the null, so the null buffer is not written to.
  EXPECT_EQ(formatMessage(nullptr, 0, "abc", nullptr), 0u);
}

}  // namespace
}  // namespace vexo::errors
