// Runs a suite of host-side tests with the desktop host on: every control
// is a GTK widget as well, and the tests must pass as they do in memory.
#include <gtest/gtest.h>

#include <vexo/host.h>

namespace {
class DesktopHost : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(vxHostUseDesktop(), 1) << "the desktop host did not start"; }
};
const auto* const desktop = ::testing::AddGlobalTestEnvironment(new DesktopHost);
}  // namespace
