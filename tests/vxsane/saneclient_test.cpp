// The scanner engine's worker, as the engine drives it: pages and devices
// come through it from SANE's test backend; a failing device says why; no
// device at all says so; and a worker that hangs, dies or talks nonsense is
// ended and reported, within the watchdog's time, without harm to the host.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "engines/vxsane/saneclient.h"
#include "support/kernel_fixture.h"
#include "vxsane/sane_support.h"

using namespace vxsane;

namespace {

constexpr int32_t kWatchdogMs = 300;

class SaneClient : public ::testing::Test {
 protected:
  vexo::test::TempDir dir;
  Failure failure{};
  Remote* remote = nullptr;

  void SetUp() override { vexo::test::useSaneTestBackend(dir.path()); }
  void TearDown() override { endRemote(remote); }

  void start(const char* program = VXSANE_WORKER) {
    remote = startRemote(program, kWatchdogMs, failure);
    ASSERT_NE(remote, nullptr) << failure.text;
  }
  void open(const char* device) {
    ASSERT_TRUE(remoteOpen(remote, device, failure)) << failure.text;
  }
  void set(const char* name, const char* value) {
    ASSERT_TRUE(remoteSetOption(remote, name, value, failure)) << failure.text;
  }
  // A worker that is a shell script.
  std::string script(const char* body) {
    std::string path = dir.path() + "/worker.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(SaneClient, PagesAndDevicesComeThroughTheWorker) {
  start();
  std::vector<std::string> names;
  auto visit = [](void* context, const char* name, const char*, const char*) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
  };
  EXPECT_EQ(remoteListDevices(remote, visit, &names, failure), 2) << failure.text;
  EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1"}));
  open("");  // the first device
  set("resolution", "50");
  set("mode", "Color");
  set("source", "Automatic Document Feeder");
  bool feeder = false;
  EXPECT_TRUE(remoteHasFeeder(remote, feeder, failure));
  EXPECT_TRUE(feeder);
  int pages = 0;
  ScannedPage page{};
  ScanResult result;
  while ((result = remoteScanPage(remote, page, failure)) == ScanResult::kPage) {
    EXPECT_EQ(page.width, 157);
    EXPECT_EQ(page.height, 196);
    EXPECT_EQ(page.samplesPerPixel, 3);
    EXPECT_EQ(page.resolution, 50);
    freePage(page);
    ++pages;
  }
  EXPECT_EQ(result, ScanResult::kNoPaper) << failure.text;
  EXPECT_EQ(pages, 10);
  // A page of 16 bits a sample comes through whole.
  set("source", "Flatbed");
  set("depth", "16");
  ASSERT_EQ(remoteScanPage(remote, page, failure), ScanResult::kPage) << failure.text;
  EXPECT_EQ(page.bitsPerSample, 16);
  EXPECT_EQ(page.bytesPerLine, 157 * 6);
  freePage(page);
  EXPECT_FALSE(remoteSetOption(remote, "mode", "Sepia", failure));
  EXPECT_NE(std::string(failure.text).find("mode \"Sepia\""), std::string::npos) << failure.text;
}

// The test backend's cancel after a failed read now and then never returns:
// the failure is reported before it, and the worker is ended.
TEST_F(SaneClient, AFailingDeviceSaysWhy) {
  start();
  open("test:0");
  set("resolution", "50");
  set("read-return-value", "SANE_STATUS_IO_ERROR");
  ScannedPage page{};
  EXPECT_EQ(remoteScanPage(remote, page, failure), ScanResult::kFailed);
  EXPECT_EQ(page.pixels, nullptr);
  EXPECT_NE(std::string(failure.text).find("Error during device I/O"), std::string::npos)
      << failure.text;
  EXPECT_EQ(remoteProcess(remote), -1);
  EXPECT_EQ(remoteScanPage(remote, page, failure), ScanResult::kFailed);
  EXPECT_NE(std::string(failure.text).find("has ended"), std::string::npos) << failure.text;
}

TEST_F(SaneClient, NoDeviceAtAllSaysSo) {
  std::ofstream(dir.path() + "/dll.conf") << "";
  start();
  EXPECT_FALSE(remoteOpen(remote, "", failure));
  EXPECT_STREQ(failure.text, "no scanners found");
}

TEST_F(SaneClient, AWorkerThatHangsOrDiesIsEndedAndReported) {
  struct Case {
    const char* name;
    int signal;  // sent to the real worker before a scan; 0: `body` is the worker
    const char* body;
    const char* reason;
  } cases[] = {
      {"stopped", SIGSTOP, nullptr, "did not answer within 300 ms"},
      {"killed", SIGKILL, nullptr, "was killed by signal 9"},
      {"silent", 0, "exec sleep 30", "did not answer within 300 ms"},
      {"crashing", 0, "kill -SEGV $$", "was killed by signal 11"},
      // A page header (kind 104, 20 bytes) of a page 0 pixels wide.
      {"nonsense", 0,
       "head -c 8 <&3 >/dev/null; printf 'h\\000\\000\\000\\024\\000\\000\\000' >&3;"
       " head -c 20 /dev/zero >&3; exec sleep 30",
       "sent a page no image holds"},
      // One of 6000 RGB pixels of 16 bits: a line of 36000 bytes.
      {"too wide", 0,
       "head -c 8 <&3 >/dev/null; printf 'h\\000\\000\\000\\024\\000\\000\\000"
       "\\160\\027\\000\\000\\001\\000\\000\\000\\240\\214\\000\\000"
       "\\020\\000\\003\\000\\002\\000\\000\\000' >&3; exec sleep 30",
       "sent a page no image holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signal) {
      start();
      open("test:0");
      set("resolution", "50");
      ASSERT_EQ(kill(remoteProcess(remote), c.signal), 0);
    } else {
      start(script(c.body).c_str());
    }
    ScannedPage page{};
    EXPECT_EQ(remoteScanPage(remote, page, failure), ScanResult::kFailed);
    EXPECT_NE(std::string(failure.text).find(c.reason), std::string::npos) << failure.text;
    EXPECT_EQ(remoteProcess(remote), -1);
    endRemote(remote);
    remote = nullptr;
  }
}

}  // namespace
