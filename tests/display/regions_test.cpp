// The region a user selects in the display, as a service: the display offers
// its RegionList (which holds the working region while there is one), and
// recognition and the document engine link to it by FQN and act on the
// selection only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/properties.h>
#include <vexo/surface.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

constexpr VXWORD kRightDown = 0x204, kRightUp = 0x205, kMouseMove = 0x200;
constexpr VXWORD kSelectRegion = 4;

int32_t ignoreEvents(VXWORD, int32_t, ArgList*) noexcept { return 0; }

class SelectedRegion : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    page = dir.path() + "/page.tif";
    std::string command =
        "convert -size 2400x400 xc:white -density 300 -units PixelsPerInch -font DejaVu-Sans "
        "-pointsize 24"
        " -fill black -annotate +40+120 'Seven lazy dogs sleep soundly' -annotate +40+300 'under "
        "the old oak tree'"
        " -threshold 50% -type bilevel -compress Group4 " +
        page;
    ASSERT_EQ(std::system(command.c_str()), 0);
    doc = vxNewObject(&error, "TiffDocTO", nullptr);
    ASSERT_NE(doc, nullptr);
    vxSendMeth(&error, doc, "registerProperties", "Doc.1");
    vxSendMeth(&error, doc, "setSinkFQNOnSourceProperties", "Doc.1");
    ASSERT_EQ(vxSendMeth(&error, doc, "loadFile", page.c_str()), 1);
    // The display behind its personality module, as a container makes it.
    window = vxHostCreateWindow(600, 100);
    display = vxNewObject(&error, "OCXPO");
    vxSendMeth(&error, display, "storeControl", 1);
    vxSendMeth(&error, display, "registerEventDispatch", reinterpret_cast<VXWORD>(&ignoreEvents));
    vxSendMeth(&error, display, "setTMName", "DispEngine");
    vxSendMeth(&error, display, "storeFQN", "Display.1");
    vxSendMeth(&error, display, "setHWND", window);
    ASSERT_NE(vxSendMeth(&error, display, "activate"), 0);
    vxSendMeth(&error, display, "storeProperty", "ImageDataSource", "Doc.1", UNIPROP_STRING);
    float quarter = 25;
    vxSendMeth(&error, display, "storeProperty", "ZoomPercent", &quarter, UNIPROP_REAL);
    vxSendMeth(&error, display, "storeProperty", "RightButtonOption", kSelectRegion, UNIPROP_INT);
    ASSERT_EQ(error, nullptr);
  }
  void TearDown() override {
    vxDelObject(nullptr, ocr);
    vxDelObject(nullptr, display);
    vxDelObject(nullptr, doc);
    vxHostDestroyWindow(window);
    KernelTest::TearDown();
  }
  ObjectRecord* prop(ObjectRecord* component, const char* name) {
    return reinterpret_cast<ObjectRecord*>(
        vxSendMeth(&error, component, "findPropertyByName", name));
  }
  void mouse(VXWORD message, int32_t x, int32_t y) {
    vxSendMeth(&error, display, "fireMethod", "processWindowMessage", message,
               reinterpret_cast<VXWORD>(window), 2,
               (static_cast<VXWORD>(y) << 16) | static_cast<VXWORD>(x));
  }
  // The lower line, dragged at 25 %: page rows 200 to 400.
  void selectTheLowerLine() {
    mouse(kRightDown, 0, 50);
    mouse(kMouseMove, 300, 75);
    mouse(kMouseMove, 599, 99);
    mouse(kRightUp, 599, 99);
  }
  std::string recognized() {
    if (!ocr) {
      ocr = vxNewObject(&error, "TessRecogTO", nullptr);
      vxSendMeth(&error, ocr, "setSinkFQNOnSourceProperties", "Ocr.1");
      vxSendMeth(&error, prop(ocr, "ImageDataSource"), "storeData", "Doc.1");
      vxSendMeth(&error, prop(ocr, "RegionSource"), "storeData", "Display.1");
    }
    EXPECT_EQ(vxSendMeth(&error, ocr, "recognize"), 1);
    auto* text = reinterpret_cast<const char*>(
        vxSendMeth(&error, prop(ocr, "RecognitionData"), "fetchData"));
    return text ? text : "";
  }

  std::string page;
  void* window = nullptr;
  ObjectRecord* doc = nullptr;
  ObjectRecord* display = nullptr;
  ObjectRecord* ocr = nullptr;
};

TEST_F(SelectedRegion, RecognitionReadsTheSelectionOnlyAndThePageWithoutOne) {
  std::string whole = recognized();
  EXPECT_NE(whole.find("lazy dogs"), std::string::npos) << whole;
  EXPECT_NE(whole.find("old oak"), std::string::npos) << whole;
  selectTheLowerLine();
  auto* working = reinterpret_cast<const int32_t*>(
      vxSendMeth(&error, display, "fetchProperty", "WorkingRegion"));
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(std::vector<int32_t>(working, working + 4), (std::vector<int32_t>{0, 200, 2400, 400}));
  std::string lower = recognized();
  EXPECT_NE(lower.find("old oak tree"), std::string::npos) << lower;
  EXPECT_EQ(lower.find("lazy"), std::string::npos) << lower;
  EXPECT_EQ(error, nullptr);
}

TEST_F(SelectedRegion, TheDocumentSavesTheSelection) {
  vxSendMeth(&error, prop(doc, "ImageRegionSource"), "storeData", "Display.1");
  std::string saved = dir.path() + "/region.tif";
  EXPECT_EQ(vxSendMeth(&error, doc, "saveRegion", saved.c_str()), 0);  // nothing selected yet
  clearErrors(error);
  selectTheLowerLine();
  EXPECT_EQ(vxSendMeth(&error, doc, "saveRegion", saved.c_str()), 1);
  ASSERT_EQ(error, nullptr);
  ObjectRecord* reader = vxNewObject(&error, "TiffDocTO", nullptr);
  ASSERT_EQ(vxSendMeth(&error, reader, "loadFile", saved.c_str()), 1);
  EXPECT_EQ(vxSendMeth(&error, reader, "fetchProperty", "PageWidth"), 2400);
  EXPECT_EQ(vxSendMeth(&error, reader, "fetchProperty", "PageHeight"), 200);
  vxDelObject(nullptr, reader);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
