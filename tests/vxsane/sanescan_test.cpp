// The SANE routines of the scanner engine against SANE's own test backend:
// devices, options, every mode and depth, the feeder running out, failures.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "engines/vxsane/sanescan.h"
#include "support/kernel_fixture.h"
#include "vxsane/sane_support.h"

using namespace vxsane;

namespace {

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
    ASSERT_TRUE(setOption(scanner, name, value, failure)) << failure.text;
  }
};

TEST_F(SaneScan, TheTestBackendsDevicesAreListed) {
  std::set<std::string> names;
  auto visit = [](void* context, const char* name, const char*, const char*) {
    static_cast<std::set<std::string>*>(context)->insert(name);
  };
  EXPECT_EQ(listDevices(visit, &names, failure), 2);
  EXPECT_EQ(names, (std::set<std::string>{"test:0", "test:1"}));
  EXPECT_EQ(openScanner("nosuch:0", failure), nullptr);
  EXPECT_NE(std::string(failure.text).find("nosuch:0"), std::string::npos);
}

TEST_F(SaneScan, EveryModeAndDepthGivesAPageOfARawImageFormat) {
  struct Case {
    const char *mode, *depth, *picture;
    int16_t bits, samples, photometric;
    uint8_t firstByte;
  } cases[] = {
      {"gray", "1", "Solid black", 1, 1, 0, 0xFF}, {"Gray", "8", "Solid black", 8, 1, 1, 0},
      {"Gray", "16", "Solid white", 8, 1, 1, 255}, {"Color", "8", "Solid white", 8, 3, 2, 255},
      {"Color", "16", "Solid black", 8, 3, 2, 0},  {"Color", "1", "Solid white", 8, 3, 2, 255}};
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
    EXPECT_EQ(page.width, 157); // 80 mm at 50 dpi
    EXPECT_EQ(page.height, 196);
    EXPECT_EQ(page.pixels[0], c.firstByte);
    EXPECT_EQ(page.pixels[page.height * page.bytesPerLine - 2], c.firstByte); // before any padding
    freePage(page);
  }
}

TEST_F(SaneScan, TheFeederRunsOutAfterItsTenPages) {
  EXPECT_FALSE(hasFeeder(scanner));
  set("source", "Automatic Document Feeder");
  EXPECT_TRUE(hasFeeder(scanner));
  int pages = 0;
  ScannedPage page{};
  ScanResult result;
  while ((result = scanPage(scanner, page, failure)) == ScanResult::kPage && pages < 20) {
    ++pages;
    freePage(page);
  }
  EXPECT_EQ(result, ScanResult::kNoPaper);
  EXPECT_EQ(pages, 10);
}

// The test backend cancels its reader thread asynchronously when a scan
// fails; now and then that lands inside the allocator (the C library's or a
// sanitizer's), whose lock then stays taken, and the cancel waits for it for
// ever. So the failing scan runs in a child, which is killed and tried again
// should it hang there.
struct ChildScan {
  bool finished;
  ScanResult result;
  bool withoutPixels;
  char text[sizeof(Failure::text)];
};

ChildScan scanInChild(Scanner* scanner) {
  constexpr int kAttempts = 4;
  constexpr int kWaitMilliseconds = 5000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int ends[2];
    if (pipe(ends) != 0) break;
    pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      Failure failure{};
      ScannedPage page{};
      ChildScan out{true, scanPage(scanner, page, failure), page.pixels == nullptr, {}};
      std::memcpy(out.text, failure.text, sizeof out.text);
      bool sent = write(ends[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
      _exit(sent ? 0 : 1);
    }
    close(ends[1]);
    ChildScan out{};
    pollfd ready{ends[0], POLLIN, 0};
    bool got = child > 0 && poll(&ready, 1, kWaitMilliseconds) == 1 &&
               read(ends[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    close(ends[0]);
    if (got) return out;
  }
  return ChildScan{};
}

TEST_F(SaneScan, AFailingDeviceSaysWhy) {
  set("read-return-value", "SANE_STATUS_IO_ERROR");
  ChildScan scan = scanInChild(scanner);
  ASSERT_TRUE(scan.finished) << "every try hung in the backend's cancel";
  EXPECT_EQ(scan.result, ScanResult::kFailed);
  EXPECT_TRUE(scan.withoutPixels);
  EXPECT_NE(std::string(scan.text).find("Error during device I/O"), std::string::npos) << scan.text;
}

TEST_F(SaneScan, RefusedOptionsSayWhy) {

  EXPECT_FALSE(setOption(scanner, "no-such-option", "1", failure));
  EXPECT_NE(std::string(failure.text).find("no-such-option"), std::string::npos);
  EXPECT_FALSE(setOption(scanner, "mode", "Sepia", failure));
  EXPECT_FALSE(setOption(scanner, "resolution", "many", failure));
  EXPECT_NE(std::string(failure.text).find("resolution \"many\""), std::string::npos);
}

} // namespace
