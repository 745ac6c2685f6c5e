// The allocator's failure injection and the message box host.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vexo::platform {
namespace {

// Checks two hooks: vxAllocFailNth(n), which makes the nth allocation from then on fail once, and
// the handler that answers MessageBoxA in place of the default button. Both keep their state
// between calls, so the tests disarm or reset them before they end.
TEST(Allocator, FailsExactlyTheArmedAllocationOnce) {
  vxAllocFailNth(2);
  EXPECT_TRUE(vxAllocFailurePending());
  void* first = memAlloc(8);
  void* second = memAlloc(8);
  void* third = memAllocZero(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_FALSE(vxAllocFailurePending());
  memFree(first);
  memFree(third);
  void* kept = memAlloc(4);
  vxAllocFailNth(1);
  EXPECT_EQ(memRealloc(kept, 100), nullptr);  // a failed realloc keeps the block
  // The failure has already fired here; the next two lines disarm one that has not.
  vxAllocFailNth(0);
  vxAllocFailNth(1);
  vxAllocFailNth(0);  // disarmed
  EXPECT_FALSE(vxAllocFailurePending());
  memFree(kept);
  memFree(nullptr);
}

TEST(MessageBoxes, DefaultAnswersFollowTheDefaultButton) {
  EXPECT_EQ(vxHostDefaultAnswer(VX_MB_OK), VX_IDOK);
  EXPECT_EQ(vxHostDefaultAnswer(VX_MB_YESNO), VX_IDYES);
  // The flag moves the default to the second button, which for a yes/no box is No.
  EXPECT_EQ(vxHostDefaultAnswer(VX_MB_YESNO | VX_MB_DEFBUTTON2), VX_IDNO);
  EXPECT_EQ(vxHostDefaultAnswer(VX_MB_YESNOCANCEL | VX_MB_DEFBUTTON3), VX_IDCANCEL);
  EXPECT_EQ(vxHostDefaultAnswer(VX_MB_RETRYCANCEL), VX_IDRETRY);
  EXPECT_EQ(vxHostDefaultAnswer(VX_MB_ABORTRETRYIGNORE | VX_MB_DEFBUTTON3), VX_IDIGNORE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", VX_MB_OKCANCEL), VX_IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
}

TEST(MessageBoxes, TheHostHandlerDecides) {
  struct Seen {
    int count = 0;
  } seen;
  vxHostSetMessageBoxHandler(
      [](void* context, void*, const char*, const char*, unsigned) -> int {
        ++static_cast<Seen*>(context)->count;
        return VX_IDNO;
      },
      &seen);
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", VX_MB_YESNO), VX_IDNO);
  EXPECT_EQ(seen.count, 1);
  // The handler points to seen, a local variable, so it must be removed before the test returns.
  vxHostSetMessageBoxHandler(nullptr, nullptr);
}

}  // namespace
}  // namespace vexo::platform
