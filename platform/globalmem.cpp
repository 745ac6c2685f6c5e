// Global memory blocks, kept in one table of slots.
//
// A movable handle encodes its slot and the slot's generation, so a handle
// outlives its block harmlessly: once the block is freed the generation moves
// on and the old handle no longer matches. Its low four bits hold kMovableTag,
// which no heap address has (the heap aligns to 16), so fixed handles (their
// addresses) and movable ones never collide. Fixed blocks are found by a scan
// of the table: every caller of the system uses movable memory, fixed blocks
// are the exception.
#include <cstring>

#include <vexo/globalmem.h>

#include "platform/globalmem.h"

namespace vexo::platform {
namespace {
constexpr uintptr_t kMovableTag = 0xA;
constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
// Larger requests fail as out of memory in every build; the sanitizers'
// allocator would abort on them instead of answering null.
constexpr size_t kMaxBlockSize = size_t{1} << 40;
constexpr uint32_t kMaxSlots = 0x0FFFFFFF;  // what the handle's slot field holds

struct Block {
  unsigned char* data;  // null while the slot is free
  size_t size;          // as requested
  size_t capacity;      // as allocated
  uint32_t generation;  // never 0
  uint32_t lockCount;   // movable blocks only
  uint32_t nextFree;    // free list of slots, kMaxSlots ends it
  bool movable;
};

Block* blocks = nullptr;
uint32_t slotCount = 0;     // slots in use or on the free list
uint32_t slotCapacity = 0;  // slots allocated
uint32_t firstFree = kMaxSlots;

HGLOBAL movableHandle(uint32_t slot) {
  uintptr_t value =
      (uintptr_t{blocks[slot].generation} << 32) | (uintptr_t{slot + 1} << 4) | kMovableTag;
  return reinterpret_cast<HGLOBAL>(value);
}

Block* find(HGLOBAL handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0) return nullptr;
  if ((value & 0xF) == kMovableTag) {
    uintptr_t slot = ((value >> 4) & kMaxSlots) - 1;
    if (slot >= slotCount) return nullptr;
    Block& block = blocks[slot];
    return block.data && block.movable && block.generation == (value >> 32) ? &block : nullptr;
  }
  for (uint32_t slot = 0; slot < slotCount; ++slot)
    if (blocks[slot].data && !blocks[slot].movable &&
        reinterpret_cast<uintptr_t>(blocks[slot].data) == value)
      return &blocks[slot];
  return nullptr;
}

Block* findOrFail(HGLOBAL handle) {
  Block* block = find(handle);
  if (!block) SetLastError(ERROR_INVALID_HANDLE);
  return block;
}

// A free slot, taken off the free list or added to the table; kMaxSlots when
// the table cannot grow.
uint32_t takeSlot() {
  if (firstFree != kMaxSlots) {
    uint32_t slot = firstFree;
    firstFree = blocks[slot].nextFree;
    return slot;
  }
  if (slotCount == slotCapacity) {
    if (slotCapacity >= kMaxSlots / 2) return kMaxSlots;
    uint32_t grown = slotCapacity ? slotCapacity * 2 : 64;
    auto* table = static_cast<Block*>(memRealloc(blocks, sizeof(Block) * grown));
    if (!table) return kMaxSlots;
    blocks = table;
    slotCapacity = grown;
  }
  blocks[slotCount] = Block{nullptr, 0, 0, 0, 0, kMaxSlots, false};
  return slotCount++;
}

void releaseSlot(uint32_t slot) {
  Block& block = blocks[slot];
  block.data = nullptr;
  block.generation = block.generation == UINT32_MAX ? 1 : block.generation + 1;
  block.nextFree = firstFree;
  firstFree = slot;
}

uint32_t slotOf(const Block* block) { return static_cast<uint32_t>(block - blocks); }

HGLOBAL handleOf(const Block* block) {
  return block->movable ? movableHandle(slotOf(block)) : static_cast<HGLOBAL>(block->data);
}

bool flagsKnown(UINT flags) {
  if ((flags & ~kKnownFlags) == 0) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

bool sizeAllowed(size_t size) {
  if (size <= kMaxBlockSize) return true;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return false;
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t size) noexcept {
  if (!flagsKnown(flags) || !sizeAllowed(size)) return nullptr;
  uint32_t slot = takeSlot();
  void* data = nullptr;
  if (slot != kMaxSlots) data = flags & GMEM_ZEROINIT ? memAllocZero(size) : memAlloc(size);
  if (!data) {
    if (slot != kMaxSlots) {
      // The slot was never handed out: put it back without ageing it.
      blocks[slot].nextFree = firstFree;
      firstFree = slot;
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Block& block = blocks[slot];
  if (block.generation == 0) block.generation = 1;
  block.data = static_cast<unsigned char*>(data);
  block.size = block.capacity = size;
  block.lockCount = 0;
  block.movable = (flags & GMEM_MOVEABLE) != 0;
  return handleOf(&block);
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t size, UINT flags) noexcept {
  Block* block = findOrFail(handle);
  if (!block || !flagsKnown(flags) || !sizeAllowed(size)) return nullptr;
  bool mayMove = block->movable ? block->lockCount == 0 : (flags & GMEM_MOVEABLE) != 0;
  if (mayMove) {
    void* data = memRealloc(block->data, size);
    if (!data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    block->data = static_cast<unsigned char*>(data);
    block->capacity = size;
  } else if (size > block->capacity) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & GMEM_ZEROINIT) && size > block->size)
    std::memset(block->data + block->size, 0, size - block->size);
  block->size = size;
  return handleOf(block);
}

void* GlobalLock(HGLOBAL handle) noexcept {
  Block* block = findOrFail(handle);
  if (!block) return nullptr;
  if (block->movable && block->lockCount < UINT32_MAX) ++block->lockCount;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle) noexcept {
  Block* block = findOrFail(handle);
  if (!block) return 0;
  if (!block->movable || block->lockCount == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return 0;
  }
  if (--block->lockCount > 0) return 1;
  SetLastError(ERROR_SUCCESS);
  return 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) noexcept {
  Block* block = findOrFail(handle);
  if (!block) return handle;
  memFree(block->data);
  releaseSlot(slotOf(block));
  return nullptr;
}

size_t GlobalSize(HGLOBAL handle) noexcept {
  Block* block = findOrFail(handle);
  return block ? block->size : 0;
}

UINT GlobalFlags(HGLOBAL handle) noexcept {
  Block* block = findOrFail(handle);
  if (!block) return GMEM_INVALID_HANDLE;
  return block->lockCount < GMEM_LOCKCOUNT ? block->lockCount : GMEM_LOCKCOUNT;
}

}  // namespace vexo::platform

namespace pf = vexo::platform;

VX_API VXHGLOBAL vxGlobalAlloc(unsigned int flags, size_t size) noexcept {
  return pf::GlobalAlloc(flags, size);
}
VX_API VXHGLOBAL vxGlobalReAlloc(VXHGLOBAL handle, size_t size, unsigned int flags) noexcept {
  return pf::GlobalReAlloc(handle, size, flags);
}
VX_API void* vxGlobalLock(VXHGLOBAL handle) noexcept { return pf::GlobalLock(handle); }
VX_API int vxGlobalUnlock(VXHGLOBAL handle) noexcept { return pf::GlobalUnlock(handle); }
VX_API VXHGLOBAL vxGlobalFree(VXHGLOBAL handle) noexcept { return pf::GlobalFree(handle); }
VX_API size_t vxGlobalSize(VXHGLOBAL handle) noexcept { return pf::GlobalSize(handle); }
VX_API unsigned int vxGlobalFlags(VXHGLOBAL handle) noexcept { return pf::GlobalFlags(handle); }
