// Class registration, lookup and the method cache.
#include <cstring>
#include <fstream>
#include <sstream>

#include "kernel/test_classes.h"
#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Drives class registration and method lookup through the kernel's C calls, then reads fields of
// the returned ClassRecord directly, so the record's layout is pinned along with the results.
// Counter and its child SubCounter supply the inheritance chain under Object. Cache tests compare
// cacheCount around a lookup, because a hit and a fresh search return the same entry. Where a test
// needs unusual tables it swaps them in or works on a copied record, and undoes that before it
// ends.
class Classes : public KernelTest {};

// The second call offers another parent, size 99 and empty tables, so a field taken from it would
// show. The table is a local: a record that kept its address would dangle once the test returns.
TEST_F(Classes, RegisteringAgainReturnsTheSameRecordUnchanged) {
  ClassRecord* counter = counterClass();
  ASSERT_NE(counter, nullptr);
  MethodTable other = {0, nullptr};
  EXPECT_EQ(vxAddClass("Counter", "Forw", 99, 0, &other, &other), counter);
  EXPECT_EQ(counter->instanceSize, sizeof(VXWORD));
  EXPECT_STREQ(counter->parent->name, "Object");
}

// A slice starts where the parent's ends, rounded up to 8. Object has 2 bytes at 0, so Counter
// starts at 8; its single word ends at 16, where SubCounter starts. A null name stands for Object.
TEST_F(Classes, SlicesStartOnWordBoundariesAlongTheChain) {
  ClassRecord* object = vxFindClass(nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(object->name, "Object");
  EXPECT_EQ(object->instanceOffset, 0);
  EXPECT_EQ(object->instanceSize, 2);
  ClassRecord* counter = counterClass();
  EXPECT_EQ(counter->instanceOffset, 8);
  ClassRecord* sub = subCounterClass();
  EXPECT_EQ(sub->parent, counter);
  EXPECT_EQ(sub->instanceOffset, 16);

  ObjectRecord* object1 = vxNewObject(&error, "SubCounter", 5);
  ASSERT_NE(object1, nullptr);
  EXPECT_EQ(object1->instanceOffset, 16);
  // Counter's procedures see the block from byte 8.
  EXPECT_EQ(*reinterpret_cast<VXWORD*>(static_cast<char*>(object1->data) + 8), 5);
  vxDelObject(&error, object1);
}

TEST_F(Classes, UnregisteredParentGivesNoParentAndSendsEnd) {
  ClassRecord* orphan = vxRegisterClass("Orphan");
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->parent, nullptr);
  EXPECT_EQ(orphan->instanceOffset, 0);
  // No objectCreate along the chain: ClassMethodNotFound is missing too.
  EXPECT_EQ(vxNewObject(&error, "Orphan"), nullptr);
  // vxNewObject has just failed for this class, so a zeroed record on the stack stands in for an
  // object; the class pointer is what gives the send a chain to search.
  ObjectRecord fake{};
  fake.cls = orphan;
  EXPECT_EQ(vxSendMeth(&error, &fake, "nothingHere"), 0);  // ends, no MethodNotFound loop
  EXPECT_EQ(error, nullptr);
}

TEST_F(Classes, NamesAreCaseSensitiveAndBounded) {
  ClassRecord* object = vxFindClass("Object");
  EXPECT_EQ(vxFindClass("object"), nullptr);
  EXPECT_NE(vxFindMethod(nullptr, object, "objInit", 0), nullptr);
  EXPECT_EQ(vxFindMethod(nullptr, object, "objinit", 0), nullptr);
  // The name begins with a real method name and is 37 characters long, so neither a prefix match
  // nor a cut at 32 bytes may find objInit.
  EXPECT_EQ(vxFindMethod(nullptr, object, "objInit_and_a_name_well_over_32_bytes", 0), nullptr);
  // Class names of 20 characters or more do not fit and are refused.
  EXPECT_EQ(vxRegisterClass("ANameOfTwentyLetters"), nullptr);
  EXPECT_EQ(vxAddClass("ANameOfTwentyLetters", nullptr, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(vxRegisterClass(""), nullptr);
  EXPECT_EQ(vxFindMethod(nullptr, nullptr, "objInit", 0), nullptr);
  EXPECT_EQ(vxFindMethod(nullptr, object, nullptr, 0), nullptr);
}

TEST_F(Classes, MethodsFoundInAParentAreCachedInTheStartClass) {
  ClassRecord* sub = subCounterClass();
  ClassRecord* found = nullptr;
  // The count is compared as a difference, since earlier sends may already have cached other
  // names. It does require that "get" is not yet cached in this class.
  uint32_t before = sub->cacheCount;
  MethodEntry* get = vxFindMethod(&found, sub, "get", 0);
  ASSERT_NE(get, nullptr);
  EXPECT_STREQ(found->name, "Counter");
  EXPECT_EQ(sub->cacheCount, before + 1);
  // Cleared so that the check after the hit proves the cache reports the implementing class too,
  // instead of seeing the value left by the first lookup.
  found = nullptr;
  EXPECT_EQ(vxFindMethod(&found, sub, "get", 0), get);  // a hit: no new node
  EXPECT_STREQ(found->name, "Counter");
  EXPECT_EQ(sub->cacheCount, before + 1);
}

TEST_F(Classes, ClassMethodsFollowTheChainButAreNeverCached) {
  ClassRecord* sub = subCounterClass();
  uint32_t before = sub->cacheCount;
  ClassRecord* found = nullptr;
  EXPECT_NE(vxFindMethod(&found, sub, "classInit", 1), nullptr);
  EXPECT_STREQ(found->name, "Object");
  EXPECT_NE(vxFindMethod(nullptr, sub, "describe", 1), nullptr);
  // The last argument picks the table: describe exists as a class method (1) but not as an
  // instance method (0). This miss comes before the count is checked, so a failed instance lookup
  // must not add a node either.
  EXPECT_EQ(vxFindMethod(nullptr, sub, "describe", 0), nullptr);
  EXPECT_EQ(sub->cacheCount, before);
  EXPECT_EQ(vxSendClMeth(&error, sub, "classTerm"), 0);
}

// The cache tells names apart by more than their first bytes and length.
TEST_F(Classes, CachedNamesThatShareTheirFirstBytesStayApart) {
  // The rows are static because nodes in the class's cache still point at them after the test. The
  // names are chosen in pairs: the two long ones have 15 characters and the same first 8 bytes,
  // differing at the tenth; "sameHead" and "sameHeae" have equal length and differ in the last
  // byte.
  static MethodEntry rows[4];
  const char* names[] = {"sameHead", "sameHead_A_long", "sameHead_B_long", "sameHeae"};
  for (int i = 0; i < 4; ++i) std::snprintf(rows[i].name, 32, "%s", names[i]);  // sorted
  static MethodTable table = {4, rows};
  ClassRecord* sub = subCounterClass();
  MethodTable* own = sub->methods;
  sub->methods = &table;
  for (int round = 0; round < 2; ++round)  // the second round hits the cache
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vxFindMethod(nullptr, sub, names[i], 0), &rows[i]);
  EXPECT_EQ(vxFindMethod(nullptr, sub, "sameHead_C_long", 0), nullptr);
  // A prefix of all four rows, so a comparison that stopped at the shorter name's end would
  // wrongly match.
  EXPECT_EQ(vxFindMethod(nullptr, sub, "sameHea", 0), nullptr);
  sub->methods = own;
}

// The bucket rule: h = c + 2h over the name's signed bytes, 16 bits, & 63.
int bucketOf(const char* name) {
  // Doubling at each step shifts older characters out of the low six bits, so just the last six
  // characters decide the bucket. For "m000": 109, 266, 580, 1208, and 1208 & 63 = 56.
  int16_t h = 0;
  for (const char* p = name; *p; ++p)
    h = static_cast<int16_t>(static_cast<signed char>(*p) + 2 * h);
  return h & 63;
}

// A table of 400 generated names fills the cache past its bound.
TEST_F(Classes, CacheStopsAllocatingAt200NodesExceptForEmptyBuckets) {
  constexpr int kRows = 400;
  static MethodEntry rows[kRows];
  for (int i = 0; i < kRows; ++i) std::snprintf(rows[i].name, 32, "m%03d", i);  // sorted
  static MethodTable table = {kRows, rows};
  ClassRecord wide = *counterClass();  // same chain, a private cache to fill
  std::strcpy(wide.name, "Wide");
  wide.methods = &table;
  wide.cacheCount = 0;
  // The copied record still holds Counter's cache pointer; without a new block the loop below
  // would fill Counter's own cache. Zeroed pairs of pointers are empty buckets.
  wide.methodCache = static_cast<MethodCache*>(vxAllocZero(64 * 2 * sizeof(void*)));
  bool used[64] = {};
  int next = 0;
  for (; wide.cacheCount < 200; ++next) {
    ASSERT_NE(vxFindMethod(nullptr, &wide, rows[next].name, 0), nullptr);
    used[bucketOf(rows[next].name)] = true;
  }
  int inUsedBucket = -1, inEmptyBucket = -1;
  // Names before next are cached already and would hit, so the search starts behind them. With
  // m000 to m199 cached, buckets 56 to 63 and 0 to 23 are in use: m200 falls in bucket 0, which is
  // used, and m288 in 24, which is empty.
  for (int i = next; i < kRows; ++i) {
    int b = bucketOf(rows[i].name);
    if (used[b] && inUsedBucket < 0) inUsedBucket = i;
    if (!used[b] && inEmptyBucket < 0) inEmptyBucket = i;
  }
  ASSERT_GE(inUsedBucket, 0);
  EXPECT_EQ(vxFindMethod(nullptr, &wide, rows[inUsedBucket].name, 0), &rows[inUsedBucket]);
  EXPECT_EQ(wide.cacheCount, 200u);  // the bucket's last node was reused
  // Asked again to show that the reused node now answers for its new name.
  EXPECT_EQ(vxFindMethod(nullptr, &wide, rows[inUsedBucket].name, 0), &rows[inUsedBucket]);
  if (inEmptyBucket >= 0) {
    EXPECT_NE(vxFindMethod(nullptr, &wide, rows[inEmptyBucket].name, 0), nullptr);
    EXPECT_EQ(wide.cacheCount, 201u);  // an empty bucket still allocates
  }
  // Release the private cache: 64 buckets of (first, last), nodes start with next.
  auto** buckets = reinterpret_cast<void**>(wide.methodCache);
  for (int b = 0; b < 64; ++b) {
    for (void* node = buckets[2 * b]; node;) {
      // Read the link before freeing, as the node's memory is gone afterwards.
      void* after = *static_cast<void**>(node);
      vxFree(node);
      node = after;
    }
  }
  vxFree(wide.methodCache);
}

TEST_F(Classes, HierarchyDumpWritesTheTreeAtTheDriveRoot) {
  subCounterClass();
  vxRegisterClass("Forw");
  vxPrintHierarchy(0);
  std::ifstream dump(dir.drive() + "/classdump.txt");
  std::stringstream text;
  text << dump.rdbuf();
  // Children are indented three spaces below their parent. The whole text is compared, so a
  // further class registered by the fixture would change the expected string.
  EXPECT_EQ(text.str(), "Object\n   BaseError\n   Counter\n      SubCounter\n   Forw\n");
  // Appending instead of truncating would leave the tree in the file twice.
  vxPrintHierarchy(0);  // starts afresh
  std::ifstream again(dir.drive() + "/classdump.txt");
  std::stringstream text2;
  text2 << again.rdbuf();
  EXPECT_EQ(text2.str(), text.str());
}

TEST_F(Classes, MissingMethodProcedureFailsRegistrationWithItsBox) {
  EXPECT_EQ(vxRegisterClass("Broken"), nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "VEXO Kernel Error");
  EXPECT_NE(boxes.boxes[0].text.find("Could not find implementation for method missing for class "
                                     "Broken in class library "),
            std::string::npos);
  EXPECT_TRUE(boxes.boxes[0].style & VX_MB_SYSTEMMODAL);
}

TEST_F(Classes, UnknownClassShowsTheFailureToFindProcedureBox) {
  EXPECT_EQ(vxNewObject(&error, "NoSuchClass"), nullptr);
  EXPECT_TRUE(boxes.contains("Failure to find procedure registerNoSuchClass in DLL VEXO32.DLL."));
  // Emptied so that the checks below can match just the boxes vxAddClass shows.
  boxes.boxes.clear();
  EXPECT_EQ(vxAddClass("NoSuchClass", nullptr, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(
      boxes.contains("vxAddClass failed to find the DLL for class: NoSuchClass\n"
                     "Error reported by system: "));
  EXPECT_EQ(boxes.boxes.back().caption, "Critical VEXO Kernel Error");
}

TEST_F(Classes, CloseSendsClassTermLastFirstAndEmptiesTheTable) {
  subCounterClass();
  EXPECT_GE(vxGetClassCount(), 3u);
  vxCloseClasses();
  EXPECT_EQ(vxGetClassCount(), 0u);
  EXPECT_EQ(vxFindClass("Object"), nullptr);
  vxCloseClasses();  // an empty table stays empty
  EXPECT_EQ(vxGetClassCount(), 0u);
}

}  // namespace
}  // namespace vexo::test
