// Resources of loaded modules. Each module carries its own directory
// (vexo/resource_directory.h); these operations read the directory of the
// module they are given, never one that the module merely links to.
//
// Unlike Win32, a string table is one resource per string (type RT_STRING,
// the string's id), not blocks of sixteen; LoadStringA is the way to read it.
#ifndef VEXO_PLATFORM_RESOURCES_H
#define VEXO_PLATFORM_RESOURCES_H

#include <cstdint>

#include <vexo/resource_directory.h>

#include "platform/platform.h"

namespace vexo::platform {

using HRSRC = const VxResource*;
using HGLOBAL = void*;

// An id where a name is expected, as Win32 callers pass them; a string
// "#123" also names id 123.
inline const char* MAKEINTRESOURCEA(unsigned id) noexcept {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(id & 0xFFFF));
}
inline bool IS_INTRESOURCE(const char* name) noexcept {
  return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}
inline const char* const RT_DIALOG = MAKEINTRESOURCEA(VX_RT_DIALOG);
inline const char* const RT_STRING = MAKEINTRESOURCEA(VX_RT_STRING);
inline const char* const RT_RCDATA = MAKEINTRESOURCEA(VX_RT_RCDATA);
inline const char* const RT_VERSION = MAKEINTRESOURCEA(VX_RT_VERSION);

// A null module means the program. Names and types are ids or names (found
// without regard to case). Null when absent, with GetLastError
// ERROR_RESOURCE_DATA_NOT_FOUND (the module has no directory),
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC FindResourceA(HMODULE module, const char* name, const char* type) noexcept;
// The resource's bytes, followed by a NUL that its size does not count; null
// (ERROR_INVALID_HANDLE) for a resource that is not the module's own. The
// bytes are read-only and live as long as the module stays loaded.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) noexcept;
void* LockResource(HGLOBAL loaded) noexcept;
// The size in bytes; 0 (ERROR_INVALID_HANDLE) for a resource not the module's.
DWORD SizeofResource(HMODULE module, HRSRC resource) noexcept;
// Resources need no releasing; always 0, as on Win32.
BOOL FreeResource(HGLOBAL loaded) noexcept;
// Copies at most size - 1 characters of string `id` and a terminator; returns
// the number of characters copied. 0 when the string is absent (the buffer
// then holds ""), and for a null buffer or a size below 1 (nothing written).
int LoadStringA(HMODULE module, unsigned int id, char* buffer, int size) noexcept;

}  // namespace vexo::platform

#endif
