// Growth: collections, string tables, memory streams and the message
// registry take a number of allocations that grows with the logarithm of
// their size, not with the size (which made large streams and message files
// quadratic in time and memory).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <vexo/errregistry.h>
#include <vexo/host.h>

#include "collections/probe.h"

namespace vexo::test {
namespace {

constexpr int kElements = 4000;
constexpr uint64_t kMostAllocations = 40;  // about 2 log2(kElements)

class Growth : public CollectionsTest {
 protected:
  // The allocations `work` makes.
  template <class Work>
  uint64_t allocationsOf(Work work) {
    uint64_t before = vxAllocCount();
    work();
    return vxAllocCount() - before;
  }
};

TEST_F(Growth, CollectionsGrowGeometrically) {
  ObjectRecord* list = vxNewObject(&error, "Collection", 0);
  ObjectRecord* item = vxNewObject(&error, "Object");
  EXPECT_LE(allocationsOf([&] {
              for (int i = 0; i < kElements; ++i) vxSendMeth(&error, list, "addObject", item);
            }),
            kMostAllocations);
  EXPECT_LE(allocationsOf([&] {
              for (int i = 0; i < kElements / 2; ++i)
                vxSendMeth(&error, list, "deleteObject", item);
            }),
            kMostAllocations);
  EXPECT_EQ(vxSendMeth(&error, list, "getCount"), kElements / 2);
  EXPECT_LE(allocationsOf([&] {
              for (int i = 0; i < kElements / 2; ++i)
                vxSendMeth(&error, list, "insertObject", item, 0);
            }),
            kMostAllocations);
  EXPECT_EQ(vxSendMeth(&error, list, "getCount"), kElements);
  EXPECT_EQ(error, nullptr);
  vxDelObject(nullptr, list);
  vxDelObject(nullptr, item);
}

TEST_F(Growth, StringTablesGrowGeometrically) {
  ObjectRecord* table = vxNewObject(&error, "StrTable", 100);
  std::vector<std::string> names;
  for (int i = 0; i < kElements; ++i) names.push_back("s" + std::to_string(i));
  // Each string takes its own copy: one allocation each, beside the table's.
  EXPECT_LE(allocationsOf([&] {
              for (const std::string& name : names)
                vxSendMeth(&error, table, "addString", name.c_str());
            }),
            kElements + kMostAllocations);
  EXPECT_EQ(vxSendMeth(&error, table, "getCount"), kElements);
  EXPECT_EQ(error, nullptr);
  vxDelObject(nullptr, table);
}

TEST_F(Growth, MemoryStreamsGrowGeometricallyAndKeepTheirExactLength) {
  ObjectRecord* stream = vxNewObject(&error, "MemStream", 0, 0);  // growable, empty
  EXPECT_LE(allocationsOf([&] {
              for (int i = 0; i < kElements; ++i) vxSendMeth(&error, stream, "Write", "x", 1);
            }),
            kMostAllocations);
  EXPECT_EQ(vxSendMeth(&error, stream, "getLength"), kElements);
  EXPECT_EQ(error, nullptr);
  vxDelObject(nullptr, stream);
}

TEST_F(Growth, MessageFilesGrowTheRegistryGeometrically) {
  std::string path = dir.path() + "/many.txt";
  {
    std::ofstream out(path);
    for (int i = 0; i < kElements; ++i) out << i << " \"message " << i << "\" 0\n";
  }
  uint16_t handle = 0;
  EXPECT_LE(allocationsOf([&] { ErrRegisterFile("many", path.c_str(), "", &handle); }),
            kMostAllocations);
  uint16_t count = 0;
  vxErrGetMessageCount(handle, &count);
  EXPECT_EQ(count, kElements);
  ErrUnRegisterFile(handle);
}

}  // namespace
}  // namespace vexo::test
