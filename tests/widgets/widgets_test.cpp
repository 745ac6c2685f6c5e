// Widgets in a container: a check box and an edit field bound to properties
// of another component, changes flowing both ways, rebinding by "PropName",
// relinking, and the other component (or the bound property) going away.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <string>

#include <vexo/classdef.h>
#include <vexo/components.h>
#include <vexo/controls.h>
#include <vexo/host.h>

#include "widgets/container.h"

namespace {
ClassRecord* implPanelTM = nullptr;
ClassRecord* implOtherTM = nullptr;

void addOwned(ObjectRecord** errorSlot, ObjectRecord* component, ObjectRecord* property) {
  if (property && vxSendMeth(errorSlot, component, "addProperty", property) != 0)
    vxDelObject(nullptr, property);
}
}  // namespace

// PanelTM: a component with properties of each kind a widget meets. 0x26 is
// readable, writable and bindable; "Locked" is not bindable, "Shown" is
// read-only, "Armed" write-only, "Raw" has no text form. "Mode" holds 10 Small, 20 Medium and
// 30 Large, "Names" the one string "Ann".
VX_METHOD(PanelTM, objInit, void) {
  vxSendParentMethNA(errorSlot, implPanelTM, object, "objInit", args);
  addOwned(errorSlot, object, vxNewObject(errorSlot, "BoolProp", object, "Enabled", 1, 0x26));
  addOwned(errorSlot, object, vxNewObject(errorSlot, "BoolProp", object, "Visible", 2, 0x26));
  addOwned(errorSlot, object, vxNewObject(errorSlot, "BoolProp", object, "Locked", 3, 0x06));
  addOwned(errorSlot, object, vxNewObject(errorSlot, "IntProp", 5, object, "Count", 4, 0x26));
  addOwned(errorSlot, object, vxNewObject(errorSlot, "BoolProp", object, "Shown", 5, 0x22));
  addOwned(errorSlot, object, vxNewObject(errorSlot, "Property", object, "Raw", 6, 0x26));
  ObjectRecord* mode = vxNewObject(errorSlot, "StrEnumProp", object, "Mode", 7, 0x26);
  for (auto [cookie, shown] : {std::pair{10, "Small"}, {20, "Medium"}, {30, "Large"}})
    vxSendMeth(errorSlot, mode, "addEntry", cookie, shown, 0);
  addOwned(errorSlot, object, mode);
  ObjectRecord* names = vxNewObject(errorSlot, "StrListProp", object, "Names", 8, 0x26);
  vxSendMeth(errorSlot, names, "addString", "Ann");
  addOwned(errorSlot, object, names);
  addOwned(errorSlot, object, vxNewObject(errorSlot, "BoolProp", object, "Armed", 9, 0x24));
  return 0;
}
VX_METHOD_TABLE(panelTMMethods, {"objInit", 0, 0});
VX_REGISTER(PanelTM) {
  return vx::registerClass(&implPanelTM, "PanelTM", "TM", 0, &panelTMMethods, nullptr);
}

// OtherTM: a component with a single switch, "Flag".
VX_METHOD(OtherTM, objInit, void) {
  vxSendParentMethNA(errorSlot, implOtherTM, object, "objInit", args);
  addOwned(errorSlot, object, vxNewObject(errorSlot, "BoolProp", object, "Flag", 1, 0x26));
  return 0;
}
VX_METHOD_TABLE(otherTMMethods, {"objInit", 0, 0});
VX_REGISTER(OtherTM) {
  return vx::registerClass(&implOtherTM, "OtherTM", "TM", 0, &otherTMMethods, nullptr);
}

namespace vexo::test {
namespace {

constexpr VXWORD kPanel = 1, kOther = 2, kCheck = 10, kEdit = 11, kList = 12;

std::string text(VXWORD word) {
  auto* p = reinterpret_cast<const char*>(word);
  return p ? p : "(null)";
}

class Widgets : public WidgetContainer {
 protected:
  void SetUp() override {
    WidgetContainer::SetUp();
    panel = component("PanelTM", "Panel.1", kPanel);
    ASSERT_NE(tmOf(panel), nullptr);
  }
  VXWORD checked() { return vxSendControlMessage(controlOf(kCheck), VX_CM_GETCHECK, 0, 0); }
  VXWORD chosen() { return vxSendControlMessage(controlOf(kList), VX_CM_GETCURSEL, 0, 0); }
  Log items() {
    Log shown;
    VXWORD count = vxSendControlMessage(controlOf(kList), VX_CM_GETCOUNT, 0, 0);
    for (VXWORD i = 0; i < count; ++i)
      shown.push_back(text(vxSendControlMessage(controlOf(kList), VX_CM_GETITEMTEXT, i, 0)));
    return shown;
  }
  std::string edited() { return text(vxSendControlMessage(controlOf(kEdit), VX_CM_GETTEXT, 0, 0)); }
  ObjectRecord* targetOf(ObjectRecord* pm) {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, tmOf(pm), "FetchWidgetTargetObj"));
  }
  void drop(ObjectRecord* pm) {
    vxDelObject(&error, pm);
    owned.erase(std::find(owned.begin(), owned.end(), pm));
  }
  // The newest error's code, then its message, and the slot cleared.
  std::string takeMessage(VXWORD* code) {
    *code = codeOf(error);
    std::string got = text(error ? vxSendMeth(nullptr, error, "getMessage") : 0);
    clearErrors(error);
    return got;
  }
  VXWORD taken = 0;  // the code of the error takeMessage took

  ObjectRecord* panel = nullptr;
};

// Linking lists only the bindable switches; each refused property leaves
// its validation error in the slot, the last one newest. The first listed becomes the
// target, and the container shows its value.
TEST_F(Widgets, CheckBoxListsBindableSwitchesAndBindsTheFirst) {
  ObjectRecord* check = widget("WidgetBool", "Check.1", kCheck, VX_CTL_CHECKBOX);
  store(panel, "Enabled", 1);
  takeLog();
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  takeMessage(&taken);
  EXPECT_EQ(taken, VX_MSG_WIDGET_PROPERTY_CLASS_MISMATCH);
  EXPECT_EQ(propNames(check), (Log{"Enabled", "Visible", "Shown", "Armed"}));
  EXPECT_EQ(targetOf(check), propertyOf(panel, "Enabled"));
  EXPECT_EQ(takeLog(), Log{"event 10 1100"});
  EXPECT_EQ(checked(), 1);
}

TEST_F(Widgets, WrongKindsAreRefusedWithTheExpectedText) {
  ObjectRecord* check = widget("WidgetBool", "Check.1", kCheck, VX_CTL_CHECKBOX);
  ObjectRecord* edit = widget("WidgetEdit", "Edit.1", kEdit, VX_CTL_EDIT);
  clearErrors(error);
  auto validate = [&](ObjectRecord* pm, const char* name) {
    ObjectRecord* property = name ? propertyOf(panel, name) : nullptr;
    return vxSendMeth(&error, tmOf(pm), "validateProperty", property);
  };
  EXPECT_EQ(validate(check, "Count"), -1);
  EXPECT_EQ(takeMessage(&taken),
            "Widget Property Validation error: Class expected: <BoolProp> "
            "Class found: <IntProp>");
  EXPECT_EQ(taken, VX_MSG_WIDGET_PROPERTY_CLASS_MISMATCH);
  EXPECT_EQ(validate(check, "Locked"), -1);
  takeMessage(&taken);
  EXPECT_EQ(taken, VX_MSG_WIDGET_PROPERTY_CLASS_MISMATCH);
  EXPECT_EQ(validate(edit, "Raw"), -1);
  EXPECT_EQ(takeMessage(&taken),
            "Widget Property Validation error: Class expected: <asString> "
            "Class found: <Property>");
  EXPECT_EQ(taken, VX_MSG_WIDGET_PROPERTY_CLASS_MISMATCH);
  EXPECT_EQ(validate(edit, "Count"), 0);
  EXPECT_EQ(validate(check, "Shown"), 0);
  EXPECT_EQ(validate(check, nullptr), -1);
  EXPECT_EQ(error, nullptr);

  ObjectRecord* base = keep(vxNewObject(&error, "Widget", nullptr));
  EXPECT_EQ(vxSendMeth(&error, base, "validateProperty", propertyOf(panel, "Enabled")), -1);
  EXPECT_EQ(takeMessage(&taken),
            "Class Widget did not override pure virtual method validateProperty");
  EXPECT_EQ(taken, VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
}

// Clicking stores the switch; storing the switch updates the check box.
TEST_F(Widgets, CheckBoxAndSwitchFollowEachOther) {
  ObjectRecord* check = widget("WidgetBool", "Check.1", kCheck, VX_CTL_CHECKBOX);
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  clearErrors(error);
  takeLog();
  EXPECT_EQ(vxHostClickControl(controlOf(kCheck)), 1);
  EXPECT_EQ(fetch(panel, "Enabled"), -1);
  EXPECT_EQ(takeLog(), Log{"event 10 1100"});  // the store's echo, set quietly
  EXPECT_EQ(checked(), 1);
  store(panel, "Enabled", 0);
  EXPECT_EQ(checked(), 0);
  EXPECT_EQ(takeLog(), Log{"event 10 1100"});
  EXPECT_EQ(error, nullptr);
}

// Typing stores through the text form; a text that does not convert
// reaches the container as error events and changes nothing.
TEST_F(Widgets, EditFieldStoresTypedTextAndShowsStores) {
  ObjectRecord* edit = widget("WidgetEdit", "Edit.1", kEdit, VX_CTL_EDIT);
  store(edit, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  clearErrors(error);
  EXPECT_EQ(propNames(edit), (Log{"Enabled", "Visible", "Count", "Shown", "Names", "Armed"}));
  store(edit, "PropName", reinterpret_cast<VXWORD>("Count"));
  EXPECT_EQ(targetOf(edit), propertyOf(panel, "Count"));
  EXPECT_EQ(edited(), "5");
  takeLog();
  EXPECT_EQ(vxHostTypeIntoControl(controlOf(kEdit), "42"), 1);
  EXPECT_EQ(fetch(panel, "Count"), 42);
  store(panel, "Count", 7);
  EXPECT_EQ(edited(), "7");
  EXPECT_EQ(takeLog(), (Log{"event 11 1100", "event 11 1100"}));
  EXPECT_EQ(vxHostTypeIntoControl(controlOf(kEdit), "99999999999"), 1);
  EXPECT_EQ(fetch(panel, "Count"), 7);
  const std::string refused = std::to_string(VX_MSG_INVALID_STORED_STRING);
  EXPECT_EQ(takeLog(), (Log{"event 11 1 " + refused, "event 11 2 " + refused}));
  EXPECT_EQ(error, nullptr);
}

// A new name rebinds: the old target is no longer heard. A name the list
// lacks is refused by the list and changes nothing; a listed name whose
// property has gone cannot be found, and the widget is left unbound.
TEST_F(Widgets, PropNameChoosesTheTarget) {
  ObjectRecord* check = widget("WidgetBool", "Check.1", kCheck, VX_CTL_CHECKBOX);
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  store(check, "PropName", reinterpret_cast<VXWORD>("Visible"));
  clearErrors(error);
  EXPECT_EQ(targetOf(check), propertyOf(panel, "Visible"));
  takeLog();
  store(panel, "Enabled", 1);
  EXPECT_EQ(takeLog(), Log{});
  store(panel, "Visible", 1);
  EXPECT_EQ(takeLog(), Log{"event 10 1100"});
  EXPECT_EQ(checked(), 1);

  store(check, "PropName", reinterpret_cast<VXWORD>("Nowhere"));
  EXPECT_EQ(codeOf(error), VX_MSG_ENUM_VALUE_NOT_LEGAL);
  clearErrors(error);
  EXPECT_EQ(targetOf(check), propertyOf(panel, "Visible"));

  ObjectRecord* shown = propertyOf(panel, "Shown");
  vxSendMeth(&error, tmOf(panel), "delProperty", shown);
  vxDelObject(&error, shown);
  store(check, "PropName", reinterpret_cast<VXWORD>("Shown"));
  EXPECT_EQ(takeMessage(&taken), "Widget unable to find target property: <Shown>");
  EXPECT_EQ(taken, VX_MSG_WIDGET_TARGET_NOT_FOUND);
  EXPECT_EQ(targetOf(check), nullptr);
}

TEST_F(Widgets, ReadsAndWritesNeedATargetThatAllowsThem) {
  ObjectRecord* check = widget("WidgetBool", "Check.1", kCheck, VX_CTL_CHECKBOX);
  clearErrors(error);
  ObjectRecord* tm = tmOf(check);
  EXPECT_EQ(vxSendMeth(&error, tm, "fetchData"), -1);
  EXPECT_EQ(takeMessage(&taken), "An unimplemented method fetchData was sent to class WidgetBool");
  EXPECT_EQ(taken, VX_MSG_UNIMPLEMENTED_METHOD);
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  store(check, "PropName", reinterpret_cast<VXWORD>("Shown"));
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, tm, "storeData", 1), -1);
  EXPECT_EQ(takeMessage(&taken), "An unimplemented method storeData was sent to class WidgetBool");
  EXPECT_EQ(taken, VX_MSG_UNIMPLEMENTED_METHOD);
  EXPECT_EQ(vxSendMeth(&error, tm, "fetchData"), 0);
  EXPECT_EQ(error, nullptr);
  store(check, "PropName", reinterpret_cast<VXWORD>("Armed"));
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, tm, "storeData", 1), 0);
  EXPECT_EQ(vxSendMeth(&error, tm, "fetchData"), -1);
  EXPECT_EQ(takeMessage(&taken), "An unimplemented method fetchData was sent to class WidgetBool");
  EXPECT_EQ(taken, VX_MSG_UNIMPLEMENTED_METHOD);
}

// A new component with a property of the chosen name is bound again by that
// name; one without it gets its own list, and the widget binds to the first.
TEST_F(Widgets, RelinkingRebindsByName) {
  ObjectRecord* second = component("PanelTM", "Panel.2", 3);
  ObjectRecord* other = component("OtherTM", "Other.1", kOther);
  ObjectRecord* check = widget("WidgetBool", "Check.1", kCheck, VX_CTL_CHECKBOX);
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  store(check, "PropName", reinterpret_cast<VXWORD>("Visible"));
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Panel.2"));
  EXPECT_EQ(targetOf(check), propertyOf(second, "Visible"));
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Other.1"));
  clearErrors(error);
  EXPECT_EQ(propNames(check), Log{"Flag"});
  EXPECT_EQ(targetOf(check), propertyOf(other, "Flag"));
  takeLog();
  store(panel, "Visible", 1);
  store(second, "Visible", 1);
  EXPECT_EQ(takeLog(), Log{});
}

// The component ending breaks the link: the widget is unbound, keeps its
// list, and hears nothing more; a click is refused as unimplemented. The bound
// property ending under a living component unbinds the widget too.
TEST_F(Widgets, TargetsGoingAwayLeaveTheWidgetUnbound) {
  ObjectRecord* check = widget("WidgetBool", "Check.1", kCheck, VX_CTL_CHECKBOX);
  ObjectRecord* edit = widget("WidgetEdit", "Edit.1", kEdit, VX_CTL_EDIT);
  store(check, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  store(edit, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  clearErrors(error);
  ASSERT_NE(targetOf(edit), nullptr);

  ObjectRecord* enabled = propertyOf(panel, "Enabled");
  vxSendMeth(&error, tmOf(panel), "delProperty", enabled);
  vxDelObject(&error, enabled);
  EXPECT_EQ(targetOf(check), nullptr);
  EXPECT_EQ(targetOf(edit), nullptr);

  store(check, "PropName", reinterpret_cast<VXWORD>("Visible"));
  ASSERT_NE(targetOf(check), nullptr);
  takeLog();
  drop(panel);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(targetOf(check), nullptr);
  EXPECT_EQ(propNames(check), (Log{"Enabled", "Visible", "Shown", "Armed"}));
  EXPECT_EQ(takeLog(), Log{});
  vxHostClickControl(controlOf(kCheck));
  const std::string refused = std::to_string(VX_MSG_UNIMPLEMENTED_METHOD);
  EXPECT_EQ(takeLog(), (Log{"event 10 1 " + refused, "event 10 2 " + refused}));
}

// A list follows the enumeration both ways: choosing an item selects the
// entry (event 1101 back), storing the value moves the selection, a new
// entry refills the list (event 1100).
TEST_F(Widgets, ListFollowsAnEnumeration) {
  ObjectRecord* list = widget("WidgetList", "List.1", kList, VX_CTL_COMBOBOX);
  store(list, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1"));
  clearErrors(error);
  EXPECT_EQ(propNames(list), (Log{"Mode", "Names"}));
  EXPECT_NE(propertyOf(list, "NbrClicks"), nullptr);
  EXPECT_EQ(targetOf(list), propertyOf(panel, "Mode"));
  EXPECT_EQ(items(), (Log{"Small", "Medium", "Large"}));
  EXPECT_EQ(chosen(), 0);
  takeLog();

  EXPECT_EQ(vxHostChooseControlItem(controlOf(kList), 2), 1);
  EXPECT_EQ(fetch(panel, "Mode"), 30);
  EXPECT_EQ(takeLog(), Log{"event 12 1101"});
  EXPECT_EQ(chosen(), 2);
  EXPECT_EQ(text(vxSendControlMessage(controlOf(kList), VX_CM_GETTEXT, 0, 0)), "Large");

  store(panel, "Mode", 20);
  EXPECT_EQ(chosen(), 1);
  vxSendMeth(&error, propertyOf(panel, "Mode"), "addEntry", 40, "Huge", 0);
  EXPECT_EQ(items(), (Log{"Small", "Medium", "Large", "Huge"}));
  EXPECT_EQ(takeLog(), (Log{"event 12 1101", "event 12 1100"}));

  // An index outside the entries is the enumeration's own error.
  ObjectRecord* tm = tmOf(list);
  vxSendMeth(&error, tm, "setCurIndex", 0x10007);  // taken as 16 bits: 7
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INDEX);
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, tm, "getCurIndex"), 1);
  EXPECT_EQ(text(vxSendMeth(&error, tm, "getIndexedString", 3)), "Huge");
  EXPECT_EQ(vxSendMeth(&error, tm, "storeData", 10), 1);
  EXPECT_EQ(chosen(), 0);

  store(list, "PropName", reinterpret_cast<VXWORD>("Names"));
  EXPECT_EQ(items(), Log{"Ann"});
  EXPECT_EQ(error, nullptr);
  takeLog();
  store(panel, "Mode", 30);
  EXPECT_EQ(takeLog(), Log{});
}

// Every allocation of a widget's road fails in turn: the road goes on as far
// as it can, and nothing leaks or dangles. A kernel function that runs out
// of memory puts its error in the slot in place of the ones there, which
// are then forgotten; each round collects them, as shutdown does, before
// they could fill the error list up to its trim (which would leave them
// unlisted for good).
TEST_F(Widgets, OutOfMemoryAnywhereOnTheRoadLeavesNothingBehind) {
  auto step = [&](auto&& act) {
    act();
    clearErrors(error);
  };
  auto road = [&] {
    ObjectRecord* other = component("OtherTM", "Other.1", kOther);
    clearErrors(error);
    for (auto [name, kind] :
         {std::pair{"WidgetBool", VX_CTL_CHECKBOX}, {"WidgetList", VX_CTL_LISTBOX}}) {
      ObjectRecord* shown = widget(name, "Shown.1", kCheck, kind);
      clearErrors(error);
      step([&] { store(shown, "WidgetSource", reinterpret_cast<VXWORD>("Panel.1")); });
      step([&] { vxHostClickControl(controlOf(kCheck)); });
      step([&] { vxHostChooseControlItem(controlOf(kCheck), 1); });
      step([&] { store(panel, "Enabled", 0); });
      step([&] { store(shown, "WidgetSource", reinterpret_cast<VXWORD>("Other.1")); });
      if (other) step([&] { drop(other); });
      other = nullptr;
      step([&] { drop(shown); });
      vxHostDestroyControl(controlOf(kCheck));
    }
  };
  road();
  uint64_t n = 1;
  for (;; ++n) {
    vxAllocFailNth(n);
    road();
    bool failed = vxAllocFailurePending() == 0;
    vxAllocFailNth(0);
    vxSendClMeth(nullptr, vxFindClass("BaseError"), "GarbageCollect", 1);
    if (!failed) break;
  }
  takeLog();
  EXPECT_GT(n, 50u);
}

}  // namespace
}  // namespace vexo::test
