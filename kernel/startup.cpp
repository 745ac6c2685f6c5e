// Start-up and shutdown, keyword lists, string slots, the debugger hook.
#include <cstring>

#include <vexo/classlocation.h>
#include <vexo/match.h>
#include <vexo/plr.h>
#include <vexo/version.h>

#include "kernel/internal.h"
#include "version/internal.h"

namespace vexo::kernel {
namespace {
uint32_t useCount = 0;
platform::HMODULE moduleHandle = nullptr;

constexpr int kMaxKeywordPairs = 32;

// The library's entry point: records the module handle, nothing else.
__attribute__((constructor)) void recordModuleHandle() { moduleHandle = platform::kernelModule(); }

// Settings put into "VEXO.INI" reach the registry at start-up; the file is
// removed afterwards.
void removeInitializationFile() noexcept {
  char path[1024 + 16];
  platform::DWORD length = platform::GetWindowsDirectoryA(path, 1024);
  if (length == 0 || length >= 1024) return;
  if (path[length - 1] != '\\' && path[length - 1] != '/') path[length++] = '\\';
  std::memcpy(path + length, "VEXO.INI", sizeof "VEXO.INI");
  platform::SetFileAttributesA(path, platform::FILE_ATTRIBUTE_NORMAL);
  platform::DeleteFileA(path);
}

// The first user of the process checks the kernel's own dependencies when
// the settings ask for it; the outcome is the report's business only.
void checkKernelVersions() noexcept {
  int32_t firstUse = 0, startUp = 0, verbosity = 0;
  vxGetRegistrySetting(version::kOnFirstUse, &firstUse, 1);
  if (!firstUse) vxGetRegistrySetting(version::kOnStartUp, &startUp, 1);
  if (!firstUse && !startUp) return;
  vxGetRegistrySetting(version::kVerbosityLevel, &verbosity, 1);
  vxCheckVersionAPI(vxGetVEXOInstance(), "VEXO32.DLL",
                    firstUse ? VX_REASON_FIRST_USE : VX_REASON_STARTUP,
                    static_cast<int16_t>(verbosity));
}

// Index of the value word for `key` in the keyword list, or -1.
long findKeyword(const ArgList* list, int16_t key) noexcept {
  if (!list || !list->words) return -1;
  for (uint32_t i = list->next, pairs = 0; i < list->count && pairs < kMaxKeywordPairs;
       i += 2, ++pairs) {
    auto current = static_cast<int16_t>(list->words[i] & 0xFFFF);
    if (current == -1) return -1;
    if (current == key) return i + 1 < list->count ? static_cast<long>(i + 1) : -1;
  }
  return -1;
}
} // namespace
} // namespace vexo::kernel

using namespace vexo;
using namespace vexo::kernel;

VX_API VXWORD vxInitialize(void) noexcept {
  if (++useCount == 1) {
    vxCoreInitialize();
    checkKernelVersions();
  }
  return 0;
}

VX_API VXWORD vxTerminate(void) noexcept {
  if (useCount > 0) --useCount;
  if (useCount == 0) vxCoreTerminate();
  return 0;
}

VX_API void vxCoreInitialize(void) noexcept {
  VexoClassLocationInit4();
  MatchInit("VEXO.INI");
  vxVersionControlInit(); // reads "VEXO.INI" before it is removed
  removeInitializationFile();
  PLRInit();
  vxRegisterClass("BaseError"); // registers Object first
}

VX_API void vxCoreTerminate(void) noexcept {
  // Forgotten errors are released before the classes close. A class named
  // "Error" collects when one is registered; otherwise the kernel's own
  // BaseError does, so that no error outlives the shutdown.
  ClassRecord* collector = vxFindClass("Error");
  if (!collector) collector = vxFindClass("BaseError");
  if (collector) vxSendClMeth(nullptr, collector, "GarbageCollect", 1);
  PLRTerm();
  vxCloseClasses();
  vxVersionControlTerm();
  VexoClassLocationTerm4();
}

VX_API VXMODULE vxGetVEXOInstance(void) noexcept { return moduleHandle; }

VX_API VXWORD vxGetParam(const ArgList* list, int16_t key, int32_t defaultValue) noexcept {
  long at = findKeyword(list, key);
  return at < 0 ? defaultValue : list->words[at];
}

// The list's words must be writable: the variadic forms make them so.
VX_API VXWORD vxSetParam(ArgList* list, int16_t key, uint32_t value) noexcept {
  long at = findKeyword(list, key);
  if (at < 0) return -1;
  auto* words = const_cast<VXWORD*>(list->words);
  VXWORD previous = words[at];
  words[at] = static_cast<VXWORD>(value);
  return previous;
}

VX_API char* utilSetString(char** slot, const char* text) noexcept {
  if (!slot) return nullptr;
  if (!text) {
    platform::memFree(*slot);
    *slot = nullptr;
    return nullptr;
  }
  char* copy = platform::memStrdup(text); // before the free: text may be *slot
  if (!copy) return nullptr;
  platform::memFree(*slot);
  *slot = copy;
  return copy;
}

VX_API void* hRealloc(void* block, VXWORD, size_t newSize) noexcept {
  return platform::memRealloc(block, newSize);
}

VX_API VXWORD vxDebugShouldMethodBreak(ObjectRecord*, const char*, const char*) noexcept {
  return 0;
}
VX_API void vxClassSetBreak(VXWORD) noexcept {}
VX_API void vxClassClearBreak(VXWORD) noexcept {}
VX_API void vxObjectSetBreak(VXWORD) noexcept {}
VX_API void vxObjectClearBreak(VXWORD) noexcept {}
VX_API void vxMethodSetBreak(VXWORD) noexcept {}
VX_API void vxMethodClearBreak(VXWORD) noexcept {}
