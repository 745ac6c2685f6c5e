// VX_ASSERT: on in Debug and sanitizer builds, off (and not evaluated) in
// release builds.
#include <gtest/gtest.h>

#include "platform/assert.h"

#ifdef VEXO_ASSERTS
TEST(Assert, ABrokenInvariantSaysWhereAndStops) {
  EXPECT_DEATH(VX_ASSERT(1 + 1 == 3), "assert_test.cpp:[0-9]+: invariant broken: 1 \\+ 1 == 3");
}
#else
TEST(Assert, IsNotEvaluatedInReleaseBuilds) {
  int evaluated = 0;
  VX_ASSERT(++evaluated == 5);
  EXPECT_EQ(evaluated, 0);
}
#endif
