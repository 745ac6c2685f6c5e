/* Files written whole or not at all: the new contents go to a temporary file
 * beside the target, which is flushed to disk and renamed over it when
 * complete, so a full disk, an error or a kill leaves the old file whole. */
#ifndef VEXO_FILES_H
#define VEXO_FILES_H

#include <stdio.h>

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VxReplacement VxReplacement;

/* A stream on the new contents of `path` (through a symbolic link, the file
 * it names), open for reading too, with the target's permissions when it
 * exists; `*replacement` receives what vxReplaceEnd needs. Null with errno
 * set on failure: EISDIR for a directory, EINVAL for another file that is
 * not regular, EACCES for a file the caller may not write (or one without
 * any write permission bit, even for the superuser), as cp refuses it. */
VX_API FILE* vxReplaceBegin(const char* path, VxReplacement** replacement) VX_NOEXCEPT;
/* The same for a new file: `path` must not exist (EEXIST, whatever it is; a
 * symbolic link is never followed), and vxReplaceEnd fails with EEXIST rather
 * than replace a file that took the name in the meantime. For outputs that
 * a command puts into a directory it fills. */
VX_API FILE* vxCreateBegin(const char* path, VxReplacement** replacement) VX_NOEXCEPT;
/* Ends a replacement and closes its stream. `keep` 1: flushes the stream and
 * renames the new file over the target, answering 1 when the target now holds
 * the new contents, else 0 with errno set. `keep` 0 (or a failure): removes
 * the new file; the target stays as it was. Either way `replacement` is
 * freed. `keep` 2: as 1, but a file that takes a free name is not flushed to
 * disk, nor is the rename: for many outputs that the caller then flushes at
 * once (syncfs) before it reports them written. A file that replaces another
 * is still flushed before the rename, so a crash leaves the old one or the
 * new one. */
VX_API int vxReplaceEnd(VxReplacement* replacement, int keep) VX_NOEXCEPT;

/* Opens an outside file for reading only when it is a regular file, checked
 * on the open file: a FIFO or a device is opened without blocking and refused.
 * Null with errno set: EISDIR for a directory, EINVAL for any other file that
 * is not regular. */
VX_API FILE* vxOpenRegularFile(const char* path) VX_NOEXCEPT;
/* The text for an errno value these functions set: strerror's, and "not a
 * regular file" for EINVAL. */
VX_API const char* vxFileErrorText(int error) VX_NOEXCEPT;

/* The path the library opens for a Windows-style name: backslashes become
 * slashes, and a leading backslash or drive is relative to VEXO_DRIVE_ROOT.
 * 1 when it fits `size` bytes. */
VX_API int vxMapPath(const char* path, char* out, size_t size) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
