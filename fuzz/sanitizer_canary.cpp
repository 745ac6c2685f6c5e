// Not a fuzz target: the fuzz build's check of itself (fuzz/CMakeLists.txt).
// Every input sends to an object already deleted, a fault only the address
// sanitizer reports, and reports from inside the kernel library's dispatch
// only when that library is built with it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {
  vexo::fuzz::startKernelOnce();
  ObjectRecord* deleted = vxNewObject(nullptr, "IntProp", 0, nullptr, "Canary", 1, 0x27);
  vxDelObject(nullptr, deleted);
  return static_cast<int>(vxSendMeth(nullptr, deleted, "getName"));
}
