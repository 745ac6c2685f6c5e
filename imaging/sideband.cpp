// SidebandData: a table of TIFF-style tags that travels beside an image.
// Each tag is one block (VxTagRecord, its values, one spare byte); the table
// is an array of pointers in insertion order, at most one record per id.
//
// Every accessor of the current tag first checks that the current index
// names a tag: with none (-1, or one past the last after a deletion) it
// raises VX_MSG_INVALID_INDEX with that index and answers -1, reading nothing.
// getRational answers the value rounded to the nearest whole number (a
// resolution of 300/1 answers 300); a zero denominator is refused
// (VX_MSG_INVALID_NUMERIC_PARAMETER).
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/messages.h>
#include <vexo/properties.h>
#include <vexo/rawimage.h>

#include "platform/platform.h"

namespace {
using namespace vexo::platform;
using vx::raise;

// The table and its records are owned here. `table` is null exactly when `count` is 0, a state
// that objInit, clear and the deletion of the last tag all set up, and findTag, resetContents and
// getTagData use the null table as their test for empty.
struct SidebandDataSlice {
  VxTagRecord** table;
  int32_t count;
  int32_t current;
};

// Raised errors name this class record, and objInit and objTerm start their parent sends from it,
// so they depend on the registration below having run.
ClassRecord* implSidebandData = nullptr;

// Bytes per value. An unknown type gives 0, so such a tag keeps its id, type and count but stores
// no values, and getTagData copies nothing for it.
uint32_t valueSize(uint32_t type) {
  switch (type) {
    case VX_TAG_BYTE:
    case VX_TAG_ASCII:
      return 1;
    case VX_TAG_SHORT:
      return 2;
    case VX_TAG_LONG:
      return 4;
    case VX_TAG_RATIONAL:
      return 8;
    default:
      return 0;
  }
}

// Must give the address where newRecord put the values, directly after the record.
const uint8_t* valuesOf(const VxTagRecord* record) {
  return static_cast<const uint8_t*>(vxTagValues(record));
}

// Both ends are tested because deleting the last-placed tag can leave `current` equal to `count`,
// where table[current] would read past the array.
VxTagRecord* currentTag(const SidebandDataSlice* self) {
  return self->current >= 0 && self->current < self->count ? self->table[self->current] : nullptr;
}

const char* nameOf(ObjectRecord** errorSlot, ObjectRecord* object) {
  return reinterpret_cast<const char*>(vxSendMeth(errorSlot, object, "getName"));
}

void raiseBadIndex(ObjectRecord** errorSlot, ObjectRecord* object, VXWORD index) {
  raise(errorSlot, object, implSidebandData, VX_MSG_INVALID_INDEX, index,
        nameOf(errorSlot, object));
}

// The current tag, or null after raising the bad index.
VxTagRecord* currentOrRaise(ObjectRecord** errorSlot, ObjectRecord* object,
                            const SidebandDataSlice* self) {
  VxTagRecord* tag = currentTag(self);
  if (!tag) raiseBadIndex(errorSlot, object, self->current);
  return tag;
}

// A new record with `count` values copied from `values` (zeros without them);
// null without memory.
VxTagRecord* newRecord(uint32_t id, uint32_t type, uint32_t count, uint32_t flags,
                       const void* values) {
  // Widened before multiplying: a 32-bit count times at most 8 bytes cannot overflow 64 bits.
  // Three RATIONALs give 24 bytes. `values` must hold that many.
  uint64_t bytes = uint64_t{valueSize(type)} * count;
  uint64_t size = sizeof(VxTagRecord) + bytes + 1;
  // Keeps the cast to size_t below from cutting the size short where size_t is 32 bits.
  if (size > SIZE_MAX / 2) return nullptr;
  auto* record = static_cast<VxTagRecord*>(memAlloc(static_cast<size_t>(size)));
  if (!record) return nullptr;
  *record = VxTagRecord{id, type, count, flags};
  auto* data = reinterpret_cast<uint8_t*>(record + 1);
  if (values)
    std::memcpy(data, values, static_cast<size_t>(bytes));
  else
    std::memset(data, 0, static_cast<size_t>(bytes));
  // The spare byte is a terminator outside the tag's count, so ASCII values can be read as a C
  // string even when they were stored without a zero.
  data[bytes] = 0;
  return record;
}

// Frees the records before the array that points to them, then restores the empty state, so a
// second call finds nothing to free.
void clear(SidebandDataSlice* self) {
  for (int32_t i = 0; i < self->count; ++i) memFree(self->table[i]);
  memFree(self->table);
  *self = SidebandDataSlice{nullptr, 0, -1};
}

// The current tag if it has `type` and a value `index`; else null after
// raising the illegal type or, once "OnRangeCheck" has been told, the bad
// index.
const VxTagRecord* valueTag(ObjectRecord** errorSlot, ObjectRecord* object,
                            const SidebandDataSlice* self, uint32_t type, VXWORD index) {
  // The checks run in order: a current tag, its type, then the index. A wrong type is therefore
  // reported even if the index is bad too, and without a notification.
  const VxTagRecord* tag = currentOrRaise(errorSlot, object, self);
  if (!tag) return nullptr;
  if (tag->type != type) {
    raise(errorSlot, object, implSidebandData, VX_MSG_ILLEGAL_TYPE);
    return nullptr;
  }
  // Compared at full VXWORD width, so a huge index is refused rather than cut down to a valid one.
  // With a count of 3, indexes 0 to 2 pass; a count of 0 refuses them all.
  if (index < 0 || index >= VXWORD{tag->count}) {
    // The handler's errors go into a slot of their own and are dropped, so the caller's slot
    // receives the bad index alone.
    ObjectRecord* handlerErrors = nullptr;
    vxFireNotification(&handlerErrors, object, "OnRangeCheck", index);
    vx::discardErrors(handlerErrors);
    raiseBadIndex(errorSlot, object, index);
    return nullptr;
  }
  return tag;
}

// Value `index` of the current tag read as a T, or -1 (see valueTag).
template <class T>
VXWORD typedValue(ObjectRecord** errorSlot, ObjectRecord* object, const SidebandDataSlice* self,
                  uint32_t type, VXWORD index) {
  const VxTagRecord* tag = valueTag(errorSlot, object, self, type, index);
  if (!tag) return -1;
  T value;
  // Copied rather than read through a T pointer, which makes no demand on alignment. For a SHORT,
  // index 2 reads bytes 4 and 5.
  std::memcpy(&value, valuesOf(tag) + sizeof(T) * size_t(index), sizeof value);
  return VXWORD{value};
}

}  // namespace

VX_METHOD(SidebandData, objInit, SidebandDataSlice) {
  // The parent is initialised first, then the slice is set to the empty state that the other
  // methods expect.
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implSidebandData, object, "objInit", &rest);
  *self = SidebandDataSlice{nullptr, 0, -1};
  return 0;
}

VX_METHOD(SidebandData, objTerm, SidebandDataSlice) {
  // The records must be freed while the slice still exists, so this comes before the parent's
  // objTerm.
  vxSendMeth(errorSlot, object, "resetContents");
  return vxSendParentMeth(errorSlot, implSidebandData, object, "objTerm");
}

VX_METHOD(SidebandData, getCount, SidebandDataSlice) { return self->count; }
VX_METHOD(SidebandData, getCurIndex, SidebandDataSlice) { return self->current; }
// Hands out the live array, not a copy. It stays owned here and is freed when addTag appends,
// deleteTag succeeds or resetContents runs, so a caller must not keep it across those.
VX_METHOD(SidebandData, getTagTablePointer, SidebandDataSlice) {
  return reinterpret_cast<VXWORD>(self->table);
}

VX_METHOD(SidebandData, setCurIndex, SidebandDataSlice) {
  auto index = static_cast<int32_t>(vxArg(args));
  // A valid index is answered back; a bad one leaves the current tag as it was.
  if (index >= 0 && index < self->count) return self->current = index;
  vxFireNotification(errorSlot, object, "OnRangeCheck", index);
  raiseBadIndex(errorSlot, object, index);
  return -1;
}

VX_METHOD(SidebandData, findTag, SidebandDataSlice) {
  auto id = static_cast<uint32_t>(vxArg(args));
  if (!self->table) return -1;
  // A search moves the current tag: a miss leaves none current, while a hit makes the found tag
  // current. addTag and deleteTag rely on this to learn the position.
  self->current = -1;
  for (int32_t i = 0; i < self->count; ++i)
    if (self->table[i]->id == id) {
      self->current = i;
      break;
    }
  return self->current;
}

VX_METHOD(SidebandData, addTag, SidebandDataSlice) {
  auto id = static_cast<uint32_t>(vxArg(args));
  auto type = static_cast<uint32_t>(vxArg(args));
  auto count = static_cast<uint32_t>(vxArg(args));
  auto flags = static_cast<uint32_t>(vxArg(args));
  const void* values = reinterpret_cast<const void*>(vxArg(args));
  // The values are copied before anything is freed, so `values` may point into the very tag that
  // is being replaced.
  VxTagRecord* record = newRecord(id, type, count, flags, values);
  if (!record) {
    raise(errorSlot, object, implSidebandData, VX_MSG_OUT_OF_MEMORY);
    return -1;
  }
  if (vxSendMeth(errorSlot, object, "findTag", id) >= 0) {
    // findTag has just set `current` to the tag with this id. The new record takes over its slot,
    // so the order and the count stay the same.
    memFree(self->table[self->current]);
    self->table[self->current] = record;
  } else {
    // The larger array is filled before the old one is freed, so running out of memory leaves the
    // existing tags untouched, with no current tag after the failed search.
    auto** table =
        static_cast<VxTagRecord**>(memAlloc((size_t(self->count) + 1) * sizeof(VxTagRecord*)));
    if (!table) {
      memFree(record);
      raise(errorSlot, object, implSidebandData, VX_MSG_OUT_OF_MEMORY);
      return -1;
    }
    if (self->count) std::memcpy(table, self->table, size_t(self->count) * sizeof *table);
    memFree(self->table);
    table[self->count] = record;
    self->table = table;
    // The old count is the new tag's index: with three tags, the fourth gets index 3 and the count
    // becomes 4.
    self->current = self->count++;
  }
  // Sent once table, count and current agree again, so a handler can query the object.
  vxFireNotification(errorSlot, object, "OnTableChange");
  return self->current;
}

VX_METHOD(SidebandData, deleteTag, SidebandDataSlice) {
  VXWORD id = vxArg(args);
  // An id that is not found still costs the current tag, because findTag resets it.
  if (!self->table || self->count == 0 || vxSendMeth(errorSlot, object, "findTag", id) < 0)
    return -1;
  int32_t position = self->current;
  if (self->count == 1) {
    clear(self);
  } else {
    // Shrinking needs memory too. If it fails, the tag stays in the table and remains current.
    auto** table =
        static_cast<VxTagRecord**>(memAlloc((size_t(self->count) - 1) * sizeof(VxTagRecord*)));
    if (!table) {
      raise(errorSlot, object, implSidebandData, VX_MSG_OUT_OF_MEMORY);
      return -1;
    }
    memFree(self->table[position]);
    for (int32_t i = 0, j = 0; i < self->count; ++i)
      if (i != position) table[j++] = self->table[i];
    memFree(self->table);
    self->table = table;
    // `current` is not moved. Of three tags, deleting index 1 leaves the former third tag current;
    // deleting index 2 leaves `current` at 2, equal to the count, which names no tag.
    --self->count;
  }
  vxFireNotification(errorSlot, object, "OnTableChange");
  return position;
}

VX_METHOD(SidebandData, resetContents, SidebandDataSlice) {
  // Read before clear, which always nulls the table. The answer is 1 if there was nothing to free.
  bool wasEmpty = !self->table;
  clear(self);
  return wasEmpty ? 1 : 0;
}

VX_METHOD(SidebandData, getTagID, SidebandDataSlice) {
  VxTagRecord* tag = currentOrRaise(errorSlot, object, self);
  return tag ? VXWORD{tag->id} : -1;
}

VX_METHOD(SidebandData, getTagType, SidebandDataSlice) {
  VxTagRecord* tag = currentOrRaise(errorSlot, object, self);
  return tag ? VXWORD{tag->type} : -1;
}

VX_METHOD(SidebandData, getTagCount, SidebandDataSlice) {
  VxTagRecord* tag = currentOrRaise(errorSlot, object, self);
  return tag ? VXWORD{tag->count} : -1;
}

VX_METHOD(SidebandData, getTagFlags, SidebandDataSlice) {
  VxTagRecord* tag = currentOrRaise(errorSlot, object, self);
  return tag ? VXWORD{tag->flags} : -1;
}

VX_METHOD(SidebandData, getTagData, SidebandDataSlice) {
  VXWORD most = vxArg(args);
  auto* buffer = reinterpret_cast<uint8_t*>(vxArg(args));
  if (!self->table) {
    raise(errorSlot, object, implSidebandData, VX_MSG_EMPTY_COLLECTION);
    return -1;
  }
  const VxTagRecord* tag = currentTag(self);
  if (!tag || !buffer || most <= 0) return 0;
  // `most` counts values, not bytes, so the buffer needs room for that many of the tag's type.
  // With `most` 10 and a tag of 3 SHORTs, 6 bytes are copied.
  uint64_t values = uint64_t(most) < tag->count ? uint64_t(most) : tag->count;
  std::memcpy(buffer, valuesOf(tag), static_cast<size_t>(values * valueSize(tag->type)));
  return 0;
}

VX_METHOD(SidebandData, getByte, SidebandDataSlice) {
  return typedValue<int8_t>(errorSlot, object, self, VX_TAG_BYTE, vxArg(args));
}

VX_METHOD(SidebandData, getString, SidebandDataSlice) {
  return typedValue<int8_t>(errorSlot, object, self, VX_TAG_ASCII, vxArg(args));
}

VX_METHOD(SidebandData, getShort, SidebandDataSlice) {
  // Unsigned, so a stored 65535 is answered as 65535 and cannot be mistaken for the -1 of a
  // failure.
  return typedValue<uint16_t>(errorSlot, object, self, VX_TAG_SHORT, vxArg(args));
}

VX_METHOD(SidebandData, getLong, SidebandDataSlice) {
  return typedValue<int32_t>(errorSlot, object, self, VX_TAG_LONG, vxArg(args));
}

VX_METHOD(SidebandData, getRational, SidebandDataSlice) {
  VXWORD index = vxArg(args);
  const VxTagRecord* tag = valueTag(errorSlot, object, self, VX_TAG_RATIONAL, index);
  if (!tag) return -1;
  // Numerator first, then denominator, each 4 bytes in machine order.
  uint32_t halves[2];
  std::memcpy(halves, valuesOf(tag) + 8 * size_t(index), sizeof halves);
  if (halves[1] == 0) {
    raise(errorSlot, object, implSidebandData, VX_MSG_INVALID_NUMERIC_PARAMETER, "Denominator",
          VXWORD{0});
    return -1;
  }
  // Adding half the denominator before dividing rounds to nearest, with halves going up: 7/2 gives
  // (7 + 1) / 2 = 4, and 1/3 gives (1 + 1) / 3 = 0. The 64-bit sum cannot overflow.
  return static_cast<VXWORD>((uint64_t{halves[0]} + halves[1] / 2) / halves[1]);
}

// A copy from itself would clear what it copies: it is left as it is.
VX_METHOD(SidebandData, copyDataFrom, SidebandDataSlice) {
  ObjectRecord* source = vx::objectArg(args);
  if (!source) return 0;
  if (source == object) return 1;
  vxSendMeth(errorSlot, object, "resetContents");
  // Borrowed from the source, which must not change during the loop. addTag copies each tag's
  // values, so the two objects share no memory afterwards. An empty source has no table and leaves
  // this object empty.
  auto** table =
      reinterpret_cast<VxTagRecord**>(vxSendMeth(errorSlot, source, "getTagTablePointer"));
  VXWORD count = vxSendMeth(errorSlot, source, "getCount");
  for (VXWORD i = 0; table && i < count; ++i) {
    const VxTagRecord* tag = table[i];
    vxSendMeth(errorSlot, object, "addTag", tag->id, tag->type, tag->count, tag->flags,
               valuesOf(tag));
  }
  return 1;
}

VX_METHOD_TABLE(sidebandDataMethods, {"addTag", 0, 5}, {"copyDataFrom", 0, 1}, {"deleteTag", 0, 1},
                {"findTag", 0, 1}, {"getByte", 0, 1}, {"getCount", 0, 0}, {"getCurIndex", 0, 0},
                {"getLong", 0, 1}, {"getRational", 0, 1}, {"getShort", 0, 1}, {"getString", 0, 1},
                {"getTagCount", 0, 0}, {"getTagData", 0, 2}, {"getTagFlags", 0, 0},
                {"getTagID", 0, 0}, {"getTagTablePointer", 0, 0}, {"getTagType", 0, 0},
                {"objInit", 0, 0}, {"objTerm", 0, 0}, {"resetContents", 0, 0},
                {"setCurIndex", 0, 1});

// Its fields hold pointers: its stream record is the flags word alone.
VX_REGISTER(SidebandData) {
  ClassRecord* cls = vx::registerClass(&implSidebandData, "SidebandData", "Property",
                                       sizeof(SidebandDataSlice), &sidebandDataMethods, nullptr);
  // Set only if registration succeeded; a null result is passed on to the caller.
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
