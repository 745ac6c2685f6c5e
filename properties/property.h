// What the property classes share: error reports, text arguments and
// numbers, and the pieces of their stream records (see property.cpp for the
// record layouts).
#ifndef VEXO_PROPERTIES_PROPERTY_H
#define VEXO_PROPERTIES_PROPERTY_H

#include <cstdint>

#include <vexo/classdef.h>
#include <vexo/ascii.h>
#include <vexo/kernel.h>
#include <vexo/properties.h>

#include "kernel/sites.h"

namespace vexo::properties {

using vx::objectArg;
using vx::raise;
using vx::textArg;

inline const char* textOf(VXWORD word) noexcept { return reinterpret_cast<const char*>(word); }

inline ObjectRecord* objectWord(VXWORD word) noexcept {
  return reinterpret_cast<ObjectRecord*>(word);
}

// Asked on every search by name: its site stays filled while the properties
// asked are of one class.
inline const char* nameOf(ObjectRecord** errorSlot, ObjectRecord* property) noexcept {
  return reinterpret_cast<const char*>(VX_SEND_HERE(errorSlot, property, "getName"));
}

// Declares a method procedure that is on the path of every store or fetch by
// name hot: it goes with the library's other hot code, so that its speed does
// not hang on where unrelated code lands.
#define VX_HOT_METHOD(cls, meth)                                                              \
  extern "C" [[gnu::hot]] VX_EXPORT VXWORD cls##meth##_(ObjectRecord**, ObjectRecord*, void*, \
                                                        ArgList*) noexcept

// Notification operations on a forwarding property itself rather than on
// what it forwards to: its forwarding bit is off while this lives.
class OnPropertyItself {
 public:
  explicit OnPropertyItself(ObjectRecord* property) noexcept
      : property_(property), forwards_(property->flags & VX_OBJ_FORWARDS) {
    property_->flags &= static_cast<uint16_t>(~VX_OBJ_FORWARDS);
  }
  ~OnPropertyItself() { property_->flags |= forwards_; }
  OnPropertyItself(const OnPropertyItself&) = delete;
  OnPropertyItself& operator=(const OnPropertyItself&) = delete;

 private:
  ObjectRecord* property_;
  uint16_t forwards_;
};

// Counts the names taken by properties that have notification records (all
// that a collection lists: it guards their renames), so a collection can
// tell that a name it indexed may have changed.
extern uint32_t namesTaken;
inline uint32_t nameGeneration() noexcept { return namesTaken; }

// The flags word a record restores: the stored property bits, the running
// object's kernel bits.
inline uint16_t withStoredFlags(uint16_t current, uint16_t stored) noexcept {
  return static_cast<uint16_t>((current & VX_OBJ_KERNEL_BITS) | (stored & ~VX_OBJ_KERNEL_BITS));
}

// A decimal integer at the start of a text: optional white space, an
// optional sign, then digits up to the first other character.
enum class Decimal { kNumber, kNoDigits, kOverflow };
Decimal parseDecimal(const char* text, int32_t* value) noexcept;

// Little-endian fields in byte buffers.
inline uint16_t getLe16(const unsigned char* p) noexcept {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t getLe32(const unsigned char* p) noexcept {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void putLe32(unsigned char* p, uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writing: the stream's own primitives; a stream reports its own failures.
void writeInt16(ObjectRecord** errorSlot, ObjectRecord* stream, int32_t value) noexcept;
void writeInt32(ObjectRecord** errorSlot, ObjectRecord* stream, int32_t value) noexcept;
void writeBytes(ObjectRecord** errorSlot, ObjectRecord* stream, const void* bytes,
                uint32_t count) noexcept;
void writeFlags(ObjectRecord** errorSlot, ObjectRecord* stream,
                const ObjectRecord* property) noexcept;
// A text that may be null: a u32 length (kNullText for null), then the
// characters without a terminator.
constexpr uint32_t kNullText = 0xFFFFFFFF;
void writeText(ObjectRecord** errorSlot, ObjectRecord* stream, const char* text) noexcept;

// Reading a record from a stream that is outside input. Each read either
// delivers every byte asked for or fails, raising VX_MSG_UNEXPECTED_END_OF_FILE on the property
// once; a record is applied by its reader only after all of it has arrived.
class RecordReader {
 public:
  RecordReader(ObjectRecord** errorSlot, ObjectRecord* stream, ObjectRecord* property,
               const ClassRecord* implClass) noexcept
      : errorSlot_(errorSlot), stream_(stream), property_(property), implClass_(implClass) {}

  bool bytes(void* out, uint32_t count) noexcept;
  bool u8(uint8_t* value) noexcept { return bytes(value, 1); }
  bool u16(uint16_t* value) noexcept;
  bool u32(uint32_t* value) noexcept;
  // `length` bytes and a terminator in a new heap block. The length is
  // checked against what the stream still holds before anything is
  // allocated; a stream that cannot tell gets a block that grows only as
  // bytes arrive. Null after raising VX_MSG_UNEXPECTED_END_OF_FILE (too short) or
  // VX_MSG_OUT_OF_MEMORY.
  char* block(uint32_t length) noexcept;
  // A text that writeText wrote: false when the record ends or memory runs
  // out (the error raised); true with null for a null text.
  bool text(char** out) noexcept;
  // Bytes the stream still holds, or -1 when it cannot tell.
  int64_t remaining() noexcept;

  ObjectRecord** errorSlot() const noexcept { return errorSlot_; }

 private:
  void truncated() noexcept;

  ObjectRecord** errorSlot_;
  ObjectRecord* stream_;
  ObjectRecord* property_;
  const ClassRecord* implClass_;
  bool failed_ = false;
};

}  // namespace vexo::properties

#endif
