// Collection: object references in one array, with a current index.
//
// Invariants: items is null exactly when count is 0, and then index is -1;
// otherwise the array holds exactly count references (it grows and shrinks by
// one slot per change) and index lies in 0 .. count - 1. Null references may
// be stored by addObject. count is 16-bit, so a full collection refuses to
// grow (VX_MSG_OUT_OF_MEMORY) instead of wrapping.
#include <cstdio>
#include <cstring>

#include <vexo/classdef.h>

#include "collections/report.h"
#include "platform/platform.h"

namespace {
using vexo::collections::raise;
using vexo::platform::memFree;
using vexo::platform::memRealloc;
using vexo::platform::roomFor;

struct CollectionSlice {
  ObjectRecord** items;
  int16_t index;
  int16_t count;
  uint16_t ownsContents;
};

ClassRecord* implCollection = nullptr;

int16_t positionArg(ArgList* args) { return static_cast<int16_t>(vxArg(args)); }

void clear(CollectionSlice* self) {
  memFree(self->items);
  self->items = nullptr;
  self->index = -1;
  self->count = 0;
}

// One more slot at the end; false (VX_MSG_OUT_OF_MEMORY reported) when it cannot be had, the
// collection then unchanged. The array keeps roomFor(count) slots.
bool grow(ObjectRecord** errorSlot, ObjectRecord* object, CollectionSlice* self) {
  size_t count = size_t(self->count);
  if (self->count < INT16_MAX && count + 1 <= roomFor(count)) return true;
  auto* grown = self->count < INT16_MAX
                    ? static_cast<ObjectRecord**>(
                          memRealloc(self->items, sizeof(ObjectRecord*) * roomFor(count + 1)))
                    : nullptr;
  if (!grown) {
    raise(errorSlot, object, implCollection, VX_MSG_OUT_OF_MEMORY);
    return false;
  }
  self->items = grown;
  return true;
}

bool inRange(const CollectionSlice* self, int16_t position) {
  return position >= 0 && position < self->count;
}

void reportBadIndex(ObjectRecord** errorSlot, ObjectRecord* object, int16_t position) {
  raise(errorSlot, object, implCollection, VX_MSG_INVALID_INDEX, static_cast<VXWORD>(position), "");
}
}  // namespace

VX_METHOD(Collection, objInit, CollectionSlice) {
  auto owns = static_cast<uint16_t>(vxArg(args));
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implCollection, object, "objInit", &rest);
  self->items = nullptr;
  self->index = -1;
  self->count = 0;
  self->ownsContents = owns;
  return 0;
}

// A collection that does not own its elements forgets them here, so the
// parent's objTerm finds nothing to delete.
VX_METHOD(Collection, objTerm, CollectionSlice) {
  if (!self->ownsContents) clear(self);
  return vxSendParentMeth(errorSlot, implCollection, object, "objTerm");
}

VX_METHOD(Collection, addObject, CollectionSlice) {
  auto* added = reinterpret_cast<ObjectRecord*>(vxArg(args));
  if (!grow(errorSlot, object, self)) return 0;
  self->items[self->count++] = added;
  if (self->index == -1) self->index = 0;
  return 1;
}

// The current index stays where it was.
VX_METHOD(Collection, insertObject, CollectionSlice) {
  auto* inserted = reinterpret_cast<ObjectRecord*>(vxArg(args));
  int16_t position = positionArg(args);
  if (!inserted) {
    raise(errorSlot, object, implCollection, VX_MSG_INVALID_INPUT);
    return 0;
  }
  if (position < 0 || position > self->count) {
    reportBadIndex(errorSlot, object, position);
    return 0;
  }
  if (!grow(errorSlot, object, self)) return 0;
  std::memmove(self->items + position + 1, self->items + position,
               sizeof(ObjectRecord*) * size_t(self->count - position));
  self->items[position] = inserted;
  ++self->count;
  if (self->index == -1) self->index = 0;
  return 1;
}

// Removes the first occurrence; the element object itself lives on. A failed
// shrink keeps the larger array and is no failure of the removal: callers
// that own the element rely on 1 to delete it.
VX_METHOD(Collection, deleteObject, CollectionSlice) {
  auto* removed = reinterpret_cast<ObjectRecord*>(vxArg(args));
  int16_t at = 0;
  while (at < self->count && self->items[at] != removed) ++at;
  if (at == self->count) {
    raise(errorSlot, object, implCollection, VX_MSG_OBJECT_NOT_IN_COLLECTION);
    return 0;
  }
  std::memmove(self->items + at, self->items + at + 1,
               sizeof(ObjectRecord*) * size_t(self->count - at - 1));
  if (--self->count == 0) {
    clear(self);
    return 1;
  }
  if (self->index >= self->count) self->index = static_cast<int16_t>(self->count - 1);
  size_t room = roomFor(size_t(self->count));
  if (room == roomFor(size_t(self->count) + 1)) return 1;
  if (auto* shrunk =
          static_cast<ObjectRecord**>(memRealloc(self->items, sizeof(ObjectRecord*) * room)))
    self->items = shrunk;
  return 1;
}

VX_METHOD(Collection, setIndex, CollectionSlice) {
  int16_t position = positionArg(args);
  if (self->count == 0) {
    raise(errorSlot, object, implCollection, VX_MSG_INDEX_ON_EMPTY_COLLECTION);
    return -1;
  }
  if (!inRange(self, position)) {
    reportBadIndex(errorSlot, object, position);
    return -1;
  }
  self->index = position;
  return position;
}

VX_METHOD(Collection, getIndex, CollectionSlice) { return self->index; }

VX_METHOD(Collection, getObject, CollectionSlice) {
  int16_t position = positionArg(args);
  if (self->count == 0) {
    raise(errorSlot, object, implCollection, VX_MSG_EMPTY_COLLECTION);
    return 0;
  }
  if (!inRange(self, position)) {
    reportBadIndex(errorSlot, object, position);
    return 0;
  }
  return reinterpret_cast<VXWORD>(self->items[position]);
}

VX_METHOD(Collection, getCount, CollectionSlice) { return self->count; }
VX_METHOD(Collection, ownsContents, CollectionSlice) { return self->ownsContents; }
VX_METHOD(Collection, isEmpty, CollectionSlice) { return self->count == 0 ? 1 : 0; }

// A null element prints as an empty line.
VX_METHOD(Collection, print, CollectionSlice) {
  std::printf("(%s):\n", object->cls->name);
  for (int16_t i = 0; i < self->count; ++i) {
    std::fputc('\t', stdout);
    if (self->items[i]) vxSendMeth(errorSlot, self->items[i], "print");
    std::fputc('\n', stdout);
  }
  return 0;
}

VX_METHOD_TABLE(collectionMethods, {"addObject", 0, 1}, {"deleteObject", 0, 1}, {"getCount", 0, 0},
                {"getIndex", 0, 0}, {"getObject", 0, 1}, {"insertObject", 0, 2}, {"isEmpty", 0, 0},
                {"objInit", 0, 1}, {"objTerm", 0, 0}, {"ownsContents", 0, 0}, {"print", 0, 0},
                {"setIndex", 0, 1});

VX_REGISTER(Collection) {
  return vx::registerClass(&implCollection, "Collection", "BaseCollection", sizeof(CollectionSlice),
                           &collectionMethods, nullptr);
}
