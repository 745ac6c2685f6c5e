// Kernel-private declarations shared by the kernel's units.
#ifndef VEXO_KERNEL_INTERNAL_H
#define VEXO_KERNEL_INTERNAL_H

#include <vexo/host.h>
#include <vexo/kernel.h>

#include "platform/platform.h"

namespace vexo::kernel {

// Class location lookup and library loading (classloader.cpp). Takes one
// reference on the library it returns; null after showing its boxes.
platform::HMODULE vxLoadClassLibrary(const char* className, VxRegisterProc* registerProc) noexcept;

// A send whose method lookup was already done (entry null: not found), for
// callers that keep lookups across sends, like notification handlers
// (dispatch.cpp).
VXWORD sendFound(ObjectRecord** errorSlot, ObjectRecord* object, const char* method,
                 const MethodEntry* entry, ClassRecord* found, ArgList* args) noexcept;

// strncmp(a, b, 32) == 0, inlined: names are short and this runs per send.
inline bool sameName32(const char* a, const char* b) noexcept {
  for (int i = 0; i < 32; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// True while one of the object's events is being fired (notify.cpp).
bool isFiring(ObjectRecord* object) noexcept;

// The kernel's one failure path: a new error (a VEXOErr from `source` for
// `messageId` and its values) stacked on the errors already in the caller's
// slot. None is built when there is no slot, since nobody would see it. The
// new error, or null when none was built.
ObjectRecord* storeNewError(ObjectRecord** errorSlot, const char* source, int32_t messageId,
                            ArgList* values) noexcept;

// A failure the kernel's own functions report, under the source of
// vxMakeError.
inline void raiseKernelError(ObjectRecord** errorSlot, int32_t messageId, ArgList* values) noexcept {
  storeNewError(errorSlot, "vxMakeError", messageId, values);
}

// A system-modal error box without owner.
void kernelBox(const char* caption, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

constexpr const char kKernelErrorCaption[] = "VEXO Kernel Error";
constexpr const char kCriticalCaption[] = "Critical VEXO Kernel Error";
constexpr const char kErrorCaption[] = "VEXO Error";

} // namespace vexo::kernel

#endif
