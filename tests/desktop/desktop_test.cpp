// The desktop host under a private X server, driven as a user would with
// xdotool and xclip: its dialogs, the widgets of bound controls, and the
// clipboard both ways. Screenshots of the dialogs are left in the build tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/clipboard.h>
#include <vexo/controls.h>
#include <vexo/errors.h>
#include <vexo/host.h>
#include <vexo/properties.h>
#include <vexo/surface.h>

#include "desktop/user.h"
#include "printing/print_service.h"
#include "support/kernel_fixture.h"
#include "widgets/container.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that xclip sees
// the same environment, including the X display.
extern char** environ;

namespace {
ClassRecord* implDeskPanelTM = nullptr;
}  // namespace

// A component with a number and a switch for widgets to bind to.
VX_METHOD(DeskPanelTM, objInit, void) {
  vxSendParentMethNA(errorSlot, implDeskPanelTM, object, "objInit", args);
  // Both properties are made before the loop body first runs. A null one is skipped, and one that
  // addProperty refuses is deleted here, since the component has not taken it.
  for (ObjectRecord* property : {vxNewObject(errorSlot, "IntProp", 5, object, "Count", 1, 0x26),
                                 vxNewObject(errorSlot, "BoolProp", object, "Enabled", 2, 0x26)})
    if (property && vxSendMeth(errorSlot, object, "addProperty", property) != 0)
      vxDelObject(nullptr, property);
  return 0;
}
VX_METHOD_TABLE(deskPanelTMMethods, {"objInit", 0, 0});
VX_REGISTER(DeskPanelTM) {
  return vx::registerClass(&implDeskPanelTM, "DeskPanelTM", "TM", 0, &deskPanelTMMethods, nullptr);
}

namespace vexo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Dialog units to the desktop's pixels (two a unit), at a control's centre
// or, for a check box, over its box.
int px(int units) { return units * 2; }

// Runs the desktop's events until `done` or 15 seconds have passed.
template <class Done>
bool pumpUntil(Done done) {
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (!done() && Clock::now() < deadline) vxHostRunDesktop(20);
  // Asks once more, so a condition met during the last round of events counts even if the deadline
  // has passed.
  return done();
}

// The desktop's dialog handler, wrapped to read the dialog as the user left it.
struct Watched {
  // The handler and context found in SetUp: watch calls them, and TearDown puts them back.
  VxDialogHandler desktop = nullptr;
  void* context = nullptr;
  // Set by a test before its dialog opens; an item not listed here gets no entry in texts.
  std::vector<int> ids;
  std::map<int, std::string> texts;
};

// The desktop's handler runs first and comes back when the user is done, so the texts copied
// afterwards are the final ones. They stay readable once the dialog is gone.
void watch(void* context, VxDialog* dialog) {
  auto* watched = static_cast<Watched*>(context);
  watched->desktop(watched->context, dialog);
  for (int id : watched->ids) watched->texts[id] = vxDialogItemText(dialog, id);
}

class DesktopDialogs : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(vxHostUseDesktop(), 1);
    // Read after the desktop is switched on, so that watch wraps the desktop's own handler. It
    // must not be null, because watch calls it without a check.
    watched.desktop = vxHostGetDialogHandler(&watched.context);
    ASSERT_NE(watched.desktop, nullptr);
    vxHostSetDialogHandler(&watch, &watched);
  }
  void TearDown() override {
    // Watched is a member of the fixture, so the host must stop pointing at it before the fixture
    // goes.
    vxHostSetDialogHandler(watched.desktop, watched.context);
    KernelTest::TearDown();
  }
  Watched watched;
};

TEST_F(DesktopDialogs, TickABitFieldOptionAndPressOK) {
  const char* names[4] = {"Zero", "One", "Two", ""};
  const char* constants[4] = {"OPT_ZERO", "OPT_ONE", "OPT_TWO", ""};
  // Option Zero stands for 0x1, One cannot be chosen and Two stands for 0x6. Bits 0 and 2 set
  // therefore give 0x5 as data and 0x1 | 0x6 = 0x7 translated.
  uint32_t table[BITFIELD_OPTIONS] = {0x1, BITFIELD_NOT_AVAILABLE, 0x6};
  ObjectRecord* field = vxNewObject(&error, "BitField", nullptr, "Options", 0, 0x27);
  ASSERT_NE(field, nullptr);
  vxSendMeth(&error, field, "InitBitField", names, constants, table, "tag");
  vxSendMeth(&error, field, "setBit", 0);
  std::string window;
  // The user has to be at work before createBitFieldWindow is called, since that call waits for
  // the dialog to end.
  User user([&] {
    window = windowNamed("Pick some");
    if (window.empty()) return;
    // One is not available and gets no box, so Two sits one 14-unit row below Zero: 19 + 14 + 5 =
    // 38 units down, or 76 pixels.
    clickAt(window, px(15 + 20), px(19 + 14 + 5));  // the second box: Two
    screenshot(window, "bitfield");
    clickAt(window, px(35 + 25), px(247 + 7));  // OK
  });
  EXPECT_EQ(vxSendMeth(&error, field, "createBitFieldWindow", "Pick some"), 1);
  EXPECT_FALSE(window.empty()) << "no dialog came up";
  EXPECT_EQ(vxSendMeth(&error, field, "fetchData"), 0x5);
  EXPECT_EQ(vxSendMeth(&error, field, "fetchXlatedData"), 0x7);
  vxDelObject(nullptr, field);
}

TEST_F(DesktopDialogs, StepThroughAnErrorStack) {
  ObjectRecord* reporter = vxNewObject(nullptr, "StrTable", 100);
  vxSendMeth(&error, reporter, "error", "First", VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED);
  vxSendMeth(&error, reporter, "error", "Second", VX_MSG_UNIMPLEMENTED_METHOD, "fly", "Counter");
  vxSendMeth(&error, reporter, "error", "Third", VX_MSG_OUT_OF_MEMORY);
  // Must be set before the dialog is shown, as watch reads the list when the dialog ends.
  watched.ids = {VX_ERRDLG_SOURCE, VX_ERRDLG_DESCRIPTION};
  std::string window;
  User user([&] {
    window = windowNamed("VEXO ERROR");
    if (window.empty()) return;
    screenshot(window, "error-top");
    clickAt(window, px(70 + 28), px(117 + 7));  // Next: Second
    clickAt(window, px(70 + 28), px(117 + 7));  // Next: First
    clickAt(window, px(7 + 28), px(117 + 7));   // Previous: Second
    screenshot(window, "error-second");
    clickAt(window, px(133 + 28), px(117 + 7));  // OK
  });
  EXPECT_EQ(vxShowErrorDialog(error), 1);
  EXPECT_FALSE(window.empty()) << "no dialog came up";
  // The newest error, Third, is shown first. Two steps down and one back end on Second; a lost
  // Next would leave Third here, and a lost Previous would leave First.
  EXPECT_EQ(watched.texts[VX_ERRDLG_SOURCE], "Second");
  EXPECT_EQ(watched.texts[VX_ERRDLG_DESCRIPTION],
            "An unimplemented method fly was sent to class Counter");
  vxDelObject(nullptr, reporter);
}

TEST_F(DesktopDialogs, ChooseAPrinterInPrintSetup) {
  // Started before the printer object is made, so that its queues are there to be found.
  PrintService service;
  ASSERT_TRUE(service.running()) << "no CUPS scheduler could be started";
  ObjectRecord* printer = vxNewObject(&error, "WinPrinter");
  ASSERT_NE(printer, nullptr);
  // Returns the first of the three names. The buffers start zeroed, so a call that writes nothing
  // gives an empty string.
  auto device = [&] {
    char names[3][64] = {};
    vxSendMeth(&error, printer, "getDeviceNames", names[0], 64, names[1], 64, names[2], 64);
    return std::string(names[0]);
  };
  EXPECT_EQ(device(), "vexo-test");
  std::string window;
  User user([&] {
    window = windowNamed("Print Setup");
    if (window.empty()) return;
    clickAt(window, px(7 + 25), px(110 + 7));  // Previous: "second", before the default
    screenshot(window, "print-setup");
    clickAt(window, px(127 + 25), px(110 + 7));  // OK
  });
  EXPECT_NE(vxSendMeth(&error, printer, "selectPrinter", 0), 0);
  EXPECT_FALSE(window.empty()) << "no dialog came up";
  EXPECT_EQ(device(), "second");
  EXPECT_NE(vxSendMeth(&error, printer, "getCurrentPrinterDC"), 0);
  vxDelObject(nullptr, printer);
}

// Closing a dialog on the desktop is Cancel: the choice is not taken.
TEST_F(DesktopDialogs, ClosingPrintSetupCancels) {
  PrintService service;
  ASSERT_TRUE(service.running()) << "no CUPS scheduler could be started";
  ObjectRecord* printer = vxNewObject(&error, "WinPrinter");
  ASSERT_NE(printer, nullptr);
  std::string window;
  User user([&] {
    window = windowNamed("Print Setup");
    if (window.empty()) return;
    // Moves to another printer first; without this the name would be the same whether or not
    // Cancel dropped the choice.
    clickAt(window, px(7 + 25), px(110 + 7));
    shell("xdotool windowfocus --sync " + window + " key Escape");
  });
  EXPECT_EQ(vxSendMeth(&error, printer, "selectPrinter", 0), 0);
  EXPECT_FALSE(window.empty()) << "no dialog came up";
  char names[64] = {};
  // The two names not needed are passed as null buffers of length 0.
  vxSendMeth(&error, printer, "getDeviceNames", names, 64, nullptr, 0, nullptr, 0);
  EXPECT_STREQ(names, "vexo-test");
  vxDelObject(nullptr, printer);
}

// ---- Widgets as real controls ----

class DesktopWidgets : public WidgetContainer {
 protected:
  void SetUp() override {
    WidgetContainer::SetUp();
    ASSERT_EQ(vxHostUseDesktop(), 1);
  }
};

TEST_F(DesktopWidgets, TypeIntoAnEditBoundToAnIntPropAndClickACheckBox) {
  ObjectRecord* panel = component("DeskPanelTM", "Panel.1", 10);
  ObjectRecord* edit = widget("WidgetEdit", "Edit.1", 11, VX_CTL_EDIT);
  ObjectRecord* check = widget("WidgetBool", "Check.1", 12, VX_CTL_CHECKBOX);
  store(edit, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  // Only the edit is told which property to use. The check box gets just its source, and its click
  // is expected to reach Enabled.
  store(edit, "PropName", reinterpret_cast<VXWORD>("Count"));
  clearErrors(error);
  ASSERT_EQ(vxHostShowWindow(parent, "Widgets", nullptr, nullptr), 1);
  // Written by the user's script and polled by the event loop, hence atomic.
  std::atomic<bool> done{false};
  std::string window;
  User user([&] {
    window = windowNamed("Widgets");
    if (!window.empty()) {
      // The column of controls starts right of the 320-pixel window.
      clickAt(window, 332 + 60, 6 + 12);
      // Selecting the old text first makes 42 replace it; otherwise the digits would be added to
      // what is already there.
      shell("xdotool key --clearmodifiers ctrl+a && xdotool type --delay 50 42");
      // The second control: 6 of margin, 24 for the edit, a gap of 6 and 12 to the middle give y =
      // 48.
      clickAt(window, 332 + 60, 6 + 24 + 6 + 12);
      screenshot(window, "widgets");
    }
    done = true;
  });
  // Waiting for done as well keeps the window served until the screenshot has been taken, not just
  // until the values arrive.
  EXPECT_TRUE(pumpUntil([&] {
    return done && fetch(panel, "Count") == 42 && fetch(panel, "Enabled") != 0;
  })) << "Count "
      << fetch(panel, "Count") << ", Enabled " << fetch(panel, "Enabled");
  EXPECT_FALSE(window.empty()) << "no window came up";
  // The program's stores reach the widgets too.
  store(panel, "Count", 7);
  // Asks the control for its text, not the property, to show that the store went all the way
  // through.
  EXPECT_STREQ(
      reinterpret_cast<const char*>(vxSendControlMessage(controlOf(11), VX_CM_GETTEXT, 0, 0)), "7");
  clearErrors(error);
}

// ---- The clipboard ----

std::vector<uint8_t> readFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector, which the size check in SetUp catches.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian number, so 25 00 00 00 in hex is 37. The top byte is widened to unsigned
// first, because shifting 0x80 or more by 24 would not fit an int.
uint32_t u32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// The block is locked just for the copy. The tests hand the result to vxSetClipboardData and do
// not free it.
VXHGLOBAL blockOf(const void* bytes, size_t size) {
  VXHGLOBAL block = vxGlobalAlloc(0x0042, size);
  std::memcpy(vxGlobalLock(block), bytes, size);
  vxGlobalUnlock(block);
  return block;
}

// A program that keeps the clipboard: xclip serving a file in the foreground.
class Serving {
 public:
  Serving(const char* target, const std::string& file) {
    // With -quiet xclip stays in the foreground, so the spawned pid is the process that serves the
    // clipboard and can be ended later.
    std::vector<std::string> words = {"xclip", "-quiet", "-selection", "clipboard", "-i", file};
    // Position 4 is "-i", so the target goes in right after "clipboard". Without a target xclip
    // offers the file as text.
    if (target) words.insert(words.begin() + 4, {"-t", target});
    std::vector<char*> argv;
    // Taken after the insert, which moves the strings and would leave earlier pointers stale.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawnp returns an error number and may leave the pid unset on failure, so -1 is stored
    // to mark that nothing runs.
    if (posix_spawnp(&pid_, "xclip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Serving() {
    // Needed before kill, where -1 would mean every process this user may signal and 0 the test's
    // own process group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Collects the ended child so that no zombie stays behind.
    waitpid(pid_, nullptr, 0);
  }
  // A copy would end and wait for the same process twice.
  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;
  // Says that xclip was started, not that it already holds the clipboard; the tests pump until the
  // format shows up.
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class DesktopClipboard : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(vxHostUseDesktop(), 1);
    // An array, not a literal, because mkdtemp writes the chosen name into it.
    char pattern[] = "/tmp/vexo-desktop-XXXXXX";
    dir = mkdtemp(pattern);
    page = dir + "/page.bmp";
    // A fixed seed repeats the same picture. At 24 bits, 37 pixels take 111 bytes, padded to 112,
    // so row padding is tested too.
    shell("convert -seed 7 -size 37x23 plasma:red-blue -type truecolor BMP3:" + page);
    bmp = readFile(page);
    // 54 bytes are the 14-byte file header and the 40-byte info header, so a larger file has
    // pixels.
    ASSERT_GT(bmp.size(), 54u) << "ImageMagick made no page";
  }
  void TearDown() override {
    shell("rm -rf '" + dir + "'");
    KernelTest::TearDown();
  }
  std::string dir, page;
  std::vector<uint8_t> bmp;
  // Only its address matters: it identifies the clipboard's opener.
  int owner = 0;
};

TEST_F(DesktopClipboard, APageCopiedPastesAsPNGAndBMPAndTextAsText) {
  ASSERT_EQ(vxOpenClipboard(&owner), 1);
  vxEmptyClipboard();
  // A DIB is a BMP without its 14-byte file header.
  vxSetClipboardData(VX_CF_DIB, blockOf(bmp.data() + 14, bmp.size() - 14));
  // Seven bytes: six characters and the closing null.
  vxSetClipboardData(VX_CF_TEXT, blockOf("a page", 7));
  vxCloseClipboard();
  std::atomic<bool> done{false};
  std::string targets, pngDiffers, bmpDiffers, text;
  User user([&] {
    // The time limit keeps an unanswered xclip from hanging the script.
    const std::string out = "timeout 10 xclip -selection clipboard -o";
    targets = shell(out + " -t TARGETS");
    shell(out + " -t image/png > " + dir + "/got.png");
    // The AE metric counts differing pixels and prints to stderr, hence the redirect; "0" means
    // the pictures match.
    pngDiffers = shell("compare -metric AE " + dir + "/got.png " + page + " null: 2>&1");
    shell(out + " -t image/bmp > " + dir + "/got.bmp");
    bmpDiffers = shell("compare -metric AE " + dir + "/got.bmp " + page + " null: 2>&1");
    text = shell(out);
    done = true;
  });
  // This process owns the clipboard, so it must run events while xclip asks for the data.
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_EQ(pngDiffers, "0");
  EXPECT_EQ(bmpDiffers, "0");
  EXPECT_EQ(text, "a page");
}

TEST_F(DesktopClipboard, APNGOnTheDesktopPastesAsADIB) {
  shell("convert " + page + " " + dir + "/page.png");
  // Must live to the end of the test, as the clipboard's owner supplies the data on request.
  Serving xclip("image/png", dir + "/page.png");
  ASSERT_TRUE(xclip.running());
  EXPECT_TRUE(pumpUntil([] { return vxIsClipboardFormatAvailable(VX_CF_DIB) == 1; }));
  ASSERT_EQ(vxOpenClipboard(&owner), 1);
  VXHGLOBAL block = vxGetClipboardData(VX_CF_DIB);
  const auto* dib = static_cast<const uint8_t*>(vxGlobalLock(block));
  ASSERT_NE(dib, nullptr);
  const uint8_t* expected = bmp.data() + 14;
  // Offset 10 of a BMP holds where its pixels start in the file; less 14, that is their place in
  // the DIB. The rows take 112 * 23 = 2576 bytes.
  uint32_t pixels = u32(bmp.data() + 10) - 14, rows = (37 * 3 + 3) / 4 * 4 * 23;
  ASSERT_GE(vxGlobalSize(block), 40u + rows);
  EXPECT_EQ(u32(dib + 4), 37u);
  EXPECT_EQ(u32(dib + 8), 23u);
  EXPECT_EQ(dib[14], 24);
  // A 24-bit DIB without a colour table has its pixels right after the 40-byte header. The
  // expected side uses the offset its file states.
  EXPECT_EQ(std::memcmp(dib + 40, expected + pixels, rows), 0);
  vxGlobalUnlock(block);
  vxCloseClipboard();
}

TEST_F(DesktopClipboard, TextOnTheDesktopPastesAsText) {
  std::ofstream(dir + "/text") << "from the desktop";
  Serving xclip(nullptr, dir + "/text");
  ASSERT_TRUE(xclip.running());
  EXPECT_TRUE(pumpUntil([] { return vxIsClipboardFormatAvailable(VX_CF_TEXT) == 1; }));
  ASSERT_EQ(vxOpenClipboard(&owner), 1);
  EXPECT_STREQ(static_cast<const char*>(vxGlobalLock(vxGetClipboardData(VX_CF_TEXT))),
               "from the desktop");
  vxGlobalUnlock(vxGetClipboardData(VX_CF_TEXT));
  // Text alone is on offer, so asking for a picture must give null.
  EXPECT_EQ(vxGetClipboardData(VX_CF_DIB), nullptr);
  vxCloseClipboard();
}

}  // namespace
}  // namespace vexo::test
