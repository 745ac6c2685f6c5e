// The one heap allocator of the system. It wraps the C heap (so free()
// releases its blocks) and can be armed to fail one chosen allocation, which
// lets tests walk every out-of-memory path.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace vexo::platform {
namespace {
uint64_t allocations = 0;
uint64_t failAt = 0;  // allocation number that fails; 0 = none armed

bool shouldFail() noexcept {
  ++allocations;
  if (failAt != 0 && allocations == failAt) {
    failAt = 0;
    return true;
  }
  return false;
}
}  // namespace

void* memAlloc(size_t size) noexcept {
  return shouldFail() ? nullptr : std::malloc(size ? size : 1);
}

void* memAllocZero(size_t size) noexcept {
  return shouldFail() ? nullptr : std::calloc(1, size ? size : 1);
}

void* memRealloc(void* block, size_t size) noexcept {
  return shouldFail() ? nullptr : std::realloc(block, size ? size : 1);
}

void memFree(void* block) noexcept { std::free(block); }

char* memStrdup(const char* text) noexcept {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(memAlloc(length + 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

size_t roomFor(size_t count) noexcept {
  size_t room = count ? 1 : 0;
  while (room < count) room *= 2;
  return room;
}

}  // namespace vexo::platform

using namespace vexo::platform;

VX_API void vxAllocFailNth(uint64_t n) noexcept { failAt = n ? allocations + n : 0; }
VX_API int vxAllocFailurePending(void) noexcept { return failAt != 0; }
VX_API uint64_t vxAllocCount(void) noexcept { return allocations; }
VX_API void* vxAlloc(size_t size) noexcept { return memAlloc(size); }
VX_API void* vxAllocZero(size_t size) noexcept { return memAllocZero(size); }
VX_API void* vxRealloc(void* block, size_t size) noexcept { return memRealloc(block, size); }
VX_API void vxFree(void* block) noexcept { memFree(block); }
