// RegProp: a rectangle (left, top, right, bottom) with the owner's 32-bit
// item datum; RegListProp: a property collection that admits only regions.
//
// Edges, sizes and offsets are computed in 64 bits: a derived edge that
// would leave the 32-bit range is saturated to it, and widths and heights
// are exact (a word wider than 32 bits when the edges lie further apart).
// A rectangle stored with its edges swapped stays as it is; comparisons
// normalise copies.
//
// RegProp persists through the common property record: the flags word, the
// four edges and the item datum (20 bytes). RegListProp persists as the
// collection it is.
#include <vexo/classdef.h>

#include "kernel/sites.h"
#include "properties/geometry.h"
#include "properties/property.h"

namespace {
using namespace vexo::properties;

// Each RegProp object holds one of these, sized by the registration at the end of the class. The
// datum is the owner's: nothing here interprets or releases it.
struct RegPropSlice {
  VxRect rect;
  int32_t itemData;
};
// Four 4-byte edges and the 4-byte datum make 20. Widening a field or adding one stops the build
// here instead of silently changing the record.
static_assert(sizeof(RegPropSlice) == 20, "the common record carries the 32-bit layout");

ClassRecord* implRegProp = nullptr;
ClassRecord* implRegListProp = nullptr;
VxRect regListBounds;  // the class-wide result of RegListProp getBounds

// Takes the next argument off the list, so calls must follow the parameter order.
const VxRect* rectArg(ArgList* args) { return reinterpret_cast<const VxRect*>(vxArg(args)); }

// False after VX_MSG_INVALID_INPUT for a null rectangle.
bool present(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
             const void* pointer) {
  if (pointer) return true;
  raise(errorSlot, object, implClass, VX_MSG_INVALID_INPUT);
  return false;
}

// A derived setter's store: the new rectangle through storeData, so that
// "OnStore" fires with it.
VXWORD storeRect(ObjectRecord** errorSlot, ObjectRecord* object, int64_t left, int64_t top,
                 int64_t right, int64_t bottom) {
  // Each edge saturates by itself, so a rectangle pushed against the limit shrinks. Moving one of
  // width 100 to left 2147483600 gives right 2147483700, stored as 2147483647, which leaves a
  // width of 47.
  VxRect rect{saturate32(left), saturate32(top), saturate32(right), saturate32(bottom)};
  // The address of a local is enough, because RegProp's storeData copies the rectangle before it
  // returns. Its result is dropped: the derived setters return 0.
  vxSendMeth(errorSlot, object, "storeData", &rect);
  return 0;
}

// The rectangle as fetchData gives it (after "OnFetch"); zeros for none.
VxRect fetched(ObjectRecord** errorSlot, ObjectRecord* object) {
  // Sending the message, instead of reading the slice, lets list code use this on any region
  // object. The result is copied out because the pointer leads to live data.
  auto* rect = reinterpret_cast<const VxRect*>(vxSendMeth(errorSlot, object, "fetchData"));
  return rect ? *rect : VxRect{};
}

bool isA(ObjectRecord** errorSlot, ObjectRecord* object, const char* cls) {
  return vxSendMeth(errorSlot, object, "isA", cls) != 0;
}
}  // namespace

// ---- RegProp ----

VX_METHOD(RegProp, objInit, RegPropSlice) {
  // The parent sets up its part first, then the slice starts as an all-zero rectangle with datum
  // 0.
  vxSendParentMethNA(errorSlot, implRegProp, object, "objInit", args);
  *self = RegPropSlice{};
  return 0;
}

VX_METHOD(RegProp, objTerm, RegPropSlice) {
  self->rect = VxRect{};
  return vxSendParentMeth(errorSlot, implRegProp, object, "objTerm");
}

VX_METHOD(RegProp, storeData, RegPropSlice) {
  const VxRect* rect = rectArg(args);
  if (!present(errorSlot, object, implRegProp, rect)) return 0;
  self->rect = *rect;
  VX_SEND_PARENT_HERE(errorSlot, implRegProp, object, "storeData", rect);
  return 1;
}

VX_METHOD(RegProp, fetchData, RegPropSlice) {
  VX_SEND_PARENT_HERE(errorSlot, implRegProp, object, "fetchData");
  return reinterpret_cast<VXWORD>(&self->rect);
}

VX_METHOD(RegProp, setpvItemData, RegPropSlice) {
  // Only the low 32 bits are kept, so a pointer wider than that does not survive the round trip.
  // No store notification is sent from here.
  self->itemData = static_cast<int32_t>(vxArg(args));
  return 0;
}

VX_METHOD(RegProp, getpvItemData, RegPropSlice) { return self->itemData; }

// ---- Derived setters ----

#define REGION_SETTER(meth, left, top, right, bottom)               \
  VX_METHOD(RegProp, meth, RegPropSlice) {                          \
    const VxRect r = self->rect;                                    \
    int64_t a = static_cast<int32_t>(vxArg(args));                  \
    [[maybe_unused]] int64_t b = static_cast<int32_t>(vxArg(args)); \
    return storeRect(errorSlot, object, left, top, right, bottom);  \
  }

// The setters start from the slice, not from fetchData. From (10, 20, 40, 60), moveRegion(100,
// 200) stores (100, 200, 130, 240) and keeps the size, while setX(0) moves only the left edge and
// widens 30 to 40. The int64_t casts widen before subtracting, since the difference of two 32-bit
// edges can overflow.
REGION_SETTER(moveRegion, a, b, a + (int64_t{r.right} - r.left), b + (int64_t{r.bottom} - r.top))
REGION_SETTER(sizeRegion, r.left, r.top, r.left + a, r.top + b)
REGION_SETTER(shiftRegion, r.left + a, r.top + b, r.right + a, r.bottom + b)
REGION_SETTER(setWidth, r.left, r.top, r.left + a, r.bottom)
REGION_SETTER(setHeight, r.left, r.top, r.right, r.top + a)
REGION_SETTER(setX, a, r.top, r.right, r.bottom)
REGION_SETTER(setLeft, a, r.top, r.right, r.bottom)
REGION_SETTER(setY, r.left, a, r.right, r.bottom)
REGION_SETTER(setTop, r.left, a, r.right, r.bottom)
REGION_SETTER(setRight, r.left, r.top, a, r.bottom)
REGION_SETTER(setBottom, r.left, r.top, r.right, a)
REGION_SETTER(addLeft, r.left + a, r.top, r.right, r.bottom)
REGION_SETTER(addTop, r.left, r.top + a, r.right, r.bottom)
REGION_SETTER(addRight, r.left, r.top, r.right + a, r.bottom)
REGION_SETTER(addBottom, r.left, r.top, r.right, r.bottom + a)

VX_METHOD(RegProp, setRegion, RegPropSlice) {
  // Separate statements fix the order in which the arguments are read. setRegion(10, 20, 30, 40)
  // stores (10, 20, 40, 60); a negative width or height stores swapped edges.
  int64_t x = static_cast<int32_t>(vxArg(args));
  int64_t y = static_cast<int32_t>(vxArg(args));
  int64_t width = static_cast<int32_t>(vxArg(args));
  int64_t height = static_cast<int32_t>(vxArg(args));
  return storeRect(errorSlot, object, x, y, x + width, y + height);
}

// ---- Getters, through fetchData ----

VX_METHOD(RegProp, getLeft, RegPropSlice) { return fetched(errorSlot, object).left; }
// Each getter sends its own fetchData. To read several edges from a single fetch, call fetchData
// once.
VX_METHOD(RegProp, getX, RegPropSlice) { return fetched(errorSlot, object).left; }
VX_METHOD(RegProp, getTop, RegPropSlice) { return fetched(errorSlot, object).top; }
VX_METHOD(RegProp, getY, RegPropSlice) { return fetched(errorSlot, object).top; }
VX_METHOD(RegProp, getRight, RegPropSlice) { return fetched(errorSlot, object).right; }
VX_METHOD(RegProp, getBottom, RegPropSlice) { return fetched(errorSlot, object).bottom; }

VX_METHOD(RegProp, getWidth, RegPropSlice) {
  VxRect r = fetched(errorSlot, object);
  // The result is signed: left 40 and right 10 give -30.
  return static_cast<VXWORD>(int64_t{r.right} - r.left);
}

VX_METHOD(RegProp, getHeight, RegPropSlice) {
  VxRect r = fetched(errorSlot, object);
  return static_cast<VXWORD>(int64_t{r.bottom} - r.top);
}

// ---- Tests and utilities ----

VX_METHOD(RegProp, hitTest, RegPropSlice) {
  auto x = static_cast<int32_t>(vxArg(args));
  auto y = static_cast<int32_t>(vxArg(args));
  // A hit returns the object itself, not 1, so that the list's hitTest can pass the region
  // straight on.
  return contains(self->rect, x, y) ? reinterpret_cast<VXWORD>(object) : 0;
}

// An empty stored rectangle (in the Win32 sense) meets nothing; others meet
// a rectangle they overlap or touch.
VX_METHOD(RegProp, hitTestRect, RegPropSlice) {
  const VxRect* other = rectArg(args);
  const VxRect& r = self->rect;
  // This comes before the null check, so an empty or swapped stored rectangle returns 0 without an
  // error even for a null argument.
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  if (!present(errorSlot, object, implRegProp, other)) return 0;
  VxRect a = normalized(r), b = normalized(*other);
  // The comparisons include equality, so a right edge at 10 meets a left edge at 10.
  bool meet = a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
  return meet ? reinterpret_cast<VXWORD>(object) : 0;
}

VX_METHOD(RegProp, normalizeRect, RegPropSlice) {
  const VxRect* source = rectArg(args);
  auto* destination = reinterpret_cast<VxRect*>(vxArg(args));
  if (!source || !destination) {
    raise(errorSlot, object, implRegProp, VX_MSG_INVALID_INPUT);
    return 0;
  }
  *destination = normalized(*source);
  return 1;
}

VX_METHOD(RegProp, validateRectSum, RegPropSlice) {
  const VxRect* rect = rectArg(args);
  if (!present(errorSlot, object, implRegProp, rect)) return 0;
  int64_t across = int64_t{rect->left} + rect->right;
  int64_t down = int64_t{rect->top} + rect->bottom;
  across = across < 0 ? -across : across;
  down = down < 0 ? -down : down;
  // The combined limit is the strictest. (10000, 0, 10000, 12767) gives 20000 and 12767, each
  // below 32767, but their sum equals it and the result is 0. Opposite signs cancel: -50000 and
  // 50000 add up to 0.
  return across < 32767 && down < 32767 && across + down < 32767 ? 1 : 0;
}

VX_METHOD_TABLE(regPropMethods, {"addBottom", 0, 1}, {"addLeft", 0, 1}, {"addRight", 0, 1},
                {"addTop", 0, 1}, {"fetchData", 0, 0}, {"getBottom", 0, 0}, {"getHeight", 0, 0},
                {"getLeft", 0, 0}, {"getRight", 0, 0}, {"getTop", 0, 0}, {"getWidth", 0, 0},
                {"getX", 0, 0}, {"getY", 0, 0}, {"getpvItemData", 0, 0}, {"hitTest", 0, 2},
                {"hitTestRect", 0, 1}, {"moveRegion", 0, 2}, {"normalizeRect", 0, 2},
                {"objInit", 0, 0}, {"objTerm", 0, 0}, {"setBottom", 0, 1}, {"setHeight", 0, 1},
                {"setLeft", 0, 1}, {"setRegion", 0, 4}, {"setRight", 0, 1}, {"setTop", 0, 1},
                {"setWidth", 0, 1}, {"setX", 0, 1}, {"setY", 0, 1}, {"setpvItemData", 0, 1},
                {"shiftRegion", 0, 2}, {"sizeRegion", 0, 2}, {"storeData", 0, 1},
                {"validateRectSum", 0, 1});

VX_REGISTER(RegProp) {
  return vx::registerClass(&implRegProp, "RegProp", "Property", sizeof(RegPropSlice),
                           &regPropMethods, nullptr);
}

// ---- RegListProp ----

VX_METHOD_NODATA(RegListProp, addProperty) {
  ObjectRecord* property = objectArg(args);
  if (!present(errorSlot, object, implRegListProp, property)) return 0;
  if (!isA(errorSlot, property, "RegProp")) {
    raise(errorSlot, object, implRegListProp, VX_MSG_ILLEGAL_TYPE);
    return -1;
  }
  vxSendParentMeth(errorSlot, implRegListProp, object, "addProperty", property);
  return 0;
}

VX_METHOD_NODATA(RegListProp, hitTest) {
  int32_t x = short16(vxArg(args));
  int32_t y = short16(vxArg(args));
  // The count is taken once, before the loop. Where regions overlap, the lowest index wins.
  for (VXWORD i = 0, n = vxSendMeth(errorSlot, object, "getPropCount"); i < n; ++i) {
    VXWORD hit = vxSendMeth(errorSlot, objectWord(vxSendMeth(errorSlot, object, "getProperty", i)),
                            "hitTest", x, y);
    if (hit) return hit;
  }
  return 0;
}

// The stored edges, not normalised.
VX_METHOD_NODATA(RegListProp, getBounds) {
  VxRect bounds = emptyBounds();
  for (VXWORD i = 0, n = vxSendMeth(errorSlot, object, "getPropCount"); i < n; ++i) {
    VxRect r = fetched(errorSlot, objectWord(vxSendMeth(errorSlot, object, "getProperty", i)));
    // Regions (0, 0, 10, 10) and (5, -5, 20, 8) together give (0, -5, 20, 10). A swapped region
    // (40, 0, 10, 5) offers 40 as left and 10 as right. With no regions, the starting value is the
    // result.
    bounds = VxRect{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                    std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
  }
  // The shared rectangle is written only after the last fetch, so a getBounds run by a fetch
  // handler cannot disturb the sum in progress.
  regListBounds = bounds;
  return reinterpret_cast<VXWORD>(&regListBounds);
}

VX_METHOD_TABLE(regListPropMethods, {"addProperty", VX_METHOD_NODATA, 1},
                {"getBounds", VX_METHOD_NODATA, 0}, {"hitTest", VX_METHOD_NODATA, 2});

// The slice size is 0 because the list keeps no data of its own: the members live in the parent
// collection and are reached by messages.
VX_REGISTER(RegListProp) {
  return vx::registerClass(&implRegListProp, "RegListProp", "CollectProp", 0, &regListPropMethods,
                           nullptr);
}
