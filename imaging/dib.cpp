// DIB utilities: creating an empty packed DIB and measuring one.
#include "imaging/dib.h"

#include <cstring>

#include "platform/globalmem.h"

namespace vexo::imaging {
namespace {
using namespace vexo::platform;

// The 12-byte core header holds a 4-byte size, then 2-byte width, height and planes, which puts
// the bit count at byte 10.
constexpr size_t kCoreBitCountOffset = 10;

// Copies rather than casts, so the block needs no alignment. All 40 bytes are read: callers first
// make sure that the header is that long.
VxBitmapInfoHeader readInfoHeader(const void* dib) {
  VxBitmapInfoHeader header;
  std::memcpy(&header, dib, sizeof header);
  return header;
}

uint32_t headerSize(const void* dib) {
  uint32_t size;
  std::memcpy(&size, dib, sizeof size);
  return size;
}

uint32_t defaultColorCount(uint32_t bitCount) {
  switch (bitCount) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// Rounds up to a depth that can be created: 0 gives 1, 2 gives 4, 16 gives 24. Anything above 24,
// 32 included, gives 4.
uint16_t roundedBitCount(uint16_t bitCount) {
  if (bitCount <= 1) return 1;
  if (bitCount <= 4) return 4;
  if (bitCount <= 8) return 8;
  if (bitCount <= 24) return 24;
  return 4;
}
}  // namespace

bool describeDib(const void* block, size_t size, DibLayout* layout) noexcept {
  if (!block || size < kInfoHeaderSize) return false;
  VxBitmapInfoHeader header = readInfoHeader(block);
  if (header.biSize != kInfoHeaderSize || header.biWidth <= 0 || header.biHeight <= 0 ||
      header.biCompression != 0 || header.biBitCount == 0 || header.biBitCount > 32)
    return false;
  uint32_t colorCount = vxDIBColorCount(block);
  // 32 bits are left out because shifting a 32-bit one by 32 is undefined. At 8 bits the limit is
  // 256 entries.
  if (header.biBitCount < 32 && colorCount > (uint32_t{1} << header.biBitCount)) return false;
  uint64_t lineBytes = dibLineBytes(static_cast<uint64_t>(header.biWidth), header.biBitCount);
  uint64_t bitsOffset = kInfoHeaderSize + uint64_t{colorCount} * sizeof(VxRgbQuad);
  uint64_t bitsSize;
  // The order matters: once bitsOffset is known not to exceed size, the subtraction cannot wrap.
  if (__builtin_mul_overflow(lineBytes, static_cast<uint64_t>(header.biHeight), &bitsSize) ||
      bitsOffset > size || bitsSize > size - bitsOffset)
    return false;
  const auto* bytes = static_cast<const uint8_t*>(block);
  *layout = DibLayout{header.biWidth,
                      header.biHeight,
                      header.biBitCount,
                      colorCount,
                      bytes + kInfoHeaderSize,
                      bytes + bitsOffset,
                      static_cast<size_t>(lineBytes)};
  return true;
}

}  // namespace vexo::imaging

using namespace vexo::imaging;
using namespace vexo::platform;

VX_API VXHGLOBAL vxDIBCreate(int32_t width, int32_t height, uint16_t bitCount) noexcept {
  if (width <= 0 || height <= 0) return nullptr;
  uint16_t bits = roundedBitCount(bitCount);
  // A line is below 2^34 bytes and the height below 2^31: the product is the
  // only step that can wrap.
  uint64_t bitsSize;
  if (__builtin_mul_overflow(dibLineBytes(static_cast<uint64_t>(width), bits),
                             static_cast<uint64_t>(height), &bitsSize))
    return nullptr;
  // For 100 x 50 at 8 bits this is 40 + 256 x 4 + 5000 = 6064 bytes.
  uint64_t blockSize =
      kInfoHeaderSize + uint64_t{defaultColorCount(bits)} * sizeof(VxRgbQuad) + bitsSize;
  // bitsSize is tested by itself too, because a value near 2^64 could wrap in the sum and leave a
  // small blockSize.
  if (bitsSize > kMaxDibBlock || blockSize > kMaxDibBlock) return nullptr;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<size_t>(blockSize));
  if (!handle) return nullptr;
  // biClrUsed stays 0, so vxDIBColorCount answers with the default count the block was sized for.
  VxBitmapInfoHeader header{};
  header.biSize = kInfoHeaderSize;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bits;
  std::memcpy(GlobalLock(handle), &header, sizeof header);
  GlobalUnlock(handle);
  return handle;
}

// A nonzero biClrUsed is returned as it stands; describeDib is where it is held against the bit
// count. Any header size other than 40 is read as a core header.
VX_API uint32_t vxDIBColorCount(const void* dib) noexcept {
  if (!dib) return 0;
  if (headerSize(dib) == kInfoHeaderSize) {
    VxBitmapInfoHeader header = readInfoHeader(dib);
    return header.biClrUsed ? header.biClrUsed : defaultColorCount(header.biBitCount);
  }
  uint16_t bitCount;
  std::memcpy(&bitCount, static_cast<const uint8_t*>(dib) + kCoreBitCountOffset, sizeof bitCount);
  return defaultColorCount(bitCount);
}

VX_API uint64_t vxDIBColorTableSize(const void* dib) noexcept {
  if (!dib) return 0;
  return uint64_t{vxDIBColorCount(dib)} * (headerSize(dib) == kInfoHeaderSize ? 4u : 3u);
}

// At 8 bits with default colours the bits start at 40 + 1024 = 1064 after an info header, and at
// 12 + 768 = 780 after a core header. The block's size is not known here, so the caller must pass
// one that holds its header.
VX_API void* vxDIBFindBits(void* dib) noexcept {
  if (!dib) return nullptr;
  return static_cast<uint8_t*>(dib) + headerSize(dib) + vxDIBColorTableSize(dib);
}
