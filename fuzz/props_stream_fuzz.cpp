// Fuzz target: the property collection stream reader (properties/
// collectprop.cpp and the records of every property class).
//
// The input is the stream, read into a collection that already holds a few
// properties (an integer, a string, an enumeration, an integer list, a bit
// field); the seeds hold every kind of record. Beyond staying in bounds and leaking nothing, it
// checks what the reader promises: the result is 0 or -1 with an error, the collection holds whole
// properties named once (without regard to case), and what it holds writes a stream that reads back
// into a new collection without error and writes the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/kernel.h>

#include "fuzz/fuzz_kernel.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

using vexo::fuzz::clearErrors;

// Engine bits for the lexical classes: every other one not available.
const uint32_t kLexicalTable[32] = {0x1, 0xFFFFFFFF, 0x4, 0xFFFFFFFF, 0x10, 0xFFFFFFFF, 0x40};

ObjectRecord* newCollection() {
  return vxNewObject(nullptr, "CollectProp", 1, nullptr, "Fuzz", 0, 0x27);
}

std::vector<uint8_t> written(ObjectRecord* collection) {
  ObjectRecord* slot = nullptr;
  ObjectRecord* stream = vxNewObject(nullptr, "MemStream", 0, 0);
  vxSendMeth(&slot, collection, "writeToStream", stream);
  check(slot == nullptr);
  auto* data = reinterpret_cast<const uint8_t*>(vxSendMeth(nullptr, stream, "getDataPtr"));
  std::vector<uint8_t> bytes(data, data + vxSendMeth(nullptr, stream, "getLength"));
  vxDelObject(nullptr, stream);
  return bytes;
}

VXWORD read(ObjectRecord* collection, const uint8_t* data, size_t size, ObjectRecord** slot) {
  ObjectRecord* stream = vxNewObject(nullptr, "MemStream", 0, 0);
  if (size) {
    vxSendMeth(nullptr, stream, "Write", data, size);
    vxSendMeth(nullptr, stream, "Seek", 0, 0);
  }
  VXWORD result = vxSendMeth(slot, collection, "readFromStream", stream);
  vxDelObject(nullptr, stream);
  return result;
}

// The model folds case on its own rather than through vexo/ascii.h: it is
// the oracle the collection's name index is checked against, so a fault in
// the shared fold must not be able to hide in both.
std::string folded(const char* name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void checkWhole(ObjectRecord* collection) {
  std::vector<std::string> names;
  for (VXWORD i = 0, n = vxSendMeth(nullptr, collection, "getPropCount"); i < n; ++i) {
    auto* property =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, collection, "getProperty", i));
    check(property != nullptr);
    auto* name = reinterpret_cast<const char*>(vxSendMeth(nullptr, property, "getName"));
    check(name && *name && std::strlen(name) <= 127);
    for (const std::string& other : names) check(other != folded(name));
    names.push_back(folded(name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexo::fuzz::startKernelOnce();

  ObjectRecord* collection = newCollection();
  vxSendMeth(nullptr, collection, "addProperty",
             vxNewObject(nullptr, "IntProp", 5, nullptr, "Width", 1, 0x27));
  vxSendMeth(nullptr, collection, "addProperty",
             vxNewObject(nullptr, "StrProp", "text", nullptr, "Title", 2, 0x27));
  // Properties the seeds of the list, region and bit-field records update.
  ObjectRecord* rotation = vxNewObject(nullptr, "StrEnumProp", nullptr, "Rotation", 3, 0x27);
  vxSendMeth(nullptr, rotation, "addEntry", 0, "None", 0);
  vxSendMeth(nullptr, collection, "addProperty", rotation);
  vxSendMeth(nullptr, collection, "addProperty",
             vxNewObject(nullptr, "IntListProp", nullptr, "Pages", 4, 0x27));
  vxSendMeth(nullptr, collection, "addProperty",
             vxNewObject(nullptr, "BFLexCls", kLexicalTable, nullptr, "Lexical", 5, 0x27));
  ObjectRecord* slot = nullptr;
  VXWORD result = read(collection, data, size, &slot);
  check(result == 0 || (result == -1 && slot != nullptr));
  clearErrors(slot);
  checkWhole(collection);

  std::vector<uint8_t> first = written(collection);
  ObjectRecord* copy = newCollection();
  check(read(copy, first.data(), first.size(), &slot) == 0 && slot == nullptr);
  checkWhole(copy);
  check(written(copy) == first);

  vxDelObject(nullptr, copy);
  vxDelObject(nullptr, collection);
  return 0;
}
