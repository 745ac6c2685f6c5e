// The display engine (VXDISP.DLL, loaded on demand): painted windows compared
// with a reference renderer of the test's own and with ImageMagick on the same
// page; translateRect against painting; printing onto a private print service.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <vexo/gdi.h>
#include <vexo/globalmem.h>
#include <vexo/messages.h>
#include <vexo/rawimage.h>
#include <vexo/surface.h>

#include "display/pages.h"
#include "printing/print_service.h"
#include "printing/printed_page.h"
#include "support/kernel_fixture.h"

// A page source for the typical road: a technology module offering its
// "ImageData" property as the service "ImageData".
ClassRecord* implPageSourceTM = nullptr;
VX_METHOD(PageSourceTM, objInit, void) {
  vxSendParentMethNA(errorSlot, implPageSourceTM, object, "objInit", args);
  ObjectRecord* data = vxNewObject(errorSlot, "ImageData", object, "ImageData", 1, 0x26);
  vxSendMeth(errorSlot, object, "addProperty", data);
  return 0;
}
VX_METHOD(PageSourceTM, registerProperties, void) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implPageSourceTM, object, "registerProperties", fqn);
  return vxSendMeth(errorSlot, object, "addService", "ImageData", object, fqn,
                    vxSendMeth(errorSlot, object, "findPropertyByName", "ImageData"));
}
VX_METHOD_TABLE(pageSourceTMMethods, {"objInit", 0, 1}, {"registerProperties", 0, 1});
VX_REGISTER(PageSourceTM) {
  return vx::registerClass(&implPageSourceTM, "PageSourceTM", "TM", 0, &pageSourceTMMethods,
                           nullptr);
}

// An overlay: the page's pixel (0, 0) painted black under DispTM's mapping.
ClassRecord* implOverlay = nullptr;
VX_METHOD(Overlay, onPaint, void) {
  vxArg(args);
  vxArg(args);
  void* dc = reinterpret_cast<void*>(vxArg(args));
  VxRect first{0, 0, 1, 1};
  vxFillRect(dc, &first, vxGetStockObject(VX_BLACK_BRUSH));
  return 0;
}
VX_METHOD_TABLE(overlayMethods, {"onPaint", 0, 0});
VX_REGISTER(Overlay) {
  return vx::registerClass(&implOverlay, "Overlay", "Object", 0, &overlayMethods, nullptr);
}

// Listeners of printing: at "OnBeginPrint" the whole printer page grey (the
// page drawn then covers its part); at "OnEndPrint" the page's pixels
// (100, 40) to (110, 50) black, and a rectangle far past the page, which the
// clip keeps off the paper.
ClassRecord* implPrintOverlay = nullptr;
VX_METHOD(PrintOverlay, onBeginPrint, void) {
  vxArg(args);
  vxArg(args);
  void* dc = reinterpret_cast<void*>(vxArg(args));
  VxRect all{0, 0, 10000, 10000};
  void* grey = vxCreateSolidBrush(0x808080);
  vxFillRect(dc, &all, grey);
  vxDeleteObject(grey);
  return 0;
}
VX_METHOD(PrintOverlay, onEndPrint, void) {
  vxArg(args);
  vxArg(args);
  void* dc = reinterpret_cast<void*>(vxArg(args));
  auto* part = reinterpret_cast<const VxRect*>(vxArg(args));
  int32_t rotation = static_cast<int32_t>(vxArg(args));
  if (!part || part->right != 204 || part->bottom != 98) return 0;
  // Under the mapping of a page turned by 90 or 270 degrees, x runs down
  // the page and y across.
  bool turned = rotation == 90 || rotation == 270;
  VxRect mark = turned ? VxRect{40, 100, 50, 110} : VxRect{100, 40, 110, 50};
  VxRect past = turned ? VxRect{120, -500, 5000, 5000} : VxRect{-500, 120, 5000, 5000};
  vxFillRect(dc, &mark, vxGetStockObject(VX_BLACK_BRUSH));
  vxFillRect(dc, &past, vxGetStockObject(VX_BLACK_BRUSH));
  return 0;
}
VX_METHOD_TABLE(printOverlayMethods, {"onBeginPrint", 0, 0}, {"onEndPrint", 0, 0});
VX_REGISTER(PrintOverlay) {
  return vx::registerClass(&implPrintOverlay, "PrintOverlay", "Object", 0, &printOverlayMethods,
                           nullptr);
}

namespace {
using namespace vexo::test::pages;

class Engine : public vexo::test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    window = vxHostCreateWindow(kSide, kSide);
    engine = vxNewObject(&error, "DispEngine", nullptr);
    ASSERT_NE(engine, nullptr) << "the engine library did not load";
    vxSendMeth(&error, engine, "setHWND", window);
    vxSendMeth(&error, engine, "setPropertyDefaults");
    vxSendMeth(&error, engine, "storeProperty", "BackColor", 0x00404040);
    vxSendMeth(&error, engine, "reAllocateCacheDC");
  }
  void TearDown() override {
    vxDelObject(nullptr, engine);
    vxHostDestroyWindow(window);
    KernelTest::TearDown();
  }
  // A page source under "vexo-test-source" and the engine registered as a
  // personality module registers its technology module, ready to link.
  ObjectRecord* makeSource() {
    ObjectRecord* source = vxNewObject(&error, "PageSourceTM", nullptr);
    if (!source) return nullptr;
    vxSendMeth(&error, source, "registerProperties", "vexo-test-source");
    vxSendMeth(&error, engine, "registerProperties", "vexo-test-display");
    vxSendMeth(&error, engine, "setSinkFQNOnSourceProperties", "vexo-test-display");
    return source;
  }
  void show(const Bits& page, int rotation, float zoom, bool gray) {
    vxSendMeth(&error, engine, "showDIB", dibOf(page));
    vxSendMeth(&error, engine, "storeProperty", "Rotation", rotation);
    vxSendMeth(&error, engine, "storeProperty", "ScaleToGray", gray ? 1 : 0);
    vxSendMeth(&error, engine, "storeProperty", "ZoomPercent", &zoom);
    VxRect all{0, 0, side, side};
    void* dc = vxHostGetDC(window);
    EXPECT_EQ(vxSendMeth(&error, engine, "paint", window, dc, &all), 1);
    vxHostReleaseDC(window, dc);
  }
  std::vector<uint8_t> painted() const {
    std::vector<uint8_t> grey(static_cast<size_t>(side) * side);
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x)
        grey[static_cast<size_t>(y) * side + x] = vxHostWindowPixel(window, x, y) & 0xFF;
    return grey;
  }
  // A square window of `newSide` pixels in place of the fixture's.
  void resize(int32_t newSide) {
    vxHostDestroyWindow(window);
    side = newSide;
    window = vxHostCreateWindow(side, side);
    vxSendMeth(&error, engine, "setHWND", window);
    vxSendMeth(&error, engine, "reAllocateCacheDC");
  }

  static constexpr int32_t kSide = 48;
  int32_t side = kSide;
  void* window = nullptr;
  ObjectRecord* engine = nullptr;
};

TEST_F(Engine, PaintsThePageTurnedAndScaledAsTheReferenceDoes) {
  Bits page = pattern(40, 24);
  struct Case {
    int rotation;
    float zoom;
  };
  for (Case c : {Case{0, 100}, Case{90, 100}, Case{180, 100}, Case{270, 100}, Case{0, 200},
                 Case{90, 50}, Case{270, 25}}) {
    show(page, c.rotation, c.zoom, true);
    EXPECT_EQ(painted(), reference(page, c.rotation, static_cast<int>(c.zoom), kSide, kSide))
        << "rotation " << c.rotation << " zoom " << c.zoom;
  }
  EXPECT_EQ(error, nullptr);
}

// A large area is rendered a round of bands at a time, a thread a band:
// the same picture, the page's edge and the background included.
TEST_F(Engine, LargeAreasPaintAsTheReferenceDoes) {
  resize(1040);  // over a million pixels
  Bits page = pattern(1500, 1100);
  struct Case {
    int rotation;
    int zoom;
  };
  for (Case c : {Case{0, 100}, Case{90, 50}, Case{270, 200}}) {
    VxRect none{0, 0, 0, 0};  // shown from the turned page's corner
    vxSendMeth(&error, engine, "storeProperty", "DisplayRegion", &none);
    show(page, c.rotation, static_cast<float>(c.zoom), true);
    EXPECT_EQ(painted(), reference(page, c.rotation, c.zoom, side, side))
        << "rotation " << c.rotation << " zoom " << c.zoom;
  }
  EXPECT_EQ(error, nullptr);
}

TEST_F(Engine, ShowsThePageOfTheLinkedImageSourceAndFollowsItsChanges) {
  ObjectRecord* source = makeSource();
  ASSERT_NE(source, nullptr);
  auto* data = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(&error, source, "findPropertyByName", "ImageData"));
  auto fill = [&](const Bits& page) {
    ObjectRecord* image = vxNewObject(&error, "RawImage", 1, 1, 1, 1, nullptr);
    vxSendMeth(&error, image, "setDIB", dibOf(page));
    vxSendMeth(&error, data, "setRawImageObject", image);
    return image;
  };
  Bits first = pattern(40, 24);
  fill(first);
  vxSendMeth(&error, engine, "storeProperty", "ImageDataSource", "vexo-test-source");
  EXPECT_EQ(vxSendMeth(&error, engine, "fetchProperty", "ImageWidth"), 40);
  float zoom = 100;
  vxSendMeth(&error, engine, "storeProperty", "ZoomPercent", &zoom);
  VxRect all{0, 0, kSide, kSide};
  void* dc = vxHostGetDC(window);
  vxSendMeth(&error, engine, "paint", window, dc, &all);
  EXPECT_EQ(painted(), reference(first, 0, 100, kSide, kSide));

  Bits second = pattern(16, 16);
  second.black.assign(second.black.size(), true);
  ObjectRecord* shown = fill(second);  // "OnImageDataChange": the engine pulls the new page
  EXPECT_EQ(vxSendMeth(&error, engine, "fetchProperty", "ImageWidth"), 16);
  vxSendMeth(&error, engine, "paint", window, dc, &all);
  EXPECT_EQ(painted(), reference(second, 0, 100, kSide, kSide));

  // The engine keeps the page it pulled (its pixels lent, not copied)
  // whatever the source does without telling: the image written through its
  // pointer, inverted in place (each on pixels lent, pulled afresh), dropped,
  // the source gone.
  auto silently = [&](const char* what, auto change) {
    change();
    vxSendMeth(&error, engine, "invalidateRect", 0, 0);
    vxSendMeth(&error, engine, "paint", window, dc, &all);
    EXPECT_EQ(painted(), reference(second, 0, 100, kSide, kSide)) << what;
  };
  silently("written", [&] {
    auto* pixels = reinterpret_cast<uint8_t*>(vxSendMeth(&error, shown, "getImageDataPointer"));
    ASSERT_NE(pixels, nullptr);
    std::memset(pixels, 0x55, 2);
  });
  shown = fill(second);
  silently("inverted", [&] {
    VXWORD code = vxSendMeth(&error, shown, "getPhotoMetricInterp");
    vxSendMeth(&error, shown, "setPhotoMetricInterp", code == 0 ? 1 : 0);
  });
  silently("dropped", [&] { vxSendMeth(&error, data, "clearImageNoNotify"); });
  silently("source gone", [&] { vxDelObject(nullptr, source); });
  vxHostReleaseDC(window, dc);
  EXPECT_EQ(error, nullptr);
}

// A colour image of the source is shown in its own order, red or blue first,
// as its DIB would show.
TEST_F(Engine, ShowsColourImagesOfTheSourceInTheirOrder) {
  ObjectRecord* source = makeSource();
  ASSERT_NE(source, nullptr);
  auto* data = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(&error, source, "findPropertyByName", "ImageData"));
  vxSendMeth(&error, engine, "storeProperty", "ImageDataSource", "vexo-test-source");
  const uint8_t bytes[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  for (VXWORD code : {VXWORD{VX_PMI_RGB}, VXWORD{VX_PMI_BGR}}) {
    vxSendMeth(&error, data, "setImageData", 6, 2, 1, 8, 3, code, 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
               bytes);
    VxRect all{0, 0, kSide, kSide};
    void* dc = vxHostGetDC(window);
    vxSendMeth(&error, engine, "paint", window, dc, &all);
    vxHostReleaseDC(window, dc);
    bool rgb = code == VX_PMI_RGB;
    EXPECT_EQ(vxHostWindowPixel(window, 0, 0), rgb ? 0x00112233u : 0x00332211u) << code;
    EXPECT_EQ(vxHostWindowPixel(window, 1, 0), rgb ? 0x00445566u : 0x00665544u) << code;
  }
  vxDelObject(nullptr, source);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Engine, OverlaysLandOnThePagePixelsTheyName) {
  ObjectRecord* overlay = vxNewObject(&error, "Overlay");
  vxAddNotification(&error, engine, "OnPaint", overlay, "onPaint", 0);
  vxSendMeth(&error, engine, "storeProperty", "Invert", 1);  // the page's corner shows white
  Bits page = pattern(40, 24);
  // The window shows the page's top-left 24 x 24 pixels doubled. Page pixel
  // (0, 0) takes the overlay's black at `corner`; page pixel (1, 0) beside
  // it shows white at `beside`.
  struct Case {
    int rotation;
    VxPoint corner, beside;
  };
  const Case cases[] = {{0, {0, 0}, {2, 0}},
                        {90, {46, 0}, {47, 2}},
                        {180, {46, 46}, {44, 46}},
                        {270, {0, 46}, {0, 44}}};
  for (const Case& c : cases) {
    VxRect region{0, 0, 24, 24};
    vxSendMeth(&error, engine, "storeProperty", "DisplayRegion", &region);
    show(page, c.rotation, 200, true);
    EXPECT_EQ(vxHostWindowPixel(window, c.corner.x, c.corner.y), 0u) << c.rotation;
    EXPECT_EQ(vxHostWindowPixel(window, c.corner.x + 1, c.corner.y + 1), 0u) << c.rotation;
    EXPECT_EQ(vxHostWindowPixel(window, c.beside.x, c.beside.y), 0x00FFFFFFu) << c.rotation;
  }
  vxDelObject(nullptr, overlay);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Engine, InvertsAndTakesAPixelWhenShrinkingWithoutScaleToGray) {
  Bits page = pattern(40, 24);
  vxSendMeth(&error, engine, "storeProperty", "Invert", 1);
  show(page, 0, 100, false);
  EXPECT_EQ(vxHostWindowPixel(window, 0, 0), 0x00FFFFFFu);    // black becomes white
  EXPECT_EQ(vxHostWindowPixel(window, 45, 45), 0x00404040u);  // the background stays
  vxSendMeth(&error, engine, "storeProperty", "Invert", 0);
  show(page, 0, 50, false);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(vxHostWindowPixel(window, x, y) & 0xFF, page.at(2 * x, 2 * y) ? 0u : 255u)
          << x << "," << y;
}

TEST_F(Engine, BadZoomsShowThePageAtItsSizeAndNothingBreaksWithoutAPage) {
  Bits page = pattern(40, 24);
  show(page, 0, 0, true);
  EXPECT_EQ(painted(), reference(page, 0, 100, kSide, kSide));
  show(page, 0, -50, true);
  EXPECT_EQ(painted(), reference(page, 0, 100, kSide, kSide));
  vxSendMeth(&error, engine, "showDIB", 0);
  VxRect all{0, 0, kSide, kSide};
  void* dc = vxHostGetDC(window);
  EXPECT_EQ(vxSendMeth(&error, engine, "paint", window, dc, &all), 1);
  VxRect inverted{30, 30, 10, 10};  // an empty exposed rectangle copies nothing
  EXPECT_EQ(vxSendMeth(&error, engine, "paint", window, dc, &inverted), 1);
  vxHostReleaseDC(window, dc);
  EXPECT_EQ(vxHostWindowPixel(window, 0, 0), 0x00404040u);
  EXPECT_EQ(vxSendMeth(&error, engine, "showDIB", reinterpret_cast<VXHGLOBAL>(&page)),
            0);  // not a DIB
  EXPECT_EQ(error, nullptr);
}

TEST_F(Engine, TranslateRectAgreesWithPainting) {
  Bits page = pattern(40, 24);
  show(page, 90, 200, true);
  // Window pixel (10, 4) shows rotated (5, 2), which is page (2, 24 - 1 - 5).
  VxRect shown{10, 4, 12, 6}, image{};
  // A first argument of 1 translates from window to page. The 2 x 2 window rectangle is exactly
  // one page pixel at 200 percent, so the result is one unit wide and high.
  vxSendMeth(&error, engine, "translateRect", 1, &shown, &image);
  EXPECT_EQ(image.left, 2);
  EXPECT_EQ(image.top, 18);
  EXPECT_EQ(image.right, 3);
  EXPECT_EQ(image.bottom, 19);
  VxRect back{};
  // With 0 the translation runs from page to window. The round trip is exact because the rectangle
  // started on whole page pixels.
  vxSendMeth(&error, engine, "translateRect", 0, &image, &back);
  EXPECT_EQ(back.left, shown.left);
  EXPECT_EQ(back.top, shown.top);
  EXPECT_EQ(back.right, shown.right);
  EXPECT_EQ(back.bottom, shown.bottom);
}

TEST_F(Engine, DisplayModesFitTheTurnedPageToTheWindow) {
  Bits page = pattern(24, 12);  // 24 x 12, turned 12 x 24, in a 48 x 48 window
  enum { kFitWindow = 1, kFitWidth = 2, kFitHeight = 3 };
  struct Case {
    int mode, rotation, zoom;
  };
  const Case cases[] = {{kFitWindow, 0, 200},  {kFitWidth, 0, 200},  {kFitHeight, 0, 400},
                        {kFitWindow, 90, 200}, {kFitWidth, 90, 400}, {kFitHeight, 90, 200}};
  for (const Case& c : cases) {
    VxRect none{};
    vxSendMeth(&error, engine, "storeProperty", "DisplayRegion", &none);
    vxSendMeth(&error, engine, "storeProperty", "DisplayMode", c.mode);
    show(page, c.rotation, 100, true);
    EXPECT_EQ(painted(), reference(page, c.rotation, c.zoom, kSide, kSide))
        << "mode " << c.mode << " rotation " << c.rotation;
  }
  EXPECT_EQ(error, nullptr);
}

// A 24-bit grey page shrunk to half: Fast takes each box's first pixel,
// Smooth its rounded average.
TEST_F(Engine, ScaleQualityChoosesBetweenTheFirstPixelAndTheAverage) {
  constexpr int32_t kPage = 8;
  auto grey = [](int32_t x, int32_t y) { return (x * 29 + y * 53) % 256; };
  size_t line = (kPage * 3 + 3) / 4 * 4;
  enum { kFast = 0, kSmooth = 1 };
  for (int quality : {kFast, kSmooth}) {
    VXHGLOBAL block = vxGlobalAlloc(0x42, 40 + line * kPage);
    auto* bytes = static_cast<uint8_t*>(vxGlobalLock(block));
    VxBitmapInfoHeader header{40, kPage, -kPage, 1, 24, 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes, &header, sizeof(header));
    for (int32_t y = 0; y < kPage; ++y)
      for (int32_t x = 0; x < kPage; ++x) std::memset(bytes + 40 + line * y + 3 * x, grey(x, y), 3);
    vxGlobalUnlock(block);
    vxSendMeth(&error, engine, "showDIB", block);
    vxSendMeth(&error, engine, "storeProperty", "ScaleQuality", quality);
    float zoom = 50;
    vxSendMeth(&error, engine, "storeProperty", "ZoomPercent", &zoom);
    VxRect all{0, 0, kSide, kSide};
    void* dc = vxHostGetDC(window);
    EXPECT_EQ(vxSendMeth(&error, engine, "paint", window, dc, &all), 1);
    vxHostReleaseDC(window, dc);
    for (int32_t y = 0; y < kPage / 2; ++y)
      for (int32_t x = 0; x < kPage / 2; ++x) {
        int sum = grey(2 * x, 2 * y) + grey(2 * x + 1, 2 * y) + grey(2 * x, 2 * y + 1) +
                  grey(2 * x + 1, 2 * y + 1);
        int expected = quality == kSmooth ? (sum + 2) / 4 : grey(2 * x, 2 * y);
        EXPECT_EQ(vxHostWindowPixel(window, x, y), 0x010101u * static_cast<uint32_t>(expected))
            << "quality " << quality << " at " << x << "," << y;
      }
    EXPECT_EQ(vxHostWindowPixel(window, kPage / 2, 0), 0x00404040u);
  }
  EXPECT_EQ(error, nullptr);
}

// The same page through ImageMagick: turned, then shrunk by box averaging.
TEST_F(Engine, MatchesImageMagickOnTheSamePage) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  Bits page = pattern(40, 24);
  std::string pbm = dir.path() + "/page.pbm", pgm = dir.path() + "/out.pgm";
  {
    std::ofstream out(pbm);
    out << "P1\n" << page.width << " " << page.height << "\n";
    for (int32_t y = 0; y < page.height; ++y)
      for (int32_t x = 0; x < page.width; ++x) out << (page.at(x, y) ? "1 " : "0 ");
  }
  std::string command =
      "convert " + pbm + " -rotate 90 -filter box -resize 50% -compress none " + pgm;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(pgm);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  ASSERT_EQ(width, 12);
  ASSERT_EQ(height, 20);
  show(page, 90, 50, true);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int value = 0;
      in >> value;
      int ours = static_cast<int>(vxHostWindowPixel(window, x, y) & 0xFF);
      EXPECT_NEAR(ours, value * 255 / max, 2) << x << "," << y;
    }
}

// A 24-bit page of 0xRRGGBB pixels as a bottom-up packed DIB.
VXHGLOBAL colourDibOf(int32_t width, int32_t height, uint32_t (*colourAt)(int32_t x, int32_t y)) {
  size_t line = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  VXHGLOBAL block = vxGlobalAlloc(0x42, 40 + line * height);
  auto* bytes = static_cast<uint8_t*>(vxGlobalLock(block));
  VxBitmapInfoHeader header{40, width, height, 1, 24, 0, 0, 0, 0, 0, 0};
  std::memcpy(bytes, &header, sizeof(header));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t colour = colourAt(x, y);
      uint8_t* pixel = bytes + 40 + line * (height - 1 - y) + 3 * x;
      pixel[0] = static_cast<uint8_t>(colour), pixel[1] = static_cast<uint8_t>(colour >> 8);
      pixel[2] = static_cast<uint8_t>(colour >> 16);
    }
  vxGlobalUnlock(block);
  return block;
}

TEST_F(Engine, PrintsThePageOntoThePrinter) {
  vexo::test::PrintService service;
  ASSERT_SERVICE(service);
  // Red on the left, blue on the right, a green square at the top left;
  // fitted to A4 at 300 dpi, each page pixel is 62 printer pixels wide.
  constexpr int32_t kWidth = 40, kHeight = 24, kScale = 62;
  constexpr unsigned kA4Width = 2480, kA4Height = 3508;  // pixels, not a message id
  vxSendMeth(&error, engine, "showDIB",
             colourDibOf(kWidth, kHeight, [](int32_t x, int32_t y) -> uint32_t {
               if (x < 4 && y < 4) return 0x00FF00;
               return x < kWidth / 2 ? 0xFF0000 : 0x0000FF;
             }));
  EXPECT_EQ(vxSendMeth(&error, engine, "printImage", 0), 1);
  EXPECT_EQ(error, nullptr);
  vexo::test::PrintedPage page = vexo::test::decodePrintedPage(service.jobDocument(1));
  ASSERT_EQ(page.width, kA4Width);
  ASSERT_EQ(page.height, kA4Height);
  auto printed = [&](int32_t x, int32_t y) {
    return page.at(x * kScale + kScale / 2, y * kScale + kScale / 2);
  };
  EXPECT_EQ(printed(1, 1), 0x00FF00u);
  EXPECT_EQ(printed(3, 3), 0x00FF00u);
  EXPECT_EQ(printed(4, 4), 0xFF0000u);
  EXPECT_EQ(printed(19, 23), 0xFF0000u);
  EXPECT_EQ(printed(20, 0), 0x0000FFu);
  EXPECT_EQ(printed(39, 23), 0x0000FFu);
  EXPECT_EQ(page.at(4 * kScale - 1, 0), 0x00FF00u);
  EXPECT_EQ(page.at(4 * kScale, 0), 0xFF0000u);
  EXPECT_EQ(page.at(20 * kScale - 1, 0), 0xFF0000u);
  EXPECT_EQ(page.at(20 * kScale, 0), 0x0000FFu);
  EXPECT_EQ(page.at(100, kHeight * kScale), 0xFFFFFFu);  // below the page: paper
  EXPECT_EQ(page.at(kA4Width - 1, kA4Height - 1), 0xFFFFFFu);
  VxRect outside{100, 100, 200, 200};
  EXPECT_EQ(vxSendMeth(&error, engine, "printRegion", &outside), 0);
}

// A 1-bit page of `resolution` dots per inch across and down.
VXHGLOBAL dibAt(const Bits& page, VxSize resolution) {
  VXHGLOBAL dib = dibOf(page);
  auto* header = static_cast<VxBitmapInfoHeader*>(vxGlobalLock(dib));
  header->biXPelsPerMeter = static_cast<int32_t>(resolution.cx * 39.3701 + 0.5);
  header->biYPelsPerMeter = static_cast<int32_t>(resolution.cy * 39.3701 + 0.5);
  vxGlobalUnlock(dib);
  return dib;
}

// A white fax page of 204 x 98 pixels at 204 x 98 dots per inch is an inch
// square: fitted to A4's width it fills 2480 x 2480 printer pixels, turned
// or not, and the overlays drawn while it prints land on its pixels.
TEST_F(Engine, PrintsAFaxPageInItsProportionsWithTheOverlays) {
  vexo::test::PrintService service;
  ASSERT_SERVICE(service);
  ObjectRecord* overlay = vxNewObject(&error, "Overlay");
  ObjectRecord* printing = vxNewObject(&error, "PrintOverlay");
  vxAddNotification(&error, engine, "OnPaint", overlay, "onPaint", 0);
  vxAddNotification(&error, engine, "OnBeginPrint", printing, "onBeginPrint", 0);
  vxAddNotification(&error, engine, "OnEndPrint", printing, "onEndPrint", 0);
  Bits fax{204, 98, std::vector<bool>(204 * 98)};
  vxSendMeth(&error, engine, "showDIB", dibAt(fax, VxSize{204, 98}));
  constexpr double kInch = 2480;        // printer pixels
  constexpr unsigned kA4Height = 3508;  // pixels, not a message id
  constexpr uint32_t kGrey = 0x808080, kWhite = 0xFFFFFF;
  int job = 0;
  for (int rotation : {0, 90, 180, 270}) {
    vxSendMeth(&error, engine, "storeProperty", "Rotation", rotation);
    ASSERT_EQ(vxSendMeth(&error, engine, "printImage", 0), 1) << rotation;
    vexo::test::PrintedPage page = vexo::test::decodePrintedPage(service.jobDocument(++job));
    ASSERT_EQ(page.width, 2480u);
    ASSERT_EQ(page.height, kA4Height);
    // The printer pixel of a page point, the page an inch square turned
    // clockwise.
    auto printed = [&](double x, double y) {
      double u = x / 204, v = y / 98, across = u, down = v;
      if (rotation == 90) across = 1 - v, down = u;
      if (rotation == 180) across = 1 - u, down = 1 - v;
      if (rotation == 270) across = v, down = 1 - u;
      return page.at(static_cast<unsigned>(across * kInch), static_cast<unsigned>(down * kInch));
    };
    EXPECT_EQ(printed(0.5, 0.5), 0u) << rotation;    // "OnPaint"
    EXPECT_EQ(printed(105, 45), 0u) << rotation;     // "OnEndPrint"
    EXPECT_EQ(printed(95, 45), kWhite) << rotation;  // the page
    EXPECT_EQ(printed(105, 55), kWhite) << rotation;
    EXPECT_EQ(page.at(1240, 3000), kGrey)
        << rotation;  // "OnBeginPrint", the clip keeping the rest off
    unsigned right = 0, bottom = 0;
    for (unsigned x = 0; x < page.width; ++x)
      if (page.at(x, 1240) != kGrey) right = x + 1;
    for (unsigned y = 0; y < page.height; ++y)
      if (page.at(1240, y) != kGrey) bottom = y + 1;
    EXPECT_NEAR(static_cast<double>(bottom) / right, 1.0, 0.01)
        << rotation << ": " << right << " x " << bottom;
  }
  vxDelObject(nullptr, overlay);
  vxDelObject(nullptr, printing);
  EXPECT_EQ(error, nullptr);
}

// A queue whose default medium is Letter prints on Letter; a bilevel page
// shrunk to it averages its pixels (a one-pixel checkerboard halved is
// grey), not only with ScaleToGray.
TEST_F(Engine, PrintsOnTheQueuesPaperAndAveragesAShrunkBilevelPage) {
  vexo::test::PrintService service("na_letter_8.5x11in");
  ASSERT_SERVICE(service);
  Bits checkers{5100, 16, std::vector<bool>(5100 * 16)};
  for (int32_t y = 0; y < checkers.height; ++y)
    for (int32_t x = 0; x < checkers.width; ++x)
      checkers.black[static_cast<size_t>(y) * checkers.width + x] = (x + y) % 2;
  vxSendMeth(&error, engine, "showDIB", dibOf(checkers));
  ASSERT_EQ(vxSendMeth(&error, engine, "printImage", 0), 1);
  vexo::test::PrintedPage page = vexo::test::decodePrintedPage(service.jobDocument(1));
  ASSERT_EQ(page.width, 2550u);
  ASSERT_EQ(page.height, 3300u);
  for (unsigned x : {0u, 1u, 1000u, 2549u})
    for (unsigned y : {0u, 7u})
      EXPECT_NEAR(static_cast<int>(page.at(x, y) & 0xFF), 128, 1) << x << "," << y;
  EXPECT_EQ(page.at(100, 8), 0xFFFFFFu);  // below the page: paper
  EXPECT_EQ(error, nullptr);
}

TEST_F(Engine, PrintingWithoutAPrinterOrAPageIsAnInputError) {
  vexo::test::useNoPrintService();
  EXPECT_EQ(vxSendMeth(&error, engine, "printImage", 0), 0);
  EXPECT_EQ(vexo::test::codeOf(error), VX_MSG_INVALID_INPUT);
}

}  // namespace
