// StrTable: an ordered table of owned strings, each with a key.
//
// Keys are words rather than 32-bit values: OneInstance keeps an object
// reference as the key of each class name, and a reference is a word wide.
// The entry array always holds exactly `count` entries (null when empty): it
// grows and shrinks by one at each addition and removal. Every string is a
// private copy, never null. An operation on an index of an empty table raises
// VX_MSG_EMPTY_COLLECTION before the index itself is checked
// (VX_MSG_INVALID_INDEX), since no index is valid then.
#include <cstring>

#include <vexo/classdef.h>

#include "platform/platform.h"

namespace {
using vexo::platform::memAlloc;
using vexo::platform::memFree;
using vexo::platform::memRealloc;
using vexo::platform::memStrdup;
using vexo::platform::roomFor;

// Consecutive values, because validMode tests only the two ends of the range. A table can also
// hold mode 0, left by objInit after it refused a mode; setString treats that like kModeAny.
enum : int16_t { kModeAny = 100, kModeNonEmpty = 101, kModeUnique = 102 };

struct Entry {
  char* string;
  VXWORD key;
};

// The first `count` entries are live and own their strings; `entries` is null whenever `count` is
// 0. The 16-bit count sets the width of the indexes used throughout, with -1 free to mean "none".
struct StrTableSlice {
  Entry* entries;
  int16_t count;
  int16_t mode;
};

// Null until registration, which is handed its address; the raises and parent sends below all pass
// it.
ClassRecord* implStrTable = nullptr;

using vx::raise;

const char* stringArg(ArgList* args) { return reinterpret_cast<const char*>(vxArg(args)); }

// Exact, case-sensitive search from the front, so the lowest index wins among duplicates. A null
// string gives -1 without an error, which lets findString and setKeyByString pass their argument
// on unchecked.
int16_t indexOf(const StrTableSlice* self, const char* string) {
  if (!string) return -1;
  for (int16_t i = 0; i < self->count; ++i)
    if (std::strcmp(self->entries[i].string, string) == 0) return i;
  return -1;
}

// VX_MSG_EMPTY_COLLECTION for an empty table, VX_MSG_INVALID_INDEX
// for an index outside it; true when valid.
bool checkIndex(ObjectRecord** errorSlot, ObjectRecord* table, const StrTableSlice* self,
                int16_t index) {
  if (self->count == 0) {
    raise(errorSlot, table, implStrTable, VX_MSG_EMPTY_COLLECTION);
    return false;
  }
  if (index < 0 || index >= self->count) {
    raise(errorSlot, table, implStrTable, VX_MSG_INVALID_INDEX, static_cast<VXWORD>(index), "");
    return false;
  }
  return true;
}

bool validMode(VXWORD mode) { return mode >= kModeAny && mode <= kModeUnique; }

void removeAt(StrTableSlice* self, int16_t index) {
  memFree(self->entries[index].string);
  std::memmove(self->entries + index, self->entries + index + 1,
               sizeof(Entry) * static_cast<size_t>(self->count - index - 1));
  --self->count;
  size_t count = static_cast<size_t>(self->count);
  if (count == 0) {
    memFree(self->entries);
    self->entries = nullptr;
  } else if (roomFor(count) == roomFor(count + 1)) {
    // the block keeps roomFor(count) entries
  } else if (auto* shrunk =
                 static_cast<Entry*>(memRealloc(self->entries, sizeof(Entry) * roomFor(count)))) {
    self->entries = shrunk;
  }  // a failed shrink keeps the larger block, which still holds every entry
}

// Replaces the entry's string by `text` (owned copy); false when out of memory.
bool replaceString(Entry& entry, char* text) {
  if (!text) return false;
  memFree(entry.string);
  entry.string = text;
  return true;
}
}  // namespace

VX_METHOD(StrTable, objInit, StrTableSlice) {
  VXWORD mode = vxArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implStrTable, object, "objInit", &rest);
  self->entries = nullptr;
  self->count = 0;
  if (validMode(mode)) {
    self->mode = static_cast<int16_t>(mode);
  } else {
    self->mode = 0;
    raise(errorSlot, object, implStrTable, VX_MSG_INVALID_MODE, mode);
  }
  return 0;
}

// Frees the strings before the array that points to them. Clearing both fields makes a second call
// harmless and leaves the table ready for new additions; the mode is kept.
VX_METHOD(StrTable, resetContents, StrTableSlice) {
  for (int16_t i = 0; i < self->count; ++i) memFree(self->entries[i].string);
  memFree(self->entries);
  self->entries = nullptr;
  self->count = 0;
  return 1;
}

// The contents are released while the object is still whole, before the parent's part is torn
// down.
VX_METHOD(StrTable, objTerm, StrTableSlice) {
  vxSendMeth(errorSlot, object, "resetContents");
  return vxSendParentMeth(errorSlot, implStrTable, object, "objTerm");
}

VX_METHOD(StrTable, setMode, StrTableSlice) {
  VXWORD mode = vxArg(args);
  if (!validMode(mode)) {
    raise(errorSlot, object, implStrTable, VX_MSG_INVALID_MODE, mode);
    return 0;
  }
  self->mode = static_cast<int16_t>(mode);
  return 1;
}

VX_METHOD(StrTable, getMode, StrTableSlice) { return self->mode; }
VX_METHOD(StrTable, getCount, StrTableSlice) { return self->count; }

VX_METHOD(StrTable, addKey, StrTableSlice) {
  const char* string = stringArg(args);
  auto key = vxArg(args);
  if (!string) {
    raise(errorSlot, object, implStrTable, VX_MSG_NULL_STRING);
    return -1;
  }
  if (self->mode == kModeUnique && indexOf(self, string) >= 0) {
    raise(errorSlot, object, implStrTable, VX_MSG_DUPLICATE_STRING);
    return -1;
  }
  if (self->count == INT16_MAX) {
    raise(errorSlot, object, implStrTable, VX_MSG_OUT_OF_MEMORY);
    return -1;
  }
  char* copy = memStrdup(string);
  auto count = static_cast<size_t>(self->count);
  auto* grown =
      !copy ? nullptr
      : count + 1 <= roomFor(count)
          ? self->entries
          : static_cast<Entry*>(memRealloc(self->entries, sizeof(Entry) * roomFor(count + 1)));
  if (!grown) {
    memFree(copy);
    raise(errorSlot, object, implStrTable, VX_MSG_OUT_OF_MEMORY);
    return -1;
  }
  self->entries = grown;
  self->entries[self->count] = Entry{copy, key};
  return self->count++;
}

// Strings added without a key get key 0, the same value findKey returns for a string it does not
// find.
VX_METHOD(StrTable, addString, StrTableSlice) {
  return vxSendMeth(errorSlot, object, "addKey", vxArg(args), 0);
}

VX_METHOD(StrTable, setString, StrTableSlice) {
  auto index = static_cast<int16_t>(vxArg(args));
  const char* string = stringArg(args);
  if (!checkIndex(errorSlot, object, self, index)) return -1;
  if (!string || (!*string && self->mode != kModeAny && self->mode != 0)) {
    raise(errorSlot, object, implStrTable, VX_MSG_NULL_STRING);
    return -1;
  }
  if (self->mode == kModeUnique) {
    int16_t at = indexOf(self, string);
    if (at == index) return index;
    if (at >= 0) {
      raise(errorSlot, object, implStrTable, VX_MSG_DUPLICATE_STRING);
      return -1;
    }
  }
  if (!replaceString(self->entries[index], memStrdup(string))) {
    raise(errorSlot, object, implStrTable, VX_MSG_OUT_OF_MEMORY);
    return -1;
  }
  return index;
}

VX_METHOD(StrTable, appendString, StrTableSlice) {
  auto index = static_cast<int16_t>(vxArg(args));
  const char* string = stringArg(args);
  if (!checkIndex(errorSlot, object, self, index)) return -1;
  if (!string) {
    raise(errorSlot, object, implStrTable, VX_MSG_NULL_STRING);
    return -1;
  }
  if (!*string) return index;
  const char* old = self->entries[index].string;
  size_t oldLength = std::strlen(old), addLength = std::strlen(string);
  char* joined = static_cast<char*>(memAlloc(oldLength + addLength + 1));
  if (!joined) {
    raise(errorSlot, object, implStrTable, VX_MSG_OUT_OF_MEMORY);
    return -1;
  }
  std::memcpy(joined, old, oldLength);
  std::memcpy(joined + oldLength, string, addLength + 1);
  if (self->mode == kModeUnique && indexOf(self, joined) >= 0) {
    memFree(joined);
    raise(errorSlot, object, implStrTable, VX_MSG_DUPLICATE_STRING);
    return -1;
  }
  replaceString(self->entries[index], joined);
  return index;
}

// The result points at the table's own copy, not a new one: it lasts until that entry is changed
// or removed, and the caller must not free it.
VX_METHOD(StrTable, getString, StrTableSlice) {
  auto index = static_cast<int16_t>(vxArg(args));
  if (!checkIndex(errorSlot, object, self, index)) return 0;
  return reinterpret_cast<VXWORD>(self->entries[index].string);
}

VX_METHOD(StrTable, findString, StrTableSlice) { return indexOf(self, stringArg(args)); }

VX_METHOD(StrTable, delKey, StrTableSlice) {
  const char* string = stringArg(args);
  if (self->count == 0) return 1;
  if (!string) {
    raise(errorSlot, object, implStrTable, VX_MSG_NULL_STRING);
    return 0;
  }
  int16_t at = indexOf(self, string);
  if (at >= 0) removeAt(self, at);
  return 1;
}

// Takes the string itself, not an index.
VX_METHOD(StrTable, delString, StrTableSlice) {
  return vxSendMeth(errorSlot, object, "delKey", vxArg(args));
}

VX_METHOD(StrTable, findKey, StrTableSlice) {
  const char* string = stringArg(args);
  if (self->count == 0) {
    raise(errorSlot, object, implStrTable, VX_MSG_EMPTY_COLLECTION);
    return 0;
  }
  if (!string) {
    raise(errorSlot, object, implStrTable, VX_MSG_NULL_STRING);
    return 0;
  }
  int16_t at = indexOf(self, string);
  return at >= 0 ? self->entries[at].key : 0;
}

VX_METHOD(StrTable, getKey, StrTableSlice) {
  auto index = static_cast<int16_t>(vxArg(args));
  if (!checkIndex(errorSlot, object, self, index)) return 0;
  return self->entries[index].key;
}

VX_METHOD(StrTable, setKey, StrTableSlice) {
  auto index = static_cast<int16_t>(vxArg(args));
  auto key = vxArg(args);
  if (!checkIndex(errorSlot, object, self, index)) return -1;
  self->entries[index].key = key;
  return index;
}

// Unlike setKey, this reports a missing or null string only by returning -1, without raising an
// error.
VX_METHOD(StrTable, setKeyByString, StrTableSlice) {
  const char* string = stringArg(args);
  auto key = vxArg(args);
  int16_t at = indexOf(self, string);
  if (at >= 0) self->entries[at].key = key;
  return at;
}

VX_METHOD(StrTable, getKeyString, StrTableSlice) {
  auto key = vxArg(args);
  if (self->count == 0) {
    raise(errorSlot, object, implStrTable, VX_MSG_EMPTY_COLLECTION);
    return 0;
  }
  for (int16_t i = 0; i < self->count; ++i)
    if (self->entries[i].key == key) return reinterpret_cast<VXWORD>(self->entries[i].string);
  raise(errorSlot, object, implStrTable, VX_MSG_STRING_NOT_FOUND);
  return 0;
}

VX_METHOD(StrTable, getKeyIndex, StrTableSlice) {
  auto key = vxArg(args);
  if (self->count == 0) {
    raise(errorSlot, object, implStrTable, VX_MSG_EMPTY_COLLECTION);
    return -1;
  }
  for (int16_t i = 0; i < self->count; ++i)
    if (self->entries[i].key == key) return i;
  raise(errorSlot, object, implStrTable, VX_MSG_INVALID_INDEX, static_cast<VXWORD>(self->count),
        "");
  return -1;
}

VX_METHOD_TABLE(strTableMethods, {"addKey", 0, 2}, {"addString", 0, 1}, {"appendString", 0, 2},
                {"delKey", 0, 1}, {"delString", 0, 1}, {"findKey", 0, 1}, {"findString", 0, 1},
                {"getCount", 0, 0}, {"getKey", 0, 1}, {"getKeyIndex", 0, 1}, {"getKeyString", 0, 1},
                {"getMode", 0, 0}, {"getString", 0, 1}, {"objInit", 0, 1}, {"objTerm", 0, 0},
                {"resetContents", 0, 0}, {"setKey", 0, 2}, {"setKeyByString", 0, 2},
                {"setMode", 0, 1}, {"setString", 0, 2});

VX_REGISTER(StrTable) {
  return vx::registerClass(&implStrTable, "StrTable", "Object", sizeof(StrTableSlice),
                           &strTableMethods, nullptr);
}
