// IntProp and IRngProp: a signed 32-bit value, and one confined to a stepped
// range. Both persist through the common property record (their slices are
// 32-bit fields only, so the record is their 32-bit layout).
//
// The range rule is computed in 64 bits, so ranges spanning more than
// INT32_MAX are judged by their true differences instead of wrapping.
// While an IRngProp initialises, the IntProp part's store of its initial
// value meets a range that is still empty; that store is refused quietly
// rather than raising an error that would then have to be taken out of the
// caller's slot again.
#include <cstdio>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;

struct IntPropSlice {
  int32_t value;
};
static_assert(sizeof(IntPropSlice) == 4, "the common record carries the 32-bit layout");

struct IRngPropSlice {
  int32_t minimum;
  int32_t maximum;
  int32_t step;
};
static_assert(sizeof(IRngPropSlice) == 12, "the common record carries the 32-bit layout");

ClassRecord* implIntProp = nullptr;
ClassRecord* implIRngProp = nullptr;

char intPropText[64];    // the class-wide text of IntProp conversions
char iRngPropText[128];  // and of IRngProp's
ObjectRecord* initialisingRange = nullptr;

const char* formatLong(char* buffer, size_t size, VXWORD value) {
  std::snprintf(buffer, size, "%ld", static_cast<long>(static_cast<int32_t>(value)));
  return buffer;
}

// The number a store from text is to store; false after raising the error
// for a null text (VX_MSG_NULL_STRING) or one whose number does not fit 32 bits
// (VX_MSG_INVALID_STORED_STRING).
bool numberFromText(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
                    const char* text, int32_t* value) {
  if (!text) {
    raise(errorSlot, object, implClass, VX_MSG_NULL_STRING);
    return false;
  }
  if (parseDecimal(text, value) == Decimal::kOverflow) {
    raise(errorSlot, object, implClass, VX_MSG_INVALID_STORED_STRING, nameOf(errorSlot, object),
          object->cls->name);
    return false;
  }
  return true;
}

bool inRange(int64_t minimum, int64_t maximum, int64_t step, int64_t value) {
  return step > 0 && minimum <= maximum && (maximum - minimum) % step == 0 && minimum <= value &&
         value <= maximum && (value - minimum) % step == 0;
}

bool inRange(const IRngPropSlice* self, int64_t value) {
  return inRange(self->minimum, self->maximum, self->step, value);
}

// After a bound changed: 0 when the current value still fits, else -1 after
// "OnRangeCheck" and the bound's error.
VXWORD checkBound(ObjectRecord** errorSlot, ObjectRecord* object, const IRngPropSlice* self,
                  VXWORD bound, int32_t code) {
  auto value = static_cast<int32_t>(vxSendMeth(errorSlot, object, "fetchData"));
  if (inRange(self, value)) return 0;
  vxFireNotification(errorSlot, object, "OnRangeCheck", bound);
  raise(errorSlot, object, implIRngProp, code, static_cast<VXWORD>(static_cast<int32_t>(bound)),
        nameOf(errorSlot, object));
  return -1;
}
}  // namespace

// ---- IntProp ----

VX_METHOD(IntProp, objInit, IntPropSlice) {
  VXWORD initial = vxArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implIntProp, object, "objInit", &rest);
  vxSendMeth(errorSlot, object, "storeData", initial);
  return 0;
}

// "OnWillStore" may refuse: 300 with error VX_MSG_NUMERIC_STORE_REJECTED, any other non-zero
// quietly.
VX_HOT_METHOD(IntProp, storeData);
VX_METHOD(IntProp, storeData, IntPropSlice) {
  VXWORD value = vxArg(args);
  VXWORD verdict = VX_FIRE_TERM_HERE(errorSlot, object, "OnWillStore", value);
  if (verdict == 0) {
    self->value = static_cast<int32_t>(value);
    VX_SEND_PARENT_HERE(errorSlot, implIntProp, object, "storeData", value);
  } else if (verdict == 300) {
    raise(errorSlot, object, implIntProp, VX_MSG_NUMERIC_STORE_REJECTED, nameOf(errorSlot, object),
          static_cast<VXWORD>(static_cast<int32_t>(value)));
  }
  return 0;
}

VX_HOT_METHOD(IntProp, fetchData);
VX_METHOD(IntProp, fetchData, IntPropSlice) {
  VX_SEND_PARENT_HERE(errorSlot, implIntProp, object, "fetchData");
  return self->value;
}

VX_METHOD(IntProp, asString, IntPropSlice) {
  VXWORD value = vxSendMeth(errorSlot, object, "fetchData");
  return reinterpret_cast<VXWORD>(formatLong(intPropText, sizeof intPropText, value));
}

VX_METHOD(IntProp, fetchAsString, IntPropSlice) {
  return vxSendMeth(errorSlot, object, "asString");
}

VX_METHOD(IntProp, asInt, IntPropSlice) { return vxSendMeth(errorSlot, object, "fetchData"); }

VX_METHOD(IntProp, storeFromString, IntPropSlice) {
  int32_t value;
  const char* text = textArg(args);
  if (!numberFromText(errorSlot, object, implIntProp, text, &value)) return text ? -1 : 0;
  return vxSendMeth(errorSlot, object, "storeData", value);
}

VX_METHOD_TABLE(intPropMethods, {"asInt", 0, 0}, {"asString", 0, 0}, {"fetchAsString", 0, 0},
                {"fetchData", 0, 0}, {"objInit", 0, 1}, {"storeData", 0, 1},
                {"storeFromString", 0, 1});

VX_REGISTER(IntProp) {
  return vx::registerClass(&implIntProp, "IntProp", "Property", sizeof(IntPropSlice),
                           &intPropMethods, nullptr);
}

// ---- IRngProp ----

VX_METHOD(IRngProp, objInit, IRngPropSlice) {
  auto minimum = static_cast<int32_t>(vxArg(args));
  auto maximum = static_cast<int32_t>(vxArg(args));
  auto step = static_cast<int32_t>(vxArg(args));
  ArgList rest = vxArgRest(args);
  ObjectRecord* outer = initialisingRange;
  initialisingRange = object;
  vxSendParentMethNA(errorSlot, implIRngProp, object, "objInit", &rest);
  initialisingRange = outer;
  if (!inRange(minimum, maximum, step, minimum))
    raise(errorSlot, object, implIRngProp, VX_MSG_VALUE_NOT_IN_RANGE, static_cast<VXWORD>(minimum),
          nameOf(errorSlot, object));
  *self = IRngPropSlice{minimum, maximum, step};
  return 0;
}

VX_METHOD(IRngProp, storeData, IRngPropSlice) {
  VXWORD value = vxArg(args);
  if (object == initialisingRange) return -1;
  if (inRange(self, static_cast<int32_t>(value))) {
    VX_SEND_PARENT_HERE(errorSlot, implIRngProp, object, "storeData", value);
    return 0;
  }
  vxFireNotification(errorSlot, object, "OnRangeCheck", value);
  raise(errorSlot, object, implIRngProp, VX_MSG_VALUE_NOT_IN_RANGE,
        static_cast<VXWORD>(static_cast<int32_t>(value)), nameOf(errorSlot, object));
  return -1;
}

VX_METHOD(IRngProp, fetchData, IRngPropSlice) {
  return VX_SEND_PARENT_HERE(errorSlot, implIRngProp, object, "fetchData");
}

VX_METHOD(IRngProp, getMin, IRngPropSlice) { return self->minimum; }
VX_METHOD(IRngProp, getMax, IRngPropSlice) { return self->maximum; }
VX_METHOD(IRngProp, getStep, IRngPropSlice) { return self->step; }

VX_METHOD(IRngProp, setMin, IRngPropSlice) {
  VXWORD bound = vxArg(args);
  self->minimum = static_cast<int32_t>(bound);
  return checkBound(errorSlot, object, self, bound, VX_MSG_INVALID_MINIMUM);
}

VX_METHOD(IRngProp, setMax, IRngPropSlice) {
  VXWORD bound = vxArg(args);
  self->maximum = static_cast<int32_t>(bound);
  return checkBound(errorSlot, object, self, bound, VX_MSG_INVALID_MAXIMUM);
}

VX_METHOD(IRngProp, setStep, IRngPropSlice) {
  VXWORD bound = vxArg(args);
  self->step = static_cast<int32_t>(bound);
  return checkBound(errorSlot, object, self, bound, VX_MSG_VALUE_OUT_OF_STEP);
}

// Bounds and value together, the value stored without the range rule.
VX_METHOD(IRngProp, setMinMaxStepValue, IRngPropSlice) {
  self->minimum = static_cast<int32_t>(vxArg(args));
  self->maximum = static_cast<int32_t>(vxArg(args));
  self->step = static_cast<int32_t>(vxArg(args));
  VX_SEND_PARENT_HERE(errorSlot, implIRngProp, object, "storeData", vxArg(args));
  return 0;
}

VX_METHOD(IRngProp, fetchAsString, IRngPropSlice) {
  VXWORD value = vxSendMeth(errorSlot, object, "fetchData");
  return reinterpret_cast<VXWORD>(formatLong(iRngPropText, sizeof iRngPropText, value));
}

VX_METHOD(IRngProp, storeFromString, IRngPropSlice) {
  int32_t value;
  if (numberFromText(errorSlot, object, implIRngProp, textArg(args), &value))
    vxSendMeth(errorSlot, object, "storeData", value);
  return 0;
}

// A slot for subclasses: called by nothing here, it only answers 0.
VX_METHOD(IRngProp, OnRangeCheck, IRngPropSlice) { return 0; }

VX_METHOD_TABLE(iRngPropMethods, {"OnRangeCheck", 0, 1}, {"fetchAsString", 0, 0},
                {"fetchData", 0, 0}, {"getMax", 0, 0}, {"getMin", 0, 0}, {"getStep", 0, 0},
                {"objInit", 0, 3}, {"setMax", 0, 1}, {"setMin", 0, 1}, {"setMinMaxStepValue", 0, 4},
                {"setStep", 0, 1}, {"storeData", 0, 1}, {"storeFromString", 0, 1});

VX_REGISTER(IRngProp) {
  return vx::registerClass(&implIRngProp, "IRngProp", "IntProp", sizeof(IRngPropSlice),
                           &iRngPropMethods, nullptr);
}
