// Allocation-failure sweeps: each scenario runs once per allocation it makes,
// with that allocation failing. Every failure must be reported (VX_MSG_OUT_OF_MEMORY for a
// collection, VX_MSG_MEMSTREAM_WRITE_ERROR for a stream's growth,
// VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED or a null result for the object itself), must leave the
// object as a model says, and must leak nothing (the sanitizer build checks at exit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "collections/probe.h"

namespace vexo::test {
namespace {

class AllocSweepTest : public CollectionsTest {
 protected:
  // Runs the scenario with the 1st, 2nd, ... allocation failing, until a run
  // in which the armed allocation was never reached. The classes are
  // registered first: the sweep is over the objects, not the class table.
  template <class Scenario>
  void sweep(Scenario scenario) {
    for (const char* name : {"Collection", "PriQueue", "MemStream", "Probe", "VEXOErr"})
      ASSERT_NE(vxRegisterClass(name), nullptr) << name;
    uint64_t nth = 1;
    for (;; ++nth) {
      SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
      vxAllocFailNth(nth);
      scenario();
      bool reached = !vxAllocFailurePending();
      vxAllocFailNth(0);
      clearErrors(error);
      // An error whose own allocation fails (here only the VX_MSG_INVALID_INDEX
      // that ends a walk) is shown in one of the kernel's boxes instead; nothing else is.
      for (const Box& box : boxes.boxes)
        EXPECT_TRUE(box.text == "Unable to allocate memory for error." ||
                    box.text.starts_with("A system level VEXO error has occurred."))
            << box.text;
      boxes.boxes.clear();
      if (!reached || testing::Test::HasFailure()) break;
    }
    RecordProperty("allocations", static_cast<int>(nth - 1));
    EXPECT_GT(nth, 3u) << "the scenario makes hardly any allocation";
  }

  // A new object, or null when its own allocation failed (the
  // VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED of an instance block that could not be had is taken
  // from the slot).
  ObjectRecord* create(ObjectRecord* object) {
    if (!object) {
      int32_t reported = takeError();
      EXPECT_TRUE(reported == 0 || reported == VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED) << reported;
    }
    return object;
  }

  // Compares the collection with the model, element by element.
  void expectHolds(ObjectRecord* list, const std::vector<ObjectRecord*>& model) {
    ObjectRecord* quiet = nullptr;
    ASSERT_EQ(vxSendMeth(&quiet, list, "getCount"), static_cast<VXWORD>(model.size()));
    for (size_t i = 0; i < model.size(); ++i)
      EXPECT_EQ(vxSendMeth(&quiet, list, "getObject", i), reinterpret_cast<VXWORD>(model[i]));
    EXPECT_EQ(quiet, nullptr);
  }

  std::vector<ObjectRecord*> makeProbes(int n) {
    std::vector<ObjectRecord*> made;
    for (int i = 0; i < n; ++i) made.push_back(newProbe(static_cast<int16_t>(i % 3), i));
    return made;
  }
  void deleteAll(const std::vector<ObjectRecord*>& objects) {
    for (ObjectRecord* object : objects) vxDelObject(nullptr, object);
  }
};

TEST_F(AllocSweepTest, CollectionGrowthAndShrinking) {
  std::vector<ObjectRecord*> p = makeProbes(4);
  sweep([&] {
    ObjectRecord* list = create(vxNewObject(&error, "Collection", 0));
    if (!list) return;
    std::vector<ObjectRecord*> model;
    // A failed grow changes nothing; a failed shrink has still removed, and
    // the removal succeeds.
    auto grow = [&](VXWORD result, size_t at, ObjectRecord* element) {
      if (result == 1)
        model.insert(model.begin() + static_cast<ptrdiff_t>(at), element);
      else
        EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
      expectHolds(list, model);
    };
    auto shrink = [&](VXWORD result, ObjectRecord* element) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(error, nullptr);
      model.erase(std::find(model.begin(), model.end(), element));
      expectHolds(list, model);
    };
    grow(vxSendMeth(&error, list, "addObject", p[0]), model.size(), p[0]);
    grow(vxSendMeth(&error, list, "addObject", p[1]), model.size(), p[1]);
    grow(vxSendMeth(&error, list, "addObject", nullptr), model.size(), nullptr);
    grow(vxSendMeth(&error, list, "insertObject", p[2], 0), 0, p[2]);
    grow(vxSendMeth(&error, list, "insertObject", p[3], static_cast<VXWORD>(model.size())),
         model.size(), p[3]);
    for (ObjectRecord* element : std::vector<ObjectRecord*>(model))
      shrink(vxSendMeth(&error, list, "deleteObject", element), element);
    EXPECT_EQ(vxSendMeth(&error, list, "getIndex"), -1);
    vxDelObject(&error, list);
  });
  deleteAll(p);
  EXPECT_TRUE(probeLog().deleted.size() == p.size());
}

TEST_F(AllocSweepTest, OwningCollectionDeletion) {
  sweep([&] {
    std::vector<ObjectRecord*> p = makeProbes(3);
    ObjectRecord* list = create(vxNewObject(&error, "Collection", 1));
    if (!list) return deleteAll(p);
    for (ObjectRecord* probe : p) {
      if (vxSendMeth(&error, list, "addObject", probe) != 1) {
        EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
        vxDelObject(nullptr, probe);
      }
    }
    vxDelObject(&error, list);  // shrinks on the way; a failed shrink reports VX_MSG_OUT_OF_MEMORY
    int32_t reported = takeError();
    EXPECT_TRUE(reported == 0 || reported == VX_MSG_OUT_OF_MEMORY) << reported;
  });
}

TEST_F(AllocSweepTest, PriQueueOrderUnderFailures) {
  std::vector<ObjectRecord*> p = makeProbes(6);
  sweep([&] {
    ObjectRecord* queue = create(vxNewObject(&error, "PriQueue", nullptr, 0));
    if (!queue) return;
    std::vector<ObjectRecord*> model;
    auto priority = [](ObjectRecord* probe) { return vxSendMeth(nullptr, probe, "getPriority"); };
    for (ObjectRecord* probe : p) {
      VXWORD result = vxSendMeth(&error, queue, "addObject", probe);
      auto at = std::find_if(model.begin(), model.end(),
                             [&](ObjectRecord* held) { return priority(held) < priority(probe); });
      bool appended = at == model.end();
      if (appended ? result == 1 : error == nullptr)
        model.insert(at, probe);
      else
        EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
      expectHolds(queue, model);
    }
    vxDelObject(&error, queue);
  });
  deleteAll(p);
}

TEST_F(AllocSweepTest, IterateWithManyArguments) {
  std::vector<ObjectRecord*> p = makeProbes(2);
  sweep([&] {
    ObjectRecord* list = create(vxNewObject(&error, "Collection", 0));
    if (!list) return;
    for (ObjectRecord* probe : p) {
      if (vxSendMeth(&error, list, "addObject", probe) != 1) {
        EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
      }
    }
    size_t before = probeLog().pokes.size();
    VXWORD result = vxSendMeth(&error, list, "iterate", p[0], "poke", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20);
    if (result == 1) {
      EXPECT_EQ(probeLog().pokes.size() - before,
                static_cast<size_t>(vxSendMeth(&error, list, "getCount")));
    } else {
      EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
      EXPECT_EQ(probeLog().pokes.size(), before);
    }
    clearErrors(error);
    vxDelObject(&error, list);
  });
  deleteAll(p);
}

TEST_F(AllocSweepTest, MemStreamCreationAndGrowth) {
  sweep([&] {
    ObjectRecord* stream = create(vxNewObject(&error, "MemStream", 0, 0u));
    if (!stream) return;
    if (error) {  // the block could not be had: an unusable stream
      EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
      EXPECT_EQ(vxSendMeth(&error, stream, "Write", "ab", 2), -1);
      vxDelObject(&error, stream);
      return;
    }
    std::string model;
    for (const char* chunk : {"abc", "defgh", "", "ijklmnopq"}) {
      size_t length = std::strlen(chunk);
      VXWORD result = vxSendMeth(&error, stream, "Write", chunk, length);
      if (length == 0) {
        EXPECT_EQ(result, -1);
      } else if (result == static_cast<VXWORD>(length)) {
        model.append(chunk);
      } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(takeError(), VX_MSG_MEMSTREAM_WRITE_ERROR);
      }
      ASSERT_EQ(vxSendMeth(&error, stream, "getLength"), static_cast<VXWORD>(model.size()));
      EXPECT_EQ(vxSendMeth(&error, stream, "getPos"), static_cast<VXWORD>(model.size()));
      auto* data = reinterpret_cast<const char*>(vxSendMeth(&error, stream, "getDataPtr"));
      EXPECT_EQ(std::string(data, model.size()), model);
    }
    vxDelObject(&error, stream);
  });
}

}  // namespace
}  // namespace vexo::test
