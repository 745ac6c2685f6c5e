// StrListProp: a list of strings with a current index, kept in an owned
// StrTable, and exchanged whole as one line of text: the current index, then
// each string, separated by colons, with a backslash before every colon
// inside a string ("1:a:b\:c").
//
// The list text has no length limits: the writer builds it on the heap at
// whatever length the strings need, and the reader takes every field whole,
// so any list the writer produces reads back unchanged (apart from what the
// format itself cannot carry: an empty string ends the list, and a string
// ending in a backslash runs into the next field). The index field must be
// a decimal number that fits 32 bits.
//
// Replacing the list clears the current index before the new index is set,
// so a refused index never leaves one that points past the new list.
//
// Its stream record is the flags word, the i16 current index, the i16
// count, and per string a u32 length, the characters and the i32 key.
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

struct StrListPropSlice {
  ObjectRecord* table;
  int16_t current;
};

ClassRecord* implStrListProp = nullptr;

// A growing heap text; `failed` once an allocation has failed.
struct TextBuilder {
  char* text = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  bool failed = false;

  ~TextBuilder() { memFree(text); }
  void reserve(size_t more) {
    if (failed || length + more < capacity) return;
    size_t wanted = capacity ? capacity : 64;
    while (wanted <= length + more) wanted *= 2;
    auto* grown = static_cast<char*>(memRealloc(text, wanted));
    if (!grown) {
      failed = true;
      return;
    }
    text = grown;
    capacity = wanted;
  }
  void append(char c) {
    reserve(1);
    if (failed) return;
    text[length++] = c;
    text[length] = '\0';
  }
  char* release() {
    char* result = text;
    text = nullptr;
    return result;
  }
};

// The next field of a list text: the characters up to the first colon that
// no backslash precedes, with the backslash of each such pair removed.
// Returns where the following field starts (the terminator at the end).
const char* readField(const char* text, TextBuilder& field) {
  field.reserve(0);
  for (; *text && *text != ':'; ++text) {
    if (*text == '\\' && text[1] == ':') ++text;
    field.append(*text);
  }
  return *text == ':' ? text + 1 : text;
}

ObjectRecord* newTable(ObjectRecord** errorSlot) {
  return vxNewObject(errorSlot, "StrTable", STRTAB_ANY);
}

VXWORD forward(ObjectRecord** errorSlot, const StrListPropSlice* self, const char* method,
               ArgList* args) {
  return vxSendMethNA(errorSlot, self->table, method, args);
}

// Forwards a change of the list; "OnTableChange" follows when the caller
// gave a slot and the call put no new error into it.
VXWORD forwardChange(ObjectRecord** errorSlot, ObjectRecord* object, StrListPropSlice* self,
                     const char* method, ArgList* args, bool clearsCurrent) {
  ObjectRecord* before = errorSlot ? *errorSlot : nullptr;
  VXWORD result = forward(errorSlot, self, method, args);
  if (clearsCurrent) self->current = -1;
  if (errorSlot && *errorSlot == before) vxFireNotification(errorSlot, object, "OnTableChange");
  return result;
}

VXWORD countOf(ObjectRecord** errorSlot, const StrListPropSlice* self) {
  return vxSendMeth(errorSlot, self->table, "getCount");
}
}  // namespace

VX_METHOD(StrListProp, objInit, StrListPropSlice) {
  vxSendParentMethNA(errorSlot, implStrListProp, object, "objInit", args);
  self->table = newTable(errorSlot);
  self->current = -1;
  return 0;
}

VX_METHOD(StrListProp, objTerm, StrListPropSlice) {
  vxDelObject(errorSlot, self->table);
  self->table = nullptr;
  self->current = -1;
  return vxSendParentMeth(errorSlot, implStrListProp, object, "objTerm");
}

// Replaces the current string, or appends one when there is none; the
// string written becomes current.
VX_METHOD(StrListProp, storeData, StrListPropSlice) {
  VXWORD text = vxArg(args);
  VXWORD index = self->current >= 0
                     ? vxSendMeth(errorSlot, self->table, "setString", self->current, text)
                     : vxSendMeth(errorSlot, self->table, "addString", text);
  self->current = static_cast<int16_t>(index);
  VX_SEND_PARENT_HERE(errorSlot, implStrListProp, object, "storeData", text);
  return self->current;
}

VX_METHOD(StrListProp, fetchData, StrListPropSlice) {
  VX_SEND_PARENT_HERE(errorSlot, implStrListProp, object, "fetchData");
  if (self->current < 0) {
    raise(errorSlot, object, implStrListProp, VX_MSG_NO_CURRENT_INDEX);
    return 0;
  }
  return vxSendMeth(errorSlot, self->table, "getString", self->current);
}

VX_METHOD(StrListProp, storeFromString, StrListPropSlice) {
  vxSendMeth(errorSlot, object, "storeData", vxArg(args));
  return 0;
}

VX_METHOD(StrListProp, fetchAsString, StrListPropSlice) {
  return vxSendMeth(errorSlot, object, "fetchData");
}

VX_METHOD(StrListProp, getCurIndex, StrListPropSlice) { return self->current; }

VX_METHOD(StrListProp, clearSelection, StrListPropSlice) {
  self->current = -1;
  return 0;
}

VX_METHOD(StrListProp, setCurIndex, StrListPropSlice) {
  VXWORD index = vxArg(args);
  if (index >= 0 && index < countOf(errorSlot, self)) {
    self->current = static_cast<int16_t>(index);
    vxFireNotification(errorSlot, object, "OnIndexChange");
    return index;
  }
  vxFireNotification(errorSlot, object, "OnRangeCheck", index);
  raise(errorSlot, object, implStrListProp, VX_MSG_INVALID_INDEX, index, nameOf(errorSlot, object));
  return -1;
}

VX_METHOD(StrListProp, getIndexedString, StrListPropSlice) {
  return vxSendMeth(errorSlot, self->table, "getString", vxArg(args));
}

// ---- Forwarded to the table ----

#define FORWARD_TO_TABLE(meth) \
  VX_METHOD(StrListProp, meth, StrListPropSlice) { return forward(errorSlot, self, #meth, args); }
#define FORWARD_CHANGE_TO_TABLE(meth, clearsCurrent)                           \
  VX_METHOD(StrListProp, meth, StrListPropSlice) {                             \
    return forwardChange(errorSlot, object, self, #meth, args, clearsCurrent); \
  }

FORWARD_TO_TABLE(findString)
FORWARD_TO_TABLE(getString)
FORWARD_TO_TABLE(getCount)
FORWARD_TO_TABLE(getMode)
FORWARD_TO_TABLE(setMode)
FORWARD_TO_TABLE(findKey)
FORWARD_TO_TABLE(getKey)
FORWARD_TO_TABLE(setKey)
FORWARD_TO_TABLE(getKeyString)
FORWARD_TO_TABLE(getKeyIndex)
FORWARD_CHANGE_TO_TABLE(addString, false)
FORWARD_CHANGE_TO_TABLE(setString, false)
FORWARD_CHANGE_TO_TABLE(appendString, false)
FORWARD_CHANGE_TO_TABLE(addKey, false)
FORWARD_CHANGE_TO_TABLE(delString, true)
FORWARD_CHANGE_TO_TABLE(delKey, true)
FORWARD_CHANGE_TO_TABLE(resetContents, true)

// ---- The list text ----

// A new heap text the caller owns (release it with vxFree); null after an
// error.
VX_METHOD(StrListProp, fetchAsStringList, StrListPropSlice) {
  TextBuilder text;
  char index[16];
  auto current = static_cast<int16_t>(vxSendMeth(errorSlot, object, "getCurIndex"));
  std::snprintf(index, sizeof index, "%ld", static_cast<long>(current));
  for (const char* c = index; *c; ++c) text.append(*c);
  VXWORD count = countOf(errorSlot, self);
  for (VXWORD i = 0; i < count; ++i) {
    ObjectRecord* before = errorSlot ? *errorSlot : nullptr;
    auto* string = textOf(vxSendMeth(errorSlot, self->table, "getString", i));
    if (!string || (errorSlot && *errorSlot != before)) return 0;
    text.append(':');
    for (; *string; ++string) {
      if (*string == ':') text.append('\\');
      text.append(*string);
    }
  }
  vxFireNotification(errorSlot, object, "OnFetch");
  if (text.failed) {
    raise(errorSlot, object, implStrListProp, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  return reinterpret_cast<VXWORD>(text.release());
}

// Builds the whole new list before the old one goes; a bad text
// (VX_MSG_INVALID_STORED_STRING) or a failure on the way leaves the old list in place.
VX_METHOD(StrListProp, storeFromStringList, StrListPropSlice) {
  const char* text = textArg(args);
  if (errorSlot && *errorSlot) return 0;
  if (!text) {
    raise(errorSlot, object, implStrListProp, VX_MSG_NULL_STRING);
    return 0;
  }
  ObjectRecord* table = newTable(errorSlot);
  if (!table) return 0;
  TextBuilder field;
  text = readField(text, field);
  int32_t index = 0;
  bool valid =
      !field.failed && field.length > 0 && parseDecimal(field.text, &index) == Decimal::kNumber;
  while (valid && *text) {
    TextBuilder string;
    text = readField(text, string);
    if (string.failed) valid = false;
    if (!valid || string.length == 0) break;
    if (vxSendMeth(errorSlot, table, "addString", string.text) < 0) valid = false;
  }
  if (!valid) {
    vxDelObject(errorSlot, table);
    raise(errorSlot, object, implStrListProp, VX_MSG_INVALID_STORED_STRING,
          nameOf(errorSlot, object), object->cls->name);
    return 0;
  }
  vxDelObject(errorSlot, self->table);
  self->table = table;
  self->current = -1;
  vxSendMeth(errorSlot, object, "setCurIndex", index);
  vxFireNotification(errorSlot, object, "OnTableChange");
  return countOf(errorSlot, self);
}

// ---- Stream record ----

VX_METHOD(StrListProp, writeToStream, StrListPropSlice) {
  ObjectRecord* stream = objectArg(args);
  auto count = static_cast<int16_t>(countOf(errorSlot, self));
  writeFlags(errorSlot, stream, object);
  writeInt16(errorSlot, stream, self->current);
  writeInt16(errorSlot, stream, count);
  for (int16_t i = 0; i < count; ++i) {
    auto* string = textOf(vxSendMeth(errorSlot, self->table, "getString", i));
    auto length = static_cast<uint32_t>(string ? std::strlen(string) : 0);
    writeInt32(errorSlot, stream, static_cast<int32_t>(length));
    writeBytes(errorSlot, stream, string, length);
    writeInt32(errorSlot, stream,
               static_cast<int32_t>(vxSendMeth(errorSlot, self->table, "getKey", i)));
  }
  return 0;
}

// The strings go into a new table; it replaces the old one only when the
// whole record has arrived and the index lies inside it.
VX_METHOD(StrListProp, readFromStream, StrListPropSlice) {
  RecordReader reader(errorSlot, objectArg(args), object, implStrListProp);
  uint16_t flags, current, count;
  if (!reader.u16(&flags) || !reader.u16(&current) || !reader.u16(&count)) return -1;
  auto index = static_cast<int16_t>(current);
  if (static_cast<int16_t>(count) < 0 || index < -1 || index >= static_cast<int16_t>(count)) {
    raise(errorSlot, object, implStrListProp, VX_MSG_INVALID_INPUT);
    return -1;
  }
  ObjectRecord* table = newTable(errorSlot);
  if (!table) return -1;
  bool whole = true;
  for (uint16_t i = 0; whole && i < count; ++i) {
    uint32_t length, key;
    char* string = reader.u32(&length) ? reader.block(length) : nullptr;
    whole = string && reader.u32(&key) &&
            vxSendMeth(errorSlot, table, "addKey", string, static_cast<int32_t>(key)) >= 0;
    memFree(string);
  }
  if (!whole) {
    vxDelObject(errorSlot, table);
    return -1;
  }
  vxDelObject(errorSlot, self->table);
  self->table = table;
  self->current = index;
  object->flags = withStoredFlags(object->flags, flags);
  return 0;
}

VX_METHOD_TABLE(strListPropMethods, {"addKey", 0, 2}, {"addString", 0, 1}, {"appendString", 0, 2},
                {"clearSelection", 0, 0}, {"delKey", 0, 1}, {"delString", 0, 1},
                {"fetchAsString", 0, 0}, {"fetchAsStringList", 0, 0}, {"fetchData", 0, 0},
                {"findKey", 0, 1}, {"findString", 0, 1}, {"getCount", 0, 0}, {"getCurIndex", 0, 0},
                {"getIndexedString", 0, 1}, {"getKey", 0, 1}, {"getKeyIndex", 0, 1},
                {"getKeyString", 0, 1}, {"getMode", 0, 0}, {"getString", 0, 1}, {"objInit", 0, 0},
                {"objTerm", 0, 0}, {"readFromStream", 0, 1}, {"resetContents", 0, 0},
                {"setCurIndex", 0, 1}, {"setKey", 0, 2}, {"setMode", 0, 1}, {"setString", 0, 2},
                {"storeData", 0, 1}, {"storeFromString", 0, 1}, {"storeFromStringList", 0, 1},
                {"writeToStream", 0, 1});

VX_REGISTER(StrListProp) {
  return vx::registerClass(&implStrListProp, "StrListProp", "Property", sizeof(StrListPropSlice),
                           &strListPropMethods, nullptr);
}
