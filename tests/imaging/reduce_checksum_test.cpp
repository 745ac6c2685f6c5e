// Larger made-up images through every palette, dithering and target depth:
// hundreds of octree reductions, at every level from 7 up to the root, with
// the leaf level falling from 8 to 1 or staying at 8; the mapping in several
// bands, the octree pass in blocks that end inside lines. The checksums pin the bytes the reduction
// gives. On a mismatch the test prints the whole table as it now stands.
#include <gtest/gtest.h>

#include <string>

#include "imaging/dib_support.h"

namespace vexo::test {
namespace {

uint32_t mix(uint32_t x, uint32_t y, uint32_t salt) {
  uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ h >> 13;
}

uint32_t clamped(int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Broad gradients, a bright disc and grain: most pixels differ from their
// neighbours, as in a photograph.
uint32_t photoPixel(int x, int y) {
  int grain[3];
  for (uint32_t k = 0; k < 3; ++k) grain[k] = int(mix(uint32_t(x), uint32_t(y), k) % 23) - 11;
  int red = x * 255 / 613 + grain[0];
  int green = (y * 255 / 411 + x / 5) % 256 + grain[1];
  int blue = ((x + y) * 3 / 5) % 200 + grain[2];
  int dx = x - 400, dy = y - 150;
  if (dx * dx + dy * dy < 90 * 90) {
    red = (red + 3 * 250) / 4;
    green = (green + 3 * 190) / 4;
    blue = (blue + 3 * 110) / 4;
  }
  return clamped(red) << 16 | clamped(green) << 8 | clamped(blue);
}

// 2048 colours that differ in their low bits only: at 8 bits every reduction
// folds a fork of the deepest level and the leaf level stays at 8.
uint32_t closePixel(int x, int y) {
  return uint32_t(100 + x % 16) << 16 | uint32_t(60 + y % 16) << 8 |
         uint32_t(200 + (x / 16 + 3 * (y / 16)) % 8);
}

// 200 colours in blocks: at 8 bits nothing is ever folded.
uint32_t fewPixel(int x, int y) {
  uint32_t n = uint32_t(x / 7 + 13 * (y / 5)) % 200;
  return mix(n, 0, 3) & 0xFFFFFF;
}

std::vector<VxRgbQuad> table(unsigned entries) {
  std::vector<VxRgbQuad> colors;
  for (unsigned i = 0; i < entries; ++i) {
    uint32_t c = mix(i, 1, 9);
    colors.push_back(quad(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)));
  }
  return colors;
}

Global source(const std::string& name) {
  if (name == "photo") return makeDib(613, 411, 24, {}, photoPixel);
  if (name == "wide")  // lines longer than the blocks the octree takes at a time
    return makeDib(40009, 3, 24, {}, [](int x, int y) { return photoPixel(x / 65, y + x % 65); });
  if (name == "close") return makeDib(257, 131, 24, {}, closePixel);
  if (name == "few") return makeDib(301, 203, 24, {}, fewPixel);
  if (name == "indexed8")
    return makeDib(333, 207, 8, table(256),
                   [](int x, int y) { return (x / 3 + y / 2 + mix(x, y, 5) % 5) & 255u; });
  return makeDib(275, 150, 4, table(16), [](int x, int y) { return (x / 9 ^ y / 4) & 15u; });
}

const ReducedChecksums kExpected[] = {
    {"photo",
     1,
     {{0x3dcd27a45dca6f40, 0x28c0a75f89c6b0bf, 0x51ab1c19545f2b5b},
      {0xf00ccef4f8a97bd8, 0x73800373899876cb, 0x83d8e526e04a62df},
      {0xeba381d12b8d7cf6, 0xce3e5d3452ae36d6, 0x11a38e6386f1e95b}}},
    {"photo",
     4,
     {{0x08952f95515453d3, 0x043f299f5552d2db, 0xc7eacf315cc8e677},
      {0x85606e041ea9301d, 0x4761b6530415f4c5, 0x6019287877eb51d1},
      {0x7fbfd791e2ab6e8f, 0xbe52fc44231c8b76, 0x191896b13e7b498e}}},
    {"photo",
     8,
     {{0xe927497b0aeee2f7, 0x8f52fb95fc992fec, 0x7c1757529151c787},
      {0x0b2d0e932891c28c, 0xae644efb0962f407, 0xdbe0aceef7cfd940},
      {0x391764ffbec627ce, 0x812d98a80efca37a, 0x8b5098d715fff88f}}},
    {"wide",
     1,
     {{0xdbd1ea36deb8a102, 0xc1ca2ba664837a24, 0x75f18f27d1537e00},
      {0x4e34b9cc70d5f699, 0xcf73646d2bf8d21b, 0x2c2218c5aa286867},
      {0xf5b75f078acf5c94, 0xb379f9c5f7640bf8, 0xb896477befb907d7}}},
    {"wide",
     4,
     {{0x5f05f255f4437145, 0xdabaac6036b8498b, 0x9f99510bb58350c1},
      {0x2c481526fb0b4201, 0x3bd82db21fac112f, 0x9138ed998f5c047d},
      {0x27b11b65d46fd3d6, 0x9cb23efb1ceb5056, 0x4f8741e0ef6b804d}}},
    {"wide",
     8,
     {{0xabda4ea70693d0cd, 0xb5473a9cac9da401, 0x4b7e57cd09cf5231},
      {0xebb0ebda5474a5e6, 0xc4f35fc09856c90a, 0xcb4de5adbad0259a},
      {0xcb064c1e48a33051, 0xfd9f28cb7768ad03, 0x0463e32e06902d46}}},
    {"close",
     1,
     {{0xa1b783df20080e7b, 0x582389efa63bdb16, 0x8ac597723a80d6cb},
      {0x63d0b0d002921dbb, 0xb1126d6eea296eae, 0x88a4e102d1065c1b},
      {0xea16072d722de0be, 0x4e7e3c43634831f5, 0x89a2b460029bee41}}},
    {"close",
     4,
     {{0xd2e7ef86d70057f4, 0xc825fe59f81a097a, 0x944c70a92124d0fc},
      {0x2b988c933e256de4, 0x45180b631d4dffaa, 0xa92ec67f80420d4c},
      {0xceecabf646f333ec, 0xc8793e8a38f2dc47, 0xecf082febd0a05db}}},
    {"close",
     8,
     {{0x7a37f58ba3b13634, 0x94b33f6062547442, 0x339a0219fb5469b1},
      {0xba10e083a726538b, 0x6bb8cbeb57b85bc5, 0x20573984c595d79e},
      {0x09e5500f18993610, 0x99756b9212d18673, 0x94b157061a3370a8}}},
    {"few",
     1,
     {{0x509607b6e3f20249, 0x3346f4cf898672eb, 0x49942c1dadc0b168},
      {0x9fb13f62edb98d1a, 0x711fd9c109c5d634, 0x20146d54756d4fdf},
      {0xc215f53828ef18bd, 0xd26d84e3197d79c5, 0xf6a3d9effa6789de}}},
    {"few",
     4,
     {{0xe690d46d20543796, 0x1af851f377f66f2d, 0x0107fff99c17aa18},
      {0x7ab5158b31fcdc00, 0x37e29748f76b41af, 0x520caf9727739f92},
      {0x7835b6c0c2449196, 0x9853d1f8f0734665, 0x9db9c68677b2504d}}},
    {"few",
     8,
     {{0x2028d6c48bd6d77e, 0x88bad7fd4e677faf, 0xd77c34a0210793cc},
      {0xcddba890a85b9759, 0xf598b915a8352754, 0xa0f1417ea5408d63},
      {0x8bd92c29c5768d87, 0x39a0f64b22241d7e, 0xea2cf7e742c9f24a}}},
    {"indexed8",
     1,
     {{0x2471686f6a17df7d, 0x2471686f6a17df7d, 0x2471686f6a17df7d},
      {0x4534dfa92662356e, 0x4534dfa92662356e, 0x4534dfa92662356e},
      {0xf89804b1496f7708, 0xf89804b1496f7708, 0xf89804b1496f7708}}},
    {"indexed8",
     4,
     {{0x0c0afc4905db8f27, 0x0c0afc4905db8f27, 0x0c0afc4905db8f27},
      {0x43d16eb194f25499, 0x43d16eb194f25499, 0x43d16eb194f25499},
      {0x7cb5790e9f39c46e, 0x7cb5790e9f39c46e, 0x7cb5790e9f39c46e}}},
    {"indexed8",
     8,
     {{0x3e05160e4bf36cc6, 0x3e05160e4bf36cc6, 0x3e05160e4bf36cc6},
      {0xf636496c15717161, 0xf636496c15717161, 0xf636496c15717161},
      {0xf2c0a1b8db240f5e, 0xf2c0a1b8db240f5e, 0xf2c0a1b8db240f5e}}},
    {"indexed4",
     1,
     {{0xfbfaf4d639f892e9, 0x88d7185b895726b8, 0xc8267e54af3eed4b},
      {0x144970a14986ad59, 0x7e621a56c9143d7c, 0x9e2dad9d22efcf53},
      {0xaf37f45298a3e34d, 0xaf37f45298a3e34d, 0xffdfb9396ee13bad}}},
    {"indexed4",
     4,
     {{0x598cff9a65658d04, 0xd043e0a50794dd63, 0xa95f84c67f93ad70},
      {0x61321e04e98232a4, 0x341a78ba8f834e27, 0xee780132220e9f24},
      {0x9941d5b8dcbd9a86, 0x27a627ca7a98938f, 0x257c96ddbfdb85a1}}},
    {"indexed4",
     8,
     {{0x75b874e27fc73cd9, 0x94afc515b5094126, 0xb4cde89a712aad7a},
      {0x2e020e48243a6b51, 0x8077da7cde59781a, 0xbcb4bf92ba434602},
      {0x2f70d4fe56c6e94b, 0x0bdaae38f1aa68ca, 0x9b7b572a7777e15c}}},
};

TEST(ReduceChecksums, MadeUpImagesReduceToTheirRecordedChecksums) {
  std::string table;
  bool same = true;
  for (const ReducedChecksums& expected : kExpected)
    same = reducesToChecksums(source(expected.image), expected, &table) && same;
  EXPECT_TRUE(same) << "the reductions now give:\n" << table;
}

}  // namespace
}  // namespace vexo::test
