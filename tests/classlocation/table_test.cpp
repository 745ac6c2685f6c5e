// The class location table: lookups, edits, table files, the shipped table.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <fstream>

#include <vexo/classlocation.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Starts from an empty table (start-up loads the shipped one).
class ClassTable : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    vxTableFree_CLASSLOCATION();
  }

  // Binary mode keeps the bytes as given, and the temporary stream is closed before the path is
  // returned, so the file can be loaded at once.
  std::string writeFile(const std::string& name, const std::string& bytes) {
    std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// One 34-byte record, each field filled to its end with `name` and `file`.
std::string record(const std::string& name, const std::string& file) {
  // Each replace puts in as many bytes as it takes out, so a name and file that fit leave the
  // record at 34 bytes with zeros after each text. The fields are 21 and 13 bytes: 20 and 12
  // characters, each with a terminator.
  std::string bytes(VX_CLASSLOC_RECORD_SIZE, '\0');
  bytes.replace(0, name.size(), name);
  bytes.replace(VX_CLASSLOC_NAME_SIZE, file.size(), file);
  return bytes;
}

// Names come in table order and are not sorted here, so a comparison with the result also checks
// the order of the rows.
std::vector<std::string> keys() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < vxTableGetCount_CLASSLOCATION(); ++i)
    names.emplace_back(vxTableGetKey_CLASSLOCATION(i));
  return names;
}

TEST(ShippedTable, StartUpLoadsItSortedAndShutdownFreesIt) {
  TempDir dir;
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 0);
  vxInitialize();
  // The rows are those of resources/classes.classes, whatever the engines add.
  std::vector<std::string> shipped = keys();
  EXPECT_TRUE(std::is_sorted(shipped.begin(), shipped.end()));
  EXPECT_NE(std::find(shipped.begin(), shipped.end(), "TiffDocTO"), shipped.end());
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("tiffdocto"), "VXTIFF.DLL");
  // The example library is no part of the product.
  for (const char* name : {"SampleRect", "SampleShape"})
    EXPECT_EQ(std::find(shipped.begin(), shipped.end(), name), shipped.end()) << name;
  // An edit lives until the next load of the resource.
  vxTableRemoveEntry_CLASSLOCATION("TiffDocTO");
  EXPECT_EQ(VexoClassLocationInit4(), 1);
  EXPECT_EQ(keys(), shipped);
  vxTerminate();
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 0);
  EXPECT_EQ(vxTableFind_CLASSLOCATION("TiffDocTO"), nullptr);
  EXPECT_EQ(VexoClassLocationTerm4(), 1);  // already freed
}

TEST_F(ClassTable, InsertFindRemoveIgnoringCase) {
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("Baron", "BARON.DLL"));
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("alpha", "A.DLL"));
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("Zeta", "Z.DLL"));
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("_under", "U.DLL"));  // '_' sorts before letters
  EXPECT_EQ(keys(), (std::vector<std::string>{"_under", "alpha", "Baron", "Zeta"}));
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("bArOn"), "BARON.DLL");
  char buffer[16];
  EXPECT_EQ(VexoClassLocationGet4("ZETA", buffer, 15), 1);
  EXPECT_STREQ(buffer, "Z.DLL");
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("BARON", "NEW.DLL"));
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 4);
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("baron"), "NEW.DLL");
  EXPECT_STREQ(vxTableGetKey_CLASSLOCATION(2), "Baron");  // the name keeps its spelling
  EXPECT_EQ(vxTableFind_CLASSLOCATION(""), nullptr);
  EXPECT_EQ(vxTableFind_CLASSLOCATION(nullptr), nullptr);
  EXPECT_FALSE(vxTableInsertEntry_CLASSLOCATION("", "X.DLL"));
  EXPECT_FALSE(vxTableInsertEntry_CLASSLOCATION(nullptr, "X.DLL"));
  EXPECT_FALSE(vxTableInsertEntry_CLASSLOCATION("X", nullptr));
  EXPECT_TRUE(vxTableRemoveEntry_CLASSLOCATION("ALPHA"));
  EXPECT_FALSE(vxTableRemoveEntry_CLASSLOCATION("alpha"));
  EXPECT_FALSE(vxTableRemoveEntry_CLASSLOCATION(nullptr));
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 3);
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION(3), nullptr);
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION(-1), nullptr);
  EXPECT_EQ(GetVexoClassLocation(), 0);
  EXPECT_EQ(SetVexoClassLocation(), 0);
}

TEST_F(ClassTable, NamesAreCutToTheirFields) {
  struct Case {
    size_t nameLength, fileLength, storedName, storedFile;
  };
  // The cases are an exact fit, one character too many in both fields, and several too many; all
  // must store 20 and 12 characters.
  for (Case c : {Case{20, 12, 20, 12}, Case{21, 13, 20, 12}, Case{25, 15, 20, 12}}) {
    vxTableFree_CLASSLOCATION();
    std::string name(c.nameLength, 'N'), file(c.fileLength, 'F');
    ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION(name.c_str(), file.c_str()));
    EXPECT_EQ(std::string(vxTableGetKey_CLASSLOCATION(0)), name.substr(0, c.storedName));
    EXPECT_EQ(std::string(vxTableFind_CLASSLOCATION(name.c_str())), file.substr(0, c.storedFile));
    // The long name finds the record it was cut to, so a second insertion
    // updates it instead of adding a twin.
    ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION(name.c_str(), "OTHER.DLL"));
    EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 1) << c.nameLength;
    EXPECT_STREQ(vxTableFind_CLASSLOCATION(name.substr(0, 20).c_str()), "OTHER.DLL");
  }
}

TEST_F(ClassTable, CopiesHoldAtMostSizeCharactersAndATerminator) {
  vxTableInsertEntry_CLASSLOCATION("Baron", "TWELVECH.DLL");
  struct Case {
    int32_t size;
    int32_t result;
    const char* copied;
  };
  for (Case c :
       {Case{0, 0, "untouched"}, Case{-1, 0, "untouched"}, Case{1, 1, "T"}, Case{4, 1, "TWEL"},
        Case{11, 1, "TWELVECH.DL"}, Case{12, 1, "TWELVECH.DLL"}, Case{13, 1, "TWELVECH.DLL"}}) {
    char buffer[16] = "untouched";
    EXPECT_EQ(vxTableFind_CLASSLOCATION2("baron", buffer, c.size), c.result) << c.size;
    EXPECT_STREQ(buffer, c.copied) << c.size;
  }
  char key[8] = "xxxxxxx";
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION2(0, key, 5), 1);  // exact fit
  EXPECT_STREQ(key, "Baron");
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION2(0, key, 2), 1);
  EXPECT_STREQ(key, "Ba");
  // Misses empty the buffer; a null buffer is left alone.
  char missed[8] = "xxxxxxx";
  EXPECT_EQ(vxTableFind_CLASSLOCATION2("nope", missed, 7), 0);
  EXPECT_STREQ(missed, "");
  std::strcpy(missed, "xxxxxxx");
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION2(1, missed, 7), 0);
  EXPECT_STREQ(missed, "");
  EXPECT_EQ(vxTableFind_CLASSLOCATION2("baron", nullptr, 5), 0);
  EXPECT_EQ(vxTableGetKey_CLASSLOCATION2(0, nullptr, 5), 0);
}

TEST_F(ClassTable, SaveAndLoadTableFiles) {
  std::string file = dir.path() + "/table.bin";
  EXPECT_EQ(vxTableSave_CLASSLOCATION(file.c_str()), 0);  // empty: not saved
  vxTableInsertEntry_CLASSLOCATION("Beta", "B.DLL");
  vxTableInsertEntry_CLASSLOCATION("Alpha", "A.DLL");
  ASSERT_EQ(vxTableSave_CLASSLOCATION(file.c_str()), 1);
  std::ifstream saved(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, record("Alpha", "A.DLL") + record("Beta", "B.DLL"));
  vxTableFree_CLASSLOCATION();
  ASSERT_EQ(vxTableLoad_CLASSLOCATION(file.c_str()), 1);
  EXPECT_EQ(keys(), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("beta"), "B.DLL");
  // After a load the table is full: an insertion grows it by 50.
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("Gamma", "G.DLL"));
  // Removing the only record of a table leaves nothing to save.
  vxTableFree_CLASSLOCATION();
  vxTableInsertEntry_CLASSLOCATION("Only", "O.DLL");
  EXPECT_TRUE(vxTableRemoveEntry_CLASSLOCATION("Only"));
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 0);
  EXPECT_EQ(vxTableSave_CLASSLOCATION(file.c_str()), 0);
  // Backslashes in a file name are path separators.
  vxTableInsertEntry_CLASSLOCATION("Delta", "D.DLL");
  EXPECT_EQ(vxTableSave_CLASSLOCATION("\\drive-table.bin"), 1);
  EXPECT_EQ(vxTableLoad_CLASSLOCATION((dir.drive() + "/drive-table.bin").c_str()), 1);
  EXPECT_EQ(vxTableSave_CLASSLOCATION((dir.path() + "/missing/t.bin").c_str()), 0);
  EXPECT_EQ(vxTableSave_CLASSLOCATION(nullptr), 0);
}

TEST_F(ClassTable, FilesThatAreNoWholeTableAreRefusedAndTheTableStays) {
  vxTableInsertEntry_CLASSLOCATION("Kept", "K.DLL");
  for (size_t size : {0u, 33u, 35u, 67u}) {
    std::string bad = writeFile("bad.bin", std::string(size, 'A'));
    EXPECT_EQ(vxTableLoad_CLASSLOCATION(bad.c_str()), 0) << size;
    EXPECT_EQ(keys(), std::vector<std::string>{"Kept"}) << size;
  }
  EXPECT_EQ(vxTableLoad_CLASSLOCATION((dir.path() + "/missing.bin").c_str()), 0);
  EXPECT_EQ(vxTableLoad_CLASSLOCATION(dir.path().c_str()), 0);  // a directory
  EXPECT_EQ(vxTableLoad_CLASSLOCATION(nullptr), 0);
  EXPECT_EQ(keys(), std::vector<std::string>{"Kept"});
}

// Files are taken as they are. Fields without terminators are cut to their
// field less one character, so every name ends inside its own record.
TEST_F(ClassTable, UnsortedAndUnterminatedFilesAreReadWithinBounds) {
  std::string raw = writeFile("raw.bin", std::string(3 * VX_CLASSLOC_RECORD_SIZE, 'Q'));
  ASSERT_EQ(vxTableLoad_CLASSLOCATION(raw.c_str()), 1);
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(vxTableGetKey_CLASSLOCATION(i)), std::string(20, 'Q'));
    EXPECT_EQ(std::string(vxTableFind_CLASSLOCATION(std::string(20, 'q').c_str())),
              std::string(12, 'Q'));
  }
  EXPECT_TRUE(vxTableRemoveEntry_CLASSLOCATION(std::string(20, 'q').c_str()));
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 2);

  std::string unsorted = writeFile(
      "unsorted.bin", record("Zulu", "Z.DLL") + record("Alpha", "A.DLL") + record("Mike", "M.DLL"));
  ASSERT_EQ(vxTableLoad_CLASSLOCATION(unsorted.c_str()), 1);
  EXPECT_EQ(keys(), (std::vector<std::string>{"Zulu", "Alpha", "Mike"}));
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("Alpha"), "A.DLL");  // the middle record
  EXPECT_EQ(vxTableFind_CLASSLOCATION("Zulu"), nullptr);      // the search misses it
  for (const char* name : {"Mike", "Aaa", "Zzz", "Bravo"}) vxTableFind_CLASSLOCATION(name);
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("Bravo", "B.DLL"));
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 4);
}

TEST_F(ClassTable, GrowthIs250ThenBy50) {
  char name[16];
  for (int i = 0; i < 301; ++i) {
    std::snprintf(name, sizeof name, "C%04d", i);
    ASSERT_TRUE(vxTableInsertEntry_CLASSLOCATION(name, "X.DLL"));
  }
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 301);
  EXPECT_STREQ(vxTableGetKey_CLASSLOCATION(300), "C0300");
  vxAllocFailNth(1);
  for (int i = 301; i < 350; ++i) {  // the 301st grew the room to 350
    std::snprintf(name, sizeof name, "C%04d", i);
    EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION(name, "X.DLL")) << i;
  }
  EXPECT_EQ(vxTableInsertEntry_CLASSLOCATION("C9999", "X.DLL"), 0);  // growth fails
  EXPECT_EQ(vxTableGetCount_CLASSLOCATION(), 350);
  EXPECT_TRUE(vxTableInsertEntry_CLASSLOCATION("C0007", "Y.DLL"));  // an update needs no room
  vxAllocFailNth(0);
}

TEST_F(ClassTable, AFailedLoadKeepsTheTable) {
  vxTableInsertEntry_CLASSLOCATION("Kept", "K.DLL");
  std::string file = writeFile("one.bin", record("Other", "O.DLL"));
  vxAllocFailNth(1);
  EXPECT_EQ(vxTableLoad_CLASSLOCATION(file.c_str()), 0);
  // The failure is set anew so that loading the resource meets it at its own first allocation. In
  // both cases the old rows survive, so a load must not give them up before it has memory for the
  // new ones.
  vxAllocFailNth(1);
  EXPECT_EQ(VexoClassLocationInit4(), 0);
  vxAllocFailNth(0);
  EXPECT_EQ(keys(), std::vector<std::string>{"Kept"});
}

// A merge inserts record by record: an unsorted file is fine, a listed class
// takes the file's library, and a failure at any allocation keeps the table.
TEST_F(ClassTable, MergesAddAndUpdateRecordsAndFailWhole) {
  // A loaded table is full: the first new record must grow it, after the
  // update before it.
  std::string start = writeFile("start.bin", record("Kept", "K.DLL") + record("Moved", "OLD.DLL"));
  std::string file = writeFile(
      "add.bin", record("moved", "NEW.DLL") + record("Zeta", "Z.DLL") + record("Alpha", "A.DLL"));
  for (int nth = 1;; ++nth) {
    ASSERT_EQ(vxTableLoad_CLASSLOCATION(start.c_str()), 1);
    vxAllocFailNth(nth);
    int32_t merged = vxTableMerge_CLASSLOCATION(file.c_str());
    vxAllocFailNth(0);
    if (merged) break;  // the merge ran past every allocation
    EXPECT_EQ(keys(), (std::vector<std::string>{"Kept", "Moved"})) << nth;
    EXPECT_STREQ(vxTableFind_CLASSLOCATION("Moved"), "OLD.DLL") << nth;
    ASSERT_LT(nth, 10);
  }
  EXPECT_EQ(keys(), (std::vector<std::string>{"Alpha", "Kept", "Moved", "Zeta"}));
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("MOVED"), "NEW.DLL");
  EXPECT_EQ(vxTableMerge_CLASSLOCATION(writeFile("odd.bin", record("Odd", "O.DLL") + "x").c_str()),
            0);
  EXPECT_EQ(vxTableMerge_CLASSLOCATION((dir.path() + "/missing.bin").c_str()), 0);
  EXPECT_EQ(vxTableMerge_CLASSLOCATION(nullptr), 0);
  EXPECT_EQ(keys().size(), 4u);
}

TEST_F(ClassTable, TheUsersTableIsInTheWindowsDirectoryTheSitesInTheModuleFolder) {
  char path[4096];
  ASSERT_EQ(vxClassTablePath(VX_CLASS_TABLE_USER, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), dir.windows() + "/classes.table");
  ASSERT_EQ(vxClassTablePath(VX_CLASS_TABLE_SITE, path, sizeof path), 1);
  std::string site = path;
  EXPECT_TRUE(site.ends_with("/vexo/classes.table")) << site;
  EXPECT_EQ(vxClassTablePath(VX_CLASS_TABLE_USER, path, 5), 0);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(vxClassTablePath(3, path, sizeof path), 0);
  EXPECT_EQ(vxClassTablePath(VX_CLASS_TABLE_USER, nullptr, 10), 0);
}

// Start-up merges the user's table, then the files of VEXO_CLASS_TABLE in
// order, into the shipped one: the last record of a class wins; missing and
// broken files are passed over.
TEST(AddedTables, StartUpMergesTheUsersTableThenTheListedFiles) {
  TempDir dir;
  std::ofstream(dir.windows() + "/classes.table", std::ios::binary)
      << record("UserThing", "USER.DLL") + record("TiffDocTO", "MYTIFF.DLL");
  std::ofstream(dir.path() + "/one.bin", std::ios::binary) << record("UserThing", "ONE.DLL");
  std::ofstream(dir.path() + "/broken.bin", std::ios::binary) << "short";
  std::ofstream(dir.path() + "/two.bin", std::ios::binary) << record("TestThing", "TWO.DLL");
  std::string list = dir.path() + "/one.bin::" + dir.path() + "/missing.bin:" + dir.path() +
                     "/broken.bin:" + dir.path() + "/two.bin";
  setenv("VEXO_CLASS_TABLE", list.c_str(), 1);
  vxInitialize();
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("UserThing"), "ONE.DLL");
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("TestThing"), "TWO.DLL");
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("TiffDocTO"), "MYTIFF.DLL");
  EXPECT_STREQ(vxTableFind_CLASSLOCATION("DispEngine"), "VXDISP.DLL");  // shipped rows stay
  std::vector<std::string> all = keys();
  EXPECT_TRUE(
      std::is_sorted(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
      }));
  vxTerminate();
  unsetenv("VEXO_CLASS_TABLE");
}

}  // namespace
}  // namespace vexo::test
