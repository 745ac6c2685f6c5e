// VXSAMPLE.DLL: an example class library, loaded by the kernel on first use
// of one of its classes through the class location table.
//
//   SampleShape  (Object)       a labelled shape; `area` is left to subclasses
//   SampleRect   (SampleShape)  a rectangle of a width and a height
//
// It uses only the kernel's exported functions, as a library of another
// vendor would: heap strings through utilSetString, failures as errors sent
// to the object.
#include <cstdio>

#include <vexo/classdef.h>

namespace {
struct SampleShapeSlice {
  char* label;
};

struct SampleRectSlice {
  VXWORD width;
  VXWORD height;
};

ClassRecord* implSampleShape = nullptr;
ClassRecord* implSampleRect = nullptr;

// Live shapes of every class of the library.
VXWORD shapeCount = 0;

// Text of `describe`, valid until the next call.
char description[128];

const char* stringArg(ArgList* args) { return reinterpret_cast<const char*>(vxArg(args)); }
}  // namespace

// ---- SampleShape ----------------------------------------------------------

// objInit(label): a null label means "".
VX_METHOD(SampleShape, objInit, SampleShapeSlice) {
  const char* label = stringArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implSampleShape, object, "objInit", &rest);
  if (!utilSetString(&self->label, label ? label : "")) {
    vxSendMeth(errorSlot, object, "error", "SampleShape", VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  ++shapeCount;
  return 1;
}

VX_METHOD(SampleShape, objTerm, SampleShapeSlice) {
  if (self->label) --shapeCount;
  utilSetString(&self->label, nullptr);
  return vxSendParentMeth(errorSlot, implSampleShape, object, "objTerm");
}

VX_METHOD(SampleShape, getLabel, SampleShapeSlice) {
  return reinterpret_cast<VXWORD>(self->label ? self->label : "");
}

VX_METHOD(SampleShape, area, SampleShapeSlice) {
  vxSendMeth(errorSlot, object, "error", "SampleShape", VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN,
             object->cls->name, "area");
  return -1;
}

// "label: area N", or "label: no area" when the class has none.
VX_METHOD(SampleShape, describe, SampleShapeSlice) {
  ObjectRecord* failure = nullptr;
  VXWORD area = vxSendMeth(&failure, object, "area");
  if (failure) {
    vxDelObject(nullptr, failure);
    std::snprintf(description, sizeof description, "%s: no area", self->label ? self->label : "");
  } else {
    std::snprintf(description, sizeof description, "%s: area %ld", self->label ? self->label : "",
                  static_cast<long>(area));
  }
  return reinterpret_cast<VXWORD>(description);
}

VX_CLASS_METHOD(SampleShape, getCount) { return shapeCount; }

VX_METHOD_TABLE(sampleShapeMethods, {"area", 0, 0}, {"describe", 0, 0}, {"getLabel", 0, 0},
                {"objInit", 0, 1}, {"objTerm", 0, 0});
VX_METHOD_TABLE(sampleShapeClassMethods, {"getCount", 0, 0});

VX_REGISTER(SampleShape) {
  return vx::registerClass(&implSampleShape, "SampleShape", "Object", sizeof(SampleShapeSlice),
                           &sampleShapeMethods, &sampleShapeClassMethods);
}

// ---- SampleRect -----------------------------------------------------------

// objInit(width, height, label): negative sides are refused with VX_MSG_OUT_OF_RANGE.
VX_METHOD(SampleRect, objInit, SampleRectSlice) {
  VXWORD width = vxArg(args);
  VXWORD height = vxArg(args);
  ArgList rest = vxArgRest(args);
  VXWORD result = vxSendParentMethNA(errorSlot, implSampleRect, object, "objInit", &rest);
  if (width < 0 || height < 0) {
    vxSendMeth(errorSlot, object, "error", "SampleRect", VX_MSG_OUT_OF_RANGE);
    width = height = 0;
  }
  self->width = width;
  self->height = height;
  return result;
}

VX_METHOD(SampleRect, area, SampleRectSlice) { return self->width * self->height; }

VX_METHOD(SampleRect, setSize, SampleRectSlice) {
  VXWORD width = vxArg(args);
  VXWORD height = vxArg(args);
  if (width < 0 || height < 0) {
    vxSendMeth(errorSlot, object, "error", "SampleRect", VX_MSG_OUT_OF_RANGE);
    return 0;
  }
  self->width = width;
  self->height = height;
  return 1;
}

VX_METHOD_TABLE(sampleRectMethods, {"area", 0, 0}, {"objInit", 0, 3}, {"setSize", 0, 2});

VX_REGISTER(SampleRect) {
  return vx::registerClass(&implSampleRect, "SampleRect", "SampleShape", sizeof(SampleRectSlice),
                           &sampleRectMethods, nullptr);
}
