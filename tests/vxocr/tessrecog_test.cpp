// The recognition engine on the typical road: a TIFF document engine
// provides the page, the recognition engine links to it and reads the text,
// within its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/messages.h>

#include "support/kernel_fixture.h"

namespace {
// Runs text recognition on a freshly rendered page. The fixture draws one line of text with
// ImageMagick, loads it into a TiffDocTO and creates a TessRecogTO that is given the ProgressLog.
// A test that needs an image links the two components by name first, then sends recognize and
// judges the return value, the error slot and the reported progress.
ClassRecord* implProgressLog = nullptr;
std::vector<VXWORD> progress;
}  // namespace

// ProgressLog: stands for a personality module; keeps the 501 events.
VX_METHOD(ProgressLog, fireEvent, void) {
  // Each vxArg call takes the next argument, so the event number has to be read before the value
  // that follows it.
  if (vxArg(args) == 501) progress.push_back(vxArg(args));
  return 0;
}
VX_METHOD_TABLE(progressLogMethods, {"fireEvent", 0, 2});
VX_REGISTER(ProgressLog) {
  return vx::registerClass(&implProgressLog, "ProgressLog", "Object", 0, &progressLogMethods,
                           nullptr);
}

namespace vexo::test {
namespace {

class RecognitionEngine : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    std::string page = dir.path() + "/page.tif";
    // Group4 holds only 1-bit images, hence the threshold. At 300 dpi, 24 points are 24 / 72 * 300
    // = 100 pixels, which fits the height of 200.
    std::string command =
        "convert -size 2400x200 xc:white -density 300 -units PixelsPerInch -font DejaVu-Sans"
        " -pointsize 24 -fill black -annotate +40+120 'Seven lazy dogs sleep soundly'"
        " -threshold 50% -type bilevel -compress Group4 " +
        page;
    ASSERT_EQ(std::system(command.c_str()), 0);
    doc = vxNewObject(&error, "TiffDocTO", nullptr);
    vxSendMeth(&error, doc, "registerProperties", "Doc.1");
    ASSERT_EQ(vxSendMeth(&error, doc, "loadFile", page.c_str()), 1);
    pm = vxNewObject(&error, "ProgressLog");
    ocr = vxNewObject(&error, "TessRecogTO", pm);
    ASSERT_NE(ocr, nullptr);
    ASSERT_EQ(error, nullptr);
    // The vector is shared by the whole process, so values from an earlier test would otherwise be
    // counted here.
    progress.clear();
  }
  void TearDown() override {
    // The engine goes first: it may be linked to doc and was created with pm, so both must still
    // exist while it is destroyed.
    vxDelObject(nullptr, ocr);
    vxDelObject(nullptr, doc);
    vxDelObject(nullptr, pm);
    KernelTest::TearDown();
  }
  ObjectRecord* prop(ObjectRecord* component, const char* name) {
    return reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&error, component, "findPropertyByName", name));
  }
  void linkToDocument() {
    ObjectRecord* source = prop(ocr, "ImageDataSource");
    vxSendMeth(&error, source, "setSinkFQN", "Ocr.1");
    // Doc.1 is the name the document registered its properties under in SetUp; the two strings
    // must match.
    vxSendMeth(&error, source, "storeData", "Doc.1");
  }
  ObjectRecord* doc = nullptr;
  ObjectRecord* pm = nullptr;
  ObjectRecord* ocr = nullptr;
};

TEST_F(RecognitionEngine, TheTextOfTheLinkedPageIsRecognisedWithProgress) {
  linkToDocument();
  EXPECT_EQ(vxSendMeth(&error, ocr, "recognize"), 1);
  auto* text =
      reinterpret_cast<const char*>(vxSendMeth(&error, prop(ocr, "RecognitionData"), "fetchData"));
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("lazy dogs sleep"), std::string::npos) << text;
  // Two events at least, so that the first and the last are different ones. Equal neighbours still
  // count as sorted; a falling value does not.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(error, nullptr);
}

TEST_F(RecognitionEngine, ARequestWithoutAnImageIsRefused) {
  EXPECT_EQ(vxSendMeth(&error, ocr, "recognize"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_NO_VALID_SOURCE_IMAGE);
  // The slot is emptied so that the next code read belongs to the refused language, not to the
  // missing image.
  clearErrors(error);
  linkToDocument();
  vxSendMeth(&error, prop(ocr, "Language"), "storeData", "xx-none");
  EXPECT_EQ(vxSendMeth(&error, ocr, "recognize"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_ERROR);
}

TEST_F(RecognitionEngine, ARecognitionPastItsTimeBudgetIsAnError) {
  linkToDocument();
  // The budget is in milliseconds, so the default of 120000 is two minutes.
  EXPECT_EQ(vxSendMeth(&error, prop(ocr, "TimeBudget"), "fetchData"), 120000);
  EXPECT_EQ(vxSendMeth(&error, prop(ocr, "MemoryBudget"), "fetchData"), 2048);
  vxSendMeth(&error, prop(ocr, "TimeBudget"), "storeData", 1);
  EXPECT_EQ(vxSendMeth(&error, ocr, "recognize"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_ERROR);
  auto* message = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
  EXPECT_NE(std::string(message ? message : "").find("time budget of 1 ms"), std::string::npos);
  clearErrors(error);
  // Zero does not mean a budget of no time: the same page is now recognised, which also shows that
  // the engine survives a timeout.
  vxSendMeth(&error, prop(ocr, "TimeBudget"), "storeData", 0);
  EXPECT_EQ(vxSendMeth(&error, ocr, "recognize"), 1);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
