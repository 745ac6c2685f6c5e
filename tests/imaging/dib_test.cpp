/*
 * Checks how packed DIBs are created and measured. The creation tests ask for a block and compare
 * its size, header and zeroed contents with sizes worked out by hand, then try sizes that must be
 * refused. The measuring tests lay headers into plain byte arrays and check the entry count, the
 * table size and the address of the bits against each other.
 */
#include <gtest/gtest.h>

#include <vexo/host.h>

#include "imaging/dib_support.h"

namespace vexo::test {
namespace {

// One requested bit count with the depth that must end up in the header and the size of the whole
// block.
struct CreateCase {
  uint16_t askedBits;
  uint16_t headerBits;
  size_t blockSize;  // for 10 x 3 pixels
};

TEST(DibCreate, RoundsTheBitCountAndSizesTheBlock) {
  // Each size is header, full colour table and three lines padded to 4 bytes. Ten pixels take 4
  // bytes at 1 bit, 8 at 4 bits, 12 at 8 bits and 32 at 24 bits. Requests round up to the next
  // depth of 1, 4, 8 or 24, and those above 24 fall back to 4.
  const CreateCase cases[] = {
      {0, 1, 40 + 8 + 4 * 3},       {1, 1, 40 + 8 + 4 * 3},     {2, 4, 40 + 64 + 8 * 3},
      {4, 4, 40 + 64 + 8 * 3},      {5, 8, 40 + 1024 + 12 * 3}, {8, 8, 40 + 1024 + 12 * 3},
      {16, 24, 40 + 32 * 3},        {24, 24, 40 + 32 * 3},      {32, 4, 40 + 64 + 8 * 3},
      {0xFFFF, 4, 40 + 64 + 8 * 3},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.askedBits);
    Global dib(vxDIBCreate(10, 3, c.askedBits));
    ASSERT_TRUE(dib);
    EXPECT_EQ(vxGlobalFlags(dib.get()), 0u) << "left locked";
    std::vector<uint8_t> bytes = dib.bytes();
    ASSERT_EQ(bytes.size(), c.blockSize);
    VxBitmapInfoHeader h = dib.header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 10);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.headerBits);
    EXPECT_EQ(h.biCompression | h.biSizeImage | h.biClrUsed | h.biClrImportant, 0u);
    EXPECT_EQ(h.biXPelsPerMeter | h.biYPelsPerMeter, 0);
    for (size_t i = 40; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  }
}

TEST(DibCreate, AnswersNoneForBadSizesAndWithoutMemory) {
  EXPECT_EQ(vxDIBCreate(0, 3, 8), nullptr);
  EXPECT_EQ(vxDIBCreate(10, 0, 8), nullptr);
  EXPECT_EQ(vxDIBCreate(-10, 3, 8), nullptr);
  EXPECT_EQ(vxDIBCreate(10, -3, 8), nullptr);
  EXPECT_EQ(vxDIBCreate(INT32_MAX, INT32_MAX, 24), nullptr);  // the size would wrap 64 bits
  EXPECT_EQ(vxDIBCreate(65536, 32768, 24), nullptr);          // 6 GiB: beyond a DIB's sizes
  // Makes the next allocation fail; the call with 0 below switches this off again so that later
  // tests are not affected.
  vxAllocFailNth(1);
  EXPECT_EQ(vxDIBCreate(10, 3, 8), nullptr);
  vxAllocFailNth(0);
}

VxBitmapInfoHeader infoHeader(uint16_t bits, uint32_t clrUsed) {
  return VxBitmapInfoHeader{40, 4, 4, 1, bits, 0, 0, 0, 0, clrUsed, 0};
}

// The older 12-byte header with 16-bit dimensions. Its table entries take 3 bytes instead of 4, so
// 4 bits give 16 * 3 = 48.
struct CoreHeader {
  uint32_t bcSize;
  uint16_t bcWidth, bcHeight, bcPlanes, bcBitCount;
};

TEST(DibMeasure, CountsEntriesAndFindsTheBits) {
  struct Case {
    VxBitmapInfoHeader header;
    uint32_t colors;
    uint64_t tableSize;
  };
  // A nonzero biClrUsed wins over the depth, even at 24 bits, where 3 entries take 12 bytes. With
  // 0 there, the depths 1, 4 and 8 imply a full table, and 2 and 24 imply none.
  const Case cases[] = {
      {infoHeader(8, 20), 20, 80},   {infoHeader(1, 0), 2, 8},  {infoHeader(4, 0), 16, 64},
      {infoHeader(8, 0), 256, 1024}, {infoHeader(24, 0), 0, 0}, {infoHeader(2, 0), 0, 0},
      {infoHeader(24, 3), 3, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.header.biBitCount << " bits, " << c.header.biClrUsed);
    alignas(4) uint8_t block[48];
    std::memcpy(block, &c.header, sizeof c.header);
    EXPECT_EQ(vxDIBColorCount(block), c.colors);
    EXPECT_EQ(vxDIBColorTableSize(block), c.tableSize);
    EXPECT_EQ(vxDIBFindBits(block), block + 40 + c.tableSize);
  }
  const CoreHeader core[] = {{12, 4, 4, 1, 4}, {12, 4, 4, 1, 24}};
  const uint64_t coreTable[] = {48, 0};
  for (int i = 0; i < 2; ++i) {
    uint8_t block[12];
    std::memcpy(block, &core[i], sizeof block);
    EXPECT_EQ(vxDIBColorTableSize(block), coreTable[i]);
    EXPECT_EQ(vxDIBFindBits(block), block + 12 + coreTable[i]);
  }
  EXPECT_EQ(vxDIBColorCount(nullptr), 0u);
  EXPECT_EQ(vxDIBFindBits(nullptr), nullptr);
}

TEST(DibMeasure, ReadsUnalignedHeaders) {
  alignas(8) uint8_t storage[64] = {};
  // The header lies at an odd address, so its fields cannot be read through an aligned pointer.
  // Its 5 entries of 4 bytes put the bits 20 bytes after it.
  VxBitmapInfoHeader header = infoHeader(4, 5);
  std::memcpy(storage + 1, &header, sizeof header);
  EXPECT_EQ(vxDIBColorCount(storage + 1), 5u);
  EXPECT_EQ(vxDIBFindBits(storage + 1), storage + 1 + 40 + 20);
}

}  // namespace
}  // namespace vexo::test
