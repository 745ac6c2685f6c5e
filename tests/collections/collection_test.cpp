// Collection and the iteration it inherits from BaseCollection.
#include <gtest/gtest.h>

#include <functional>

#include <vexo/classdef.h>

#include "collections/probe.h"

// A subclass that provides no storage inherits only the VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN reports.
static ClassRecord* implHollow = nullptr;
// Registered with BaseCollection as its parent and no methods of its own, so that the last test
// can create it by name and reach the inherited methods.
VX_REGISTER(Hollow) {
  return vx::registerClass(&implHollow, "Hollow", "BaseCollection", 0, nullptr, nullptr);
}

namespace vexo::test {
namespace {

// Method arguments and results travel as VXWORD, so object pointers and method names are cast on
// the way in and expected pointers are cast for comparison.
VXWORD word(const void* p) { return reinterpret_cast<VXWORD>(p); }

// Each test starts with an empty, non-owning list. Since the list does not delete its elements,
// probes keeps every object that teardown has to delete.
class CollectionTest : public CollectionsTest {
 protected:
  void SetUp() override {
    CollectionsTest::SetUp();
    list = vxNewObject(nullptr, "Collection", 0);
  }
  // The list goes before the probes it refers to, and the base fixture is torn down last. A test
  // that deletes the list itself must set the pointer to null, or it would be deleted twice here.
  void TearDown() override {
    vxDelObject(nullptr, list);
    for (ObjectRecord* probe : probes) vxDelObject(nullptr, probe);
    CollectionsTest::TearDown();
  }
  // A non-owning collection of `n` probes with ids 1 .. n.
  void fill(int n) {
    // A probe is recorded before it is added, so teardown still deletes it if the assertion on the
    // addition ends this function early.
    for (int i = 1; i <= n; ++i) {
      probes.push_back(newProbe(0, i));
      ASSERT_EQ(vxSendMeth(&error, list, "addObject", probes.back()), 1);
    }
  }
  // Errors land in the fixture's shared slot and stay there until a test takes or clears them.
  // That matters between calls, because getNext gives 0 while the slot holds an error.
  VXWORD send(const char* method, VXWORD a = 0, VXWORD b = 0) {
    return vxSendMeth(&error, list, method, a, b);
  }
  // Reads by position and leaves the current index alone, so a test can check the contents and
  // then still check the index.
  std::vector<VXWORD> contents() {
    std::vector<VXWORD> held;
    for (VXWORD i = 0, n = send("getCount"); i < n; ++i) held.push_back(send("getObject", i));
    return held;
  }

  ObjectRecord* list = nullptr;
  std::vector<ObjectRecord*> probes;
};

TEST_F(CollectionTest, StartsEmptyAndTheFirstAdditionMakesIndexZero) {
  EXPECT_EQ(send("getIndex"), -1);
  EXPECT_EQ(send("getCount"), 0);
  EXPECT_EQ(send("isEmpty"), 1);
  EXPECT_EQ(send("ownsContents"), 0);
  fill(1);
  EXPECT_EQ(send("getIndex"), 0);
  EXPECT_EQ(send("isEmpty"), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(CollectionTest, RefusesBadPositionsAndMissingObjects) {
  struct Case {
    const char* what;
    std::function<VXWORD()> call;
    VXWORD result;
    int32_t code;
  };
  const Case onEmpty[] = {
      {"getObject(0)", [&] { return send("getObject", 0); }, 0, VX_MSG_EMPTY_COLLECTION},
      {"setIndex(0)", [&] { return send("setIndex", 0); }, -1, VX_MSG_INDEX_ON_EMPTY_COLLECTION},
      {"deleteObject", [&] { return send("deleteObject", word(list)); }, 0,
       VX_MSG_OBJECT_NOT_IN_COLLECTION},
      {"insertObject(x, 1)", [&] { return send("insertObject", word(list), 1); }, 0,
       VX_MSG_INVALID_INDEX},
  };
  for (const Case& c : onEmpty) {
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(takeError(), c.code) << c.what;
  }
  fill(2);
  const Case onTwo[] = {
      {"getObject(2)", [&] { return send("getObject", 2); }, 0, VX_MSG_INVALID_INDEX},
      {"getObject(-1)", [&] { return send("getObject", -1); }, 0, VX_MSG_INVALID_INDEX},
      {"setIndex(2)", [&] { return send("setIndex", 2); }, -1, VX_MSG_INVALID_INDEX},
      {"setIndex(-1)", [&] { return send("setIndex", -1); }, -1, VX_MSG_INVALID_INDEX},
      {"insertObject(null, 0)", [&] { return send("insertObject", 0, 0); }, 0,
       VX_MSG_INVALID_INPUT},
      {"insertObject(x, 3)", [&] { return send("insertObject", word(list), 3); }, 0,
       VX_MSG_INVALID_INDEX},
      {"insertObject(x, -1)", [&] { return send("insertObject", word(list), -1); }, 0,
       VX_MSG_INVALID_INDEX},
      {"deleteObject(not held)", [&] { return send("deleteObject", word(list)); }, 0,
       VX_MSG_OBJECT_NOT_IN_COLLECTION},
  };
  for (const Case& c : onTwo) {
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(takeError(), c.code) << c.what;
    EXPECT_EQ(contents(), (std::vector<VXWORD>{word(probes[0]), word(probes[1])})) << c.what;
    EXPECT_EQ(send("getIndex"), 0) << c.what;
  }
}

TEST_F(CollectionTest, InsertsAtEveryPositionWithoutMovingTheIndex) {
  fill(2);
  ObjectRecord* front = newProbe(0, 10);
  ObjectRecord* middle = newProbe(0, 11);
  ObjectRecord* back = newProbe(0, 12);
  probes.insert(probes.end(), {front, middle, back});
  ASSERT_EQ(send("setIndex", 1), 1);
  EXPECT_EQ(send("insertObject", word(front), 0), 1);
  EXPECT_EQ(send("insertObject", word(middle), 2), 1);
  EXPECT_EQ(send("insertObject", word(back), 4), 1);  // at count: appends
  EXPECT_EQ(contents(), (std::vector<VXWORD>{word(front), word(probes[0]), word(middle),
                                             word(probes[1]), word(back)}));
  EXPECT_EQ(send("getIndex"), 1);
  EXPECT_EQ(error, nullptr);
}

TEST_F(CollectionTest, DeletionPullsTheIndexBackAndRemovesTheFirstOccurrence) {
  fill(3);
  ASSERT_EQ(send("addObject", word(probes[0])), 1);  // held twice: 1 2 3 1
  ASSERT_EQ(send("setIndex", 3), 3);
  EXPECT_EQ(send("deleteObject", word(probes[0])), 1);
  EXPECT_EQ(contents(), (std::vector<VXWORD>{word(probes[1]), word(probes[2]), word(probes[0])}));
  EXPECT_EQ(send("getIndex"), 2);
  EXPECT_EQ(send("deleteObject", word(probes[0])), 1);
  EXPECT_EQ(send("getIndex"), 1);  // was on the removed last element
  EXPECT_EQ(send("deleteObject", word(probes[1])), 1);
  EXPECT_EQ(send("deleteObject", word(probes[2])), 1);
  EXPECT_EQ(send("getIndex"), -1);
  EXPECT_EQ(send("isEmpty"), 1);
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(probeLog().deleted.empty());
}

TEST_F(CollectionTest, NonOwningDeletionLeavesTheElementsAlive) {
  fill(2);
  vxDelObject(&error, list);
  // Keeps teardown from deleting the list a second time.
  list = nullptr;
  EXPECT_TRUE(probeLog().deleted.empty());
  EXPECT_EQ(error, nullptr);
}

// A null reference among owned elements neither stops the deletion of the
// others nor leaves an error behind.
TEST_F(CollectionTest, OwningDeletionDeletesEveryElementAndLeavesNoError) {
  ObjectRecord* owner = vxNewObject(&error, "Collection", 1);
  EXPECT_EQ(vxSendMeth(&error, owner, "ownsContents"), 1);
  vxSendMeth(&error, owner, "addObject", nullptr);
  vxSendMeth(&error, owner, "addObject", newProbe(0, 1));
  vxSendMeth(&error, owner, "addObject", nullptr);
  vxSendMeth(&error, owner, "addObject", newProbe(0, 2));
  vxDelObject(&error, owner);
  // The log holds ids in list order; the two null references add no entry.
  EXPECT_EQ(probeLog().deleted, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(error, nullptr);
}

TEST_F(CollectionTest, MethToAllSendsToEveryElementAndEndsWith3441) {
  fill(3);
  EXPECT_EQ(send("methToAll", word("poke"), 7), 1);
  ASSERT_EQ(probeLog().pokes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(probeLog().pokes[i].id, i + 1);
    EXPECT_EQ(probeLog().pokes[i].words, (std::vector<VXWORD>{7}));
  }
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);

  probeLog().pokes.clear();
  EXPECT_EQ(vxSendMeth(nullptr, list, "methToAll", "poke"), 1);
  EXPECT_EQ(probeLog().pokes.size(), 3u);
}

TEST_F(CollectionTest, MethToAllQueryAnswersTheFirstElementSayingYes) {
  fill(3);
  // poke answers its first word: 0 from every element, then 5 from the first.
  EXPECT_EQ(send("methToAllQuery", word("poke"), 0), 0);
  EXPECT_EQ(probeLog().pokes.size(), 3u);
  // The first query ran off the end and left its error. Clearing it lets the last check show that
  // a walk stopped by a yes leaves none.
  clearErrors(error);
  // The result is the element that answered, not its answer 5. Only one more poke is made, taking
  // the log from 3 to 4.
  EXPECT_EQ(send("methToAllQuery", word("poke"), 5), word(probes[0]));
  EXPECT_EQ(probeLog().pokes.size(), 4u);
  EXPECT_EQ(error, nullptr);
}

TEST_F(CollectionTest, IterateHandsEachElementToTheTargetBeforeTheFurtherArguments) {
  fill(2);
  ObjectRecord* target = newProbe(0, 99);
  probes.push_back(target);
  EXPECT_EQ(vxSendMeth(nullptr, list, "iterate", target, "poke", 4, 5), 1);
  ASSERT_EQ(probeLog().pokes.size(), 2u);
  EXPECT_EQ(probeLog().pokes[0].id, 99);
  EXPECT_EQ(probeLog().pokes[0].words, (std::vector<VXWORD>{word(probes[0]), 4, 5}));
  EXPECT_EQ(probeLog().pokes[1].words, (std::vector<VXWORD>{word(probes[1]), 4, 5}));

  // More further arguments than the short list on the stack holds.
  probeLog().pokes.clear();
  vxSendMeth(nullptr, list, "iterate", target, "poke", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
             14, 15, 16, 17, 18, 19, 20);
  ASSERT_EQ(probeLog().pokes.size(), 2u);
  ASSERT_EQ(probeLog().pokes[1].words.size(), 21u);
  EXPECT_EQ(probeLog().pokes[1].words[20], 20);
}

TEST_F(CollectionTest, AnElementMayRemoveItselfDuringAWalk) {
  fill(3);
  // The trailing list tells each probe which collection to leave. Of 1 2 3, the walk already has 2
  // when 1 goes; the index 1 then stands on 3, and the next step runs past the end.
  EXPECT_EQ(vxSendMeth(nullptr, list, "methToAll", "leave", list), 1);
  // The walk advanced before each removal; the removal of the first element
  // then shifted the third under the index, so the walk ended before it.
  EXPECT_EQ(send("getCount"), 1);
  EXPECT_EQ(send("getObject", 0), word(probes[2]));
}

TEST_F(CollectionTest, GetNextStopsAtTheEndAndOnAnErrorAlreadyInTheSlot) {
  fill(2);
  EXPECT_EQ(send("reset"), 0);
  EXPECT_EQ(send("getFirst"), word(probes[0]));
  EXPECT_EQ(send("getNext"), word(probes[1]));
  EXPECT_EQ(send("getCurrent"), word(probes[1]));
  EXPECT_EQ(send("getNext"), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(send("reset"), 0);
  EXPECT_EQ(send("getNext"), 0);  // the slot still holds the VX_MSG_INVALID_INDEX
  clearErrors(error);
  EXPECT_EQ(send("reset"), 0);
  EXPECT_EQ(vxSendMeth(nullptr, list, "getNext"), word(probes[1]));
  EXPECT_EQ(vxSendMeth(nullptr, list, "getNext"), 0);
}

TEST_F(CollectionTest, PrintsTheClassAndEachElement) {
  fill(1);
  send("addObject", 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(send("print"), 0);
  // The null element added after the probe still gets its own line, a tab with nothing behind it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "(Collection):\n\tprobe1\n\t\n");
}

TEST_F(CollectionsTest, BaseCollectionStorageMethodsAreAbstract) {
  ObjectRecord* hollow = vxNewObject(&error, "Hollow");
  ASSERT_NE(hollow, nullptr);
  for (const char* method : {"addObject", "deleteObject", "insertObject", "ownsContents",
                             "getCount", "setIndex", "getIndex", "getObject", "isEmpty"}) {
    EXPECT_EQ(vxSendMeth(&error, hollow, method, hollow), 0) << method;
    EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN) << method;
  }
  EXPECT_EQ(vxSendMeth(&error, hollow, "methToAll", "poke"), 1);
  EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  vxDelObject(&error, hollow);
  EXPECT_EQ(takeError(), VX_MSG_PURE_VIRTUAL_NOT_OVERRIDDEN);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace vexo::test
