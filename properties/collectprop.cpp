// CollectProp: the property that holds a component's properties, in order,
// found by name without regard to case (ASCII letters), each name at most
// once: the collection handles every listed property's "OnWillChangeName"
// and refuses (200) a name another listed property has. Its own searches
// (adding, storing and fetching by name, the rename guard, the reader) use
// the name index below directly; getPropByName does not make the property
// current and back to find it.
//
// The collection stream: the magic VX_PROP_STREAM_MAGIC (4 bytes), one
// record per persistent property, then the length byte 11 and "VxStreamEnd".
// A record is: class name length (1 byte), class name, property name length
// (1 byte), property name, id (2 bytes), then the property's own record.
// Lengths are bytes of 0 to 127 (the format reads them as signed).
//
// The stream is outside input, and the reader treats it so:
//  - A record may create only a registered class derived from Property; the
//    class is registered and its chain checked before anything is created.
//  - A missing property is created without the leading arguments it would
//    misread, then given owner, name and id by setOwner, setName and setId:
//    no class reads a stream's zeros as its owner or name. CollectProp (and
//    its subclasses) is created owning its contents, so that what a nested
//    record creates is released with it; IRngProp with an empty valid range.
//  - A new property enters the collection only after its record was read
//    whole, and is marked persistent, as it was when it was written; an
//    existing property is updated only by a whole record of its own class.
//  - The first bad record ends the reading with its error in the slot and
//    -1: a stream that ends early (VX_MSG_UNEXPECTED_END_OF_FILE), a length byte out of range
//    (VX_MSG_INVALID_NUMERIC_PARAMETER), a class that is not a property class
//    (VX_MSG_INVALID_STRING_PARAMETER), an existing property of another class
//    (VX_MSG_ILLEGAL_TYPE), a property named twice in the stream
//    (VX_MSG_DUPLICATE_PROPERTY_NAME), an empty property name
//    (VX_MSG_INVALID_PROPERTY_NAME), or collections nested deeper than kMaxNesting
//    (VX_MSG_ERROR). Records before it stay applied; every property the collection holds is whole
//    and named once.
//  - A stream that does not start with the magic is not a collection stream:
//    the top-level reader returns 0 having read 4 bytes and changed nothing;
//    inside another collection's record it is a bad record.
//
// The writer skips, with error VX_MSG_INVALID_PROPERTY_NAME, a persistent property whose
// name is empty or longer than 127 bytes (it could not be read back) and goes on, so that the
// stream stays well formed.
//
// A collection that does not own its properties takes its rename handler
// off each of them when it ends, so none is left pointing at it.
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "platform/assert.h"
#include "platform/platform.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;
using vexo::platform::memFree;
using vexo::platform::memRealloc;

// An entered name: its folded head, and its folded bytes after the head at
// `rest` in the collection's `names`.
struct IndexSlot {
  ObjectRecord* property;  // null: an empty slot
  uint64_t head;
  uint32_t rest;
  uint32_t length;
  int16_t position;
};

struct CollectPropSlice {
  ObjectRecord* list;
  uint32_t ownsContents;
  IndexSlot* index;  // indexCapacity slots, a power of two
  uint32_t indexCapacity;
  uint32_t indexGeneration;  // nameGeneration() when it was built
  char* names;               // namesUsed of namesCapacity bytes: the slots' rests
  uint32_t namesCapacity;
  uint32_t namesUsed;
  bool indexValid;
  bool listHandedOut;
};

ClassRecord* implCollectProp = nullptr;

constexpr int kMaxNameLength = 127;
constexpr int kMaxNesting = 32;
constexpr char kEndMarker[] = VX_PROP_STREAM_END;
constexpr char kRenameEvent[] = "OnWillChangeName";

int readNesting = 0;
int writeNesting = 0;

struct Nesting {
  explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  bool tooDeep() const { return depth_ > kMaxNesting; }

 private:
  int& depth_;
};

// Rename handlers go on the property itself, not on what it forwards to.
bool addRenameGuard(ObjectRecord** errorSlot, ObjectRecord* collection, ObjectRecord* property) {
  OnPropertyItself itself(property);
  return vxAddNotification(errorSlot, property, kRenameEvent, collection, kRenameEvent, 0) >= 0;
}

void removeRenameGuard(ObjectRecord** errorSlot, ObjectRecord* collection, ObjectRecord* property) {
  if (!property) return;
  OnPropertyItself itself(property);
  vxDeleteNotification(errorSlot, property, kRenameEvent, collection, kRenameEvent);
}

VXWORD countOf(ObjectRecord** errorSlot, const CollectPropSlice* self) {
  return self->list ? vxSendMeth(errorSlot, self->list, "getCount") : 0;
}

ObjectRecord* propertyAt(ObjectRecord** errorSlot, const CollectPropSlice* self, VXWORD index) {
  return objectWord(vxSendMeth(errorSlot, self->list, "getObject", index));
}

ObjectRecord* currentProperty(ObjectRecord** errorSlot, const CollectPropSlice* self) {
  if (!self->list) return nullptr;
  auto index = static_cast<int16_t>(vxSendMeth(errorSlot, self->list, "getIndex"));
  return index < 0 ? nullptr : propertyAt(errorSlot, self, index);
}

bool createList(ObjectRecord** errorSlot, CollectPropSlice* self) {
  if (!self->list) self->list = vxNewObject(errorSlot, "Collection", self->ownsContents);
  return self->list != nullptr;
}

// ---- Finding by name ----
//
// The name index maps each name (without regard to case) to the first
// position that holds it, so that a search costs a hash and a compare with
// the name as the index keeps it, and sends nothing. It is a cache of what
// the list holds: additions extend it; insertions, removals and any rename
// of a guarded property (nameGeneration) make the next search rebuild it.
// Once the list itself has been handed out (getPropCollect), changes may
// bypass the collection, so searches walk the list from then on, as they do
// when the index cannot be allocated.
//
// Invariant: while indexCurrent, every property of the list with a name is
// entered under the name its getName answers, folded, at the first position
// holding that name, and at most half the slots are used. indexHolds checks
// it after every rebuild.

using vx::foldedByte;
using vx::FoldedKey;
using vx::foldedKeyOf;
using vx::kFoldedHeadBytes;

bool isNamed(ObjectRecord** errorSlot, ObjectRecord* property, const char* name) {
  const char* own = property ? nameOf(errorSlot, property) : nullptr;
  return own && vxAsciiEqualNoCase(own, name);
}

int16_t walkFor(ObjectRecord** errorSlot, const CollectPropSlice* self, const char* name,
                ObjectRecord** found) {
  for (VXWORD i = 0, count = countOf(errorSlot, self); i < count; ++i) {
    ObjectRecord* property = propertyAt(errorSlot, self, i);
    if (isNamed(errorSlot, property, name)) {
      *found = property;
      return static_cast<int16_t>(i);
    }
  }
  return -1;
}

// `name` has key.length bytes; its bytes after the head are compared with
// the folded ones the slot keeps.
bool slotNamed(const CollectPropSlice* self, const IndexSlot& slot, FoldedKey key,
               const char* name) {
  if (slot.head != key.head || slot.length != key.length) return false;
  const auto* kept = reinterpret_cast<const unsigned char*>(self->names + slot.rest);
  for (uint32_t i = kFoldedHeadBytes; i < key.length; ++i)
    if (foldedByte(name[i]) != kept[i - kFoldedHeadBytes]) return false;
  return true;
}

// The folded bytes after the head, kept at the end of `names`; false when
// there is no room for them.
bool keepRest(CollectPropSlice* self, const char* name, FoldedKey key, uint32_t* at) {
  uint32_t count = key.length > kFoldedHeadBytes ? key.length - kFoldedHeadBytes : 0;
  if (count > self->namesCapacity - self->namesUsed) {
    uint64_t wanted = self->namesCapacity ? self->namesCapacity : 256;
    while (wanted < uint64_t{self->namesUsed} + count) wanted *= 2;
    if (wanted > UINT32_MAX) return false;
    auto* grown = static_cast<char*>(memRealloc(self->names, wanted));
    if (!grown) return false;
    self->names = grown;
    self->namesCapacity = static_cast<uint32_t>(wanted);
  }
  *at = self->namesUsed;
  for (uint32_t i = 0; i < count; ++i)
    self->names[*at + i] = static_cast<char>(foldedByte(name[kFoldedHeadBytes + i]));
  self->namesUsed += count;
  return true;
}

// Enters a property unless its name is entered already: the first wins.
// False when its name cannot be kept.
bool indexEntry(ObjectRecord** errorSlot, CollectPropSlice* self, ObjectRecord* property,
                int16_t position) {
  const char* name = property ? nameOf(errorSlot, property) : nullptr;
  if (!name || !*name) return true;
  FoldedKey key = foldedKeyOf(name);
  uint32_t mask = self->indexCapacity - 1;
  for (uint32_t at = key.hash & mask;; at = (at + 1) & mask) {
    IndexSlot& slot = self->index[at];
    if (!slot.property) {
      uint32_t rest;
      if (!keepRest(self, name, key, &rest)) return false;
      slot = IndexSlot{property, key.head, rest, key.length, position};
      return true;
    }
    if (slotNamed(self, slot, key, name)) return true;
  }
}

// At most half the slots are used, so every probe ends at an empty one.
bool buildIndex(ObjectRecord** errorSlot, CollectPropSlice* self) {
  VXWORD count = countOf(errorSlot, self);
  uint32_t capacity = 16;
  while (capacity < 2 * static_cast<uint32_t>(count)) capacity *= 2;
  if (capacity > self->indexCapacity) {
    auto* grown = static_cast<IndexSlot*>(memRealloc(self->index, capacity * sizeof(IndexSlot)));
    if (!grown) return false;
    self->index = grown;
    self->indexCapacity = capacity;
  }
  self->indexValid = false;
  std::memset(self->index, 0, self->indexCapacity * sizeof(IndexSlot));
  self->namesUsed = 0;
  for (VXWORD i = 0; i < count; ++i)
    if (!indexEntry(errorSlot, self, propertyAt(errorSlot, self, i), static_cast<int16_t>(i)))
      return false;
  self->indexValid = true;
  self->indexGeneration = nameGeneration();
  return true;
}

bool indexCurrent(const CollectPropSlice* self) {
  return self->indexValid && self->indexGeneration == nameGeneration();
}

void indexAppended(ObjectRecord** errorSlot, CollectPropSlice* self, ObjectRecord* property) {
  auto position = static_cast<int16_t>(countOf(errorSlot, self) - 1);
  self->indexValid = indexCurrent(self) &&
                     2 * static_cast<uint32_t>(position + 1) <= self->indexCapacity &&
                     indexEntry(errorSlot, self, property, position);
}

[[gnu::hot]] int16_t lookUp(const CollectPropSlice* self, const char* name, ObjectRecord** found) {
  FoldedKey key = foldedKeyOf(name);
  uint32_t mask = self->indexCapacity - 1;
  for (uint32_t at = key.hash & mask; self->index[at].property; at = (at + 1) & mask) {
    const IndexSlot& slot = self->index[at];
    if (slotNamed(self, slot, key, name)) {
      VX_ASSERT(isNamed(nullptr, slot.property, name));
      *found = slot.property;
      return slot.position;
    }
  }
  return -1;
}

// The invariant above, as far as it can be seen without a second index: the
// used slots, and each named property found under its name at its own
// position or an earlier one holding the same name.
[[maybe_unused]] bool indexHolds(const CollectPropSlice* self) {
  if (!indexCurrent(self)) return true;
  uint32_t used = 0;
  for (uint32_t i = 0; i < self->indexCapacity; ++i) used += self->index[i].property != nullptr;
  if (2 * used > self->indexCapacity) return false;
  for (VXWORD i = 0, count = countOf(nullptr, self); i < count; ++i) {
    ObjectRecord* property = propertyAt(nullptr, self, i);
    const char* name = property ? nameOf(nullptr, property) : nullptr;
    if (!name || !*name) continue;
    ObjectRecord* found = nullptr;
    int16_t at = lookUp(self, name, &found);
    if (at < 0 || at > i || !isNamed(nullptr, found, name)) return false;
  }
  return true;
}

// findByName when the index is not current: rebuilt, or the walk.
[[gnu::noinline]] int16_t findAfterChange(ObjectRecord** errorSlot, CollectPropSlice* self,
                                          const char* name, ObjectRecord** found) {
  if (self->listHandedOut || !buildIndex(errorSlot, self))
    return walkFor(errorSlot, self, name, found);
  VX_ASSERT(indexHolds(self));
  return lookUp(self, name, found);
}

// The first position holding a property of that name (and the property), or
// -1; raises nothing.
inline int16_t findByName(ObjectRecord** errorSlot, CollectPropSlice* self, const char* name,
                          ObjectRecord** found) {
  *found = nullptr;
  if (!self->list) return -1;
  if (self->listHandedOut || !indexCurrent(self))
    return findAfterChange(errorSlot, self, name, found);
  return lookUp(self, name, found);
}

ObjectRecord* findQuietly(ObjectRecord** errorSlot, CollectPropSlice* self, const char* name) {
  ObjectRecord* found;
  findByName(errorSlot, self, name, &found);
  return found;
}

// The property named so, or null after VX_MSG_NULL_PROPERTY_NAME (no name),
// VX_MSG_EMPTY_COLLECTION (no list) or VX_MSG_PROPERTY_NOT_FOUND (none of
// that name).
ObjectRecord* propertyNamed(ObjectRecord** errorSlot, ObjectRecord* collection,
                            CollectPropSlice* self, const char* name, int16_t* position) {
  *position = -1;
  if (!name || !*name) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_NULL_PROPERTY_NAME);
    return nullptr;
  }
  if (!self->list) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_EMPTY_COLLECTION);
    return nullptr;
  }
  ObjectRecord* found;
  *position = findByName(errorSlot, self, name, &found);
  if (!found)
    raise(errorSlot, collection, implCollectProp, VX_MSG_PROPERTY_NOT_FOUND, name,
          collection->cls->name);
  return found;
}

// ---- Writing ----

// Class name, name and id; false (after VX_MSG_INVALID_PROPERTY_NAME) for a name that
// cannot be read back.
bool writeRecordHeader(ObjectRecord** errorSlot, ObjectRecord* collection, ObjectRecord* stream,
                       ObjectRecord* property) {
  const char* name = nameOf(errorSlot, property);
  size_t nameLength = name ? std::strlen(name) : 0;
  if (nameLength == 0 || nameLength > kMaxNameLength) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_INVALID_PROPERTY_NAME);
    return false;
  }
  const char* className = property->cls->name;
  size_t classLength = std::strlen(className);
  auto id = static_cast<uint16_t>(vxSendMeth(errorSlot, property, "getId"));
  unsigned char header[2 + VX_CLASS_NAME_MAX + kMaxNameLength + 2];
  size_t at = 0;
  header[at++] = static_cast<unsigned char>(classLength);
  std::memcpy(header + at, className, classLength);
  at += classLength;
  header[at++] = static_cast<unsigned char>(nameLength);
  std::memcpy(header + at, name, nameLength);
  at += nameLength;
  header[at++] = static_cast<unsigned char>(id);
  header[at++] = static_cast<unsigned char>(id >> 8);
  writeBytes(errorSlot, stream, header, static_cast<uint32_t>(at));
  return true;
}

void writeEndMarker(ObjectRecord** errorSlot, ObjectRecord* stream) {
  const unsigned char marker[] = {11, 'V', 'x', 'S', 't', 'r', 'e', 'a', 'm', 'E', 'n', 'd'};
  writeBytes(errorSlot, stream, marker, sizeof marker);
}

// ---- Reading ----

// The properties this reading has already updated or created.
class Touched {
 public:
  ~Touched() { memFree(items_); }
  Touched() = default;
  Touched(const Touched&) = delete;
  Touched& operator=(const Touched&) = delete;

  bool contains(const ObjectRecord* property) const {
    for (size_t i = 0; i < count_; ++i)
      if (items_[i] == property) return true;
    return false;
  }
  bool add(ObjectRecord* property) {
    if (count_ == capacity_) {
      size_t wanted = capacity_ ? 2 * capacity_ : 16;
      auto* grown = static_cast<ObjectRecord**>(memRealloc(items_, wanted * sizeof *items_));
      if (!grown) return false;
      items_ = grown;
      capacity_ = wanted;
    }
    items_[count_++] = property;
    return true;
  }

 private:
  ObjectRecord** items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

enum class NameKind { kClass, kProperty };

// A length byte and that many bytes, terminated; false after the error.
bool readName(RecordReader& reader, ObjectRecord* collection, NameKind kind,
              char (&name)[kMaxNameLength + 1]) {
  uint8_t lengthByte;
  if (!reader.u8(&lengthByte)) return false;
  auto length = static_cast<int8_t>(lengthByte);
  ObjectRecord** errorSlot = reader.errorSlot();
  if (length < 0 || (length == 0 && kind == NameKind::kClass)) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_INVALID_NUMERIC_PARAMETER,
          kind == NameKind::kClass ? "class name length" : "property name length",
          static_cast<VXWORD>(lengthByte));  // the byte as the file holds it
    return false;
  }
  if (!reader.bytes(name, static_cast<uint32_t>(length))) return false;
  name[length] = '\0';
  if (std::strlen(name) == static_cast<size_t>(length) && length > 0) return true;
  if (kind == NameKind::kClass)
    raise(errorSlot, collection, implCollectProp, VX_MSG_INVALID_STRING_PARAMETER, "property class",
          name);
  else
    raise(errorSlot, collection, implCollectProp, VX_MSG_INVALID_PROPERTY_NAME);
  return false;
}

// The class a record names, when it is a registered class derived from
// Property; nothing is created to find out.
ClassRecord* propertyClass(const char* className) {
  if (std::strlen(className) > VX_CLASS_NAME_MAX) return nullptr;
  ClassRecord* cls = vxRegisterClass(className);
  for (const ClassRecord* c = cls ? cls->parent : nullptr; c; c = c->parent)
    if (std::strcmp(c->name, "Property") == 0) return cls;
  return nullptr;
}

// Leading arguments for a missing property: those of its nearest class
// listed here, or none.
struct Creation {
  const char* className;
  VXWORD leading[4];
  uint32_t count;
};
constexpr Creation kCreations[] = {
    {"CollectProp", {1}, 1},        // owning its contents
    {"IRngProp", {0, 0, 1, 0}, 4},  // minimum, maximum, step, value
};

ObjectRecord* createProperty(ObjectRecord** errorSlot, ObjectRecord* collection,
                             const ClassRecord* cls, const char* name, uint16_t id) {
  static constexpr VXWORD kNone[1] = {0};
  ArgList leading{kNone, 0, 0};
  for (const ClassRecord* c = cls; c && leading.count == 0; c = c->parent)
    for (const Creation& creation : kCreations)
      if (std::strcmp(c->name, creation.className) == 0)
        leading = ArgList{creation.leading, creation.count, 0};
  ObjectRecord* property = vxNewObjectNA(errorSlot, cls->name, &leading);
  if (!property) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_NO_REQUIRED_OBJECT);
    return nullptr;
  }
  vxSendMeth(errorSlot, property, "setOwner", vxSendMeth(errorSlot, collection, "getOwner"));
  vxSendMeth(errorSlot, property, "setName", name);
  vxSendMeth(errorSlot, property, "setId", static_cast<int16_t>(id));
  if (!nameOf(errorSlot, property)) {  // setName has raised VX_MSG_OUT_OF_MEMORY
    vxDelObject(nullptr, property);
    return nullptr;
  }
  return property;
}

// The property's own record, read whole or not at all. A class of another
// library may answer 0 whatever happens; a new error in the slot tells then.
bool readPropertyRecord(ObjectRecord** errorSlot, ObjectRecord* property, ObjectRecord* stream) {
  ObjectRecord* before = errorSlot ? *errorSlot : nullptr;
  VXWORD result = vxSendMeth(errorSlot, property, "readFromStream", stream);
  return result != -1 && (!errorSlot || *errorSlot == before);
}

// Whether the list holds the property itself. Searched from the end, where
// addProperty puts it; by identity, since a search by name is no proof that
// this property went in.
bool holds(ObjectRecord** errorSlot, const CollectPropSlice* self, const ObjectRecord* property) {
  for (VXWORD i = countOf(errorSlot, self); i-- > 0;)
    if (propertyAt(errorSlot, self, i) == property) return true;
  return false;
}

// Hands a property the reader created, read whole, to the collection; false
// when the record must end the reading.
//
// Invariant: a created property belongs to the reader until the list holds
// it, and to the list from then on; the reader deletes it only while no list
// holds it. addProperty's answer does not tell: a subclass may answer 0
// without having added (RegListProp does), or fail after adding, so the list
// is asked.
bool enterCreated(ObjectRecord** errorSlot, ObjectRecord* collection, CollectPropSlice* self,
                  ObjectRecord* property) {
  VXWORD refused = vxSendMeth(errorSlot, collection, "addProperty", property);
  if (!holds(errorSlot, self, property)) {
    vxDelObject(nullptr, property);
    return false;
  }
  property->flags |= PROP_PERSISTENT;
  return refused == 0;
}

// One record after its class name; false after the error that ends reading.
bool readRecord(RecordReader& reader, ObjectRecord* collection, CollectPropSlice* self,
                ObjectRecord* stream, const char* className, Touched& touched) {
  ObjectRecord** errorSlot = reader.errorSlot();
  char name[kMaxNameLength + 1];
  uint16_t id;
  if (!readName(reader, collection, NameKind::kProperty, name) || !reader.u16(&id)) return false;
  ClassRecord* cls = propertyClass(className);
  if (!cls) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_INVALID_STRING_PARAMETER, "property class",
          className);
    return false;
  }
  ObjectRecord* property = findQuietly(errorSlot, self, name);
  if (property && touched.contains(property)) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_DUPLICATE_PROPERTY_NAME, name);
    return false;
  }
  if (property && std::strcmp(property->cls->name, cls->name) != 0) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_ILLEGAL_TYPE);
    return false;
  }
  bool created = !property;
  if (created) property = createProperty(errorSlot, collection, cls, name, id);
  if (!property) return false;
  if (!readPropertyRecord(errorSlot, property, stream)) {
    if (created) vxDelObject(nullptr, property);
    return false;
  }
  if (created && !enterCreated(errorSlot, collection, self, property)) return false;
  if (!touched.add(property)) {
    raise(errorSlot, collection, implCollectProp, VX_MSG_OUT_OF_MEMORY);
    return false;
  }
  return true;
}
}  // namespace

VX_METHOD(CollectProp, objInit, CollectPropSlice) {
  VXWORD owns = vxArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implCollectProp, object, "objInit", &rest);
  *self = CollectPropSlice{};
  self->ownsContents = owns ? 1 : 0;
  return 0;
}

VX_METHOD(CollectProp, objTerm, CollectPropSlice) {
  if (self->list && !self->ownsContents)
    for (VXWORD i = 0, count = countOf(errorSlot, self); i < count; ++i)
      removeRenameGuard(errorSlot, object, propertyAt(errorSlot, self, i));
  vxDelObject(errorSlot, self->list);
  memFree(self->index);
  memFree(self->names);
  *self = CollectPropSlice{};
  return vxSendParentMeth(errorSlot, implCollectProp, object, "objTerm");
}

VX_METHOD(CollectProp, addProperty, CollectPropSlice) {
  ObjectRecord* property = objectArg(args);
  if (!property) return 0;
  const char* name = nameOf(errorSlot, property);
  if (!name || !*name) {
    raise(errorSlot, object, implCollectProp, VX_MSG_INVALID_PROPERTY_NAME);
    return -1;
  }
  if (!createList(errorSlot, self)) return -1;
  if (findQuietly(errorSlot, self, name)) {
    raise(errorSlot, object, implCollectProp, VX_MSG_DUPLICATE_PROPERTY_NAME, name);
    return -1;
  }
  if (!vxSendMeth(errorSlot, self->list, "addObject", property)) return -1;
  if (!addRenameGuard(errorSlot, object, property)) {
    vxSendMeth(errorSlot, self->list, "deleteObject", property);
    return -1;
  }
  indexAppended(errorSlot, self, property);
  return 0;
}

// Unnamed properties may be inserted (the search for the empty name reports
// VX_MSG_NULL_PROPERTY_NAME); the rename handler goes on a property only once it is in the
// list.
VX_METHOD(CollectProp, insertProperty, CollectPropSlice) {
  ObjectRecord* property = objectArg(args);
  auto index = static_cast<int16_t>(vxArg(args));
  if (!property) {
    raise(errorSlot, object, implCollectProp, VX_MSG_INVALID_INPUT);
    return 0;
  }
  if (!createList(errorSlot, self)) return 0;
  const char* name = nameOf(errorSlot, property);
  if (!name || !*name) {
    raise(errorSlot, object, implCollectProp, VX_MSG_NULL_PROPERTY_NAME);
  } else if (findQuietly(errorSlot, self, name)) {
    raise(errorSlot, object, implCollectProp, VX_MSG_DUPLICATE_PROPERTY_NAME, name);
    return 0;
  }
  VXWORD inserted = vxSendMeth(errorSlot, self->list, "insertObject", property, index);
  self->indexValid = false;
  if (inserted && !addRenameGuard(errorSlot, object, property)) {
    vxSendMeth(errorSlot, self->list, "deleteObject", property);
    return 0;
  }
  return inserted;
}

VX_METHOD(CollectProp, delProperty, CollectPropSlice) {
  ObjectRecord* property = objectArg(args);
  if (!property || !self->list) return 0;
  removeRenameGuard(errorSlot, object, property);
  self->indexValid = false;
  return vxSendMeth(errorSlot, self->list, "deleteObject", property);
}

VX_METHOD(CollectProp, setCurrentByName, CollectPropSlice) {
  int16_t position;
  if (!propertyNamed(errorSlot, object, self, textArg(args), &position)) return -1;
  return vxSendMeth(errorSlot, self->list, "setIndex", position);
}

// Leaves the current index where it was, found or not (it looks the name up
// without making the property current and back).
VX_HOT_METHOD(CollectProp, getPropByName);
VX_METHOD(CollectProp, getPropByName, CollectPropSlice) {
  int16_t position;
  return reinterpret_cast<VXWORD>(propertyNamed(errorSlot, object, self, textArg(args), &position));
}

VX_METHOD(CollectProp, getCurrent, CollectPropSlice) {
  return reinterpret_cast<VXWORD>(currentProperty(errorSlot, self));
}

VX_METHOD(CollectProp, setCurrent, CollectPropSlice) {
  if (!self->list) return 0;
  return vxSendMeth(errorSlot, self->list, "setIndex", static_cast<int16_t>(vxArg(args)));
}

VX_METHOD(CollectProp, getProperty, CollectPropSlice) {
  if (!self->list) return 0;
  return vxSendMeth(errorSlot, self->list, "getObject", static_cast<int16_t>(vxArg(args)));
}

VX_METHOD(CollectProp, getCurrentIndex, CollectPropSlice) {
  if (!self->list) return 0;
  return static_cast<int16_t>(vxSendMeth(errorSlot, self->list, "getIndex"));
}

VX_METHOD(CollectProp, getPropCount, CollectPropSlice) { return countOf(errorSlot, self); }

VX_METHOD(CollectProp, getPropCollect, CollectPropSlice) {
  if (self->list) self->listHandedOut = true;
  return reinterpret_cast<VXWORD>(self->list);
}

VX_HOT_METHOD(CollectProp, storeProperty);
VX_METHOD(CollectProp, storeProperty, CollectPropSlice) {
  const char* name = textArg(args);
  VXWORD value = vxArg(args);
  int16_t position;
  if (ObjectRecord* property = propertyNamed(errorSlot, object, self, name, &position))
    VX_SEND_HERE(errorSlot, property, "storeData", value);
  return 0;
}

VX_HOT_METHOD(CollectProp, fetchProperty);
VX_METHOD(CollectProp, fetchProperty, CollectPropSlice) {
  int16_t position;
  ObjectRecord* property = propertyNamed(errorSlot, object, self, textArg(args), &position);
  return property ? VX_SEND_HERE(errorSlot, property, "fetchData") : 0;
}

VX_METHOD(CollectProp, storeData, CollectPropSlice) {
  if (!self->list) {
    raise(errorSlot, object, implCollectProp, VX_MSG_EMPTY_COLLECTION);
    return 0;
  }
  ObjectRecord* current = currentProperty(errorSlot, self);
  return current ? vxSendMeth(errorSlot, current, "storeData", vxArg(args)) : 0;
}

VX_METHOD(CollectProp, fetchData, CollectPropSlice) {
  if (!self->list) {
    raise(errorSlot, object, implCollectProp, VX_MSG_EMPTY_COLLECTION);
    return 0;
  }
  ObjectRecord* current = currentProperty(errorSlot, self);
  return current ? vxSendMeth(errorSlot, current, "fetchData") : 0;
}

// The rename handler: (property, event, old name, new name). A name another
// listed property has, in any case, is refused with 200; so is the property's
// own name in other letters, since the search finds the property itself.
VX_METHOD(CollectProp, OnWillChangeName, CollectPropSlice) {
  vxArg(args);  // the property
  vxArg(args);  // the event
  vxArg(args);  // its old name
  const char* proposed = textArg(args);
  if (!proposed || !*proposed) return 0;  // refused by setName itself
  if (!findQuietly(errorSlot, self, proposed)) return 0;
  raise(errorSlot, object, implCollectProp, VX_MSG_DUPLICATE_PROPERTY_NAME, proposed);
  return 200;
}

VX_METHOD(CollectProp, writeToStream, CollectPropSlice) {
  ObjectRecord* stream = objectArg(args);
  if (!(object->flags & PROP_PERSISTENT)) return 0;
  Nesting nesting(writeNesting);
  writeInt32(errorSlot, stream, static_cast<int32_t>(VX_PROP_STREAM_MAGIC));
  if (nesting.tooDeep()) {
    raise(errorSlot, object, implCollectProp, VX_MSG_ERROR,
          "property collections nested too deeply");
  } else {
    for (VXWORD i = 0, count = countOf(errorSlot, self); i < count; ++i) {
      vxSendMeth(errorSlot, self->list, "setIndex", i);
      ObjectRecord* property = propertyAt(errorSlot, self, i);
      if (!property || !vxSendMeth(errorSlot, property, "isPersistant")) continue;
      if (writeRecordHeader(errorSlot, object, stream, property))
        vxSendMeth(errorSlot, property, "writeToStream", stream);
    }
  }
  writeEndMarker(errorSlot, stream);
  return 0;
}

VX_METHOD(CollectProp, readFromStream, CollectPropSlice) {
  ObjectRecord* stream = objectArg(args);
  Nesting nesting(readNesting);
  bool nested = readNesting > 1;
  unsigned char magic[4] = {};
  if (vxSendMeth(errorSlot, stream, "Read", magic, 4) != 4 ||
      getLe32(magic) != VX_PROP_STREAM_MAGIC) {
    if (!nested) return 0;
    raise(errorSlot, object, implCollectProp, VX_MSG_ERROR,
          "no property collection where one was recorded");
    return -1;
  }
  if (nesting.tooDeep()) {
    raise(errorSlot, object, implCollectProp, VX_MSG_ERROR,
          "property collections nested too deeply");
    return -1;
  }
  RecordReader reader(errorSlot, stream, object, implCollectProp);
  Touched touched;
  for (;;) {
    char className[kMaxNameLength + 1];
    if (!readName(reader, object, NameKind::kClass, className)) return -1;
    if (std::strcmp(className, kEndMarker) == 0) return 0;
    if (!readRecord(reader, object, self, stream, className, touched)) return -1;
  }
}

VX_METHOD_TABLE(collectPropMethods, {"OnWillChangeName", 0, 4}, {"addProperty", 0, 1},
                {"delProperty", 0, 1}, {"fetchData", 0, 0}, {"fetchProperty", 0, 1},
                {"getCurrent", 0, 0}, {"getCurrentIndex", 0, 0}, {"getPropByName", 0, 1},
                {"getPropCollect", 0, 0}, {"getPropCount", 0, 0}, {"getProperty", 0, 1},
                {"insertProperty", 0, 2}, {"objInit", 0, 1}, {"objTerm", 0, 0},
                {"readFromStream", 0, 1}, {"setCurrent", 0, 1}, {"setCurrentByName", 0, 1},
                {"storeData", 0, 1}, {"storeProperty", 0, 2}, {"writeToStream", 0, 1});

VX_REGISTER(CollectProp) {
  return vx::registerClass(&implCollectProp, "CollectProp", "Property", sizeof(CollectPropSlice),
                           &collectPropMethods, nullptr);
}
