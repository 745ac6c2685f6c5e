/* Resources of loaded modules, for class libraries and hosts: the kernel
 * library's and their own (see vexo/resource_directory.h for how a module
 * carries them). A null module means the program. */
#ifndef VEXO_RESOURCES_H
#define VEXO_RESOURCES_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies at most size - 1 characters of string `id` and a terminator; the
 * number of characters copied, 0 when the string is absent. */
VX_EXPORT int vxLoadString(VXMODULE module, unsigned int id, char* buffer, int size) VX_NOEXCEPT;

/* The bytes of a resource (followed by a NUL that `size` does not count), or
 * null. Names and types are strings, or ids given as "#123". */
VX_EXPORT const void* vxFindResourceData(VXMODULE module, const char* name, const char* type,
                                         uint32_t* size) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
