// The handle table (platform/handles.h): a growing array of slots with a
// free list threaded through the empty ones. A slot's generation is never 0
// and moves on when its object is removed, so an old handle to it no longer
// matches; a handle is taken apart and checked (tag, slot, kind, generation)
// before its slot is read.
#include "platform/handles.h"

#include "platform/platform.h"

namespace vexo::platform {
namespace {
constexpr uintptr_t kTag = 0x6;
constexpr uint32_t kMaxSlots = 0x00FFFFFF;  // what the handle's slot field holds
constexpr uint32_t kNoSlot = UINT32_MAX;

struct Slot {
  void* body;           // null while free
  uint32_t generation;  // never 0
  uint32_t nextFree;
  HandleKind kind;
  bool permanent;
};

Slot* slots = nullptr;
uint32_t slotCount = 0;
uint32_t slotCapacity = 0;
uint32_t firstFree = kNoSlot;

// Slot 0 in generation 1 with kind value 2 gives 0x100000126.
void* handleOf(uint32_t slot) {
  const Slot& s = slots[slot];
  uintptr_t value = (uintptr_t{s.generation} << 32) | (uintptr_t{slot + 1} << 8) |
                    (uintptr_t{static_cast<uint8_t>(s.kind)} << 4) | kTag;
  return reinterpret_cast<void*>(value);
}

Slot* find(const void* handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if ((value & 0xF) != kTag) return nullptr;
  // A slot field of 0 wraps to a huge number, which the range test then refuses.
  uintptr_t slot = ((value >> 8) & kMaxSlots) - 1;
  if (slot >= slotCount) return nullptr;
  Slot& s = slots[slot];
  bool live = s.body && s.generation == (value >> 32) &&
              static_cast<uint8_t>(s.kind) == ((value >> 4) & 0xF);
  return live ? &s : nullptr;
}

uint32_t takeSlot() {
  if (firstFree != kNoSlot) {
    uint32_t slot = firstFree;
    firstFree = slots[slot].nextFree;
    return slot;
  }
  if (slotCount == slotCapacity) {
    if (slotCapacity >= kMaxSlots / 2) return kNoSlot;
    uint32_t grown = slotCapacity ? slotCapacity * 2 : 64;
    auto* table = static_cast<Slot*>(memRealloc(slots, sizeof(Slot) * grown));
    if (!table) return kNoSlot;
    slots = table;
    slotCapacity = grown;
  }
  slots[slotCount] = Slot{nullptr, 1, kNoSlot, HandleKind::Window, false};
  return slotCount++;
}
}  // namespace

void* addHandle(HandleKind kind, void* body, bool permanent) noexcept {
  // A null body would mark the slot as free.
  if (!body) return nullptr;
  uint32_t slot = takeSlot();
  if (slot == kNoSlot) return nullptr;
  slots[slot].body = body;
  slots[slot].kind = kind;
  slots[slot].permanent = permanent;
  return handleOf(slot);
}

void* findHandle(const void* handle, HandleKind kind) noexcept {
  Slot* s = find(handle);
  return s && s->kind == kind ? s->body : nullptr;
}

HandleKind handleKind(const void* handle) noexcept {
  Slot* s = find(handle);
  return s ? s->kind : HandleKind{};
}

bool isPermanentHandle(const void* handle) noexcept {
  Slot* s = find(handle);
  return s && s->permanent;
}

// The body is handed back, not freed; permanent handles are refused.
void* removeHandle(const void* handle, HandleKind kind) noexcept {
  Slot* s = find(handle);
  if (!s || s->kind != kind || s->permanent) return nullptr;
  void* body = s->body;
  s->body = nullptr;
  s->generation = s->generation == UINT32_MAX ? 1 : s->generation + 1;
  auto slot = static_cast<uint32_t>(s - slots);
  s->nextFree = firstFree;
  firstFree = slot;
  return body;
}

}  // namespace vexo::platform
