// What the kernel module holds besides objects and classes: its module
// handle, keyword lists, string slots, the debugger hook.
// Start-up and shutdown, which reach every subsystem, are the library's
// (library/startup.cpp).
#include "kernel/internal.h"

namespace vexo::kernel {
namespace {
platform::HMODULE moduleHandle = nullptr;

constexpr int kMaxKeywordPairs = 32;

// The library's entry point: records the module handle, nothing else.
__attribute__((constructor)) void recordModuleHandle() { moduleHandle = platform::kernelModule(); }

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
}  // namespace
}  // namespace vexo::kernel

using namespace vexo;
using namespace vexo::kernel;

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
  char* copy = platform::memStrdup(text);  // before the free: text may be *slot
  if (!copy) return nullptr;
  platform::memFree(*slot);
  *slot = copy;
  return copy;
}

VX_API void* hRealloc(void* block, VXWORD, size_t newSize) noexcept {
  return platform::memRealloc(block, newSize);
}

VX_EXPORT uint32_t vxDebugHookArmed = 0;

VX_API VXWORD vxDebugShouldMethodBreak(ObjectRecord*, const char*, const char*) noexcept {
  return 0;
}
VX_API void vxClassSetBreak(VXWORD) noexcept {}
VX_API void vxClassClearBreak(VXWORD) noexcept {}
VX_API void vxObjectSetBreak(VXWORD) noexcept {}
VX_API void vxObjectClearBreak(VXWORD) noexcept {}
VX_API void vxMethodSetBreak(VXWORD) noexcept {}
VX_API void vxMethodClearBreak(VXWORD) noexcept {}
