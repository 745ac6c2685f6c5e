// The class location table and class libraries loaded on demand.
#include <dlfcn.h>
#include <fstream>

#include <vexo/classlocation.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Checks the table that maps class names to library names, both through vxNewObject and
// vxFindClass, which load a library when one of its classes is needed, and through the table's own
// insert, find, remove, save and load calls. The table is global state, so the fixture empties it
// before and after each test. The library path goes into the environment before the base SetUp
// runs, so it is in place for whatever reads it from then on.
class ClassLocation : public KernelTest {
 protected:
  void SetUp() override {
    setenv("VEXO_LIBRARY_PATH", TEST_LIBRARY_DIR, 1);
    KernelTest::SetUp();
    vxTableFree_CLASSLOCATION();
  }
  void TearDown() override {
    KernelTest::TearDown();
    vxTableFree_CLASSLOCATION();
  }
};

// RTLD_NOLOAD makes dlopen return a handle only if the library is already in the process, so
// asking does not load it. A handle obtained this way still counts as a reference and must be
// given back, or the check itself would keep the library loaded after vxTerminate.
bool libraryLoaded() {
  void* handle = dlopen(TEST_LIBRARY_DIR "/libktestlib.so", RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST_F(ClassLocation, LibrariesAreLoadedOnFirstUseAndReleasedAtShutdown) {
  // The two rows spell the library name in different case, and both classes must still be found.
  ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION("LibChild", "KTESTLIB.DLL"));
  ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION("LibCounter", "ktestlib.dll"));
  // Inserting rows only records names; the library comes in with the first vxNewObject below.
  EXPECT_FALSE(libraryLoaded());
  ObjectRecord* child = vxNewObject(&error, "LibChild", 21);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(vxSendMeth(&error, child, "get"), 42);
  ClassRecord* parent = vxFindClass("LibCounter");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(vxFindClass("LibChild")->parent, parent);
  EXPECT_TRUE(libraryLoaded());
  vxDelObject(&error, child);
  vxTerminate();
  EXPECT_FALSE(libraryLoaded());
  // Starts the kernel again after the explicit vxTerminate, so that TearDown does not meet a
  // kernel that has already been shut down.
  vxInitialize();
}

TEST_F(ClassLocation, FailuresShowTheLoadersBoxes) {
  vxTableInsertEntry_CLASSLOCATION("Ghost", "NOSUCHLB.DLL");
  EXPECT_EQ(vxNewObject(&error, "Ghost"), nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Failure to load DLL NOSUCHLB.DLL, Error returned by LoadLibrary: 126.\n");
  EXPECT_EQ(boxes.boxes[0].caption, "VEXO Kernel Error");
  // Emptied between cases so that a text from an earlier failure cannot satisfy the next check.
  boxes.boxes.clear();
  vxTableInsertEntry_CLASSLOCATION("Phantom", "KTESTLIB.DLL"); // no registerPhantom there
  EXPECT_EQ(vxNewObject(&error, "Phantom"), nullptr);
  EXPECT_TRUE(boxes.contains("Failure to find procedure registerPhantom in DLL KTESTLIB.DLL."));
  boxes.boxes.clear();
  // Here the library loads and the class is known to it, but its method "missing" has no
  // implementation. The box names the file actually loaded, not the DLL name from the table.
  vxTableInsertEntry_CLASSLOCATION("LibBroken", "KTESTLIB.DLL");
  EXPECT_EQ(vxNewObject(&error, "LibBroken"), nullptr);
  EXPECT_TRUE(boxes.contains("Could not find implementation for method missing for class "
                             "LibBroken in class library "));
  EXPECT_TRUE(boxes.contains("libktestlib.so"));
}

TEST_F(ClassLocation, InsertFindRemoveIgnoringCase) {
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("Baron", "BARON.DLL"));
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("alpha", "A.DLL"));
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("Zeta", "Z.DLL"));
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 3);
  // Rows are kept sorted without regard to case: alpha, Baron, Zeta. A plain byte comparison would
  // put alpha last, since capitals sort before small letters.
  EXPECT_STREQ(vxTableGetKey_CLASSLOCATION(0), "alpha");
  EXPECT_STREQ(vxTableGetKey_CLASSLOCATION(2), "Zeta");
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("bArOn"), "BARON.DLL");
  // A key that differs only in case replaces the library of the existing row, so the count stays
  // at 3.
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("BARON", "NEW.DLL"));
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 3);
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("baron"), "NEW.DLL");
  EXPECT_EQ(vxTableFind_CLASSLOCATION(""), nullptr);
  EXPECT_EQ(vxTableFind_CLASSLOCATION(nullptr), nullptr);
  EXPECT_FALSE(vxTableInsertEntry_CLASSLOCATION("", "X.DLL"));
  EXPECT_FALSE(vxTableInsertEntry_CLASSLOCATION("X", nullptr));
  EXPECT_TRUE(vxTableRemoveEntry_CLASSLOCATION("ALPHA"));
  EXPECT_FALSE(vxTableRemoveEntry_CLASSLOCATION("alpha"));
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 2);
  // Two rows are left, so 0 and 1 are the valid indexes and 2 is the first one past the end.
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION(2), nullptr);
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION(-1), nullptr);
}

TEST_F(ClassLocation, LongNamesAreCutAndBuffersHoldSizePlusOne) {
  // The 25-character class name is cut to 20 and the 15-character library name to 12.
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("ClassNameOf25Characters!!", "FIFTEENCHR.DLL1"));
  EXPECT_STREQ(vxTableGetKey_CLASSLOCATION(0), "ClassNameOf25Charact");
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("ClassNameOf25Charact"), "FIFTEENCHR.D");
  char buffer[16] = "xxxxxxxxxxxxxxx";
  // The size counts characters without the terminator: 4 yields "FIFT" and writes five bytes. For
  // this 16-byte buffer 15 is therefore the largest size allowed.
  EXPECT_EQ(vxTableFind_CLASSLOCATION2("classnameof25charact", buffer, 4), 1);
  EXPECT_STREQ(buffer, "FIFT");
  EXPECT_EQ(vxTableFind_CLASSLOCATION2("classnameof25charact", buffer, 12), 1);
  EXPECT_STREQ(buffer, "FIFTEENCHR.D");
  EXPECT_EQ(vxTableFind_CLASSLOCATION2("classnameof25charact", buffer, 0), 0);
  // A miss empties the buffer, so no text from the previous call is left in it.
  EXPECT_EQ(vxTableFind_CLASSLOCATION2("nope", buffer, 15), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION2(0, buffer, 1), 1);
  EXPECT_STREQ(buffer, "C");
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION2(5, buffer, 15), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(vxTableFind_CLASSLOCATION2("x", nullptr, 5), 0);
}

TEST_F(ClassLocation, SaveAndLoadTableFiles) {
  std::string file = dir.path() + "/table.bin";
  EXPECT_EQ(vxTableSave_CLASSLOCATION(file.c_str()), 0); // empty: not saved
  vxTableInsertEntry_CLASSLOCATION("Beta", "B.DLL");
  vxTableInsertEntry_CLASSLOCATION("Alpha", "A.DLL");
  ASSERT_EQ(vxTableSave_CLASSLOCATION(file.c_str()), 1);
  std::ifstream saved(file, std::ios::binary | std::ios::ate);
  // Two records of 34 bytes, each a 21-byte name and a 13-byte library field, with no header.
  EXPECT_EQ(saved.tellg(), 68);
  vxTableFree_CLASSLOCATION();
  ASSERT_EQ(vxTableLoad_CLASSLOCATION(file.c_str()), 1);
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 2);
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("beta"), "B.DLL");
  // Sizes that are no whole number of records are refused; the table stays.
  for (size_t size : {0u, 33u, 35u}) {
    // 0 stands for an empty file; 33 and 35 lie one byte on either side of a whole record.
    std::string bad = dir.path() + "/bad.bin";
    std::ofstream(bad, std::ios::binary) << std::string(size, 'A');
    EXPECT_EQ(vxTableLoad_CLASSLOCATION(bad.c_str()), 0) << size;
    EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 2);
  }
  EXPECT_EQ(vxTableLoad_CLASSLOCATION((dir.path() + "/missing.bin").c_str()), 0);
  EXPECT_EQ(vxTableLoad_CLASSLOCATION(dir.path().c_str()), 0);
  // Records without terminators are taken as they are and read within bounds.
  std::string raw = dir.path() + "/raw.bin";
  std::ofstream(raw, std::ios::binary) << std::string(34, 'Q');
  ASSERT_EQ(vxTableLoad_CLASSLOCATION(raw.c_str()), 1);
  char buffer[64];
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION2(0, buffer, 63), 1);
  // All 21 bytes of the name field are read, one more than an inserted name can fill, and reading
  // stops before the library field.
  EXPECT_EQ(std::string(buffer), std::string(21, 'Q'));
  // Twenty characters are enough to match the 21-byte key, because names are compared over their
  // first 20 characters only.
  EXPECT_TRUE(vxTableRemoveEntry_CLASSLOCATION(std::string(20, 'q').c_str()));
}

TEST_F(ClassLocation, GrowthIs250ThenBy50) {
  char name[16];
  for (int i = 0; i < 301; ++i) {
    // Zero padding makes the sorted order equal the insertion order, so C0300 ends up at index
    // 300.
    std::snprintf(name, sizeof name, "C%04d", i);
    ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION(name, "X.DLL"));
  }
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 301);
  EXPECT_STREQ(vxTableGetKey_CLASSLOCATION(300), "C0300");
  // The next allocation will fail, so the 49 inserts that follow succeed only if they need no
  // memory. The room went from 250 to 300 at the 251st row and to 350 at the 301st.
  vxAllocFailNth(1);
  for (int i = 301; i < 350; ++i) { // the 301st grew the room to 350
    std::snprintf(name, sizeof name, "C%04d", i);
    EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION(name, "X.DLL")) << i;
  }
  EXPECT_EQ(vxTableInsertEntry_CLASSLOCATION("C9999", "X.DLL"), 0); // growth fails
  // The failed growth leaves the 350 rows as they were.
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 350);
  vxAllocFailNth(0);
}

} // namespace
} // namespace vexo::test
