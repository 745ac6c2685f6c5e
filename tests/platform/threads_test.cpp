// The work-thread count: a call's own request, then the host's setting, then
// VEXO_THREADS, then the cores; bounded by the caller's most, never 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <vexo/host.h>

namespace {

struct Case {
  unsigned requested, host;
  const char* environment;  // null: unset
  unsigned most, expected;  // 0: the cores online, bounded by most
};

class WorkThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    vxSetWorkThreads(0);
    unsetenv("VEXO_THREADS");
  }
};

TEST_F(WorkThreads, RequestThenHostThenEnvironmentThenCores) {
  auto cores = static_cast<unsigned>(std::max<long>(sysconf(_SC_NPROCESSORS_ONLN), 1));
  const Case cases[] = {
      {3, 5, "7", 8, 3}, {0, 5, "7", 8, 5},  {0, 0, "7", 8, 7},     {0, 0, nullptr, 8, 0},
      {0, 0, "0", 8, 0}, {0, 0, "2x", 8, 0}, {0, 0, "", 8, 0},      {0, 0, "-3", 8, 0},
      {0, 1, "7", 8, 1}, {12, 0, "7", 8, 8}, {0, 0, "99", 100, 64}, {0, 99, nullptr, 100, 64},
      {0, 0, "4", 0, 1}, {0, 0, "4", 1, 1},
  };
  for (const Case& c : cases) {
    vxSetWorkThreads(c.host);
    if (c.environment)
      setenv("VEXO_THREADS", c.environment, 1);
    else
      unsetenv("VEXO_THREADS");
    unsigned expected = c.expected ? c.expected : std::min(cores, std::max(c.most, 1u));
    EXPECT_EQ(vxWorkThreads(c.requested, c.most), expected)
        << "requested " << c.requested << ", host " << c.host << ", VEXO_THREADS "
        << (c.environment ? c.environment : "(unset)") << ", most " << c.most;
  }
}

}  // namespace
