// The scanner engine on SANE's test backend: batches that end with the
// paper, pages into ImageData and into a TIFF file, devices listed, a hung
// device's worker killed by the watchdog.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/messages.h>
#include <vexo/tifftag.h>

#include "support/kernel_fixture.h"
#include "vxsane/sane_support.h"

namespace vexo::test {
namespace {

// Drives the scanner component through its properties and methods, with SANE's test backend behind
// its worker process. SetUp prepares the backend, then creates the component and picks device
// test:0 at 50 dpi; each test stores further settings before it sends scanPage, scanBatch or
// setup. Results are read back from ImageData, from the written TIFF file or from the error slot,
// which has to be cleared between expected errors.
class SaneEngine : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Comes before the component is created, because a worker inherits the environment as it
    // stands when it is started.
    useSaneTestBackend(dir.path());
    scanner = vxNewObject(&error, "SaneScanTO", nullptr);
    ASSERT_NE(scanner, nullptr);
    set("Scanner", "test:0");
    set("ScanResolution", 50);
    // The set helper checks nothing itself, so this also covers the two settings stored above.
    ASSERT_EQ(error, nullptr);
  }
  void TearDown() override {
    vxDelObject(nullptr, scanner);
    KernelTest::TearDown();
  }
  ObjectRecord* prop(ObjectRecord* component, const char* name) {
    return reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&error, component, "findPropertyByName", name));
  }
  // Taken by value, a string literal becomes a const char* and an int stays an int, so one helper
  // serves both kinds of property.
  template <class V>
  void set(const char* name, V value) {
    vxSendMeth(&error, prop(scanner, name), "storeData", value);
  }
  std::string errorText() {
    // Sent without the error slot, so that reading the message cannot alter the error being read.
    auto* text = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
    return text ? text : "";
  }
  ObjectRecord* scanner = nullptr;
};

TEST_F(SaneEngine, AFeederBatchEndsWithThePaper) {
  set("ScanSource", "Automatic Document Feeder");
  set("ScanMode", "Color");
  // The return value counts the pages scanned. Running out of paper is how a feeder batch ends, so
  // it comes as a warning beside the 10, not as a failure.
  EXPECT_EQ(vxSendMeth(&error, scanner, "scanBatch"), 10);
  EXPECT_EQ(codeOf(error), VX_MSG_WARNING);
  EXPECT_NE(errorText().find("no more paper"), std::string::npos);
  clearErrors(error);
  ObjectRecord* image = prop(scanner, "ImageData");
  EXPECT_EQ(vxSendMeth(&error, image, "getImageWidth"), 157);
  EXPECT_EQ(vxSendMeth(&error, image, "getImageSamplesPerPixel"), 3);
  EXPECT_EQ(vxSendMeth(&error, image, "getImageXResolution"), 50);
}

TEST_F(SaneEngine, AFlatbedGivesOnePageAndPagesGoToAFile) {
  std::string out = dir.path() + "/scans.tif";
  set("OutputToFile", 1);
  set("OutputFileName", out.c_str());
  set("OutputFileFormat", 5);
  set("ScanMode", "Gray");
  set("ScanDepth", 1);
  EXPECT_EQ(vxSendMeth(&error, scanner, "scanBatch"), 1);
  EXPECT_EQ(codeOf(error), VX_MSG_WARNING);
  clearErrors(error);
  set("OutputFileAppend", 1);  // else page 1 starts the file afresh
  EXPECT_EQ(vxSendMeth(&error, scanner, "scanPage"), 1);
  ObjectRecord* doc = vxNewObject(&error, "TiffDocTO", nullptr);
  ASSERT_EQ(vxSendMeth(&error, doc, "loadFile", out.c_str()), 1);
  // One page from the batch and one from scanPage, which was appended to it.
  EXPECT_EQ(vxSendMeth(&error, prop(doc, "PageCount"), "fetchData"), 2);
  EXPECT_EQ(vxSendMeth(&error, prop(doc, "PageBitsPerSample"), "fetchData"), 1);
  vxDelObject(nullptr, doc);
  EXPECT_EQ(error, nullptr);
}

// 16 bits a sample: the file has them, ImageData their high bytes.
TEST_F(SaneEngine, DeepScansKeepTheirSamplesInTheFile) {
  std::string out = dir.path() + "/deep.tif";
  set("OutputToFile", 1);
  set("OutputFileName", out.c_str());
  set("ScanMode", "Color");
  set("ScanDepth", 16);
  ASSERT_EQ(vxSendMeth(&error, scanner, "scanPage"), 1) << errorText();
  ObjectRecord* image = prop(scanner, "ImageData");
  // ImageData is checked for 8 bits here, and the file's own tag for 16 below.
  EXPECT_EQ(vxSendMeth(&error, image, "getImageBitsPerSample"), 8);
  ObjectRecord* tags = vxNewObject(&error, "TiffTag");
  ASSERT_EQ(vxSendMeth(&error, tags, "openTIFF", out.c_str(), VX_TIFF_READ), 1);
  vxSendMeth(&error, tags, "setCurIndex", 0);
  // The result is an index, so 0 is a hit too. The tag found becomes the one getTagData reads.
  ASSERT_GE(vxSendMeth(&error, tags, "findTag", 258), 0);  // BitsPerSample
  uint16_t bits[4] = {};
  // BitsPerSample has one value per sample, so a colour page fills 3 of the 4 places offered.
  EXPECT_EQ(vxSendMeth(&error, tags, "getTagData", 4, bits), 3);
  EXPECT_EQ(bits[0], 16);
  EXPECT_EQ(bits[2], 16);
  vxDelObject(nullptr, tags);
  EXPECT_EQ(error, nullptr);
}

TEST_F(SaneEngine, DevicesAreListedAndRefusalsReported) {
  // Matches number_of_devices in the test.conf that useSaneTestBackend writes.
  EXPECT_EQ(vxSendMeth(&error, scanner, "listScanners"), 2);
  EXPECT_STREQ(
      reinterpret_cast<const char*>(vxSendMeth(&error, prop(scanner, "Scanners"), "getString", 0)),
      "test:0");
  set("ScanMode", "Sepia");
  EXPECT_EQ(vxSendMeth(&error, scanner, "scanBatch"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_ERROR);
  clearErrors(error);
  set("Scanner", "nosuch:0");
  EXPECT_EQ(vxSendMeth(&error, scanner, "setup"), 0);
  // ScanMode is still Sepia, so a message naming the device shows that opening it was what failed.
  EXPECT_NE(errorText().find("nosuch:0"), std::string::npos);
}

// The timeout from the property, else from the variable.
TEST_F(SaneEngine, AHungDeviceIsAnErrorWithinItsTimeoutAndIsOpenedAfresh) {
  // In the first case 300 wins over the variable's 5000; in the second the property is 0, so the
  // variable's 250 applies. The number in the message tells which one was used.
  struct Case {
    int property;
    const char* variable;
    const char* reason;
  } cases[] = {{300, "5000", "did not answer within 300 ms"},
               {0, "250", "did not answer within 250 ms"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    set("ScanTimeout", c.property);
    setenv("VEXO_SCAN_TIMEOUT_MS", c.variable, 1);
    ASSERT_EQ(vxSendMeth(&error, scanner, "setup"), 1);
    std::vector<pid_t> workers = childProcesses();
    // In the second round this also shows that setup leaves no worker of the first round running
    // beside the new one.
    ASSERT_EQ(workers.size(), 1u);
    // A stopped process still exists but answers nothing, which looks like a hung device to the
    // engine.
    kill(workers[0], SIGSTOP);
    EXPECT_EQ(vxSendMeth(&error, scanner, "scanPage"), 0);
    EXPECT_EQ(codeOf(error), VX_MSG_ERROR);
    EXPECT_NE(errorText().find(c.reason), std::string::npos) << errorText();
    // A killed child stays listed until it is reaped, so an empty list means that the worker was
    // both ended and waited for.
    EXPECT_TRUE(childProcesses().empty());
    clearErrors(error);
    // No setup is sent in between: scanPage has to start a worker and open the device by itself.
    EXPECT_EQ(vxSendMeth(&error, scanner, "scanPage"), 1);
    EXPECT_EQ(error, nullptr);
  }
  // The environment belongs to the whole process and would reach later tests.
  unsetenv("VEXO_SCAN_TIMEOUT_MS");
}

}  // namespace
}  // namespace vexo::test
