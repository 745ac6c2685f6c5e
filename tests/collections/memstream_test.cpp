// MemStream at every boundary of its block.
#include <gtest/gtest.h>

#include <cstring>

#include "collections/probe.h"

namespace vexo::test {
namespace {

// Drives MemStream objects through kernel messages and checks results, position, length and error
// slot at the edges of the block. A test calls create first and then goes through send and the
// small wrappers, which share one stream pointer and the inherited error slot. takeError empties
// that slot, so a later check sees only what was raised after it. Mode 0 is used where the stream
// has to grow, mode 1 where its size has to stay fixed.
class MemStreamTest : public CollectionsTest {
 protected:
  void TearDown() override {
    vxDelObject(nullptr, stream);
    CollectionsTest::TearDown();
  }
  // Replaces the current stream, so one test can go through several. A failed ASSERT_NE returns
  // from this helper only; the calling test goes on.
  void create(int mode, uint32_t size) {
    vxDelObject(nullptr, stream);
    stream = vxNewObject(&error, "MemStream", mode, size);
    ASSERT_NE(stream, nullptr);
  }
  VXWORD send(const char* method, VXWORD a = 0, VXWORD b = 0) {
    return vxSendMeth(&error, stream, method, a, b);
  }
  VXWORD write(const char* bytes) {
    return send("Write", reinterpret_cast<VXWORD>(bytes), static_cast<VXWORD>(std::strlen(bytes)));
  }
  // The length is passed explicitly because the block may hold zero bytes, which would end a C
  // string early.
  std::string contents() {
    auto* data = reinterpret_cast<const char*>(send("getDataPtr"));
    return std::string(data, static_cast<size_t>(send("getLength")));
  }
  VXWORD pos() { return send("getPos"); }

  ObjectRecord* stream = nullptr;
};

TEST_F(MemStreamTest, GrowableStreamGrowsToExactlyTheEndOfEachWrite) {
  create(0, 0);
  EXPECT_EQ(send("getLength"), 0);
  EXPECT_EQ(write("abcdef"), 6);
  EXPECT_EQ(send("getLength"), 6);
  EXPECT_EQ(pos(), 6);
  send("Seek", 0, 0);
  char buffer[10] = {};
  EXPECT_EQ(send("Read", reinterpret_cast<VXWORD>(buffer), 10), 6);
  EXPECT_EQ(std::string(buffer), "abcdef");
  EXPECT_EQ(send("Read", reinterpret_cast<VXWORD>(buffer), 10), 0);  // at the end: no error
  // Writing 3 bytes at 4 ends at 7, one past the old length of 6, so the stream grows by a single
  // byte.
  send("Seek", 0, 4);
  EXPECT_EQ(write("XYZ"), 3);  // overwrites two, appends one
  EXPECT_EQ(contents(), "abcdXYZ");
  EXPECT_EQ(pos(), 7);
  EXPECT_EQ(error, nullptr);
}

TEST_F(MemStreamTest, GrowableStreamCreatedWithASizeStartsWithThatManyZeroBytes) {
  create(0, 4);
  EXPECT_EQ(send("getLength"), 4);
  EXPECT_EQ(contents(), std::string(4, '\0'));
  EXPECT_EQ(write("ab"), 2);
  // Writing began at 0, not after the initial zeros: "ab" fills 0 and 1, "cdef" runs from 2 to 6
  // and grows the block from 4 bytes to 6.
  EXPECT_EQ(write("cdef"), 4);
  EXPECT_EQ(contents(), "abcdef");
  EXPECT_EQ(error, nullptr);
}

TEST_F(MemStreamTest, FixedStreamRefusesAnyWritePastItsEnd) {
  create(1, 4);
  EXPECT_EQ(write("ab"), 2);
  // From position 2, three bytes would end at 5 in a block of 4. The refusal leaves the position
  // at 2, which is why "cd" still fits next.
  EXPECT_EQ(write("cde"), 0);  // all or nothing
  EXPECT_EQ(takeError(), VX_MSG_MEMSTREAM_WRITE_ERROR);
  EXPECT_EQ(write("cd"), 2);
  EXPECT_EQ(write("e"), 0);
  EXPECT_EQ(takeError(), VX_MSG_MEMSTREAM_WRITE_ERROR);
  EXPECT_EQ(contents(), "abcd");
  EXPECT_EQ(pos(), 4);

  create(1, 0);
  EXPECT_EQ(send("getLength"), 0);
  EXPECT_EQ(write("a"), 0);
  EXPECT_EQ(takeError(), VX_MSG_MEMSTREAM_WRITE_ERROR);
}

TEST_F(MemStreamTest, SeeksLandInsideTheBlockOrNowhere) {
  struct Case {
    int origin;
    int32_t offset;
    VXWORD landsAt;  // -1: refused with VX_MSG_MEMSTREAM_SEEK_ERROR, position unchanged
  };
  // Worked from position 2 in a block of 5, where the valid targets are 0 to 4. Origin 0 counts
  // from the start, 1 from the position, 2 from the end: {1, 2} lands at 4, {1, 3} would be 5 and
  // is refused, {2, -5} lands at 0. The INT32 extremes would overflow a 32-bit sum, such as 2 +
  // INT32_MAX. Origins 3 and -1 go to 0 without an error, whatever their offset of 1 says.
  const Case cases[] = {
      {0, 0, 0},          {0, 4, 4},          {0, 5, -1},         {0, -1, -1},
      {0, INT32_MAX, -1}, {0, INT32_MIN, -1}, {1, -2, 0},         {1, -3, -1},
      {1, 2, 4},          {1, 3, -1},         {1, INT32_MAX, -1}, {1, INT32_MIN, -1},
      {2, -1, 4},         {2, -5, 0},         {2, -6, -1},        {2, 0, -1},
      {2, 1, -1},         {2, INT32_MIN, -1}, {2, INT32_MAX, -1}, {3, 1, 0},
      {-1, 1, 0},
  };
  create(1, 5);
  for (const Case& c : cases) {
    // Every case starts from 2, so relative seeks have a known base and an unchanged position can
    // be told from a jump to 0.
    send("Seek", 0, 2);
    // Seek answers 0 whether it moved or refused; only the error slot and the position tell the
    // two apart.
    EXPECT_EQ(send("Seek", c.origin, c.offset), 0);
    SCOPED_TRACE(testing::Message() << "Seek(" << c.origin << ", " << c.offset << ")");
    if (c.landsAt < 0) {
      EXPECT_EQ(takeError(), VX_MSG_MEMSTREAM_SEEK_ERROR);
      EXPECT_EQ(pos(), 2);
    } else {
      EXPECT_EQ(error, nullptr);
      EXPECT_EQ(pos(), c.landsAt);
    }
  }
}

// The start of an empty stream is where it stands; rewinding there is no
// error, while any other seek has nowhere to go.
TEST_F(MemStreamTest, RewindingAnEmptyStreamIsNoError) {
  create(0, 0);
  EXPECT_EQ(send("Rewind"), 0);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send("Seek", 2, -1), 0);
  EXPECT_EQ(takeError(), VX_MSG_MEMSTREAM_SEEK_ERROR);
  write("ab");
  EXPECT_EQ(send("Seek", 0, 2), 0);  // the append point is reached only by writing
  EXPECT_EQ(takeError(), VX_MSG_MEMSTREAM_SEEK_ERROR);
  EXPECT_EQ(send("Rewind"), 0);
  EXPECT_EQ(pos(), 0);
}

TEST_F(MemStreamTest, ReadsStopAtTheEndOfTheBlock) {
  create(1, 3);
  // Filled with ones so that the zeros copied from the block show exactly which bytes the read
  // touched.
  char buffer[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  auto at = reinterpret_cast<VXWORD>(buffer);
  // A count of zero answers -1 but raises no error, unlike a read at the end, which answers 0.
  EXPECT_EQ(send("Read", at, 0), -1);
  send("Seek", 0, 1);
  // Only 3 - 1 = 2 bytes remain. Adding this count to the position in 32 bits would wrap to 0, so
  // it also tests the bounds check.
  EXPECT_EQ(send("Read", at, 0xFFFFFFFFu), 2);
  EXPECT_EQ(std::memcmp(buffer, "\0\0\1", 3), 0);
  EXPECT_EQ(send("Read", at, 1), 0);
  EXPECT_EQ(pos(), 3);
  EXPECT_EQ(send("Write", at, 0), -1);
  EXPECT_EQ(error, nullptr);
}

TEST_F(MemStreamTest, NullBuffersAreRefused) {
  create(0, 2);
  EXPECT_EQ(send("Read", 0, 1), -1);
  EXPECT_EQ(takeError(), VX_MSG_NULL_POINTER);
  EXPECT_EQ(send("Write", 0, 1), -1);
  EXPECT_EQ(takeError(), VX_MSG_NULL_POINTER);
  EXPECT_EQ(send("getLength"), 2);
}

// Writing the stream's own bytes onto its end: the block moves as it grows,
// and the source moves with it.
TEST_F(MemStreamTest, WritesFromItsOwnBlockSurviveGrowth) {
  create(0, 0);
  write("abcd");
  // Each round doubles the contents: 4, 8, 16, 32, then 64 bytes, which is 16 times "abcd". The
  // position stays at the end because nothing seeks.
  for (int round = 0; round < 4; ++round) {
    VXWORD length = send("getLength");
    EXPECT_EQ(send("Write", send("getDataPtr"), length), length);
  }
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "abcd";
  EXPECT_EQ(contents(), expected);
  EXPECT_EQ(error, nullptr);
}

TEST_F(MemStreamTest, BadModesAndSizesLeaveAnUnusableStream) {
  // Each pair has one bad value: a bad mode with an ordinary size, or a valid mode with a size
  // above INT32_MAX.
  for (auto [mode, size] : {std::pair{2, 4u}, std::pair{-1, 4u}, std::pair{0, 0x80000000u},
                            std::pair{1, 0xFFFFFFFFu}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size);
    create(mode, size);
    EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
    char byte = 0;
    EXPECT_EQ(send("Read", reinterpret_cast<VXWORD>(&byte), 1), -1);
    EXPECT_EQ(send("Write", reinterpret_cast<VXWORD>(&byte), 1), -1);
    // Here Seek answers -1, while a refused seek on a usable stream answers 0.
    EXPECT_EQ(send("Seek", 0, 0), -1);
    EXPECT_EQ(send("getDataPtr"), 0);
    EXPECT_EQ(send("getLength"), 0);
    EXPECT_EQ(error, nullptr);
  }
}

}  // namespace
}  // namespace vexo::test
