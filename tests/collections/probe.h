// Test support for the collection and stream tests: the kernel fixture with
// readers of the error slot, and Probe, a small element class that records
// what is done to it.
#ifndef VEXO_TESTS_COLLECTIONS_PROBE_H
#define VEXO_TESTS_COLLECTIONS_PROBE_H

#include <string>
#include <vector>

#include <vexo/kernel.h>

#include "support/kernel_fixture.h"

namespace vexo::test {

// One call of Probe's `poke`: the probe's id and the words it received.
struct Poke {
  int32_t id;
  std::vector<VXWORD> words;
};

// Filled by Probe's methods; cleared by CollectionsTest for every test.
struct ProbeLog {
  std::vector<Poke> pokes;
  std::vector<int32_t> deleted;  // ids, in the order of their objTerm
};
ProbeLog& probeLog();

// Probe(priority, id): answers `getPriority` and `rank` with its priority,
// `print`s "probe<id>", records each `poke`(words...) and answers its first
// word, and removes itself from a collection on `leave`(collection).
ObjectRecord* newProbe(int16_t priority, int32_t id);

class CollectionsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    probeLog() = {};
  }

  std::string message() const {
    auto* text =
        error ? reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")) : nullptr;
    return text ? text : "";
  }
  // The newest error's code; the whole stack is deleted.
  int32_t takeError() {
    auto newest = static_cast<int32_t>(codeOf(error));
    clearErrors(error);
    return newest;
  }
};

}  // namespace vexo::test

#endif
