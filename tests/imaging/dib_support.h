// Test support for packed DIBs: building them in global memory, reading their
// pixels back, loading the committed reference images.
#ifndef VEXO_TESTS_IMAGING_DIB_SUPPORT_H
#define VEXO_TESTS_IMAGING_DIB_SUPPORT_H

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <vexo/imaging.h>

// Colour-table entries compare and print in tests (found by argument lookup).
inline bool operator==(const VxRgbQuad& a, const VxRgbQuad& b) {
  return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue &&
         a.rgbReserved == b.rgbReserved;
}
inline std::ostream& operator<<(std::ostream& out, const VxRgbQuad& q) {
  return out << "(" << int{q.rgbRed} << "," << int{q.rgbGreen} << "," << int{q.rgbBlue} << ","
             << int{q.rgbReserved} << ")";
}

namespace vexo::test {

// Owns a global memory handle.
class Global {
 public:
  explicit Global(VXHGLOBAL handle = nullptr) : handle_(handle) {}
  ~Global() {
    if (handle_) vxGlobalFree(handle_);
  }
  Global(Global&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Global& operator=(Global&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  VXHGLOBAL get() const { return handle_; }
  // Gives the handle up to whoever took it over.
  VXHGLOBAL release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr; }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> copy(vxGlobalSize(handle_));
    std::memcpy(copy.data(), vxGlobalLock(handle_), copy.size());
    vxGlobalUnlock(handle_);
    return copy;
  }
  VxBitmapInfoHeader header() const {
    VxBitmapInfoHeader h;
    std::memcpy(&h, bytes().data(), sizeof h);
    return h;
  }

 private:
  VXHGLOBAL handle_;
};

inline size_t lineBytes(int32_t width, int bits) {
  return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
}

inline VxRgbQuad quad(uint8_t red, uint8_t green, uint8_t blue) {
  return VxRgbQuad{blue, green, red, 0};
}

// A 40-byte-header DIB; `value(x, y)` gives each pixel (an index, or 0xRRGGBB
// for 24 bits), y counting lines in memory order.
inline Global makeDib(int32_t width, int32_t height, int bits, const std::vector<VxRgbQuad>& table,
                      const std::function<uint32_t(int, int)>& value) {
  size_t line = lineBytes(width, bits);
  std::vector<uint8_t> block(40 + 4 * table.size() + line * static_cast<size_t>(height));
  VxBitmapInfoHeader header{40, width, height, 1, static_cast<uint16_t>(bits),
                            0,  0,     0,      0, static_cast<uint32_t>(table.size()),
                            0};
  std::memcpy(block.data(), &header, sizeof header);
  if (!table.empty()) std::memcpy(block.data() + 40, table.data(), 4 * table.size());
  uint8_t* bitsStart = block.data() + 40 + 4 * table.size();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitsStart + line * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      uint32_t v = value(x, y);
      switch (bits) {
        case 1:
          row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 2:
          row[x / 4] |= static_cast<uint8_t>((v & 3) << (6 - 2 * (x % 4)));
          break;
        case 4:
          row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(v);
          break;
        case 16:
          row[2 * x] = static_cast<uint8_t>(v);
          row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        case 24:
          row[3 * x] = static_cast<uint8_t>(v);
          row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
          break;
        default:
          std::memcpy(row + 4 * x, &v, 4);
      }
    }
  }
  Global dib(vxGlobalAlloc(VX_GMEM_MOVEABLE, block.size()));
  std::memcpy(vxGlobalLock(dib.get()), block.data(), block.size());
  vxGlobalUnlock(dib.get());
  return dib;
}

// The pixel index at (x, y) of a 1-, 4- or 8-bit DIB with a full colour table.
inline unsigned indexAt(const std::vector<uint8_t>& dib, int x, int y) {
  VxBitmapInfoHeader h;
  std::memcpy(&h, dib.data(), sizeof h);
  size_t table = 4 * (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount);
  const uint8_t* row =
      dib.data() + 40 + table + lineBytes(h.biWidth, h.biBitCount) * static_cast<size_t>(y);
  switch (h.biBitCount) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default:
      return row[x];
  }
}

inline VxRgbQuad tableEntry(const std::vector<uint8_t>& dib, unsigned index) {
  VxRgbQuad entry;
  std::memcpy(&entry, dib.data() + 40 + 4 * index, sizeof entry);
  return entry;
}

// A BMP file of the reference set as a packed DIB in global memory.
inline Global loadBmp(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Global();
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  if (bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M') return Global();
  Global dib(vxGlobalAlloc(VX_GMEM_MOVEABLE, bytes.size() - 14));
  std::memcpy(vxGlobalLock(dib.get()), bytes.data() + 14, bytes.size() - 14);
  vxGlobalUnlock(dib.get());
  return dib;
}

// FNV-1a over a whole block.
inline uint64_t checksum(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

// One row of a checksum table: FNV-1a of the whole output block of every
// reduction of an image at one target depth, by palette mode (rows) and
// dithering (none, noise, ordered).
struct ReducedChecksums {
  const char* image;
  int bits;
  uint64_t checksums[3][3];
};

// Reduces `source` every way at expected.bits: true when every checksum
// matches; `table` gets the row as the reductions now give it, in the form
// the tables are written in.
inline bool reducesToChecksums(const Global& source, const ReducedChecksums& expected,
                               std::string* table) {
  bool same = true;
  char line[512];
  int n = std::snprintf(line, sizeof line, "    {\"%s\", %d, {", expected.image, expected.bits);
  for (int mode = 0; mode < 3; ++mode) {
    n += std::snprintf(line + n, sizeof line - n, mode ? ",\n%*s{" : "{", mode ? 10 : 0, "");
    for (int dithering = 0; dithering < 3; ++dithering) {
      Global out(vxDIBReduce(source.get(), mode, dithering, expected.bits));
      uint64_t sum = out ? checksum(out.bytes()) : 0;
      same = same && out && sum == expected.checksums[mode][dithering];
      n += std::snprintf(line + n, sizeof line - n, "%s0x%016" PRIx64, dithering ? ", " : "", sum);
    }
    n += std::snprintf(line + n, sizeof line - n, "}");
  }
  *table += std::string(line) + "}},\n";
  return same;
}

}  // namespace vexo::test

#endif
