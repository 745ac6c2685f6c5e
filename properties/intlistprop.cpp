// IntListProp: an ordered list of signed 32-bit integers with a current
// index; its value is the integer at the current index. The array is
// reallocated to the exact count at every insertion and removal.
//
// "OnTableChange" and "OnRangeCheck" are fired with a slot of the
// property's own: what their handlers raise never reaches the caller.
//
// The count is 16-bit: a list of 32767 integers takes no more
// (VX_MSG_INVALID_INDEX with the position that would be the next). moveValueTo
// needs a current index and raises VX_MSG_PROPERTY_INDEX_INVALID without one. Editing never
// moves the current index, so it may lie past the end after a removal; every use checks it.
//
// Its stream record: the flags word, i16 count, i16 current index, then
// the count integers (i32 each).
#include <cstdio>
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "platform/platform.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;
using vexo::platform::memAlloc;
using vexo::platform::memFree;
using vexo::platform::memRealloc;

struct IntListPropSlice {
  int32_t* values;
  int16_t count;
  int16_t current;
};

ClassRecord* implIntListProp = nullptr;
char intListText[64];  // the class-wide text of fetchAsString

constexpr int16_t kMaxCount = INT16_MAX;

template <class... A>
void fireQuietly(ObjectRecord* object, const char* event, A... values) {
  ObjectRecord* own = nullptr;
  vxFireNotification(&own, object, event, values...);
  vx::discardErrors(own);
}

bool valid(const IntListPropSlice* self, VXWORD position) {
  return position >= 0 && position < self->count;
}

// False after VX_MSG_EMPTY_COLLECTION for an empty list.
bool hasValues(ObjectRecord** errorSlot, ObjectRecord* object, const IntListPropSlice* self) {
  if (self->count > 0) return true;
  raise(errorSlot, object, implIntListProp, VX_MSG_EMPTY_COLLECTION);
  return false;
}

// False after "OnRangeCheck" and VX_MSG_INVALID_INDEX for a position outside the
// list.
bool checkPosition(ObjectRecord** errorSlot, ObjectRecord* object, VXWORD position, VXWORD limit) {
  if (position >= 0 && position < limit) return true;
  fireQuietly(object, "OnRangeCheck", position);
  raise(errorSlot, object, implIntListProp, VX_MSG_INVALID_INDEX, position,
        nameOf(errorSlot, object));
  return false;
}

// False after "OnRangeCheck" and VX_MSG_PROPERTY_INDEX_INVALID when there is no valid current
// index.
bool checkCurrent(ObjectRecord** errorSlot, ObjectRecord* object, const IntListPropSlice* self) {
  if (valid(self, self->current)) return true;
  fireQuietly(object, "OnRangeCheck", VXWORD{self->current});
  raise(errorSlot, object, implIntListProp, VX_MSG_PROPERTY_INDEX_INVALID,
        nameOf(errorSlot, object), VXWORD{self->current});
  return false;
}

void release(IntListPropSlice* self) {
  memFree(self->values);
  self->values = nullptr;
  self->count = 0;
  self->current = -1;
}
}  // namespace

VX_METHOD(IntListProp, objInit, IntListPropSlice) {
  vxSendParentMethNA(errorSlot, implIntListProp, object, "objInit", args);
  *self = IntListPropSlice{nullptr, 0, -1};
  return 0;
}

VX_METHOD(IntListProp, objTerm, IntListPropSlice) {
  vxSendMeth(errorSlot, object, "resetContents");
  return vxSendParentMeth(errorSlot, implIntListProp, object, "objTerm");
}

VX_METHOD(IntListProp, resetContents, IntListPropSlice) {
  release(self);
  return 0;
}

VX_METHOD(IntListProp, storeData, IntListPropSlice) {
  VXWORD value = vxArg(args);
  if (!hasValues(errorSlot, object, self) || !checkCurrent(errorSlot, object, self)) return -1;
  self->values[self->current] = static_cast<int32_t>(value);
  fireQuietly(object, "OnTableChange");
  VX_SEND_PARENT_HERE(errorSlot, implIntListProp, object, "storeData", value);
  return 0;
}

VX_METHOD(IntListProp, fetchData, IntListPropSlice) {
  if (!hasValues(errorSlot, object, self) || !checkCurrent(errorSlot, object, self)) return 0;
  VX_SEND_PARENT_HERE(errorSlot, implIntListProp, object, "fetchData");
  return valid(self, self->current) ? self->values[self->current] : 0;
}

VX_METHOD(IntListProp, storeFromString, IntListPropSlice) {
  const char* text = textArg(args);
  int32_t value = 0;
  if (text) parseDecimal(text, &value);
  return vxSendMeth(errorSlot, object, "storeData", value);
}

VX_METHOD(IntListProp, fetchAsString, IntListPropSlice) {
  auto value = static_cast<int32_t>(vxSendMeth(errorSlot, object, "fetchData"));
  std::snprintf(intListText, sizeof intListText, "%ld", static_cast<long>(value));
  return reinterpret_cast<VXWORD>(intListText);
}

VX_METHOD(IntListProp, getCurIndex, IntListPropSlice) { return self->current; }

VX_METHOD(IntListProp, setCurIndex, IntListPropSlice) {
  VXWORD position = vxArg(args);
  if (!valid(self, position)) {
    fireQuietly(object, "OnRangeCheck", position);
    raise(errorSlot, object, implIntListProp, VX_MSG_CANNOT_SET_CURRENT_INDEX, position,
          nameOf(errorSlot, object));
    return -1;
  }
  self->current = static_cast<int16_t>(position);
  return 0;
}

VX_METHOD(IntListProp, clearSelection, IntListPropSlice) {
  self->current = -1;
  return 0;
}

VX_METHOD(IntListProp, getCount, IntListPropSlice) { return self->count; }

VX_METHOD(IntListProp, getValue, IntListPropSlice) {
  VXWORD position = vxArg(args);
  if (!hasValues(errorSlot, object, self) ||
      !checkPosition(errorSlot, object, position, self->count))
    return 0;
  return self->values[position];
}

VX_METHOD(IntListProp, setValue, IntListPropSlice) {
  VXWORD position = vxArg(args);
  VXWORD value = vxArg(args);
  if (!hasValues(errorSlot, object, self) ||
      !checkPosition(errorSlot, object, position, self->count))
    return -1;
  self->values[position] = static_cast<int32_t>(value);
  fireQuietly(object, "OnTableChange");
  return 0;
}

VX_METHOD(IntListProp, findValue, IntListPropSlice) {
  auto value = static_cast<int32_t>(vxArg(args));
  if (!hasValues(errorSlot, object, self)) return -1;
  for (int16_t i = 0; i < self->count; ++i)
    if (self->values[i] == value) return i;
  return -1;
}

// 1 after inserting at 0..count (count appends); 0 after the error.
VX_METHOD(IntListProp, addValueAt, IntListPropSlice) {
  VXWORD position = vxArg(args);
  auto value = static_cast<int32_t>(vxArg(args));
  VXWORD limit = self->count < kMaxCount ? self->count + 1 : self->count;
  if (!checkPosition(errorSlot, object, position, limit)) return 0;
  auto* grown =
      static_cast<int32_t*>(memRealloc(self->values, sizeof(int32_t) * size_t(self->count + 1)));
  if (!grown) {
    raise(errorSlot, object, implIntListProp, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  std::memmove(grown + position + 1, grown + position,
               sizeof(int32_t) * size_t(self->count - position));
  grown[position] = value;
  self->values = grown;
  ++self->count;
  fireQuietly(object, "OnTableChange");
  return 1;
}

VX_METHOD(IntListProp, addValue, IntListPropSlice) {
  VXWORD value = vxArg(args);
  return vxSendMeth(errorSlot, object, "addValueAt", VXWORD{self->count}, value) == 1 ? 0 : -1;
}

// The others go into a new array before the old one is released.
VX_METHOD(IntListProp, delValue, IntListPropSlice) {
  VXWORD value = vxArg(args);
  if (!hasValues(errorSlot, object, self)) return -1;
  VXWORD at = vxSendMeth(errorSlot, object, "findValue", value);
  if (!valid(self, at)) return -1;
  if (self->count == 1) {
    release(self);
  } else {
    auto* rest = static_cast<int32_t*>(memAlloc(sizeof(int32_t) * size_t(self->count - 1)));
    if (!rest) {
      raise(errorSlot, object, implIntListProp, VX_MSG_OUT_OF_MEMORY);
      return -1;
    }
    std::memcpy(rest, self->values, sizeof(int32_t) * size_t(at));
    std::memcpy(rest + at, self->values + at + 1, sizeof(int32_t) * size_t(self->count - at - 1));
    memFree(self->values);
    self->values = rest;
    --self->count;
  }
  fireQuietly(object, "OnTableChange");
  return 0;
}

// The current integer moves to the position; the others between close up.
VX_METHOD(IntListProp, moveValueTo, IntListPropSlice) {
  VXWORD target = vxArg(args);
  if (!checkPosition(errorSlot, object, target, self->count) ||
      !checkCurrent(errorSlot, object, self))
    return 0;
  int32_t* v = self->values;
  int32_t moving = v[self->current];
  if (target < self->current)
    std::memmove(v + target + 1, v + target, sizeof(int32_t) * size_t(self->current - target));
  else
    std::memmove(v + self->current, v + self->current + 1,
                 sizeof(int32_t) * size_t(target - self->current));
  v[target] = moving;
  return 1;
}

VX_METHOD(IntListProp, writeToStream, IntListPropSlice) {
  ObjectRecord* stream = objectArg(args);
  writeFlags(errorSlot, stream, object);
  writeInt16(errorSlot, stream, self->count);
  writeInt16(errorSlot, stream, self->current);
  for (int16_t i = 0; i < self->count; ++i) writeInt32(errorSlot, stream, self->values[i]);
  return 0;
}

// The integers go into a new array that replaces the old one only when all
// of them have arrived; the count is checked against what the stream holds
// before anything is allocated.
VX_METHOD(IntListProp, readFromStream, IntListPropSlice) {
  RecordReader reader(errorSlot, objectArg(args), object, implIntListProp);
  uint16_t flags, count, current;
  if (!reader.u16(&flags) || !reader.u16(&count) || !reader.u16(&current)) return -1;
  auto n = static_cast<int16_t>(count);
  if (n < 0) {
    raise(errorSlot, object, implIntListProp, VX_MSG_INVALID_INPUT);
    return -1;
  }
  char* bytes = reader.block(uint32_t(n) * 4);
  if (!bytes) return -1;
  int32_t* values = nullptr;
  if (n > 0) {
    values = static_cast<int32_t*>(memAlloc(sizeof(int32_t) * size_t(n)));
    if (!values) {
      memFree(bytes);
      raise(errorSlot, object, implIntListProp, VX_MSG_OUT_OF_MEMORY);
      return -1;
    }
    for (int16_t i = 0; i < n; ++i)
      values[i] = static_cast<int32_t>(getLe32(reinterpret_cast<unsigned char*>(bytes) + 4 * i));
  }
  memFree(bytes);
  memFree(self->values);
  *self = IntListPropSlice{values, n, static_cast<int16_t>(current)};
  object->flags = withStoredFlags(object->flags, flags);
  return 0;
}

VX_METHOD_TABLE(intListPropMethods, {"addValue", 0, 1}, {"addValueAt", 0, 2},
                {"clearSelection", 0, 0}, {"delValue", 0, 1}, {"fetchAsString", 0, 0},
                {"fetchData", 0, 0}, {"findValue", 0, 1}, {"getCount", 0, 0}, {"getCurIndex", 0, 0},
                {"getValue", 0, 1}, {"moveValueTo", 0, 1}, {"objInit", 0, 0}, {"objTerm", 0, 0},
                {"readFromStream", 0, 1}, {"resetContents", 0, 0}, {"setCurIndex", 0, 1},
                {"setValue", 0, 2}, {"storeData", 0, 1}, {"storeFromString", 0, 1},
                {"writeToStream", 0, 1});

VX_REGISTER(IntListProp) {
  return vx::registerClass(&implIntListProp, "IntListProp", "Property", sizeof(IntListPropSlice),
                           &intListPropMethods, nullptr);
}
