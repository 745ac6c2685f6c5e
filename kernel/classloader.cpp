// Finding the library that implements a class: the class location table
// first, then classes defined in the main program, then the kernel's own
// library. Each success takes one library reference.
#include <cstdio>

#include <vexo/classlocation.h>

#include "kernel/internal.h"

namespace vexo::kernel {
namespace {
constexpr char kKernelFile[] = VX_KERNEL_FILE;

// The procedure in `module`, or null after releasing the module.
void* procedureIn(platform::HMODULE module, const char* procName) {
  void* proc = platform::GetProcAddress(module, procName);
  if (!proc) platform::FreeLibrary(module);
  return proc;
}
} // namespace

platform::HMODULE vxLoadClassLibrary(const char* className, VxRegisterProc* registerProc) noexcept {
  char procName[VX_CLASS_NAME_MAX + 16];
  std::snprintf(procName, sizeof procName, "register%s", className);
  char fileName[512];
  const char* lastTried = kKernelFile;
  platform::HMODULE module = nullptr;
  void* proc = nullptr;
  if (VexoClassLocationGet4(className, fileName, sizeof fileName - 1)) {
    lastTried = fileName;
    module = platform::LoadLibraryA(fileName);
    if (!module) {
      kernelBox(kKernelErrorCaption, "Failure to load DLL %s, Error returned by LoadLibrary: %ld.\n",
                fileName, static_cast<long>(platform::GetLastError()));
      return nullptr;
    }
    proc = procedureIn(module, procName);
  } else {
    module = platform::programModule();
    proc = platform::GetProcAddress(module, procName);
    if (!proc) {
      module = platform::LoadLibraryA(kKernelFile);
      proc = module ? procedureIn(module, procName) : nullptr;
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

VX_API uint32_t vxGetModuleFileName(VXMODULE module, char* buffer, uint32_t size) noexcept {
  uint32_t length = vexo::platform::GetModuleFileNameA(module, buffer, size);
  if (length == 0) return 0;
  return length < size ? length : size - 1; // a cut path fills the buffer
}
