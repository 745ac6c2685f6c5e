// Finding the library that implements a class: the class location table
// first, then classes defined in the main program, then the kernel's own
// library. Each success takes one library reference.
//
// A failure shows the kernel's box and is kept (the library, where it was
// looked for, the loader's reason), so that a caller with an error slot gets
// an error that says what to fix: registerClassReporting.
#include <cstdio>

#include <vexo/classlocation.h>
#include <vexo/messages.h>

#include "kernel/internal.h"

namespace vexo::kernel {
namespace {
constexpr char kKernelFile[] = VX_KERNEL_FILE;

// The last failure of vxLoadClassLibrary as the text of a system error; empty
// after a success. Holds a few paths and the loader's text.
char failureText[4 * platform::kMaxPath];
bool reporting = false;  // set while the error for a failure is being made

// The path of a loaded module, or `fallback` when it has none.
const char* pathOf(platform::HMODULE module, char* out, size_t size, const char* fallback) {
  if (!module || platform::GetModuleFileNameA(module, out, static_cast<platform::DWORD>(size)) == 0)
    return fallback;
  return out;
}

void noteLoadFailure(const char* className, const char* fileName) {
  const char* searched = platform::lastSearchText();
  std::snprintf(failureText, sizeof failureText,
                "the class library %s of class %s could not be loaded: %s; searched %s", fileName,
                className, platform::lastLoaderText(),
                *searched ? searched : "only the path given");
}

void noteMissingProcedure(const char* className, const char* procName, const char* where) {
  std::snprintf(failureText, sizeof failureText,
                "no register procedure %s for class %s in %s; a program that defines classes must "
                "export its symbols (link it with vexo::exports in CMake, or with pkg-config's "
                "vexo-export)",
                procName, className, where);
}

// The procedure in `module`, or null after releasing the module.
void* procedureIn(platform::HMODULE module, const char* procName) {
  void* proc = platform::GetProcAddress(module, procName);
  if (!proc) platform::FreeLibrary(module);
  return proc;
}
}  // namespace

platform::HMODULE vxLoadClassLibrary(const char* className, VxRegisterProc* registerProc) noexcept {
  char procName[VX_CLASS_NAME_MAX + 16];
  std::snprintf(procName, sizeof procName, "register%s", className);
  char fileName[512];
  const char* lastTried = kKernelFile;
  platform::HMODULE module = nullptr;
  void* proc = nullptr;
  char where[2 * platform::kMaxPath + 64];
  char path[platform::kMaxPath];
  if (VexoClassLocationGet4(className, fileName, sizeof fileName - 1)) {
    lastTried = fileName;
    module = platform::LoadLibraryA(fileName);
    if (!module) {
      noteLoadFailure(className, fileName);
      kernelBox(kKernelErrorCaption,
                "Failure to load DLL %s, Error returned by LoadLibrary: %ld.\n", fileName,
                static_cast<long>(platform::GetLastError()));
      return nullptr;
    }
    std::snprintf(where, sizeof where, "the class library %s",
                  pathOf(module, path, sizeof path, fileName));
    proc = procedureIn(module, procName);
  } else {
    module = platform::programModule();
    proc = platform::GetProcAddress(module, procName);
    char program[platform::kMaxPath];
    std::snprintf(where, sizeof where, "the program %s",
                  pathOf(module, program, sizeof program, "(unknown)"));
    if (!proc) {
      module = platform::LoadLibraryA(kKernelFile);
      std::snprintf(where, sizeof where, "the program %s or the kernel library %s", program,
                    pathOf(module, path, sizeof path, kKernelFile));
      proc = module ? procedureIn(module, procName) : nullptr;
    }
  }
  if (!proc) {
    noteMissingProcedure(className, procName, where);
    kernelBox(kKernelErrorCaption, "Failure to find procedure %s in DLL %s.", procName, lastTried);
    return nullptr;
  }
  failureText[0] = 0;
  if (registerProc) *registerProc = reinterpret_cast<VxRegisterProc>(proc);
  return module;
}

ClassRecord* registerClassReportingSlow(ObjectRecord** errorSlot, const char* name) noexcept {
  failureText[0] = 0;
  ClassRecord* cls = vxRegisterClass(name);
  if (cls || !errorSlot || !failureText[0] || reporting) return cls;
  // The error's own class may fail to load too: that failure is not reported
  // again (it would recurse), and the text is copied before it could change.
  char text[sizeof failureText];
  std::snprintf(text, sizeof text, "%s", failureText);
  failureText[0] = 0;
  reporting = true;
  VXWORD values[] = {reinterpret_cast<VXWORD>(text)};
  ArgList valueList = {values, 1, 0};
  raiseKernelError(errorSlot, VX_MSG_SYSTEM_ERROR, &valueList);
  reporting = false;
  return nullptr;
}

}  // namespace vexo::kernel

VX_API uint32_t vxGetModuleFileName(VXMODULE module, char* buffer, uint32_t size) noexcept {
  uint32_t length = vexo::platform::GetModuleFileNameA(module, buffer, size);
  if (length == 0) return 0;
  return length < size ? length : size - 1;  // a cut path fills the buffer
}
