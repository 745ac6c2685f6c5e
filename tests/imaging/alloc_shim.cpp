// The allocator calls of the library's internal routines this test binary
// compiles in (the nearest-colour search), bound to the C allocator: the
// library's own are not exported.
#include <cstdlib>

#include "platform/platform.h"

namespace vexo::platform {
void* memAlloc(size_t size) noexcept { return std::malloc(size); }
void* memRealloc(void* block, size_t size) noexcept { return std::realloc(block, size); }
void memFree(void* block) noexcept { std::free(block); }
}  // namespace vexo::platform
