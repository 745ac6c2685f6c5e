// Without a desktop host nobody is asked: a dialog that asks the user to
// choose is cancelled, never confirmed, and the caller keeps what it had.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <vexo/host.h>
#include <vexo/properties.h>
#include <vexo/surface.h>

#include "printing/print_service.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

class Headless : public KernelTest {
 protected:
  void TearDown() override {
    if (printer) vxDelObject(nullptr, printer);
    KernelTest::TearDown();
  }
  std::string device() {
    char names[3][64] = {};
    vxSendMeth(&error, printer, "getDeviceNames", names[0], 64, names[1], 64, names[2], 64);
    return names[0];
  }
  ObjectRecord* printer = nullptr;
};

TEST_F(Headless, PrintSetupIsCancelledAndThePrinterKept) {
  PrintService service;
  ASSERT_TRUE(service.running()) << "no CUPS scheduler could be started";
  printer = vxNewObject(&error, "WinPrinter");
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(device(), "vexo-test");
  EXPECT_EQ(vxSendMeth(&error, printer, "selectPrinter", 0), 0);
  EXPECT_EQ(vxSendMeth(&error, printer, "getCurrentPrinterDC"), 0);
  EXPECT_EQ(device(), "vexo-test");
  EXPECT_EQ(error, nullptr);
}

// Cancel keeps every option, also those the dialog does not show; OK would
// have dropped them.
TEST_F(Headless, TheBitFieldDialogChangesNothing) {
  const char* names[3] = {"Zero", "One", ""};
  const char* constants[3] = {"OPT_ZERO", "OPT_ONE", ""};
  uint32_t table[BITFIELD_OPTIONS] = {0x1, BITFIELD_NOT_AVAILABLE};
  ObjectRecord* field = vxNewObject(&error, "BitField", nullptr, "Options", 0, 0x27);
  ASSERT_NE(field, nullptr);
  vxSendMeth(&error, field, "InitBitField", names, constants, table, "tag");
  vxSendMeth(&error, field, "setBit", 1);
  EXPECT_EQ(vxSendMeth(&error, field, "createBitFieldWindow", "Pick"), 1);
  EXPECT_EQ(vxSendMeth(&error, field, "fetchData"), 0x2);
  vxDelObject(nullptr, field);
}

// With no display the desktop host stays off, and the host in memory.
TEST_F(Headless, NoDisplayLeavesTheHostInMemory) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(vxHostUseDesktop(), 0);
  EXPECT_EQ(vxHostRunDesktop(0), 0);
  void* window = vxHostCreateWindow(40, 30);
  EXPECT_EQ(vxHostShowWindow(window, "nowhere", nullptr, nullptr), 0);
  vxHostDestroyWindow(window);
  EXPECT_EQ(vxHostGetDialogHandler(nullptr), nullptr);
}

}  // namespace
}  // namespace vexo::test
