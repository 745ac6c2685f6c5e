// BoolProp: a switch whose value is the PROP_BOOLVALUE bit of the flags word,
// so the class has no instance data. True reads as -1. Its record is the
// flags word and the character '1' or '0'.
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;

ClassRecord* implBoolProp = nullptr;
char boolPropText[64];  // the class-wide text of BoolProp conversions
}  // namespace

VX_METHOD_NODATA(BoolProp, objInit) {
  vxSendParentMethNA(errorSlot, implBoolProp, object, "objInit", args);
  vxSendMeth(errorSlot, object, "storeData", 0);
  return 0;
}

// "OnStore" carries the caller's value, not one reduced to 0 or 1.
VX_METHOD_NODATA(BoolProp, storeData) {
  VXWORD value = vxArg(args);
  if (value)
    object->flags |= PROP_BOOLVALUE;
  else
    object->flags &= static_cast<uint16_t>(~PROP_BOOLVALUE);
  VX_SEND_PARENT_HERE(errorSlot, implBoolProp, object, "storeData", value);
  return 0;
}

VX_METHOD_NODATA(BoolProp, fetchData) {
  VX_SEND_PARENT_HERE(errorSlot, implBoolProp, object, "fetchData");
  return (object->flags & PROP_BOOLVALUE) ? -1 : 0;
}

VX_METHOD_NODATA(BoolProp, fetchAsString) {
  std::strcpy(boolPropText, vxSendMeth(errorSlot, object, "fetchData") ? "True" : "False");
  return reinterpret_cast<VXWORD>(boolPropText);
}

// "true" or "1", "false" or "0", in any case; anything else is refused.
VX_METHOD_NODATA(BoolProp, storeFromString) {
  const char* text = textArg(args);
  if (!text) {
    raise(errorSlot, object, implBoolProp, VX_MSG_NULL_STRING);
    return -1;
  }
  bool isTrue = vxAsciiEqualNoCase(text, "true") || vxAsciiEqualNoCase(text, "1");
  if (!isTrue && !vxAsciiEqualNoCase(text, "false") && !vxAsciiEqualNoCase(text, "0")) {
    raise(errorSlot, object, implBoolProp, VX_MSG_INVALID_INPUT);
    return -1;
  }
  vxSendMeth(errorSlot, object, "storeData", isTrue ? 1 : 0);
  return 0;
}

VX_METHOD_NODATA(BoolProp, writeToStream) {
  const unsigned char record[3] = {
      static_cast<unsigned char>(object->flags), static_cast<unsigned char>(object->flags >> 8),
      static_cast<unsigned char>((object->flags & PROP_BOOLVALUE) ? '1' : '0')};
  writeBytes(errorSlot, objectArg(args), record, sizeof record);
  return 0;
}

// The flags word is restored, then the value stored (which fires "OnStore").
VX_METHOD_NODATA(BoolProp, readFromStream) {
  RecordReader reader(errorSlot, objectArg(args), object, implBoolProp);
  unsigned char record[3];
  if (!reader.bytes(record, sizeof record)) return -1;
  if (record[2] != '1' && record[2] != '0') {
    raise(errorSlot, object, implBoolProp, VX_MSG_INVALID_INPUT);
    return -1;
  }
  object->flags = withStoredFlags(object->flags, getLe16(record));
  vxSendMeth(errorSlot, object, "storeData", record[2] == '1' ? 1 : 0);
  return 0;
}

VX_METHOD_TABLE(boolPropMethods, {"fetchAsString", VX_METHOD_NODATA, 0},
                {"fetchData", VX_METHOD_NODATA, 0}, {"objInit", VX_METHOD_NODATA, 0},
                {"readFromStream", VX_METHOD_NODATA, 1}, {"storeData", VX_METHOD_NODATA, 1},
                {"storeFromString", VX_METHOD_NODATA, 1}, {"writeToStream", VX_METHOD_NODATA, 1});

VX_REGISTER(BoolProp) {
  return vx::registerClass(&implBoolProp, "BoolProp", "Property", 0, &boolPropMethods, nullptr);
}
