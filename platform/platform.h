// The platform layer: the operations the system's code names, with the
// contracts it expects of them, on Linux. Hidden from the library's exports.
#ifndef VEXO_PLATFORM_PLATFORM_H
#define VEXO_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <vexo/host.h>

namespace vexo::platform {

using HMODULE = void*;
using HWND = void*;
using DWORD = uint32_t;
using BOOL = int;

// ---- Allocation (alloc.cpp) ----
void* memAlloc(size_t size) noexcept;
void* memAllocZero(size_t size) noexcept;
void* memRealloc(void* block, size_t size) noexcept;
void memFree(void* block) noexcept;
char* memStrdup(const char* text) noexcept;
// The room a growing block of `count` elements keeps: the next power of two
// (0 for none), so that adding one at a time reallocates only when the count
// reaches a power of two, and removing shrinks it at the same points.
size_t roomFor(size_t count) noexcept;

// ---- Libraries (library.cpp) ----
// Names without a slash are searched in VEXO_LIBRARY_PATH, then beside the
// program, then beside the kernel library and in its module folder, then by
// the dynamic loader; "VEXO32.DLL" is the kernel.
HMODULE LoadLibraryA(const char* name) noexcept;
BOOL FreeLibrary(HMODULE module) noexcept;
void* GetProcAddress(HMODULE module, const char* name) noexcept;
// Copies the module's path (null: the program); returns its length, or 0.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) noexcept;
DWORD GetLastError() noexcept;
void SetLastError(DWORD code) noexcept;
// The loader's text for the last library failure ("" when none).
const char* lastLoaderText() noexcept;
// The directories the last search by name went through, "DIR, DIR, ..."
// ("" when the last load named a path).
const char* lastSearchText() noexcept;
// The folder of the installation's class libraries: "vexo" beside the kernel
// library (LIBDIR/vexo). False when it does not fit `size` bytes.
bool moduleFolder(char* out, size_t size) noexcept;
// The kernel library itself and the main program, without taking references.
HMODULE kernelModule() noexcept;
HMODULE programModule() noexcept;

enum : DWORD {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_OPEN_FAILED = 110,
  ERROR_DISK_FULL = 112,
  ERROR_BAD_PATHNAME = 161,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_BADDB = 1009,
  ERROR_REGISTRY_IO_FAILED = 1016,
  ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
  ERROR_RESOURCE_NAME_NOT_FOUND = 1814
};

// ---- User interface (host.cpp) ----
int MessageBoxA(HWND owner, const char* text, const char* caption, unsigned int style) noexcept;
HWND GetActiveWindow() noexcept;

// ---- System information (sysinfo.cpp) ----
struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  size_t dwTotalPhys;
  size_t dwAvailPhys;
  size_t dwTotalPageFile;
  size_t dwAvailPageFile;
  size_t dwTotalVirtual;
  size_t dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status) noexcept;

// ---- Files and paths (files.cpp) ----
constexpr size_t kMaxPath = 4096;
// Backslashes become slashes; a leading backslash (or "X:") is relative to
// VEXO_DRIVE_ROOT, by default the current directory. False when the result
// does not fit `size` bytes.
bool mapPath(const char* path, char* out, size_t size) noexcept;
// VEXO_WINDIR, else $XDG_CONFIG_HOME/vexo, else ~/.config/vexo. Returns the
// length written, or the size needed (terminator included) when too small.
DWORD GetWindowsDirectoryA(char* buffer, DWORD size) noexcept;
// The path of `name` in the Windows directory, which is created first when
// `create` is set. False (with GetLastError) when it does not fit or cannot
// be created.
bool windowsFilePath(const char* name, bool create, char* out, size_t size) noexcept;
// Sets GetLastError from errno.
// A file's new contents, written in pieces.
struct FilePiece {
  const char* data;
  size_t size;
};
// A file being replaced: its new contents go to a temporary file beside the
// target ("NAME.<pid>.<n>.tmp", NAME cut to fit the file system's name
// limit), which is flushed to disk and renamed over the target, so a failure
// or a kill leaves the old file whole. Beginning one removes the temporary
// files of the same target that dead processes left behind.
//
// A replaced target must be one its owner could open for writing: a regular
// file with a write permission bit that the caller may write (EACCES
// otherwise, EISDIR for a directory). A file without write bits stays
// read-only even to the superuser. An exclusive replacement makes a new
// file: the name must be free (EEXIST otherwise, a symbolic link included,
// which is never followed), and the commit fails with EEXIST rather than
// replace anything that took the name meanwhile.
struct Replacement {
  int fd = -1;
  bool exclusive = false;
  char temporary[kMaxPath];
  char target[kMaxPath];
};
// Opens the temporary file for `path` (a symbolic link: the file it names,
// unless exclusive). `mode` 0: the target's own permissions, or the umask's
// for a new file. False with the last error and errno set.
bool beginReplacement(const char* path, unsigned mode, Replacement& replacement,
                      bool exclusive = false) noexcept;
// Flushes, closes and renames; on any failure removes the temporary file.
// False with the last error and errno set. `deferSync`: a file that takes
// a free name is not synced, nor is the directory (the caller syncs the
// file system before it reports the file written); a file that replaces
// another still is, before the rename.
bool commitReplacement(Replacement& replacement, bool deferSync = false) noexcept;
void abandonReplacement(Replacement& replacement) noexcept;
// Opens `path` for reading (fopen's `mode`) only when it is a regular file,
// checked on the open file: a FIFO or a device is opened without blocking and
// refused. Null with errno set (EISDIR for a directory, EINVAL for any other
// file that is not regular).
std::FILE* openRegularFile(const char* path, const char* mode) noexcept;
// A file that is read and then replaced whole (a profile, a log appended to
// beside itself) is updated by one process at a time: the holder of its
// update lock, an exclusive lock on the file. acquire opens `path` (making
// it empty when missing), waits for the lock and returns once the path still
// names the locked file (a waiter whose file was replaced meanwhile tries
// again on the new one); false with errno and the last error set. The lock
// goes with the object; a file that acquire made is removed then unless the
// update was written. `path` must outlive the object.
class UpdateLock {
 public:
  UpdateLock() = default;
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  ~UpdateLock();
  bool acquire(const char* path) noexcept;
  void written() noexcept { created_ = false; }

 private:
  int fd_ = -1;
  bool created_ = false;
  const char* path_ = nullptr;
};
// beginReplacement, the pieces, commitReplacement.
bool replaceFile(const char* path, const FilePiece* pieces, size_t count, unsigned mode) noexcept;

// The Windows-style code for an errno value, and SetLastError of errno's.
DWORD errorFromErrno(int error) noexcept;
void setErrorFromErrno() noexcept;
// The text of GetLastError's code: strerror's when errno set it.
const char* lastErrorText() noexcept;
enum : DWORD { FILE_ATTRIBUTE_READONLY = 0x01, FILE_ATTRIBUTE_NORMAL = 0x80 };
BOOL SetFileAttributesA(const char* path, DWORD attributes) noexcept;
BOOL DeleteFileA(const char* path) noexcept;

}  // namespace vexo::platform

#endif
