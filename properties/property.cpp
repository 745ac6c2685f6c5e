// Property: the base of every typed value a component exposes. It holds the
// owner, the name and the id, and fixes the protocol of stores, fetches and
// notifications ("OnStore" after a change, "OnFetch" before a read,
// "OnWillChangeName" before a rename, which a handler refuses with 200,
// "OnTerm" before anything is released).
//
// Stream records. Every field is little-endian, without alignment or
// padding, and each record starts with the object's flags word (2 bytes);
// reading it back keeps the running object's kernel bits (0x0010, 0x0040,
// 0x0100, 0x2000) and takes every other bit from the stream.
//
//   common record   flags, then the own fields of the most-derived class:
//                   its instanceSize bytes, read and written as consecutive
//                   32-bit words (any bytes after the last whole word as they
//                   are). Every class of this library that uses it has only
//                   32-bit fields, so the bytes are those of its 32-bit
//                   layout: IntProp value (4); IRngProp min, max, step (12);
//                   RealProp value, fetch copy as IEEE singles (8). A class
//                   whose own fields are references (Property itself,
//                   PropForw) carries none of them: its record is the flags
//                   word alone.
//   StrProp         flags, u32 length L, L characters (no terminator).
//   BoolProp        flags, one character '1' or '0'.
//   BlobProp        flags, u32 size S, S bytes.
//   UniProp         flags, u32 type; then for type 1 a u32 length and the
//                   characters, for 2 and 3 the i32 value, for 4 the IEEE
//                   single's 32 bits; nothing for 0.
//   StrListProp     flags, i16 current index, i16 count, then per string a
//                   u32 length, the characters and the i32 key.
//   CollectProp     the collection stream (collectprop.cpp); no flags word.
//
// A record is applied only once all of it has arrived, so a short or bad
// record leaves the property as it was; readFromStream then answers -1 after
// raising the error (VX_MSG_UNEXPECTED_END_OF_FILE for a stream that ends early).
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "platform/platform.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;
using vexo::platform::memAlloc;
using vexo::platform::memFree;
using vexo::platform::memStrdup;

struct PropertySlice {
  ObjectRecord* owner;
  char* name;
  int16_t id;
};

ClassRecord* implProperty = nullptr;

// The own fields of the most-derived class as the common record carries them.
struct OwnFields {
  unsigned char* at;
  uint16_t size;
};

// None for a class that adds no fields or whose fields are references.
OwnFields ownFieldsOf(const ObjectRecord* object) {
  const ClassRecord* cls = object->cls;
  if (!object->data || !cls->instanceSize || (cls->flags & PROPCLASS_RECORD_FLAGS_ONLY))
    return {nullptr, 0};
  return {static_cast<unsigned char*>(object->data) + cls->instanceOffset, cls->instanceSize};
}

// Slice words <-> little-endian record bytes. Slices start on word
// boundaries, so each 32-bit field is read and written aligned.
void encodeFields(unsigned char* out, const OwnFields& fields) {
  if (!fields.size) return;
  uint16_t words = fields.size / 4;
  for (uint16_t i = 0; i < words; ++i) {
    uint32_t value;
    std::memcpy(&value, fields.at + 4 * i, 4);
    putLe32(out + 4 * i, value);
  }
  std::memcpy(out + 4 * words, fields.at + 4 * words, fields.size % 4u);
}

void decodeFields(const OwnFields& fields, const unsigned char* in) {
  if (!fields.size) return;
  uint16_t words = fields.size / 4;
  for (uint16_t i = 0; i < words; ++i) {
    uint32_t value = getLe32(in + 4 * i);
    std::memcpy(fields.at + 4 * i, &value, 4);
  }
  std::memcpy(fields.at + 4 * words, in + 4 * words, fields.size % 4u);
}

// Own fields of common size go through a local buffer; larger ones (classes
// of other libraries) through the heap.
class RecordBuffer {
 public:
  explicit RecordBuffer(size_t size) noexcept
      : bytes_(size <= sizeof local_ ? local_ : static_cast<unsigned char*>(memAlloc(size))) {}
  ~RecordBuffer() {
    if (bytes_ != local_) memFree(bytes_);
  }
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  unsigned char* bytes() const noexcept { return bytes_; }

 private:
  unsigned char local_[64];
  unsigned char* bytes_;
};

// Fired on the property itself, also when it forwards: its name is its own,
// and so are the handlers that guard it (a collection's).
VXWORD fireWillChangeName(ObjectRecord** errorSlot, ObjectRecord* object, const char* current,
                          const char* proposed) {
  OnPropertyItself itself(object);
  return vxFireNotificationTerm(errorSlot, object, "OnWillChangeName", current, proposed);
}
}  // namespace

uint32_t vexo::properties::namesTaken = 0;

VX_METHOD(Property, objInit, PropertySlice) {
  VXWORD owner = vxArg(args);
  VXWORD name = vxArg(args);
  VXWORD id = vxArg(args);
  auto flags = static_cast<uint16_t>(vxArg(args));
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implProperty, object, "objInit", &rest);
  *self = PropertySlice{};
  vxSendMeth(errorSlot, object, "setOwner", owner);
  vxSendMeth(errorSlot, object, "setName", name);
  vxSendMeth(errorSlot, object, "setId", id);
  object->flags |= flags;
  return 0;
}

VX_METHOD(Property, objTerm, PropertySlice) {
  vxFireNotification(errorSlot, object, "OnTerm");
  memFree(self->name);
  self->name = nullptr;
  return vxSendParentMeth(errorSlot, implProperty, object, "objTerm");
}

VX_HOT_METHOD(Property, storeData);
VX_METHOD(Property, storeData, PropertySlice) {
  VX_FIRE_HERE(errorSlot, object, "OnStore", vxArg(args));
  return 0;
}

VX_HOT_METHOD(Property, fetchData);
VX_METHOD(Property, fetchData, PropertySlice) {
  VX_FIRE_HERE(errorSlot, object, "OnFetch");
  return 0;
}

VX_METHOD(Property, asString, PropertySlice) {
  raise(errorSlot, object, implProperty, VX_MSG_PROPERTY_METHOD_MISSING);
  return 0;
}

VX_METHOD(Property, asInt, PropertySlice) {
  raise(errorSlot, object, implProperty, VX_MSG_PROPERTY_METHOD_MISSING);
  return 0;
}

VX_METHOD(Property, setOwner, PropertySlice) {
  self->owner = objectArg(args);
  return 0;
}

VX_METHOD(Property, getOwner, PropertySlice) { return reinterpret_cast<VXWORD>(self->owner); }

// A handler may refuse the new name with 200; a null or empty name is
// announced but never taken.
VX_METHOD(Property, setName, PropertySlice) {
  const char* proposed = textArg(args);
  if (fireWillChangeName(errorSlot, object, self->name, proposed) == 200) return 0;
  if (!proposed || !*proposed) return 0;
  char* copy = memStrdup(proposed);
  if (!copy) {
    raise(errorSlot, object, implProperty, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  memFree(self->name);
  self->name = copy;
  if (object->flags & VX_OBJ_HAS_NOTIFICATIONS) ++namesTaken;
  return 0;
}

VX_METHOD(Property, getName, PropertySlice) { return reinterpret_cast<VXWORD>(self->name); }

VX_METHOD(Property, setId, PropertySlice) {
  self->id = static_cast<int16_t>(vxArg(args));
  return 0;
}

VX_METHOD(Property, getId, PropertySlice) { return self->id; }

VX_METHOD(Property, isPersistant, PropertySlice) {
  return (object->flags & PROP_PERSISTENT) ? 1 : 0;
}

VX_METHOD(Property, writeToStream, PropertySlice) {
  ObjectRecord* stream = objectArg(args);
  OwnFields fields = ownFieldsOf(object);
  RecordBuffer buffer(size_t{fields.size} + 2);
  if (!buffer.bytes()) {
    raise(errorSlot, object, implProperty, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  buffer.bytes()[0] = static_cast<unsigned char>(object->flags);
  buffer.bytes()[1] = static_cast<unsigned char>(object->flags >> 8);
  encodeFields(buffer.bytes() + 2, fields);
  writeBytes(errorSlot, stream, buffer.bytes(), uint32_t{fields.size} + 2);
  return 0;
}

VX_METHOD(Property, readFromStream, PropertySlice) {
  RecordReader reader(errorSlot, objectArg(args), object, implProperty);
  OwnFields fields = ownFieldsOf(object);
  RecordBuffer buffer(size_t{fields.size} + 2);
  if (!buffer.bytes()) {
    raise(errorSlot, object, implProperty, VX_MSG_OUT_OF_MEMORY);
    return -1;
  }
  if (!reader.bytes(buffer.bytes(), uint32_t{fields.size} + 2)) return -1;
  object->flags = withStoredFlags(object->flags, getLe16(buffer.bytes()));
  decodeFields(fields, buffer.bytes() + 2);
  return 0;
}

VX_METHOD_TABLE(propertyMethods, {"asInt", 0, 0}, {"asString", 0, 0}, {"fetchData", 0, 0},
                {"getId", 0, 0}, {"getName", 0, 0}, {"getOwner", 0, 0}, {"isPersistant", 0, 0},
                {"objInit", 0, 4}, {"objTerm", 0, 0}, {"readFromStream", 0, 1}, {"setId", 0, 1},
                {"setName", 0, 1}, {"setOwner", 0, 1}, {"storeData", 0, 1},
                {"writeToStream", 0, 1});

VX_REGISTER(Property) {
  ClassRecord* cls = vx::registerClass(&implProperty, "Property", "Object", sizeof(PropertySlice),
                                       &propertyMethods, nullptr);
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
