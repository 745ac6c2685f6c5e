// The exported face of the resource functions.
#include <vexo/resources.h>

#include "platform/resources.h"

using namespace vexo::platform;

VX_API int vxLoadString(VXMODULE module, unsigned int id, char* buffer, int size) noexcept {
  return LoadStringA(module, id, buffer, size);
}

VX_API const void* vxFindResourceData(VXMODULE module, const char* name, const char* type,
                                      uint32_t* size) noexcept {
  // Each step runs only if the one before gave a pointer, so the error code of a failed lookup is
  // not overwritten by later calls.
  HRSRC resource = FindResourceA(module, name, type);
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  // Also written on failure, so a caller never reads a stale size.
  if (size) *size = bytes ? SizeofResource(module, resource) : 0;
  return bytes;
}
