// Makes the reference images of the imaging tests, and large photo-like
// images for the benchmark. Integer arithmetic only, so every machine makes
// the same bytes.
//
//   make_images DIR             write the reference set into DIR
//   make_images --check DIR     exit 1 unless DIR holds exactly that set
//   make_images --photo W H OUT write one photo-like 24-bit BMP
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A picture described by a function: encodeBmp calls pixel once for each position. The palette's
// length also sets the length of the colour table in the file, so it stays empty at 24 bits.
struct Image {
  std::string name;
  int width, height, bits;
  std::vector<uint32_t> palette;            // 0xRRGGBB, for 4 and 8 bits
  std::function<uint32_t(int, int)> pixel;  // x, y from the top; index or 0xRRGGBB
};

// Writes the low byte first whatever the byte order of the machine, as BMP files require.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Lays out the 14-byte file header, the 40-byte info header, the table and the lines, each padded
// to 4 bytes. For the 41-pixel, 4-bit image a line has 164 bits, which takes 6 words or 24 bytes,
// and its 10 colours put the pixels at 14 + 40 + 40 = 94.
std::vector<uint8_t> encodeBmp(const Image& image) {
  size_t line = (size_t(image.width) * image.bits + 31) / 32 * 4;
  uint32_t tableBytes = uint32_t(4 * image.palette.size());
  uint32_t offBits = 14 + 40 + tableBytes;
  uint32_t bitsBytes = uint32_t(line * image.height);
  std::vector<uint8_t> out;
  out.reserve(offBits + bitsBytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, offBits + bitsBytes);
  put32(out, 0);
  put32(out, offBits);
  put32(out, 40);
  put32(out, uint32_t(image.width));
  put32(out, uint32_t(image.height));
  put16(out, 1);
  put16(out, uint32_t(image.bits));
  put32(out, 0);
  put32(out, bitsBytes);
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, uint32_t(image.palette.size()));
  put32(out, 0);
  // Low byte first, 0xRRGGBB comes out as blue, green, red and a zero reserved byte.
  for (uint32_t c : image.palette) put32(out, c & 0xFFFFFF);
  std::vector<uint8_t> row(line);
  for (int y = image.height - 1; y >= 0; --y) {  // bottom line first
    // The row is reused and 4-bit pixels are ORed into it, so it must be cleared for each line;
    // this also makes the padding zero.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < image.width; ++x) {
      uint32_t v = image.pixel(x, y);
      if (image.bits == 4)
        row[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4));
      else if (image.bits == 8)
        row[x] = uint8_t(v);
      else {
        row[3 * x] = uint8_t(v);
        row[3 * x + 1] = uint8_t(v >> 8);
        row[3 * x + 2] = uint8_t(v >> 16);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Does not clamp: a part outside 0 to 255 would spill into its neighbours, so callers bring the
// values into range first.
uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Mixes position and seed into a repeatable pseudo-random value. The arithmetic is unsigned, so
// overflow wraps in a defined way and gives the same result everywhere.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}

// Smooth noise: random values on a grid of `cell` pixels, bilinear between.
int valueNoise(int x, int y, int cell, uint32_t seed) {
  // Expects coordinates of 0 or more and a positive cell. With a cell of 16, x = 20 lies in grid
  // column 1 at offset 4, so the left corner weighs 12 and the right 4.
  int gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
  auto corner = [&](int dx, int dy) {
    return int(hash(uint32_t(gx + dx), uint32_t(gy + dy), seed) & 255);
  };
  long top = long(corner(0, 0)) * (cell - fx) + long(corner(1, 0)) * fx;
  long bottom = long(corner(0, 1)) * (cell - fx) + long(corner(1, 1)) * fx;
  // The weights in each direction add up to cell, so dividing by its square brings the result back
  // into 0 to 255.
  return int((top * (cell - fy) + bottom * fy) / (long(cell) * cell));
}

// Broad soft fields, finer detail, grain and one bright disc with a soft edge.
uint32_t photoPixel(int x, int y, int width, int height) {
  // At a width of 96 the broad cells are 16 pixels and the fine ones 4. The lower limits of 8 and
  // 2 keep small images from getting a cell of 0.
  int cell = width / 6 > 8 ? width / 6 : 8;
  int channel[3];
  for (uint32_t k = 0; k < 3; ++k) {
    int broad = valueNoise(x, y, cell, 11 + k);
    int fine = valueNoise(x, y, cell / 4 > 2 ? cell / 4 : 2, 23 + k);
    // The remainder of 17 less 8 gives -8 to 8, so a channel can leave the byte range here and is
    // clamped at the end.
    int grain = int(hash(uint32_t(x), uint32_t(y), 37 + k) % 17) - 8;
    channel[k] = (3 * broad + fine) / 4 + grain;
  }
  // For 96 x 64 pixels the disc is centred on (57, 25) with radius 16.
  long dx = x - width * 3 / 5, dy = y - height * 2 / 5, radius = height / 4;
  long distance2 = dx * dx + dy * dy, radius2 = radius * radius;
  // Heights below 4 give a radius of 0; the strict comparison then never holds, and the division
  // by radius2 is not reached.
  if (distance2 < radius2) {
    // Falls with the squared distance: at 8 pixels out of 16 it is 256 - 64 = 192, so three
    // quarters of the way to the warm colour.
    int weight = int(256 - 256 * distance2 / radius2);  // 256 at the centre
    const int warm[3] = {250, 200, 120};
    for (int k = 0; k < 3; ++k) channel[k] += (warm[k] - channel[k]) * weight / 256;
  }
  return rgb(clamp255(channel[0]), clamp255(channel[1]), clamp255(channel[2]));
}

const uint32_t kTenColors[10] = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xFFFFFF, 0x000000,
                                 0x808080, 0xFF8000, 0x010203, 0x5A3C1E, 0xFEFFFF};

std::vector<Image> referenceSet() {
  std::vector<uint32_t> rampPalette;
  // Every index has a different colour; entry 100, for example, is (100, 155, 44), as 300 & 255 is
  // 44.
  for (int i = 0; i < 256; ++i) rampPalette.push_back(rgb(i, 255 - i, (i * 3) & 255));
  return {
      {"gradient.bmp",
       64,
       48,
       24,
       {},
       [](int x, int y) { return rgb(x * 255 / 63, y * 255 / 47, 255 - (x + y) * 255 / 110); }},
      {"ten_colors.bmp",
       50,
       20,
       24,
       {},
       [](int x, int y) { return kTenColors[(x / 5 + y / 4) % 10]; }},
      {"photo.bmp", 96, 64, 24, {}, [](int x, int y) { return photoPixel(x, y, 96, 64); }},
      {"ten_colors_4bit.bmp", 41, 17, 4, std::vector<uint32_t>(kTenColors, kTenColors + 10),
       [](int x, int y) { return uint32_t((x / 3 + y / 2) % 10); }},
      {"ramp_8bit.bmp", 37, 21, 8, rampPalette,
       [](int x, int y) { return uint32_t((x * 7 + y * 11) & 255); }},
  };
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a short write, and so that a failure
  // while flushing counts as well.
  return std::fclose(file) == 0 && written;
}

bool sameAsFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // One byte more than expected, so that a longer file reads as size + 1 and is told apart from
  // one that merely begins with the same bytes.
  std::vector<uint8_t> stored(bytes.size() + 1);
  size_t n = std::fread(stored.data(), 1, stored.size(), file);
  std::fclose(file);
  return n == bytes.size() && std::memcmp(stored.data(), bytes.data(), n) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--photo") == 0) {
    int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    // atoi gives 0 for text that is not a number, so this also rejects such arguments.
    if (width <= 0 || height <= 0) return 2;
    Image photo{"", width, height,
                24, {},    [=](int x, int y) { return photoPixel(x, y, width, height); }};
    return writeFile(argv[4], encodeBmp(photo)) ? 0 : 1;
  }
  bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_images [--check] DIR | --photo W H OUT\n");
    return 2;
  }
  // The directory is the last argument both with and without --check.
  std::string dir = argv[argc - 1];
  int status = 0;
  for (const Image& image : referenceSet()) {
    std::string path = dir + "/" + image.name;
    std::vector<uint8_t> bytes = encodeBmp(image);
    // A bad file does not end the loop: each one is reported, and the exit status becomes 1 if
    // there was at least one.
    if (check ? !sameAsFile(path, bytes) : !writeFile(path, bytes)) {
      std::fprintf(stderr, "make_images: %s %s\n", path.c_str(), check ? "differs" : "not written");
      status = 1;
    }
  }
  return status;
}
