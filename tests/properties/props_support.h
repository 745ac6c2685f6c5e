// Test support for the property tests: the kernel fixture with helpers for
// sends, errors and memory streams, and Watcher, a handler class that records
// the notifications it receives.
#ifndef VEXO_TESTS_PROPERTIES_PROPS_SUPPORT_H
#define VEXO_TESTS_PROPERTIES_PROPS_SUPPORT_H

#include <string>
#include <vector>

#include <vexo/properties.h>

#include "support/kernel_fixture.h"

namespace vexo::test {

// One notification a Watcher received: the event and the words after it.
struct Heard {
  std::string event;
  std::vector<VXWORD> words;
};
std::vector<Heard>& heard();

// Watcher(answer): its `hear` records the firing and answers `answer`; its
// `storeAnswer` stores `answer` into the notifier (an OnFetch refresher);
// `storeProperty` and `setCurIndex` record themselves as if they were events;
// `searchAnswer`, a rename handler, looks the new name up in the collection
// `answer`.
ObjectRecord* newWatcher(VXWORD answer);

// Tripwire: a class that is no property; counts its creations.
// RefusingCollect: a CollectProp whose addProperty adds the property, then
// answers -1 after the error VX_MSG_ERROR.
int& tripwireCreations();

inline ObjectRecord* objectWord(VXWORD word) { return reinterpret_cast<ObjectRecord*>(word); }

// Variables in the owner's memory for indirect properties; a fixture that
// holds them outlives the properties it deletes in TearDown.
struct IndirectVariables {
  uint32_t word = 0;
  int16_t narrow = 0;
  int32_t wide = 0;
  char* string = nullptr;
  char array[8] = {};
};

class PropsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    heard().clear();
  }
  void TearDown() override {
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) vxDelObject(nullptr, *it);
    KernelTest::TearDown();
  }

  // A new object that the fixture deletes at the end of the test.
  template <class... A>
  ObjectRecord* make(const char* cls, A... a) {
    ObjectRecord* object = vxNewObject(&error, cls, a...);
    EXPECT_NE(object, nullptr) << cls;
    if (object) owned.push_back(object);
    return object;
  }
  // A property with the usual creator flags after the class's own arguments.
  template <class... A>
  ObjectRecord* prop(const char* cls, const char* name, A... leading) {
    return make(cls, leading..., nullptr, name, 7, 0x27);
  }
  ObjectRecord* watch(ObjectRecord* notifier, const char* event, VXWORD answer = 0,
                      const char* method = "hear") {
    ObjectRecord* watcher = newWatcher(answer);
    owned.push_back(watcher);
    vxAddNotification(&error, notifier, event, watcher, method, 0);
    return watcher;
  }
  void forget(ObjectRecord* object) {
    for (auto it = owned.begin(); it != owned.end(); ++it)
      if (*it == object) {
        owned.erase(it);
        return;
      }
  }

  template <class... A>
  VXWORD send(ObjectRecord* object, const char* method, A... a) {
    return vxSendMeth(&error, object, method, a...);
  }
  template <class... A>
  std::string text(ObjectRecord* object, const char* method, A... a) {
    auto* chars = reinterpret_cast<const char*>(send(object, method, a...));
    return chars ? chars : "(null)";
  }
  std::string nameOf(ObjectRecord* property) { return text(property, "getName"); }

  // The newest error's code and message; the whole stack is deleted.
  int32_t takeError() {
    auto newest = static_cast<int32_t>(codeOf(error));
    clearErrors(error);
    return newest;
  }
  std::string message() const {
    auto* chars =
        error ? reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")) : nullptr;
    return chars ? chars : "";
  }

  // A growable memory stream, and one holding `bytes` positioned at 0.
  ObjectRecord* memStream() { return make("MemStream", 0, 0); }
  ObjectRecord* streamOf(const std::vector<uint8_t>& bytes) {
    ObjectRecord* stream = make("MemStream", 0, 0);
    if (!bytes.empty()) {
      vxSendMeth(nullptr, stream, "Write", bytes.data(), bytes.size());
      vxSendMeth(nullptr, stream, "Seek", 0, 0);
    }
    return stream;
  }
  std::vector<uint8_t> bytesOf(ObjectRecord* stream) {
    auto* data = reinterpret_cast<const uint8_t*>(vxSendMeth(nullptr, stream, "getDataPtr"));
    auto length = static_cast<size_t>(vxSendMeth(nullptr, stream, "getLength"));
    return std::vector<uint8_t>(data, data + length);
  }
  VXWORD posOf(ObjectRecord* stream) { return vxSendMeth(nullptr, stream, "getPos"); }
  // The bytes of one property's own stream record.
  std::vector<uint8_t> recordOf(ObjectRecord* property) {
    ObjectRecord* stream = memStream();
    send(property, "writeToStream", stream);
    return bytesOf(stream);
  }

  std::vector<ObjectRecord*> owned;
};

}  // namespace vexo::test

#endif
