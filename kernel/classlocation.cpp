// The class location table: sorted 34-byte records, class name -> library.
//
// Invariants:
//  - records [0, count) are in use, [count, capacity) are zero;
//  - every field ends in a NUL inside its record, so the pointers handed out
//    are strings that end inside the table. Records from a file or the
//    resource get their last byte of each field cleared when they are read.
// A table loaded from a file is taken as it stands, sorted or not: the binary
// search then may miss names, but it never reads outside [0, count). A table
// merged from a file is inserted record by record, so it need not be sorted.
//
// At start-up the shipped table is loaded from the resource, then the
// installation's table, the user's and those VEXO_CLASS_TABLE lists are
// merged into it in that order: a later table's record for a class wins.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vexo/ascii.h>
#include <vexo/classlocation.h>

#include "kernel/internal.h"
#include "platform/resources.h"

namespace vexo::kernel {
namespace {
VxClassLocation* table = nullptr;
int32_t count = 0;
int32_t capacity = 0;

constexpr int32_t kFirstCapacity = 250;
constexpr int32_t kGrowth = 50;
constexpr unsigned kTableResource = 104;
// The user's table (in the Windows directory) and the installation's (in its
// module folder) go by this name.
constexpr char kTableFileName[] = "classes.table";

// Records keep at most 20 characters of a class name, so names compare over
// their first 20: a longer name finds (and replaces) the record it was cut to.
constexpr size_t kNameChars = VX_CLASSLOC_NAME_SIZE - 1;

// Index of the record for `name`, or -1.
int32_t find(const char* name) {
  if (!name || !*name || !table) return -1;
  int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int order = vxAsciiCompareNoCaseN(table[mid].className, name, kNameChars);
    if (order < 0)
      lo = mid + 1;
    else if (order > 0)
      hi = mid - 1;
    else
      return mid;
  }
  return -1;
}

int32_t copyOut(const char* field, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  size_t length = std::strlen(field);
  if (length > static_cast<size_t>(size)) length = static_cast<size_t>(size);
  std::memcpy(buffer, field, length);
  buffer[length] = 0;
  return 1;
}

void emptyBuffer(char* buffer, int32_t size) {
  if (buffer && size >= 1) buffer[0] = 0;
}

void copyField(char* field, size_t fieldSize, const char* text) {
  std::memset(field, 0, fieldSize);
  std::strncpy(field, text, fieldSize - 1);
}

// Records read from outside: a field that fills its record is cut by one
// character rather than run into the next field.
void terminateFields(VxClassLocation* records, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    records[i].className[VX_CLASSLOC_NAME_SIZE - 1] = 0;
    records[i].fileName[VX_CLASSLOC_FILE_SIZE - 1] = 0;
  }
}

void replaceTable(VxClassLocation* records, int32_t n) {
  if (records) terminateFields(records, static_cast<size_t>(n));
  platform::memFree(table);
  table = records;
  count = capacity = n;
}

bool readWhole(int fd, char* into, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = read(fd, into + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
// The records of a table file (its size non-zero and a whole number of
// records, all of it read) in a new block owned by the caller; null.
VxClassLocation* readTableFile(const char* fileName, int32_t* n) {
  char path[platform::kMaxPath];
  if (!fileName || !platform::mapPath(fileName, path, sizeof path)) return nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
  if (fd < 0) return nullptr;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            st.st_size % VX_CLASSLOC_RECORD_SIZE == 0 &&
            st.st_size / VX_CLASSLOC_RECORD_SIZE <= INT32_MAX;
  char* bytes =
      ok ? static_cast<char*>(platform::memAlloc(static_cast<size_t>(st.st_size))) : nullptr;
  ok = bytes && readWhole(fd, bytes, static_cast<size_t>(st.st_size));
  close(fd);
  if (!ok) {
    platform::memFree(bytes);
    return nullptr;
  }
  *n = static_cast<int32_t>(st.st_size / VX_CLASSLOC_RECORD_SIZE);
  return reinterpret_cast<VxClassLocation*>(bytes);
}

// Replaces the table with the records of a block; trailing bytes that make no
// whole record are ignored.
bool loadClassLocations(const void* bytes, size_t size) noexcept {
  size_t n = size / VX_CLASSLOC_RECORD_SIZE;
  if (!bytes || n == 0 || n > INT32_MAX) return false;
  auto* records = static_cast<VxClassLocation*>(platform::memAlloc(n * VX_CLASSLOC_RECORD_SIZE));
  if (!records) return false;
  std::memcpy(records, bytes, n * VX_CLASSLOC_RECORD_SIZE);
  replaceTable(records, static_cast<int32_t>(n));
  return true;
}
}  // namespace

}  // namespace vexo::kernel

using namespace vexo;
using namespace vexo::kernel;

VX_API int32_t VexoClassLocationInit4(void) noexcept {
  platform::HMODULE kernel = vxGetVEXOInstance();
  platform::HRSRC resource = platform::FindResourceA(
      kernel, platform::MAKEINTRESOURCEA(kTableResource), platform::RT_RCDATA);
  if (!resource) return 0;
  platform::HGLOBAL loaded = platform::LoadResource(kernel, resource);
  const void* bytes = loaded ? platform::LockResource(loaded) : nullptr;
  bool ok = loadClassLocations(bytes, platform::SizeofResource(kernel, resource));
  platform::FreeResource(loaded);
  return ok ? 1 : 0;
}

VX_API int32_t VexoClassLocationTerm4(void) noexcept { return vxTableFree_CLASSLOCATION(); }

VX_API int32_t VexoClassLocationGet4(const char* className, char* buffer, int32_t size) noexcept {
  return vxTableFind_CLASSLOCATION2(className, buffer, size);
}

VX_API int32_t vxTableLoad_CLASSLOCATION(const char* fileName) noexcept {
  int32_t n = 0;
  VxClassLocation* records = readTableFile(fileName, &n);
  if (!records) return 0;
  replaceTable(records, n);
  return 1;
}

VX_API int32_t vxTableMerge_CLASSLOCATION(const char* fileName) noexcept {
  int32_t n = 0;
  VxClassLocation* records = readTableFile(fileName, &n);
  if (!records) return 0;
  terminateFields(records, static_cast<size_t>(n));
  // A merge that cannot finish (no memory to grow) leaves the table as it was.
  size_t bytes = static_cast<size_t>(capacity) * VX_CLASSLOC_RECORD_SIZE;
  auto* before = static_cast<VxClassLocation*>(platform::memAlloc(bytes ? bytes : 1));
  bool merged = before != nullptr;
  if (merged && bytes) std::memcpy(before, table, bytes);
  int32_t beforeCount = count, beforeCapacity = capacity;
  for (int32_t i = 0; merged && i < n; ++i)
    merged = !records[i].className[0] ||
             vxTableInsertEntry_CLASSLOCATION(records[i].className, records[i].fileName);
  platform::memFree(records);
  if (merged || !before) {
    platform::memFree(before);
    return merged ? 1 : 0;
  }
  platform::memFree(table);
  table = before;
  count = beforeCount;
  capacity = beforeCapacity;
  return 0;
}

VX_API int32_t vxClassTablePath(int32_t which, char* buffer, int32_t size) noexcept {
  if (!buffer || size < 1) return 0;
  char path[platform::kMaxPath];
  bool found = false;
  if (which == VX_CLASS_TABLE_USER) {
    found = platform::windowsFilePath(kTableFileName, false, path, sizeof path);
  } else if (which == VX_CLASS_TABLE_SITE) {
    char folder[platform::kMaxPath];
    found = platform::moduleFolder(folder, sizeof folder) &&
            std::snprintf(path, sizeof path, "%s/%s", folder, kTableFileName) <
                static_cast<int>(sizeof path);
  }
  size_t length = found ? std::strlen(path) : 0;
  if (!found || length >= static_cast<size_t>(size)) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, path, length + 1);
  return 1;
}

VX_API int32_t VexoClassLocationAddTables(void) noexcept {
  int32_t merged = 0;
  char path[platform::kMaxPath];
  for (int32_t which : {VX_CLASS_TABLE_SITE, VX_CLASS_TABLE_USER})
    if (vxClassTablePath(which, path, sizeof path)) merged += vxTableMerge_CLASSLOCATION(path);
  const char* list = std::getenv("VEXO_CLASS_TABLE");
  for (const char* file = list; file && *file;) {
    const char* end = std::strchr(file, ':');
    size_t length = end ? static_cast<size_t>(end - file) : std::strlen(file);
    if (length > 0 && length < sizeof path) {
      std::memcpy(path, file, length);
      path[length] = 0;
      merged += vxTableMerge_CLASSLOCATION(path);
    }
    file += length + (end ? 1 : 0);
  }
  return merged;
}

VX_API int32_t vxTableSave_CLASSLOCATION(const char* fileName) noexcept {
  char path[platform::kMaxPath];
  if (count == 0 || !fileName || !platform::mapPath(fileName, path, sizeof path)) return 0;
  // Written beside the old file and renamed over it: a failed save keeps it.
  platform::FilePiece records = {reinterpret_cast<const char*>(table),
                                 static_cast<size_t>(count) * VX_CLASSLOC_RECORD_SIZE};
  return platform::replaceFile(path, &records, 1, 0) ? 1 : 0;
}

VX_API int32_t vxTableInsertEntry_CLASSLOCATION(const char* className,
                                                const char* fileName) noexcept {
  if (!className || !*className || !fileName) return 0;
  int32_t at = find(className);
  if (at >= 0) {
    copyField(table[at].fileName, VX_CLASSLOC_FILE_SIZE, fileName);
    return 1;
  }
  if (count == capacity) {
    if (capacity > INT32_MAX - kFirstCapacity) return 0;
    int32_t grown = capacity + (count == 0 ? kFirstCapacity : kGrowth);
    auto* bigger = static_cast<VxClassLocation*>(
        platform::memRealloc(table, static_cast<size_t>(grown) * VX_CLASSLOC_RECORD_SIZE));
    if (!bigger) return 0;
    std::memset(bigger + capacity, 0,
                static_cast<size_t>(grown - capacity) * VX_CLASSLOC_RECORD_SIZE);
    table = bigger;
    capacity = grown;
  }
  int32_t insertAt = 0;
  while (insertAt < count &&
         vxAsciiCompareNoCaseN(table[insertAt].className, className, kNameChars) <= 0)
    ++insertAt;
  std::memmove(table + insertAt + 1, table + insertAt,
               static_cast<size_t>(count - insertAt) * VX_CLASSLOC_RECORD_SIZE);
  copyField(table[insertAt].className, VX_CLASSLOC_NAME_SIZE, className);
  copyField(table[insertAt].fileName, VX_CLASSLOC_FILE_SIZE, fileName);
  ++count;
  return 1;
}

VX_API int32_t vxTableRemoveEntry_CLASSLOCATION(const char* className) noexcept {
  int32_t at = find(className);
  if (at < 0) return 0;
  std::memmove(table + at, table + at + 1,
               static_cast<size_t>(count - at - 1) * VX_CLASSLOC_RECORD_SIZE);
  --count;
  std::memset(table + count, 0, VX_CLASSLOC_RECORD_SIZE);
  return 1;
}

VX_API const char* vxTableFind_CLASSLOCATION(const char* className) noexcept {
  int32_t at = find(className);
  return at >= 0 ? table[at].fileName : nullptr;
}

VX_API int32_t vxTableFind_CLASSLOCATION2(const char* className, char* buffer,
                                          int32_t size) noexcept {
  int32_t at = find(className);
  if (at < 0) {
    emptyBuffer(buffer, size);
    return 0;
  }
  return copyOut(table[at].fileName, buffer, size);
}

VX_API int32_t vxTableGetCount_CLASSLOCATION(void) noexcept { return count; }

VX_API const char* vxTableGetKey_CLASSLOCATION(int32_t index) noexcept {
  return index >= 0 && index < count ? table[index].className : nullptr;
}

VX_API const char* vxTableGetFile_CLASSLOCATION(int32_t index) noexcept {
  return index >= 0 && index < count ? table[index].fileName : nullptr;
}

VX_API int32_t vxTableGetKey_CLASSLOCATION2(int32_t index, char* buffer, int32_t size) noexcept {
  if (index < 0 || index >= count) {
    emptyBuffer(buffer, size);
    return 0;
  }
  return copyOut(table[index].className, buffer, size);
}

VX_API int32_t vxTableFree_CLASSLOCATION(void) noexcept {
  replaceTable(nullptr, 0);
  return 1;
}

VX_API int32_t GetVexoClassLocation(void) noexcept { return 0; }
VX_API int32_t SetVexoClassLocation(void) noexcept { return 0; }
