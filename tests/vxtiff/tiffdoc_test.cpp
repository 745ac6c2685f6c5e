// The TIFF document engine through the object protocol, as a host uses it:
// files loaded, pages picked into ImageData, documents edited and saved,
// libtiff's own tools reading what it writes, and the failures it reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/messages.h>

#include "engines/vxtiff/tiffpages.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {
using namespace vxtiff;

// Three pages: 1-bit G4, 8-bit grey and 24-bit RGB, each a pattern of its own.
std::vector<PageImage> samplePages() {
  struct Shape {
    int16_t bits, samples, photometric;
    int32_t width, height;
  } shapes[] = {{1, 1, kWhiteIsZero, 120, 40}, {8, 1, kBlackIsZero, 30, 20}, {8, 3, kRGB, 16, 9}};
  std::vector<PageImage> pages;
  for (const Shape& s : shapes) {
    PageImage page{};
    allocPage(page, s.width, s.height, s.bits, s.samples, s.photometric);
    for (int32_t i = 0; i < page.height * page.bytesPerLine; ++i)
      page.pixels[i] = static_cast<uint8_t>(i * 37 + s.bits);
    page.xResolution = page.yResolution = 200;
    pages.push_back(page);
  }
  return pages;
}

void writeSample(const std::string& path, std::vector<PageImage>& pages) {
  Diagnostics said;
  Writer* writer = openWriter(path.c_str(), said);
  uint32_t annotation = 42;
  PageTag tag{32932, kLong, 1, &annotation};
  PageTags tags{&tag, 1};
  const uint16_t compressions[] = {kCCITTG4, kDeflate, kLZW};
  for (size_t i = 0; i < pages.size(); ++i)
    ASSERT_TRUE(writePage(writer, pages[i], compressions[i], i == 0 ? &tags : nullptr));
  ASSERT_TRUE(commitWriter(writer, said)) << said.error;
}

// The pixels of every page of a file, compared with `pages` in order.
void expectPages(const std::string& path, const std::vector<const PageImage*>& pages) {
  Diagnostics said;
  Reader* reader = openReader(path.c_str(), said);
  ASSERT_NE(reader, nullptr) << said.error;
  ASSERT_EQ(pageCount(reader), static_cast<int32_t>(pages.size()));
  for (size_t i = 0; i < pages.size(); ++i) {
    PageImage back{};
    ASSERT_TRUE(readPage(reader, static_cast<int32_t>(i), &back, nullptr, 0, nullptr));
    // Bilevel padding bits are not kept by CCITT coding: compare whole pixels.
    int32_t bits = back.width * back.bitsPerSample * back.samplesPerPixel;
    for (int32_t y = 0; y < back.height; ++y)
      for (int32_t b = 0; b < bits; ++b) {
        auto bit = [&](const PageImage& p) {
          return (p.pixels[y * p.bytesPerLine + b / 8] >> (7 - b % 8)) & 1;
        };
        ASSERT_EQ(bit(back), bit(*pages[i])) << "page " << i + 1 << " line " << y;
      }
    freePage(back);
  }
  closeReader(reader);
}

ClassRecord* implChangeCounter = nullptr;
int changes = 0;
} // namespace
} // namespace vexo::test

VX_METHOD(ChangeCounter, heard, void) {
  ++vexo::test::changes;
  return 0;
}
VX_METHOD_TABLE(changeCounterMethods, {"heard", 0, 2});
VX_REGISTER(ChangeCounter) {
  return vx::registerClass(&vexo::test::implChangeCounter, "ChangeCounter", "Object", 0,
                           &changeCounterMethods, nullptr);
}

namespace vexo::test {
namespace {

class TiffDoc : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    pages = samplePages();
    sample = dir.path() + "/sample.tif";
    writeSample(sample, pages);
    doc = vxNewObject(&error, "TiffDocTO", nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(error, nullptr);
    imageData = prop("ImageData");
    counter = vxNewObject(&error, "ChangeCounter");
    vxAddNotification(&error, imageData, "OnImageDataChange", counter, "heard", 0);
    changes = 0;
  }
  void TearDown() override {
    vxDelObject(nullptr, doc);
    vxDelObject(nullptr, counter);
    for (PageImage& page : pages) freePage(page);
    KernelTest::TearDown();
  }
  ObjectRecord* prop(const char* name) {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, doc, "findPropertyByName", name));
  }
  VXWORD value(const char* name) { return vxSendMeth(nullptr, prop(name), "fetchData"); }
  void set(const char* name, VXWORD v) { vxSendMeth(&error, prop(name), "storeData", v); }
  VXWORD send(const char* method, const std::string& path) {
    return vxSendMeth(&error, doc, method, path.c_str());
  }
  int32_t takeError() {
    auto code = static_cast<int32_t>(codeOf(error));
    clearErrors(error);
    return code;
  }
  std::string errorText() {
    auto* text = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
    return text ? text : "";
  }

  std::vector<PageImage> pages;
  std::string sample;
  ObjectRecord* doc = nullptr;
  ObjectRecord* imageData = nullptr;
  ObjectRecord* counter = nullptr;
};

TEST_F(TiffDoc, PagesOfAFileArePickedIntoImageData) {
  ASSERT_EQ(send("loadFile", sample), 1) << errorText();
  EXPECT_EQ(value("PageCount"), 3);
  EXPECT_EQ(value("PageIndex"), 1);
  EXPECT_EQ(vxSendMeth(&error, imageData, "getImageWidth"), 120);
  EXPECT_EQ(value("PageBitsPerSample"), 1);
  EXPECT_EQ(changes, 1);
  set("PageIndex", 3);
  EXPECT_EQ(vxSendMeth(&error, imageData, "getImageWidth"), 16);
  EXPECT_EQ(vxSendMeth(&error, imageData, "getImageSamplesPerPixel"), 3);
  EXPECT_EQ(value("PageXRes"), 200);
  EXPECT_EQ(changes, 2);
  auto* sideband = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 1));
  ASSERT_NE(sideband, nullptr);
  EXPECT_GE(vxSendMeth(&error, sideband, "findTag", 32932), 0);
  EXPECT_EQ(vxSendMeth(&error, sideband, "getLong", 0), 42);
  EXPECT_EQ(value("Dirty"), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(TiffDoc, AnEditedDocumentIsSavedAsOneFileThatReadsBackTheSame) {
  ASSERT_EQ(send("loadFile", sample), 1);
  EXPECT_EQ(send("appendFile", sample), 1);
  EXPECT_EQ(value("PageCount"), 6);
  set("PageIndex", 3);
  vxSendMeth(&error, doc, "movePage", 1);
  set("PageIndex", 6);
  vxSendMeth(&error, doc, "deletePage");
  ASSERT_EQ(error, nullptr);
  std::string out = dir.path() + "/edited.tif";
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  EXPECT_EQ(std::system(("tiffinfo " + out + " >/dev/null 2>&1").c_str()), 0);
  expectPages(out, {&pages[2], &pages[0], &pages[1], &pages[0], &pages[1]});
  // Each page kept its compression; the first page's tag went with it.
  Diagnostics said;
  Reader* reader = openReader(out.c_str(), said);
  PageImage page{};
  PageTags tags{};
  const uint32_t every[] = {kEveryTag};
  ASSERT_TRUE(readPage(reader, 1, &page, every, 1, &tags));
  EXPECT_EQ(page.compression, kCCITTG4);
  ASSERT_EQ(tags.count, 1u);
  EXPECT_EQ(tags.tags[0].id, 32932);
  freePage(page);
  freeTags(tags);
  closeReader(reader);
}

TEST_F(TiffDoc, TheOutputFormatChoosesTheCompression) {
  ASSERT_EQ(send("loadFile", sample), 1);
  set("OutputFileFormat", kDeflate);
  std::string out = dir.path() + "/deflated.tif";
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  Diagnostics said;
  Reader* reader = openReader(out.c_str(), said);
  for (int32_t i = 0; i < 3; ++i) {
    PageImage page{};
    ASSERT_TRUE(readPage(reader, i, &page, nullptr, 0, nullptr));
    EXPECT_EQ(page.compression, kDeflate);
    freePage(page);
  }
  closeReader(reader);
}

// Saving over the document's own file writes it whole, then reads it again.
TEST_F(TiffDoc, SavingOverItsOwnFileKeepsTheDocument) {
  ASSERT_EQ(send("loadFile", sample), 1);
  set("PageIndex", 2);
  vxSendMeth(&error, doc, "deletePage");
  ASSERT_EQ(vxSendMeth(&error, doc, "save", nullptr), 1) << errorText();
  EXPECT_EQ(value("PageCount"), 2);
  EXPECT_EQ(value("PageIndex"), 2);
  EXPECT_EQ(value("Dirty"), 0);
  expectPages(sample, {&pages[0], &pages[2]});
}

TEST_F(TiffDoc, PagesMadeFromImagesJoinTheDocument) {
  ASSERT_EQ(send("loadFile", sample), 1);
  set("PageIndex", 2);
  ASSERT_EQ(vxSendMeth(&error, doc, "appendPage"), 1) << errorText();
  EXPECT_EQ(value("PageCount"), 4);
  EXPECT_EQ(value("PageIndex"), 4);
  EXPECT_NE(value("Dirty"), 0);
  std::string out = dir.path() + "/grown.tif";
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  expectPages(out, {&pages[0], &pages[1], &pages[2], &pages[1]});

  std::string single = dir.path() + "/single.tif";
  ASSERT_EQ(send("savePage", single), 1) << errorText();
  set("OutputFileAppend", 1);
  ASSERT_EQ(send("savePage", single), 1) << errorText();
  expectPages(single, {&pages[1], &pages[1]});
}

TEST_F(TiffDoc, FilesAreInsertedBeforeTheCurrentPageAndPagesReplaced) {
  ASSERT_EQ(send("loadFile", sample), 1);
  set("PageIndex", 3);
  std::string single = dir.path() + "/single.tif";
  ASSERT_EQ(send("savePage", single), 1) << errorText(); // the RGB page
  set("PageIndex", 2);
  ASSERT_EQ(send("insertFile", single), 1) << errorText();
  EXPECT_EQ(value("PageCount"), 4);
  EXPECT_EQ(value("PageIndex"), 3); // the page that was current stays current
  set("PageIndex", 1);
  ASSERT_EQ(vxSendMeth(&error, doc, "replacePage"), 1) << errorText(); // with its own image
  EXPECT_EQ(value("PageIndex"), 1);
  std::string out = dir.path() + "/replaced.tif";
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  expectPages(out, {&pages[0], &pages[2], &pages[1], &pages[2]});
  EXPECT_EQ(vxSendMeth(&error, doc, "saveRegion", out.c_str()), 0); // no region source
  EXPECT_EQ(takeError(), VX_MSG_UNABLE_TO_PERFORM_OPERATION_BECAUSE);
  EXPECT_EQ(vxSendMeth(&error, doc, "insertRegion"), 0);
  EXPECT_EQ(takeError(), VX_MSG_UNABLE_TO_PERFORM_OPERATION_BECAUSE);
}

TEST_F(TiffDoc, FailuresAreReportedAndChangeNothing) {
  ASSERT_EQ(send("loadFile", sample), 1);
  std::string junk = dir.path() + "/junk.tif";
  std::ofstream(junk) << "II*\0 this is not a TIFF file";
  testing::internal::CaptureStderr();
  EXPECT_EQ(send("loadFile", junk), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(codeOf(error), VX_MSG_ERROR);
  EXPECT_NE(errorText().find("Error: "), std::string::npos) << errorText();
  clearErrors(error);
  EXPECT_EQ(send("loadFile", dir.path() + "/absent.tif"), 0);
  EXPECT_EQ(takeError(), VX_MSG_FILENAME_OR_PATH_SPECIFIED_IN);

  set("OutputFileAppend", 1);
  std::string text = dir.path() + "/notes.txt";
  std::ofstream(text) << "notes";
  EXPECT_EQ(send("saveDocument", text), 0);
  EXPECT_EQ(takeError(), VX_MSG_SAVETIFFDOCUMENT_CANNOT_APPEND_TO_SPECIFIED);
  set("OutputFileAppend", 0);
  vxSendMeth(&error, doc, "addFilePage", text.c_str(), 1, nullptr, 0);
  EXPECT_EQ(send("saveDocument", dir.path() + "/mixed.tif"), 0);
  EXPECT_EQ(takeError(), VX_MSG_CONTROL_FAILED_TO_PERFORM_SAVETIFFDOCUMENT);
  EXPECT_FALSE(std::ifstream(dir.path() + "/mixed.tif").good());
  EXPECT_EQ(send("savePage", sample), 0); // would take pages from under the document
  EXPECT_EQ(takeError(), VX_MSG_ERROR);
  expectPages(sample, {&pages[0], &pages[1], &pages[2]});
}

} // namespace
} // namespace vexo::test
