// The committed reference images through every palette, dithering and target
// depth: any change to what the reduction produces changes a checksum here.
// On a mismatch the test prints the whole table as it now stands.
#include <gtest/gtest.h>

#include <string>

#include "imaging/dib_support.h"

namespace vexo::test {
namespace {

const ReducedChecksums kExpected[] = {
    {"gradient.bmp",
     1,
     {{0x504eba43902739b8, 0x53d3cdefc88f75df, 0x7d76c331974e81cf},
      {0xd76322404a616488, 0x6fd964565ac86543, 0x9fba4c4c4998bbcf},
      {0x581276e26066ed57, 0x2569e56a40227812, 0x632f2f00b359144b}}},
    {"gradient.bmp",
     4,
     {{0x78e7ccf5b8947174, 0x60cfcdef60dd1174, 0x9d0982db4d62baaa},
      {0x742e81739a5121c8, 0x37670dd23ddc4464, 0x4e49ecd4b611f3da},
      {0x2917c020d772a6b8, 0xec017f5e08ae62f8, 0xecff787a9385ab8f}}},
    {"gradient.bmp",
     8,
     {{0x1769bca9062a5e8e, 0xe2252a46802a5bab, 0xc9a9c945a6aebf42},
      {0x6bc0e0acebf6637e, 0xef30c9cb21d2b683, 0xbd0ac28f9da6ceba},
      {0x9932e889984ab435, 0x6bcd054f2b417223, 0x84a560a0cacdc0bc}}},
    {"ten_colors.bmp",
     1,
     {{0x0d4dd7fde474a0ce, 0xe8e7217bd5b1cc53, 0x8141b57714fdba3a},
      {0xff944544dd9d8abe, 0x306c54a2f02e7df3, 0x82c062cec16108fa},
      {0xaa4d4d01b29e3a8e, 0x355c7c2258325a19, 0x115c5c7617188e02}}},
    {"ten_colors.bmp",
     4,
     {{0x678e0a7d019b39f0, 0x48649f2b47e669ea, 0xb87f0298f07ad3b3},
      {0x2d1e0f6a18553f50, 0x373f6347583e4f76, 0xa8ae2507cfd6e267},
      {0xf4612bc48e3f2316, 0x9ff5c2aa2a2fbb3d, 0x187c88d861145e54}}},
    {"ten_colors.bmp",
     8,
     {{0xd55d58641781a5a6, 0x03a58a73f1efc4e9, 0xa778885d6d0bf627},
      {0x0651019e1564f0a6, 0x4a20e89158b5040d, 0xe093aedd3915f5bb},
      {0xc2c811fc00f5dae8, 0x064ff625cdbdf907, 0xf84213495c19057c}}},
    {"photo.bmp",
     1,
     {{0x9d0d117ce93e4b8c, 0x1b83b39b5a8147ab, 0xfa43c0b6fb23882a},
      {0xe9b5fdea82cc3310, 0x7349c0bd9fc0cff7, 0xefb3608e85cd997a},
      {0x223f1fdcd12d7cd2, 0x163806a56fdba771, 0x8aaaa197a42e62e0}}},
    {"photo.bmp",
     4,
     {{0x951050911862bdcc, 0xf361ef92aebd080e, 0x327a31548273f5af},
      {0x55cfba453b10bad4, 0x9e0e00d33966213e, 0x4d340b579f0d3ecf},
      {0x6f00f140249c3b54, 0xff8aee61fb0f6961, 0x92b5a113657faa05}}},
    {"photo.bmp",
     8,
     {{0x1d4e2225f3d17401, 0xb146856ea5a68d77, 0xd1715763430560c3},
      {0x67d3e13cf195226d, 0xceeca8b4d4ab045f, 0x3d36a6ab447571ff},
      {0x1601ba486ec989e6, 0xb812f5a299e29266, 0xe285732df0344cbd}}},
    {"ten_colors_4bit.bmp",
     1,
     {{0x3d14aa40bb0154c3, 0x744837e9d821b799, 0x9a061a4b9ef8ce9d},
      {0xd63cfa28238a2d34, 0xa4884abe32633af2, 0x74128f707795fde6},
      {0x04f1cc7475007de3, 0x52288ec608763c3e, 0xd8a20b2fef452f1c}}},
    {"ten_colors_4bit.bmp",
     4,
     {{0x86ac08c4a6f91ad6, 0xd4dacb2810a9fd31, 0x106c7b4533f12a68},
      {0xc6eb92522143857e, 0x8532b4b75c567e7d, 0x91869d9e0e761674},
      {0x2f1381c6b75be758, 0x36e49ababc18f569, 0x7d7b155492fb0ba8}}},
    {"ten_colors_4bit.bmp",
     8,
     {{0x25d633e01db9288d, 0x494e0c67fb50666d, 0xc4ee26a60bf90be8},
      {0xd73210fc045e1462, 0xb6ff6c6f51939476, 0xa469f7c1e8c7783b},
      {0x34d2265bc381eb24, 0xe8c2a2db1a8df425, 0x1ce92885d914f7a5}}},
    {"ramp_8bit.bmp",
     1,
     {{0x5518b116988a2c21, 0x5518b116988a2c21, 0x5518b116988a2c21},
      {0xa391411c8dd4425d, 0xa391411c8dd4425d, 0xa391411c8dd4425d},
      {0xc868cfb9ce7da9d4, 0xc868cfb9ce7da9d4, 0xc868cfb9ce7da9d4}}},
    {"ramp_8bit.bmp",
     4,
     {{0x7767b4b5b3967fd5, 0x7767b4b5b3967fd5, 0x7767b4b5b3967fd5},
      {0x7b358f7d0cb6875b, 0x7b358f7d0cb6875b, 0x7b358f7d0cb6875b},
      {0x11116bd7f1e9f910, 0x11116bd7f1e9f910, 0x11116bd7f1e9f910}}},
    {"ramp_8bit.bmp",
     8,
     {{0x31135246c3f229b2, 0x31135246c3f229b2, 0x31135246c3f229b2},
      {0x5b6049cc22e481b1, 0x5b6049cc22e481b1, 0x5b6049cc22e481b1},
      {0x09be107058f45345, 0x09be107058f45345, 0x09be107058f45345}}},
};

TEST(ReferenceImages, ReduceToTheirRecordedChecksums) {
  std::string table;
  bool same = true;
  for (const ReducedChecksums& expected : kExpected) {
    Global source = loadBmp(std::string(VEXO_IMAGING_DATA) + "/" + expected.image);
    ASSERT_TRUE(source) << expected.image;
    same = reducesToChecksums(source, expected, &table) && same;
  }
  EXPECT_TRUE(same) << "the reductions now give:\n" << table;
}

}  // namespace
}  // namespace vexo::test
