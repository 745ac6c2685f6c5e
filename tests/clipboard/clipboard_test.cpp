// The process's clipboard through its exported functions: ownership of the
// blocks, the open/empty/set order, and the host's bridge (change notices and
// rendering on demand).
#include <gtest/gtest.h>

#include <cstring>

#include <vexo/clipboard.h>

namespace {

// Walks the clipboard through open, empty, set, close and read, with the fixture's Bridge standing
// in for the host. The addresses of window1 and window2 serve only as two distinct openers; their
// values are not used. Blocks made by blockOf pass to the clipboard when vxSetClipboardData
// accepts them, and textOf reads one back without freeing it. The clipboard belongs to the whole
// process, so each test must leave it closed for the fixture's teardown to empty.
int window1, window2;

VXHGLOBAL blockOf(const char* text) {
  size_t size = std::strlen(text) + 1;
  VXHGLOBAL block = vxGlobalAlloc(VX_GMEM_MOVEABLE, size);
  std::memcpy(vxGlobalLock(block), text, size);
  vxGlobalUnlock(block);
  return block;
}

std::string textOf(VXHGLOBAL block) {
  std::string text(static_cast<const char*>(vxGlobalLock(block)));
  vxGlobalUnlock(block);
  return text;
}

struct Bridge {
  int changes = 0;
  int renders = 0;
  static void changed(void* context) { ++static_cast<Bridge*>(context)->changes; }
  // The request is counted before the format is looked at, so a format that cannot be rendered
  // still adds to renders.
  static VXHGLOBAL render(void* context, unsigned int format) {
    ++static_cast<Bridge*>(context)->renders;
    return format == VX_CF_DIB ? blockOf("from the desktop") : nullptr;
  }
};

class Clipboard : public ::testing::Test {
 protected:
  Bridge bridge;
  void SetUp() override { vxHostSetClipboardHandlers(&Bridge::changed, &Bridge::render, &bridge); }
  // The clipboard has to be open before it can be emptied. The handlers go last because they hold
  // a pointer to bridge, which dies with the fixture.
  void TearDown() override {
    vxOpenClipboard(&window1);
    vxEmptyClipboard();
    vxCloseClipboard();
    vxHostSetClipboardHandlers(nullptr, nullptr, nullptr);
  }
};

TEST_F(Clipboard, BlocksPutInAreReadBackUntilTheNextEmptying) {
  ASSERT_TRUE(vxOpenClipboard(&window1));
  ASSERT_TRUE(vxEmptyClipboard());
  VXHGLOBAL first = blockOf("first");
  EXPECT_EQ(vxSetClipboardData(VX_CF_DIB, first), first);
  VXHGLOBAL second = blockOf("second");
  EXPECT_EQ(vxSetClipboardData(VX_CF_DIB, second), second);  // the first is freed
  EXPECT_EQ(vxGlobalFlags(first), 0x8000u);
  EXPECT_TRUE(vxCloseClipboard());
  EXPECT_EQ(bridge.changes, 1);
  EXPECT_EQ(vxGetClipboardOwner(), &window1);

  EXPECT_TRUE(vxIsClipboardFormatAvailable(VX_CF_DIB));
  EXPECT_FALSE(vxIsClipboardFormatAvailable(VX_CF_TEXT));
  EXPECT_EQ(vxGetClipboardData(VX_CF_DIB), nullptr);  // not open
  ASSERT_TRUE(vxOpenClipboard(&window2));
  EXPECT_EQ(textOf(vxGetClipboardData(VX_CF_DIB)), "second");
  EXPECT_EQ(vxGetClipboardData(VX_CF_TEXT), nullptr);
  EXPECT_TRUE(vxCloseClipboard());
  EXPECT_EQ(bridge.changes, 1);  // reading changes nothing
}

TEST_F(Clipboard, OnlyTheOpenerWhoEmptiedItPutsBlocksIn) {
  EXPECT_FALSE(vxCloseClipboard());
  EXPECT_FALSE(vxEmptyClipboard());
  ASSERT_TRUE(vxOpenClipboard(&window1));
  EXPECT_FALSE(vxOpenClipboard(&window2));
  EXPECT_TRUE(vxOpenClipboard(&window1));
  EXPECT_TRUE(vxEmptyClipboard());
  EXPECT_TRUE(vxCloseClipboard());

  ASSERT_TRUE(vxOpenClipboard(&window2));
  VXHGLOBAL block = blockOf("refused");
  EXPECT_EQ(vxSetClipboardData(VX_CF_TEXT, block), nullptr);
  EXPECT_TRUE(vxCloseClipboard());
  vxGlobalFree(block);
  EXPECT_FALSE(vxIsClipboardFormatAvailable(VX_CF_TEXT));
  EXPECT_EQ(vxSetClipboardData(VX_CF_TEXT, nullptr), nullptr);  // not open
}

// The host announces the desktop's formats and renders them when read.
TEST_F(Clipboard, AnnouncedFormatsAreRenderedByTheHostOnFirstRead) {
  ASSERT_TRUE(vxOpenClipboard(nullptr));
  ASSERT_TRUE(vxEmptyClipboard());
  EXPECT_EQ(vxSetClipboardData(VX_CF_DIB, nullptr), nullptr);
  EXPECT_EQ(vxSetClipboardData(VX_CF_TEXT, nullptr), nullptr);
  EXPECT_TRUE(vxCloseClipboard());
  EXPECT_TRUE(vxIsClipboardFormatAvailable(VX_CF_DIB));

  ASSERT_TRUE(vxOpenClipboard(&window1));
  VXHGLOBAL rendered = vxGetClipboardData(VX_CF_DIB);
  EXPECT_EQ(textOf(rendered), "from the desktop");
  EXPECT_EQ(vxGetClipboardData(VX_CF_DIB), rendered);
  EXPECT_EQ(vxGetClipboardData(VX_CF_TEXT), nullptr);
  EXPECT_EQ(bridge.renders, 2);  // the DIB once, the text that could not be rendered once
  EXPECT_TRUE(vxCloseClipboard());
}

}  // namespace
