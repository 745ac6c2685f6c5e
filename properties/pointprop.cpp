// PointProp: a point (x, y) with the owner's 32-bit extra datum;
// PointCollection: a plain collection that admits only points.
//
// The coordinates that methods take as scalars are 16-bit (the low 16 bits
// of each argument, sign-extended); a shift that would leave the 32-bit
// range saturates to it.
//
// PointProp persists through the common property record: the flags word, x,
// y and the extra datum (12 bytes).
#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "properties/geometry.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;

// Field order is record order: the common record copies this slice as consecutive 32-bit words, so
// moving or inserting a field changes how stored streams read back.
struct PointPropSlice {
  VxPoint point;
  int32_t exData;
};
static_assert(sizeof(PointPropSlice) == 12, "the common record carries the 32-bit layout");

ClassRecord* implPointProp = nullptr;
ClassRecord* implPointCollection = nullptr;
VxRect pointBounds;  // the class-wide result of PointCollection getBounds

// Takes 64-bit coordinates so that a sum can pass the 32-bit range before it is cut back. It sends
// storeData instead of writing the slice, so overrides and "OnStore" run for each setter.
VXWORD storePoint(ObjectRecord** errorSlot, ObjectRecord* object, int64_t x, int64_t y) {
  VxPoint point{saturate32(x), saturate32(y)};
  vxSendMeth(errorSlot, object, "storeData", &point);
  return 0;
}

// The point as fetchData gives it (after "OnFetch"); null for none.
const VxPoint* fetched(ObjectRecord** errorSlot, ObjectRecord* object) {
  return reinterpret_cast<const VxPoint*>(vxSendMeth(errorSlot, object, "fetchData"));
}

bool nullRaised(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
                const void* pointer) {
  if (pointer) return false;
  raise(errorSlot, object, implClass, VX_MSG_INVALID_INPUT);
  return true;
}

// A null slot counts as not clear, so addObject and shiftPoints answer 0 to a caller that passes
// none, even when their work was done.
bool slotClear(ObjectRecord** errorSlot) { return errorSlot && !*errorSlot; }

// The first point of the collection for which `method` with `args` answers
// non-zero, or 0.
VXWORD firstHit(ObjectRecord** errorSlot, ObjectRecord* collection, const char* method,
                ArgList* args) {
  for (VXWORD i = 0, n = vxSendMeth(errorSlot, collection, "getCount"); i < n; ++i) {
    ObjectRecord* point = objectWord(vxSendMeth(errorSlot, collection, "getObject", i));
    ArgList again = args ? ArgList{args->words, args->count, 0} : ArgList{};
    if (vxSendMethNA(errorSlot, point, method, &again)) return reinterpret_cast<VXWORD>(point);
  }
  return 0;
}
}  // namespace

// ---- PointProp ----

VX_METHOD(PointProp, objInit, PointPropSlice) {
  // The first two arguments belong to the point; what is left (owner, name, id, flags) goes on to
  // Property.
  int32_t x = short16(vxArg(args));
  int32_t y = short16(vxArg(args));
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implPointProp, object, "objInit", &rest);
  *self = PointPropSlice{{x, y}, 0};
  return 0;
}

// The slice is zeroed before the parent fires "OnTerm", so a handler that reads the point there
// finds (0, 0) and extra datum 0.
VX_METHOD(PointProp, objTerm, PointPropSlice) {
  *self = PointPropSlice{};
  return vxSendParentMeth(errorSlot, implPointProp, object, "objTerm");
}

VX_METHOD(PointProp, storeData, PointPropSlice) {
  auto* point = reinterpret_cast<const VxPoint*>(vxArg(args));
  if (nullRaised(errorSlot, object, implPointProp, point)) return 0;
  self->point = *point;
  VX_SEND_PARENT_HERE(errorSlot, implPointProp, object, "storeData", point);
  return 0;
}

VX_METHOD(PointProp, fetchData, PointPropSlice) {
  VX_SEND_PARENT_HERE(errorSlot, implPointProp, object, "fetchData");
  return reinterpret_cast<VXWORD>(&self->point);
}

VX_METHOD(PointProp, setXY, PointPropSlice) {
  // x is read in its own statement because C++ leaves the order in which call arguments are
  // evaluated open, and both reads advance the same list.
  int32_t x = short16(vxArg(args));
  return storePoint(errorSlot, object, x, short16(vxArg(args)));
}

// The other coordinate is taken from the slice with its full 32 bits and without an "OnFetch".
VX_METHOD(PointProp, setX, PointPropSlice) {
  return storePoint(errorSlot, object, short16(vxArg(args)), self->point.y);
}

VX_METHOD(PointProp, setY, PointPropSlice) {
  return storePoint(errorSlot, object, self->point.x, short16(vxArg(args)));
}

// Both axes move in one store, hence one "OnStore". An x of 2147483640 shifted by 10 gives
// 2147483650, which is stored as 2147483647.
VX_METHOD(PointProp, shiftPoint, PointPropSlice) {
  int64_t dx = short16(vxArg(args));
  int64_t dy = short16(vxArg(args));
  storePoint(errorSlot, object, self->point.x + dx, self->point.y + dy);
  return 1;
}

VX_METHOD(PointProp, getX, PointPropSlice) {
  const VxPoint* point = fetched(errorSlot, object);
  return point ? point->x : 0;
}

VX_METHOD(PointProp, getY, PointPropSlice) {
  const VxPoint* point = fetched(errorSlot, object);
  return point ? point->y : 0;
}

// Written straight to the slice, so no "OnStore" is fired.
VX_METHOD(PointProp, setExData, PointPropSlice) {
  self->exData = static_cast<int32_t>(vxArg(args));
  return 0;
}

VX_METHOD(PointProp, getExData, PointPropSlice) { return self->exData; }

// Exact match against the slice, without "OnFetch". A point shifted to x = 40000 cannot be hit
// here, since an argument of 40000 reads as -25536; hitTestPoint compares all 32 bits.
VX_METHOD(PointProp, hitTest, PointPropSlice) {
  int32_t x = short16(vxArg(args));
  int32_t y = short16(vxArg(args));
  return x == self->point.x && y == self->point.y ? 1 : 0;
}

VX_METHOD(PointProp, hitTestPoint, PointPropSlice) {
  auto* point = reinterpret_cast<const VxPoint*>(vxArg(args));
  if (nullRaised(errorSlot, object, implPointProp, point)) return 0;
  return point->x == self->point.x && point->y == self->point.y ? 1 : 0;
}

VX_METHOD(PointProp, hitTestRect, PointPropSlice) {
  auto* rect = reinterpret_cast<const VxRect*>(vxArg(args));
  if (nullRaised(errorSlot, object, implPointProp, rect)) return 0;
  return contains(*rect, self->point.x, self->point.y) ? 1 : 0;
}

VX_METHOD_TABLE(pointPropMethods, {"fetchData", 0, 0}, {"getExData", 0, 0}, {"getX", 0, 0},
                {"getY", 0, 0}, {"hitTest", 0, 2}, {"hitTestPoint", 0, 1}, {"hitTestRect", 0, 1},
                {"objInit", 0, 2}, {"objTerm", 0, 0}, {"setExData", 0, 1}, {"setX", 0, 1},
                {"setXY", 0, 2}, {"setY", 0, 1}, {"shiftPoint", 0, 2}, {"storeData", 0, 1});

VX_REGISTER(PointProp) {
  return vx::registerClass(&implPointProp, "PointProp", "Property", sizeof(PointPropSlice),
                           &pointPropMethods, nullptr);
}

// ---- PointCollection ----

VX_METHOD_NODATA(PointCollection, addObject) {
  ObjectRecord* point = objectArg(args);
  if (nullRaised(errorSlot, object, implPointCollection, point)) return 0;
  if (!vxSendMeth(errorSlot, point, "isA", "PointProp")) {
    raise(errorSlot, object, implPointCollection, VX_MSG_ILLEGAL_TYPE);
    return 0;
  }
  vxSendParentMeth(errorSlot, implPointCollection, object, "addObject", point);
  return slotClear(errorSlot) ? 1 : 0;
}

// The result lies in one static rectangle that the next getBounds on any PointCollection
// overwrites, so callers must copy what they keep. An empty collection yields emptyBounds() as it
// is.
VX_METHOD_NODATA(PointCollection, getBounds) {
  VxRect bounds = emptyBounds();
  for (VXWORD i = 0, n = vxSendMeth(errorSlot, object, "getCount"); i < n; ++i) {
    const VxPoint* p =
        fetched(errorSlot, objectWord(vxSendMeth(errorSlot, object, "getObject", i)));
    if (!p) continue;
    // Right and bottom are the largest coordinates themselves, not one past them: bounds of 2, 1,
    // 7, 5 (left, top, right, bottom) joined with point (9, 3) become 2, 1, 9, 5.
    bounds = VxRect{std::min(bounds.left, p->x), std::min(bounds.top, p->y),
                    std::max(bounds.right, p->x), std::max(bounds.bottom, p->y)};
  }
  // Published only after the loop, because an "OnFetch" handler may itself call getBounds and
  // overwrite the static.
  pointBounds = bounds;
  return reinterpret_cast<VXWORD>(&pointBounds);
}

// shiftPoint keeps the low 16 bits of each amount, so 70000 moves the points by 4464. An error
// does not stop the loop or undo earlier shifts; it only turns the answer into 0.
VX_METHOD_NODATA(PointCollection, shiftPoints) {
  auto* by = reinterpret_cast<const VxPoint*>(vxArg(args));
  if (nullRaised(errorSlot, object, implPointCollection, by)) return 0;
  for (VXWORD i = 0, n = vxSendMeth(errorSlot, object, "getCount"); i < n; ++i)
    vxSendMeth(errorSlot, objectWord(vxSendMeth(errorSlot, object, "getObject", i)), "shiftPoint",
               VXWORD{by->x}, VXWORD{by->y});
  return slotClear(errorSlot) ? 1 : 0;
}

VX_METHOD_NODATA(PointCollection, hitTest) { return firstHit(errorSlot, object, "hitTest", args); }

VX_METHOD_NODATA(PointCollection, hitTestPoint) {
  // Checked here so that a null raises once, on the collection, and does so even when there are no
  // points.
  if (nullRaised(errorSlot, object, implPointCollection, reinterpret_cast<void*>(vxArg(args))))
    return 0;
  return firstHit(errorSlot, object, "hitTestPoint", args);
}

VX_METHOD_NODATA(PointCollection, hitTestRect) {
  if (nullRaised(errorSlot, object, implPointCollection, reinterpret_cast<void*>(vxArg(args))))
    return 0;
  return firstHit(errorSlot, object, "hitTestRect", args);
}

VX_METHOD_TABLE(pointCollectionMethods, {"addObject", VX_METHOD_NODATA, 1},
                {"getBounds", VX_METHOD_NODATA, 0}, {"hitTest", VX_METHOD_NODATA, 2},
                {"hitTestPoint", VX_METHOD_NODATA, 1}, {"hitTestRect", VX_METHOD_NODATA, 1},
                {"shiftPoints", VX_METHOD_NODATA, 1});

VX_REGISTER(PointCollection) {
  // Instance size 0: the class has no slice of its own, which is why its methods are declared
  // without data.
  return vx::registerClass(&implPointCollection, "PointCollection", "Collection", 0,
                           &pointCollectionMethods, nullptr);
}
