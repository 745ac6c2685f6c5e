// The browser over the running class table, its three lists, and the
// notification self-test component.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vexo/classdef.h>

#include "linking/actors.h"

namespace {
ClassRecord* implBrowsed = nullptr;
}  // namespace

// Browsed: a class of the test program whose own methods the browser lists.
VX_METHOD(Browsed, alpha, void) { return 1; }
VX_METHOD(Browsed, beta, void) { return 2; }
VX_METHOD_TABLE(browsedMethods, {"alpha", 0, 0}, {"beta", 0, 1});
VX_REGISTER(Browsed) {
  return vx::registerClass(&implBrowsed, "Browsed", "Object", 0, &browsedMethods, nullptr);
}

namespace vexo::test {
namespace {

using Log = std::vector<std::string>;

class Browsers : public LinkingTest {
 protected:
  void SetUp() override {
    LinkingTest::SetUp();
    browser = keep(vxNewObject(&error, "Browser", nullptr));
    ASSERT_NE(browser, nullptr);
    classes = property("ClassBrowser");
    methods = property("MethodBrowser");
    breaks = property("MethodBreak");
    ASSERT_TRUE(classes && methods && breaks);
  }
  ObjectRecord* property(const char* name) {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, browser, "findPropertyByName", name));
  }
  VXWORD send(ObjectRecord* object, const char* method, VXWORD argument = 0) {
    return vxSendMeth(&error, object, method, argument);
  }
  std::string text(ObjectRecord* object, const char* method, VXWORD argument = 0) {
    auto* got = reinterpret_cast<const char*>(send(object, method, argument));
    return got ? got : "(null)";
  }
  VXWORD indexOf(const char* className) {
    for (uint32_t i = 0; i < vxGetClassCount(); ++i)
      if (std::strcmp(vxGetClassAt(i)->name, className) == 0) return i;
    return -1;
  }
  void listenTo(ObjectRecord* list, const char* label) {
    vxAddNotification(&error, list, "OnIndexChange", keep(newListener(label)), "heard", 1);
  }

  ObjectRecord* browser = nullptr;
  ObjectRecord* classes = nullptr;
  ObjectRecord* methods = nullptr;
  ObjectRecord* breaks = nullptr;
};

// The class list is a view of the table, not a copy: a class registered
// later is counted and listed.
TEST_F(Browsers, ClassListFollowsTheClassTable) {
  EXPECT_EQ(send(classes, "getCount"), VXWORD(vxGetClassCount()));
  EXPECT_EQ(send(classes, "getIndex"), 0);
  EXPECT_EQ(send(classes, "fetchData"), reinterpret_cast<VXWORD>(vxGetClassAt(0)));
  EXPECT_EQ(text(classes, "getCurrentString"), "Object");
  ASSERT_NE(vxRegisterClass("Browsed"), nullptr);
  VXWORD last = VXWORD(vxGetClassCount()) - 1;
  EXPECT_EQ(send(classes, "getCount"), last + 1);
  EXPECT_EQ(text(classes, "getIndexedString", last), "Browsed");
  EXPECT_EQ(text(classes, "getIndexedEnumString", last), "Browsed");
  EXPECT_EQ(send(classes, "getIndexedCookie", last), reinterpret_cast<VXWORD>(implBrowsed));
  EXPECT_EQ(error, nullptr);
}

// Choosing a class puts the method list on its first own method and binds
// the break property to that row.
TEST_F(Browsers, ChoosingAClassListsItsOwnMethods) {
  ASSERT_NE(vxRegisterClass("Browsed"), nullptr);
  VXWORD at = indexOf("Browsed");
  send(methods, "setIndex", 1);
  send(classes, "setIndex", at);
  EXPECT_EQ(send(classes, "getCurrent"), reinterpret_cast<VXWORD>(implBrowsed));
  EXPECT_EQ(send(methods, "getClass"), reinterpret_cast<VXWORD>(implBrowsed));
  EXPECT_EQ(send(methods, "getCount"), 2);
  EXPECT_EQ(send(methods, "getIndex"), 0);
  EXPECT_EQ(text(methods, "getIndexedString", 1), "beta");
  EXPECT_EQ(send(methods, "getIndexedCookie", 1), 1);
  EXPECT_EQ(send(breaks, "getMethod"), reinterpret_cast<VXWORD>(&implBrowsed->methods->entries[0]));

  send(methods, "storeData", 1);
  EXPECT_EQ(send(methods, "fetchData"), 1);
  EXPECT_EQ(send(methods, "getCurrent"), 1);
  EXPECT_EQ(text(methods, "getCurrentString"), "beta");
  EXPECT_EQ(text(methods, "getCurrentEnumString"), "beta");
  EXPECT_EQ(send(breaks, "getMethod"), reinterpret_cast<VXWORD>(&implBrowsed->methods->entries[1]));

  // Storing a record chooses it too.
  send(classes, "storeData", reinterpret_cast<VXWORD>(vxFindClass("Object")));
  EXPECT_EQ(send(classes, "getIndex"), 0);
  EXPECT_EQ(send(methods, "getClass"), reinterpret_cast<VXWORD>(vxFindClass("Object")));
  EXPECT_EQ(error, nullptr);
}

// Out of the list: the position stays and OnIndexChange still tells it; an
// unknown record moves and fires nothing; reading there is VX_MSG_INVALID_INDEX
// and null.
TEST_F(Browsers, PositionsOutsideTheListMoveNothing) {
  listenTo(classes, "classes");
  listenTo(methods, "methods");
  send(classes, "setIndex", 2);
  takeLog();
  VXWORD count = send(classes, "getCount");
  for (VXWORD index : {count, VXWORD(-1)}) {
    send(classes, "setIndex", index);
    EXPECT_EQ(send(classes, "getIndex"), 2);
  }
  ClassRecord unknown{};
  send(classes, "storeData", reinterpret_cast<VXWORD>(&unknown));
  send(classes, "setCurrent", reinterpret_cast<VXWORD>(&unknown));
  EXPECT_EQ(send(classes, "getIndex"), 2);
  // Each move, even one that stays, sends the method list back to row 0.
  EXPECT_EQ(takeLog(),
            (Log{"methods heard OnIndexChange 0 (null)", "classes heard OnIndexChange 2 (null)",
                 "methods heard OnIndexChange 0 (null)", "classes heard OnIndexChange 2 (null)"}));
  EXPECT_EQ(error, nullptr);

  for (const char* method : {"getIndexedString", "getIndexedEnumString", "getIndexedCookie"}) {
    // (an error's first report may register a class: the count is read anew)
    EXPECT_EQ(send(classes, method, send(classes, "getCount")), 0) << method;
    EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX) << method;
  }
  send(methods, "setClass", reinterpret_cast<VXWORD>(vxFindClass("Object")));
  VXWORD rows = send(methods, "getCount");
  EXPECT_EQ(send(methods, "getIndexedString", rows), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
  send(methods, "setIndex", 1);
  takeLog();
  send(methods, "setCurrent", 0x10000 + rows);  // taken as 16 bits: still outside
  EXPECT_EQ(send(methods, "getIndex"), 1);
  EXPECT_EQ(takeLog(), Log{"methods heard OnIndexChange 1 (null)"});
}

TEST_F(Browsers, MethodListWithoutAClassIsEmpty) {
  ObjectRecord* list = keep(vxNewObject(&error, "MethodBrowser", nullptr, "Methods", 0, 0));
  EXPECT_EQ(send(list, "getCount"), 0);
  EXPECT_EQ(send(list, "getMethod"), 0);
  EXPECT_EQ(send(list, "getIndexedString", 0), 0);
  EXPECT_EQ(send(list, "getCurrentString"), 0);
  EXPECT_EQ(error, nullptr);
}

// Storing calls the kernel's break functions, which leave the row alone:
// the value read is the row's break bit as it stands.
TEST_F(Browsers, MethodBreakReportsTheRowsBreakBit) {
  ASSERT_NE(vxRegisterClass("Browsed"), nullptr);
  send(classes, "setIndex", indexOf("Browsed"));
  ObjectRecord* listener = keep(newListener("break"));
  vxAddNotification(&error, breaks, "OnStore", listener, "heard", 0);
  vxAddNotification(&error, breaks, "OnFetch", listener, "heard", 0);
  send(breaks, "storeData", 1);
  EXPECT_EQ(send(breaks, "fetchData"), 0);
  implBrowsed->methods->entries[0].flags |= VX_METHOD_BREAK;
  EXPECT_EQ(send(breaks, "fetchData"), VX_METHOD_BREAK);
  send(breaks, "storeData", 0);
  EXPECT_EQ(send(breaks, "fetchData"), VX_METHOD_BREAK);
  implBrowsed->methods->entries[0].flags &= static_cast<uint16_t>(~VX_METHOD_BREAK);
  EXPECT_EQ(takeLog(), (Log{"break heard OnStore 1 (null)", "break heard OnFetch 0 (null)",
                            "break heard OnFetch 0 (null)", "break heard OnStore 0 (null)",
                            "break heard OnFetch 0 (null)"}));
  send(breaks, "setMethod", 0);
  send(breaks, "storeData", 1);
  EXPECT_EQ(send(breaks, "fetchData"), 0);
  EXPECT_EQ(error, nullptr);
}

using SelfTest = LinkingTest;

TEST_F(SelfTest, HandlersRunByPriorityAndLowPriDropsHighPri) {
  ObjectRecord* test = vxNewObject(&error, "Test");
  ASSERT_NE(test, nullptr);
  auto* testInt =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, test, "findPropertyByName", "TestInt"));
  ASSERT_NE(testInt, nullptr);
  vxSendMeth(&error, testInt, "storeData", 7);
  vxFireNotification(&error, test, "PriTest");
  vxFireNotification(&error, test, "PriTest");
  std::vector<std::string> shown;
  for (const Box& box : boxes.boxes) {
    shown.push_back(box.text);
    EXPECT_EQ(box.caption, "Foo");
    EXPECT_TRUE(box.style & VX_MB_SYSTEMMODAL);
  }
  EXPECT_EQ(shown, (Log{"Got Store!", "Got LowPri!", "Got LowPri!"}));
  vxDelObject(&error, test);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
