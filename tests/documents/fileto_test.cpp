// FileTO's page list: adding, replacing, deleting, moving, copying and
// clearing pages, the current page and its tag, and the abstract operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/messages.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Drives a FileTO object by sending it messages by name, then checks its page list, its property
// values and the error slot. SetUp makes one empty document for each test; add() appends pages,
// select() makes one current by writing PageIndex, and pages() reads the list back as strings that
// can be compared whole. A refused call leaves its error in the fixture's slot, so a test that
// expects one takes it with takeError() before going on. Tests that end by checking for a null
// slot thus also show that the remaining calls raised nothing.
class FileTOTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    doc = vxNewObject(&error, "FileTO", nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(error, nullptr);
  }
  // The document goes before the base fixture is torn down, the reverse of the order in SetUp.
  void TearDown() override {
    vxDelObject(nullptr, doc);
    KernelTest::TearDown();
  }
  ObjectRecord* prop(const char* name) {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, doc, "findPropertyByName", name));
  }
  // A property is an object of its own, so the value comes from sending fetchData to it and not to
  // the document. The word returned may be a number or a string pointer; the caller picks the
  // reading, and text() does so for strings.
  VXWORD value(const char* name) { return vxSendMeth(nullptr, prop(name), "fetchData"); }
  std::string text(const char* name) {
    auto* t = reinterpret_cast<const char*>(value(name));
    // A std::string must not be built from a null pointer, so a missing name becomes "(none)",
    // which the test for select(0) compares with.
    return t ? t : "(none)";
  }
  void select(VXWORD page) { vxSendMeth(&error, prop("PageIndex"), "storeData", page); }
  // A page of `file` whose sideband data holds one tag with the page number.
  void add(const char* file, int32_t page, VXWORD status = 7) {
    ObjectRecord* sideband = vxNewObject(&error, "SidebandData", nullptr, nullptr, 0, 0);
    int32_t tagValue = page;
    // The value is passed by address. The copy test later looks for tag 32932 and expects its
    // value to be the page number.
    vxSendMeth(&error, sideband, "addTag", 32932, 4, 1, 0, &tagValue);
    vxSendMeth(&error, doc, "addFilePage", file, page, sideband, status);
  }
  // "file:page" of every page in document order.
  std::vector<std::string> pages() {
    std::vector<std::string> out;
    // Page indexes start at 1, so PageCount itself is still a valid index; index 0 stands for no
    // page.
    for (VXWORD p = 1; p <= value("PageCount"); ++p) {
      auto* file = reinterpret_cast<const char*>(
          vxSendMeth(&error, doc, "getFileNameAndStatusAtPageIndex", p, nullptr));
      out.push_back(std::string(file ? file : "?") + ":" +
                    std::to_string(vxSendMeth(&error, doc, "getFilePageNumberAtPageIndex", p)));
    }
    return out;
  }
  int32_t takeError() {
    // The code is read before the slot is cleared, since clearing drops the error. Without the
    // clearing, a later check could see this old error.
    auto code = static_cast<int32_t>(codeOf(error));
    clearErrors(error);
    return code;
  }
  using Pages = std::vector<std::string>;
  ObjectRecord* doc = nullptr;
};

TEST_F(FileTOTest, AddingKeepsEachFileNameOnceAndCountsThePages) {
  add("A", 1);
  add("B", 1);
  add("A", 2, 9);
  EXPECT_EQ(pages(), (Pages{"A:1", "B:1", "A:2"}));
  ObjectRecord* names = prop("FilenameTable");
  EXPECT_EQ(vxSendMeth(&error, names, "getCount"), 2);
  EXPECT_EQ(vxSendMeth(&error, names, "getKey", 0), 9);  // the latest status given for A
  EXPECT_EQ(value("PageCount"), 3);
  EXPECT_EQ(vxSendMeth(&error, prop("PageIndex"), "getMax"), 3);
  EXPECT_EQ(value("PageIndex"), 0);
  EXPECT_EQ(value("Dirty"), 0);
  EXPECT_EQ(value("CurFileStatus"), -1);

  EXPECT_EQ(vxSendMeth(&error, doc, "addFilePageAt", "C", 5, nullptr, 0, 1), 1);
  EXPECT_EQ(pages(), (Pages{"C:5", "A:1", "B:1", "A:2"}));
  EXPECT_EQ(vxSendMeth(&error, doc, "addFilePageAt", "D", 1, nullptr, 0, 6), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_PAGE_OPERATION);
  EXPECT_EQ(vxSendMeth(&error, names, "getCount"), 3);  // D was not kept
  EXPECT_EQ(value("PageCount"), 4);
}

TEST_F(FileTOTest, SelectingAPageSetsTheCurrentFileAndTag) {
  add("A", 1, 3);
  add("B", 4, 5);
  select(2);
  EXPECT_EQ(text("CurFileName"), "B");
  EXPECT_EQ(value("CurFilePageNumber"), 4);
  EXPECT_EQ(value("CurFileStatus"), 5);
  EXPECT_EQ(vxSendMeth(&error, doc, "fetchCurFilename"), value("CurFileName"));
  vxSendMeth(&error, prop("PageTag"), "storeData", 77);
  select(1);
  EXPECT_EQ(value("PageTag"), 0);
  select(2);
  EXPECT_EQ(value("PageTag"), 77);  // restored from the record
  auto* sideband =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, doc, "getSidebandDataObject"));
  EXPECT_EQ(sideband, reinterpret_cast<ObjectRecord*>(
                          vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 2)));
  EXPECT_EQ(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 0), 0);
  int32_t status = 0;
  EXPECT_STREQ(reinterpret_cast<const char*>(
                   vxSendMeth(&error, doc, "getFileNameAndStatusAtPageIndex", 1, &status)),
               "A");
  EXPECT_EQ(status, 3);
  select(0);
  EXPECT_EQ(text("CurFileName"), "(none)");
  EXPECT_EQ(value("CurFileStatus"), -1);
  EXPECT_EQ(error, nullptr);
}

TEST_F(FileTOTest, DeletingMakesTheFollowingOrTheNewLastPageCurrent) {
  struct Case {
    VXWORD current, after;
    Pages left;
  } cases[] = {{2, 2, {"A:1", "A:3"}}, {3, 2, {"A:1", "A:2"}}, {1, 1, {"A:2", "A:3"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    vxSendMeth(&error, doc, "clearDocument");
    for (int32_t p = 1; p <= 3; ++p) add("A", p);
    select(c.current);
    EXPECT_EQ(vxSendMeth(&error, doc, "deletePage"), 1);
    EXPECT_EQ(pages(), c.left);
    EXPECT_EQ(value("PageIndex"), c.after);
    EXPECT_NE(value("Dirty"), 0);
    EXPECT_EQ(vxSendMeth(&error, prop("PageIndex"), "getMax"), 2);
  }
  vxSendMeth(&error, doc, "clearDocument");
  add("A", 1);
  select(1);
  EXPECT_EQ(vxSendMeth(&error, doc, "deletePage"), 1);
  EXPECT_EQ(value("PageIndex"), 0);
  EXPECT_EQ(value("CurFileStatus"), -1);
  EXPECT_EQ(vxSendMeth(&error, prop("FilenameTable"), "getCount"), 0);
  EXPECT_EQ(vxSendMeth(&error, doc, "deletePage"), 0);
  EXPECT_EQ(takeError(), VX_MSG_EMPTY_DOCUMENT);
}

TEST_F(FileTOTest, MovingTheCurrentPageKeepsItCurrent) {
  for (int32_t p = 1; p <= 3; ++p) add("A", p);
  EXPECT_EQ(vxSendMeth(&error, doc, "movePage", 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_PAGE_INDEX);
  select(3);
  vxSendMeth(&error, doc, "movePage", 5);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_PAGE_OPERATION);
  EXPECT_EQ(pages(), (Pages{"A:1", "A:2", "A:3"}));
  vxSendMeth(&error, prop("CurFilePageNumber"), "storeData", 99);  // shows a stray refresh
  vxSendMeth(&error, doc, "movePage", 1);
  EXPECT_EQ(pages(), (Pages{"A:3", "A:1", "A:2"}));
  EXPECT_EQ(value("PageIndex"), 1);
  EXPECT_EQ(value("CurFilePageNumber"), 99);  // OnPageIndexChanged did not run
  EXPECT_NE(value("Dirty"), 0);
  vxSendMeth(&error, doc, "movePage", 4);  // after the last page
  EXPECT_EQ(pages(), (Pages{"A:1", "A:2", "A:3"}));
  EXPECT_EQ(value("PageIndex"), 3);
  EXPECT_EQ(error, nullptr);
}

TEST_F(FileTOTest, CopyingAPageGivesTheCopyItsOwnSidebandData) {
  add("A", 1);
  add("A", 2);
  select(2);
  vxSendMeth(&error, doc, "copyPage", 1);
  EXPECT_EQ(pages(), (Pages{"A:2", "A:1", "A:2"}));
  EXPECT_EQ(value("PageIndex"), 3);
  auto* copy =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 1));
  auto* original =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 3));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_GE(vxSendMeth(&error, copy, "findTag", 32932), 0);
  EXPECT_EQ(vxSendMeth(&error, copy, "getLong", 0), 2);
  vxSendMeth(&error, doc, "copyPage", 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_PAGE_OPERATION);
  EXPECT_EQ(value("PageCount"), 3);
  select(0);
  vxSendMeth(&error, doc, "copyPage", 1);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_PAGE_INDEX);
  // A page without sideband data: the copy gets an empty one.
  ASSERT_EQ(vxSendMeth(&error, doc, "replaceFilePageAt", "C", 3, nullptr, 4, 2), 1);
  ASSERT_EQ(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 2), 0);
  select(2);
  vxSendMeth(&error, doc, "copyPage", 4);
  auto* fresh =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 4));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(vxSendMeth(&error, fresh, "findTag", 32932), -1);
  EXPECT_EQ(error, nullptr);
}

TEST_F(FileTOTest, ReplacingAndClearing) {
  add("A", 1);
  add("B", 1);
  EXPECT_EQ(vxSendMeth(&error, doc, "replaceFilePageAt", "C", 3, nullptr, 4, 2), 1);
  EXPECT_EQ(pages(), (Pages{"A:1", "C:3"}));
  EXPECT_EQ(vxSendMeth(&error, doc, "getSidebandDataObjectAtIndex", 2), 0);
  EXPECT_NE(value("Dirty"), 0);
  EXPECT_EQ(vxSendMeth(&error, doc, "replaceFilePageAt", "C", 3, nullptr, 4, 3), 0);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_PAGE_OPERATION);
  select(2);
  // The current page replaced: the current file follows it (an engine reads
  // the current page from there).
  EXPECT_EQ(vxSendMeth(&error, doc, "replaceFilePageAt", "D", 6, nullptr, 8, 2), 1);
  EXPECT_EQ(text("CurFileName"), "D");
  EXPECT_EQ(value("CurFilePageNumber"), 6);
  EXPECT_EQ(value("CurFileStatus"), 8);
  EXPECT_EQ(vxSendMeth(&error, doc, "replaceFilePageAt", "E", 1, nullptr, 0, 1), 1);
  EXPECT_EQ(text("CurFileName"), "D");  // another page: the current one stays
  vxSendMeth(&error, doc, "clearDocument");
  EXPECT_EQ(pages(), Pages{});
  EXPECT_EQ(value("Dirty"), 0);
  EXPECT_EQ(value("PageIndex"), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(FileTOTest, WhatOnlyAnEngineDoesIsRefused) {
  for (const char* method : {"setup", "save", "saveRegion", "loadFile", "appendFile", "insertFile",
                             "loadPage", "appendPage", "insertPage", "savePage", "saveDocument",
                             "replacePage", "insertRegion", "replaceRegion"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(vxSendMeth(&error, doc, method, 0), 0);
    EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  }
  EXPECT_EQ(vxSendMeth(&error, doc, "isFeatureAvailable", 0), 0);
  EXPECT_EQ(vxSendMeth(&error, doc, "doesFileExist", ""), 0);
  EXPECT_EQ(vxSendMeth(&error, doc, "doesFileExist", "/proc/self/status"), 1);
  EXPECT_EQ(vxSendMeth(&error, doc, "fetchCurRegFromRegionSource"), 0);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
