// The display engine as a container uses it: behind its personality module,
// every change stored through the personality, every mouse message sent
// through it, and the window painted only where the display invalidated it.
// After each step the painted pixels are checked.
#include <gtest/gtest.h>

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
  void showPage(VXHGLOBAL dib) {
    vxSendMeth(&error, pm, "fireMethod", "showDIB", dib);
    repaint();
  }
  std::vector<uint8_t> painted() const {
    std::vector<uint8_t> grey(static_cast<size_t>(kSide) * kSide);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) grey[static_cast<size_t>(y) * kSide + x] = vxHostWindowPixel(window, x, y) & 0xFF;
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
      {"ZoomPercent 200", [&] { storeReal("ZoomPercent", 200); }, reference(page, 0, 200, kSide, kSide)},
      {"Rotation 90", [&] { store("Rotation", 90); }, reference(page, 90, 200, kSide, kSide)},
      {"Invert 1", [&] { store("Invert", 1); }, inverted(reference(page, 90, 200, kSide, kSide), 0x40)},
      {"ZoomRatio 0.5", [&] { storeReal("ZoomRatio", 0.5f); }, inverted(reference(page, 90, 50, kSide, kSide), 0x40)},
      {"Invert 0", [&] { store("Invert", 0); }, reference(page, 90, 50, kSide, kSide)},
      {"Rotation 0, DisplayMode Fit to width",
       [&] {
         store("Rotation", 0);
         store("DisplayMode", 2); // 40 pixels across a 48-pixel window: 120 %, shown here at 100
       },
       {}},
      {"DisplayMode Normal", [&] { store("DisplayMode", 0); }, reference(page, 0, 50, kSide, kSide)},
      {"ZoomPercent 100", [&] { storeReal("ZoomPercent", 100); }, reference(page, 0, 100, kSide, kSide)},
  };
  for (const Case& c : cases) {
    c.change();
    int32_t update[4] = {};
    EXPECT_EQ(vxHostWindowUpdateRect(window, update, 0), 1) << c.what << ": nothing to repaint";
    EXPECT_EQ(std::vector<int32_t>(update, update + 4), (std::vector<int32_t>{0, 0, kSide, kSide})) << c.what;
    EXPECT_EQ(repaint(), 1) << c.what;
    if (!c.expected.empty()) {
      EXPECT_EQ(painted(), c.expected) << c.what;
    }
  }
  EXPECT_FLOAT_EQ(fetchReal("ZoomRatio"), 1.0f); // follows ZoomPercent
  EXPECT_EQ(error, nullptr);
}

TEST_F(Container, ScaleToGrayAndBackColorShowToo) {
  Bits page = pattern(40, 24);
  showPage(dibOf(page));
  storeReal("ZoomPercent", 50);
  store("ScaleToGray", 1);
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(painted(), reference(page, 0, 50, kSide, kSide));
  store("ScaleToGray", 0); // each device pixel takes its box's first pixel
  EXPECT_EQ(repaint(), 1);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(vxHostWindowPixel(window, x, y) & 0xFF, page.at(2 * x, 2 * y) ? 0u : 255u) << x << "," << y;
  store("BackColor", 0x000000FF);
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(vxHostWindowPixel(window, 45, 45), 0x00FF0000u); // red: a colour reference is blue-first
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
    for (int32_t i = 0; i < 4 * box + 1; ++i) page.black[static_cast<size_t>(i / 4 * 16 + box * 4 + i % 4)] = true;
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
  for (const Case& c : {Case{2, {255, 255, 0, 0}}, Case{4, {255, 170, 85, 85}}, Case{16, {238, 170, 119, 51}},
                        Case{0, {239, 175, 112, 48}}}) {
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
      bytes[40 + line * y + 3 * x] = 0x20;     // blue
      bytes[40 + line * y + 3 * x + 1] = 0xC0; // green
      bytes[40 + line * y + 3 * x + 2] = 0xF0; // red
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
  header->biXPelsPerMeter = 1890; // 48 dpi
  header->biYPelsPerMeter = 3780; // 96 dpi
  vxGlobalUnlock(dib);
  showPage(dib);
  EXPECT_EQ(vxSendMeth(&error, pm, "fetchProperty", "ImageXResolution"), 48);
  store("ZoomPercentToImage", 1);
  EXPECT_EQ(repaint(), 1);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ASSERT_EQ(vxHostWindowPixel(window, x, y) & 0xFF, page.at(x / 2, y) ? 0u : 255u) << x << "," << y;
  EXPECT_EQ(vxHostWindowPixel(window, 10, 30), kBack);
  store("Rotation", 90); // the turned page is stretched down
  EXPECT_EQ(repaint(), 1);
  EXPECT_EQ(vxHostWindowPixel(window, 0, 39) & 0xFF, page.at(19, 19) ? 0u : 255u);
  EXPECT_EQ(vxHostWindowPixel(window, 25, 0), kBack);
  EXPECT_EQ(error, nullptr);
}

} // namespace
