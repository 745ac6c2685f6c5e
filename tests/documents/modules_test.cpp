// The scanning and recognition modules' calling sequences, through small
// engines derived from them that record what reaches them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/messages.h>

#include "support/kernel_fixture.h"

namespace {

// Runs the recognition, scanning and clipboard module classes through message sends and checks
// which calls come out, and in what order. Small classes registered here override single methods
// and write one line per call into a log shared by the whole process. The base classes' loops
// reach these overrides, so the log shows the sequence the base class chose. The fixture empties
// the log and makes an EventLog before each test; the test then creates the module it needs, and
// the fixture deletes what is left.
std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}
void note(const std::string& line) { calls().push_back(line); }

// Each pointer is filled in by registerClass through its address. TestScanner's methods also pass
// theirs on, to say which class's code is running.
ClassRecord* implEventLog = nullptr;
ClassRecord* implTestRecognizer = nullptr;
ClassRecord* implTestScanner = nullptr;
ClassRecord* implFakeRegions = nullptr;
ClassRecord* implRegionProvider = nullptr;

// Instance data of a TestScanner. registerClass gets its size, and objInit must set failAt before
// scan compares against it.
struct ScannerSlice {
  int32_t failAt;
};
}  // namespace

// EventLog: stands for a personality module; logs the events fired to it.
VX_METHOD(EventLog, fireEvent, void) {
  // The id is taken in a statement of its own: the operands of + have no fixed evaluation order,
  // so two vxArg calls in one expression could swap the id and the percentage.
  VXWORD id = vxArg(args);
  note("event " + std::to_string(id) + " " + std::to_string(vxArg(args)));
  return 0;
}
// The last number of an entry matches how many arguments the method takes with vxArg: two here,
// one for recognizeSingle, scan and getProperty.
VX_METHOD_TABLE(eventLogMethods, {"fireEvent", 0, 2});
VX_REGISTER(EventLog) {
  return vx::registerClass(&implEventLog, "EventLog", "Object", 0, &eventLogMethods, nullptr);
}

// TestRecognizer: logs each region it is asked to recognise.
VX_METHOD(TestRecognizer, recognizeSingle, void) {
  note("recognizeSingle " + std::to_string(vxArg(args)));
  // With 1 from each region the run goes through the whole list and recognize itself answers 1.
  return 1;
}
VX_METHOD_TABLE(testRecognizerMethods, {"recognizeSingle", 0, 1});
VX_REGISTER(TestRecognizer) {
  // Only recognizeSingle is overridden, so recognize and its progress events come from RecogTO.
  // The class has no data of its own, hence size 0.
  return vx::registerClass(&implTestRecognizer, "TestRecognizer", "RecogTO", 0,
                           &testRecognizerMethods, nullptr);
}

// TestScanner: scans pages until page 4, which raises an error.
VX_METHOD(TestScanner, objInit, ScannerSlice) {
  // The inherited part is initialised before the slice is filled; implTestScanner tells the send
  // whose parent is meant.
  vxSendParentMethNA(errorSlot, implTestScanner, object, "objInit", args);
  // Pages 1 to 3 pass and page 4 raises, so a batch counts three pages.
  self->failAt = 4;
  return 0;
}
VX_METHOD(TestScanner, scan, ScannerSlice) {
  VXWORD page = vxArg(args);
  // Noted before the check, so the page that raises appears in the log too.
  note("scan " + std::to_string(page));
  // The failure is reported through errorSlot. The return value does not mark it, so a caller has
  // to look at the error.
  if (page >= self->failAt) vx::raise(errorSlot, object, implTestScanner, VX_MSG_INVALID_INPUT);
  return 1;
}
VX_METHOD_TABLE(testScannerMethods, {"objInit", 0, 0}, {"scan", 0, 1});
VX_REGISTER(TestScanner) {
  return vx::registerClass(&implTestScanner, "TestScanner", "ScanTO", sizeof(ScannerSlice),
                           &testScannerMethods, nullptr);
}

// FakeRegions: a linked region list of four regions, 11 to 14.
VX_METHOD(FakeRegions, getPropCount, void) { return 4; }
// The index counts from 0: 11 + 0 is the first region and 11 + 3 = 14 the last.
VX_METHOD(FakeRegions, getProperty, void) { return 11 + vxArg(args); }
VX_METHOD_TABLE(fakeRegionsMethods, {"getPropCount", 0, 0}, {"getProperty", 0, 1});
VX_REGISTER(FakeRegions) {
  return vx::registerClass(&implFakeRegions, "FakeRegions", "Object", 0, &fakeRegionsMethods,
                           nullptr);
}

VX_METHOD_TABLE(regionProviderMethods, {"getDisplayName", 0, 0});
// The text travels as a word holding its address; a literal stays valid for the whole run.
VX_METHOD(RegionProvider, getDisplayName, void) { return reinterpret_cast<VXWORD>("Regions"); }
VX_REGISTER(RegionProvider) {
  return vx::registerClass(&implRegionProvider, "RegionProvider", "Baron", 0,
                           &regionProviderMethods, nullptr);
}

namespace vexo::test {
namespace {

class Modules : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // The log outlives a single test, so lines left by the previous one must go.
    calls().clear();
    pm = vxNewObject(&error, "EventLog");
  }
  void TearDown() override {
    // The module goes first, since it was created with pm and may be linked to the provider.
    // Pointers a test never set are still null here.
    vxDelObject(nullptr, module);
    vxDelObject(nullptr, provider);
    vxDelObject(nullptr, regions);
    vxDelObject(nullptr, pm);
    KernelTest::TearDown();
  }
  // Links the module's RegionSource to a provider of four regions.
  void linkFourRegions() {
    // Needs module to be set already. Both objects go into fixture members, so TearDown deletes
    // them.
    regions = vxNewObject(&error, "FakeRegions");
    provider = vxNewObject(&error, "RegionProvider");
    // The name given here, Regions.1, is the one stored in RegionSource below; the two must match
    // for the link to be found.
    vxSendMeth(&error, provider, "addService", "RegionList", provider, "Regions.1", regions);
    auto* source = reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&error, module, "findPropertyByName", "RegionSource"));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(source, nullptr);
    vxSendMeth(&error, source, "setSinkFQN", "Recognizer.1");
    vxSendMeth(&error, source, "storeData", "Regions.1");
    ASSERT_EQ(error, nullptr);
  }
  std::vector<std::string> takeCalls() {
    // Swapping hands the lines over and leaves the log empty, so the next check sees only later
    // calls.
    std::vector<std::string> log;
    log.swap(calls());
    return log;
  }

  ObjectRecord* pm = nullptr;
  ObjectRecord* module = nullptr;
  ObjectRecord* provider = nullptr;
  ObjectRecord* regions = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(Modules, RecognitionRunsRegionByRegionWithProgress) {
  module = vxNewObject(&error, "TestRecognizer", pm);
  ASSERT_NE(module, nullptr);
  linkFourRegions();
  EXPECT_EQ(vxSendMeth(&error, module, "recognize"), 1);
  // Progress is the share of finished regions: one of four gives 25, two give 50, and 100 follows
  // the last. The 0 comes before any region.
  EXPECT_EQ(takeCalls(), (Log{"event 501 0", "recognizeSingle 11", "event 501 25",
                              "recognizeSingle 12", "event 501 50", "recognizeSingle 13",
                              "event 501 75", "recognizeSingle 14", "event 501 100"}));
}

TEST_F(Modules, RecognitionWithoutLinkedRegionsTakesTheWholeImage) {
  module = vxNewObject(&error, "TestRecognizer", pm);
  EXPECT_EQ(vxSendMeth(&error, module, "recognize"), 1);
  // With nothing linked there is one pass with region 0, so progress jumps from 0 to 100.
  EXPECT_EQ(takeCalls(), (Log{"event 501 0", "recognizeSingle 0", "event 501 100"}));
  ASSERT_EQ(error, nullptr);

  ObjectRecord* bare = vxNewObject(&error, "RecogTO", nullptr);
  EXPECT_EQ(vxSendMeth(&error, bare, "recognize"), 0);  // the abstract recognizeSingle raised
  EXPECT_EQ(codeOf(error), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  EXPECT_EQ(takeCalls(), Log{});  // no personality module, no progress
  vxDelObject(nullptr, bare);
}

TEST_F(Modules, RecognitionDataIsOfferedAndReset) {
  module = vxNewObject(&error, "TestRecognizer", pm);
  auto* data = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(&error, module, "findPropertyByName", "RecognitionData"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(vxSendMeth(&error, data, "fetchData"), 0);
  vxSendMeth(&error, data, "storeData", "words");
  // Resetting the defaults drops the stored words, so the fetch below gives 0 again, as it did
  // before the store.
  EXPECT_EQ(vxSendMeth(&error, module, "setPropertyDefaults"), 1);
  EXPECT_EQ(vxSendMeth(&error, data, "fetchData"), 0);
  EXPECT_EQ(vxSendMeth(&error, module, "registerProperties", "Recognizer.1"), 1);
  EXPECT_EQ(vxSendMeth(&error, module, "isFeatureAvailable", 0), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Modules, ABatchScansUntilAPageRaises) {
  module = vxNewObject(&error, "TestScanner", pm);
  ASSERT_EQ(error, nullptr);
  // Page 4 is attempted but not counted: the log has four lines and the result is 3.
  EXPECT_EQ(vxSendMeth(&error, module, "scanBatch"), 3);
  EXPECT_EQ(takeCalls(), (Log{"scan 1", "scan 2", "scan 3", "scan 4"}));
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INPUT);
  // The same slot is expected to be null further down, so this error must not stay in it.
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(nullptr, module, "scanBatch"), 3);  // watched without a caller's slot
  EXPECT_EQ(vxSendMeth(&error, module, "scanPage"), 1);
  // The second batch left its lines in the log, so only the last one is compared. It shows that
  // scanPage starts at page 1 instead of going on from the batch.
  EXPECT_EQ(takeCalls().back(), "scan 1");
  EXPECT_EQ(vxSendMeth(&error, module, "canFormatAppend", 12), 0);
  EXPECT_EQ(vxSendMeth(&error, module, "canFormatAppend", 13), 1);
  EXPECT_EQ(vxSendMeth(&error, module, "setPropertyDefaults"), 1);
  EXPECT_EQ(error, nullptr);
  ObjectRecord* bare = vxNewObject(&error, "ScanTO", nullptr);
  // The abstract scan raises on the first page, so no page is counted.
  EXPECT_EQ(vxSendMeth(&error, bare, "scanBatch"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  vxDelObject(nullptr, bare);
}

TEST_F(Modules, TheClipboardModulesDisplayFollowsItsImageSource) {
  module = vxNewObject(&error, "CutPasTO", nullptr);
  ASSERT_EQ(error, nullptr);
  auto property = [&](const char* name) {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, module, "findPropertyByName", name));
  };
  vxSendMeth(&error, property("ImageDataSource"), "storeData", "<None>");
  // The text was stored in ImageDataSource only; reading it from ImageDisplaySource shows that the
  // module passed it on.
  EXPECT_STREQ(reinterpret_cast<const char*>(
                   vxSendMeth(&error, property("ImageDisplaySource"), "fetchData")),
               "<None>");
  EXPECT_NE(property("PasteMode"), nullptr);
  EXPECT_NE(property("DestRegBottom"), nullptr);
  for (const char* method : {"cut", "copy", "paste"}) {
    EXPECT_EQ(vxSendMeth(&error, module, method), 0);
    EXPECT_EQ(codeOf(error), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
    // Cleared in each round, so the code checked next belongs to the next method and not to this
    // one.
    clearErrors(error);
  }
}

// The image a paste goes into: none without a linked destination; an
// ImageData offered as the destination itself; a destination that leads to
// no image is refused.
TEST_F(Modules, TheClipboardModuleFindsTheImageOfItsDestination) {
  module = vxNewObject(&error, "CutPasTO", nullptr);
  EXPECT_EQ(vxSendMeth(&error, module, "getDestImageData"), 0);
  // No destination is a normal case: the answer is 0 without an error, unlike the 0 for Blank.1
  // below.
  EXPECT_EQ(error, nullptr);
  provider = vxNewObject(&error, "RegionProvider");
  // The member regions holds the image here, so that TearDown deletes it.
  regions = vxNewObject(&error, "ImageData", nullptr, "Shown", 0, 0);
  vxSendMeth(&error, provider, "addService", "ImageDisplay", provider, "Image.1", regions);
  ObjectRecord* blank = vxNewObject(&error, "RegionProvider");
  // The component offers itself as the service object, which gives a destination that resolves but
  // has no image behind it.
  vxSendMeth(&error, blank, "addService", "ImageDisplay", blank, "Blank.1", blank);
  auto* dest = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(&error, module, "findPropertyByName", "ImageDataDest"));
  vxSendMeth(&error, dest, "setSinkFQN", "Clip.1");
  vxSendMeth(&error, dest, "storeData", "Image.1");
  ASSERT_EQ(error, nullptr);
  EXPECT_EQ(vxSendMeth(&error, module, "getDestImageData"), reinterpret_cast<VXWORD>(regions));
  vxSendMeth(&error, dest, "storeData", "Blank.1");  // a component with no image link
  ASSERT_EQ(error, nullptr);
  EXPECT_EQ(vxSendMeth(&error, module, "getDestImageData"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_REQUIRED_LINK_MISSING);
  clearErrors(error);
  // The module is still linked to Blank.1, so it goes before blank does. Setting the member to
  // null keeps TearDown from deleting it a second time.
  vxDelObject(nullptr, module);
  module = nullptr;
  vxDelObject(nullptr, blank);
}

}  // namespace
}  // namespace vexo::test
