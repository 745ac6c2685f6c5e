/* ASCII letters without regard to case, the same in every locale: names,
 * keys and file names compare so (strcasecmp would follow the locale). */
#ifndef VEXO_ASCII_H
#define VEXO_ASCII_H

#include <stddef.h>
#include <stdint.h>

#include <vexo/kernel.h>

/* The letter in lower case; every other byte as it is. */
static inline char vxAsciiLower(char c) VX_NOEXCEPT {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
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

#endif
