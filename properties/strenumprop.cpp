// StrEnumProp: a setting that takes one of a fixed set of options. Each
// entry has a cookie (a 32-bit number, or in ENUM_STRINGCOOKIES mode a
// string the property copies), a display string and the owner's item datum;
// the value is the cookie of the current entry.
//
// Decisions the class makes where its callers leave room:
//  - ENUM_AUTOADD with numeric cookies adds the stored cookie with its
//    decimal text as display string (a number is no string to copy).
//  - A null cookie in string-cookie mode is refused
//    (VX_MSG_INVALID_INPUT): it could never be found again.
//  - A duplicate string cookie is reported (VX_MSG_DUPLICATE_COOKIE)
//    with the index of the entry that holds it, since the message shows a
//    number.
//  - The string-cookie bit of the mode cannot change while there are entries
//    (VX_MSG_INVALID_INPUT): the cookies already held are of the other
//    kind.
//
// Its stream record: the flags word, u32 mode, i32 current index, i32
// count, then per entry the cookie (an i32, or in string-cookie mode a
// text), the display string as a text and, with numeric cookies, the i32
// item datum. Texts are a u32 length (0xFFFFFFFF for null) and the
// characters. In string-cookie mode the item data are the owner's pointers
// to texts the property does not own: they are not written, and read back
// as 0.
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
using vexo::platform::memStrdup;

struct EnumEntry {
  VXWORD cookie;  // a number, or an owned string in string-cookie mode
  char* string;   // owned, may be null
  VXWORD itemData;
};

constexpr size_t kEnumTextSize = 136;

struct StrEnumPropSlice {
  uint32_t mode;
  int32_t current;
  int32_t count;
  EnumEntry* entries;
  char text[kEnumTextSize];
};

ClassRecord* implStrEnumProp = nullptr;

bool stringCookies(uint32_t mode) { return (mode & ENUM_STRINGCOOKIES) != 0; }

bool sameCookie(uint32_t mode, VXWORD a, VXWORD b) {
  if (!stringCookies(mode)) return static_cast<int32_t>(a) == static_cast<int32_t>(b);
  return a && b && std::strcmp(textOf(a), textOf(b)) == 0;
}

int32_t indexOfCookie(uint32_t mode, const EnumEntry* entries, int32_t count, VXWORD cookie) {
  for (int32_t i = 0; i < count; ++i)
    if (sameCookie(mode, entries[i].cookie, cookie)) return i;
  return -1;
}

void releaseEntry(uint32_t mode, EnumEntry& entry) {
  if (stringCookies(mode)) memFree(reinterpret_cast<char*>(entry.cookie));
  memFree(entry.string);
}

void releaseEntries(uint32_t mode, EnumEntry* entries, int32_t count) {
  for (int32_t i = 0; i < count; ++i) releaseEntry(mode, entries[i]);
  memFree(entries);
}

void reset(StrEnumPropSlice* self) {
  releaseEntries(self->mode, self->entries, self->count);
  self->entries = nullptr;
  self->count = 0;
  self->current = -1;
  self->text[0] = '\0';
}

// ---- Errors ----

void raiseNoEntries(ObjectRecord** errorSlot, ObjectRecord* object) {
  raise(errorSlot, object, implStrEnumProp, VX_MSG_EMPTY_ENUMERATION, nameOf(errorSlot, object));
}

void raiseBadIndex(ObjectRecord** errorSlot, ObjectRecord* object, VXWORD index) {
  raise(errorSlot, object, implStrEnumProp, VX_MSG_INVALID_INDEX, index, nameOf(errorSlot, object));
}

// Only into an empty slot: a search that fails is often expected.
void raiseUnknownCookie(ObjectRecord** errorSlot, ObjectRecord* object, VXWORD cookie) {
  if (errorSlot && !*errorSlot)
    raise(errorSlot, object, implStrEnumProp, VX_MSG_ENUM_VALUE_NOT_LEGAL, cookie,
          nameOf(errorSlot, object));
}

// ---- Finding an entry: null after the error ----

enum class By { kCurrent, kCookie, kIndex };

EnumEntry* entryBy(ObjectRecord** errorSlot, ObjectRecord* object, StrEnumPropSlice* self, By by,
                   VXWORD key, int32_t* at = nullptr) {
  if (self->count == 0) {
    raiseNoEntries(errorSlot, object);
    return nullptr;
  }
  int64_t index = by == By::kCookie    ? indexOfCookie(self->mode, self->entries, self->count, key)
                  : by == By::kCurrent ? self->current
                                       : static_cast<int64_t>(key);
  if (index < 0 || index >= self->count) {
    if (by == By::kCookie)
      raiseUnknownCookie(errorSlot, object, key);
    else
      raiseBadIndex(errorSlot, object, by == By::kCurrent ? self->current : key);
    return nullptr;
  }
  if (at) *at = static_cast<int32_t>(index);
  return &self->entries[index];
}

// "%ld - %s" of the cookie (the index in string-cookie mode) and the display
// string, into the property's text.
VXWORD enumText(StrEnumPropSlice* self, const EnumEntry* entry) {
  if (!entry) return 0;
  long number = stringCookies(self->mode) ? static_cast<long>(entry - self->entries)
                                          : static_cast<long>(entry->cookie);
  std::snprintf(self->text, sizeof self->text, "%ld - %s", number,
                entry->string ? entry->string : "");
  return reinterpret_cast<VXWORD>(self->text);
}

// An entry's field as a method's result.
VXWORD asWord(VXWORD value) { return value; }
VXWORD asWord(const char* text) { return reinterpret_cast<VXWORD>(text); }

// A display string replaced by a copy (null stays null), then OnTableChange.
VXWORD replaceString(ObjectRecord** errorSlot, ObjectRecord* object, EnumEntry* entry,
                     const char* string) {
  if (!entry) return 0;
  char* copy = string ? memStrdup(string) : nullptr;
  if (string && !copy) {
    raise(errorSlot, object, implStrEnumProp, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  memFree(entry->string);
  entry->string = copy;
  vxFireNotification(errorSlot, object, "OnTableChange");
  return 1;
}

// An addEntry of a table fill with a slot of its own: its error moves into
// the caller's slot when that is present and empty, else it goes.
void addQuietly(ObjectRecord** errorSlot, ObjectRecord* object, VXWORD cookie, const char* text,
                VXWORD itemData) {
  ObjectRecord* own = nullptr;
  vxSendMeth(&own, object, "addEntry", cookie, text, itemData);
  if (own && errorSlot && !*errorSlot) {
    *errorSlot = own;
    own = nullptr;
  }
  vx::discardErrors(own);
}

// ---- The stream record ----

// Entries read so far, released unless taken.
struct EntryList {
  uint32_t mode;
  EnumEntry* entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  ~EntryList() { releaseEntries(mode, entries, count); }
  bool append(const EnumEntry& entry) {
    if (count == capacity) {
      int32_t wanted = capacity ? 2 * capacity : 8;
      auto* grown = static_cast<EnumEntry*>(memRealloc(entries, sizeof(EnumEntry) * wanted));
      if (!grown) return false;
      entries = grown;
      capacity = wanted;
    }
    entries[count++] = entry;
    return true;
  }
};

// One entry of the record; false after the error.
bool readEntry(RecordReader& reader, ObjectRecord* object, EntryList& list) {
  bool strings = stringCookies(list.mode);
  EnumEntry entry{};
  uint32_t word = 0;
  char* cookie = nullptr;
  bool whole = strings ? reader.text(&cookie) : reader.u32(&word);
  entry.cookie = strings ? reinterpret_cast<VXWORD>(cookie) : static_cast<int32_t>(word);
  whole = whole && reader.text(&entry.string);
  if (whole && !strings) {
    whole = reader.u32(&word);
    entry.itemData = static_cast<int32_t>(word);
  }
  // A null or repeated cookie could never be selected.
  bool valid = whole && (!strings || cookie) &&
               indexOfCookie(list.mode, list.entries, list.count, entry.cookie) < 0;
  if (whole && !valid) raise(reader.errorSlot(), object, implStrEnumProp, VX_MSG_INVALID_INPUT);
  if (valid && !list.append(entry)) {
    raise(reader.errorSlot(), object, implStrEnumProp, VX_MSG_OUT_OF_MEMORY);
    valid = false;
  }
  if (!valid) {
    memFree(cookie);
    memFree(entry.string);
  }
  return valid;
}
}  // namespace

VX_METHOD(StrEnumProp, objInit, StrEnumPropSlice) {
  vxSendParentMethNA(errorSlot, implStrEnumProp, object, "objInit", args);
  *self = StrEnumPropSlice{};
  self->mode = 1;
  self->current = -1;
  return 0;
}

VX_METHOD(StrEnumProp, objTerm, StrEnumPropSlice) {
  vxSendMeth(errorSlot, object, "resetContents");
  return vxSendParentMeth(errorSlot, implStrEnumProp, object, "objTerm");
}

VX_METHOD(StrEnumProp, resetContents, StrEnumPropSlice) {
  reset(self);
  return 0;
}

VX_METHOD(StrEnumProp, setMode, StrEnumPropSlice) {
  auto mode = static_cast<uint32_t>(vxArg(args));
  if (self->count > 0 && stringCookies(mode) != stringCookies(self->mode)) {
    raise(errorSlot, object, implStrEnumProp, VX_MSG_INVALID_INPUT);
    return -1;
  }
  self->mode = mode;
  return 0;
}

VX_METHOD(StrEnumProp, getMode, StrEnumPropSlice) { return self->mode; }

VX_METHOD(StrEnumProp, getCount, StrEnumPropSlice) { return self->entries ? self->count : 0; }

// Copies first, then the array grows: a failure changes nothing.
VX_METHOD(StrEnumProp, addEntry, StrEnumPropSlice) {
  VXWORD cookie = vxArg(args);
  const char* string = textArg(args);
  VXWORD itemData = vxArg(args);
  bool strings = stringCookies(self->mode);
  if (strings && !cookie) {
    raise(errorSlot, object, implStrEnumProp, VX_MSG_INVALID_INPUT);
    return 0;
  }
  int32_t existing = indexOfCookie(self->mode, self->entries, self->count, cookie);
  if (existing >= 0) {
    if (errorSlot && !*errorSlot)
      raise(errorSlot, object, implStrEnumProp, VX_MSG_DUPLICATE_COOKIE,
            strings ? VXWORD{existing} : static_cast<VXWORD>(static_cast<int32_t>(cookie)));
    return 0;
  }
  char* cookieCopy = strings ? memStrdup(textOf(cookie)) : nullptr;
  char* stringCopy = string ? memStrdup(string) : nullptr;
  auto* grown = (strings && !cookieCopy) || (string && !stringCopy)
                    ? nullptr
                    : static_cast<EnumEntry*>(memRealloc(
                          self->entries, sizeof(EnumEntry) * (size_t{uint32_t(self->count)} + 1)));
  if (!grown) {
    memFree(cookieCopy);
    memFree(stringCopy);
    raise(errorSlot, object, implStrEnumProp, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  self->entries = grown;
  self->entries[self->count++] =
      EnumEntry{strings ? reinterpret_cast<VXWORD>(cookieCopy)
                        : static_cast<VXWORD>(static_cast<int32_t>(cookie)),
                stringCopy, itemData};
  if (self->current < 0) vxSendMeth(errorSlot, object, "setIndex", 0);
  vxFireNotification(errorSlot, object, "OnTableChange");
  return 1;
}

VX_METHOD(StrEnumProp, addFromArray, StrEnumPropSlice) {
  auto* table = reinterpret_cast<const EnumArrayEntry*>(vxArg(args));
  VXWORD n = vxArg(args);
  if (n < 1) return 1;
  if (!table) {
    raise(errorSlot, object, implStrEnumProp, VX_MSG_INVALID_INPUT);
    return 0;
  }
  for (VXWORD i = 0; i < n; ++i) {
    char text[ENUM_ARRAY_TEXT_SIZE + 1] = {};
    std::memcpy(text, table[i].text, ENUM_ARRAY_TEXT_SIZE);
    addQuietly(errorSlot, object, table[i].cookie, text, 0);
  }
  return 0;
}

VX_METHOD(StrEnumProp, addFromOptArray, StrEnumPropSlice) {
  auto* table = reinterpret_cast<const EnumArrayEntry*>(vxArg(args));
  VXWORD n = vxArg(args);
  auto* selection = reinterpret_cast<const EnumOptEntry*>(vxArg(args));
  VXWORD m = vxArg(args);
  if (n < 1 || m < 1) return 1;
  if (!table || !selection) {
    raise(errorSlot, object, implStrEnumProp, VX_MSG_INVALID_INPUT);
    return 0;
  }
  for (VXWORD s = 0; s < m; ++s)
    for (VXWORD i = 0; i < n; ++i)
      if (table[i].cookie == selection[s].cookie) {
        char text[ENUM_ARRAY_TEXT_SIZE + 1] = {};
        std::memcpy(text, table[i].text, ENUM_ARRAY_TEXT_SIZE);
        addQuietly(errorSlot, object, table[i].cookie, text, selection[s].itemData);
        break;
      }
  return 0;
}

// The array is rebuilt without the entry before anything is released, so
// running out of memory changes nothing.
VX_METHOD(StrEnumProp, deleteEntry, StrEnumPropSlice) {
  VXWORD cookie = vxArg(args);
  if (self->count == 0) {
    raiseNoEntries(errorSlot, object);
    return 0;
  }
  int32_t at = indexOfCookie(self->mode, self->entries, self->count, cookie);
  if (at < 0) {
    raiseBadIndex(errorSlot, object, -1);
    return 0;
  }
  EnumEntry* rest = nullptr;
  if (self->count > 1) {
    rest = static_cast<EnumEntry*>(memAlloc(sizeof(EnumEntry) * size_t(self->count - 1)));
    if (!rest) {
      raise(errorSlot, object, implStrEnumProp, VX_MSG_OUT_OF_MEMORY);
      return 0;
    }
    std::memcpy(rest, self->entries, sizeof(EnumEntry) * size_t(at));
    std::memcpy(rest + at, self->entries + at + 1,
                sizeof(EnumEntry) * size_t(self->count - at - 1));
  }
  releaseEntry(self->mode, self->entries[at]);
  memFree(self->entries);
  self->entries = rest;
  --self->count;
  if (self->count == 0) self->current = -1;
  vxSendMeth(errorSlot, object, "setIndex", self->count > 0 ? 0 : -1);
  vxFireNotification(errorSlot, object, "OnTableChange");
  return 1;
}

// ---- Selection ----

VX_METHOD(StrEnumProp, storeData, StrEnumPropSlice) {
  VXWORD cookie = vxArg(args);
  if (self->count == 0) {
    if (!(self->mode & ENUM_AUTOADD)) {
      raiseNoEntries(errorSlot, object);
      return 0;
    }
    if (stringCookies(self->mode))
      return vxSendMeth(errorSlot, object, "addEntry", cookie, cookie, 0);
    char decimal[16];
    std::snprintf(decimal, sizeof decimal, "%ld", static_cast<long>(static_cast<int32_t>(cookie)));
    return vxSendMeth(errorSlot, object, "addEntry", cookie, decimal, 0);
  }
  int32_t at = -1;
  EnumEntry* entry = entryBy(errorSlot, object, self, By::kCookie, cookie, &at);
  if (!entry) return 0;
  self->current = at;
  vxFireNotification(errorSlot, object, "OnIndexChange", VXWORD{at});
  VX_SEND_PARENT_HERE(errorSlot, implStrEnumProp, object, "storeData", entry->cookie);
  return 1;
}

VX_METHOD(StrEnumProp, setIndex, StrEnumPropSlice) {
  VXWORD index = vxArg(args);
  if (self->count == 0 && index == -1) {
    self->current = -1;
    return 1;
  }
  EnumEntry* entry = entryBy(errorSlot, object, self, By::kIndex, index);
  if (!entry) return 0;
  vxSendMeth(errorSlot, object, "storeData", entry->cookie);
  return 1;
}

VX_METHOD(StrEnumProp, setCurIndex, StrEnumPropSlice) {
  vxSendMeth(errorSlot, object, "setIndex", vxArg(args));
  return 0;
}

VX_METHOD(StrEnumProp, setCurrent, StrEnumPropSlice) {
  return vxSendMeth(errorSlot, object, "storeData", vxArg(args));
}

VX_METHOD(StrEnumProp, getIndex, StrEnumPropSlice) {
  if (self->count == 0) {
    self->current = -1;
    raiseNoEntries(errorSlot, object);
    return -1;
  }
  if (self->current >= self->count) {
    raiseBadIndex(errorSlot, object, self->current);
    self->current = -1;
    return -1;
  }
  return self->current;
}

VX_METHOD(StrEnumProp, getCurIndex, StrEnumPropSlice) {
  return vxSendMeth(errorSlot, object, "getIndex");
}

VX_METHOD(StrEnumProp, fetchData, StrEnumPropSlice) {
  VX_SEND_PARENT_HERE(errorSlot, implStrEnumProp, object, "fetchData");
  EnumEntry* entry = entryBy(errorSlot, object, self, By::kCurrent, 0);
  return entry ? entry->cookie : 0;
}

VX_METHOD(StrEnumProp, getCurrent, StrEnumPropSlice) {
  return vxSendMeth(errorSlot, object, "fetchData");
}

// ---- Entries by current, cookie and index ----

// Reading an entry, chosen by the current index or by the first argument
// (a cookie or an index): one of its fields, or its enumerated text.
#define ENTRY_FIELD(meth, by, field)                              \
  VX_METHOD(StrEnumProp, meth, StrEnumPropSlice) {                \
    VXWORD key = by == By::kCurrent ? 0 : vxArg(args);            \
    EnumEntry* entry = entryBy(errorSlot, object, self, by, key); \
    return entry ? asWord(entry->field) : 0;                      \
  }
#define ENTRY_TEXT(meth, by)                                          \
  VX_METHOD(StrEnumProp, meth, StrEnumPropSlice) {                    \
    VXWORD key = by == By::kCurrent ? 0 : vxArg(args);                \
    return enumText(self, entryBy(errorSlot, object, self, by, key)); \
  }

ENTRY_FIELD(getCurrentString, By::kCurrent, string)
ENTRY_FIELD(getCurrentItemData, By::kCurrent, itemData)
ENTRY_FIELD(getString, By::kCookie, string)
ENTRY_FIELD(getItemData, By::kCookie, itemData)
ENTRY_FIELD(getIndexedCookie, By::kIndex, cookie)
ENTRY_FIELD(getIndexedString, By::kIndex, string)
ENTRY_FIELD(getIndexedItemData, By::kIndex, itemData)
ENTRY_TEXT(getCurrentEnumString, By::kCurrent)
ENTRY_TEXT(getEnumString, By::kCookie)
ENTRY_TEXT(getIndexedEnumString, By::kIndex)

VX_METHOD(StrEnumProp, setCurrentItemData, StrEnumPropSlice) {
  EnumEntry* entry = entryBy(errorSlot, object, self, By::kCurrent, 0);
  if (!entry) return 0;
  entry->itemData = vxArg(args);
  return 1;
}

VX_METHOD(StrEnumProp, setItemData, StrEnumPropSlice) {
  EnumEntry* entry = entryBy(errorSlot, object, self, By::kCookie, vxArg(args));
  if (!entry) return 0;
  entry->itemData = vxArg(args);
  return 1;
}

VX_METHOD(StrEnumProp, setCurrentEnumString, StrEnumPropSlice) {
  return replaceString(errorSlot, object, entryBy(errorSlot, object, self, By::kCurrent, 0),
                       textArg(args));
}

VX_METHOD(StrEnumProp, setEnumString, StrEnumPropSlice) {
  EnumEntry* entry = entryBy(errorSlot, object, self, By::kCookie, vxArg(args));
  return replaceString(errorSlot, object, entry, textArg(args));
}

VX_METHOD(StrEnumProp, findCookie, StrEnumPropSlice) {
  VXWORD cookie = vxArg(args);
  if (self->count == 0) {
    raiseNoEntries(errorSlot, object);
    return -1;
  }
  return indexOfCookie(self->mode, self->entries, self->count, cookie);
}

VX_METHOD(StrEnumProp, findItemData, StrEnumPropSlice) {
  VXWORD value = vxArg(args);
  if (self->count == 0) {
    raiseNoEntries(errorSlot, object);
    return -1;
  }
  for (int32_t i = 0; i < self->count; ++i) {
    VXWORD held = self->entries[i].itemData;
    bool equal = stringCookies(self->mode)
                     ? held && value && std::strcmp(textOf(held), textOf(value)) == 0
                     : static_cast<int32_t>(held) == static_cast<int32_t>(value);
    if (equal) return i;
  }
  return -1;
}

// ---- Stream record ----

VX_METHOD(StrEnumProp, writeToStream, StrEnumPropSlice) {
  ObjectRecord* stream = objectArg(args);
  bool strings = stringCookies(self->mode);
  writeFlags(errorSlot, stream, object);
  writeInt32(errorSlot, stream, static_cast<int32_t>(self->mode));
  writeInt32(errorSlot, stream, self->current);
  writeInt32(errorSlot, stream, self->count);
  for (int32_t i = 0; i < self->count; ++i) {
    const EnumEntry& entry = self->entries[i];
    if (strings)
      writeText(errorSlot, stream, textOf(entry.cookie));
    else
      writeInt32(errorSlot, stream, static_cast<int32_t>(entry.cookie));
    writeText(errorSlot, stream, entry.string);
    if (!strings) writeInt32(errorSlot, stream, static_cast<int32_t>(entry.itemData));
  }
  return 0;
}

// The entries are read into a list of their own; they replace the old ones
// only when the whole record has arrived, with unique cookies and a current
// index inside them.
VX_METHOD(StrEnumProp, readFromStream, StrEnumPropSlice) {
  RecordReader reader(errorSlot, objectArg(args), object, implStrEnumProp);
  uint16_t flags;
  uint32_t mode, current, count;
  if (!reader.u16(&flags) || !reader.u32(&mode) || !reader.u32(&current) || !reader.u32(&count))
    return -1;
  auto index = static_cast<int32_t>(current);
  auto entries = static_cast<int32_t>(count);
  if (entries < 0 || index < -1 || index >= entries) {
    raise(errorSlot, object, implStrEnumProp, VX_MSG_INVALID_INPUT);
    return -1;
  }
  EntryList list{mode};
  for (int32_t i = 0; i < entries; ++i)
    if (!readEntry(reader, object, list)) return -1;
  reset(self);
  self->mode = mode;
  self->entries = list.entries;
  self->count = list.count;
  self->current = index;
  list.entries = nullptr;
  list.count = 0;
  object->flags = withStoredFlags(object->flags, flags);
  return 0;
}

VX_METHOD_TABLE(strEnumPropMethods, {"addEntry", 0, 3}, {"addFromArray", 0, 2},
                {"addFromOptArray", 0, 4}, {"deleteEntry", 0, 1}, {"fetchData", 0, 0},
                {"findCookie", 0, 1}, {"findItemData", 0, 1}, {"getCount", 0, 0},
                {"getCurIndex", 0, 0}, {"getCurrent", 0, 0}, {"getCurrentEnumString", 0, 0},
                {"getCurrentItemData", 0, 0}, {"getCurrentString", 0, 0}, {"getEnumString", 0, 1},
                {"getIndex", 0, 0}, {"getIndexedCookie", 0, 1}, {"getIndexedEnumString", 0, 1},
                {"getIndexedItemData", 0, 1}, {"getIndexedString", 0, 1}, {"getItemData", 0, 1},
                {"getMode", 0, 0}, {"getString", 0, 1}, {"objInit", 0, 0}, {"objTerm", 0, 0},
                {"readFromStream", 0, 1}, {"resetContents", 0, 0}, {"setCurIndex", 0, 1},
                {"setCurrent", 0, 1}, {"setCurrentEnumString", 0, 1}, {"setCurrentItemData", 0, 1},
                {"setEnumString", 0, 2}, {"setIndex", 0, 1}, {"setItemData", 0, 2},
                {"setMode", 0, 1}, {"storeData", 0, 1}, {"writeToStream", 0, 1});

VX_REGISTER(StrEnumProp) {
  return vx::registerClass(&implStrEnumProp, "StrEnumProp", "Property", sizeof(StrEnumPropSlice),
                           &strEnumPropMethods, nullptr);
}
