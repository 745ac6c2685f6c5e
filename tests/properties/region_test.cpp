// RegProp, RegListProp, PointProp and PointCollection: derived edges,
// normalisation in hit tests, arithmetic at the ends of the 32-bit range,
// the lists' type checks and bounds, and the records.
#include <climits>

#include "properties/props_support.h"

// Where a lookup of VxRect's operators finds them.
static bool operator==(const VxRect& a, const VxRect& b) {
  // Compares the raw edges without normalising, so {10, 20, 40, 60} and {40, 60, 10, 20} count as
  // different. The tests rely on this to see whether a method reordered the stored edges.
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
[[maybe_unused]] static std::ostream& operator<<(std::ostream& out, const VxRect& r) {
  return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace vexo::test {
namespace {

class Regions : public PropsTest {
 protected:
  // Creates the property through `prop`, so the fixture deletes it, and then stores the rectangle
  // by address. `rect` ends with this call, so later reads depend on storeData having taken the
  // values and not the pointer.
  ObjectRecord* region(VxRect rect) {
    ObjectRecord* p = prop("RegProp", "Zoom");
    send(p, "storeData", &rect);
    return p;
  }
  // fetchData answers an address; copying the rectangle out here keeps the result independent of
  // later stores.
  VxRect rectOf(ObjectRecord* p) { return *reinterpret_cast<VxRect*>(send(p, "fetchData")); }
};

// The OnStore watcher is attached after the first store, so the count at the end covers only the
// sends made in this test.
TEST_F(Regions, DerivedSettersStoreThroughStoreData) {
  ObjectRecord* p = region({});
  watch(p, "OnStore");
  // The last two arguments are width and height, not edges: right becomes 10 + 30 = 40 and bottom
  // 20 + 40 = 60. moveRegion then keeps that size while it replaces the origin.
  send(p, "setRegion", 10, 20, 30, 40);
  EXPECT_EQ(rectOf(p), (VxRect{10, 20, 40, 60}));
  EXPECT_EQ(send(p, "getWidth"), 30);
  EXPECT_EQ(send(p, "getHeight"), 40);
  send(p, "moveRegion", 0, 0);
  EXPECT_EQ(rectOf(p), (VxRect{0, 0, 30, 40}));
  // `a` and `b` are both sent for each row; methods that use one argument get 0 as the second.
  struct Case {
    const char* method;
    VXWORD a, b;
    VxRect after;
  };
  // Each row shows what stays fixed. sizeRegion and the width and height setters keep the left and
  // top edges, while setX and setLeft move the left edge alone, so the width changes instead of
  // the region moving.
  const Case cases[] = {
      {"sizeRegion", 5, 6, {10, 20, 15, 26}}, {"shiftRegion", -1, 2, {9, 22, 39, 62}},
      {"setWidth", 5, 0, {10, 20, 15, 60}},   {"setHeight", 5, 0, {10, 20, 40, 25}},
      {"setX", 50, 0, {50, 20, 40, 60}},      {"setLeft", 1, 0, {1, 20, 40, 60}},
      {"setY", 2, 0, {10, 2, 40, 60}},        {"setTop", 3, 0, {10, 3, 40, 60}},
      {"setRight", 4, 0, {10, 20, 4, 60}},    {"setBottom", 5, 0, {10, 20, 40, 5}},
      {"addLeft", 1, 0, {11, 20, 40, 60}},    {"addTop", -1, 0, {10, 19, 40, 60}},
      {"addRight", 2, 0, {10, 20, 42, 60}},   {"addBottom", 3, 0, {10, 20, 40, 63}},
  };
  for (const Case& c : cases) {
    // Starts each row from the same region, so the rows don't depend on their order. This store
    // fires OnStore as well, which is why the final count has two firings for each row.
    send(p, "setRegion", 10, 20, 30, 40);
    EXPECT_EQ(send(p, c.method, c.a, c.b), 0) << c.method;
    EXPECT_EQ(rectOf(p), c.after) << c.method;
  }
  send(p, "setRegion", 10, 20, 30, 40);
  send(p, "setX", 50);
  // The width is right minus left with no normalising: 40 - 50 = -10.
  EXPECT_EQ(send(p, "getWidth"), -10);
  EXPECT_EQ(send(p, "getLeft"), 50);
  EXPECT_EQ(send(p, "getX"), 50);
  EXPECT_EQ(send(p, "getY"), 20);
  // Two firings before the loop, 2 * 14 in it and two after it make 32. A setter that wrote the
  // edges without going through storeData would lower the count.
  EXPECT_EQ(heard().size(), 2u + 2 * std::size(cases) + 2);
  EXPECT_EQ(send(p, "storeData", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  send(p, "setpvItemData", 77);
  EXPECT_EQ(send(p, "getpvItemData"), 77);
}

TEST_F(Regions, ArithmeticAtTheEndsOfTheRange) {
  ObjectRecord* p = region({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  // INT32_MAX - INT32_MIN is 4294967295, which a signed 32-bit result can't hold; the answer must
  // be computed and returned in a wider type.
  EXPECT_EQ(send(p, "getWidth"), int64_t{UINT32_MAX});
  send(p, "shiftRegion", 1, -1);
  // Each edge stops at the end of the range on its own instead of wrapping. Left and bottom move
  // by one, but right can't rise above INT32_MAX and top can't fall below INT32_MIN, so the size
  // changes.
  EXPECT_EQ(rectOf(p), (VxRect{INT32_MIN + 1, INT32_MIN, INT32_MAX, INT32_MAX - 1}));
  send(p, "setRegion", INT32_MAX, INT32_MIN, INT32_MAX, -1);
  // Right would be INT32_MAX + INT32_MAX and bottom INT32_MIN - 1; both are held at the limit,
  // which leaves a region of width and height 0.
  EXPECT_EQ(rectOf(p), (VxRect{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
  send(p, "moveRegion", INT32_MIN, 0);
  EXPECT_EQ(rectOf(p), (VxRect{INT32_MIN, 0, INT32_MIN, 0}));
  VxRect wide{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  // The four edges add up to 8589934588. Summed in 32 bits that would wrap to -4 and look small,
  // so the sum needs a wider type.
  EXPECT_EQ(send(p, "validateRectSum", &wide), 0);
  // A region of no width or height still contains its single point, because the edges are
  // inclusive.
  EXPECT_EQ(send(p, "hitTest", INT32_MIN, 0), reinterpret_cast<VXWORD>(p));
}

TEST_F(Regions, HitTestsNormaliseCopies) {
  ObjectRecord* p = region({10, 20, 40, 60});
  ObjectRecord* swapped = region({40, 60, 10, 20});
  const VxRect other{40, 0, 50, 20};  // touches the first at its corner
  const VxRect apart{41, 0, 50, 19};
  // Both orders of the same corners must give the same point hits. The right and bottom edges
  // belong to the region, so x = 40 hits and x = 41 misses.
  for (ObjectRecord* r : {p, swapped}) {
    EXPECT_EQ(send(r, "hitTest", 40, 60), reinterpret_cast<VXWORD>(r));
    EXPECT_EQ(send(r, "hitTest", 10, 20), reinterpret_cast<VXWORD>(r));
    EXPECT_EQ(send(r, "hitTest", 41, 60), 0);
  }
  EXPECT_EQ(send(p, "hitTestRect", &other), reinterpret_cast<VXWORD>(p));
  EXPECT_EQ(send(p, "hitTestRect", &apart), 0);
  // The two hit tests treat swapped edges differently: the point test above reorders them, while
  // this rectangle test finds nothing for a region it would hit in normal order.
  EXPECT_EQ(send(swapped, "hitTestRect", &other), 0);  // empty in the Win32 sense
  EXPECT_EQ(rectOf(swapped), (VxRect{40, 60, 10, 20}));
  EXPECT_EQ(send(p, "hitTestRect", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  VxRect out{};
  const VxRect in{5, 6, 1, 2};
  EXPECT_EQ(send(p, "normalizeRect", &in, &out), 1);
  EXPECT_EQ(out, (VxRect{1, 2, 5, 6}));
  EXPECT_EQ(send(p, "normalizeRect", &in, nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  // The plain sums are 20000, 40000 and -16000, and only the first passes. An upper limit on the
  // plain sum alone would let the third through.
  const VxRect sums[] = {{10000, 0, 10000, 0}, {20000, 0, 20000, 0}, {-16000, 8000, -16000, 8000}};
  EXPECT_EQ(send(p, "validateRectSum", &sums[0]), 1);
  EXPECT_EQ(send(p, "validateRectSum", &sums[1]), 0);
  EXPECT_EQ(send(p, "validateRectSum", &sums[2]), 0);  // each below, the sum not
  EXPECT_EQ(send(p, "validateRectSum", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
}

TEST_F(Regions, TheRecordIsTheCommonOne) {
  ObjectRecord* p = region({1, -2, 300, 0x01020304});
  send(p, "setpvItemData", 5);
  std::vector<uint8_t> record = recordOf(p);
  // The 22 bytes are the flags in two, the four edges in four each and the item data in four, all
  // low byte first: -2 is FE FF FF FF and 300 is 2C 01 00 00.
  EXPECT_EQ(record, (std::vector<uint8_t>{0x27, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x2C,
                                          1,    0, 0, 4, 3, 2, 1,    5,    0,    0,    0}));
  ObjectRecord* q = region({});
  ASSERT_EQ(send(q, "readFromStream", streamOf(record)), 0);
  EXPECT_EQ(rectOf(q), (VxRect{1, -2, 300, 0x01020304}));
  EXPECT_EQ(send(q, "getpvItemData"), 5);
  ObjectRecord* point = prop("PointProp", "Spot", 3, -4);
  send(point, "setExData", 6);
  // The same layout with two coordinates in place of four edges, 14 bytes in all. Coordinates take
  // four bytes each, though the setters keep only 16 bits of their arguments.
  EXPECT_EQ(recordOf(point),
            (std::vector<uint8_t>{0x27, 0, 3, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0}));
}

TEST_F(Regions, AListAdmitsOnlyRegions) {
  ObjectRecord* list = make("RegListProp", 1, nullptr, "Regions", 0, 0x27);
  VxRect* bounds = reinterpret_cast<VxRect*>(send(list, "getBounds"));
  // An empty list answers inverted bounds, so that the first region's edges replace them when the
  // minimum of left and top and the maximum of right and bottom are taken.
  EXPECT_EQ(*bounds, (VxRect{32767, 32767, -32767, -32767}));
  // The two regions stay out of `owned`, so TearDown deletes the list and not them. The refused
  // number further down comes from `prop` and is still the fixture's to delete.
  ObjectRecord* a = vxNewObject(&error, "RegProp", nullptr, "A", 1, 0x27);
  ObjectRecord* b = vxNewObject(&error, "RegProp", nullptr, "B", 2, 0x27);
  VxRect ra{0, 0, 10, 10}, rb{50, -5, 20, 30};
  send(a, "storeData", &ra);
  send(b, "storeData", &rb);
  EXPECT_EQ(send(list, "addProperty", a), 0);
  EXPECT_EQ(send(list, "addProperty", b), 0);
  ObjectRecord* number = prop("IntProp", "Number", 1);
  EXPECT_EQ(send(list, "addProperty", number), -1);
  EXPECT_EQ(takeError(), VX_MSG_ILLEGAL_TYPE);
  // A null property answers 0, the same as a successful add; only the error tells them apart. A
  // wrong type answers -1.
  EXPECT_EQ(send(list, "addProperty", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(send(list, "getPropCount"), 2);
  // The bounds use raw edges: b's left is 50 and its right 20, so the right bound is 20, not 50.
  EXPECT_EQ(*reinterpret_cast<VxRect*>(send(list, "getBounds")), (VxRect{0, -5, 20, 30}));
  // The point x = 25 lies outside the bounds just checked, yet b contains it once its edges are
  // put in order. Using getBounds to skip the search early would lose this hit.
  EXPECT_EQ(send(list, "hitTest", 25, 0), reinterpret_cast<VXWORD>(b));
  EXPECT_EQ(send(list, "hitTest", 5, 5), reinterpret_cast<VXWORD>(a));
  EXPECT_EQ(send(list, "hitTest", 5 + 0x10000, 5), reinterpret_cast<VXWORD>(a));  // 16-bit
  EXPECT_EQ(send(list, "hitTest", 100, 100), 0);
  // Persisted and read back, it is regions again.
  ObjectRecord* outer = make("CollectProp", 1, nullptr, "Outer", 0, 0x27);
  // Nesting the list in a plain CollectProp makes the read create it again by class, which the
  // check of `cls->name` confirms.
  ObjectRecord* inner = vxNewObject(&error, "RegListProp", 1, nullptr, "Regions", 3, 0x27);
  ObjectRecord* c = vxNewObject(&error, "RegProp", nullptr, "C", 4, 0x27);
  send(c, "storeData", &rb);
  send(inner, "addProperty", c);
  send(outer, "addProperty", inner);
  ObjectRecord* stream = memStream();
  send(outer, "writeToStream", stream);
  ObjectRecord* copy = make("CollectProp", 1, nullptr, "Copy", 0, 0x27);
  // Writing left the position at the end of the stream, so it must go back to 0 before the read.
  vxSendMeth(nullptr, stream, "Seek", 0, 0);
  ASSERT_EQ(send(copy, "readFromStream", stream), 0) << message();
  ObjectRecord* read = objectWord(send(copy, "getPropByName", "Regions"));
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read->cls->name, "RegListProp");
  EXPECT_EQ(*reinterpret_cast<VxRect*>(send(read, "getBounds")), rb);
}

class Points : public Regions {
 protected:
  // Unlike `make`, this doesn't add the point to `owned`; it is for points that are handed to a
  // collection.
  ObjectRecord* point(VXWORD x, VXWORD y) {
    return vxNewObject(&error, "PointProp", x, y, nullptr, "P", 0, 0x27);
  }
  VxPoint pointOf(ObjectRecord* p) { return *reinterpret_cast<VxPoint*>(send(p, "fetchData")); }
};

TEST_F(Points, CoordinatesAreSixteenBitScalars) {
  // Only the low 16 bits of an argument count, taken as signed: 0x10005 becomes 5, and 0xFFFF
  // further down becomes -1.
  ObjectRecord* p = prop("PointProp", "Spot", 0x10005, -2);
  EXPECT_EQ(send(p, "getX"), 5);
  EXPECT_EQ(send(p, "getY"), -2);
  watch(p, "OnStore");
  send(p, "setXY", 0xFFFF, 7);
  EXPECT_EQ(send(p, "getX"), -1);
  send(p, "setX", 3);
  send(p, "setY", 4);
  EXPECT_EQ(send(p, "shiftPoint", 10, -10), 1);
  EXPECT_EQ(pointOf(p).x, 13);
  EXPECT_EQ(pointOf(p).y, -6);
  // setXY, setX, setY and shiftPoint fire OnStore once each; setXY doesn't fire once per
  // coordinate.
  EXPECT_EQ(heard().size(), 4u);
  EXPECT_EQ(send(p, "hitTest", 13, -6), 1);
  EXPECT_EQ(send(p, "hitTest", 13 + 0x10000, -6), 1);
  EXPECT_EQ(send(p, "hitTest", 13, 6), 0);
  VxPoint same{13, -6};
  // The edges are swapped: in order they are {13, -10, 20, 0}, with the point (13, -6) on the left
  // edge. It must hit, so the argument is normalised first.
  const VxRect around{20, 0, 13, -10};
  EXPECT_EQ(send(p, "hitTestPoint", &same), 1);
  EXPECT_EQ(send(p, "hitTestRect", &around), 1);
  for (const char* method : {"hitTestPoint", "hitTestRect", "storeData"}) {
    EXPECT_EQ(send(p, method, nullptr), 0) << method;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT) << method;
  }
  // storeData takes the whole 32-bit coordinates, unlike the scalar setters, and shiftPoint then
  // stops at the ends of the range instead of wrapping.
  VxPoint far{INT32_MAX, INT32_MIN};
  send(p, "storeData", &far);
  send(p, "shiftPoint", 1, -1);
  EXPECT_EQ(pointOf(p).x, INT32_MAX);
  EXPECT_EQ(pointOf(p).y, INT32_MIN);
  send(p, "setExData", 9);
  EXPECT_EQ(send(p, "getExData"), 9);
}

TEST_F(Points, ACollectionOfPoints) {
  ObjectRecord* c = make("PointCollection", 1);
  EXPECT_EQ(*reinterpret_cast<VxRect*>(send(c, "getBounds")),
            (VxRect{32767, 32767, -32767, -32767}));
  ObjectRecord* a = point(1, 2);
  ObjectRecord* b = point(-3, 8);
  // addObject answers 1 for success and 0 for a refusal, while addProperty of the region list
  // answers 0 for success.
  EXPECT_EQ(send(c, "addObject", a), 1);
  EXPECT_EQ(send(c, "addObject", b), 1);
  EXPECT_EQ(vxSendMeth(nullptr, c, "addObject", point(0, 0)) != 0, false);  // no slot: 0
  EXPECT_EQ(send(c, "getCount"), 3);
  ObjectRecord* number = prop("IntProp", "Number", 1);
  EXPECT_EQ(send(c, "addObject", number), 0);
  EXPECT_EQ(takeError(), VX_MSG_ILLEGAL_TYPE);
  EXPECT_EQ(send(c, "addObject", nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(*reinterpret_cast<VxRect*>(send(c, "getBounds")), (VxRect{-3, 0, 1, 8}));
  // The points move to (11, 102), (7, 108) and (10, 100); the hit tests below use these positions.
  VxPoint by{10, 100};
  EXPECT_EQ(send(c, "shiftPoints", &by), 1);
  EXPECT_EQ(pointOf(b).x, 7);
  EXPECT_EQ(send(c, "hitTest", 7, 108), reinterpret_cast<VXWORD>(b));
  VxPoint at{11, 102};
  EXPECT_EQ(send(c, "hitTestPoint", &at), reinterpret_cast<VXWORD>(a));
  // Only the third point lies in the box: the first has x = 11 and the second y = 108. Indexes
  // start at 0, so getObject(2) is the third.
  const VxRect box{0, 0, 10, 101};
  EXPECT_EQ(send(c, "hitTestRect", &box),
            reinterpret_cast<VXWORD>(objectWord(send(c, "getObject", 2))));
  EXPECT_EQ(send(c, "hitTest", 0, 0), 0);
  for (const char* method : {"hitTestPoint", "hitTestRect", "shiftPoints"}) {
    EXPECT_EQ(send(c, method, nullptr), 0) << method;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT) << method;
  }
  // The refusals above were each taken from the slot, so anything left here would be an error that
  // no check expected.
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
