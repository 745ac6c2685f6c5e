// The kernel as fuzz targets start it: once per process, message boxes
// answered quietly, the registry store of start-up in a private Windows
// directory (never the user's own) that goes when the process ends.
#ifndef VEXO_FUZZ_FUZZ_KERNEL_H
#define VEXO_FUZZ_FUZZ_KERNEL_H

#include <cstdlib>
#include <filesystem>

#include <vexo/host.h>
#include <vexo/kernel.h>

namespace vexo::fuzz {

inline int quietBox(void*, void*, const char*, const char*, unsigned int style) {
  return vxHostDefaultAnswer(style);
}

// The process's own directory, made at the first call and removed when the
// process ends; empty where it could not be made.
inline const char* privateDirectory() {
  static char directory[] = "/tmp/vexo-fuzz-XXXXXX";
  static bool made = [] {
    if (!mkdtemp(directory)) return false;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    });
    return true;
  }();
  return made ? directory : "";
}

inline void startKernelOnce() {
  static bool started = [] {
    if (!std::getenv("VEXO_WINDIR") && *privateDirectory())
      setenv("VEXO_WINDIR", privateDirectory(), 1);
    vxHostSetMessageBoxHandler(quietBox, nullptr);
    vxInitialize();
    return true;
  }();
  (void)started;
}

// Deletes the errors of a slot.
inline void clearErrors(ObjectRecord*& slot) {
  while (slot) {
    auto* older = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, slot, "getNextESObj"));
    vxDelObject(nullptr, slot);
    slot = older;
  }
}

}  // namespace vexo::fuzz

#endif
