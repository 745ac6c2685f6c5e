// MemStream: a stream over one heap block, growable (mode 0) or of a fixed
// size (mode 1).
//
// Invariant while the stream has a block: 0 <= pos <= length, and the block
// holds length bytes; no read or write ever touches a byte outside it.
//
// Choices where the contract leaves room:
//  - Both modes start with a zero-filled block of the size given, length =
//    size. A growable stream created with a size thus reads that many zero
//    bytes (its length is never larger than its block) and grows from there.
//  - Seek from the end (origin 2) reaches length + offset, as it does on a
//    file: -1 is the last byte, -length the first.
//  - Every seek must land inside 0 .. length - 1 or at the start. The append
//    point (length) is refused with VX_MSG_MEMSTREAM_SEEK_ERROR unless the stream is
//    empty, where it is the start: Rewind, a seek to offset 0 from the start, is thus never an
//    error.
//  - A size or a growth beyond the 32-bit signed length is refused like an
//    allocation failure (VX_MSG_OUT_OF_MEMORY at creation,
//    VX_MSG_MEMSTREAM_WRITE_ERROR on a write).
//  - A null buffer with a non-zero count is refused with VX_MSG_NULL_POINTER and -1.
#include <cstring>

#include <vexo/classdef.h>

#include "collections/report.h"
#include "platform/assert.h"
#include "platform/platform.h"

namespace {
using vexo::collections::raise;

enum : int16_t { kGrowable = 0, kFixed = 1 };

struct MemStreamSlice {
  unsigned char* data;
  int32_t pos;
  int32_t length;
  uint16_t mode;
};

ClassRecord* implMemStream = nullptr;

// -1 when the call cannot be served at all: no block, nothing to move, or no
// buffer to move it through.
bool unusable(ObjectRecord** errorSlot, ObjectRecord* object, const MemStreamSlice* self,
              const void* buffer, uint32_t count) {
  if (!self->data || count == 0) return true;
  if (!buffer) {
    raise(errorSlot, object, implMemStream, VX_MSG_NULL_POINTER);
    return true;
  }
  return false;
}
// The invariant above.
[[maybe_unused]] bool positionInBounds(const MemStreamSlice* self) noexcept {
  return 0 <= self->pos && self->pos <= self->length;
}
}  // namespace

VX_METHOD(MemStream, objInit, MemStreamSlice) {
  auto mode = static_cast<int16_t>(vxArg(args));
  auto size = static_cast<uint32_t>(vxArg(args));
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implMemStream, object, "objInit", &rest);
  *self = MemStreamSlice{};
  bool validMode = mode == kGrowable || mode == kFixed;
  // A growable block keeps roomFor(length) bytes, so that many small writes
  // reallocate only when the length passes a power of two.
  if (validMode && size <= uint32_t{INT32_MAX})
    self->data = static_cast<unsigned char*>(
        vexo::platform::memAllocZero(mode == kGrowable ? vexo::platform::roomFor(size) : size));
  if (!self->data) {
    raise(errorSlot, object, implMemStream, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  self->length = static_cast<int32_t>(size);
  self->mode = static_cast<uint16_t>(mode);
  return 0;
}

VX_METHOD(MemStream, objTerm, MemStreamSlice) {
  vexo::platform::memFree(self->data);
  self->data = nullptr;
  return vxSendParentMeth(errorSlot, implMemStream, object, "objTerm");
}

// Copies what lies between pos and the end, at most count bytes; 0 at the end.
VX_METHOD(MemStream, Read, MemStreamSlice) {
  VX_ASSERT(positionInBounds(self));
  void* destination = reinterpret_cast<void*>(vxArg(args));
  auto count = static_cast<uint32_t>(vxArg(args));
  if (unusable(errorSlot, object, self, destination, count)) return -1;
  uint32_t available = static_cast<uint32_t>(self->length - self->pos);
  uint32_t copied = count < available ? count : available;
  std::memmove(destination, self->data + self->pos, copied);
  self->pos += static_cast<int32_t>(copied);
  VX_ASSERT(positionInBounds(self));
  return copied;
}

// All or nothing: a fixed stream refuses a write that does not fit, a
// growable one's length grows to exactly the end of the write first.
VX_METHOD(MemStream, Write, MemStreamSlice) {
  VX_ASSERT(positionInBounds(self));
  const void* source = reinterpret_cast<const void*>(vxArg(args));
  auto count = static_cast<uint32_t>(vxArg(args));
  if (unusable(errorSlot, object, self, source, count)) return -1;
  int64_t end = int64_t{self->pos} + count;
  // A source inside the block itself must follow the block when it moves.
  auto sourceAt = reinterpret_cast<uintptr_t>(source);
  auto start = reinterpret_cast<uintptr_t>(self->data);
  bool fromBlock = sourceAt >= start && sourceAt - start < static_cast<uint32_t>(self->length);
  bool fits =
      self->mode == kGrowable &&
      static_cast<size_t>(end) <= vexo::platform::roomFor(static_cast<size_t>(self->length));
  if (end > self->length && !fits) {
    auto* grown = self->mode == kGrowable && end <= INT32_MAX
                      ? static_cast<unsigned char*>(vexo::platform::memRealloc(
                            self->data, vexo::platform::roomFor(static_cast<size_t>(end))))
                      : nullptr;
    if (!grown) {
      raise(errorSlot, object, implMemStream, VX_MSG_MEMSTREAM_WRITE_ERROR);
      return 0;
    }
    if (fromBlock) source = grown + (sourceAt - start);
    self->data = grown;
  }
  if (end > self->length) self->length = static_cast<int32_t>(end);
  std::memmove(self->data + self->pos, source, count);
  self->pos = static_cast<int32_t>(end);
  VX_ASSERT(positionInBounds(self));
  return count;
}

// Lands inside 0 .. length - 1 or stays put (VX_MSG_MEMSTREAM_SEEK_ERROR); an unknown
// origin goes back to the start. The start itself is always a valid target, so that rewinding an
// empty stream (where pos can only be 0) is no error.
VX_METHOD(MemStream, Seek, MemStreamSlice) {
  VX_ASSERT(positionInBounds(self));
  auto origin = static_cast<int16_t>(vxArg(args));
  auto offset = static_cast<int32_t>(vxArg(args));
  if (!self->data) return -1;
  int64_t target;
  switch (origin) {
    case 0:
      target = offset;
      break;
    case 1:
      target = int64_t{self->pos} + offset;
      break;
    case 2:
      target = int64_t{self->length} + offset;
      break;
    default:
      self->pos = 0;
      return 0;
  }
  if (target != 0 && (target < 0 || target >= self->length)) {
    raise(errorSlot, object, implMemStream, VX_MSG_MEMSTREAM_SEEK_ERROR);
    return 0;
  }
  self->pos = static_cast<int32_t>(target);
  VX_ASSERT(positionInBounds(self));
  return 0;
}

VX_METHOD(MemStream, getDataPtr, MemStreamSlice) { return reinterpret_cast<VXWORD>(self->data); }
VX_METHOD(MemStream, getPos, MemStreamSlice) { return self->pos; }
VX_METHOD(MemStream, getLength, MemStreamSlice) { return self->length; }

VX_METHOD_TABLE(memStreamMethods, {"Read", 0, 2}, {"Seek", 0, 2}, {"Write", 0, 2},
                {"getDataPtr", 0, 0}, {"getLength", 0, 0}, {"getPos", 0, 0}, {"objInit", 0, 2},
                {"objTerm", 0, 0});

VX_REGISTER(MemStream) {
  return vx::registerClass(&implMemStream, "MemStream", "Stream", sizeof(MemStreamSlice),
                           &memStreamMethods, nullptr);
}
