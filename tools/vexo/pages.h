// Large blocks that are filled once, front to back: the pixels a reader
// makes, the data it inflates.
#ifndef VEXO_TOOLS_PAGES_H
#define VEXO_TOOLS_PAGES_H

#include <sys/mman.h>

#include <cstdint>

namespace vexo::tool {

// Asks for huge pages before the block's first touch: in small ones,
// filling it costs a page fault every four kilobytes.
inline void preferHugePages(void* block, uint64_t size) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t last = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace vexo::tool

#endif
