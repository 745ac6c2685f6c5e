// Start-up counting, the import file's removal, keyword lists, string slots.
#include <fstream>
#include <sys/stat.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

TEST(Startup, UsersAreCountedAndOnlyTheLastShutsDown) {
  TempDir dir;
  vxInitialize();
  vxInitialize();
  EXPECT_NE(vxFindClass("Object"), nullptr);
  vxTerminate();
  EXPECT_NE(vxFindClass("Object"), nullptr);
  vxTerminate();
  EXPECT_EQ(vxGetClassCount(), 0u);
  vxTerminate();  // without a matching vxInitialize: shuts down what there is
  EXPECT_EQ(vxGetClassCount(), 0u);
  vxInitialize();  // a later start-up begins again on an empty table
  EXPECT_NE(vxFindClass("Object"), nullptr);
  vxTerminate();
}

TEST(Startup, TheImportFileIsRemovedEvenWhenReadOnly) {
  TempDir dir;
  std::string ini = dir.windows() + "/VEXO.INI";
  std::ofstream(ini) << "[Protocols]\n";
  chmod(ini.c_str(), 0444);
  vxInitialize();
  struct stat st {};
  EXPECT_NE(stat(ini.c_str(), &st), 0);
  vxTerminate();
}

TEST(Startup, ModuleHandleIsTheKernelLibrary) { EXPECT_NE(vxGetVEXOInstance(), nullptr); }

TEST(Startup, KeywordLists) {
  VXWORD words[] = {1, 10, 3, 30, -1};
  ArgList list = {words, 5, 0};
  EXPECT_EQ(vxGetParam(&list, 3, 7), 30);
  EXPECT_EQ(vxGetParam(&list, 2, 7), 7);
  EXPECT_EQ(vxGetParam(nullptr, 3, 7), 7);
  EXPECT_EQ(vxSetParam(&list, 3, 33), 30);
  EXPECT_EQ(words[3], 33);
  EXPECT_EQ(vxSetParam(&list, 2, 5), -1);
  EXPECT_EQ(vxSetParam(nullptr, 2, 5), -1);
  EXPECT_EQ(words[1], 10);
  // Only the low 16 bits of a key word count.
  VXWORD wide[] = {0x10003, 8, -1};
  ArgList wideList = {wide, 3, 0};
  EXPECT_EQ(vxGetParam(&wideList, 3, 0), 8);
}

TEST(Startup, KeywordListsWithoutTerminatorStopAt32PairsOrTheirEnd) {
  VXWORD words[80];
  for (int i = 0; i < 40; ++i) {
    words[2 * i] = i;
    words[2 * i + 1] = 100 + i;
  }
  ArgList list = {words, 80, 0};
  EXPECT_EQ(vxGetParam(&list, 31, -5), 131);
  EXPECT_EQ(vxGetParam(&list, 32, -5), -5);  // the 33rd pair is never examined
  ArgList shortList = {words, 5, 0};         // ends inside the third pair
  EXPECT_EQ(vxGetParam(&shortList, 2, -5), -5);
  EXPECT_EQ(vxGetParam(&shortList, 1, -5), 101);
  // Read from the list's current position, as a method sees its arguments.
  ArgList fromSecond = {words, 80, 2};
  EXPECT_EQ(vxGetParam(&fromSecond, 0, -5), -5);
}

TEST(Startup, UtilSetStringCopiesBeforeFreeing) {
  char* slot = nullptr;
  EXPECT_EQ(utilSetString(nullptr, "x"), nullptr);
  char* first = utilSetString(&slot, "hello");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(slot, "hello");
  char* again = utilSetString(&slot, slot);  // its own string
  EXPECT_EQ(again, slot);
  EXPECT_STREQ(slot, "hello");
  vxAllocFailNth(1);
  EXPECT_EQ(utilSetString(&slot, "other"), nullptr);
  EXPECT_STREQ(slot, "hello");  // unchanged on failure
  EXPECT_EQ(utilSetString(&slot, nullptr), nullptr);
  EXPECT_EQ(slot, nullptr);
}

TEST(Startup, ReallocAndTheDebuggerHook) {
  void* block = hRealloc(nullptr, 0, 16);
  ASSERT_NE(block, nullptr);
  block = hRealloc(block, 12345, 64);
  ASSERT_NE(block, nullptr);
  vxFree(block);
  EXPECT_EQ(vxDebugShouldMethodBreak(nullptr, "m", "C"), 0);
  vxClassSetBreak(1);
  vxClassClearBreak(1);
  vxObjectSetBreak(1);
  vxObjectClearBreak(1);
  vxMethodSetBreak(1);
  vxMethodClearBreak(1);
  EXPECT_EQ(vxDebugShouldMethodBreak(nullptr, "m", "C"), 0);
}

}  // namespace
}  // namespace vexo::test
