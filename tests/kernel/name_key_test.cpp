// The method cache's name keys beside a plain byte-by-byte reading of the
// same rules, and the comparison of a cached row with a name.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/internal.h"

namespace vexo::test {
namespace {
using kernel::keyOf;
using kernel::NameKey;
using kernel::tailOf;

// A name's key and tail, as the rules give them.
struct Reading {
  unsigned bucket;
  uint32_t length;
  uint64_t head, tail;
};

// The rules read one byte at a time: the bucket from h = c + 2h over the
// signed bytes in 16 bits, & 63; bytes 0..7 and 8..15 zero padded; the
// length up to 32.
Reading referenceReading(const std::string& name) {
  Reading key{0, 0, 0, 0};
  int16_t h = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    h = static_cast<int16_t>(static_cast<signed char>(byte) + 2 * h);
    if (i < 8)
      key.head |= uint64_t{byte} << (8 * i);
    else if (i < 16)
      key.tail |= uint64_t{byte} << (8 * (i - 8));
  }
  key.bucket = static_cast<unsigned>(h & 63);
  key.length = static_cast<uint32_t>(name.size() < 32 ? name.size() : 32);
  return key;
}

// A name in a block of its own size, so that a read past its terminator is
// caught by the sanitizer build.
std::unique_ptr<char[]> exactCopy(const std::string& name) {
  auto copy = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(copy.get(), name.c_str(), name.size() + 1);
  return copy;
}

// Names of every length 0..40, ASCII and not: bytes cycle through the whole
// non-zero range from a different start for each seed.
std::vector<std::string> namesOfEveryLength() {
  std::vector<std::string> names;
  for (unsigned seed = 0; seed < 4; ++seed)
    for (size_t length = 0; length <= 40; ++length) {
      std::string name;
      for (size_t i = 0; i < length; ++i) name += static_cast<char>((seed * 97 + i * 41) % 255 + 1);
      names.push_back(name);
    }
  return names;
}

TEST(NameKey, EveryLengthReadsAsTheByteByByteRules) {
  for (const std::string& name : namesOfEveryLength()) {
    auto copy = exactCopy(name);
    NameKey key = keyOf(copy.get());
    Reading expected = referenceReading(name);
    SCOPED_TRACE(name.size());
    EXPECT_EQ(key.bucket, expected.bucket);
    EXPECT_EQ(key.length, expected.length);
    EXPECT_EQ(key.head, expected.head);
    EXPECT_EQ(tailOf(copy.get(), key.length), expected.tail);
  }
}

// A row matches a name exactly when their first 32 bytes are equal (the
// longer names are looked up, never rows).
TEST(NameKey, ARowMatchesANameAsStrncmpOver32Bytes) {
  std::vector<std::string> names = namesOfEveryLength();
  const std::string base(40, 'k');
  for (size_t at : {0, 7, 8, 14, 15, 16, 17, 31, 32, 39}) {  // one byte changed
    std::string changed = base;
    changed[at] = '\xe9';
    names.push_back(changed);
  }
  for (size_t length : {15, 16, 17, 31, 32, 33}) names.push_back(base.substr(0, length));
  for (const std::string& row : names) {
    if (row.size() > VX_METHOD_NAME_MAX) continue;
    MethodEntry entry{};
    std::memcpy(entry.name, row.c_str(), row.size() + 1);
    NameKey rowKey = keyOf(row.c_str());
    CacheNode node{nullptr,      &entry, nullptr, rowKey.head, tailOf(row.c_str(), rowKey.length),
                   rowKey.length};
    for (const std::string& name : names) {
      auto copy = exactCopy(name);
      bool expected = std::strncmp(entry.name, name.c_str(), 32) == 0;
      EXPECT_EQ(kernel::sameKey(&node, keyOf(copy.get()), copy.get()), expected)
          << row.size() << " against " << name.size();
    }
  }
}
}  // namespace
}  // namespace vexo::test
