// BaseCollection: the abstract collection. Its storage methods are left to
// subclasses (each reports VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN here); iteration is written only in
// sends of them, so every subclass inherits it.
//
// Iteration takes the successor before it sends to an element, so an element
// may remove itself from the collection during the send.
#include <vexo/classdef.h>

#include "collections/report.h"
#include "platform/platform.h"

namespace {
using vexo::collections::pureVirtual;
using vexo::collections::raise;

ClassRecord* implBaseCollection = nullptr;

ObjectRecord* element(VXWORD word) { return reinterpret_cast<ObjectRecord*>(word); }
const char* text(VXWORD word) { return reinterpret_cast<const char*>(word); }

ObjectRecord* first(ObjectRecord** errorSlot, ObjectRecord* collection) {
  vxSendMeth(errorSlot, collection, "reset");
  return element(vxSendMeth(errorSlot, collection, "getCurrent"));
}

ObjectRecord* next(ObjectRecord** errorSlot, ObjectRecord* collection) {
  return element(vxSendMeth(errorSlot, collection, "getNext"));
}
}  // namespace

// ---- Storage, provided by subclasses -----------------------------------------

#define VX_PURE_VIRTUAL(meth)                                         \
  VX_METHOD_NODATA(BaseCollection, meth) {                            \
    return pureVirtual(errorSlot, object, implBaseCollection, #meth); \
  }

VX_PURE_VIRTUAL(addObject)
VX_PURE_VIRTUAL(deleteObject)
VX_PURE_VIRTUAL(getCount)
VX_PURE_VIRTUAL(getIndex)
VX_PURE_VIRTUAL(getObject)
VX_PURE_VIRTUAL(insertObject)
VX_PURE_VIRTUAL(isEmpty)
VX_PURE_VIRTUAL(ownsContents)
VX_PURE_VIRTUAL(setIndex)

#undef VX_PURE_VIRTUAL

// ---- Iteration ------------------------------------------------------------------

VX_METHOD_NODATA(BaseCollection, reset) {
  if (!vxSendMeth(errorSlot, object, "isEmpty")) vxSendMeth(errorSlot, object, "setIndex", 0);
  return static_cast<int16_t>(vxSendMeth(errorSlot, object, "getIndex"));
}

VX_METHOD_NODATA(BaseCollection, getFirst) { return vxSendMeth(errorSlot, object, "getObject", 0); }

VX_METHOD_NODATA(BaseCollection, getCurrent) {
  VXWORD index = vxSendMeth(errorSlot, object, "getIndex");
  return vxSendMeth(errorSlot, object, "getObject", static_cast<int16_t>(index));
}

// Past the last element setIndex refuses to advance (VX_MSG_INVALID_INDEX). With
// a slot, an error held there afterwards ends the walk, whether new or already there.
VX_METHOD_NODATA(BaseCollection, getNext) {
  auto index = static_cast<int16_t>(vxSendMeth(errorSlot, object, "getIndex"));
  VXWORD moved = vxSendMeth(errorSlot, object, "setIndex", static_cast<int16_t>(index + 1));
  if (static_cast<int16_t>(moved) == -1 || (errorSlot && *errorSlot)) return 0;
  return vxSendMeth(errorSlot, object, "getCurrent");
}

VX_METHOD_NODATA(BaseCollection, methToAll) {
  const char* method = text(vxArg(args));
  ArgList rest = vxArgRest(args);
  for (ObjectRecord* current = first(errorSlot, object); current;) {
    ObjectRecord* following = next(errorSlot, object);
    vxSendMethNA(errorSlot, current, method, &rest);
    current = following;
  }
  return 1;
}

VX_METHOD_NODATA(BaseCollection, methToAllQuery) {
  const char* method = text(vxArg(args));
  ArgList rest = vxArgRest(args);
  for (ObjectRecord* current = first(errorSlot, object); current;) {
    ObjectRecord* following = next(errorSlot, object);
    if (vxSendMethNA(errorSlot, current, method, &rest)) return reinterpret_cast<VXWORD>(current);
    current = following;
  }
  return 0;
}

// The target receives each element followed by the further arguments, in a
// list built here: on the stack when short, else on the heap.
VX_METHOD_NODATA(BaseCollection, iterate) {
  ObjectRecord* target = element(vxArg(args));
  const char* method = text(vxArg(args));
  ArgList rest = vxArgRest(args);
  VXWORD local[16];
  size_t size = size_t{rest.count} + 1;
  VXWORD* words = local;
  if (size > std::size(local)) {
    words = static_cast<VXWORD*>(vexo::platform::memAlloc(sizeof(VXWORD) * size));
    if (!words) {
      raise(errorSlot, object, implBaseCollection, VX_MSG_OUT_OF_MEMORY);
      return 0;
    }
  }
  for (uint32_t i = 0; i < rest.count; ++i) words[i + 1] = rest.words[i];
  for (ObjectRecord* current = first(errorSlot, object); current;) {
    ObjectRecord* following = next(errorSlot, object);
    words[0] = reinterpret_cast<VXWORD>(current);
    ArgList list = {words, static_cast<uint32_t>(size), 0};
    vxSendMethNA(errorSlot, target, method, &list);
    current = following;
  }
  if (words != local) vexo::platform::memFree(words);
  return 1;
}

// Deletes and removes every element still held (a subclass that does not own
// its elements empties itself first). The loop asks isEmpty rather than
// stopping at the first null element, so null references are removed too and
// no VX_MSG_EMPTY_COLLECTION is left behind; it stops if a removal makes no progress.
VX_METHOD_NODATA(BaseCollection, objTerm) {
  vxSendMeth(errorSlot, object, "reset");
  while (!vxSendMeth(errorSlot, object, "isEmpty")) {
    VXWORD before = vxSendMeth(errorSlot, object, "getCount");
    ObjectRecord* victim = element(vxSendMeth(errorSlot, object, "getFirst"));
    if (victim) vxDelObject(errorSlot, victim);
    vxSendMeth(errorSlot, object, "deleteObject", victim);
    if (vxSendMeth(errorSlot, object, "getCount") >= before) break;
  }
  return vxSendParentMeth(errorSlot, implBaseCollection, object, "objTerm");
}

VX_METHOD_TABLE(baseCollectionMethods, {"addObject", VX_METHOD_NODATA, 1},
                {"deleteObject", VX_METHOD_NODATA, 1}, {"getCount", VX_METHOD_NODATA, 0},
                {"getCurrent", VX_METHOD_NODATA, 0}, {"getFirst", VX_METHOD_NODATA, 0},
                {"getIndex", VX_METHOD_NODATA, 0}, {"getNext", VX_METHOD_NODATA, 0},
                {"getObject", VX_METHOD_NODATA, 1}, {"insertObject", VX_METHOD_NODATA, 2},
                {"isEmpty", VX_METHOD_NODATA, 0}, {"iterate", VX_METHOD_NODATA, 2},
                {"methToAll", VX_METHOD_NODATA, 1}, {"methToAllQuery", VX_METHOD_NODATA, 1},
                {"objTerm", VX_METHOD_NODATA, 0}, {"ownsContents", VX_METHOD_NODATA, 0},
                {"reset", VX_METHOD_NODATA, 0}, {"setIndex", VX_METHOD_NODATA, 1});

VX_REGISTER(BaseCollection) {
  return vx::registerClass(&implBaseCollection, "BaseCollection", "Object", 0,
                           &baseCollectionMethods, nullptr);
}
