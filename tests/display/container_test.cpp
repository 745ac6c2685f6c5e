// The display engine as a container uses it: behind its personality module,
// every change stored through the personality, every mouse message sent
// through it, and the window painted only where the display invalidated it.
// After each step the painted pixels are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <vexo/gdi.h>
#include <vexo/globalmem.h>
#include <vexo/messages.h>
#include <vexo/properties.h>
#include <vexo/surface.h>

#include "display/pages.h"
#include "support/kernel_fixture.h"

namespace {
using namespace vexo::test::pages;

constexpr int32_t kSide = 48;
constexpr uint32_t kBack = 0x00404040;
enum : VXWORD {
  kMouseMove = 0x200,
  kLeftDown = 0x201,
  kLeftUp = 0x202,
  kRightDown = 0x204,
  kRightUp = 0x205,
  kWheel = 0x20A,
  kHorizontalScroll = 0x114
};
enum : VXWORD { kZoomIn = 1, kZoomToRectangle = 3, kSelectRegion = 4, kPan = 5 };

struct Events {
  std::vector<int32_t> ids;
};

int32_t onEvent(VXWORD control, int32_t id, ArgList*) noexcept {
  reinterpret_cast<Events*>(control)->ids.push_back(id);
  return 0;
}

class Container : public vexo::test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    window = vxHostCreateWindow(kSide, kSide);
    pm = vxNewObject(&error, "OCXPO");
    ASSERT_NE(pm, nullptr);
    vxSendMeth(&error, pm, "storeControl", reinterpret_cast<VXWORD>(&events));
    vxSendMeth(&error, pm, "registerEventDispatch", reinterpret_cast<VXWORD>(&onEvent));
    vxSendMeth(&error, pm, "setTMName", "DispEngine");
    vxSendMeth(&error, pm, "setHWND", window);
    engine = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, pm, "activate"));
    ASSERT_NE(engine, nullptr) << "the engine library did not load";
    store("BackColor", kBack);
  }
  void TearDown() override {
    vxDelObject(nullptr, pm);
    vxHostDestroyWindow(window);
    KernelTest::TearDown();
  }
  void store(const char* name, VXWORD value, VXWORD type = UNIPROP_INT) {
    vxSendMeth(&error, pm, "storeProperty", name, value, type);
  }
  void storeReal(const char* name, float value) {
    vxSendMeth(&error, pm, "storeProperty", name, reinterpret_cast<VXWORD>(&value), UNIPROP_REAL);
  }
  void storeRegion(const char* name, VxRect rect) {
    vxSendMeth(&error, pm, "storeProperty", name, reinterpret_cast<VXWORD>(&rect), UNIPROP_EMPTY);
  }
  float fetchReal(const char* name) {
    auto* value = reinterpret_cast<const float*>(vxSendMeth(&error, pm, "fetchProperty", name));
    return value ? *value : -1.0f;
  }
  VxRect fetchRegion(const char* name) {
    auto* rect = reinterpret_cast<const VxRect*>(vxSendMeth(&error, pm, "fetchProperty", name));
    return rect ? *rect : VxRect{-1, -1, -1, -1};
  }
  // The container's paint loop: what awaits painting is painted; the
  // number of paints (a display that invalidates while it paints would not
  // stop).
  int repaint() {
    int paints = 0;
    int32_t update[4];
    while (paints < 8 && vxHostWindowUpdateRect(window, update, 1)) {
      VxRect rect{update[0], update[1], update[2], update[3]};
      void* dc = vxHostGetDC(window);
      vxSendMeth(&error, pm, "paint", window, dc, &rect);
      vxHostReleaseDC(window, dc);
      ++paints;
    }
    return paints;
  }
  // A mouse message as a container sends it: buttons held, then the point.
  VXWORD mouse(VXWORD message, VXWORD keys, int32_t x, int32_t y) {
    VXWORD point = (static_cast<VXWORD>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x);
    return vxSendMeth(&error, pm, "fireMethod", "processWindowMessage", message,
                      reinterpret_cast<VXWORD>(window), keys, point);
  }
  void drag(VXWORD down, VXWORD up, VxPoint from, VxPoint to) {
    mouse(down, 0, from.x, from.y);
    mouse(kMouseMove, 0, (from.x + to.x) / 2, (from.y + to.y) / 2);
    mouse(kMouseMove, 0, to.x, to.y);
    mouse(up, 0, to.x, to.y);
  }
  VXWORD key(VXWORD code) {
    return vxSendMeth(&error, pm, "fireMethod", "processWM_KEYDOWN", code, 1, 0);
  }
  void showPage(VXHGLOBAL dib) {
    vxSendMeth(&error, pm, "fireMethod", "showDIB", dib);
    repaint();
  }
  std::vector<uint8_t> painted() const {
    std::vector<uint8_t> grey(static_cast<size_t>(kSide) * kSide);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        grey[static_cast<size_t>(y) * kSide + x] = vxHostWindowPixel(window, x, y) & 0xFF;
    return grey;
  }

  Events events;
  void* window = nullptr;
  ObjectRecord* pm = nullptr;
  ObjectRecord* engine = nullptr;
};

std::vector<uint8_t> inverted(std::vector<uint8_t> grey, uint8_t back) {
  for (uint8_t& value : grey)
    if (value != back) value = static_cast<uint8_t>(255 - value);
  return grey;
}

// Each store changes the picture, and the next paint of what the display
// invalidated shows it.
TEST_F(Container, EveryStoreThatChangesThePictureShowsAtTheNextPaint) {
  Bits page = pattern(40, 24);
  store("ScaleToGray", 1);
  showPage(dibOf(page));
  ASSERT_EQ(painted(), reference(page, 0, 100, kSide, kSide));
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"ZoomPercent 200", [&] { storeReal("ZoomPercent", 200); },
       reference(page, 0, 200, kSide, kSide)},
      {"Rotation 90", [&] { store("Rotation", 90); }, reference(page, 90, 200, kSide, kSide)},
      {"Invert 1", [&] { store("Invert", 1); },
       inverted(reference(page, 90, 200, kSide, kSide), 0x40)},
      {"ZoomRatio 0.5", [&] { storeReal("ZoomRatio", 0.5f); },
       inverted(reference(page, 90, 50, kSide, kSide), 0x40)},
      {"Invert 0", [&] { store("Invert", 0); }, reference(page, 90, 50, kSide, kSide)},
      {"Rotation 0, DisplayMode Fit to width",
       [&] {
         store("Rotation", 0);
         store("DisplayMode", 2);  // 40 pixels across a 48-pixel window: 120 %, shown here at 100
       },
       {}},
      {"DisplayMode Normal", [&] { store("DisplayMode", 0); },
       reference(page, 0, 50, kSide, kSide)},
      {"ZoomPercent 100", [&] { storeReal("ZoomPercent", 100); },
       reference(page, 0, 100, kSide, kSide)},
  };
  for (const Case& c : cases) {
    c.change();
    int32_t update[4] = {};
    EXPECT_EQ(vxHostWindowUpdateRect(window, update, 0), 1) << c.what << ": nothing to repaint";
    EXPECT_EQ(std::vector<int32_t>(update, update + 4), (std::vector<int32_t>{0, 0, kSide, kSide}))
        << c.what;
    EXPECT_EQ(repaint(), 1) << c.what;
    if (!c.expected.empty()) {
      EXPECT_EQ(painted(), c.expected) << c.what;
    }
  }
  EXPECT_FLOAT_EQ(fetchReal("ZoomRatio"), 1.0f);  // follows ZoomPercent
  EXPECT_EQ(error, nullptr);
}

TEST_F(Container, ScaleToGrayAndBackColorShowToo) {
  Bits page = pattern(40, 24);
  showPage(dibOf(page));
  storeReal("ZoomPercent", 50);
  store("ScaleToGray", 1);
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(painted(), reference(page, 0, 50, kSide, kSide));
  store("ScaleToGray", 0);  // each device pixel takes its box's first pixel
  EXPECT_EQ(repaint(), 1);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(vxHostWindowPixel(window, x, y) & 0xFF, page.at(2 * x, 2 * y) ? 0u : 255u)
          << x << "," << y;
  store("BackColor", 0x000000FF);
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(vxHostWindowPixel(window, 45, 45),
            0x00FF0000u);  // red: a colour reference is blue-first
  EXPECT_EQ(error, nullptr);
}

TEST_F(Container, ADisplayThatRepaintsFiresPaintedOnlyWhenAsked) {
  showPage(dibOf(pattern(40, 24)));
  events.ids.clear();
  store("FireGUIEvents", 1);
  storeReal("ZoomPercent", 200);
  repaint();
  EXPECT_EQ(events.ids, (std::vector<int32_t>{106}));
}

// A 16 x 4 page shrunk to a quarter: device pixel x averages the 4 x 4 box
// holding x black pixels (x of 16 -> a grey of 255 - 255 x / 16).
TEST_F(Container, ShrunkBilevelPagesShowAllGreysUnlessFewerAreChosen) {
  Bits page{16, 4, std::vector<bool>(64)};
  for (int32_t box = 0; box < 4; ++box)
    for (int32_t i = 0; i < 4 * box + 1; ++i)
      page.black[static_cast<size_t>(i / 4 * 16 + box * 4 + i % 4)] = true;
  showPage(dibOf(page));
  store("ScaleToGray", 1);
  storeReal("ZoomPercent", 25);
  auto greys = [&] {
    std::vector<uint32_t> values;
    for (int32_t x = 0; x < 4; ++x) values.push_back(vxHostWindowPixel(window, x, 0) & 0xFF);
    return values;
  };
  repaint();
  // 1, 5, 9 and 13 black of 16.
  EXPECT_EQ(greys(), (std::vector<uint32_t>{239, 175, 112, 48}));
  struct Case {
    VXWORD level;
    std::vector<uint32_t> expected;
  };
  for (const Case& c : {Case{2, {255, 255, 0, 0}}, Case{4, {255, 170, 85, 85}},
                        Case{16, {238, 170, 119, 51}}, Case{0, {239, 175, 112, 48}}}) {
    store("ScaleToGrayLevel", c.level);
    EXPECT_EQ(repaint(), 1) << c.level;
    EXPECT_EQ(greys(), c.expected) << "level " << c.level;
  }
  EXPECT_EQ(error, nullptr);
}

// A 24-bit page of one colour, as stored, in grey, in black and white.
TEST_F(Container, ImageTypeShowsThePageInColourGreyOrBlackAndWhite) {
  size_t line = (4 * 3 + 3) / 4 * 4;
  VXHGLOBAL block = vxGlobalAlloc(0x42, 40 + line * 4);
  auto* bytes = static_cast<uint8_t*>(vxGlobalLock(block));
  VxBitmapInfoHeader header{40, 4, 4, 1, 24, 0, 0, 0, 0, 0, 0};
  std::memcpy(bytes, &header, sizeof(header));
  for (size_t y = 0; y < 4; ++y)
    for (size_t x = 0; x < 4; ++x) {
      bytes[40 + line * y + 3 * x] = 0x20;      // blue
      bytes[40 + line * y + 3 * x + 1] = 0xC0;  // green
      bytes[40 + line * y + 3 * x + 2] = 0xF0;  // red
    }
  vxGlobalUnlock(block);
  showPage(block);
  EXPECT_EQ(vxHostWindowPixel(window, 1, 1), 0x00F0C020u);
  // 0.299 x 240 + 0.587 x 192 + 0.114 x 32 = 188.
  struct Case {
    VXWORD type;
    uint32_t expected;
  };
  for (Case c : {Case{2, 0x00BCBCBC}, Case{1, 0x00FFFFFF}, Case{0, 0x00F0C020}}) {
    store("ImageType", c.type);
    EXPECT_EQ(repaint(), 1);
    EXPECT_EQ(vxHostWindowPixel(window, 1, 1), c.expected) << "type " << c.type;
    EXPECT_EQ(vxHostWindowPixel(window, 10, 10), kBack) << "type " << c.type;
  }
  EXPECT_EQ(error, nullptr);
}

// A page of 48 by 96 dots per inch on a 96-dpi window: with ZoomPercentToImage
// it shows at its size on paper, twice as wide as its pixels.
TEST_F(Container, ZoomPercentToImageTakesThePagesResolution) {
  Bits page = pattern(20, 20);
  VXHGLOBAL dib = dibOf(page);
  auto* header = static_cast<VxBitmapInfoHeader*>(vxGlobalLock(dib));
  header->biXPelsPerMeter = 1890;  // 48 dpi
  header->biYPelsPerMeter = 3780;  // 96 dpi
  vxGlobalUnlock(dib);
  showPage(dib);
  EXPECT_EQ(vxSendMeth(&error, pm, "fetchProperty", "ImageXResolution"), 48);
  store("ZoomPercentToImage", 1);
  EXPECT_EQ(repaint(), 1);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ASSERT_EQ(vxHostWindowPixel(window, x, y) & 0xFF, page.at(x / 2, y) ? 0u : 255u)
          << x << "," << y;
  EXPECT_EQ(vxHostWindowPixel(window, 10, 30), kBack);
  store("Rotation", 90);  // the turned page is stretched down
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(vxHostWindowPixel(window, 0, 39) & 0xFF, page.at(19, 19) ? 0u : 255u);
  EXPECT_EQ(vxHostWindowPixel(window, 25, 0), kBack);
  EXPECT_EQ(error, nullptr);
}

// The page pixel that device pixel (x, y) shows at a zoom from an origin
// (black 0, white 255), or the background.
uint32_t shownAt(const Bits& page, double scale, VxPoint origin, int32_t x, int32_t y) {
  auto px = static_cast<int32_t>(std::floor(x / scale)) + origin.x;
  auto py = static_cast<int32_t>(std::floor(y / scale)) + origin.y;
  if (px >= page.width || py >= page.height) return kBack & 0xFF;
  return page.at(px, py) ? 0 : 255;
}

TEST_F(Container, TheMouseAndBoxOptionsHaveTheirValues) {
  for (const char* name :
       {"LeftButtonOption", "RightButtonOption", "LeftMouseBoxStyle", "RightMouseBoxStyle",
        "WorkingRegionStyle", "ColorReductionType", "ColorScalingMethod", "ColorPaletteType"}) {
    auto* property =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, pm, "findPropertyByName", name));
    ASSERT_NE(property, nullptr) << name;
    EXPECT_GE(vxSendMeth(&error, property, "getCount"), 2) << name;
    store(name, 1);
    EXPECT_EQ(vxSendMeth(&error, pm, "fetchProperty", name), 1) << name;
    EXPECT_EQ(error, nullptr) << name;
    vexo::test::clearErrors(error);
  }
}

// A 20 x 12 rectangle dragged at 100 % fills the 48-pixel window at 240 %;
// the box is drawn while the button is down.
TEST_F(Container, ADragZoomsToItsRectangle) {
  Bits page = pattern(40, 24);
  showPage(dibOf(page));
  store("LeftButtonOption", kZoomToRectangle);
  mouse(kLeftDown, 1, 4, 2);
  mouse(kMouseMove, 1, 23, 13);
  EXPECT_GE(repaint(), 1);
  // The box's edge inverts the page under it; inside it the page shows.
  EXPECT_EQ(vxHostWindowPixel(window, 4, 8) & 0xFF, 255 - shownAt(page, 1, {0, 0}, 4, 8));
  EXPECT_EQ(vxHostWindowPixel(window, 10, 8) & 0xFF, shownAt(page, 1, {0, 0}, 10, 8));
  mouse(kLeftUp, 0, 23, 13);
  EXPECT_FLOAT_EQ(fetchReal("ZoomPercent"), 240.0f);
  VxRect zoomed = fetchRegion("ZoomRegion");
  EXPECT_EQ(std::vector<int32_t>({zoomed.left, zoomed.top, zoomed.right, zoomed.bottom}),
            (std::vector<int32_t>{4, 2, 24, 14}));
  EXPECT_GE(repaint(), 1);
  // Centred down, but the page's top edge stays at the window's.
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      ASSERT_EQ(vxHostWindowPixel(window, x, y) & 0xFF, shownAt(page, 2.4, {4, 0}, x, y))
          << x << "," << y;
  // A store of ZoomRegion does the same.
  storeRegion("ZoomRegion", VxRect{0, 0, 12, 12});
  EXPECT_GE(repaint(), 1);
  EXPECT_FLOAT_EQ(fetchReal("ZoomPercent"), 400.0f);
  EXPECT_EQ(vxHostWindowPixel(window, 47, 47) & 0xFF, shownAt(page, 4, {0, 0}, 47, 47));
  EXPECT_EQ(error, nullptr);
}

TEST_F(Container, ARightDragSelectsTheWorkingRegionDrawnOverThePage) {
  Bits page = pattern(40, 24);
  showPage(dibOf(page));
  store("RightButtonOption", kSelectRegion);
  drag(kRightDown, kRightUp, {10, 5}, {30, 20});
  VxRect working = fetchRegion("WorkingRegion");
  EXPECT_EQ(std::vector<int32_t>({working.left, working.top, working.right, working.bottom}),
            (std::vector<int32_t>{10, 5, 31, 21}));
  EXPECT_GE(repaint(), 1);
  EXPECT_EQ(vxHostWindowPixel(window, 10, 12) & 0xFF, 255 - shownAt(page, 1, {0, 0}, 10, 12));
  EXPECT_EQ(vxHostWindowPixel(window, 20, 12) & 0xFF, shownAt(page, 1, {0, 0}, 20, 12));
  // It follows the view: at 200 % its left edge is at 20.
  storeReal("ZoomPercent", 200);
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(vxHostWindowPixel(window, 20, 30) & 0xFF, 255 - shownAt(page, 2, {0, 0}, 20, 30));
  store("WorkingRegionStyle", 4);  // hidden
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(vxHostWindowPixel(window, 20, 30) & 0xFF, shownAt(page, 2, {0, 0}, 20, 30));
  // A click clears it.
  mouse(kRightDown, 2, 5, 5);
  mouse(kRightUp, 0, 5, 5);
  working = fetchRegion("WorkingRegion");
  EXPECT_EQ(working.right - working.left, 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(Container, ClicksZoomAtThePointAndDragsPan) {
  Bits page = pattern(40, 24);
  showPage(dibOf(page));
  store("LeftButtonOption", kZoomIn);
  mouse(kLeftDown, 1, 24, 12);
  mouse(kLeftUp, 0, 24, 12);
  EXPECT_FLOAT_EQ(fetchReal("ZoomPercent"), 125.0f);
  repaint();
  // The point stays under the pointer as far as the page's edges allow.
  VxRect shown = fetchRegion("DisplayRegion");
  EXPECT_EQ(shown.left, 2);
  EXPECT_EQ(shown.top, 0);
  store("LeftButtonOption", kPan);
  storeReal("ZoomPercent", 200);
  drag(kLeftDown, kLeftUp, {30, 10}, {20, 10});
  repaint();
  EXPECT_EQ(fetchRegion("DisplayRegion").left, 7);  // 2 + 10 / 2
  for (int32_t x = 0; x < kSide; ++x)
    ASSERT_EQ(vxHostWindowPixel(window, x, 5) & 0xFF, shownAt(page, 2, {7, 0}, x, 5));
  // Out and back within one drag: where it started.
  mouse(kLeftDown, 1, 30, 10);
  mouse(kMouseMove, 1, 20, 10);
  repaint();
  EXPECT_EQ(fetchRegion("DisplayRegion").left, 12);
  mouse(kMouseMove, 1, 30, 10);
  mouse(kLeftUp, 0, 30, 10);
  repaint();
  EXPECT_EQ(fetchRegion("DisplayRegion").left, 7);
  EXPECT_EQ(error, nullptr);
}

// At 200 % the 40 x 24 page is 80 x 48 device pixels in a 48-pixel window:
// it scrolls 16 page pixels across and none down.
TEST_F(Container, ScrollingStopsAtThePagesEdges) {
  Bits page = pattern(40, 24);
  showPage(dibOf(page));
  storeReal("ZoomPercent", 200);
  repaint();
  int32_t range[4] = {};
  EXPECT_EQ(vxHostWindowScrollBar(window, 0, range), 0);  // ScrollBars None: the range only
  EXPECT_EQ(std::vector<int32_t>(range, range + 4), (std::vector<int32_t>{0, 79, 48, 0}));
  for (int i = 0; i < 36; ++i) EXPECT_EQ(key(0x27), 0);  // Right: handled
  repaint();
  EXPECT_EQ(fetchRegion("DisplayRegion").left, 16);
  for (int32_t x = 0; x < kSide; ++x)
    ASSERT_EQ(vxHostWindowPixel(window, x, 3) & 0xFF, shownAt(page, 2, {16, 0}, x, 3)) << x;
  EXPECT_EQ(vxHostWindowPixel(window, 47, 3) & 0xFF,
            page.at(39, 1) ? 0u : 255u);  // the page's last column
  vxHostWindowScrollBar(window, 0, range);
  EXPECT_EQ(range[3], 32);
  struct Case {
    const char* what;
    VXWORD message, wParam;
    int32_t left, top;
  };
  const Case cases[] = {
      {"thumb to 10", kHorizontalScroll, 4 | (10 << 16), 5, 0},
      {"line left", kHorizontalScroll, 0, 0, 0},
      {"page right", kHorizontalScroll, 3, 16, 0},
      {"wheel down (the page fits)", kWheel, static_cast<VXWORD>(uint16_t(-120)) << 16, 16, 0},
      {"shift wheel up", kWheel, (VXWORD{120} << 16) | 4, 0, 0},
      {"shift wheel down", kWheel, (static_cast<VXWORD>(uint16_t(-120)) << 16) | 4, 16, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mouse(c.message, c.wParam, 0, 0), 101) << c.what;
    repaint();
    VxRect shown = fetchRegion("DisplayRegion");
    EXPECT_EQ(shown.left, c.left) << c.what;
    EXPECT_EQ(shown.top, c.top) << c.what;
  }
  store("ScrollBars", 3);
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(vxHostWindowScrollBar(window, 0, range), 1);
  EXPECT_EQ(vxHostWindowScrollBar(window, 1, range), 1);
  EXPECT_EQ(std::vector<int32_t>(range, range + 4), (std::vector<int32_t>{0, 47, 48, 0}));
  // The control key and the wheel zoom at the pointer.
  mouse(kWheel, (VXWORD{120} << 16) | 8, 0, 0);
  EXPECT_FLOAT_EQ(fetchReal("ZoomPercent"), 250.0f);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
