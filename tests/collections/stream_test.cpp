// Stream's typed primitives, over both kinds of stream.
#include <gtest/gtest.h>

#include <cstring>

#include "collections/probe.h"

namespace vexo::test {
namespace {

// Runs the same typed reads and writes over MemStream and FileStream, so both must give the same
// bytes and results. Each entry pairs a name with a function that creates an empty stream; the
// fixture calls it in SetUp, and the tests write, rewind and read back through the one stream
// pointer. The last test uses a bare Stream to show that the typed methods report the abstract raw
// methods beneath them.
struct StreamKind {
  const char* name;
  ObjectRecord* (*create)(ObjectRecord** error);
};

// googletest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const StreamKind& kind, std::ostream* out) { *out << kind.name; }

// "w+b" truncates the file and allows both reading and writing, so the file stream starts empty
// like the growable memory stream.
const StreamKind kStreams[] = {
    {"MemStream", [](ObjectRecord** error) { return vxNewObject(error, "MemStream", 0, 0u); }},
    {"FileStream",
     [](ObjectRecord** error) { return vxNewObject(error, "FileStream", "\\typed.bin", "w+b"); }},
};

class TypedPrimitivesTest : public CollectionsTest, public testing::WithParamInterface<StreamKind> {
 protected:
  void SetUp() override {
    CollectionsTest::SetUp();
    stream = GetParam().create(&error);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(error, nullptr);
  }
  void TearDown() override {
    vxDelObject(nullptr, stream);
    CollectionsTest::TearDown();
  }
  std::vector<unsigned char> bytesFromStart() {
    vxSendMeth(&error, stream, "Rewind");
    // 64 is more than the tests write, so the short read gives the true length; a result of 0 or
    // less yields an empty vector. The second Rewind leaves the stream ready for typed reads from
    // the start.
    std::vector<unsigned char> bytes(64);
    auto got = vxSendMeth(&error, stream, "Read", bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    vxSendMeth(&error, stream, "Rewind");
    return bytes;
  }

  ObjectRecord* stream = nullptr;
};

TEST_P(TypedPrimitivesTest, WriteLittleEndianAndReadBack) {
  EXPECT_EQ(vxSendMeth(&error, stream, "WriteInt16", -2), 0);
  EXPECT_EQ(vxSendMeth(&error, stream, "WriteInt32", 0x01020304), 0);
  EXPECT_EQ(vxSendMeth(&error, stream, "WriteInt16", 0x12345), 0);  // the low 16 bits count
  EXPECT_EQ(vxSendMeth(&error, stream, "WriteInt32", INT32_MIN), 0);
  // Low byte first: -2 gives FE FF, 0x01020304 gives 04 03 02 01, 0x12345 is cut to 0x2345 and
  // gives 45 23, and INT32_MIN gives 00 00 00 80.
  EXPECT_EQ(bytesFromStart(), (std::vector<unsigned char>{0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x45,
                                                          0x23, 0x00, 0x00, 0x00, 0x80}));
  int16_t a = 0, c = 0;
  int32_t b = 0, d = 0;
  vxSendMeth(&error, stream, "ReadInt16", &a);
  vxSendMeth(&error, stream, "ReadInt32", &b);
  vxSendMeth(&error, stream, "ReadInt16", &c);
  vxSendMeth(&error, stream, "ReadInt32", &d);
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 0x01020304);
  EXPECT_EQ(c, 0x2345);
  EXPECT_EQ(d, INT32_MIN);
  EXPECT_EQ(error, nullptr);
}

// At the end nothing arrives and the variable keeps its value; a variable at
// an odd address is filled as well as any.
TEST_P(TypedPrimitivesTest, ReadsAtTheEndLeaveTheVariableAlone) {
  vxSendMeth(&error, stream, "WriteInt16", 0x0102);
  vxSendMeth(&error, stream, "WriteInt16", 0x0304);
  vxSendMeth(&error, stream, "Rewind");
  // The alignment guarantees that buffer + 1 is an odd address. The stream holds 02 01 04 03,
  // which reads back as 0x03040102.
  alignas(4) unsigned char buffer[8] = {};
  EXPECT_EQ(vxSendMeth(&error, stream, "ReadInt32", buffer + 1), 0);
  int32_t value = 0;
  // Copied out, because reading an int32_t through a misaligned pointer is undefined.
  std::memcpy(&value, buffer + 1, sizeof value);
  EXPECT_EQ(value, 0x03040102);
  // ReadInt32 answers 0 on success as well, so only a distinctive starting value can show that
  // nothing was stored.
  int32_t untouched = 77;
  int16_t alsoUntouched = 78;
  EXPECT_EQ(vxSendMeth(&error, stream, "ReadInt32", &untouched), 0);
  EXPECT_EQ(vxSendMeth(&error, stream, "ReadInt16", &alsoUntouched), 0);
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(alsoUntouched, 78);
  EXPECT_EQ(error, nullptr);
}

TEST_P(TypedPrimitivesTest, ANullVariableIsRefused) {
  vxSendMeth(&error, stream, "WriteInt32", 5);
  vxSendMeth(&error, stream, "Rewind");
  EXPECT_EQ(vxSendMeth(&error, stream, "ReadInt32", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_POINTER);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Streams, TypedPrimitivesTest, testing::ValuesIn(kStreams),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CollectionsTest, StreamRawMethodsAreAbstract) {
  ObjectRecord* stream = vxNewObject(&error, "Stream");
  ASSERT_NE(stream, nullptr);
  unsigned char byte = 0;
  EXPECT_EQ(vxSendMeth(&error, stream, "Read", &byte, 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  EXPECT_EQ(vxSendMeth(&error, stream, "Write", &byte, 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  EXPECT_EQ(vxSendMeth(&error, stream, "Seek", 0, 0), 0);
  EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  int16_t value = 3;
  // The typed read fails with the raw method's error and leaves the variable at 3.
  EXPECT_EQ(vxSendMeth(&error, stream, "ReadInt16", &value), 0);
  EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(vxSendMeth(&error, stream, "WriteInt32", 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  EXPECT_EQ(vxSendMeth(&error, stream, "Rewind"), 0);
  EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  vxDelObject(&error, stream);
}

}  // namespace
}  // namespace vexo::test
