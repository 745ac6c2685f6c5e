// Memory DCs, bitmaps of every DIB depth, mapping modes, clipping, raster
// operations, stretching and printer DCs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vexo/host.h>
#include <vexo/surface.h>

#include "platform/gdi.h"
#include "platform/windows.h"

namespace vexo::platform {
namespace {

// Surface pixels are 0x00RRGGBB while a COLORREF keeps red in its low byte, so RGB(0x12, 0x34,
// 0x56) is read back as 0x00123456.
constexpr uint32_t kWhite = 0x00FFFFFF;

// A header and a full colour table.
struct Info {
  BITMAPINFOHEADER header;
  // BITMAPINFO declares room for a single colour; 256 entries cover the largest table, that of an
  // 8-bit bitmap.
  RGBQUAD colors[256];
};

// Builds an uncompressed header whose 40 is the header's own size. A positive height means the
// bottom line is stored first, a negative one the top line. Zero bits per pixel makes a header for
// querying a bitmap's format.
Info infoOf(int32_t width, int32_t height, uint16_t bits) {
  Info info{};
  info.header = BITMAPINFOHEADER{40, width, height, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
  // Greys from black to white.
  int top = bits && bits <= 8 ? (1 << bits) - 1 : 255;
  // Spreads the greys evenly over the table. With 4 bits top is 15, so entry 5 is 5 * 255 / 15 =
  // 85, or 0x55; with 8 bits each entry equals its index.
  for (int i = 0; i <= top; ++i) {
    auto grey = static_cast<uint8_t>(i * 255 / top);
    info.colors[i] = RGBQUAD{grey, grey, grey, 0};
  }
  return info;
}

// The cast relies on Info starting with the header and having the colours directly after it, as
// BITMAPINFO does.
BITMAPINFO* asInfo(Info& info) { return reinterpret_cast<BITMAPINFO*>(&info); }

// Gives each test an 8 x 8 window and one DC on it, shared by the helpers. Memory DCs come from
// memoryDC and go back through release, which the test must call itself.
class Raster : public ::testing::Test {
 protected:
  void SetUp() override {
    window = vxHostCreateWindow(8, 8);
    screen = GetDC(window);
  }
  void TearDown() override {
    // The DC is given back while its window still exists.
    ReleaseDC(window, screen);
    vxHostDestroyWindow(window);
  }
  uint32_t at(int32_t x, int32_t y) const { return vxHostWindowPixel(window, x, y); }
  // Row y of the window: '.' white, '#' black, '+' any other colour.
  std::string row(int32_t y) const {
    std::string text;
    for (int32_t x = 0; x < 8; ++x) text += at(x, y) == kWhite ? '.' : at(x, y) == 0 ? '#' : '+';
    return text;
  }
  // FillRect takes the brush as an argument and never selects it into the DC, so it can be deleted
  // right away and the DC's own brush stays as it was.
  void fill(HDC dc, RECT rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
  }
  // A memory DC holding a 32-bit bitmap of that size, white.
  HDC memoryDC(int32_t width, int32_t height) {
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made compatible with the window DC, not with the new memory DC. The latter
    // still holds its 1-bit default and would yield a monochrome bitmap.
    bitmaps.push_back(CreateCompatibleBitmap(screen, width, height));
    SelectObject(dc, bitmaps.back());
    fill(dc, RECT{0, 0, width, height}, RGB(255, 255, 255));
    return dc;
  }
  void release(HDC dc) {
    // The bitmap has to be fetched while the DC exists, and deleted after it, because a bitmap
    // that is still selected cannot be deleted.
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bitmap));
  }

  void* window = nullptr;
  HDC screen = nullptr;
  // Only a record of handles; nothing is freed from it, and entries stay behind after release.
  std::vector<HBITMAP> bitmaps;
};

TEST_F(Raster, AMemoryDCStartsMonochromeAndDrawsOnTheBitmapSelected) {
  HDC memory = CreateCompatibleDC(nullptr);
  ASSERT_NE(memory, nullptr);
  BITMAP description{};
  ASSERT_EQ(GetObjectA(GetCurrentObject(memory, OBJ_BITMAP), sizeof(description), &description),
            int(sizeof(BITMAP)));
  EXPECT_EQ(description.bmWidth, 1);
  EXPECT_EQ(description.bmBitsPixel, 1);
  // The memory DC still holds its 1 x 1 monochrome default, so a bitmap compatible with it has 1
  // bit per pixel too.
  HBITMAP mono = CreateCompatibleBitmap(memory, 4, 4);
  GetObjectA(mono, sizeof(description), &description);
  EXPECT_EQ(description.bmBitsPixel, 1);
  // Four 1-bit pixels need half a byte; lines are rounded up to 16-bit words, giving 2.
  EXPECT_EQ(description.bmWidthBytes, 2);
  HBITMAP colour = CreateCompatibleBitmap(screen, 4, 2);
  GetObjectA(colour, sizeof(description), &description);
  EXPECT_EQ(description.bmBitsPixel, 32);
  EXPECT_EQ(description.bmHeight, 2);

  // The default bitmap is kept so that it can be selected back later, which frees the coloured one
  // for deletion.
  HGDIOBJ first = SelectObject(memory, colour);
  EXPECT_NE(first, nullptr);
  // A memory DC reports the size and depth of the bitmap it currently holds.
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 4);
  EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 32);
  fill(memory, RECT{0, 0, 4, 2}, RGB(0, 0, 0));
  fill(memory, RECT{1, 0, 3, 2}, RGB(0x12, 0x34, 0x56));
  EXPECT_TRUE(BitBlt(screen, 2, 1, 4, 2, memory, 0, 0, SRCCOPY));
  // The four source columns, black, colour, colour, black, land on x 2 to 5.
  EXPECT_EQ(row(1), "..#++#..");
  EXPECT_EQ(at(3, 2), 0x00123456u);

  // A selected bitmap is neither deleted nor selected elsewhere.
  HDC other = CreateCompatibleDC(memory);
  EXPECT_EQ(SelectObject(other, colour), nullptr);
  EXPECT_FALSE(DeleteObject(colour));
  EXPECT_EQ(SelectObject(screen, mono), nullptr);  // a window DC holds no bitmap
  // Selecting the default back returns the coloured bitmap, and only then does DeleteObject accept
  // it.
  EXPECT_EQ(SelectObject(memory, first), colour);
  EXPECT_TRUE(DeleteObject(colour));
  EXPECT_EQ(SelectObject(memory, colour), nullptr);  // stale
  EXPECT_FALSE(BitBlt(screen, 0, 0, 1, 1, reinterpret_cast<HDC>(colour), 0, 0, SRCCOPY));
  // A window DC is given back with ReleaseDC; DeleteDC refuses it, and TearDown can still release
  // it.
  EXPECT_FALSE(DeleteDC(screen));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_FALSE(DeleteDC(other));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_TRUE(DeleteObject(mono));
  EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(window)), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 1), nullptr);
}

TEST_F(Raster, BitmapsOfEveryDepthKeepTheColoursTheirFormatHolds) {
  struct Case {
    uint16_t bits;
    COLORREF drawn;
    uint32_t kept;  // as the window shows it afterwards
  };
  // Palette depths take the nearest grey: (250, 5, 5) averages about 87, nearest to entry 5 of 16,
  // which is 0x55. With 16 bits each channel keeps 5 bits and is widened again: 0x12 becomes 2 and
  // then 0x10, 0x34 becomes 6 and then 0x31, 0x56 becomes 10 and then 0x52.
  const Case cases[] = {
      {1, RGB(200, 200, 200), kWhite},         {1, RGB(40, 40, 40), 0},
      {4, RGB(250, 5, 5), 0x00555555},         {8, RGB(100, 100, 100), 0x00646464},
      {16, RGB(0x12, 0x34, 0x56), 0x00103152}, {24, RGB(1, 2, 3), 0x00010203},
      {32, RGB(1, 2, 3), 0x00010203}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Info info = infoOf(5, 3, c.bits);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(screen, asInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    SelectObject(memory, section);
    fill(memory, RECT{0, 0, 5, 3}, c.drawn);
    BitBlt(screen, 0, 0, 5, 3, memory, 0, 0, SRCCOPY);
    EXPECT_EQ(at(4, 2), c.kept);

    // What the caller writes into the bits is what the bitmap shows: the
    // first byte is the bottom line's first pixels.
    std::memset(bits, 0, 1);
    BitBlt(screen, 0, 0, 5, 3, memory, 0, 0, SRCCOPY);
    // A zero byte clears all five pixels of the line at 1 bit, two at 4 bits and one at 8 bits, so
    // the leftmost pixel turns to entry 0 each time. At greater depths one byte is just part of a
    // pixel, so nothing is checked.
    if (c.bits <= 8) {
      EXPECT_EQ(at(0, 2), 0u) << "palette index 0";
    }
    // The top line is stored last, so the write to the first byte must not touch it.
    EXPECT_EQ(at(4, 0), c.kept);

    BITMAP description{};
    GetObjectA(section, sizeof(description), &description);
    EXPECT_EQ(description.bmBitsPixel, c.bits);
    EXPECT_EQ(description.bmBits, bits);
    // The DC goes first, since the section is still selected into it.
    DeleteDC(memory);
    EXPECT_TRUE(DeleteObject(section));
  }
  Info bad = infoOf(5, 3, 2);
  // Starts as a non-null pointer so that the check below proves the failing call cleared it.
  void* bits = &bad;
  EXPECT_EQ(CreateDIBSection(screen, asInfo(bad), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  Info good = infoOf(5, 3, 8);
  EXPECT_EQ(CreateDIBSection(screen, asInfo(good), DIB_PAL_COLORS, &bits, nullptr, 0), nullptr);
  // One more colour than 8-bit pixels can index.
  good.header.biClrUsed = 257;
  EXPECT_EQ(CreateDIBSection(screen, asInfo(good), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST_F(Raster, GetDIBitsConvertsLinesInTheOrderOfTheHeader) {
  HDC memory = memoryDC(3, 2);
  fill(memory, RECT{0, 0, 1, 1}, RGB(0, 0, 0));  // top left black
  HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(memory, OBJ_BITMAP));

  // With a bit count of 0 and no buffer, GetDIBits copies no lines and fills in the header to
  // describe the bitmap.
  Info query = infoOf(0, 0, 0);
  ASSERT_NE(GetDIBits(memory, bitmap, 0, 2, nullptr, asInfo(query), DIB_RGB_COLORS), 0);
  EXPECT_EQ(query.header.biWidth, 3);
  EXPECT_EQ(query.header.biHeight, 2);
  EXPECT_EQ(query.header.biBitCount, 32);
  // Two lines of three 4-byte pixels.
  EXPECT_EQ(query.header.biSizeImage, 24u);

  Info info = infoOf(3, 2, 24);
  // Three 24-bit pixels take 9 bytes, padded to a multiple of four: 12.
  uint8_t lines[2][12] = {};
  ASSERT_EQ(GetDIBits(memory, bitmap, 0, 2, lines, asInfo(info), DIB_RGB_COLORS), 2);
  EXPECT_EQ(lines[0][0], 0xFF);  // bottom line first: white
  EXPECT_EQ(lines[1][0], 0x00);
  EXPECT_EQ(GetDIBits(memory, bitmap, 1, 5, lines, asInfo(info), DIB_RGB_COLORS), 1);
  EXPECT_EQ(lines[0][0], 0x00);  // line 1 from the bottom is the top line

  Info mono = infoOf(3, -2, 1);
  uint8_t packed[2][4] = {};
  ASSERT_EQ(GetDIBits(memory, bitmap, 0, 2, packed, asInfo(mono), DIB_RGB_COLORS), 2);
  // The leftmost pixel is the highest bit: black, white, white is 011, then padding, which makes
  // 0x60. The all-white line is 111, or 0xE0.
  EXPECT_EQ(packed[0][0], 0x60);  // top down: 0 1 1
  EXPECT_EQ(packed[1][0], 0xE0);
  EXPECT_EQ(mono.colors[1].rgbRed, 0xFF);

  // The header's width must match the bitmap's 3 pixels; there is no scaling or cropping.
  Info narrow = infoOf(2, 2, 24);
  EXPECT_EQ(GetDIBits(memory, bitmap, 0, 2, lines, asInfo(narrow), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(memory, reinterpret_cast<HBITMAP>(memory), 0, 2, lines, asInfo(info),
                      DIB_RGB_COLORS),
            0);
  release(memory);
}

TEST_F(Raster, AnisotropicMappingScalesMirrorsAndMapsBack) {
  // The display's rotation by 90 degrees of a 100 x 200 image into 400 x 200.
  EXPECT_EQ(SetMapMode(screen, MM_ANISOTROPIC), MM_TEXT);
  EXPECT_TRUE(SetViewportOrgEx(screen, 400, 0, nullptr));
  EXPECT_TRUE(SetWindowOrgEx(screen, 0, 0, nullptr));
  EXPECT_TRUE(SetWindowExtEx(screen, 200, 100, nullptr));
  EXPECT_TRUE(SetViewportExtEx(screen, -400, 200, nullptr));
  POINT corners[2] = {{0, 0}, {200, 100}};
  // Device x is 400 + x * -400 / 200 and device y is y * 200 / 100, so (200, 100) maps to (0,
  // 200).
  ASSERT_TRUE(LPtoDP(screen, corners, 2));
  EXPECT_EQ(corners[0].x, 400);
  EXPECT_EQ(corners[0].y, 0);
  EXPECT_EQ(corners[1].x, 0);
  EXPECT_EQ(corners[1].y, 200);
  POINT back[1] = {{100, 100}};
  DPtoLP(screen, back, 1);
  // The inverse: (100 - 400) * 200 / -400 = 150 and 100 * 100 / 200 = 50.
  EXPECT_EQ(back[0].x, 150);
  EXPECT_EQ(back[0].y, 50);
  SIZE extent{};
  // A zero extent would mean dividing by zero when mapping. The call fails but still reports the
  // extent in force.
  EXPECT_FALSE(SetWindowExtEx(screen, 0, 5, &extent));
  EXPECT_EQ(extent.cx, 200);

  // A mirrored mapping fills the same pixels as the plain one.
  SetViewportOrgEx(screen, 8, 0, nullptr);
  SetWindowExtEx(screen, 1, 1, nullptr);
  SetViewportExtEx(screen, -1, 1, nullptr);
  // Device x is 8 - x, so logical 0 to 2 becomes 8 down to 6. The edges must be put in order after
  // mapping, or the rectangle would count as empty; pixels 6 and 7 are painted.
  fill(screen, RECT{0, 0, 2, 1}, RGB(0, 0, 0));
  EXPECT_EQ(row(0), "......##");

  EXPECT_EQ(SetMapMode(screen, MM_TEXT), MM_ANISOTROPIC);
  EXPECT_TRUE(SetViewportExtEx(screen, 5, 5, nullptr));  // ignored in MM_TEXT
  GetViewportExtEx(screen, &extent);
  EXPECT_EQ(extent.cx, 1);
  // The extents are fixed at 1 in MM_TEXT, but the origin still shifts: logical (0, 0) is now
  // pixel (1, 1).
  SetViewportOrgEx(screen, 1, 1, nullptr);
  fill(screen, RECT{0, 0, 1, 1}, RGB(0, 0, 0));
  EXPECT_EQ(row(1), ".#......");
  EXPECT_EQ(SetMapMode(screen, 3), 0);
  EXPECT_EQ(SetMapMode(nullptr, MM_TEXT), 0);
}

TEST_F(Raster, TheClipRegionBoundsEveryDrawing) {
  // Given with its left and right swapped; sorted it is x 2 to 5 on rows 1 and 2.
  HRGN region = CreateRectRgn(6, 1, 2, 3);  // normalised
  EXPECT_EQ(SelectClipRgn(screen, region), SIMPLEREGION);
  EXPECT_TRUE(DeleteObject(region));  // the DC keeps a copy
  fill(screen, RECT{0, 0, 8, 8}, RGB(0, 0, 0));
  EXPECT_EQ(row(0), "........");
  EXPECT_EQ(row(1), "..####..");
  RECT box{};
  EXPECT_EQ(GetClipBox(screen, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.bottom, 3);
  // PatBlt obeys the region as well, so it whitens just the rows painted above.
  EXPECT_TRUE(PatBlt(screen, 0, 0, 8, 8, WHITENESS));
  EXPECT_EQ(row(2), "........");
  // A null region lifts the clipping. The result is still a simple region, since the window's own
  // rectangle bounds the drawing.
  EXPECT_EQ(SelectClipRgn(screen, nullptr), SIMPLEREGION);
  EXPECT_TRUE(PatBlt(screen, 0, 7, 8, 1, BLACKNESS));
  EXPECT_EQ(row(7), "########");
  EXPECT_EQ(SelectClipRgn(screen, region), RGN_ERROR);  // deleted
  // Left equals right, so the region is empty. Unlike a null one it shuts out all drawing, and
  // PatBlt below still reports success.
  HRGN empty = CreateRectRgn(3, 3, 3, 9);
  EXPECT_EQ(SelectClipRgn(screen, empty), NULLREGION);
  EXPECT_TRUE(PatBlt(screen, 0, 0, 8, 8, BLACKNESS));
  EXPECT_EQ(row(4), "........");
  DeleteObject(empty);
}

TEST_F(Raster, RasterOperationsCombineSourceDestinationAndBrush) {
  struct Case {
    DWORD rop;
    uint32_t result;  // of source 0x00F0F0F0 on destination 0x003C3C3C, brush 0x000F0F0F
  };
  // Worked on one byte: 0xF0 and 0x3C give 0x30 for AND, 0xFC for OR and 0xCC for XOR; brush XOR
  // destination is 0x0F ^ 0x3C = 0x33. The brush is the complement of the source, hence the equal
  // results of NOTSRCCOPY and PATCOPY.
  const Case cases[] = {{SRCCOPY, 0xF0F0F0},   {SRCAND, 0x303030},     {SRCPAINT, 0xFCFCFC},
                        {SRCINVERT, 0xCCCCCC}, {NOTSRCCOPY, 0x0F0F0F}, {DSTINVERT, 0xC3C3C3},
                        {PATCOPY, 0x0F0F0F},   {PATINVERT, 0x333333},  {BLACKNESS, 0},
                        {WHITENESS, kWhite}};
  HDC source = memoryDC(1, 1);
  fill(source, RECT{0, 0, 1, 1}, RGB(0xF0, 0xF0, 0xF0));
  HBRUSH brush = CreateSolidBrush(RGB(0x0F, 0x0F, 0x0F));
  // The previous brush is kept so that this one can be deselected, without which it could not be
  // deleted at the end.
  HGDIOBJ previous = SelectObject(screen, brush);
  EXPECT_FALSE(DeleteObject(brush));  // selected
  for (const Case& c : cases) {
    // Each operation overwrites the pixel, so the destination is set again every turn. The helper
    // leaves the selected brush alone.
    fill(screen, RECT{0, 0, 1, 1}, RGB(0x3C, 0x3C, 0x3C));
    EXPECT_TRUE(BitBlt(screen, 0, 0, 1, 1, source, 0, 0, c.rop)) << std::hex << c.rop;
    EXPECT_EQ(at(0, 0), c.result) << std::hex << c.rop;
  }
  // An operation that reads a source needs a source DC, and PatBlt, which has none, refuses such
  // an operation.
  EXPECT_FALSE(BitBlt(screen, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_FALSE(PatBlt(screen, 0, 0, 1, 1, SRCCOPY));

  // Rectangle: the pen's outline inside the bounds, the brush within; R2_NOT
  // inverts what lies below.
  SelectObject(screen, previous);
  fill(screen, RECT{0, 0, 8, 8}, RGB(255, 255, 255));
  // Right and bottom are exclusive: the outline runs along x 1 and 5 and rows 1 and 4.
  EXPECT_TRUE(Rectangle(screen, 1, 1, 6, 5));
  EXPECT_EQ(row(0), "........");
  EXPECT_EQ(row(1), ".#####..");
  EXPECT_EQ(row(2), ".#...#..");
  EXPECT_EQ(row(4), ".#####..");
  EXPECT_EQ(row(5), "........");
  // With no brush the inside is left alone, so only the outline is inverted.
  SelectObject(screen, GetStockObject(NULL_BRUSH));
  EXPECT_EQ(SetROP2(screen, R2_NOT), R2_COPYPEN);
  Rectangle(screen, 0, 0, 3, 3);
  EXPECT_EQ(row(0), "###.....");
  // Of the old row ".#####..", x 0 turns black, x 1 is the inside and stays black, and x 2 lies on
  // the outline and turns white.
  EXPECT_EQ(row(1), "##.###..");
  EXPECT_EQ(row(2), "#.#..#..");
  EXPECT_EQ(CreatePen(3, 1, 0), nullptr);
  EXPECT_TRUE(DeleteObject(brush));
  release(source);
}

TEST_F(Raster, StretchModesDecideHowShrinkingCombinesPixels) {
  // A 4 x 2 source of alternating black and white columns, shrunk to 2 x 1.
  HDC source = memoryDC(4, 2);
  fill(source, RECT{0, 0, 1, 2}, RGB(0, 0, 0));
  fill(source, RECT{2, 0, 3, 2}, RGB(0, 0, 0));
  struct Case {
    int mode;
    uint32_t pixel;
  };
  // Each target pixel covers one black and one white column. BLACKONWHITE combines them with AND,
  // WHITEONBLACK with OR, COLORONCOLOR keeps one pixel and drops the rest, and HALFTONE averages:
  // 127.5, rounded up to 0x80.
  for (Case c : {Case{BLACKONWHITE, 0}, Case{WHITEONBLACK, kWhite}, Case{COLORONCOLOR, 0},
                 Case{HALFTONE, 0x00808080}}) {
    SetStretchBltMode(screen, c.mode);
    EXPECT_TRUE(StretchBlt(screen, 0, 0, 2, 1, source, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(at(0, 0), c.pixel) << c.mode;
    EXPECT_EQ(at(1, 0), c.pixel) << c.mode;
  }
  EXPECT_EQ(GetStretchBltMode(screen), HALFTONE);
  EXPECT_EQ(SetStretchBltMode(screen, 9), 0);

  // Enlarging repeats; a negative width mirrors; a source outside stays out.
  StretchBlt(screen, 0, 1, 8, 1, source, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(row(1), "##..##..");
  // The target starts at x 8 and runs left over x 7 to 0, so the columns appear in reverse.
  StretchBlt(screen, 8, 2, -8, 1, source, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(row(2), "..##..##");
  // A third colour marks the pixels the copy leaves alone. Source x starts at -2, so only target x
  // 2 to 5 have a source pixel.
  fill(screen, RECT{0, 3, 8, 4}, RGB(0x11, 0x11, 0x11));
  BitBlt(screen, 0, 3, 8, 1, source, -2, 0, SRCCOPY);
  EXPECT_EQ(row(3), "++#.#.++");

  // Within one surface the copy reads the pixels as they were.
  BitBlt(screen, 1, 1, 7, 1, screen, 0, 1, SRCCOPY);
  // Copying left to right in place would read pixels already overwritten and smear the first black
  // one along the row.
  EXPECT_EQ(row(1), "###..##.");
  // Each source pair is a single colour, so the averaging mode still in force yields pure black
  // and white.
  StretchBlt(screen, 0, 2, 4, 1, screen, 0, 2, 8, 1, SRCCOPY);
  EXPECT_EQ(row(2), ".#.#..##");
  release(source);
}

TEST_F(Raster, StretchDIBitsDrawsADIBUprightFromItsBottomLine) {
  // 2 x 2 1-bit bottom-up DIB: bottom line black white, top line white black.
  Info info = infoOf(2, 2, 1);
  info.colors[1] = RGBQUAD{255, 255, 255, 0};
  // Lines are padded to 4 bytes. The top two bits hold the pixels: 0x40 is 01, black then white,
  // and 0x80 is 10.
  const uint8_t bits[8] = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  EXPECT_EQ(
      StretchDIBits(screen, 0, 0, 4, 4, 0, 0, 2, 2, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY),
      2);
  // The last line in memory comes out on top, each pixel doubled. The return value counts source
  // lines, 2, not the 4 rows drawn.
  EXPECT_EQ(row(0), "..##....");
  EXPECT_EQ(row(3), "##......");
  // sourceY counts from the bottom: line 1 from the bottom is the top line.
  EXPECT_EQ(
      StretchDIBits(screen, 4, 0, 2, 1, 0, 1, 2, 1, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY),
      1);
  EXPECT_EQ(row(0), "..##.#..");
  // The source rectangle lies wholly outside the DIB, yet the result is still the height asked
  // for.
  EXPECT_EQ(
      StretchDIBits(screen, 0, 0, 2, 2, 5, 5, 2, 2, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY),
      2);
  EXPECT_EQ(
      StretchDIBits(screen, 0, 0, 2, 2, 0, 0, 2, 2, nullptr, asInfo(info), DIB_RGB_COLORS, SRCCOPY),
      0);
  // Any compression other than BI_RGB would need decoding; this one is refused with 0.
  info.header.biCompression = 1;
  EXPECT_EQ(
      StretchDIBits(screen, 0, 0, 2, 2, 0, 0, 2, 2, bits, asInfo(info), DIB_RGB_COLORS, SRCCOPY),
      0);
}

// Log that the sink's callbacks write through their context pointer. It must outlive the printer
// DC, because deleting the DC still calls back.
struct RecordedJob {
  std::vector<std::string> calls;
  uint32_t firstPixel = 0;
};

TEST_F(Raster, APrinterDCHandsItsPagesToTheJob) {
  RecordedJob job;
  // The callbacks capture nothing and find their job through the first argument. In order they are
  // start, page, end, abort and release.
  PrintSink sink{
      &job,
      [](void* c, const char* title) {
        static_cast<RecordedJob*>(c)->calls.push_back(std::string("start ") + title);
        return true;
      },
      [](void* c, const Surface& page, int dpiX, int) {
        auto* j = static_cast<RecordedJob*>(c);
        j->calls.push_back("page " + std::to_string(page.width) + " " + std::to_string(dpiX));
        j->firstPixel = page.pixels[0];
        return true;
      },
      [](void* c) {
        static_cast<RecordedJob*>(c)->calls.push_back("end");
        return true;
      },
      [](void* c) { static_cast<RecordedJob*>(c)->calls.push_back("abort"); },
      [](void* c) { static_cast<RecordedJob*>(c)->calls.push_back("release"); }};
  HDC printer = createPrinterDC(PrinterPage{30, 40, 10, 10, 34, 44, 2, 2}, sink);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(printer, HORZRES), 30);
  EXPECT_EQ(GetDeviceCaps(printer, VERTRES), 40);
  EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSY), 10);
  EXPECT_EQ(GetDeviceCaps(printer, PHYSICALWIDTH), 34);
  // In millimetres: 30 pixels at 10 per inch are 3 inches, or 76.2, cut to 76.
  EXPECT_EQ(GetDeviceCaps(printer, HORZSIZE), 76);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 8);
  EXPECT_EQ(GetDeviceCaps(screen, 9999), 0);
  EXPECT_EQ(StartPage(printer), 0);  // no document yet
  DOCINFOA doc{sizeof(DOCINFOA), "page", nullptr, nullptr, 0};
  EXPECT_GT(StartDocA(printer, &doc), 0);
  // A second document cannot start while one is open, and the refusal must not reach the sink, as
  // the call list below shows.
  EXPECT_LE(StartDocA(printer, &doc), 0);
  EXPECT_LE(StartDocA(screen, &doc), 0);
  EXPECT_EQ(StartPage(printer), 1);
  // Drawn between StartPage and EndPage, so it belongs to the page surface passed to the sink.
  fill(printer, RECT{0, 0, 1, 1}, RGB(0, 0, 0));
  EXPECT_EQ(EndPage(printer), 1);
  EXPECT_GT(EndDoc(printer), 0);
  EXPECT_EQ(EndDoc(printer), 0);
  EXPECT_GT(StartDocA(printer, &doc), 0);
  EXPECT_TRUE(DeleteDC(printer));  // an open job is aborted
  // "start page" is the start callback with the document title "page", not a StartPage call. The
  // second job is never ended, so DeleteDC aborts it before the context is released.
  EXPECT_EQ(job.calls, (std::vector<std::string>{"start page", "page 30 10", "end", "start page",
                                                 "abort", "release"}));
  EXPECT_EQ(job.firstPixel, 0u);
}

TEST_F(Raster, OutOfMemoryFailsCleanly) {
  Info info = infoOf(300, 200, 8);
  // A width of 300 is already a multiple of 4, so the 8-bit lines need no padding and 300 * 200
  // bytes are enough.
  std::vector<uint8_t> pixels(300 * 200);
  // Fails one of the first six allocations per turn. No results are checked: the later calls have
  // to cope with whatever null handles the failure left.
  for (uint64_t n = 1; n <= 6; ++n) {
    vxAllocFailNth(n);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(screen, asInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ previous = SelectObject(memory, section);
    SetStretchBltMode(screen, HALFTONE);
    StretchBlt(screen, 0, 0, 8, 8, memory, 0, 0, 300, 200, SRCCOPY);
    StretchDIBits(screen, 0, 0, 8, 8, 0, 0, 300, 200, pixels.data(), asInfo(info), DIB_RGB_COLORS,
                  SRCCOPY);
    HRGN region = CreateRectRgn(0, 0, 1, 1);
    // Disarmed before the cleanup, so that a failure not yet used up cannot strike there.
    vxAllocFailNth(0);
    // Null when the DC or the section failed. Otherwise the section must be deselected before it
    // can be deleted.
    if (previous) SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(section);
    DeleteObject(region);
  }
}

}  // namespace
}  // namespace vexo::platform
