// Finding the library that implements a class.
#include <cstdio>

#include "kernel/internal.h"

namespace vexo::kernel {

// Classes defined in the main program are found there first, then in the
// kernel's own library. Each success takes one library reference.
platform::HMODULE loadClassLibrary(const char* className, VxRegisterProc* registerProc) noexcept {
  char procName[VX_CLASS_NAME_MAX + 16];
  std::snprintf(procName, sizeof procName, "register%s", className);
  const char* lastTried = "VEXO32.DLL";
  platform::HMODULE module = platform::programModule();
  void* proc = platform::GetProcAddress(module, procName);
  if (!proc) {
    module = platform::LoadLibraryA(lastTried);
    proc = module ? platform::GetProcAddress(module, procName) : nullptr;
    if (!proc && module) {
      platform::FreeLibrary(module);
      module = nullptr;
    }
  }
  if (!proc) {
    kernelBox(kKernelErrorCaption, "Failure to find procedure %s in DLL %s.", procName, lastTried);
    return nullptr;
  }
  if (registerProc) *registerProc = reinterpret_cast<VxRegisterProc>(proc);
  return module;
}

} // namespace vexo::kernel
