// Window surfaces, device contexts, brushes and FillRect.
#include <gtest/gtest.h>

#include <vector>

#include <vexo/host.h>
#include <vexo/surface.h>

#include "platform/gdi.h"
#include "platform/windows.h"

namespace vexo::platform {
namespace {

// Pixels read back as 0x00RRGGBB with a zero top byte, so they can be compared whole, without
// masking.
constexpr uint32_t kWhite = 0x00FFFFFF;

// Each test gets a fresh 8 x 4 window and TearDown destroys it. A test that destroys the window
// itself must set the field to null, or TearDown would pass a dead handle.
class Gdi : public ::testing::Test {
 protected:
  void SetUp() override { window = vxHostCreateWindow(8, 4); }
  void TearDown() override { vxHostDestroyWindow(window); }
  uint32_t at(int32_t x, int32_t y) const { return vxHostWindowPixel(window, x, y); }
  // Row y as a string: '.' white, 'x' any other colour.
  std::string row(int32_t y) const {
    // The width 8 is fixed here and must match the one in SetUp.
    std::string text;
    for (int32_t x = 0; x < 8; ++x) text += at(x, y) == kWhite ? '.' : 'x';
    return text;
  }

  void* window = nullptr;
};

TEST_F(Gdi, AWindowIsAWhiteSurfaceOfItsSize) {
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  // Starts at -1 so that the zeros expected below must have been written by the call.
  RECT client{-1, -1, -1, -1};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.top, 0);
  EXPECT_EQ(client.right, 8);
  EXPECT_EQ(client.bottom, 4);
  EXPECT_EQ(at(0, 0), kWhite);
  EXPECT_EQ(at(7, 3), kWhite);
  // Column 8 is one past the last and row -1 is above the first; both answer with the marker
  // instead of a colour.
  EXPECT_EQ(at(8, 0), VX_NO_PIXEL);
  EXPECT_EQ(at(0, -1), VX_NO_PIXEL);

  // Zero and negative sides are refused, and so is one step over the side limit. The last pair
  // keeps each side within the limit and is still refused, so the two sides are also judged
  // together.
  for (auto [w, h] : {std::pair{0, 4},
                      {4, 0},
                      {-1, 1},
                      {VX_MAX_WINDOW_SIDE + 1, 1},
                      {VX_MAX_WINDOW_SIDE, VX_MAX_WINDOW_SIDE}})
    EXPECT_EQ(vxHostCreateWindow(w, h), nullptr) << w << "x" << h;
}

TEST_F(Gdi, FillRectPaintsTheHalfOpenRectangleClippedToTheWindow) {
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  // The extra top byte must not reach the surface. RGB keeps red in the low byte, while the pixel
  // read back has it in bits 16 to 23: 0x00FF0000.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0) | 0xFF000000u);
  // Right and bottom are exclusive: this covers x 1 and 2 on row 1 only.
  RECT inner{1, 1, 3, 2};
  EXPECT_NE(FillRect(dc, &inner, red), 0);
  EXPECT_EQ(at(1, 1), 0x00FF0000u);
  EXPECT_EQ(row(1), ".xx.....");
  // Clipping to 8 x 4 leaves x 6 and 7 on rows 0 to 3.
  RECT over{6, -5, 20, 20};
  EXPECT_NE(FillRect(dc, &over, red), 0);
  EXPECT_EQ(row(0), "......xx");
  EXPECT_EQ(row(3), "......xx");
  // Left lies beyond right and top beyond bottom. The call succeeds but paints nothing, so row 2
  // shows only the two columns from the fill before.
  RECT inverted{5, 3, 2, 1};
  EXPECT_NE(FillRect(dc, &inverted, red), 0);
  EXPECT_EQ(row(2), "......xx");

  EXPECT_NE(FillRect(dc, &over, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
  RECT all{0, 0, 8, 4};
  EXPECT_NE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  EXPECT_EQ(at(4, 2), 0u);
  EXPECT_NE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 0);
  EXPECT_EQ(row(2), "........");

  EXPECT_TRUE(DeleteObject(red));
  EXPECT_EQ(FillRect(dc, &all, red), 0);  // a deleted brush is no brush
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_EQ(ReleaseDC(window, dc), 0);
}

TEST_F(Gdi, HandlesAreCheckedByKindAndLife) {
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
  // Neither 9 nor -1 names a stock object, so the lookup answers null.
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetStockObject(-1), nullptr);
  EXPECT_TRUE(DeleteObject(white));  // stock objects stay
  HDC dc = GetDC(window);
  RECT all{0, 0, 8, 4};
  // Filling with the brush after DeleteObject reported success shows that the deletion had no
  // effect.
  EXPECT_NE(FillRect(dc, &all, static_cast<HBRUSH>(white)), 0);

  // A DC is not a brush, a window is not a DC, a pointer is neither.
  int local = 0;
  EXPECT_EQ(FillRect(dc, &all, reinterpret_cast<HBRUSH>(dc)), 0);
  EXPECT_EQ(FillRect(reinterpret_cast<HDC>(window), &all, static_cast<HBRUSH>(white)), 0);
  EXPECT_EQ(FillRect(reinterpret_cast<HDC>(&local), &all, static_cast<HBRUSH>(white)), 0);
  EXPECT_EQ(FillRect(dc, nullptr, static_cast<HBRUSH>(white)), 0);
  EXPECT_FALSE(DeleteObject(dc));
  EXPECT_FALSE(DeleteObject(&local));
  EXPECT_FALSE(IsWindow(dc));
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_EQ(GetDC(nullptr), nullptr);
  void* other = vxHostCreateWindow(2, 2);
  // A DC is released only against the window it came from. The refusal leaves it alive, which the
  // calls further down rely on.
  EXPECT_EQ(ReleaseDC(other, dc), 0);
  vxHostDestroyWindow(other);

  // A window that goes leaves its DCs drawing nothing; they are still released.
  EXPECT_EQ(vxHostDestroyWindow(window), 1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FillRect(dc, &all, static_cast<HBRUSH>(white)), 0);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_EQ(vxHostDestroyWindow(window), 0);
  // Keeps TearDown from passing the destroyed window's handle.
  window = nullptr;
}

TEST_F(Gdi, TheUpdateAreaIsTheBoundingBoxOfWhatWasInvalidated) {
  int32_t area[4] = {};
  // The last argument decides whether the area is cleared: 0 only reads it, 1 reads and empties
  // it, as the calls below show.
  EXPECT_EQ(vxHostWindowUpdateRect(window, area, 0), 0);
  // Clipped to the window, the second rectangle ends at x 8 instead of 12 and the third vanishes.
  // The union of the first two is then left 1, top 0, right 8, bottom 3.
  RECT first{1, 1, 2, 2}, second{5, 0, 12, 3}, outside{20, 20, 30, 30};
  EXPECT_TRUE(InvalidateRect(window, &first, 1));
  EXPECT_TRUE(InvalidateRect(window, &second, 0));
  EXPECT_TRUE(InvalidateRect(window, &outside, 0));
  EXPECT_EQ(vxHostWindowUpdateRect(window, area, 0), 1);
  EXPECT_EQ(std::vector<int32_t>(area, area + 4), (std::vector<int32_t>{1, 0, 8, 3}));
  EXPECT_TRUE(ValidateRect(window, &first));  // covers only part of it
  // The partial validation left an update area behind. The output array may be null when only the
  // clearing is wanted.
  EXPECT_EQ(vxHostWindowUpdateRect(window, nullptr, 1), 1);
  EXPECT_EQ(vxHostWindowUpdateRect(window, area, 0), 0);
  // A null rectangle means the whole client area, here 0, 0, 8, 4.
  EXPECT_TRUE(InvalidateRect(window, nullptr, 0));
  EXPECT_EQ(vxHostWindowUpdateRect(window, area, 1), 1);
  EXPECT_EQ(std::vector<int32_t>(area, area + 4), (std::vector<int32_t>{0, 0, 8, 4}));
  EXPECT_FALSE(InvalidateRect(nullptr, nullptr, 0));
}

TEST_F(Gdi, PixelsReadBackAsRGBRows) {
  void* dc = vxHostGetDC(window);
  HBRUSH colour = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  // The single pixel at the bottom right, so its colour lands in the last three bytes of the RGB
  // buffer.
  RECT corner{7, 3, 8, 4};
  FillRect(static_cast<HDC>(dc), &corner, colour);
  std::vector<uint8_t> rgb(8 * 4 * 3);
  // 96 bytes are needed; 95 are refused.
  EXPECT_EQ(vxHostReadWindowRGB(window, rgb.data(), rgb.size() - 1), 0);
  ASSERT_EQ(vxHostReadWindowRGB(window, rgb.data(), rgb.size()), 1);
  EXPECT_EQ(rgb[0], 0xFF);
  EXPECT_EQ(rgb[rgb.size() - 3], 0x12);
  EXPECT_EQ(rgb[rgb.size() - 2], 0x34);
  EXPECT_EQ(rgb[rgb.size() - 1], 0x56);
  // Read in place: the same pixels, top row first.
  int32_t width = 0, height = 0;
  const uint32_t* pixels = vxHostWindowPixels(window, &width, &height);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 4);
  EXPECT_EQ(pixels[0], 0x00FFFFFFu);
  EXPECT_EQ(pixels[8 * 4 - 1], 0x00123456u);
  EXPECT_EQ(vxHostWindowPixels(dc, nullptr, nullptr), nullptr);  // not a window
  DeleteObject(colour);
  EXPECT_EQ(vxHostReleaseDC(window, dc), 1);
}

// Each allocation that fails in turn gives a null handle where it was
// needed, never a handle without its memory; what did come still works.
TEST_F(Gdi, OutOfMemoryGivesNullHandlesAndLeaksNothing) {
  int points = 0;
  // Runs until n exceeds the number of allocations the three calls make; that last turn must give
  // three handles.
  for (uint64_t n = 1;; ++n) {
    vxAllocFailNth(n);
    void* w = vxHostCreateWindow(3, 3);
    // Falls back to the fixture's window so that the DC and brush are still tried when the new
    // window failed.
    HDC dc = GetDC(w ? w : window);
    HBRUSH brush = CreateSolidBrush(0);
    // No failure pending means the armed one was used up. This must be read before the next line
    // disarms it.
    bool failed = !vxAllocFailurePending();
    vxAllocFailNth(0);
    if (failed) {
      ++points;
      EXPECT_TRUE(!w || !dc || !brush) << "allocation " << n << " failed, yet every handle came";
    } else {
      EXPECT_TRUE(w && dc && brush);
    }
    if (dc && brush) {
      RECT all{0, 0, 3, 3};
      EXPECT_NE(FillRect(dc, &all, brush), 0) << n;
    }
    // Cleanup runs on failed turns too, so these calls also receive null handles.
    ReleaseDC(w ? w : window, dc);
    DeleteObject(brush);
    vxHostDestroyWindow(w);
    if (!failed) break;
  }
  // Guards against a loop that ends on its first turn because no allocation was ever made to fail.
  EXPECT_GE(points, 3);
}

}  // namespace
}  // namespace vexo::platform
