// Version blocks: the checks that keep every read inside a block, and the
// version functions over libraries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/versioninfo.h"

namespace vexo::platform {
namespace {

// Writes blocks in the documented format, with hooks to spoil them.
struct BlockWriter {
  std::vector<unsigned char> bytes;
  // Low byte first, whatever the host's byte order; bits above the 16th are dropped, so 0x1234
  // becomes 34 12.
  void put16(uint32_t v) {
    bytes.push_back(static_cast<unsigned char>(v));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
  }
  void put32(uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  }
  // Padding counts from the start of the block, because `bytes` holds nothing before its magic.
  void pad() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  // Header with `count` values and a size patched in by finish().
  explicit BlockWriter(uint16_t count, uint32_t magic = kVersionMagic,
                       uint16_t format = kVersionFormat) {
    put32(magic);
    put16(format);
    put16(count);
    // The stated size, at offset 8; it stays zero until finish() knows the length.
    put32(0);
    put32(0);
    // The fixed info, at offsets 16 to 31: the first two words come back as fileVersionMS and
    // fileVersionLS. A block without values is therefore 32 bytes long.
    for (uint32_t word : {0x00040002u, 0x00001770u, 0x00010000u, 0x00000000u}) put32(word);
  }
  // `statedLength` is written as given and never compared with `data`, so a case can state a
  // length its bytes do not have. The path's length leaves out the NUL that follows it. For "\\X"
  // with "abc" in the first value, the entry starts at 32, its path at 40, its data at 44, and
  // padding ends it at 48.
  void value(const std::string& path, uint16_t type, const std::string& data,
             uint32_t statedLength) {
    put16(static_cast<uint32_t>(path.size()));
    put16(type);
    put32(statedLength);
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.push_back(0);
    pad();
    bytes.insert(bytes.end(), data.begin(), data.end());
    pad();
  }
  // The stated length includes the NUL, as the check demands of text.
  void text(const std::string& path, const std::string& text) {
    value(path, kVersionText, text + '\0', static_cast<uint32_t>(text.size() + 1));
  }
  // Patches the size in and returns a copy of the bytes. `sizeChange` makes the stated size differ
  // from the real one without adding or removing a byte.
  std::vector<unsigned char> finish(int64_t sizeChange = 0) {
    auto size = static_cast<uint32_t>(static_cast<int64_t>(bytes.size()) + sizeChange);
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<unsigned char>(size >> (8 * i));
    return bytes;
  }
};

std::vector<unsigned char> goodBlock() {
  BlockWriter w(2);
  // Two 16-bit numbers, low byte first: 0x0409 and 0x04E4, the same digits as in the "040904E4" of
  // the string's path.
  w.value("\\VarFileInfo\\Translation", kVersionBinary, std::string("\x09\x04\xE4\x04", 4), 4);
  w.text("\\StringFileInfo\\040904E4\\ProductVersion", "1.0.0.0");
  return w.finish();
}

TEST(VersionBlock, AWellFormedBlockAnswersItsValues) {
  std::vector<unsigned char> block = goodBlock();
  size_t size = 0;
  ASSERT_TRUE(checkVersionBlock(block.data(), block.size(), &size));
  EXPECT_EQ(size, block.size());
  void* value = nullptr;
  unsigned length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VersionFixedInfo));
  VersionFixedInfo fixed;
  // Copied out instead of cast, so that the read does not depend on how the byte vector is
  // aligned.
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.fileVersionMS, 0x00040002u);
  // 0x1770, the second word the writer puts into the fixed info.
  EXPECT_EQ(fixed.fileVersionLS, 6000u);
  // The path is stored in mixed case; a lookup in lower case must find it too.
  ASSERT_TRUE(
      VerQueryValueA(block.data(), "\\stringfileinfo\\040904e4\\productversion", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "1.0.0.0");
  // Seven characters and the NUL.
  EXPECT_EQ(length, 8u);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  EXPECT_EQ(length, 4u);
  EXPECT_FALSE(
      VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, &length));
  EXPECT_FALSE(VerQueryValueA(block.data(), nullptr, &value, &length));
  EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));
  // Bytes after the size the block states are not the block's.
  block.resize(block.size() + 5, 0xEE);
  // The reported size is the one the block states, not the number of bytes passed in, which is now
  // 5 more.
  EXPECT_TRUE(checkVersionBlock(block.data(), block.size(), &size));
  EXPECT_EQ(size, block.size() - 5);
}

TEST(VersionBlock, MalformedBlocksAreRefused) {
  std::vector<std::pair<const char*, std::vector<unsigned char>>> cases;
  auto add = [&](const char* what, std::vector<unsigned char> bytes) {
    cases.emplace_back(what, bytes);
  };
  add("empty", {});
  {
    std::vector<unsigned char> good = goodBlock();
    // 16 bytes end just before the fixed info.
    add("header only", std::vector<unsigned char>(good.begin(), good.begin() + 16));
    // The stated size still counts the 4 bytes cut off here.
    add("truncated", std::vector<unsigned char>(good.begin(), good.end() - 4));
  }
  // States 33 bytes where 32 are present.
  add("size beyond the bytes", BlockWriter(0).finish(+1));
  // States 31 bytes, one fewer than the header and the fixed info take.
  add("size below the fixed info", BlockWriter(0).finish(-1));
  add("wrong magic", BlockWriter(0, 0x12345678).finish());
  add("wrong format", BlockWriter(0, kVersionMagic, 2).finish());
  // The count promises one value, but the block ends after the fixed info.
  add("more values than present", BlockWriter(1).finish());
  {
    BlockWriter w(1);
    w.value("", kVersionBinary, "", 0);
    add("empty path", w.finish());
  }
  {
    BlockWriter w(1);
    w.value(std::string(256, 'p'), kVersionBinary, "", 0);
    add("path of 256 characters", w.finish());
  }
  {
    BlockWriter w(1);
    // The explicit length keeps the NUL: the path states 4 characters, while a C string would end
    // after 2.
    w.value(std::string("ab\0d", 4), kVersionBinary, "", 0);
    add("NUL inside a path", w.finish());
  }
  {
    BlockWriter w(1);
    // A zero byte does follow "abc", but it is padding: the 3 bytes stated hold no NUL, and only
    // those count.
    w.value("\\X", kVersionText, "abc", 3);
    add("text without its NUL", w.finish());
  }
  {
    BlockWriter w(1);
    w.value("\\X", kVersionText, "", 0);
    add("empty text", w.finish());
  }
  {
    BlockWriter w(1);
    w.value("\\X", 2, "abc", 3);
    add("unknown type", w.finish());
  }
  {
    BlockWriter w(1);
    // The data starts at offset 44. Added in 32 bits, 44 + 0xFFFFFFF0 wraps to 28, which looks as
    // if it were inside the block, so a check by plain 32-bit addition would let this through.
    w.value("\\X", kVersionBinary, "abcd", 0xFFFFFFF0u);
    add("value past the end", w.finish());
  }
  for (const auto& [what, bytes] : cases) {
    // A marker value: a refused block must leave the caller's size untouched.
    size_t size = 12345;
    EXPECT_FALSE(checkVersionBlock(bytes.data(), bytes.size(), &size)) << what;
    EXPECT_EQ(size, 12345u) << what;
  }
  EXPECT_FALSE(checkVersionBlock(nullptr, 64, nullptr));
  // A path of 255 characters still fits.
  BlockWriter w(1);
  // With the 256-character case above, this pins the limit from both sides. The null size pointer
  // below shows that the size is optional.
  w.value(std::string(255, 'p'), kVersionBinary, "", 0);
  std::vector<unsigned char> longest = w.finish();
  EXPECT_TRUE(checkVersionBlock(longest.data(), longest.size(), nullptr));
}

std::string library(const char* name) {
  return std::string(VERSION_LIBRARY_DIR) + "/lib" + name + ".so";
}

TEST(VersionBlock, LibrariesHandTheirBlocksOut) {
  // Starts at 7, so that the zero expected below must have been written by the call.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeA(library("verdep1").c_str(), &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<uint32_t> words(size / 4 + 1);  // 4-byte aligned
  // One byte too few is refused as a whole, with its own error, not answered with a shortened
  // block.
  EXPECT_FALSE(GetFileVersionInfoA(library("verdep1").c_str(), 0, size - 1, words.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_TRUE(GetFileVersionInfoA(library("verdep1").c_str(), 0, size, words.data()));
  void* value = nullptr;
  unsigned length = 0;
  ASSERT_TRUE(VerQueryValueA(words.data(), "\\", &value, &length));
  EXPECT_EQ(static_cast<VersionFixedInfo*>(value)->fileVersionLS, 6000u);
  ASSERT_TRUE(
      VerQueryValueA(words.data(), "\\StringFileInfo\\040904E4\\ProductVersion", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "9.9.9.9");

  struct Case {
    std::string file;
    DWORD error;
  };
  // Each way of having no usable block gives its own error: no block in the library, a block that
  // fails the check, a missing resource type, and no such library.
  for (const Case& c : {Case{library("vernovb"), ERROR_RESOURCE_DATA_NOT_FOUND},
                        Case{library("verbadvb"), ERROR_INVALID_DATA},
                        Case{library("vercheck"), ERROR_RESOURCE_TYPE_NOT_FOUND},
                        Case{library("nothere"), ERROR_MOD_NOT_FOUND}}) {
    EXPECT_EQ(GetFileVersionInfoSizeA(c.file.c_str(), nullptr), 0u) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
    EXPECT_FALSE(GetFileVersionInfoA(c.file.c_str(), 0, 4096, words.data())) << c.file;
  }
  EXPECT_FALSE(GetFileVersionInfoA(library("verdep1").c_str(), 0, size, nullptr));
}

}  // namespace
}  // namespace vexo::platform
