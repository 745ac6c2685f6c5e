// Class libraries loaded on first use of a class and released at shutdown.
#include <cstring>
#include <dlfcn.h>
#include <fstream>

#include <vexo/classlocation.h>
#include <vexo/messages.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// RTLD_NOLOAD makes dlopen answer only for a library already in the process, so the question never
// loads it. A handle that does come back adds a reference; without the dlclose the probe itself
// would keep the library in memory and the later checks for its release would fail.
bool loaded(const char* path) {
  void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Gives the position in registration order, or -1 for a class not in the table; the signed result
// lets the tests compare it with 0.
int32_t indexOf(const char* name) {
  for (uint32_t i = 0; i < vxGetClassCount(); ++i)
    if (std::strcmp(vxGetClassAt(i)->name, name) == 0) return static_cast<int32_t>(i);
  return -1;
}

// The example library VXSAMPLE.DLL, listed in the host's table (the shipped
// one does not name it) and found beside the kernel library, as in an
// installation.
class OnDemand : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // These rows go in after the base SetUp, because start-up loads the shipped table and earlier
    // edits would be lost.
    vxTableInsertEntry_CLASSLOCATION("SampleShape", "VXSAMPLE.DLL");
    vxTableInsertEntry_CLASSLOCATION("SampleRect", "VXSAMPLE.DLL");
  }
};

TEST_F(OnDemand, TheSampleLibraryIsLoadedOnFirstUseAndReleasedAtTheLastTerminate) {
  ASSERT_FALSE(loaded(SAMPLE_PATH));
  ObjectRecord* rect = vxNewObject(&error, "SampleRect", 3, 4, "box");
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(loaded(SAMPLE_PATH));
  ASSERT_GE(indexOf("SampleShape"), 0);
  EXPECT_LT(indexOf("SampleShape"), indexOf("SampleRect"));  // parent first
  EXPECT_EQ(vxFindClass("SampleRect")->parent, vxFindClass("SampleShape"));
  EXPECT_EQ(vxSendMeth(&error, rect, "area"), 12);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(&error, rect, "describe")), "box: area 12");
  EXPECT_EQ(vxSendClMeth(&error, vxFindClass("SampleRect"), "getCount"), 1);

  ObjectRecord* shape = vxNewObject(&error, "SampleShape", "plain");
  EXPECT_EQ(vxSendMeth(&error, shape, "area"), -1);  // left to subclasses
  EXPECT_EQ(codeOf(error), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  clearErrors(error);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(&error, shape, "describe")),
               "plain: no area");
  EXPECT_EQ(vxSendMeth(&error, rect, "setSize", -1, 2), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_OUT_OF_RANGE);
  clearErrors(error);
  vxDelObject(&error, shape);
  vxDelObject(&error, rect);
  EXPECT_EQ(vxSendClMeth(&error, vxFindClass("SampleShape"), "getCount"), 0);
  EXPECT_TRUE(boxes.boxes.empty());

  // Both class records hold the library; the last terminate releases it.
  EXPECT_TRUE(loaded(SAMPLE_PATH));
  vxTerminate();
  EXPECT_FALSE(loaded(SAMPLE_PATH));
  vxInitialize();
}

// The test library is built beside this program: found there without
// VEXO_LIBRARY_PATH.
TEST_F(OnDemand, ALibraryBesideTheProgramIsFound) {
  ASSERT_EQ(std::getenv("VEXO_LIBRARY_PATH"), nullptr);
  ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION("LibCounter", "KTESTLIB.DLL"));
  ObjectRecord* counter = vxNewObject(&error, "LibCounter", 7);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(vxSendMeth(&error, counter, "get"), 7);
  vxDelObject(&error, counter);
}

class Loader : public KernelTest {
 protected:
  void SetUp() override {
    // The path is set before the base SetUp so that it already holds when the kernel starts. The
    // second directory is the test's own, where NOTALIB.DLL is written.
    setenv("VEXO_LIBRARY_PATH", (std::string(TEST_LIBRARY_DIR) + ":" + dir.path()).c_str(), 1);
    KernelTest::SetUp();
  }
  void TearDown() override {
    // The kernel goes down while the path is still set; only then is the variable removed, so that
    // later tests do not inherit it.
    KernelTest::TearDown();
    unsetenv("VEXO_LIBRARY_PATH");
  }
};

TEST_F(Loader, TestLibraryClassesAreLoadedByTheirListedNames) {
  ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION("LibChild", "KTESTLIB.DLL"));
  // The file is spelled in lower case here and in upper case above; both rows must lead to the
  // same library.
  ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION("LibCounter", "ktestlib.dll"));
  ObjectRecord* child = vxNewObject(&error, "LibChild", 21);
  ASSERT_NE(child, nullptr);
  // LibCounter's objInit stores 21, and LibChild's get doubles what its parent's get returns: 2 *
  // 21 = 42.
  EXPECT_EQ(vxSendMeth(&error, child, "get"), 42);
  EXPECT_EQ(vxFindClass("LibChild")->parent, vxFindClass("LibCounter"));
  vxDelObject(&error, child);
  vxTerminate();
  EXPECT_FALSE(loaded(TEST_LIBRARY_DIR "/libktestlib.so"));
  vxInitialize();
}

// Each failure shows the loader's box and, for a caller with a slot, leaves a
// system error that names the library, where it was looked for and why.
TEST_F(Loader, FailuresShowTheLoadersBoxesAndLeaveAnErrorThatSaysWhy) {
  std::ofstream(dir.path() + "/NOTALIB.DLL") << "not a library";
  const std::string library = std::string(TEST_LIBRARY_DIR) + "/libktestlib.so";
  struct Case {
    const char* className;
    const char* file;
    std::vector<std::string> texts;
    std::vector<std::string> errorParts;  // none: no error is left
  };
  const Case cases[] = {
      {"Ghost",
       "NOSUCHLB.DLL",
       {"Failure to load DLL NOSUCHLB.DLL, Error returned by LoadLibrary: 126.\n"},
       {"class library NOSUCHLB.DLL of class Ghost could not be loaded",
        "NOSUCHLB.DLL: cannot open shared object file", "searched " + std::string(TEST_LIBRARY_DIR),
        dir.path() + ", ", "libnosuchlb.so", "dynamic loader"}},
      {"Garbage",
       "NOTALIB.DLL",
       {"Failure to load DLL NOTALIB.DLL, Error returned by LoadLibrary: 193.\n"},
       {"class library NOTALIB.DLL of class Garbage", dir.path() + "/NOTALIB.DLL: file too short"}},
      {"Phantom",
       "KTESTLIB.DLL",
       {"Failure to find procedure registerPhantom in DLL KTESTLIB.DLL."},
       {"no register procedure registerPhantom for class Phantom in the class library " + library,
        "vexo::exports", "vexo-export"}},
      {"LibBroken",
       "KTESTLIB.DLL",
       {"Could not find implementation for method missing for class LibBroken in class library " +
        library + ".\n"},
       {}},
      // Neither listed nor in the program or the kernel.
      {"Unlisted",
       nullptr,
       {"Failure to find procedure registerUnlisted in DLL VEXO32.DLL."},
       {"no register procedure registerUnlisted for class Unlisted in the program ",
        "classlocation_tests or the kernel library ", "libvexo32.so", "must export its symbols"}},
  };
  for (const Case& c : cases) {
    if (c.file) vxTableInsertEntry_CLASSLOCATION(c.className, c.file);
    boxes.boxes.clear();
    EXPECT_EQ(vxNewObject(&error, c.className), nullptr) << c.className;
    EXPECT_EQ(vxFindClass(c.className), nullptr);
    std::vector<std::string> texts;
    for (const Box& box : boxes.boxes) {
      texts.push_back(box.text);
      EXPECT_EQ(box.caption, "VEXO Kernel Error");
      EXPECT_EQ(box.style & VX_MB_SYSTEMMODAL, VX_MB_SYSTEMMODAL);
    }
    EXPECT_EQ(texts, c.texts) << c.className;
    if (c.errorParts.empty()) {
      EXPECT_EQ(error, nullptr) << c.className;
      continue;
    }
    ASSERT_NE(error, nullptr) << c.className;
    EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
    std::string message = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
    for (const std::string& part : c.errorParts)
      EXPECT_NE(message.find(part), std::string::npos) << part << " not in: " << message;
    EXPECT_EQ(vxSendMeth(nullptr, error, "getNextESObj"), 0) << "one error, not a stack";
    clearErrors(error);
  }
  EXPECT_FALSE(loaded(library.c_str()));  // every reference was released
}

// A class whose parent's library fails: the error names the parent.
TEST_F(Loader, AParentThatCannotBeLoadedIsNamedInTheError) {
  ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION("LibChild", "KTESTLIB.DLL"));
  ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION("LibCounter", "GONE.DLL"));
  EXPECT_EQ(vxNewObject(&error, "LibChild", 1), nullptr);
  ASSERT_NE(error, nullptr);
  std::string message = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
  EXPECT_NE(message.find("GONE.DLL of class LibCounter"), std::string::npos) << message;
  clearErrors(error);
  // Without a slot the boxes are all there is; a later failure of another
  // kind does not report this one.
  EXPECT_EQ(vxNewObject(nullptr, "LibChild", 1), nullptr);
  ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION("LibBroken", "KTESTLIB.DLL"));
  EXPECT_EQ(vxNewObject(&error, "LibBroken"), nullptr);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
