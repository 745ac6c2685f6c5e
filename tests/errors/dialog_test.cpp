// The error dialog, driven through its controls as a user would.
#include <functional>

#include <vexo/errors.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Plays the user of the error dialog. The fixture installs host handlers that receive the Script
// as their context: when a dialog is shown, the handler runs the test's steps on it, and help
// requests are written down as text. A test first raises errors into one slot, then sets steps,
// and only then shows the dialog; its checks run partly inside the steps and partly afterwards.
struct Script {
  std::function<void(VxDialog*)> steps;
  std::vector<std::string> helpCalls;
};

// steps must be set before a dialog is shown, because calling an empty std::function throws.
void runScript(void* context, VxDialog* dialog) { static_cast<Script*>(context)->steps(dialog); }

int recordHelp(void* context, const char* file, unsigned command, uintptr_t data) {
  // Joined as file|command|data, so a request without a file name starts with the bar, as in |5|0.
  static_cast<Script*>(context)->helpCalls.push_back(
      std::string(file) + "|" + std::to_string(command) + "|" + std::to_string(data));
  return 1;
}

class ErrorDialog : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    vxHostSetDialogHandler(runScript, &script);
    vxHostSetHelpHandler(recordHelp, &script);
    reporter = vxNewObject(nullptr, "StrTable", 100);
  }
  void TearDown() override {
    // Both handlers hold the address of script, which dies with the fixture, so they are taken out
    // first.
    vxHostSetDialogHandler(nullptr, nullptr);
    vxHostSetHelpHandler(nullptr, nullptr);
    vxDelObject(nullptr, reporter);
    KernelTest::TearDown();
  }
  Script script;
  ObjectRecord* reporter = nullptr;
};

TEST_F(ErrorDialog, WalksAStackOfThreeErrors) {
  // All three go into the same slot and stack up, so the dialog opens on Third and Next leads
  // towards First.
  vxSendMeth(&error, reporter, "error", "First", VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED);
  vxSendMeth(&error, reporter, "error", "Second", VX_MSG_UNIMPLEMENTED_METHOD, "fly", "Counter");
  vxSendMeth(&error, reporter, "error", "Third", VX_MSG_OUT_OF_MEMORY);
  std::vector<std::string> seen;
  // The steps run inside vxShowErrorDialog, while the locals captured by reference are still
  // alive.
  script.steps = [&](VxDialog* dialog) {
    EXPECT_STREQ(vxDialogCaption(dialog), "VEXO ERROR");
    auto note = [&] {
      // One line per visit: code, scode, source, description, then two digits for Previous and
      // Next. 01 is the top of the stack, 11 the middle and 10 the bottom.
      seen.push_back(std::string(vxDialogItemText(dialog, VX_ERRDLG_CODE)) + "/" +
                     vxDialogItemText(dialog, VX_ERRDLG_SCODE) + "/" +
                     vxDialogItemText(dialog, VX_ERRDLG_SOURCE) + "/" +
                     vxDialogItemText(dialog, VX_ERRDLG_DESCRIPTION) + "/" +
                     std::to_string(vxDialogItemEnabled(dialog, VX_ERRDLG_PREVIOUS)) +
                     std::to_string(vxDialogItemEnabled(dialog, VX_ERRDLG_NEXT)));
    };
    note();
    EXPECT_EQ(vxDialogPress(dialog, VX_ERRDLG_PREVIOUS), 0);  // disabled at the top
    vxDialogPress(dialog, VX_ERRDLG_NEXT);
    note();
    vxDialogPress(dialog, VX_ERRDLG_NEXT);
    note();
    // Going back from the bottom must show the middle error again, so the fourth line equals the
    // second.
    vxDialogPress(dialog, VX_ERRDLG_PREVIOUS);
    note();
    vxDialogPress(dialog, VX_ERRDLG_HELP);
    // Help leaves the dialog open; button 1 below is what ends it.
    EXPECT_FALSE(vxDialogEnded(dialog));
    vxDialogPress(dialog, 1);
    EXPECT_TRUE(vxDialogEnded(dialog));
  };
  EXPECT_EQ(vxShowErrorDialog(error), 1);
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{
          std::to_string(VX_MSG_OUT_OF_MEMORY) + "/-2147218075/Third/Out of memory/01",
          std::to_string(VX_MSG_UNIMPLEMENTED_METHOD) +
              "/-2147218077/Second/An unimplemented method fly was sent to class Counter/11",
          std::to_string(VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED) +
              "/-2147218078/First/Allocation of object instance data failed/10",
          std::to_string(VX_MSG_UNIMPLEMENTED_METHOD) +
              "/-2147218077/Second/An unimplemented method fly was sent to class Counter/11"}));
  // VEXOErr offers no help info: the help request carries an empty file name.
  EXPECT_EQ(script.helpCalls, (std::vector<std::string>{"|5|0"}));
}

TEST_F(ErrorDialog, ASingleErrorHasBothWalkButtonsDisabled) {
  vxSendMeth(&error, reporter, "error", "Only", VX_MSG_INVALID_INPUT);
  script.steps = [&](VxDialog* dialog) {
    EXPECT_EQ(vxDialogItemEnabled(dialog, VX_ERRDLG_NEXT), 0);
    EXPECT_EQ(vxDialogItemEnabled(dialog, VX_ERRDLG_PREVIOUS), 0);
    // Leaving the dialog open: nobody answers, the default button closes it.
  };
  EXPECT_EQ(vxShowErrorDialog(error), 1);
  // Without an error the result is 0, where a shown dialog gives 1.
  EXPECT_EQ(vxShowErrorDialog(nullptr), 0);
}

}  // namespace
}  // namespace vexo::test
