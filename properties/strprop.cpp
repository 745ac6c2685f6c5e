// StrProp: a character string, owned by the property, possibly null. Its
// record is the flags word, a 32-bit length and the characters; a null and an
// empty string both write length 0 and read back as an empty string.
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "platform/platform.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;
using vexo::platform::memFree;
using vexo::platform::memStrdup;

struct StrPropSlice {
  char* value;
};

ClassRecord* implStrProp = nullptr;
}  // namespace

VX_METHOD(StrProp, objInit, StrPropSlice) {
  VXWORD initial = vxArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implStrProp, object, "objInit", &rest);
  vxSendMeth(errorSlot, object, "storeData", initial);
  return 0;
}

VX_METHOD(StrProp, objTerm, StrPropSlice) {
  memFree(self->value);
  self->value = nullptr;
  return vxSendParentMeth(errorSlot, implStrProp, object, "objTerm");
}

// Out of memory keeps the old string and stores nothing (VX_MSG_OUT_OF_MEMORY, null result).
VX_METHOD(StrProp, storeData, StrPropSlice) {
  const char* text = textArg(args);
  char* copy = text ? memStrdup(text) : nullptr;
  if (text && !copy) {
    raise(errorSlot, object, implStrProp, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  char* old = self->value;  // may be `text` itself: released after "OnStore"
  self->value = copy;
  VX_SEND_PARENT_HERE(errorSlot, implStrProp, object, "storeData", text);
  memFree(old);
  return reinterpret_cast<VXWORD>(copy);
}

VX_METHOD(StrProp, fetchData, StrPropSlice) {
  VX_SEND_PARENT_HERE(errorSlot, implStrProp, object, "fetchData");
  return reinterpret_cast<VXWORD>(self->value);
}

VX_METHOD(StrProp, asString, StrPropSlice) { return vxSendMeth(errorSlot, object, "fetchData"); }

VX_METHOD(StrProp, fetchAsString, StrPropSlice) {
  return vxSendMeth(errorSlot, object, "fetchData");
}

// The decimal number the text starts with; 0 for none, or for one that does
// not fit 32 bits.
VX_METHOD(StrProp, asInt, StrPropSlice) {
  auto* text = reinterpret_cast<const char*>(vxSendMeth(errorSlot, object, "fetchData"));
  int32_t value = 0;
  if (text) parseDecimal(text, &value);
  return value;
}

VX_METHOD(StrProp, storeFromString, StrPropSlice) {
  return vxSendMeth(errorSlot, object, "storeData", vxArg(args));
}

VX_METHOD(StrProp, writeToStream, StrPropSlice) {
  ObjectRecord* stream = objectArg(args);
  size_t length = self->value ? std::strlen(self->value) : 0;
  writeFlags(errorSlot, stream, object);
  writeInt32(errorSlot, stream, static_cast<int32_t>(length));
  writeBytes(errorSlot, stream, self->value, static_cast<uint32_t>(length));
  return 0;
}

VX_METHOD(StrProp, readFromStream, StrPropSlice) {
  RecordReader reader(errorSlot, objectArg(args), object, implStrProp);
  uint16_t flags;
  uint32_t length;
  if (!reader.u16(&flags) || !reader.u32(&length)) return -1;
  char* text = reader.block(length);
  if (!text) return -1;
  memFree(self->value);
  self->value = text;
  object->flags = withStoredFlags(object->flags, flags);
  return 0;
}

VX_METHOD_TABLE(strPropMethods, {"asInt", 0, 0}, {"asString", 0, 0}, {"fetchAsString", 0, 0},
                {"fetchData", 0, 0}, {"objInit", 0, 1}, {"objTerm", 0, 0}, {"readFromStream", 0, 1},
                {"storeData", 0, 1}, {"storeFromString", 0, 1}, {"writeToStream", 0, 1});

VX_REGISTER(StrProp) {
  return vx::registerClass(&implStrProp, "StrProp", "Property", sizeof(StrPropSlice),
                           &strPropMethods, nullptr);
}
