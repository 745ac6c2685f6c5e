// RealProp: a single-precision real, passed in and out by pointer. It
// persists through the common property record (value and fetch copy, each an
// IEEE single).
//
// Its text form is independent of the process locale: "%g" in the C locale's
// notation, and the same notation read back. A text whose number lies beyond
// the range of a single, or whose exponent no double can hold, is refused
// (VX_MSG_INVALID_STORED_STRING) rather than stored as infinity or 0.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;

struct RealPropSlice {
  float value;
  float fetchCopy;
};
static_assert(sizeof(RealPropSlice) == 8, "the common record carries the 32-bit layout");

ClassRecord* implRealProp = nullptr;
char realPropText[64];  // the class-wide text of RealProp conversions

bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum class Real { kNumber, kOutOfRange };

// Optional white space and sign, digits with an optional decimal point, an
// optional exponent; a text without a number reads as 0.
Real parseReal(const char* text, float* value) {
  *value = 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!isDigit(*text) && !(*text == '.' && isDigit(text[1]))) return Real::kNumber;
  double parsed = 0;
  auto result = std::from_chars(text, text + std::strlen(text), parsed, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range || std::fabs(parsed) > FLT_MAX)
    return Real::kOutOfRange;
  *value = static_cast<float>(negative ? -parsed : parsed);
  return Real::kNumber;
}
}  // namespace

VX_METHOD(RealProp, objInit, RealPropSlice) {
  vxSendParentMethNA(errorSlot, implRealProp, object, "objInit", args);
  self->value = 0;
  return 0;
}

VX_METHOD(RealProp, storeData, RealPropSlice) {
  auto* single = reinterpret_cast<const float*>(vxArg(args));
  if (!single) {
    raise(errorSlot, object, implRealProp, VX_MSG_NULL_POINTER);
    return 0;
  }
  self->value = *single;
  VX_SEND_PARENT_HERE(errorSlot, implRealProp, object, "storeData", single);
  return 0;
}

VX_METHOD(RealProp, fetchData, RealPropSlice) {
  VX_SEND_PARENT_HERE(errorSlot, implRealProp, object, "fetchData");
  self->fetchCopy = self->value;
  return reinterpret_cast<VXWORD>(&self->fetchCopy);
}

VX_METHOD(RealProp, fetchAsString, RealPropSlice) {
  auto* single = reinterpret_cast<const float*>(vxSendMeth(errorSlot, object, "fetchData"));
  double value = single ? *single : 0.0;
  auto result = std::to_chars(realPropText, realPropText + sizeof realPropText - 1, value,
                              std::chars_format::general, 6);
  *result.ptr = '\0';
  return reinterpret_cast<VXWORD>(realPropText);
}

// Stores directly: no "OnStore".
VX_METHOD(RealProp, storeFromString, RealPropSlice) {
  const char* text = textArg(args);
  if (!text) {
    raise(errorSlot, object, implRealProp, VX_MSG_NULL_STRING);
    return 0;
  }
  float value;
  if (parseReal(text, &value) == Real::kOutOfRange) {
    raise(errorSlot, object, implRealProp, VX_MSG_INVALID_STORED_STRING, nameOf(errorSlot, object),
          object->cls->name);
    return -1;
  }
  self->value = value;
  return 0;
}

VX_METHOD_TABLE(realPropMethods, {"fetchAsString", 0, 0}, {"fetchData", 0, 0}, {"objInit", 0, 0},
                {"storeData", 0, 1}, {"storeFromString", 0, 1});

VX_REGISTER(RealProp) {
  return vx::registerClass(&implRealProp, "RealProp", "Property", sizeof(RealPropSlice),
                           &realPropMethods, nullptr);
}
