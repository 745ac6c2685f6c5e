/* The resource directory a module carries: one exported C symbol,
 * `vexoResourceDirectory`, of type VxResourceDirectory. The build generates it
 * from readable sources (CMake: vexo_add_resources); the platform's resource
 * functions read it in whatever module they are given. */
#ifndef VEXO_RESOURCE_DIRECTORY_H
#define VEXO_RESOURCE_DIRECTORY_H

#include <stdint.h>

#define VX_RESOURCE_DIRECTORY_SYMBOL "vexoResourceDirectory"
#define VX_RESOURCE_MAGIC 0x53455256u /* "VRES" */
#define VX_RESOURCE_VERSION 1u

/* Resource type ids the system uses. */
enum { VX_RT_DIALOG = 5, VX_RT_STRING = 6, VX_RT_RCDATA = 10, VX_RT_VERSION = 16 };

/* One resource. A type or a resource is named either by a 16-bit id (the name
 * pointer is null) or by an upper-case name. A string-table entry is type
 * VX_RT_STRING with the string's id, one entry per string. Every resource's
 * bytes are followed by one NUL that `size` does not count. */
typedef struct VxResource {
  const char* typeName;
  const char* name;
  uint32_t typeId;
  uint32_t id;
  const unsigned char* data;
  uint32_t size;
} VxResource;

/* Entries are sorted by type, then by resource: ids before names, ids in
 * ascending order, names in byte order. */
typedef struct VxResourceDirectory {
  uint32_t magic;   /* VX_RESOURCE_MAGIC */
  uint32_t version; /* VX_RESOURCE_VERSION */
  uint32_t count;
  const VxResource* entries;
} VxResourceDirectory;

#endif
