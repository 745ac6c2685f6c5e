// The SANE routines of the scanner engine against SANE's own test backend:
// devices, options, every mode and depth, the feeder running out, refusals.
// A failing scan is tested through the worker (saneclient_test.cpp): the
// backend's cancel after a failure may never return.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engines/vxsane/sanescan.h"
#include "support/kernel_fixture.h"
#include "vxsane/sane_support.h"

using namespace vxsane;

namespace {

// Calls the SANE routines directly in the test process, with no worker between. The order is
// fixed: the backend's configuration is set, SANE is started, a scanner is opened, options are set
// and pages scanned, and TearDown closes the scanner before it stops SANE. The routines report
// through the shared failure record, so its text must be read before another call can replace it.
class SaneScan : public ::testing::Test {
 protected:
  vexo::test::TempDir dir;
  Failure failure{};
  Scanner* scanner = nullptr;

  void SetUp() override {
    vexo::test::useSaneTestBackend(dir.path());
    ASSERT_TRUE(startSane(failure)) << failure.text;
    scanner = openScanner("test:0", failure);
    ASSERT_NE(scanner, nullptr) << failure.text;
    set("resolution", "50");
  }
  void TearDown() override {
    closeScanner(scanner);
    stopSane();
  }
  void set(const char* name, const char* value) {
    // A failed ASSERT leaves only this helper; the test that called it goes on, marked as failed.
    ASSERT_TRUE(setOption(scanner, name, value, failure)) << failure.text;
  }
};

TEST_F(SaneScan, TheTestBackendsDevicesAreListed) {
  std::set<std::string> names;
  // A lambda without captures can serve as a plain function pointer, so the set travels through
  // the context argument.
  auto visit = [](void* context, const char* name, const char*, const char*) {
    static_cast<std::set<std::string>*>(context)->insert(name);
  };
  // The count is checked beside the set, which would hide a device reported twice.
  EXPECT_EQ(listDevices(visit, &names, failure), 2);
  EXPECT_EQ(names, (std::set<std::string>{"test:0", "test:1"}));
  EXPECT_EQ(openScanner("nosuch:0", failure), nullptr);
  EXPECT_NE(std::string(failure.text).find("nosuch:0"), std::string::npos);
}

// 16-bit samples stay 16 bits; colour of 1 bit is spread to 8.
TEST_F(SaneScan, EveryModeAndDepthGivesAPageOfItsFormat) {
  // Black is 0xFF in the 1-bit case, where photometric 0 means white is zero, but 0 in the 8-bit
  // grey case with photometric 1.
  struct Case {
    const char *mode, *depth, *picture;
    int16_t bits, samples, photometric;
    uint8_t firstByte;
  } cases[] = {
      {"gray", "1", "Solid black", 1, 1, 0, 0xFF},  {"Gray", "8", "Solid black", 8, 1, 1, 0},
      {"Gray", "16", "Solid white", 16, 1, 1, 255}, {"Color", "8", "Solid white", 8, 3, 2, 255},
      {"Color", "16", "Solid black", 16, 3, 2, 0},  {"Color", "1", "Solid white", 8, 3, 2, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.depth);
    set("mode", c.mode);
    set("depth", c.depth);
    set("test-picture", c.picture);
    ScannedPage page{};
    ASSERT_EQ(scanPage(scanner, page, failure), ScanResult::kPage) << failure.text;
    EXPECT_EQ(page.bitsPerSample, c.bits);
    EXPECT_EQ(page.samplesPerPixel, c.samples);
    EXPECT_EQ(page.photometric, c.photometric);
    EXPECT_EQ(page.resolution, 50);
    EXPECT_EQ(page.width, 157);  // 80 mm at 50 dpi
    EXPECT_EQ(page.height, 196);
    // A 1-bit line of 157 pixels is rounded up to 20 bytes; 16-bit colour takes 157 * 3 * 16 / 8 =
    // 942.
    EXPECT_EQ(page.bytesPerLine, c.bits == 1 ? 20 : 157 * c.samples * c.bits / 8);
    // In a solid picture both bytes of a 16-bit sample are equal, so byte order does not matter
    // here.
    EXPECT_EQ(page.pixels[0], c.firstByte);
    EXPECT_EQ(page.pixels[page.height * page.bytesPerLine - 2], c.firstByte);  // before any padding
    freePage(page);
  }
}

TEST_F(SaneScan, TheFeederRunsOutAfterItsTenPages) {
  // The answer follows the selected source, not what the device could offer.
  EXPECT_FALSE(hasFeeder(scanner));
  set("source", "Automatic Document Feeder");
  EXPECT_TRUE(hasFeeder(scanner));
  int pages = 0;
  ScannedPage page{};
  ScanResult result;
  // The limit of 20 ends the loop if the feeder never runs out; the result is then still kPage and
  // the check below fails.
  while ((result = scanPage(scanner, page, failure)) == ScanResult::kPage && pages < 20) {
    ++pages;
    freePage(page);
  }
  EXPECT_EQ(result, ScanResult::kNoPaper);
  EXPECT_EQ(pages, 10);
}

TEST_F(SaneScan, RefusedOptionsSayWhy) {
  EXPECT_FALSE(setOption(scanner, "no-such-option", "1", failure));
  EXPECT_NE(std::string(failure.text).find("no-such-option"), std::string::npos);
  EXPECT_FALSE(setOption(scanner, "mode", "Sepia", failure));
  EXPECT_FALSE(setOption(scanner, "resolution", "many", failure));
  // The message has to quote both the option and the refused value.
  EXPECT_NE(std::string(failure.text).find("resolution \"many\""), std::string::npos);
}

}  // namespace
