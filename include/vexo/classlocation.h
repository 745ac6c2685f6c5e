/* The class location table: which library file holds a class.
 *
 * Records are 34 bytes, the same in memory, in the kernel's resource and in
 * table files: the class name (up to 20 characters, NUL-terminated and
 * zero-filled in 21 bytes), then the library file name (up to 12 characters
 * in 13 bytes). The table is sorted by class name without regard to case.
 * Copying functions copy at most `size` characters and then a terminator:
 * the buffer holds size + 1 bytes.
 */
#ifndef VEXO_CLASSLOCATION_H
#define VEXO_CLASSLOCATION_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VX_CLASSLOC_NAME_SIZE = 21, VX_CLASSLOC_FILE_SIZE = 13, VX_CLASSLOC_RECORD_SIZE = 34 };

typedef struct VxClassLocation {
  char className[VX_CLASSLOC_NAME_SIZE];
  char fileName[VX_CLASSLOC_FILE_SIZE];
} VxClassLocation;

VX_EXPORT int32_t VexoClassLocationInit4(void) VX_NOEXCEPT;
VX_EXPORT int32_t VexoClassLocationTerm4(void) VX_NOEXCEPT;
VX_EXPORT int32_t VexoClassLocationGet4(const char* className, char* buffer,
                                        int32_t size) VX_NOEXCEPT;
VX_EXPORT int32_t vxTableLoad_CLASSLOCATION(const char* fileName) VX_NOEXCEPT;
VX_EXPORT int32_t vxTableSave_CLASSLOCATION(const char* fileName) VX_NOEXCEPT;
VX_EXPORT int32_t vxTableInsertEntry_CLASSLOCATION(const char* className,
                                                   const char* fileName) VX_NOEXCEPT;
VX_EXPORT int32_t vxTableRemoveEntry_CLASSLOCATION(const char* className) VX_NOEXCEPT;
VX_EXPORT const char* vxTableFind_CLASSLOCATION(const char* className) VX_NOEXCEPT;
VX_EXPORT int32_t vxTableFind_CLASSLOCATION2(const char* className, char* buffer,
                                             int32_t size) VX_NOEXCEPT;
VX_EXPORT int32_t vxTableGetCount_CLASSLOCATION(void) VX_NOEXCEPT;
VX_EXPORT const char* vxTableGetKey_CLASSLOCATION(int32_t index) VX_NOEXCEPT;
/* The library of the record at `index`, as the table holds it (a lookup by
 * name finds only what a sorted table lets it find); null out of range. */
VX_EXPORT const char* vxTableGetFile_CLASSLOCATION(int32_t index) VX_NOEXCEPT;
VX_EXPORT int32_t vxTableGetKey_CLASSLOCATION2(int32_t index, char* buffer,
                                               int32_t size) VX_NOEXCEPT;
VX_EXPORT int32_t vxTableFree_CLASSLOCATION(void) VX_NOEXCEPT;
/* Adds the records of a table file to the table, each inserted or updated as
 * vxTableInsertEntry_CLASSLOCATION does (so the file need not be sorted);
 * 1 if merged, else 0 with the table as it was. */
VX_EXPORT int32_t vxTableMerge_CLASSLOCATION(const char* fileName) VX_NOEXCEPT;

/* The table files merged at start-up: the installation's ("classes.table" in
 * its class-library folder, LIBDIR/vexo) and the user's ("classes.table" in
 * the Windows directory, VEXO_WINDIR or ~/.config/vexo). */
enum { VX_CLASS_TABLE_USER = 1, VX_CLASS_TABLE_SITE = 2 };
/* The path of that table file, which need not exist, into a buffer of `size`
 * bytes: 1, else 0 (buffer emptied) when unknown or it does not fit. */
VX_EXPORT int32_t vxClassTablePath(int32_t which, char* buffer, int32_t size) VX_NOEXCEPT;
/* Merges the installation's table, then the user's, then each file of
 * VEXO_CLASS_TABLE (colon-separated) into the table: a later record for a
 * class wins. Missing or unreadable files are passed over. The number of
 * files merged. Start-up calls it after VexoClassLocationInit4. */
VX_EXPORT int32_t VexoClassLocationAddTables(void) VX_NOEXCEPT;

VX_EXPORT int32_t GetVexoClassLocation(void) VX_NOEXCEPT;
VX_EXPORT int32_t SetVexoClassLocation(void) VX_NOEXCEPT;

#ifdef __cplusplus
}
static_assert(sizeof(VxClassLocation) == VX_CLASSLOC_RECORD_SIZE, "records are 34 bytes");
#else
_Static_assert(sizeof(VxClassLocation) == VX_CLASSLOC_RECORD_SIZE, "records are 34 bytes");
#endif

#endif
