// The indirect properties: each publishes a variable that lives in its
// owner's memory, through a pointer to it. IndBoolProp: bits of a 32-bit
// word; IndInt16Prop, IndInt32Prop: integers; IndStrProp: a string variable
// whose string belongs to the property; IndCArrayProp: a character array.
//
// A property whose pointer is not set stores nothing (it still fires
// "OnStore") and fetches 0 or null.
//
// Their stream record is the flags word alone: the variable is the owner's,
// and a pointer is never written into a stream nor set by a reader.
#include <cstdio>
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "platform/platform.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;
using vexo::platform::memFree;
using vexo::platform::memStrdup;

// The variable is not owned: objTerm is not overridden here, so the word outlives the property.
// Several properties can share one word, each with its own mask.
struct IndBoolPropSlice {
  uint32_t* variable;
  uint32_t mask;
};
// size counts characters including the terminating zero. It must not exceed the real length of the
// array, since storeData fills the array up to that size.
struct IndCArrayPropSlice {
  char* array;
  int32_t size;
};
struct IndInt16PropSlice {
  int16_t* variable;
};
struct IndInt32PropSlice {
  int32_t* variable;
};
// Points at the owner's string pointer, not at the string, so that a store can put a new string in
// its place.
struct IndStrPropSlice {
  char** variable;
};

// Set by the registrations below. The methods pass them on to name the class whose parent gets a
// message, and the class that raises an error.
ClassRecord* implIndBoolProp = nullptr;
ClassRecord* implIndCArrayProp = nullptr;
ClassRecord* implIndInt16Prop = nullptr;
ClassRecord* implIndInt32Prop = nullptr;
ClassRecord* implIndStrProp = nullptr;

// The class-wide texts of the conversions.
char indBoolText[64];
// Each buffer is shared by all properties of its class: a returned text lasts only until the next
// conversion, so a caller that keeps it must copy it.
char indInt16Text[64];
char indInt32Text[64];

// Takes one argument off the list, so the order of calls is the order of the arguments.
template <class T>
T* pointerArg(ArgList* args) {
  return reinterpret_cast<T*>(vxArg(args));
}

// Callers narrow the value to 16 or 32 bits first, so the cast to long loses nothing, even where
// long has 32 bits.
VXWORD formatted(char* buffer, size_t size, VXWORD value) {
  std::snprintf(buffer, size, "%ld", static_cast<long>(value));
  return reinterpret_cast<VXWORD>(buffer);
}

// The decimal integer at the start of a text; 0 for none or null.
VXWORD leadingInteger(const char* text) {
  // Preset, so that a null text gives 0 without being parsed.
  int32_t value = 0;
  if (text) parseDecimal(text, &value);
  return value;
}

// The Property arguments to the parent, then the pointer (and the second
// setting) to the property itself.
void initIndirect(ObjectRecord** errorSlot, ObjectRecord* object, ClassRecord* implClass,
                  ArgList* args, const char* second) {
  // The own arguments come first and must be taken off before the rest goes to the parent. For
  // IndBoolProp they are the pointer, then the mask, and what follows is Property's.
  VXWORD pointer = vxArg(args);
  VXWORD setting = second ? vxArg(args) : 0;
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implClass, object, "objInit", &rest);
  // Sent as messages and only after the parent's objInit, so that a subclass's setPointer or
  // setter takes part and acts on an object whose parent part is set up.
  vxSendMeth(errorSlot, object, "setPointer", pointer);
  if (second) vxSendMeth(errorSlot, object, second, setting);
}

VXWORD storeDone(ObjectRecord** errorSlot, ObjectRecord* object, ClassRecord* implClass,
                 VXWORD value) {
  VX_SEND_PARENT_HERE(errorSlot, implClass, object, "storeData", value);
  return 0;
}

void fetchStarts(ObjectRecord** errorSlot, ObjectRecord* object, ClassRecord* implClass) {
  VX_SEND_PARENT_HERE(errorSlot, implClass, object, "fetchData");
}

ClassRecord* withoutFields(ClassRecord* cls) {
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
}  // namespace

// objInit, setPointer and getPointer of an indirect class: `field` holds
// the pointer, of type T*; `second` names the setting that follows it in
// objInit (or is null).
#define INDIRECT_POINTER(cls, Slice, field, T, second)        \
  VX_METHOD(cls, objInit, Slice) {                            \
    initIndirect(errorSlot, object, impl##cls, args, second); \
    return 0;                                                 \
  }                                                           \
  VX_METHOD(cls, setPointer, Slice) {                         \
    self->field = pointerArg<T>(args);                        \
    return 0;                                                 \
  }                                                           \
  VX_METHOD(cls, getPointer, Slice) { return reinterpret_cast<VXWORD>(self->field); }

// ---- IndBoolProp ----

INDIRECT_POINTER(IndBoolProp, IndBoolPropSlice, variable, uint32_t, "setMask")

VX_METHOD(IndBoolProp, setMask, IndBoolPropSlice) {
  // Only the low 32 bits are kept, and the variable is not touched. With a mask of 0 a store
  // changes no bit and a fetch gives 0.
  self->mask = static_cast<uint32_t>(vxArg(args));
  return 0;
}

VX_METHOD(IndBoolProp, getMask, IndBoolPropSlice) { return self->mask; }

VX_METHOD(IndBoolProp, storeData, IndBoolPropSlice) {
  VXWORD value = vxArg(args);
  // Bits outside the mask keep their values. With mask 0x6 and the word at 0x9, storing any
  // nonzero value gives 0xF, and storing 0 then gives 0x9 again.
  if (self->variable)
    *self->variable = value ? *self->variable | self->mask : *self->variable & ~self->mask;
  return storeDone(errorSlot, object, implIndBoolProp, value);
}

VX_METHOD(IndBoolProp, fetchData, IndBoolPropSlice) {
  fetchStarts(errorSlot, object, implIndBoolProp);
  // One set bit of the mask is enough: mask 0x6 with the word at 0x2 fetches -1. True is -1, not
  // the 1 that storeFromString passes on.
  return self->variable && (*self->variable & self->mask) ? -1 : 0;
}

VX_METHOD(IndBoolProp, fetchAsString, IndBoolPropSlice) {
  // Asks through a message, so that a subclass's fetchData decides the text.
  const char* word = vxSendMeth(errorSlot, object, "fetchData") ? "True" : "False";
  std::snprintf(indBoolText, sizeof indBoolText, "%s", word);
  return reinterpret_cast<VXWORD>(indBoolText);
}

VX_METHOD(IndBoolProp, storeFromString, IndBoolPropSlice) {
  const char* text = textArg(args);
  bool on = text && (vxAsciiEqualNoCase(text, "true") || std::strcmp(text, "1") == 0);
  bool off = text && (vxAsciiEqualNoCase(text, "false") || std::strcmp(text, "0") == 0);
  if (!on && !off) {
    raise(errorSlot, object, implIndBoolProp, VX_MSG_INVALID_INPUT);
    return -1;
  }
  vxSendMeth(errorSlot, object, "storeData", on ? 1 : 0);
  return 0;
}

VX_METHOD_TABLE(indBoolPropMethods, {"fetchAsString", 0, 0}, {"fetchData", 0, 0}, {"getMask", 0, 0},
                {"getPointer", 0, 0}, {"objInit", 0, 2}, {"setMask", 0, 1}, {"setPointer", 0, 1},
                {"storeData", 0, 1}, {"storeFromString", 0, 1});

VX_REGISTER(IndBoolProp) {
  return withoutFields(vx::registerClass(&implIndBoolProp, "IndBoolProp", "Property",
                                         sizeof(IndBoolPropSlice), &indBoolPropMethods, nullptr));
}

// ---- IndInt16Prop ----

INDIRECT_POINTER(IndInt16Prop, IndInt16PropSlice, variable, int16_t, nullptr)

VX_METHOD(IndInt16Prop, storeData, IndInt16PropSlice) {
  VXWORD value = vxArg(args);
  // Keeps the low 16 bits: 70000 is stored as 4464, while the parent is still told 70000.
  if (self->variable) *self->variable = static_cast<int16_t>(value);
  return storeDone(errorSlot, object, implIndInt16Prop, value);
}

VX_METHOD(IndInt16Prop, fetchData, IndInt16PropSlice) {
  fetchStarts(errorSlot, object, implIndInt16Prop);
  return self->variable ? *self->variable : 0;
}

VX_METHOD(IndInt16Prop, asInt, IndInt16PropSlice) {
  // Narrowed again because the message may reach a subclass's fetchData, which can return a wider
  // value.
  return static_cast<int16_t>(vxSendMeth(errorSlot, object, "fetchData"));
}

VX_METHOD(IndInt16Prop, asString, IndInt16PropSlice) {
  return formatted(indInt16Text, sizeof indInt16Text,
                   static_cast<int16_t>(vxSendMeth(errorSlot, object, "fetchData")));
}

VX_METHOD_TABLE(indInt16PropMethods, {"asInt", 0, 0}, {"asString", 0, 0}, {"fetchData", 0, 0},
                {"getPointer", 0, 0}, {"objInit", 0, 1}, {"setPointer", 0, 1}, {"storeData", 0, 1});

VX_REGISTER(IndInt16Prop) {
  return withoutFields(vx::registerClass(&implIndInt16Prop, "IndInt16Prop", "Property",
                                         sizeof(IndInt16PropSlice), &indInt16PropMethods, nullptr));
}

// ---- IndInt32Prop ----

INDIRECT_POINTER(IndInt32Prop, IndInt32PropSlice, variable, int32_t, nullptr)

VX_METHOD(IndInt32Prop, storeData, IndInt32PropSlice) {
  VXWORD value = vxArg(args);
  // Keeps the low 32 bits of the word, with no error for a value that does not fit.
  if (self->variable) *self->variable = static_cast<int32_t>(value);
  return storeDone(errorSlot, object, implIndInt32Prop, value);
}

VX_METHOD(IndInt32Prop, fetchData, IndInt32PropSlice) {
  fetchStarts(errorSlot, object, implIndInt32Prop);
  return self->variable ? *self->variable : 0;
}

VX_METHOD(IndInt32Prop, asInt, IndInt32PropSlice) {
  // Passes on what fetchData returns, without the narrowing that asString applies.
  return vxSendMeth(errorSlot, object, "fetchData");
}

VX_METHOD(IndInt32Prop, asString, IndInt32PropSlice) {
  return formatted(indInt32Text, sizeof indInt32Text,
                   static_cast<int32_t>(vxSendMeth(errorSlot, object, "fetchData")));
}

VX_METHOD(IndInt32Prop, fetchAsString, IndInt32PropSlice) {
  // Goes through asString, so a subclass that overrides asString changes both texts. The result is
  // in the same shared buffer.
  return vxSendMeth(errorSlot, object, "asString");
}

VX_METHOD(IndInt32Prop, storeFromString, IndInt32PropSlice) {
  // Unlike IndBoolProp, a text without a number is not refused: null, for example, stores 0. The
  // result is that of storeData.
  return vxSendMeth(errorSlot, object, "storeData", leadingInteger(textArg(args)));
}

VX_METHOD_TABLE(indInt32PropMethods, {"asInt", 0, 0}, {"asString", 0, 0}, {"fetchAsString", 0, 0},
                {"fetchData", 0, 0}, {"getPointer", 0, 0}, {"objInit", 0, 1}, {"setPointer", 0, 1},
                {"storeData", 0, 1}, {"storeFromString", 0, 1});

VX_REGISTER(IndInt32Prop) {
  return withoutFields(vx::registerClass(&implIndInt32Prop, "IndInt32Prop", "Property",
                                         sizeof(IndInt32PropSlice), &indInt32PropMethods, nullptr));
}

// ---- IndStrProp ----

INDIRECT_POINTER(IndStrProp, IndStrPropSlice, variable, char*, nullptr)

VX_METHOD(IndStrProp, objTerm, IndStrPropSlice) {
  // The variable must still exist when the property ends, because its string is released and the
  // pointer in it cleared here. The owner must not free the string itself, and whatever it puts
  // there must be memory that memFree can release.
  if (self->variable) {
    memFree(*self->variable);
    *self->variable = nullptr;
  }
  return vxSendParentMeth(errorSlot, implIndStrProp, object, "objTerm");
}

// The copy is made before the old string goes: out of memory keeps it.
VX_METHOD(IndStrProp, storeData, IndStrPropSlice) {
  VXWORD value = vxArg(args);
  if (self->variable) {
    // A null value is a valid store: it releases the old string and leaves the variable null.
    char* copy = value ? memStrdup(textOf(value)) : nullptr;
    if (value && !copy) {
      raise(errorSlot, object, implIndStrProp, VX_MSG_OUT_OF_MEMORY);
      // Returns before storeDone, so the parent is not told of a store that did not happen.
      return 0;
    }
    memFree(*self->variable);
    *self->variable = copy;
  }
  storeDone(errorSlot, object, implIndStrProp, value);
  // Returns the property's new copy, not the caller's text. It is valid until the next store or
  // the end of the property.
  return self->variable ? reinterpret_cast<VXWORD>(*self->variable) : 0;
}

VX_METHOD(IndStrProp, fetchData, IndStrPropSlice) {
  fetchStarts(errorSlot, object, implIndStrProp);
  // Gives out the string itself, not a copy, so the next store frees what the caller holds.
  return self->variable ? reinterpret_cast<VXWORD>(*self->variable) : 0;
}

VX_METHOD(IndStrProp, asString, IndStrPropSlice) {
  return vxSendMeth(errorSlot, object, "fetchData");
}

VX_METHOD(IndStrProp, asInt, IndStrPropSlice) {
  // A null string, or no pointer, gives 0.
  return leadingInteger(textOf(vxSendMeth(errorSlot, object, "fetchData")));
}

VX_METHOD_TABLE(indStrPropMethods, {"asInt", 0, 0}, {"asString", 0, 0}, {"fetchData", 0, 0},
                {"getPointer", 0, 0}, {"objInit", 0, 1}, {"objTerm", 0, 0}, {"setPointer", 0, 1},
                {"storeData", 0, 1});

VX_REGISTER(IndStrProp) {
  return withoutFields(vx::registerClass(&implIndStrProp, "IndStrProp", "Property",
                                         sizeof(IndStrPropSlice), &indStrPropMethods, nullptr));
}

// ---- IndCArrayProp ----

INDIRECT_POINTER(IndCArrayProp, IndCArrayPropSlice, array, char, "setSize")

// The array is the owner's: it is forgotten, never released.
VX_METHOD(IndCArrayProp, objTerm, IndCArrayPropSlice) {
  *self = IndCArrayPropSlice{};
  // The slice is cleared first, so nothing that runs during the parent's objTerm can reach the
  // array through this property.
  return vxSendParentMeth(errorSlot, implIndCArrayProp, object, "objTerm");
}

VX_METHOD(IndCArrayProp, setSize, IndCArrayPropSlice) {
  // A size of 0 or less turns storing off. Size 1 leaves room for the terminator alone, so every
  // stored text becomes empty.
  self->size = static_cast<int32_t>(vxArg(args));
  return 0;
}

VX_METHOD(IndCArrayProp, getSize, IndCArrayPropSlice) { return self->size; }

// At most size-1 characters, then zeros to the end of the array.
VX_METHOD(IndCArrayProp, storeData, IndCArrayPropSlice) {
  VXWORD value = vxArg(args);
  const char* text = textOf(value);
  // A null text leaves the array as it was, but the parent is still told of the store below.
  if (self->array && text && self->size > 0) {
    auto size = static_cast<size_t>(self->size);
    // The check above keeps size - 1 from wrapping. With size 8, "Hello world" is cut to its first
    // 7 characters and one zero follows, while "Hi" is followed by 6 zeros.
    size_t length = strnlen(text, size - 1);
    std::memcpy(self->array, text, length);
    std::memset(self->array + length, 0, size - length);
  }
  storeDone(errorSlot, object, implIndCArrayProp, value);
  // The array is returned even when nothing was copied into it; null means that no pointer is set.
  return reinterpret_cast<VXWORD>(self->array);
}

VX_METHOD(IndCArrayProp, fetchData, IndCArrayPropSlice) {
  fetchStarts(errorSlot, object, implIndCArrayProp);
  // This is the owner's live array: later stores, and the owner's own writes, show through the
  // returned pointer.
  return reinterpret_cast<VXWORD>(self->array);
}

VX_METHOD(IndCArrayProp, asString, IndCArrayPropSlice) {
  return vxSendMeth(errorSlot, object, "fetchData");
}

VX_METHOD(IndCArrayProp, asInt, IndCArrayPropSlice) {
  // The text is read up to its zero. storeData writes one, but an owner that fills the array
  // directly must end the text itself.
  return leadingInteger(textOf(vxSendMeth(errorSlot, object, "fetchData")));
}

VX_METHOD_TABLE(indCArrayPropMethods, {"asInt", 0, 0}, {"asString", 0, 0}, {"fetchData", 0, 0},
                {"getPointer", 0, 0}, {"getSize", 0, 0}, {"objInit", 0, 2}, {"objTerm", 0, 0},
                {"setPointer", 0, 1}, {"setSize", 0, 1}, {"storeData", 0, 1});

// The class flag is set on the registered class, after registerClass returns it, as for the other
// indirect classes.
VX_REGISTER(IndCArrayProp) {
  return withoutFields(vx::registerClass(&implIndCArrayProp, "IndCArrayProp", "Property",
                                         sizeof(IndCArrayPropSlice), &indCArrayPropMethods,
                                         nullptr));
}
