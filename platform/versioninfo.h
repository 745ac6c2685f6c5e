// Version resources: a module's version block (resource type 16, id 1) and
// the functions that read it.
//
// The block is a format of our own, written by vxrc from a `.version` source
// (tools/vxrc/vxrc.cpp). All numbers are little-endian:
//
//   offset size
//     0     4   magic "VXVB" (kVersionMagic)
//     4     2   format version, 1
//     6     2   number of values n
//     8     4   size of the whole block in bytes (at most the resource's size)
//    12     4   reserved, 0
//    16    16   fixed file info (VersionFixedInfo): file version most and least
//               significant words, then the same for the product version
//    32         n values, each starting on a 4-byte boundary:
//                 2  path length p (1 to 255), without terminator
//                 2  type: 0 binary, 1 text
//                 4  value length v (a text counts its terminating NUL)
//                 p + 1 bytes of path with its NUL, zero-padded to 4 bytes
//                 v bytes of value, zero-padded to 4 bytes
//
// Paths are what VerQueryValueA takes: "\VarFileInfo\Translation" (binary:
// pairs of u16 language and u16 code page) and "\StringFileInfo\LLLLCCCC\Name"
// (text; LLLLCCCC the language and code page in hex). "\" names the fixed
// info. Paths compare without regard to case.
#ifndef VEXO_PLATFORM_VERSIONINFO_H
#define VEXO_PLATFORM_VERSIONINFO_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vexo::platform {

constexpr uint32_t kVersionMagic = 0x42565856;  // "VXVB"
constexpr uint16_t kVersionFormat = 1;
constexpr size_t kVersionHeaderSize = 16;
constexpr size_t kVersionValuesOffset = 32;
constexpr size_t kVersionValueHeaderSize = 8;
constexpr size_t kVersionPathMax = 255;
constexpr unsigned kVersionResourceId = 1;
enum : uint16_t { kVersionBinary = 0, kVersionText = 1 };

struct VersionFixedInfo {
  uint32_t fileVersionMS;  // major << 16 | minor
  uint32_t fileVersionLS;  // build << 16 | revision
  uint32_t productVersionMS;
  uint32_t productVersionLS;
};
static_assert(sizeof(VersionFixedInfo) == 16);

// True when `bytes` hold a well-formed block: every length and offset inside
// `size`, paths terminated, texts ending in their NUL. `blockSize` receives
// the block's own size.
bool checkVersionBlock(const void* bytes, size_t size, size_t* blockSize) noexcept;

// The size of the version block of the library `fileName` (searched and
// loaded as LoadLibraryA does, then released), 0 when it has none or a
// malformed one (GetLastError: ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_INVALID_DATA, or the loader's error).
// `handle` (may be null) receives 0.
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle) noexcept;
// Copies the block into `data`, which must hold `size` bytes, at least the
// block's size (else ERROR_INSUFFICIENT_BUFFER), and be 4-byte aligned for
// VerQueryValueA's results to be read in place.
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD size, void* data) noexcept;
// Finds `subBlock` in a block that GetFileVersionInfoA filled: `value`
// receives a pointer into the block and `length` its length (for a text, in
// characters with the terminator). False when absent or the block is not one.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** value,
                    unsigned int* length) noexcept;

enum : DWORD { ERROR_INVALID_DATA = 13 };

}  // namespace vexo::platform

#endif
