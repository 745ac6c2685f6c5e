// TIFF files made byte by byte for the tests, in either byte order, and the
// TiffTag object the tests drive.
#ifndef VEXO_TESTS_TIFFTAG_TIFF_FILES_H
#define VEXO_TESTS_TIFFTAG_TIFF_FILES_H

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <vexo/messages.h>
#include <vexo/tifftag.h>

#include "support/kernel_fixture.h"

namespace vexo::test {

using Bytes = std::vector<uint8_t>;

// A field with its values in the file's byte order.
struct Field {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  Bytes values;
};

inline void put(Bytes& out, uint64_t value, int width, bool big) {
  for (int i = 0; i < width; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * (big ? width - 1 - i : i))));
}

// A field of numbers (a RATIONAL takes two per value, numerator first).
inline Field numbers(bool big, uint16_t tag, uint16_t type,
                     std::initializer_list<uint64_t> values) {
  static constexpr int kWidth[] = {0, 1, 1, 2, 4, 4, 1, 1, 2, 4, 4, 4, 8, 4, 0, 0, 8, 8, 8};
  Field field{tag, type, 0, {}};
  for (uint64_t value : values) put(field.values, value, kWidth[type], big);
  field.count = static_cast<uint32_t>(values.size()) /
                (type == VX_TIFF_RATIONAL || type == VX_TIFF_SRATIONAL ? 2 : 1);
  return field;
}

inline Field ascii(uint16_t tag, const std::string& text) {
  Field field{tag, VX_TIFF_ASCII, static_cast<uint32_t>(text.size() + 1), {}};
  field.values.assign(text.begin(), text.end());
  field.values.push_back(0);
  return field;
}

// Header, then per directory its long values and the directory itself, each
// at an even offset; the chain in the given order. A BigTIFF file has 8-byte
// counts, value fields and offsets (and its values of up to 8 bytes inline).
inline Bytes tiffFile(bool big, const std::vector<std::vector<Field>>& directories,
                      bool bigTIFF = false) {
  const int field = bigTIFF ? 8 : 4, countField = bigTIFF ? 8 : 2;
  Bytes file = {uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I')};
  put(file, bigTIFF ? 43 : 42, 2, big);
  if (bigTIFF) {
    put(file, 8, 2, big);  // the offset size
    put(file, 0, 2, big);
  }
  size_t link = file.size();
  put(file, 0, field, big);
  for (const std::vector<Field>& fields : directories) {
    std::vector<uint64_t> offsets;
    for (const Field& field_ : fields) {
      if (file.size() & 1) file.push_back(0);
      offsets.push_back(file.size());
      if (field_.values.size() > size_t(field))
        file.insert(file.end(), field_.values.begin(), field_.values.end());
    }
    if (file.size() & 1) file.push_back(0);
    Bytes position;
    put(position, file.size(), field, big);
    std::copy(position.begin(), position.end(), file.begin() + static_cast<long>(link));
    put(file, fields.size(), countField, big);
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      put(file, f.tag, 2, big);
      put(file, f.type, 2, big);
      put(file, f.count, field, big);
      if (f.values.size() > size_t(field)) {
        put(file, offsets[i], field, big);
      } else {
        Bytes inlined = f.values;
        inlined.resize(size_t(field));
        file.insert(file.end(), inlined.begin(), inlined.end());
      }
    }
    link = file.size();
    put(file, 0, field, big);
  }
  return file;
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a process waits for a lock on the file of that inode (the kernel
// lists waiters with "->" in /proc/locks).
inline bool lockAwaited(uint64_t inode) {
  std::ifstream locks("/proc/locks");
  std::string suffix = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(suffix) != std::string::npos) return true;
  return false;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class TiffTagTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tiff = vxNewObject(&error, "TiffTag");
    ASSERT_NE(tiff, nullptr);
  }
  void TearDown() override {
    vxDelObject(nullptr, tiff);
    KernelTest::TearDown();
  }

  template <class... A>
  VXWORD send(const char* method, A... a) {
    return vxSendMeth(&error, tiff, method, a...);
  }
  // The code of the error the last sends left, which is taken from the slot.
  VXWORD takeCode() {
    VXWORD code = codeOf(error);
    clearErrors(error);
    return code;
  }
  std::string file(const std::string& name) const { return dir.path() + "/" + name; }
  std::string make(const std::string& name, const Bytes& bytes) {
    writeFile(file(name), bytes);
    return file(name);
  }
  // The values of a tag of the current directory, as getTagData delivers them.
  template <class T>
  std::vector<T> values(uint16_t tag, VXWORD maximum = 64) {
    if (send("findTag", tag) < 0) return {};
    std::vector<T> out(static_cast<size_t>(maximum) * (sizeof(uint64_t) / sizeof(T)));
    out.resize(static_cast<size_t>(send("getTagData", maximum, out.data())) *
               (send("getTagType") == VX_TIFF_RATIONAL ? 2 : 1));
    return out;
  }

  // A second object over the file as it now is, with a directory selected;
  // the caller deletes it.
  ObjectRecord* reopen(const std::string& path, VXWORD directory) {
    ObjectRecord* again = vxNewObject(&error, "TiffTag");
    EXPECT_EQ(vxSendMeth(&error, again, "openTIFF", path.c_str(), VX_TIFF_READ), 1);
    EXPECT_EQ(vxSendMeth(&error, again, "setCurIndex", directory), directory);
    return again;
  }

  ObjectRecord* tiff = nullptr;
};

}  // namespace vexo::test

#endif
