// DispTM: the paint sequence through the cache DC and its listeners, the
// rotation mapping, invalidation, keyboard messages, bitmap capture and the
// abstract operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vexo/gdi.h>
#include <vexo/messages.h>
#include <vexo/surface.h>

#include "printing/print_service.h"
#include "support/kernel_fixture.h"

namespace {

// What the listeners saw.
struct Seen {
  // Filled by onFCPaint, paintPrime and onPaint in the order they run, so one vector shows both
  // which steps happened and their sequence. onMessage leaves it alone.
  std::vector<std::string> calls;
  // Copied out of the DC while onFCPaint runs, because the fixture's paint() releases that DC
  // before the test can look at it.
  VxPoint viewportOrg{}, windowOrg{};
  VxSize viewportExt{}, windowExt{};
  // 0 lets the paint sequence go on after onFCPaint; 101 ends it there.
  VXWORD fcPaintAnswer = 0;
  // With 100 the key handler answers 1; with 101 the key and focus handlers answer 0.
  VXWORD keyAnswer = 100;
  // Holds the last onMessage call only, without its first two arguments.
  std::vector<VXWORD> keyArgs;
};
// Global because the listener methods get no pointer to the fixture. It outlives each test, so
// SetUp has to reset it.
Seen seen;

// A display engine for tests: paintPrime paints the exposed rectangle of
// the cache grey, translateRect maps one to one.
ClassRecord* implTestDisp = nullptr;
// vxArg hands out the arguments one by one in call order, so even the unused first one must be
// read to reach the cache DC and the rectangle. The fill goes to the cache; the pixel checks then
// show that DispTM carried it on to the window.
VX_METHOD(TestDisp, paintPrime, void) {
  vxArg(args);
  void* cache = reinterpret_cast<void*>(vxArg(args));
  auto* rect = reinterpret_cast<const VxRect*>(vxArg(args));
  seen.calls.push_back("paintPrime");
  void* grey = vxCreateSolidBrush(0x00808080);
  vxFillRect(cache, rect, grey);
  vxDeleteObject(grey);
  return 1;
}
// The first argument, the direction in the engine's version, is skipped: a one-to-one mapping is
// the same copy both ways.
VX_METHOD(TestDisp, translateRect, void) {
  vxArg(args);
  auto* from = reinterpret_cast<const VxRect*>(vxArg(args));
  auto* to = reinterpret_cast<VxRect*>(vxArg(args));
  *to = *from;
  return 1;
}
VX_METHOD_TABLE(testDispMethods, {"paintPrime", 0, 3}, {"translateRect", 0, 3});
// With DispTM as parent, everything but the two methods above is inherited, so the tests exercise
// DispTM's own paint, invalidation and message code.
VX_REGISTER(TestDisp) {
  return vx::registerClass(&implTestDisp, "TestDisp", "DispTM", 0, &testDispMethods, nullptr);
}

ClassRecord* implListener = nullptr;
// Records the mapping already set on the DC when the first listener is called, before paintPrime
// has run. Its return value steers the rest of the sequence.
VX_METHOD(Listener, onFCPaint, void) {
  vxArg(args);
  vxArg(args);
  void* dc = reinterpret_cast<void*>(vxArg(args));
  seen.calls.push_back("OnFCPaint");
  vxGetViewportOrgEx(dc, &seen.viewportOrg);
  vxGetWindowOrgEx(dc, &seen.windowOrg);
  vxGetViewportExtEx(dc, &seen.viewportExt);
  vxGetWindowExtEx(dc, &seen.windowExt);
  return seen.fcPaintAnswer;
}
VX_METHOD(Listener, onPaint, void) {
  vxArg(args);
  vxArg(args);
  void* cache = reinterpret_cast<void*>(vxArg(args));
  seen.calls.push_back("OnPaint");
  // An overlay in image coordinates: its top-left pixel, black.
  VxRect dot{0, 0, 1, 1};
  // The rectangle is in logical units, so the mapping on the DC decides how many window pixels it
  // covers. The stock brush is not deleted, unlike the brush paintPrime creates.
  vxFillRect(cache, &dot, vxGetStockObject(VX_BLACK_BRUSH));
  return 0;
}
// Takes however many arguments the event carries: five for a key, two for gaining the focus, one
// for losing it. It also serves as the "OnStore" listener in the printer test.
VX_METHOD(Listener, onMessage, void) {
  vxArg(args);
  vxArg(args);
  // Without this, arguments of an earlier event would stay in front of the new ones and the exact
  // comparisons would fail.
  seen.keyArgs.clear();
  while (vxArgsLeft(args)) seen.keyArgs.push_back(vxArg(args));
  return seen.keyAnswer;
}
VX_METHOD_TABLE(listenerMethods, {"onFCPaint", 0, 0}, {"onMessage", 0, 0}, {"onPaint", 0, 0});
VX_REGISTER(Listener) {
  return vx::registerClass(&implListener, "Listener", "Object", 0, &listenerMethods, nullptr);
}

// Owns a 400 x 200 window, a TestDisp and a Listener for each test. The window is not attached to
// the display here: tests that need it send "setHWND" themselves, which leaves room to check the
// behaviour without a window.
class DispTMTest : public vexo::test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Restores the default answers too, so a 101 set by one test cannot stop painting in the next.
    seen = Seen{};
    window = vxHostCreateWindow(400, 200);
    display = vxNewObject(&error, "TestDisp", nullptr);
    listener = vxNewObject(&error, "Listener");
    ASSERT_NE(display, nullptr);
  }
  // Undoes SetUp with the display first, since it may still hold the window handle and
  // notifications aimed at the listener. The base class comes last.
  void TearDown() override {
    vxDelObject(nullptr, display);
    vxDelObject(nullptr, listener);
    vxHostDestroyWindow(window);
    KernelTest::TearDown();
  }
  void listen(const char* event, const char* method) {
    vxAddNotification(&error, display, event, listener, method, 0);
  }
  // Sends one "paint" with a window DC held just for that call. The listeners run inside it, so
  // `seen` is complete when it returns. The result is the display's own answer: 1 for painted, 0
  // for refused.
  VXWORD paint(VxRect rect) {
    void* dc = vxHostGetDC(window);
    VXWORD answer = vxSendMeth(&error, display, "paint", window, dc, &rect);
    vxHostReleaseDC(window, dc);
    return answer;
  }
  void store(const char* name, VXWORD value) {
    vxSendMeth(&error, display, "storeProperty", name, value);
  }
  // Returns the property object itself, for messages such as "addEntry" or "setRegion";
  // "fetchProperty" gives the value instead.
  ObjectRecord* property(const char* name) {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, display, "findPropertyByName", name));
  }

  void* window = nullptr;
  ObjectRecord* display = nullptr;
  ObjectRecord* listener = nullptr;
};

TEST_F(DispTMTest, PaintRunsOnlyWithAutoRefreshOrAForcedRepaint) {
  vxSendMeth(&error, display, "setHWND", window);
  // AutoRefresh is still off and no repaint is forced, so the call is refused before paintPrime is
  // reached.
  EXPECT_EQ(paint(VxRect{0, 0, 10, 10}), 0);
  EXPECT_TRUE(seen.calls.empty());
  vxSendMeth(&error, display, "setForceRepaint", 1);
  EXPECT_EQ(paint(VxRect{0, 0, 10, 10}), 1);
  // The forced repaint is good for one paint: painting clears the flag.
  EXPECT_EQ(vxSendMeth(&error, display, "getForceRepaint"), 0);
  EXPECT_EQ(vxHostWindowPixel(window, 5, 5), 0x00808080u);
  // Right and bottom are exclusive: the rectangle 0..10 covers pixels 0 to 9, so (10, 10) keeps
  // the window's white.
  EXPECT_EQ(vxHostWindowPixel(window, 10, 10), 0x00FFFFFFu);  // outside the exposed rectangle

  vxSendMeth(&error, display, "setPropertyDefaults");  // AutoRefresh on
  // The forced flag was used up above, so this paint succeeds through AutoRefresh alone.
  EXPECT_EQ(paint(VxRect{20, 0, 30, 10}), 1);
  EXPECT_EQ(vxHostWindowPixel(window, 25, 5), 0x00808080u);
  EXPECT_EQ(error, nullptr);

  void* dc = vxHostGetDC(window);
  VxRect rect{0, 0, 1, 1};
  vxSendMeth(&error, display, "setForceRepaint", 1);
  EXPECT_EQ(vxSendMeth(&error, display, "paint", window, dc, nullptr), 0);
  EXPECT_EQ(vexo::test::codeOf(error), VX_MSG_INVALID_INPUT);
  // A paint that fails on its input uses up the forced repaint as well.
  EXPECT_EQ(vxSendMeth(&error, display, "getForceRepaint"), 0);
  // Emptied so that the next code read belongs to the null window and not to the null rectangle.
  vexo::test::clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, display, "paint", nullptr, dc, &rect), 0);
  EXPECT_EQ(vexo::test::codeOf(error), VX_MSG_INVALID_INPUT);
  vxHostReleaseDC(window, dc);
}

TEST_F(DispTMTest, ListenersPaintUnderTheRotationMapping) {
  // The 90-degree case: D = (0, 0, 100, 200), Q = (0, 0, 400, 200), W = 100, H = 200.
  ObjectRecord* rotation = property("Rotation");
  for (VXWORD degrees : {0, 90, 180, 270})
    vxSendMeth(&error, rotation, "addEntry", degrees, "degrees", 0);
  vxSendMeth(&error, rotation, "storeData", 90);
  // The region has the size of the image, so the whole page is shown and fills the window when
  // turned.
  vxSendMeth(&error, property("DisplayRegion"), "setRegion", 0, 0, 100, 200);
  store("ImageWidth", 100);
  store("ImageHeight", 200);
  vxSendMeth(&error, display, "setHWND", window);
  // Needed for AutoRefresh, without which paint would answer 0. The mapping checked below shows
  // that the rotation and sizes stored before survive it.
  vxSendMeth(&error, display, "setPropertyDefaults");
  listen("OnFCPaint", "onFCPaint");
  listen("OnPaint", "onPaint");
  EXPECT_EQ(paint(VxRect{0, 0, 400, 200}), 1);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"OnFCPaint", "paintPrime", "OnPaint"}));
  // Window x is 400 + x * (-400 / 200) = 400 - 2x and window y is y * (200 / 100) = 2y. The
  // logical square (0, 0)-(1, 1) therefore covers window columns 398 and 399 and rows 0 and 1.
  EXPECT_EQ(seen.viewportOrg.x, 400);
  EXPECT_EQ(seen.viewportOrg.y, 0);
  EXPECT_EQ(seen.windowOrg.x, 0);
  // The extents are swapped against the 100 x 200 image: at 90 degrees logical x runs along the
  // image's height.
  EXPECT_EQ(seen.windowExt.cx, 200);
  EXPECT_EQ(seen.windowExt.cy, 100);
  EXPECT_EQ(seen.viewportExt.cx, -400);
  EXPECT_EQ(seen.viewportExt.cy, 200);
  // The overlay's image pixel (0, 0) lands in the top-right corner, two by two.
  EXPECT_EQ(vxHostWindowPixel(window, 399, 0), 0u);
  EXPECT_EQ(vxHostWindowPixel(window, 398, 1), 0u);
  // The first column left of the doubled pixel still shows paintPrime's grey, so the overlay is
  // exactly two wide.
  EXPECT_EQ(vxHostWindowPixel(window, 397, 0), 0x00808080u);
  EXPECT_EQ(vxHostWindowPixel(window, 0, 0), 0x00808080u);

  // A listener that paints everything stops the sequence.
  seen.calls.clear();
  seen.fcPaintAnswer = 101;
  // The answer is still 1 although paintPrime never ran: a listener that did the painting counts
  // as success.
  EXPECT_EQ(paint(VxRect{0, 0, 10, 10}), 1);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"OnFCPaint"}));
  EXPECT_EQ(error, nullptr);
}

TEST_F(DispTMTest, KeyboardMessagesReachListenersOnlyWithAnImage) {
  listen("OnProcessWindowMsg", "onMessage");
  vxSendMeth(&error, display, "setHWND", window);
  // No image size is stored yet, so the message is answered with 1 and no listener hears of it.
  EXPECT_EQ(vxSendMeth(&error, display, "processWM_KEYDOWN", 65, 1, 2), 1);
  EXPECT_TRUE(seen.keyArgs.empty());
  // A width alone is enough to count as having an image; no pixels are loaded.
  store("ImageWidth", 10);
  EXPECT_EQ(vxSendMeth(&error, display, "processWM_KEYDOWN", 65, 1, 2), 1);
  // The message's own number comes first, then the window, then the three arguments unchanged.
  EXPECT_EQ(seen.keyArgs, (std::vector<VXWORD>{106, reinterpret_cast<VXWORD>(window), 65, 1, 2}));
  seen.keyAnswer = 101;
  // The listener's 101 turns into 0 here, where 100 gave 1 above.
  EXPECT_EQ(vxSendMeth(&error, display, "processWM_CHAR", 97, 0, 0), 0);
  EXPECT_EQ(seen.keyArgs[0], 107);
  EXPECT_EQ(vxSendMeth(&error, display, "processWM_SETFOCUS"), 0);
  EXPECT_EQ(seen.keyArgs, (std::vector<VXWORD>{109, reinterpret_cast<VXWORD>(window)}));
  EXPECT_EQ(vxSendMeth(&error, display, "processWM_KILLFOCUS"), 0);
  // Losing the focus passes its number alone, without the window handle that gaining it carries.
  EXPECT_EQ(seen.keyArgs, (std::vector<VXWORD>{110}));
  // The general entry point returns the listener's 101 as it is, not converted to 0 as in the
  // handlers above.
  EXPECT_EQ(vxSendMeth(&error, display, "processWindowMessage", 1, 2, 3, 4), 101);
}

TEST_F(DispTMTest, RectanglesAreNormalisedAndInvalidatedWithinTheClientArea) {
  VxRect rect{10, 20, 5, 8};
  // Works in place by swapping the sides that are out of order: left/right 10, 5 become 5, 10 and
  // top/bottom 20, 8 become 8, 20.
  EXPECT_EQ(vxSendMeth(&error, display, "normalizeRect", &rect), 1);
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.top, 8);
  EXPECT_EQ(rect.right, 10);
  EXPECT_EQ(rect.bottom, 20);
  EXPECT_EQ(vxSendMeth(&error, display, "normalizeRect", nullptr), 0);

  EXPECT_EQ(vxSendMeth(&error, display, "invalidateRect", &rect, 0), 0);  // no window yet
  vxSendMeth(&error, display, "setHWND", window);
  // Both inverted and partly outside: put in order it is (390, 190, 450, 250), and cut to the 400
  // x 200 client area it leaves (390, 190, 400, 200).
  VxRect over{450, 250, 390, 190};
  EXPECT_EQ(vxSendMeth(&error, display, "invalidateRect", &over, 1), 1);
  int32_t update[4] = {};
  EXPECT_EQ(vxHostWindowUpdateRect(window, update, 1), 1);
  EXPECT_EQ(std::vector<int32_t>(update, update + 4), (std::vector<int32_t>{390, 190, 400, 200}));
  float aspect =
      *reinterpret_cast<float*>(vxSendMeth(&error, display, "fetchProperty", "RBandAspect"));
  // The window's height over its width, 200 / 400. The property's value comes back as a pointer to
  // the float, hence the cast and dereference above.
  EXPECT_FLOAT_EQ(aspect, 0.5f);
  // The cache DC exists although nothing has been painted in this test.
  EXPECT_NE(vxSendMeth(&error, display, "getCacheDC"), 0);

  EXPECT_EQ(vxHostWindowAcceptsFiles(window), 0);
  // Storing the property takes effect on the attached window at once, with no further call.
  store("AcceptDragFiles", 1);
  EXPECT_EQ(vxHostWindowAcceptsFiles(window), 1);
}

TEST_F(DispTMTest, ABitmapBecomesADIBOfTheRoundedBitCount) {
  // A 16-bit bitmap of 3 x 2 pixels, all of one colour.
  const uint16_t pixels[2][3] = {{0x7C00, 0x7C00, 0x7C00},
                                 {0x7C00, 0x7C00, 0x7C00}};  // red, 5-5-5, even lines
  // Each source line is three 16-bit pixels, 6 bytes, so it needs no padding to an even length.
  void* bitmap = vxCreateBitmap(3, 2, 1, 16, pixels);
  void* screen = vxHostGetDC(window);
  void* dc = vxCreateCompatibleDC(screen);
  auto block =
      reinterpret_cast<VXHGLOBAL>(vxSendMeth(&error, display, "BitmapToDIB", dc, bitmap, 200, 200));
  ASSERT_NE(block, nullptr);
  auto* dib = static_cast<uint8_t*>(vxGlobalLock(block));
  VxBitmapInfoHeader header;
  std::memcpy(&header, dib, sizeof(header));
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biWidth, 3);
  EXPECT_EQ(header.biHeight, 2);
  // A line of 3 pixels takes 9 bytes, padded to 12 for DIB alignment; two lines make 24.
  EXPECT_EQ(header.biSizeImage, 24u);
  // Resolution by the rule of every DIB exchange: 200 dpi is 7874 per metre.
  EXPECT_EQ(header.biXPelsPerMeter, 7874);
  // A 24-bit DIB has no colour table, so pixels start right after the 40-byte header, in the order
  // blue, green, red. The full 5-bit red of 0x7C00 widens to 0xFF.
  EXPECT_EQ(dib[40 + 2], 0xFF);  // the first pixel's red, after the header
  EXPECT_EQ(dib[40], 0x00);
  vxGlobalUnlock(block);
  // The caller owns the block that BitmapToDIB returns.
  vxGlobalFree(block);
  // A missing bitmap gives 0 without recording an error, as the check at the end of the test
  // confirms.
  EXPECT_EQ(vxSendMeth(&error, display, "BitmapToDIB", dc, nullptr, 200, 200), 0);
  auto* image = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(&error, display, "getRawImageFromHDC", dc, bitmap, 0, 0, 200, 300));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(vxSendMeth(&error, image, "getImageWidth"), 3);
  // The two different resolutions would reveal a swap of the across and down values.
  EXPECT_EQ(vxSendMeth(&error, image, "getXResolution"), 200);
  EXPECT_EQ(vxSendMeth(&error, image, "getYResolution"), 300);
  EXPECT_EQ(vxSendMeth(&error, image, "getBitsPerPixel"), 24);
  vxDelObject(nullptr, image);
  EXPECT_NE(vxGetCurrentBitmap(dc), nullptr);  // the selection is restored
  vxDeleteDC(dc);
  vxHostReleaseDC(window, screen);
  // Neither capture took ownership of the bitmap: it is still the test's to delete.
  EXPECT_EQ(vxDeleteObject(bitmap), 1);
  EXPECT_EQ(error, nullptr);
}

// Persistence and a widget's property list walk the properties in the order
// they were made.
TEST_F(DispTMTest, PropertiesAreMadeInTheirTablesOrder) {
  auto* properties = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, display, "getProperties"));
  ASSERT_NE(properties, nullptr);
  std::vector<std::string> names;
  for (VXWORD i = 0, n = vxSendMeth(&error, properties, "getPropCount"); i < n; ++i) {
    auto* property =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, properties, "getProperty", i));
    names.emplace_back(reinterpret_cast<const char*>(vxSendMeth(&error, property, "getName")));
  }
  // The order is part of the contract, so a property added to DispTM needs its entry here at the
  // same position as in the table.
  const std::vector<std::string> expected = {"ImageDataSource",
                                             "PrintTargetLeft",
                                             "PrintTargetTop",
                                             "PrintTargetRight",
                                             "PrintTargetBottom",
                                             "PrintPageWidth",
                                             "PrintPageHeight",
                                             "Rotation",
                                             "Invert",
                                             "ZoomRegion",
                                             "DisplayRegion",
                                             "DisplayMode",
                                             "FireGUIEvents",
                                             "AcceptDragFiles",
                                             "ImageDisplaySource",
                                             "SidebandData",
                                             "ImageType",
                                             "ScaleToGray",
                                             "ScaleToGrayLevel",
                                             "ScaleQuality",
                                             "PrinterDevice",
                                             "PrinterDriver",
                                             "PrinterPort",
                                             "PrinterDC",
                                             "WorkingRegion",
                                             "RegionList",
                                             "WorkingRegionStyle",
                                             "ScrollBars",
                                             "LeftButtonOption",
                                             "RightButtonOption",
                                             "LeftMouseBoxStyle",
                                             "RightMouseBoxStyle",
                                             "ColorReductionType",
                                             "ColorScalingMethod",
                                             "ColorPaletteType",
                                             "ZoomPercent",
                                             "BackColor",
                                             "ThumbnailByteSize",
                                             "ZoomRatio",
                                             "ZoomInOutChange",
                                             "ImageWidth",
                                             "ImageHeight",
                                             "ImageXResolution",
                                             "ImageYResolution",
                                             "ImageBitsPerSample",
                                             "ImageSamplesPerPixel",
                                             "AutoRefresh",
                                             "RBandAspect",
                                             "UsePrintAccel",
                                             "ZoomPercentToImage"};
  // The component's own properties (of TM and above) come first.
  ASSERT_GE(names.size(), expected.size());
  // Compares only the tail, so properties added further up the hierarchy do not disturb the test.
  // The size check before it keeps the start iterator inside `names`.
  EXPECT_EQ(
      std::vector<std::string>(names.end() - static_cast<ptrdiff_t>(expected.size()), names.end()),
      expected);
  auto* regions = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(&error, display, "findPropertyByName", "RegionList"));
  ASSERT_NE(regions, nullptr);
  EXPECT_EQ(vxSendMeth(&error, regions, "getPropCount"), 1);
  // The region list holds the very object that is also found by name on the display, not a copy,
  // so the pointers are compared.
  EXPECT_EQ(vxSendMeth(&error, regions, "getProperty", 0),
            reinterpret_cast<VXWORD>(property("WorkingRegion")));
  EXPECT_EQ(error, nullptr);
}

TEST_F(DispTMTest, TheAbstractOperationsNameThemselves) {
  // A plain DispTM, since TestDisp overrides two of the three operations tested.
  ObjectRecord* bare = vxNewObject(&error, "DispTM", nullptr);
  ASSERT_NE(bare, nullptr);
  struct Case {
    const char* method;
    int args;
  };
  for (Case c : {Case{"paintPrime", 3}, Case{"translateRect", 3}, Case{"print", 2}}) {
    VxRect rect{};
    // `args` picks the call shape, as the number of variadic arguments has to match what the
    // method reads.
    EXPECT_EQ(c.args == 3 ? vxSendMeth(&error, bare, c.method, 0, &rect, &rect)
                          : vxSendMeth(&error, bare, c.method, 0, 0),
              0);
    EXPECT_EQ(vexo::test::codeOf(error), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN) << c.method;
    // Each round must start without an error, or a method that reported nothing would pass on the
    // code left by the one before.
    vexo::test::clearErrors(error);
  }
  // These two are not abstract: they have default answers, 1 and 0, that a derived class may keep.
  EXPECT_EQ(vxSendMeth(&error, bare, "paintDone", 0, 0, 0), 1);
  EXPECT_EQ(vxSendMeth(&error, bare, "isFeatureAvailable", 1), 0);
  EXPECT_EQ(vxSendMeth(&error, bare, "printImage", 5), 0);
  EXPECT_EQ(vexo::test::codeOf(error), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  vexo::test::clearErrors(error);
  // The third argument is the only zero among the five and is what gets the call rejected.
  EXPECT_EQ(vxSendMeth(&error, bare, "notifyOnBeginPrint", 1, 2, 0, 4, 5), 0);
  EXPECT_EQ(vexo::test::codeOf(error), VX_MSG_INVALID_INPUT);
  vexo::test::clearErrors(error);
  vxDelObject(nullptr, bare);
}

TEST_F(DispTMTest, WithoutAPrintServiceThePrinterPropertiesStayEmpty) {
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  // The printer object is made even when no print service can be reached.
  EXPECT_NE(vxSendMeth(&error, display, "getWinPrinterObject"), 0);
  vxSendMeth(&error, display, "updatePrinterProps");
  auto* device =
      reinterpret_cast<const char*>(vxSendMeth(&error, display, "fetchProperty", "PrinterDevice"));
  ASSERT_NE(device, nullptr);
  // Without a printer the name is an empty string, not null, so callers can read it unchecked.
  EXPECT_STREQ(device, "");
  EXPECT_EQ(vxSendMeth(&error, display, "fetchProperty", "PrinterDC"), 0);
  // Finding no printer is a normal state when updating the properties, not an error.
  EXPECT_EQ(error, nullptr);
}

}  // namespace

namespace {
TEST_F(DispTMTest, ThePrinterPropertiesMirrorThePrinterQuietly) {
  vexo::test::PrintService service;
  ASSERT_SERVICE(service);
  auto* device = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(&error, display, "findPropertyByName", "PrinterDevice"));
  ASSERT_NE(device, nullptr);
  // Registered on the property object, not on the display, since "OnStore" is the property's own
  // event.
  vxAddNotification(&error, device, "OnStore", listener, "onMessage", 0);
  // A marker no event could leave behind: onMessage clears the vector first, so even a call
  // without further arguments would remove the -1.
  seen.keyArgs = {-1};
  // Asking for the printer object is what fills the printer properties read below; there is no
  // separate update call.
  auto* printer =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, display, "getWinPrinterObject"));
  ASSERT_NE(printer, nullptr);
  EXPECT_STREQ(
      reinterpret_cast<const char*>(vxSendMeth(&error, display, "fetchProperty", "PrinterDevice")),
      "vexo-test");
  EXPECT_STREQ(
      reinterpret_cast<const char*>(vxSendMeth(&error, display, "fetchProperty", "PrinterDriver")),
      "CUPS");
  // A4 is 210 mm wide: 210 / 25.4 * 300 dpi gives 2480 whole pixels.
  EXPECT_EQ(vxSendMeth(&error, display, "fetchProperty", "PrintPageWidth"), 2480);
  EXPECT_NE(vxSendMeth(&error, display, "fetchProperty", "PrinterDC"), 0);
  EXPECT_EQ(seen.keyArgs, (std::vector<VXWORD>{-1}));  // no OnStore reached a listener

  // A store of its own hands the new device to the printer.
  vxSendMeth(&error, display, "storeProperty", "PrinterDevice", "second");
  char names[3][64] = {};
  // Asks the printer object itself, not the property, to prove that the stored name travelled on
  // to it. The device name comes back in the first buffer.
  vxSendMeth(&error, printer, "getDeviceNames", names[0], 64, names[1], 64, names[2], 64);
  EXPECT_STREQ(names[0], "second");
  EXPECT_EQ(error, nullptr);
}
}  // namespace
