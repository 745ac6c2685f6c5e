/* ASCII letters without regard to case, the same in every locale: names,
 * keys and file names compare so (strcasecmp would follow the locale). The
 * one place the system folds case: the letter, the compares, and (C++) the
 * fold table and the folded name key that name indexes hash by. */
#ifndef VEXO_ASCII_H
#define VEXO_ASCII_H

#include <stddef.h>
#include <stdint.h>

#include <vexo/kernel.h>

/* The letter in lower case; every other byte as it is. */
static inline char vxAsciiLower(char c) VX_NOEXCEPT {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
/* The letter in upper case; every other byte as it is. */
static inline char vxAsciiUpper(char c) VX_NOEXCEPT {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
/* Compares at most `n` bytes as strncmp does (as unsigned bytes), letters
 * folded to lower case. */
static inline int vxAsciiCompareNoCaseN(const char* a, const char* b, size_t n) VX_NOEXCEPT {
  for (; n > 0; --n, ++a, ++b) {
    unsigned char x = vxAsciiLower(*a), y = vxAsciiLower(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) break;
  }
  return 0;
}
/* The same over whole strings. */
static inline int vxAsciiCompareNoCase(const char* a, const char* b) VX_NOEXCEPT {
  return vxAsciiCompareNoCaseN(a, b, SIZE_MAX);
}
/* Non-zero when the strings are equal so compared. */
static inline int vxAsciiEqualNoCase(const char* a, const char* b) VX_NOEXCEPT {
  return vxAsciiCompareNoCase(a, b) == 0;
}

#ifdef __cplusplus
namespace vx {
/* vxAsciiLower of every byte, as one load rather than two compares. */
struct AsciiFoldTable {
  unsigned char lower[256];
  constexpr AsciiFoldTable() : lower() {
    for (int c = 0; c < 256; ++c)
      lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
};
inline constexpr AsciiFoldTable kAsciiFold;
inline unsigned char foldedByte(char c) noexcept {
  return kAsciiFold.lower[static_cast<unsigned char>(c)];
}

/* A name folded: its first kFoldedHeadBytes bytes (zero padded) in one word,
 * so that names that short compare in one step, its length, and a hash of
 * all its bytes in which every byte of the head moves the low bits. The name
 * is read once, up to its terminator, and never past it. */
inline constexpr uint32_t kFoldedHeadBytes = 8;
struct FoldedKey {
  uint64_t head;
  uint32_t hash;
  uint32_t length;
};
inline FoldedKey foldedKeyOf(const char* name) noexcept {
  FoldedKey key{0, 0, 0};
  uint32_t n = 0;
  for (; n < kFoldedHeadBytes && name[n]; ++n) key.head |= uint64_t{foldedByte(name[n])} << (8 * n);
  uint64_t rest = 0;
  for (; name[n]; ++n) rest = (rest ^ foldedByte(name[n])) * 0x100000001b3u;
  key.length = n;
  uint64_t mixed = key.head ^ rest ^ n;
  mixed = (mixed ^ mixed >> 33) * 0xff51afd7ed558ccdu;
  key.hash = static_cast<uint32_t>(mixed ^ mixed >> 33);
  return key;
}
}  // namespace vx
#endif

#endif
