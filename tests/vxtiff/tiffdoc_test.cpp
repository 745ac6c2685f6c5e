// The TIFF document engine through the object protocol, as a host uses it:
// files loaded, pages picked into ImageData, documents edited and saved,
// libtiff's own tools reading what it writes, and the failures it reports.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/messages.h>
#include <vexo/properties.h>

#include "engines/vxtiff/tiffpages.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {
using namespace vxtiff;
namespace fs = std::filesystem;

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
}  // namespace
}  // namespace vexo::test

VX_METHOD(ChangeCounter, heard, void) {
  ++vexo::test::changes;
  return 0;
}
VX_METHOD_TABLE(changeCounterMethods, {"heard", 0, 2});
VX_REGISTER(ChangeCounter) {
  return vx::registerClass(&vexo::test::implChangeCounter, "ChangeCounter", "Object", 0,
                           &changeCounterMethods, nullptr);
}

// RegionSource: a component offering an image as "ImageData" and a list of
// regions on it as "RegionList", both under "Source.1", as a display with
// its marked regions does.
ClassRecord* implRegionSource = nullptr;
VX_METHOD(RegionSource, objInit, void) {
  vxSendParentMethNA(errorSlot, implRegionSource, object, "objInit", args);
  ObjectRecord* image = vxNewObject(errorSlot, "ImageData", object, "ImageData", 1, 0x22);
  vxSendMeth(errorSlot, object, "addProperty", image);
  ObjectRecord* regions = vxNewObject(errorSlot, "RegListProp", 1, object, "Regions", 2, 0x26);
  vxSendMeth(errorSlot, object, "addProperty", regions);
  vxSendMeth(errorSlot, object, "addService", "ImageData", object, "Source.1", image);
  vxSendMeth(errorSlot, object, "addService", "RegionList", object, "Source.1", regions);
  return 0;
}
VX_METHOD_TABLE(regionSourceMethods, {"objInit", 0, 0});
VX_REGISTER(RegionSource) {
  return vx::registerClass(&implRegionSource, "RegionSource", "Baron", 0, &regionSourceMethods,
                           nullptr);
}

// PageEvents: stands for a personality module; counts the events 301
// ("the linked image changed") fired to it.
ClassRecord* implPageEvents = nullptr;
int imageEvents = 0;
VX_METHOD(PageEvents, fireEvent, void) {
  if (vxArg(args) == 301) ++imageEvents;
  return 0;
}
VX_METHOD_TABLE(pageEventsMethods, {"fireEvent", 0, 2});
VX_REGISTER(PageEvents) {
  return vx::registerClass(&implPageEvents, "PageEvents", "Object", 0, &pageEventsMethods, nullptr);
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
  auto* sideband =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 1));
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
  ASSERT_EQ(send("savePage", single), 1) << errorText();  // the RGB page
  set("PageIndex", 2);
  ASSERT_EQ(send("insertFile", single), 1) << errorText();
  EXPECT_EQ(value("PageCount"), 4);
  EXPECT_EQ(value("PageIndex"), 3);  // the page that was current stays current
  set("PageIndex", 1);
  ASSERT_EQ(vxSendMeth(&error, doc, "replacePage"), 1) << errorText();  // with its own image
  EXPECT_EQ(value("PageIndex"), 1);
  std::string out = dir.path() + "/replaced.tif";
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  expectPages(out, {&pages[0], &pages[2], &pages[1], &pages[2]});
  EXPECT_EQ(vxSendMeth(&error, doc, "saveRegion", out.c_str()), 0);  // no region source
  EXPECT_EQ(takeError(), VX_MSG_REQUIRED_LINK_MISSING);
  EXPECT_EQ(vxSendMeth(&error, doc, "insertRegion"), 0);
  EXPECT_EQ(takeError(), VX_MSG_REQUIRED_LINK_MISSING);
}

// What tiffinfo says of every page of a file, one text per page.
std::vector<std::string> tiffinfo(const std::string& path) {
  std::vector<std::string> pages;
  FILE* pipe = popen(("tiffinfo " + path + " 2>&1").c_str(), "r");
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    if (std::strncmp(line, "=== TIFF directory", 18) == 0)
      pages.emplace_back();
    else if (!pages.empty())
      pages.back() += line;
  }
  if (pipe) pclose(pipe);
  return pages;
}

bool says(const std::string& info, const std::string& words) {
  return info.find(words) != std::string::npos;
}

// The pixel of a page as the test reads it: the value of 1, 4 or 8 bits, or
// the three samples with red lowest.
uint32_t pixelOf(const PageImage& page, int32_t x, int32_t y) {
  const uint8_t* line = page.pixels + static_cast<size_t>(y) * page.bytesPerLine;
  int bits = page.bitsPerSample * page.samplesPerPixel;
  if (bits == 24) return line[3 * x] | line[3 * x + 1] << 8 | line[3 * x + 2] << 16;
  int32_t bit = x * bits;
  return (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The region operations take the current region of a linked region list:
// pages made from the regions of the linked image, and the region of the
// current page saved. Regions reaching beyond the image are cut to it.
TEST_F(TiffDoc, RegionsOfALinkedRegionListBecomePagesAndFiles) {
  ObjectRecord* source = vxNewObject(&error, "RegionSource");
  ASSERT_NE(source, nullptr);
  auto sourceProp = [&](const char* name) {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, source, "findPropertyByName", name));
  };
  // An 8-bit grey image of 60 x 30 at 100 dpi: pixel (x, y) is x + 3y.
  std::vector<uint8_t> pixels(60 * 30);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 60; ++x) pixels[y * 60 + x] = static_cast<uint8_t>(x + 3 * y);
  ASSERT_EQ(vxSendMeth(&error, sourceProp("ImageData"), "setImageData", 60, 60, 30, 8, 1,
                       kBlackIsZero, 0, 0, 0, 0, 0, 100, 100, 0, nullptr, pixels.data()),
            1);
  ObjectRecord* regions = sourceProp("Regions");
  const VxRect rects[] = {{2, 3, 12, 8}, {50, 20, 70, 40}, {61, 0, 70, 10}};
  const char* names[] = {"A", "B", "Outside"};
  for (int i = 0; i < 3; ++i) {
    ObjectRecord* region = vxNewObject(&error, "RegProp", nullptr, names[i], 10 + i, 0x26);
    vxSendMeth(&error, region, "storeData", &rects[i]);
    vxSendMeth(&error, regions, "addProperty", region);
  }
  auto pick = [&](int i) { vxSendMeth(&error, regions, "setCurrent", i); };
  // The region source follows the image source.
  vxSendMeth(&error, doc, "setSinkFQNOnSourceProperties", "Doc.1");
  set("ImageDataSource", reinterpret_cast<VXWORD>("Source.1"));
  ASSERT_EQ(error, nullptr) << errorText();
  EXPECT_STREQ(reinterpret_cast<const char*>(value("ImageRegionSource")), "Source.1");

  ASSERT_EQ(send("loadFile", sample), 1);
  set("PageIndex", 2);
  pick(0);
  auto* current =
      reinterpret_cast<const VxRect*>(vxSendMeth(&error, doc, "fetchCurRegFromRegionSource"));
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->right, 12);
  ASSERT_EQ(vxSendMeth(&error, doc, "insertRegion"), 1) << errorText();
  EXPECT_EQ(value("PageCount"), 4);
  EXPECT_EQ(value("PageIndex"), 2);
  EXPECT_EQ(vxSendMeth(&error, imageData, "getImageWidth"), 10);
  EXPECT_EQ(vxSendMeth(&error, imageData, "getImageHeight"), 5);
  auto expectImage = [&](ObjectRecord* image, int32_t left, int32_t top, int32_t width,
                         int32_t height) {
    auto* raw = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, image, "getRawImageObject", -1));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(vxSendMeth(&error, raw, "getImageWidth"), width);
    EXPECT_EQ(vxSendMeth(&error, raw, "getImageHeight"), height);
    auto* at = reinterpret_cast<const uint8_t*>(vxSendMeth(&error, raw, "getImageDataPointer"));
    VXWORD line = vxSendMeth(&error, raw, "getBytesPerLine");
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        ASSERT_EQ(at[y * line + x], left + x + 3 * (top + y)) << x << "," << y;
    vxDelObject(nullptr, raw);
  };
  expectImage(imageData, 2, 3, 10, 5);

  // Region B reaches past the right and bottom edges: 10 x 10 of it are there.
  pick(1);
  ASSERT_EQ(vxSendMeth(&error, doc, "replaceRegion"), 1) << errorText();
  EXPECT_EQ(value("PageCount"), 4);
  EXPECT_EQ(value("PageIndex"), 2);
  expectImage(imageData, 50, 20, 10, 10);
  EXPECT_EQ(value("PageXRes"), 100);

  // saveRegion: region A of the current page (region B of the image).
  pick(0);
  std::string cut = dir.path() + "/region.tif";
  ASSERT_EQ(send("saveRegion", cut), 1) << errorText();
  {
    Diagnostics said;
    Reader* reader = openReader(cut.c_str(), said);
    ASSERT_NE(reader, nullptr) << said.error;
    PageImage back{};
    ASSERT_TRUE(readPage(reader, 0, &back, nullptr, 0, nullptr));
    ASSERT_EQ(back.width, 8);  // columns 2 to 9 of a page 10 wide
    ASSERT_EQ(back.height, 5);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 8; ++x)
        ASSERT_EQ(back.pixels[y * back.bytesPerLine + x], 52 + x + 3 * (23 + y));
    freePage(back);
    closeReader(reader);
  }
  std::string out = dir.path() + "/regions.tif";
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  std::vector<std::string> info = tiffinfo(out);
  ASSERT_EQ(info.size(), 4u);
  EXPECT_TRUE(says(info[1], "Image Width: 10 Image Length: 10")) << info[1];
  EXPECT_TRUE(says(info[2], "Image Width: 30 Image Length: 20")) << info[2];  // the sample's page 2

  // A region wholly outside the image makes no page.
  pick(2);
  EXPECT_EQ(vxSendMeth(&error, doc, "insertRegion"), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_IMAGE_REGION);
  EXPECT_EQ(vxSendMeth(&error, doc, "replaceRegion"), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_IMAGE_REGION);
  EXPECT_EQ(value("PageCount"), 4);
  expectImage(imageData, 50, 20, 10, 10);

  // A document linked to the image hears of its changes (event 301), and
  // stops hearing when it goes.
  ObjectRecord* events = vxNewObject(&error, "PageEvents");
  ObjectRecord* listener = vxNewObject(&error, "TiffDocTO", events);
  ASSERT_NE(listener, nullptr);
  vxSendMeth(&error, listener, "setSinkFQNOnSourceProperties", "Doc.2");
  vxSendMeth(&error, listener, "storeProperty", "ImageDataSource", "Source.1");
  ASSERT_EQ(error, nullptr) << errorText();
  imageEvents = 0;
  auto change = [&] {
    vxSendMeth(&error, sourceProp("ImageData"), "setImageData", 60, 60, 30, 8, 1, kBlackIsZero, 0,
               0, 0, 0, 0, 100, 100, 0, nullptr, pixels.data());
  };
  change();
  EXPECT_EQ(imageEvents, 1);
  vxDelObject(nullptr, listener);
  change();
  EXPECT_EQ(imageEvents, 1);
  vxDelObject(nullptr, events);
  vxDelObject(nullptr, source);
  EXPECT_EQ(error, nullptr) << errorText();
}

// The output properties name their choices, and saved pages are scaled,
// turned and brought to the pixel format asked for, as libtiff reads them.
TEST_F(TiffDoc, SavedPagesAreScaledTurnedAndOfTheDepthAskedFor) {
  EXPECT_EQ(vxSendMeth(&error, prop("OutputRotation"), "getCount"), 4);
  EXPECT_EQ(vxSendMeth(&error, prop("OutputBitsPerSample"), "getCount"), 4);
  EXPECT_EQ(vxSendMeth(&error, prop("OutputSamplesPerPixel"), "getCount"), 3);
  EXPECT_EQ(vxSendMeth(&error, prop("OutputPhotoInterp"), "getCount"), 5);
  EXPECT_EQ(value("OutputRotation"), 0);
  EXPECT_EQ(value("OutputPhotoInterp"), -1);  // as each page
  EXPECT_EQ(value("OutputScalingNum"), 1);

  // An 8-bit grey ramp of 40 x 20 at 200 dpi: column x is 6x.
  PageImage ramp{};
  allocPage(ramp, 40, 20, 8, 1, kBlackIsZero);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ramp.pixels[y * ramp.bytesPerLine + x] = static_cast<uint8_t>(6 * x);
  ramp.xResolution = ramp.yResolution = 200;
  std::string file = dir.path() + "/ramp.tif";
  {
    Diagnostics said;
    Writer* writer = openWriter(file.c_str(), said);
    ASSERT_TRUE(writePage(writer, ramp, kLZW, nullptr));
    ASSERT_TRUE(writePage(writer, pages[0], kCCITTG4, nullptr));
    ASSERT_TRUE(commitWriter(writer, said)) << said.error;
  }
  freePage(ramp);
  ASSERT_EQ(send("loadFile", file), 1) << errorText();

  // Half the size, a quarter turn clockwise: the ramp runs down the page.
  set("OutputScalingNum", 50);
  set("OutputScalingDen", 100);
  set("OutputRotation", 90);
  std::string out = dir.path() + "/turned.tif";
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  std::vector<std::string> info = tiffinfo(out);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_TRUE(says(info[0], "Image Width: 10 Image Length: 20")) << info[0];
  EXPECT_TRUE(says(info[0], "Resolution: 100, 100 pixels/inch")) << info[0];
  EXPECT_TRUE(says(info[0], "Bits/Sample: 8")) << info[0];
  EXPECT_TRUE(says(info[1], "Image Width: 20 Image Length: 60"))
      << info[1];  // 120 x 40 halved, turned
  EXPECT_TRUE(says(info[1], "CCITT Group 4")) << info[1];
  Diagnostics said;
  Reader* reader = openReader(out.c_str(), said);
  ASSERT_NE(reader, nullptr);
  PageImage back{};
  ASSERT_TRUE(readPage(reader, 0, &back, nullptr, 0, nullptr));
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 10; ++x)
      ASSERT_EQ(pixelOf(back, x, y), uint32_t(12 * y + 3)) << x << "," << y;
  freePage(back);
  // The bilevel page turned: its first line is the first column of the
  // original, read from the bottom up, halved.
  ASSERT_TRUE(readPage(reader, 1, &back, nullptr, 0, nullptr));
  EXPECT_EQ(back.bitsPerSample, 1);
  for (int32_t x = 0; x < 20; ++x)
    EXPECT_EQ(pixelOf(back, x, 0), pixelOf(pages[0], 0, 38 - 2 * x)) << x;
  freePage(back);
  closeReader(reader);

  // The depth: 24-bit RGB keeps every level; 1 bit dithers the ramp from
  // black at the top to mostly white at the bottom; 4-bit grey keeps the
  // photometric code of the page.
  set("OutputSamplesPerPixel", 3);
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  info = tiffinfo(out);
  EXPECT_TRUE(says(info[0], "Samples/Pixel: 3")) << info[0];
  EXPECT_TRUE(says(info[0], "Photometric Interpretation: RGB")) << info[0];
  EXPECT_TRUE(says(info[1], "Samples/Pixel: 3")) << info[1];
  reader = openReader(out.c_str(), said);
  ASSERT_TRUE(readPage(reader, 0, &back, nullptr, 0, nullptr));
  EXPECT_EQ(pixelOf(back, 4, 7), 87u * 0x010101u);
  freePage(back);
  closeReader(reader);

  set("OutputSamplesPerPixel", 0);
  set("OutputBitsPerSample", 1);
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  info = tiffinfo(out);
  EXPECT_TRUE(says(info[0], "Bits/Sample: 1")) << info[0];
  EXPECT_TRUE(says(info[0], "LZW")) << info[0];  // the page's own coding still fits it
  reader = openReader(out.c_str(), said);
  ASSERT_TRUE(readPage(reader, 0, &back, nullptr, 0, nullptr));
  auto blackIn = [&](int32_t y) {
    int count = 0;
    for (int32_t x = 0; x < back.width; ++x)
      count += pixelOf(back, x, y) == (back.photometric == kWhiteIsZero ? 1u : 0u);
    return count;
  };
  EXPECT_EQ(blackIn(0), 10);
  EXPECT_LE(blackIn(19), 2);
  freePage(back);
  closeReader(reader);

  set("OutputBitsPerSample", 4);
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  info = tiffinfo(out);
  EXPECT_TRUE(says(info[0], "Bits/Sample: 4")) << info[0];
  EXPECT_TRUE(says(info[0], "min-is-black")) << info[0];
  EXPECT_TRUE(says(info[1], "Bits/Sample: 4")) << info[1];
  EXPECT_TRUE(says(info[1], "min-is-white")) << info[1];  // the bilevel page's code

  // A palette of 8 bits: the RGB page keeps its colours in a colour map.
  set("OutputBitsPerSample", 0);
  set("OutputPhotoInterp", kPalette);
  set("OutputScalingNum", 1);
  set("OutputScalingDen", 1);
  set("OutputRotation", 0);
  ASSERT_EQ(send("loadFile", sample), 1);
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  info = tiffinfo(out);
  ASSERT_EQ(info.size(), 3u);
  for (const std::string& page : info) {
    EXPECT_TRUE(says(page, "Bits/Sample: 8")) << page;
    EXPECT_TRUE(says(page, "palette color")) << page;
  }
  reader = openReader(out.c_str(), said);
  ASSERT_TRUE(readPage(reader, 2, &back, nullptr, 0, nullptr));
  ASSERT_EQ(back.photometric, kPalette);
  // Ordered dithering moves single pixels (by 15 levels on average on this
  // noise of colours); the page as a whole keeps its colours.
  int64_t difference = 0;
  for (int32_t y = 0; y < back.height; ++y)
    for (int32_t x = 0; x < back.width; ++x) {
      const PaletteColor& shown = back.palette[pixelOf(back, x, y)];
      uint32_t original = pixelOf(pages[2], x, y);
      difference += std::abs(shown.red - int(original & 255)) +
                    std::abs(shown.green - int(original >> 8 & 255)) +
                    std::abs(shown.blue - int(original >> 16));
    }
  EXPECT_LT(difference / (3 * back.width * back.height), 20);
  freePage(back);
  closeReader(reader);
  EXPECT_EQ(error, nullptr);
}

// A file someone else wrote after the document read it is not written back
// over: that other write would be lost. The document as read can still be
// saved elsewhere, and a load takes the file as it now is.
TEST_F(TiffDoc, AFileThatChangedSinceItWasReadIsNotWrittenOver) {
  std::vector<PageImage> theirs(pages.begin() + 1, pages.end());  // shared, freed with pages
  auto expectRefused = [&](const char* method, const std::string& path) {
    SCOPED_TRACE(method);
    EXPECT_EQ(send(method, path), 0);
    EXPECT_EQ(codeOf(error), VX_MSG_ERROR);
    EXPECT_NE(errorText().find("changed since the document read it"), std::string::npos)
        << errorText();
    clearErrors(error);
    expectPages(sample, {&theirs[0], &theirs[1]});
  };
  ASSERT_EQ(send("loadFile", sample), 1);
  {
    Diagnostics said;
    Writer* writer = openWriter(sample.c_str(), said);
    for (const PageImage& page : theirs) ASSERT_TRUE(writePage(writer, page, kLZW, nullptr));
    ASSERT_TRUE(commitWriter(writer, said)) << said.error;
  }
  expectRefused("saveDocument", sample);
  expectRefused("save", "");
  set("OutputFileAppend", 1);
  expectRefused("savePage", sample);
  set("OutputFileAppend", 0);
  EXPECT_EQ(send("appendFile", sample), 0);  // pages of two versions of one file
  clearErrors(error);

  std::string elsewhere = dir.path() + "/as-read.tif";
  ASSERT_EQ(send("saveDocument", elsewhere), 1) << errorText();
  expectPages(elsewhere, {&pages[0], &pages[1], &pages[2]});

  // Written in place, without a new name: seen as well.
  ASSERT_EQ(send("loadFile", sample), 1);
  EXPECT_EQ(value("PageCount"), 2);
  { std::ofstream(sample, std::ios::binary | std::ios::app) << "more"; }
  EXPECT_EQ(send("saveDocument", sample), 0);
  EXPECT_NE(errorText().find("changed since"), std::string::npos) << errorText();
  clearErrors(error);

  // What the engine itself writes does not count as a change.
  ASSERT_EQ(send("loadFile", sample), 1);
  set("OutputFileAppend", 1);
  ASSERT_EQ(send("savePage", sample), 1) << errorText();
  set("OutputFileAppend", 0);
  ASSERT_EQ(send("saveDocument", sample), 1) << errorText();
  expectPages(sample, {&theirs[0], &theirs[1]});
  EXPECT_EQ(error, nullptr);
}

// OutputFileMode: replace the file (through a link, the file it names), a
// new file only, or replace a file but never through a link.
TEST_F(TiffDoc, TheOutputFileModeSaysHowANameIsTaken) {
  ASSERT_EQ(send("loadFile", sample), 1);
  std::string target = dir.path() + "/target.txt", link = dir.path() + "/link.tif";
  std::string existing = dir.path() + "/existing.tif", fresh = dir.path() + "/fresh.tif";
  auto reset = [&] {
    std::ofstream(target) << "precious";
    std::ofstream(existing) << "old";
    std::remove(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::remove(fresh.c_str());
  };
  auto contents = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    VXWORD mode;
    bool existingReplaced, linkWritten;
  } cases[] = {{0, true, true}, {1, false, false}, {2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    reset();
    set("OutputFileMode", c.mode);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(send("saveDocument", fresh), 1) << errorText();
    EXPECT_EQ(send("saveDocument", existing), c.existingReplaced);
    EXPECT_EQ(contents(existing) == "old", !c.existingReplaced);
    EXPECT_EQ(send("saveDocument", link), c.linkWritten);
    EXPECT_EQ(contents(target) == "precious", !c.linkWritten);
    EXPECT_EQ(fs::is_symlink(link), true);
    clearErrors(error);
  }
  set("OutputFileMode", 1);
  EXPECT_EQ(send("saveDocument", existing), 0);
  EXPECT_NE(errorText().find("File exists"), std::string::npos) << errorText();
}

// With ReadPageImage off, picking a page reads its attributes alone; the
// image stays until loadPage reads it.
TEST_F(TiffDoc, PagesArePickedWithoutTheirImagesWhenAsked) {
  set("ReadPageImage", 0);
  ASSERT_EQ(send("loadFile", sample), 1) << errorText();
  set("PageIndex", 3);
  EXPECT_EQ(value("PageWidth"), 16);
  EXPECT_EQ(value("PageSamplesPerPixel"), 3);
  EXPECT_EQ(value("PageXRes"), 200);
  set("PageIndex", 2);
  EXPECT_EQ(value("PageWidth"), 30);
  EXPECT_EQ(changes, 0);
  ASSERT_EQ(vxSendMeth(&error, doc, "loadPage"), 1) << errorText();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(vxSendMeth(&error, imageData, "getImageWidth"), 30);
  EXPECT_EQ(error, nullptr);
}

// A factor that is no factor and a format no page holds write nothing.
TEST_F(TiffDoc, OutputSettingsThatCannotBeMetWriteNothing) {
  ASSERT_EQ(send("loadFile", sample), 1);
  std::string out = dir.path() + "/none.tif";
  set("OutputScalingDen", 0);
  EXPECT_EQ(send("saveDocument", out), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_NUMERIC_PROPERTY_VALUE);
  set("OutputScalingDen", 1);
  set("OutputBitsPerSample", 1);
  set("OutputSamplesPerPixel", 3);
  EXPECT_EQ(send("saveDocument", out), 0);
  EXPECT_EQ(takeError(), VX_MSG_ERROR);
  set("OutputBitsPerSample", 0);
  set("OutputSamplesPerPixel", 0);
  set("OutputScalingNum", 1000);  // 120000 pixels wide
  EXPECT_EQ(send("saveDocument", out), 0);
  EXPECT_EQ(takeError(), VX_MSG_ERROR);
  EXPECT_FALSE(std::ifstream(out).good());
  set("OutputRotation", 45);
  EXPECT_EQ(takeError(), VX_MSG_ENUM_VALUE_NOT_LEGAL);
}

// Samples given as they are, 16 bits deep too, are written as they are;
// a format the writer does not take is refused and nothing is written.
TEST_F(TiffDoc, SamplesOfSixteenBitsAreWrittenAsTheyAre) {
  std::vector<uint16_t> samples(5 * 3 * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i * 2111 + 7);
  std::string out = dir.path() + "/deep.tif";
  struct Case {
    int16_t samples, photometric;
  };
  for (Case c : {Case{3, 2}, Case{1, 1}}) {
    SCOPED_TRACE(c.samples);
    ASSERT_EQ(vxSendMeth(&error, doc, "saveSamples", out.c_str(), samples.data(), 5 * 2 * c.samples,
                         5, 2, 16, c.samples, c.photometric, 300),
              1)
        << errorText();
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(bits, 16);
    std::vector<uint16_t> line(5 * 3);
    for (uint32_t y = 0; y < 2; ++y) {
      ASSERT_EQ(TIFFReadScanline(tif, line.data(), y, 0), 1);
      for (int i = 0; i < 5 * c.samples; ++i)
        EXPECT_EQ(line[size_t(i)], samples[y * 5 * size_t(c.samples) + size_t(i)]);
    }
    TIFFClose(tif);
  }
  std::string refused = dir.path() + "/refused.tif";
  EXPECT_EQ(vxSendMeth(&error, doc, "saveSamples", refused.c_str(), samples.data(), 20, 5, 2, 16, 1,
                       3, 0),
            0);
  EXPECT_NE(errorText().find("cannot be written"), std::string::npos) << errorText();
  clearErrors(error);
  EXPECT_FALSE(std::ifstream(refused).good());
}

// A page whose pixels cannot be decoded is said, and ImageData keeps the
// image it had (the page is decoded into an image of its own, handed over
// only when whole), telling no one.
TEST_F(TiffDoc, APageThatCannotBeDecodedLeavesImageDataAsItWas) {
  PageImage large{};
  ASSERT_TRUE(allocPage(large, 400, 300, 8, 3, kRGB));
  for (int32_t i = 0; i < large.height * large.bytesPerLine; ++i)
    large.pixels[i] = static_cast<uint8_t>(i * 7 ^ i >> 9);
  std::string broken = dir.path() + "/broken.tif";
  {
    Diagnostics said;
    Writer* writer = openWriter(broken.c_str(), said);
    ASSERT_TRUE(writePage(writer, pages[0], kCCITTG4, nullptr));
    ASSERT_TRUE(writePage(writer, large, kDeflate, nullptr));
    ASSERT_TRUE(commitWriter(writer, said)) << said.error;
  }
  freePage(large);
  std::string bytes;
  {
    std::ifstream in(broken, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The second page's strips fill most of the file.
  for (size_t i = 0; i < 512; ++i) bytes[bytes.size() / 2 + i] = static_cast<char>(i * 53 + 1);
  std::ofstream(broken, std::ios::binary | std::ios::trunc) << bytes;

  ASSERT_EQ(send("loadFile", broken), 1) << errorText();
  EXPECT_EQ(changes, 1);
  testing::internal::CaptureStderr();
  set("PageIndex", 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(takeError(), VX_MSG_ERROR);
  EXPECT_EQ(vxSendMeth(&error, imageData, "getImageWidth"), 120);
  EXPECT_EQ(vxSendMeth(&error, imageData, "getImageSamplesPerPixel"), 1);
  EXPECT_EQ(changes, 1);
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
  EXPECT_EQ(takeError(), VX_MSG_FILE_NOT_FOUND);

  set("OutputFileAppend", 1);
  std::string text = dir.path() + "/notes.txt";
  std::ofstream(text) << "notes";
  EXPECT_EQ(send("saveDocument", text), 0);
  EXPECT_EQ(takeError(), VX_MSG_APPEND_TO_NON_TIFF);
  set("OutputFileAppend", 0);
  vxSendMeth(&error, doc, "addFilePage", text.c_str(), 1, nullptr, 0);
  EXPECT_EQ(send("saveDocument", dir.path() + "/mixed.tif"), 0);
  EXPECT_EQ(takeError(), VX_MSG_SAVE_DOCUMENT_FAILED);
  EXPECT_FALSE(std::ifstream(dir.path() + "/mixed.tif").good());
  EXPECT_EQ(send("savePage", sample), 0);  // would take pages from under the document
  EXPECT_EQ(takeError(), VX_MSG_ERROR);
  expectPages(sample, {&pages[0], &pages[1], &pages[2]});
}

}  // namespace
}  // namespace vexo::test

namespace vexo::test {
namespace {

// tiffinfo's fields of each directory of a file, offsets left out.
std::vector<std::string> fieldsOf(const std::string& path) {
  std::string command = "tiffinfo '" + path + "' 2>&1";
  std::vector<std::string> directories;
  FILE* pipe = popen(command.c_str(), "r");
  char line[4096];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    if (std::strncmp(line, "TIFF Directory at offset", 24) == 0)
      directories.emplace_back();
    else if (std::strncmp(line, "===", 3) != 0 && !directories.empty())
      directories.back() += line;
  }
  if (pipe) pclose(pipe);
  return directories;
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Files of libtiff's and ImageMagick's writing, in formats the engine
// shows converted to 8-bit RGB or reads as stored, with tags of every kind.
class StoredPages : public TiffDoc {
 protected:
  void SetUp() override {
    TiffDoc::SetUp();
    const std::string d = dir.path();
    ASSERT_EQ(run("convert -seed 4 -size 40x24 plasma: -depth 8 " + d + "/rgb.ppm"), 0);
    const std::string rgb = d + "/rgb.ppm", none = d + "/none.tif";
    const std::string makes[] = {
        "convert " + rgb + " -compress None " + none,
        "convert " + rgb + " -colors 4 -type Palette -depth 2 " + d + "/pal.tif",
        "convert " + rgb + " -colorspace CMYK -compress LZW " + d + "/cmyk.tif",
        "convert " + rgb + " -colorspace gray -depth 16 -compress Zip -define tiff:predictor=2 " +
            d + "/grey16.tif",
        "tiffcp -r 16 -c jpeg:70 " + none + " " + d + "/jpeg.tif",
        "tiffcp -t -w 16 -l 16 -c zip " + none + " " + d + "/tiled.tif",
    };
    for (const std::string& make : makes) ASSERT_EQ(run(make), 0) << make;
    mixed = d + "/mixed.tif";
    ASSERT_EQ(run("tiffcp " + d + "/pal.tif " + d + "/cmyk.tif " + d + "/grey16.tif " + d +
                  "/jpeg.tif " + d + "/tiled.tif " + mixed),
              0);
    // Single-valued tags libtiff keeps in forms of its own, and one it does not know.
    ASSERT_EQ(run("tiffset -s 269 'the document' " + mixed + " && tiffset -s 305 'a scanner' " +
                  mixed + " && tiffset -s 274 3 " + mixed + " && tiffset -s 296 3 " + mixed),
              0);
  }
  std::string mixed;
};

TEST_F(StoredPages, PagesThatAreOnlyCopiedStayAsTheyAreStored) {
  std::vector<std::string> before = fieldsOf(mixed);
  ASSERT_EQ(before.size(), 5u);
  ASSERT_EQ(send("loadFile", mixed), 1) << errorText();
  std::string whole = dir.path() + "/whole.tif";
  ASSERT_EQ(send("saveDocument", whole), 1) << errorText();
  EXPECT_EQ(fieldsOf(whole), before);
  const std::string d = dir.path();
  ASSERT_EQ(run("tiff2rgba -c none " + mixed + " " + d + "/a.tif && tiff2rgba -c none " + whole +
                " " + d + "/b.tif"),
            0);
  EXPECT_EQ(run("cmp " + d + "/a.tif " + d + "/b.tif"), 0);
  // Each page alone, as the current page whose image is unchanged.
  for (int32_t page = 1; page <= 5; ++page) {
    set("PageIndex", page);
    clearErrors(error);
    std::string one = dir.path() + "/page" + std::to_string(page) + ".tif";
    ASSERT_EQ(send("savePage", one), 1) << errorText();
    EXPECT_EQ(fieldsOf(one), std::vector<std::string>{before[page - 1]}) << "page " << page;
  }
  // A document saved over its own file keeps every page too.
  ASSERT_EQ(vxSendMeth(&error, doc, "save", nullptr), 1) << errorText();
  EXPECT_EQ(fieldsOf(mixed), before);
}

TEST_F(StoredPages, PagesAreEncodedAnewOnlyWhenChanged) {
  ASSERT_EQ(send("loadFile", mixed), 1) << errorText();
  set("PageIndex", 4);  // JPEG
  clearErrors(error);
  // An image changed in ImageData, by any one byte, is the page saved,
  // encoded anew; unchanged, it is copied as stored.
  Diagnostics said;
  Reader* reader = nullptr;
  PageImage format{};
  StoredFormat stored{};
  enum Where { kNowhere, kFirst, kMiddle, kLast };
  for (Where where : {kNowhere, kFirst, kMiddle, kLast}) {
    set("PageIndex", 3);
    set("PageIndex", 4);
    ObjectRecord* raw =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, imageData, "getRawImageObject", -1));
    ASSERT_NE(raw, nullptr);
    auto* pixels = reinterpret_cast<uint8_t*>(vxSendMeth(&error, raw, "getImageDataPointer"));
    auto size = static_cast<size_t>(vxSendMeth(&error, raw, "getImageByteSize"));
    size_t at = where == kFirst ? 0 : where == kMiddle ? size / 2 + 3 : size - 1;
    if (where != kNowhere) pixels[at] = static_cast<uint8_t>(~pixels[at]);
    vxSendMeth(&error, imageData, "setRawImageObject", raw);
    std::string changed = dir.path() + "/changed.tif";
    ASSERT_EQ(send("savePage", changed), 1) << errorText();
    reader = openReader(changed.c_str(), said);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(readPageFormat(reader, 0, format, &stored));
    EXPECT_EQ(stored.compression, where == kNowhere ? 7 : kLZW) << "changed at " << where;
    // The pixels written are upright.
    if (where != kNowhere) {
      EXPECT_EQ(stored.orientation, 1);
    }
    closeReader(reader);
  }
  // An output property that asks for another compression re-encodes the
  // pages it can hold; a page it cannot (G4 of a colour page) stays.
  set("OutputFileFormat", kCCITTG4);
  std::string faxed = dir.path() + "/faxed.tif";
  ASSERT_EQ(send("saveDocument", faxed), 1) << errorText();
  std::vector<std::string> before = fieldsOf(mixed), after = fieldsOf(faxed);
  ASSERT_EQ(after.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(after[i], before[i]) << "page " << i + 1;
  set("OutputFileFormat", kDeflate);
  ASSERT_EQ(send("saveDocument", faxed), 1) << errorText();
  reader = openReader(faxed.c_str(), said);
  for (int32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(readPageFormat(reader, i, format, &stored));
    EXPECT_EQ(stored.compression, kDeflate) << "page " << i + 1;
  }
  closeReader(reader);
}

// A sideband's tags are written with a copied page in place of those read
// into it; the others go as stored.
TEST_F(StoredPages, ACopiedPageCarriesItsSidebandsTags) {
  ASSERT_EQ(send("loadFile", mixed), 1) << errorText();
  auto* sideband =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 1));
  ASSERT_NE(sideband, nullptr);
  static const char kName[] = "renamed";
  vxSendMeth(&error, sideband, "addTag", 269, kAscii, sizeof kName, 0, kName);
  std::string out = dir.path() + "/tagged.tif";
  ASSERT_EQ(send("saveDocument", out), 1) << errorText();
  std::vector<std::string> after = fieldsOf(out), before = fieldsOf(mixed);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_NE(after[0].find("DocumentName: renamed"), std::string::npos) << after[0];
  EXPECT_NE(after[0].find("Software: a scanner"), std::string::npos) << after[0];
  EXPECT_NE(after[0].find("Orientation: row 0 bottom, col 0 rhs"), std::string::npos) << after[0];
  EXPECT_EQ(after[1], before[1]);
}

}  // namespace
}  // namespace vexo::test

namespace vexo::test {
namespace {

// Orientation on both read paths: pages read as stored (RGB) and through
// libtiff's RGBA reader (CMYK) are turned alike, as tiff2rgba turns them.
TEST_F(StoredPages, EveryReadPathAppliesTheOrientation) {
  const std::string d = dir.path();
  struct Case {
    const char* orient;
    int32_t degrees;  // the upright page turned by this ...
    bool mirrored;    // ... then mirrored left to right
  } cases[] = {{"TopRight", 0, true},
               {"BottomRight", 180, false},
               {"BottomLeft", 180, true},
               {"RightTop", 0, true},
               {"LeftBottom", 180, true}};
  for (const char* space : {"sRGB", "CMYK"}) {
    std::string upright = d + "/upright.tif";
    ASSERT_EQ(run(std::string("convert ") + d + "/rgb.ppm -colorspace " + space +
                  " -compress LZW " + upright),
              0);
    Diagnostics said;
    Reader* reader = openReader(upright.c_str(), said);
    PageImage base{};
    ASSERT_TRUE(readPage(reader, 0, &base, nullptr, 0, nullptr)) << space;
    closeReader(reader);
    for (const Case& c : cases) {
      std::string turned = d + "/turned.tif";
      ASSERT_EQ(run(std::string("convert ") + upright + " -orient " + c.orient + " " + turned), 0);
      reader = openReader(turned.c_str(), said);
      PageImage page{}, expected{};
      ASSERT_TRUE(readPage(reader, 0, &page, nullptr, 0, nullptr));
      closeReader(reader);
      ASSERT_TRUE(rotatePage(base, c.degrees, expected));
      if (c.mirrored) {
        PageImage mirrored{};
        // A mirror is a turn by 180 degrees and a flip top to bottom.
        ASSERT_TRUE(rotatePage(expected, 180, mirrored));
        for (int32_t y = 0; y < mirrored.height / 2; ++y)
          std::swap_ranges(mirrored.pixels + y * mirrored.bytesPerLine,
                           mirrored.pixels + (y + 1) * mirrored.bytesPerLine,
                           mirrored.pixels + (mirrored.height - 1 - y) * mirrored.bytesPerLine);
        freePage(expected);
        expected = mirrored;
      }
      ASSERT_EQ(page.width, expected.width);
      EXPECT_TRUE(
          std::equal(page.pixels, page.pixels + page.height * page.bytesPerLine, expected.pixels))
          << space << " " << c.orient;
      freePage(page);
      freePage(expected);
    }
    freePage(base);
  }
}

}  // namespace
}  // namespace vexo::test
