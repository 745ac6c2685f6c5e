// WinPrinter: the default printer's names, the print setup dialog played by
// the host, name checks and DCs by name, against a private print service.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <vexo/host.h>
#include <vexo/messages.h>

#include "print_service.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Item ids the scripted users below read, press and query; the plain 1 and 2 pressed further down
// end the dialog as accepted or cancelled.
constexpr int kPrinterName = 1010, kPrinterList = 1011, kPrevious = 1012, kNext = 1013;

// SetUp registers play as the host's dialog handler with the fixture as context, so a dialog
// opened inside selectPrinter runs the script in user before that call returns. A test therefore
// sets user first. The fixture keeps one printer: a second newPrinter call would lose the pointer
// to the first, and TearDown would not delete it.
class WinPrinterTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    vxHostSetDialogHandler(&play, this);
  }
  // The handler is cleared before anything is destroyed, so the host holds no pointer to a dead
  // fixture. The printer is deleted while the base fixture is still up.
  void TearDown() override {
    vxHostSetDialogHandler(nullptr, nullptr);
    if (printer) vxDelObject(nullptr, printer);
    KernelTest::TearDown();
  }
  ObjectRecord* newPrinter() {
    printer = vxNewObject(&error, "WinPrinter");
    return printer;
  }
  // Each buffer starts full of '#', so one that still begins with '#' was never written, which
  // sets it apart from one that received an empty string. `which` picks device 0, driver 1 or port
  // 2. The same size goes with all three buffers and must not exceed 64.
  std::string names(int which, uint16_t size = 64) {
    char buffers[3][64];
    std::memset(buffers, '#', sizeof(buffers));
    vxSendMeth(&error, printer, "getDeviceNames", buffers[0], size, buffers[1], size, buffers[2],
               size);
    return buffers[which][0] == '#' ? "(untouched)" : std::string(buffers[which]);
  }

  // The count goes up even when no script is set, so a test can prove that no dialog appeared.
  static void play(void* context, VxDialog* dialog) {
    auto* self = static_cast<WinPrinterTest*>(context);
    ++self->dialogs;
    if (self->user) self->user(dialog);
  }

  ObjectRecord* printer = nullptr;
  std::function<void(VxDialog*)> user;
  int dialogs = 0;
};

TEST_F(WinPrinterTest, WithoutAPrintServiceEveryAnswerIsNoPrinter) {
  useNoPrintService();
  ASSERT_NE(newPrinter(), nullptr);
  EXPECT_EQ(names(0), "(untouched)");
  EXPECT_EQ(vxSendMeth(&error, printer, "createDefaultPrinterDC"), 0);
  EXPECT_EQ(vxSendMeth(&error, printer, "getCurrentPrinterDC"), 0);
  EXPECT_EQ(vxSendMeth(&error, printer, "selectPrinter", 0), 0);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(error, nullptr);
  // Of the calls here only this one reports an error, so the check for a null error has to come
  // before it.
  EXPECT_EQ(vxSendMeth(&error, printer, "isValidPrinter", "vexo-test", "CUPS", "ipp://x"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_PRINTER);
}

TEST_F(WinPrinterTest, TheDefaultPrinterNamesItselfAndGivesADC) {
  // A local of the test body, destroyed before TearDown deletes the printer.
  PrintService service;
  ASSERT_SERVICE(service);
  ASSERT_NE(newPrinter(), nullptr);
  EXPECT_EQ(names(0), "vexo-test");
  EXPECT_EQ(names(1), "CUPS");
  EXPECT_NE(names(2).find("/printers/vexo-test"), std::string::npos);
  EXPECT_EQ(names(0, 4), "vex");  // at most size - 1 characters
  EXPECT_EQ(names(0, 0), "(untouched)");
  VXWORD dc = vxSendMeth(&error, printer, "createDefaultPrinterDC");
  EXPECT_NE(dc, 0);
  // Asking for the current DC hands back the one already made, not a second one.
  EXPECT_EQ(vxSendMeth(&error, printer, "getCurrentPrinterDC"), dc);
  EXPECT_EQ(names(0), "vexo-test");
  vxSendMeth(&error, printer, "deletePrinterDC");
  EXPECT_EQ(vxSendMeth(&error, printer, "getCurrentPrinterDC"), 0);
  // Before any DC existed the names came from the default printer; after deletePrinterDC there is
  // no such fallback.
  EXPECT_EQ(names(0), "(untouched)");
  EXPECT_EQ(error, nullptr);
}

TEST_F(WinPrinterTest, NamesAreCheckedWithThePrintService) {
  PrintService service;
  ASSERT_SERVICE(service);
  ASSERT_NE(newPrinter(), nullptr);
  EXPECT_EQ(vxSendMeth(&error, printer, "isValidPrinter", "second", "CUPS", "ipp://x"), 1);
  // The first three rows each leave one name empty; the last fills all three but names a
  // destination the service does not have.
  for (auto [device, driver, port] : {std::tuple{"", "CUPS", "p"},
                                      {"second", "", "p"},
                                      {"second", "CUPS", ""},
                                      {"no-such-printer", "CUPS", "p"}}) {
    EXPECT_EQ(vxSendMeth(&error, printer, "isValidPrinter", device, driver, port), 0) << device;
    EXPECT_EQ(codeOf(error), VX_MSG_INVALID_PRINTER) << device;
    // Without this the next row could pass on the error left by this one.
    clearErrors(error);
  }
  EXPECT_EQ(
      vxSendMeth(&error, printer, "createPrinterDCByDeviceNames", "no-such-printer", "CUPS", "p"),
      0);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_PRINTER);
  clearErrors(error);
  VXWORD dc = vxSendMeth(&error, printer, "createPrinterDCByDeviceNames", "second", "CUPS", "port");
  EXPECT_NE(dc, 0);
  EXPECT_EQ(vxSendMeth(&error, printer, "getCurrentPrinterDC"), dc);
  EXPECT_EQ(names(0), "second");
  // The port comes back as the caller gave it, not as the service's own address for the printer.
  EXPECT_EQ(names(2), "port");

  vxSendMeth(&error, printer, "setDeviceNames", "ab", "cde", "");
  EXPECT_EQ(names(0), "(untouched)");  // an empty name only releases
  EXPECT_EQ(vxSendMeth(&error, printer, "getCurrentPrinterDC"), 0);
  // Names set this way are not checked with the service: "ab" is no destination, yet it is kept
  // without an error.
  vxSendMeth(&error, printer, "setDeviceNames", "ab", "cde", "fghij");
  EXPECT_EQ(names(0), "ab");
  EXPECT_EQ(names(1), "cde");
  EXPECT_EQ(names(2), "fghij");
  EXPECT_EQ(error, nullptr);
}

TEST_F(WinPrinterTest, ThePrintSetupDialogListsTheDestinationsAndTakesTheChoice) {
  PrintService service;
  ASSERT_SERVICE(service);
  ASSERT_NE(newPrinter(), nullptr);
  // The list holds "second", then the default. The dialog opens on the default, the last entry, so
  // Next is disabled; one step back reaches the first entry, so Previous is disabled instead.
  user = [](VxDialog* dialog) {
    EXPECT_STREQ(vxDialogCaption(dialog), "Print Setup");
    EXPECT_STREQ(vxDialogItemText(dialog, kPrinterList), "second\nvexo-test (default)");
    EXPECT_STREQ(vxDialogItemText(dialog, kPrinterName), "vexo-test");
    EXPECT_EQ(vxDialogItemEnabled(dialog, kNext), 0);
    EXPECT_EQ(vxDialogPress(dialog, kPrevious), 1);
    EXPECT_STREQ(vxDialogItemText(dialog, kPrinterName), "second");
    EXPECT_EQ(vxDialogItemEnabled(dialog, kPrevious), 0);
    vxDialogPress(dialog, 1);
  };
  EXPECT_EQ(vxSendMeth(&error, printer, "selectPrinter", 0), 1);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(names(0), "second");
  VXWORD chosen = vxSendMeth(&error, printer, "getCurrentPrinterDC");
  EXPECT_NE(chosen, 0);

  // The dialog starts at the printer held; cancelling keeps it.
  user = [](VxDialog* dialog) {
    EXPECT_STREQ(vxDialogItemText(dialog, kPrinterName), "second");
    // Moves off the held printer first, so that cancelling has a real change to discard.
    vxDialogPress(dialog, kNext);
    vxDialogPress(dialog, 2);
  };
  EXPECT_EQ(vxSendMeth(&error, printer, "selectPrinter", 0), 0);
  EXPECT_EQ(names(0), "second");
  EXPECT_EQ(vxSendMeth(&error, printer, "getCurrentPrinterDC"), chosen);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
