// TEMPORARY: a minimal VEXOErr so that the error codes these tests assert can
// be read (getCode) before the real error classes exist. Found before the
// kernel library's classes because it lives in the test program. Delete this
// file once the real error objects are in.
//
// Errors stack like the real ones (the error already in the slot becomes the
// new one's older neighbour), and every error still alive when the classes
// close is deleted then, as the real error list is collected at shutdown.
#include <cstring>

#include <vexo/classdef.h>

namespace {
struct StandInErrorSlice {
  int32_t code;
  ObjectRecord* older; // next older error of the same stack
  ObjectRecord* listNext;
  ObjectRecord* listPrev;
  char detail[64]; // the first string value of a 3488 ("GetLastError returned %ld")
};

ClassRecord* implStandInError = nullptr;
ObjectRecord* newest = nullptr; // every live error, newest first

StandInErrorSlice* sliceOf(ObjectRecord* error) {
  return reinterpret_cast<StandInErrorSlice*>(static_cast<char*>(error->data) +
                                              implStandInError->instanceOffset);
}
} // namespace

VX_METHOD(VEXOErr, objInit, StandInErrorSlice) {
  vxArg(args); // source
  self->code = static_cast<int32_t>(vxArg(args));
  auto* values = reinterpret_cast<ArgList*>(vxArg(args));
  if (self->code == 3488 && values && values->count > 0 && values->words[0])
    std::strncpy(self->detail, reinterpret_cast<const char*>(values->words[0]),
                 sizeof self->detail - 1);
  self->older = errorSlot ? *errorSlot : nullptr;
  self->listNext = newest;
  if (newest) sliceOf(newest)->listPrev = object;
  newest = object;
  return 0;
}

VX_METHOD(VEXOErr, objTerm, StandInErrorSlice) {
  if (self->listPrev)
    sliceOf(self->listPrev)->listNext = self->listNext;
  else
    newest = self->listNext;
  if (self->listNext) sliceOf(self->listNext)->listPrev = self->listPrev;
  for (ObjectRecord* error = newest; error; error = sliceOf(error)->listNext)
    if (sliceOf(error)->older == object) sliceOf(error)->older = nullptr;
  return vxSendParentMeth(errorSlot, implStandInError, object, "objTerm");
}

VX_METHOD(VEXOErr, getCode, StandInErrorSlice) { return self->code; }
VX_METHOD(VEXOErr, getMessage, StandInErrorSlice) { return reinterpret_cast<VXWORD>(self->detail); }
VX_METHOD(VEXOErr, getNextESObj, StandInErrorSlice) {
  return reinterpret_cast<VXWORD>(self->older);
}

VX_CLASS_METHOD(VEXOErr, classTerm) {
  while (newest) vxDelObject(nullptr, newest);
  return 0;
}

VX_METHOD_TABLE(standInErrorMethods,
                {"getCode", 0, 0},
                {"getMessage", 0, 0},
                {"getNextESObj", 0, 0},
                {"objInit", 0, 3},
                {"objTerm", 0, 0});
VX_METHOD_TABLE(standInErrorClassMethods, {"classTerm", 0, 0});

VX_REGISTER(VEXOErr) {
  return vx::registerClass(&implStandInError, "VEXOErr", "Object", sizeof(StandInErrorSlice),
                           &standInErrorMethods, &standInErrorClassMethods);
}
