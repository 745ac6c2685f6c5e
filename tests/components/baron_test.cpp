// Baron: properties by name, enabling and disabling, services, termination
// order, the version hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/components.h>
#include <vexo/plr.h>
#include <vexo/version.h>

#include "components/support.h"
#include "kernel/sites.h"

namespace {
// registerClass fills this pointer, and objInit names it when it sends to the parent. The send has
// to start from Gadget, not from the object's own class: for a Gizmo, one step up from the
// object's class is Gadget again, and objInit would call itself.
ClassRecord* implGadget = nullptr;
ClassRecord* implModuled = nullptr;
}  // namespace

// Gadget: a Baron with the properties Width (5) and Title ("t").
VX_METHOD(Gadget, objInit, void) {
  // Baron's set-up comes first: a finished Baron has its property collection, as the allocation
  // test below checks, and the two properties are added on top of it.
  vxSendParentMethNA(errorSlot, implGadget, object, "objInit", args);
  vexo::test::addOwned(errorSlot, object,
                       vxNewObject(errorSlot, "IntProp", 5, object, "Width", 1, 0x26));
  vexo::test::addOwned(errorSlot, object,
                       vxNewObject(errorSlot, "StrProp", "t", object, "Title", 2, 0x26));
  return 0;
}
VX_METHOD_TABLE(gadgetMethods, {"objInit", 0, 0});
VX_REGISTER(Gadget) {
  return vx::registerClass(&implGadget, "Gadget", "Baron", 0, &gadgetMethods, nullptr);
}
VX_REGISTER(Gizmo) {
  static ClassRecord* impl = nullptr;
  return vx::registerClass(&impl, "Gizmo", "Gadget", 0, nullptr, nullptr);
}
// Differs from SourceProperty by its class alone, so a difference in treatment can come from
// nothing else.
VX_REGISTER(MySource) {
  static ClassRecord* impl = nullptr;
  return vx::registerClass(&impl, "MySource", "SourceProperty", 0, nullptr, nullptr);
}

// Moduled: a Baron that names a library of its own (the kernel's, which
// carries an expected-version list).
VX_METHOD(Moduled, getModuleInstance, void) {
  // The instance travels as a plain word. With it checkVersionAPI has a module to check; a Baron
  // without this override answers -99.
  return reinterpret_cast<VXWORD>(vxGetVEXOInstance());
}
VX_METHOD_TABLE(moduledMethods, {"getModuleInstance", 0, 0});
VX_REGISTER(Moduled) {
  return vx::registerClass(&implModuled, "Moduled", "Baron", 0, &moduledMethods, nullptr);
}

namespace vexo::test {
namespace {

class BaronTest : public ComponentsTest {
 protected:
  ObjectRecord* gadget() { return keep(vxNewObject(&error, "Gadget")); }
  // Sends two words even to methods that take fewer, with zero for the missing ones. Calls that
  // need more arguments, such as addService, go to vxSendMeth directly.
  VXWORD send(ObjectRecord* object, const char* method, VXWORD a = 0, VXWORD b = 0) {
    return vxSendMeth(&error, object, method, a, b);
  }
  VXWORD text(const char* s) { return reinterpret_cast<VXWORD>(s); }
};

TEST_F(BaronTest, PropertiesAreReachedByName) {
  ObjectRecord* g = gadget();
  // The property is named "Width", so the three spellings show that names match without regard to
  // case: 5 is read as "width", 9 stored as "WIDTH", and 9 read back.
  EXPECT_EQ(send(g, "fetchProperty", text("width")), 5);
  EXPECT_EQ(send(g, "storeProperty", text("WIDTH"), 9), 0);
  EXPECT_EQ(send(g, "fetchProperty", text("Width")), 9);
  auto* width = reinterpret_cast<ObjectRecord*>(send(g, "findPropertyByName", text("Width")));
  ASSERT_NE(width, nullptr);
  EXPECT_STREQ(width->cls->name, "IntProp");
  EXPECT_EQ(error, nullptr);

  // A successful store answers 0 as well, and 0 is a possible property value, so the error slot is
  // what tells failure from success. takeError also empties the slot for the next check.
  EXPECT_EQ(send(g, "storeProperty", text("Height"), 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
  EXPECT_EQ(send(g, "fetchProperty", text("Height")), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
  EXPECT_EQ(send(g, "findPropertyByName", text("")), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_PROPERTY_NAME);
  EXPECT_EQ(send(g, "disableProperty", 0), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_PROPERTY_NAME);
  EXPECT_STREQ(reinterpret_cast<const char*>(send(g, "getName")), "Gadget");
}

TEST_F(BaronTest, ADisabledPropertyCanBeReadButNotFoundOrStored) {
  ObjectRecord* g = gadget();
  send(g, "disableProperty", text("Width"));
  EXPECT_EQ(send(g, "findPropertyByName", text("Width")), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_DISABLED);
  EXPECT_EQ(send(g, "storeProperty", text("Width"), 7), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_DISABLED);
  // Still 5, not 7: the refused store changed nothing, and fetchProperty reads a property whether
  // or not it is disabled.
  EXPECT_EQ(send(g, "fetchProperty", text("Width")), 5);
  send(g, "enableProperty", text("width"));
  send(g, "storeProperty", text("Width"), 7);
  EXPECT_EQ(send(g, "fetchProperty", text("Width")), 7);
  EXPECT_EQ(error, nullptr);
}

// The class author's lookups by name: the quiet form leaves no error for a
// missing or disabled property, the reporting form leaves the lookup's.
TEST_F(BaronTest, OwnPropertyLookupsAreQuietOrReportAsAsked) {
  ObjectRecord* g = gadget();
  ObjectRecord* width = vx::findOwnProperty(g, "Width");
  ASSERT_NE(width, nullptr);
  send(g, "disableProperty", text("Title"));
  // Each row is used for a fetch and then a store, and error 0 means that the slot must stay null.
  // Unlike the fetchProperty method, fetchOwnProperty doesn't read a disabled property: Title
  // holds "t", yet both of its rows expect 0.
  struct Case {
    const char* name;
    vx::IfMissing missing;
    VXWORD value;
    int32_t error;
  } cases[] = {
      {"Width", vx::IfMissing::kReport, 5, 0},
      {"Height", vx::IfMissing::kQuiet, 0, 0},
      {"Height", vx::IfMissing::kReport, 0, VX_MSG_PROPERTY_NOT_FOUND},
      {"Title", vx::IfMissing::kQuiet, 0, 0},
      {"Title", vx::IfMissing::kReport, 0, VX_MSG_PROPERTY_DISABLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vx::fetchOwnProperty(&error, g, c.name, c.missing), c.value);
    EXPECT_EQ(error ? takeError() : 0, c.error);
    vx::storeOwnProperty(&error, g, c.name, 5, c.missing);
    EXPECT_EQ(error ? takeError() : 0, c.error);
  }
  // Links see a disabled property: its link is the registry's business.
  EXPECT_NE(vx::findOwnPropertyEvenIfDisabled(g, "Title"), nullptr);
  EXPECT_EQ(vx::findOwnPropertyEvenIfDisabled(g, "Height"), nullptr);
  EXPECT_EQ(vx::linkedSource(g, "Width"), nullptr);
  EXPECT_EQ(error, nullptr);
}

TEST_F(BaronTest, AHoldOnNotificationsLeavesTheBitAsItWas) {
  ObjectRecord* width = vx::findOwnProperty(gadget(), "Width");
  ASSERT_NE(width, nullptr);
  // Runs once with the bit clear and once with it set. The second round catches a hold that simply
  // clears the bit at its end instead of putting back what it found.
  for (uint16_t before : {uint16_t{0}, uint16_t{VX_OBJ_NOTIFY_SUPPRESSED}}) {
    width->flags = static_cast<uint16_t>((width->flags & ~VX_OBJ_NOTIFY_SUPPRESSED) | before);
    {
      vx::NotificationsHeld held(width);
      EXPECT_TRUE(width->flags & VX_OBJ_NOTIFY_SUPPRESSED);
    }
    EXPECT_EQ(width->flags & VX_OBJ_NOTIFY_SUPPRESSED, before);
    vx::storePropertyQuietly(&error, width, 9);
    EXPECT_EQ(width->flags & VX_OBJ_NOTIFY_SUPPRESSED, before);
  }
  vx::NotificationsHeld none(nullptr);
  EXPECT_EQ(error, nullptr);
}

TEST_F(BaronTest, ADisabledMethodFailsForEveryObjectOfTheClass) {
  ObjectRecord* a = gadget();
  ObjectRecord* b = keep(vxNewObject(&error, "Gizmo"));
  // Disabled through a Gadget, felt by a Gizmo: the state is shared through the class and doesn't
  // belong to the object that was sent disableMethod. Enabling through the Gizmo likewise frees
  // the Gadget.
  send(a, "disableMethod", text("getName"));
  EXPECT_EQ(send(b, "getName"), 0);
  EXPECT_EQ(takeError(), VX_MSG_METHOD_DISABLED);
  send(b, "disableMethod", text("noSuchMethod"));
  send(b, "enableMethod", text("getName"));
  EXPECT_STREQ(reinterpret_cast<const char*>(send(a, "getName")), "Gadget");
  EXPECT_EQ(error, nullptr);
}

TEST_F(BaronTest, DisablingAndEnablingAMethodMoveTheMethodEpoch) {
  ObjectRecord* a = gadget();
  uint64_t before = vxMethodEpoch;
  send(a, "disableMethod", text("getName"));
  EXPECT_GT(vxMethodEpoch, before);
  // Read again, so that the second check measures enableMethod alone and can't pass on the rise
  // that disabling caused.
  before = vxMethodEpoch;
  send(a, "enableMethod", text("getName"));
  EXPECT_GT(vxMethodEpoch, before);
  EXPECT_EQ(error, nullptr);
}

// Each allocation of a new component fails in turn: no component (the
// kernel's answer), a component with its property collection, or a report.
TEST_F(BaronTest, AComponentWithoutMemoryForItsPropertiesIsReported) {
  vxDelObject(nullptr, vxNewObject(nullptr, "Baron"));  // the class is registered
  // n walks along the allocations of one construction: round 1 fails the first, round 2 the
  // second, and so on. The loop ends with the first round in which the armed failure was never
  // reached, after checking that round too.
  for (uint64_t n = 1;; ++n) {
    vxAllocFailNth(n);
    ObjectRecord* made = vxNewObject(&error, "Baron");
    bool failed = !vxAllocFailurePending();
    // Disarmed before the sends below, which could otherwise use up a failure that is still
    // pending.
    vxAllocFailNth(0);
    bool reported = false;
    for (ObjectRecord* e = error; e;
         e = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, e, "getNextESObj")))
      reported = reported || codeOf(e) == VX_MSG_OUT_OF_MEMORY ||
                 codeOf(e) == VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED;
    clearErrors(error);
    bool whole = !made || vxSendMeth(nullptr, made, "getProperties") != 0;
    EXPECT_TRUE(whole || reported) << "at allocation " << n;
    vxDelObject(nullptr, made);
    if (!failed) break;
  }
}

TEST_F(BaronTest, CheckVersionNeedsALevelAndAModule) {
  ObjectRecord* plain = keep(vxNewObject(&error, "Baron"));
  // Level 0 answers 0 even though this Baron has no module. The missing module matters once a
  // level is asked for, as the -99 shows.
  EXPECT_EQ(send(plain, "checkVersionAPI", 1, 0), 0);
  EXPECT_EQ(send(plain, "checkVersionAPI", 1, 2), -99);
  ObjectRecord* moduled = keep(vxNewObject(&error, "Moduled"));
  EXPECT_NE(send(moduled, "checkVersionAPI", 1, 2), -99);  // the check ran
  EXPECT_EQ(error, nullptr);
}

TEST_F(BaronTest, GetVexoVersionWantsFourOutputs) {
  ObjectRecord* plain = keep(vxNewObject(&error, "Baron"));
  // Sevens mark the outputs as untouched: a sum of 21 after the refused call shows that none of
  // the three was written when the fourth was null.
  uint16_t major = 7, minor = 7, build = 7;
  EXPECT_EQ(vxSendMeth(&error, plain, "getVexoVersion", &major, &minor, &build, nullptr), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INPUT);
  EXPECT_EQ(major + minor + build, 21);
  uint16_t revision = 7;
  EXPECT_EQ(vxSendMeth(&error, plain, "getVexoVersion", &major, &minor, &build, &revision), 1);
  uint16_t expected[4] = {};
  vxGetInstanceVersion(vxGetVEXOInstance(), expected);
  EXPECT_EQ((std::vector<uint16_t>{major, minor, build, revision}),
            (std::vector<uint16_t>(expected, expected + 4)));
}

TEST_F(BaronTest, ServicesLeaveTheRegistryBeforeOnTermWhilePropertiesRemain) {
  ObjectRecord* g = vxNewObject(&error, "Gadget");
  ObjectRecord* linked = keep(vxNewObject(&error, "Baron"));
  vxSendMeth(&error, g, "addService", "Images", g, "Gadget.1", linked);
  // The old name is given in another case than it was added with and still matches; the lookup
  // then finds g under the new one.
  vxSendMeth(&error, g, "changeFQN", "gadget.1", "Gadget.2");
  ObjectRecord* found = nullptr;
  EXPECT_EQ(PLRGetObjectFromLINKID("Images", "Gadget.2", &found), PLR_OK);
  EXPECT_EQ(found, g);
  listen("Images");
  send(g, "OnDisplayNameChanged");
  EXPECT_EQ(takeLog(), (Log{"plr heard Images 2 (null)"}));

  // The callback runs at OnTerm and looks at both sides at that moment. The expected log fixes the
  // order: the registry's notice for Gadget.2 first, then OnTerm, when Width still reads 5.
  watchTermination(g, [&] {
    ObjectRecord* provider = nullptr;
    return std::to_string(PLRGetObjectFromLINKID("Images", "Gadget.2", &provider)) + " width " +
           std::to_string(vxSendMeth(nullptr, g, "fetchProperty", "Width"));
  });
  vxDelObject(&error, g);
  EXPECT_EQ(takeLog(), (Log{"plr heard Images 1 Gadget.2", "OnTerm 11 width 5"}));
  EXPECT_EQ(error, nullptr);
}

TEST_F(BaronTest, AComponentWithoutServicesLeavesTheRegistryAlone) {
  listen("WidgetConnection");
  ObjectRecord* g = gadget();
  send(g, "changeFQN", text("a"), text("b"));
  send(g, "OnDisplayNameChanged");
  vxDelObject(&error, g);
  // gadget() put g last in the owned list. It is deleted already, so the list must let go of it.
  owned.pop_back();
  EXPECT_EQ(takeLog(), Log{});
}

TEST_F(BaronTest, SinkFQNsReachSourcePropertiesButNotTheirSubclasses) {
  ObjectRecord* g = gadget();
  send(g, "addProperty",
       reinterpret_cast<VXWORD>(
           vxNewObject(&error, "SourceProperty", "LinkA", "Images", g, "SourceA", 0, 0)));
  send(g, "addProperty",
       reinterpret_cast<VXWORD>(
           vxNewObject(&error, "MySource", "LinkB", "Images", g, "SourceB", 0, 0)));
  send(g, "setSinkFQNOnSourceProperties", text("Gadget.1"));
  auto* link = reinterpret_cast<ObjectRecord*>(send(g, "findPropertyByName", text("LinkA")));
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(send(link, "getSinkFQN")), "Gadget.1");
  // The property made from the subclass is not found by its link name, though it was added in the
  // same way as LinkA.
  EXPECT_EQ(send(g, "findPropertyByName", text("LinkB")), 0);
  EXPECT_EQ(takeError(), VX_MSG_PROPERTY_NOT_FOUND);
}

TEST_F(BaronTest, ANonPersistentCollectionPersistsNothing) {
  ObjectRecord* g = gadget();
  ObjectRecord* stream = keep(vxNewObject(&error, "MemStream", 0, 0));
  send(g, "persist", reinterpret_cast<VXWORD>(stream));
  // Width and Title exist at this point, so a length of 0 means that the collection wrote nothing,
  // not even a header or a count.
  EXPECT_EQ(send(stream, "getLength"), 0);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
