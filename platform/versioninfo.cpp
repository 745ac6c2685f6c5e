// Version resources of libraries (format in platform/versioninfo.h).
//
// A block is checked whole when it is read from its module; VerQueryValueA
// walks it again within the size the block states, so a block that was
// damaged after the copy is still never read past its end.
#include <cstring>

#include <vexo/ascii.h>

#include "platform/resources.h"
#include "platform/versioninfo.h"

namespace vexo::platform {
namespace {

// Built byte by byte, so the result depends neither on alignment nor on the host's byte order:
// bytes 34 12 (hex) give 0x1234.
uint16_t read16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t read32(const unsigned char* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
size_t padded(size_t length) { return (length + 3) & ~size_t{3}; }

// One value as a view into the block: both pointers are good only while the block's memory is.
struct Value {
  const char* path;
  uint16_t type;
  const unsigned char* bytes;
  uint32_t length;
};

// Walks the values of a block of `size` bytes; `visit` returns true to stop.
// False when the block is malformed.
template <typename Visit>
bool walkValues(const unsigned char* block, size_t size, Visit visit) {
  // The size test comes first, so the header reads stay inside the block.
  if (size < kVersionValuesOffset || read32(block) != kVersionMagic ||
      read16(block + 4) != kVersionFormat)
    return false;
  size_t at = kVersionValuesOffset;
  for (uint16_t i = 0, n = read16(block + 6); i < n; ++i) {
    // `at` never passes `size`, since each advance is checked beforehand; the unsigned subtraction
    // therefore cannot wrap.
    if (size - at < kVersionValueHeaderSize) return false;
    uint16_t pathLength = read16(block + at);
    uint16_t type = read16(block + at + 2);
    uint32_t valueLength = read32(block + at + 4);
    at += kVersionValueHeaderSize;
    if (pathLength == 0 || pathLength > kVersionPathMax || size - at < padded(pathLength + 1u))
      return false;
    const char* path = reinterpret_cast<const char*>(block + at);
    // With no NUL inside the stated length and one right after it, the path can be compared as a C
    // string without leaving the block.
    if (std::memchr(path, 0, pathLength) || path[pathLength] != 0) return false;
    at += padded(pathLength + 1u);
    // The raw length is tested before the padded one because, where size_t has 32 bits, padding a
    // length near 4 GiB would wrap to 0 and pass.
    if (size - at < valueLength || size - at < padded(valueLength)) return false;
    const unsigned char* bytes = block + at;
    // A text needs at least its NUL, while a binary value may be empty.
    if (type == kVersionText ? valueLength == 0 || bytes[valueLength - 1] != 0
                             : type != kVersionBinary)
      return false;
    at += padded(valueLength);
    // Stopping early also counts as success, and the values after this one stay unchecked.
    if (visit(Value{path, type, bytes, valueLength})) return true;
  }
  return true;
}

// The block's stated size, when it fits in `size` bytes.
size_t statedSize(const unsigned char* block, size_t size) {
  if (size < kVersionHeaderSize) return 0;
  size_t stated = read32(block + 8);
  // 0 stands for failure; a stated size below `size` is accepted and the bytes beyond it are
  // ignored.
  return stated <= size ? stated : 0;
}

// The module's version block, checked; null with GetLastError when absent.
const unsigned char* blockOf(HMODULE module, size_t& size) {
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(kVersionResourceId), RT_VERSION);
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
  if (!bytes) return nullptr;
  if (!checkVersionBlock(bytes, SizeofResource(module, resource), &size)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return bytes;
}
}  // namespace

bool checkVersionBlock(const void* bytes, size_t size, size_t* blockSize) noexcept {
  auto* block = static_cast<const unsigned char*>(bytes);
  if (!block) return false;
  size_t stated = statedSize(block, size);
  // The visitor never stops the walk, so every value gets checked.
  if (stated < kVersionValuesOffset ||
      !walkValues(block, stated, [](const Value&) { return false; }))
    return false;
  if (blockSize) *blockSize = stated;
  return true;
}

DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle) noexcept {
  if (handle) *handle = 0;
  HMODULE module = LoadLibraryA(fileName);
  if (!module) return 0;
  size_t size = 0;
  const unsigned char* block = blockOf(module, size);
  // Saved because FreeLibrary may change the last error, and the caller should see the one from
  // the lookup.
  DWORD error = GetLastError();
  FreeLibrary(module);
  SetLastError(error);
  // The block may be gone with the module by now; its pointer is only tested for null.
  return block ? static_cast<DWORD>(size) : 0;
}

BOOL GetFileVersionInfoA(const char* fileName, DWORD, DWORD size, void* data) noexcept {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HMODULE module = LoadLibraryA(fileName);
  if (!module) return 0;
  size_t blockSize = 0;
  const unsigned char* block = blockOf(module, blockSize);
  BOOL copied = 0;
  if (block && blockSize > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  } else if (block) {
    // Must happen before FreeLibrary, as the bytes live only as long as the module stays loaded.
    std::memcpy(data, block, blockSize);
    copied = 1;
  }
  DWORD error = GetLastError();
  FreeLibrary(module);
  SetLastError(error);
  return copied;
}

BOOL VerQueryValueA(const void* block, const char* subBlock, void** value,
                    unsigned int* length) noexcept {
  auto* bytes = static_cast<const unsigned char*>(block);
  if (!bytes || !subBlock || !value || !length) return 0;
  // No buffer size is passed in, so the block's own stated size bounds the walk.
  size_t size = read32(bytes + 8);
  if (size < kVersionValuesOffset || read32(bytes) != kVersionMagic) return 0;
  if (std::strcmp(subBlock, "\\") == 0) {
    *value = const_cast<unsigned char*>(bytes + kVersionHeaderSize);
    *length = sizeof(VersionFixedInfo);
    return 1;
  }
  const Value* found = nullptr;
  Value match{};
  // The walk's result is not needed: `found` is set only on a match, and with duplicate paths the
  // first one wins.
  walkValues(bytes, size, [&](const Value& v) {
    if (vxAsciiCompareNoCase(v.path, subBlock) != 0) return false;
    // Copied because `v` lasts only for this call; the pointers in it still point into the
    // caller's block.
    match = v;
    found = &match;
    return true;
  });
  if (!found) return 0;
  *value = const_cast<unsigned char*>(found->bytes);
  *length = found->length;
  return 1;
}

}  // namespace vexo::platform
