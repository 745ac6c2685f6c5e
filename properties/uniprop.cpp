// UniProp: a variant in which a personality module keeps a value until its
// technology module exists, then hands it over by the property's name. It
// holds a string (owned), an integer, an index or an IEEE single, or nothing.
// Its record is the flags word, the 32-bit type, then the value: for a
// string its 32-bit length and characters, for an integer or index the i32,
// for a single its 32 bits.
#include <climits>
#include <cmath>
#include <cstring>

#include <vexo/classdef.h>

#include "platform/platform.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;
using vexo::platform::memFree;
using vexo::platform::memStrdup;

struct UniPropSlice {
  union {
    VXWORD word;  // integer or index
    char* string;
    float single;
  } value;
  uint32_t type;
};

ClassRecord* implUniProp = nullptr;

void release(UniPropSlice* self) {
  if (self->type == UNIPROP_STRING) memFree(self->value.string);
  self->value.word = 0;
  self->type = UNIPROP_EMPTY;
}

void holdWord(UniPropSlice* self, VXWORD word, uint32_t type) {
  release(self);
  self->value.word = static_cast<int32_t>(word);
  self->type = type;
}

void holdSingle(UniPropSlice* self, float single) {
  release(self);
  self->value.single = single;
  self->type = UNIPROP_REAL;
}

void holdString(UniPropSlice* self, char* string) {
  release(self);
  self->value.string = string;
  self->type = UNIPROP_STRING;
}

// Truncated toward zero; NaN reads as 0 and values beyond 32 bits as the
// nearest end of the range.
int32_t truncated(float single) {
  if (std::isnan(single)) return 0;
  if (single >= 2147483648.0f) return INT32_MAX;
  if (single <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(single);
}
}  // namespace

VX_METHOD(UniProp, objInit, UniPropSlice) {
  vxSendParentMethNA(errorSlot, implUniProp, object, "objInit", args);
  self->value.word = 0;
  self->type = UNIPROP_EMPTY;
  return 0;
}

VX_METHOD(UniProp, objTerm, UniPropSlice) {
  release(self);
  return vxSendParentMeth(errorSlot, implUniProp, object, "objTerm");
}

// A null text (VX_MSG_NULL_STRING) or no memory for the copy
// (VX_MSG_OUT_OF_MEMORY) keeps the old value.
VX_METHOD(UniProp, storeString, UniPropSlice) {
  const char* text = textArg(args);
  if (!text) {
    raise(errorSlot, object, implUniProp, VX_MSG_NULL_STRING);
    return 0;
  }
  char* copy = memStrdup(text);
  if (!copy) {
    raise(errorSlot, object, implUniProp, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  holdString(self, copy);
  return 0;
}

VX_METHOD(UniProp, storeInt, UniPropSlice) {
  holdWord(self, vxArg(args), UNIPROP_INT);
  return 0;
}

VX_METHOD(UniProp, setCurIndex, UniPropSlice) {
  holdWord(self, vxArg(args), UNIPROP_INDEX);
  return 0;
}

VX_METHOD(UniProp, storeFloat, UniPropSlice) {
  auto* single = reinterpret_cast<const float*>(vxArg(args));
  if (!single) {
    raise(errorSlot, object, implUniProp, VX_MSG_NULL_POINTER);
    return 0;
  }
  holdSingle(self, *single);
  return 0;
}

VX_METHOD(UniProp, storeDataType, UniPropSlice) {
  VXWORD value = vxArg(args);
  switch (vxArg(args)) {
    case UNIPROP_STRING:
      vxSendMeth(errorSlot, object, "storeString", value);
      break;
    case UNIPROP_INT:
      vxSendMeth(errorSlot, object, "storeInt", value);
      break;
    case UNIPROP_REAL:
      vxSendMeth(errorSlot, object, "storeFloat", value);
      break;
    default:
      break;
  }
  return 0;
}

VX_METHOD(UniProp, fetchData, UniPropSlice) {
  switch (self->type) {
    case UNIPROP_REAL:
      return truncated(self->value.single);
    case UNIPROP_EMPTY:
      return 0;
    default:
      return self->value.word;
  }
}

// Hands the value to `target` under this property's name.
VX_METHOD(UniProp, exchangeData, UniPropSlice) {
  ObjectRecord* target = objectArg(args);
  if (self->type == UNIPROP_EMPTY) return 0;
  if (!target) {
    raise(errorSlot, object, implUniProp, VX_MSG_NULL_POINTER);
    return 0;
  }
  const char* name = nameOf(errorSlot, object);
  switch (self->type) {
    case UNIPROP_STRING:
    case UNIPROP_INT:
      vxSendMeth(errorSlot, target, "storeProperty", name, self->value.word);
      break;
    case UNIPROP_INDEX:
      vxSendMeth(errorSlot, target, "setCurIndex", name, self->value.word);
      break;
    case UNIPROP_REAL:
      vxSendMeth(errorSlot, target, "storeProperty", name, &self->value.single);
      break;
    default:
      break;
  }
  return 0;
}

VX_METHOD(UniProp, writeToStream, UniPropSlice) {
  ObjectRecord* stream = objectArg(args);
  writeFlags(errorSlot, stream, object);
  writeInt32(errorSlot, stream, static_cast<int32_t>(self->type));
  switch (self->type) {
    case UNIPROP_STRING: {
      auto length = static_cast<uint32_t>(std::strlen(self->value.string));
      writeInt32(errorSlot, stream, static_cast<int32_t>(length));
      writeBytes(errorSlot, stream, self->value.string, length);
      break;
    }
    case UNIPROP_INT:
    case UNIPROP_INDEX:
      writeInt32(errorSlot, stream, static_cast<int32_t>(self->value.word));
      break;
    case UNIPROP_REAL: {
      uint32_t bits;
      std::memcpy(&bits, &self->value.single, sizeof bits);
      writeInt32(errorSlot, stream, static_cast<int32_t>(bits));
      break;
    }
    default:
      break;
  }
  return 0;
}

// An unknown type is refused (VX_MSG_INVALID_INPUT) before anything changes.
VX_METHOD(UniProp, readFromStream, UniPropSlice) {
  RecordReader reader(errorSlot, objectArg(args), object, implUniProp);
  uint16_t flags;
  uint32_t type, word = 0;
  if (!reader.u16(&flags) || !reader.u32(&type)) return -1;
  if (type > UNIPROP_REAL) {
    raise(errorSlot, object, implUniProp, VX_MSG_INVALID_INPUT);
    return -1;
  }
  if (type != UNIPROP_EMPTY && !reader.u32(&word)) return -1;
  if (type == UNIPROP_STRING) {
    char* string = reader.block(word);
    if (!string) return -1;
    holdString(self, string);
  } else if (type == UNIPROP_REAL) {
    float single;
    std::memcpy(&single, &word, sizeof single);
    holdSingle(self, single);
  } else if (type == UNIPROP_EMPTY) {
    release(self);
  } else {
    holdWord(self, static_cast<int32_t>(word), type);
  }
  object->flags = withStoredFlags(object->flags, flags);
  return 0;
}

VX_METHOD_TABLE(uniPropMethods, {"exchangeData", 0, 1}, {"fetchData", 0, 0}, {"objInit", 0, 0},
                {"objTerm", 0, 0}, {"readFromStream", 0, 1}, {"setCurIndex", 0, 1},
                {"storeDataType", 0, 2}, {"storeFloat", 0, 1}, {"storeInt", 0, 1},
                {"storeString", 0, 1}, {"writeToStream", 0, 1});

VX_REGISTER(UniProp) {
  return vx::registerClass(&implUniProp, "UniProp", "Property", sizeof(UniPropSlice),
                           &uniPropMethods, nullptr);
}
