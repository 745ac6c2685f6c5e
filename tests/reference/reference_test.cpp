// Every method row of every class the library and its class location table
// register has an entry in the reference, under the class's true parent; and
// every entry names a row that exists. A failure lists each entry missing or
// astray, so the list is the work left.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <vexo/classlocation.h>
#include <vexo/host.h>
#include <vexo/kernel.h>

#include "tools/vexo/reference.h"

namespace {
using vexo::reference::findMethodDoc;
using vexo::reference::kClassDocCount;
using vexo::reference::kClassDocs;
using vexo::reference::kMethodDocCount;
using vexo::reference::kMethodDocs;

int quiet(void*, void*, const char*, const char*, unsigned int style) {
  return vxHostDefaultAnswer(style);
}

// The library's classes and those of every class library its table lists.
void registerEveryClass() {
  for (const char* const* name = vxLibraryClassNames(); *name; ++name)
    ASSERT_NE(vxRegisterClass(*name), nullptr) << *name;
  vxHostSetMessageBoxHandler(quiet, nullptr);
  char listed[VX_CLASSLOC_NAME_SIZE];
  for (int32_t i = 0; vxTableGetKey_CLASSLOCATION2(i, listed, sizeof listed - 1); ++i)
    EXPECT_NE(vxRegisterClass(listed), nullptr) << "class library of " << listed;
  vxHostSetMessageBoxHandler(nullptr, nullptr);
}

bool hasRow(const MethodTable* table, const char* method) {
  for (uint16_t i = 0; table && i < table->count; ++i)
    if (std::strcmp(table->entries[i].name, method) == 0) return true;
  return false;
}

class Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    vxInitialize();
    registerEveryClass();
  }
  void TearDown() override { vxTerminate(); }
};

TEST_F(Reference, EveryRowHasAnEntry) {
  std::vector<std::string> missing;
  for (uint32_t i = 0; i < vxGetClassCount(); ++i) {
    ClassRecord* cls = vxGetClassAt(i);
    for (bool classMethods : {false, true}) {
      const MethodTable* table = classMethods ? cls->classMethods : cls->methods;
      for (uint16_t row = 0; table && row < table->count; ++row)
        if (!findMethodDoc(cls->name, table->entries[row].name, classMethods))
          missing.push_back(std::string(cls->name) + (classMethods ? "::" : ".") +
                            table->entries[row].name);
    }
  }
  std::string list;
  for (const std::string& name : missing) list += "  " + name + "\n";
  EXPECT_TRUE(missing.empty()) << missing.size() << " method rows have no entry:\n" << list;
}

TEST_F(Reference, EveryClassIsDescribedUnderItsParent) {
  std::set<std::string> described;
  for (size_t i = 0; i < kClassDocCount; ++i) {
    const auto& doc = kClassDocs[i];
    described.insert(doc.name);
    ClassRecord* cls = vxFindClass(doc.name);
    if (!cls) {
      ADD_FAILURE() << doc.folder << ": class " << doc.name << " is not registered";
      continue;
    }
    EXPECT_STREQ(cls->parent ? cls->parent->name : "-", doc.parent)
        << doc.folder << ": " << doc.name;
  }
  for (uint32_t i = 0; i < vxGetClassCount(); ++i)
    EXPECT_TRUE(described.count(vxGetClassAt(i)->name))
        << "class " << vxGetClassAt(i)->name << " has no class line";
}

TEST_F(Reference, EveryEntryNamesARow) {
  for (size_t i = 0; i < kMethodDocCount; ++i) {
    const auto& doc = kMethodDocs[i];
    ClassRecord* cls = vxFindClass(doc.className);
    if (!cls) continue;  // said by the test above
    EXPECT_TRUE(hasRow(doc.classMethod ? cls->classMethods : cls->methods, doc.method))
        << doc.className << (doc.classMethod ? "::" : ".") << doc.method << " names no row";
    std::string prefix = std::string(doc.method) + "(";
    EXPECT_EQ(std::strncmp(doc.signature, prefix.c_str(), prefix.size()), 0) << doc.signature;
  }
}
}  // namespace
