// Arbitrary scripts of operations on two SidebandData tables, checked
// against a model after every step: the tags in order with their values,
// the count, the current index, and every answer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vexo/rawimage.h>

#include "fuzz/fuzz_kernel.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

struct Tag {
  uint32_t id, type, count, flags;
  std::vector<uint8_t> values;
};

// Mirrors one table. An index of -1 means no current tag, and find moves the index as a side
// effect, so the order of lookups affects what later gets and index checks expect.
struct Model {
  std::vector<Tag> tags;
  int32_t current = -1;
  // A hit makes the tag current and a miss clears the index, so even a failed search changes the
  // state.
  int32_t find(uint32_t id) {
    if (tags.empty()) return -1;
    current = -1;
    for (size_t i = 0; i < tags.size(); ++i)
      if (tags[i].id == id) return current = static_cast<int32_t>(i);
    return -1;
  }
  const Tag* currentTag() const {
    // The upper bound matters after a delete: removing position 2 of three tags leaves current at
    // 2 with only two tags, which counts as no current tag.
    return current >= 0 && size_t(current) < tags.size() ? &tags[size_t(current)] : nullptr;
  }
};

uint32_t valueSize(uint32_t type) {
  const uint32_t sizes[] = {0, 1, 1, 2, 4, 8};
  // Types 0, 6 and 7 can be scripted too; they get size 0, so such a tag keeps its count but
  // carries no values.
  return type < 6 ? sizes[type] : 0;
}

// The script's bytes, 0 once they run out.
struct Script {
  const uint8_t* data;
  size_t size;
  size_t next = 0;
  uint8_t byte() { return next < size ? data[next++] : 0; }
  bool done() const { return next >= size; }
};

void checkTable(ObjectRecord* table, const Model& model) {
  check(vxSendMeth(nullptr, table, "getCount") == VXWORD(model.tags.size()));
  check(vxSendMeth(nullptr, table, "getCurIndex") == model.current);
  auto** records =
      reinterpret_cast<VxTagRecord**>(vxSendMeth(nullptr, table, "getTagTablePointer"));
  // The record pointer must be null exactly when there are no tags.
  check((records == nullptr) == model.tags.empty());
  for (size_t i = 0; i < model.tags.size(); ++i) {
    const Tag& tag = model.tags[i];
    const VxTagRecord* record = records[i];
    check(record->id == tag.id && record->type == tag.type && record->count == tag.count &&
          record->flags == tag.flags);
    check(tag.values.empty() ||
          std::memcmp(vxTagValues(record), tag.values.data(), tag.values.size()) == 0);
  }
}

VXWORD expectedValue(const Tag& tag, uint32_t type, VXWORD index) {
  // Matching the type first also rules out tags without value bytes, because the caller asks only
  // for types 1 to 5.
  if (tag.type != type || index < 0 || index >= VXWORD{tag.count}) return -1;
  const uint8_t* at = tag.values.data() + valueSize(type) * size_t(index);
  switch (type) {
    case VX_TAG_BYTE:
    case VX_TAG_ASCII:
      return static_cast<int8_t>(at[0]);
    case VX_TAG_SHORT:
      return at[0] | at[1] << 8;
    case VX_TAG_LONG: {
      int32_t value;
      std::memcpy(&value, at, 4);
      return value;
    }
    default: {
      uint32_t halves[2];
      std::memcpy(halves, at, 8);
      // Rounds to nearest: 5/3 gives (5 + 1) / 3 = 2. The 64-bit sum cannot wrap, and a zero
      // denominator answers -1.
      return halves[1] ? VXWORD((uint64_t{halves[0]} + halves[1] / 2) / halves[1]) : -1;
    }
  }
}

// The first byte's top bit picks the table and its remainder by 8 the operation: 0x83 is a typed
// get on the second table.
void step(Script& script, ObjectRecord* tables[2], Model models[2]) {
  uint8_t op = script.byte();
  int which = op >> 7;
  ObjectRecord* table = tables[which];
  Model& model = models[which];
  ObjectRecord* slot = nullptr;
  switch (op % 8) {
    case 0: {  // add
      // Braced initialisers run left to right, so the script bytes are taken in field order. Eight
      // possible ids make duplicates frequent.
      Tag tag{script.byte() % 8u, script.byte() % 8u, script.byte() % 16u, script.byte(), {}};
      tag.values.resize(size_t(valueSize(tag.type)) * tag.count);
      for (uint8_t& value : tag.values) value = script.byte();
      VXWORD answer = vxSendMeth(&slot, table, "addTag", tag.id, tag.type, tag.count, tag.flags,
                                 tag.values.data());
      // A known id is replaced in place and keeps its position; a new one goes last. Either way it
      // becomes current.
      if (model.find(tag.id) >= 0) {
        model.tags[size_t(model.current)] = tag;
      } else {
        model.tags.push_back(tag);
        model.current = static_cast<int32_t>(model.tags.size() - 1);
      }
      check(answer == model.current);
      break;
    }
    case 1: {  // delete
      uint32_t id = script.byte() % 8u;
      VXWORD answer = vxSendMeth(&slot, table, "deleteTag", id);
      int32_t position = model.find(id);
      check(answer == position);
      // The index stays at the erased position, so the tag that followed becomes current, unless
      // the table is now empty.
      if (position >= 0) {
        model.tags.erase(model.tags.begin() + position);
        if (model.tags.empty()) model.current = -1;
      }
      break;
    }
    case 2: {  // find
      uint32_t id = script.byte() % 8u;
      check(vxSendMeth(&slot, table, "findTag", id) == model.find(id));
      break;
    }
    case 3: {  // a typed get
      const char* getters[] = {"getByte", "getString", "getShort", "getLong", "getRational"};
      uint32_t type = script.byte() % 5u + 1;
      // Runs from -2 to 17, past both ends, since a count is at most 15.
      VXWORD index = VXWORD{script.byte() % 20} - 2;
      VXWORD answer = vxSendMeth(&slot, table, getters[type - 1], index);
      const Tag* tag = model.currentTag();
      check(answer == (tag ? expectedValue(*tag, type, index) : -1));
      break;
    }
    case 4: {  // current index
      int32_t index = script.byte() % 20 - 2;
      VXWORD answer = vxSendMeth(&slot, table, "setCurIndex", index);
      bool valid = index >= 0 && size_t(index) < model.tags.size();
      if (valid) model.current = index;
      check(answer == (valid ? index : -1) && (valid || slot != nullptr));
      break;
    }
    case 5: {  // copy from the other table (or itself)
      int from = script.byte() % 2 ? which : 1 - which;
      check(vxSendMeth(&slot, table, "copyDataFrom", tables[from]) == 1);
      // Copying a table onto itself must change nothing. Otherwise the last copied tag becomes
      // current, whatever the source's index was.
      if (from != which) {
        model.tags = models[from].tags;
        model.current = model.tags.empty() ? -1 : static_cast<int32_t>(model.tags.size() - 1);
      }
      break;
    }
    case 6:  // reset
      // The expected answer depends on the tags held before the reset, so the model is cleared
      // afterwards.
      check(vxSendMeth(&slot, table, "resetContents") == (model.tags.empty() ? 1 : 0));
      model = Model{};
      break;
    default: {  // the current tag's values
      // The largest copy is 15 values of 8 bytes, 120 in all, so a filler byte always follows it.
      uint8_t buffer[16 * 8 + 1];
      std::memset(buffer, 0xA5, sizeof buffer);
      VXWORD most = script.byte() % 20;
      VXWORD answer = vxSendMeth(&slot, table, "getTagData", most, buffer);
      const Tag* tag = model.currentTag();
      check(answer == (model.tags.empty() ? -1 : 0));
      // Asking for 3 of 5 two-byte values copies 6 bytes, and buffer[6] must still be filler.
      size_t copied = tag ? size_t(std::min<VXWORD>(most, tag->count)) * valueSize(tag->type) : 0;
      if (copied) check(std::memcmp(buffer, tag->values.data(), copied) == 0);
      check(buffer[copied] == 0xA5);
    }
  }
  vexo::fuzz::clearErrors(slot);
  checkTable(table, model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexo::fuzz::startKernelOnce();
  ObjectRecord* tables[2] = {vxNewObject(nullptr, "SidebandData", nullptr, "First", 0, 0x26),
                             vxNewObject(nullptr, "SidebandData", nullptr, "Second", 0, 0x26)};
  Model models[2];
  Script script{data, size};
  while (!script.done()) step(script, tables, models);
  vxDelObject(nullptr, tables[0]);
  vxDelObject(nullptr, tables[1]);
  return 0;
}
