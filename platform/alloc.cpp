// The one heap allocator of the system. It wraps the C heap (so free()
// releases its blocks) and can be armed to fail one chosen allocation, which
// lets tests walk every out-of-memory path.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace vexo::platform {
namespace {
// Atomic, since threads allocate too, but counted with a plain load and
// store (no locked instruction on every allocation): allocations made at the
// same moment on several threads may count once. Failure injection is for
// tests that allocate on one thread, where the count is exact.
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> failAt{0};  // allocation number that fails; 0 = none armed

bool shouldFail() noexcept {
  uint64_t count = allocations.load(std::memory_order_relaxed) + 1;
  allocations.store(count, std::memory_order_relaxed);
  uint64_t armed = failAt.load(std::memory_order_relaxed);
  return armed != 0 && count == armed &&
         failAt.compare_exchange_strong(armed, 0, std::memory_order_relaxed);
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

VX_API void vxAllocFailNth(uint64_t n) noexcept {
  failAt.store(n ? allocations.load(std::memory_order_relaxed) + n : 0, std::memory_order_relaxed);
}
VX_API int vxAllocFailurePending(void) noexcept {
  return failAt.load(std::memory_order_relaxed) != 0;
}
VX_API uint64_t vxAllocCount(void) noexcept { return allocations.load(std::memory_order_relaxed); }
VX_API void* vxAlloc(size_t size) noexcept { return memAlloc(size); }
VX_API void* vxAllocZero(size_t size) noexcept { return memAllocZero(size); }
VX_API void* vxRealloc(void* block, size_t size) noexcept { return memRealloc(block, size); }
VX_API void vxFree(void* block) noexcept { memFree(block); }
