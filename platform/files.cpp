// Windows-style paths on a Linux file system.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vexo::platform {

// Maps Windows-style paths onto the Linux file system and replaces files so that a reader of the
// target sees either the old content or the finished new one. Failures pass through errno into the
// Windows last-error code, with the errno kept beside it so that the text can be exact. A
// replacement goes through begin, writing and then commit or abandon: data goes to an unnamed or
// temporary file in the target's own directory, is flushed as the commit requires, and then
// receives the target's name. UpdateLock serialises updaters of one path, and the vx functions
// offer the same machinery to C callers as stdio streams.
DWORD errorFromErrno(int error) noexcept {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // A directory where a file is wanted counts as access denied, the same code DeleteFileA gives
    // for one.
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

namespace {
// The errno behind the last error set from one, for its text.
DWORD errnoCode = 0;
// Zero means that no errno has been recorded yet, so lastErrorText falls back on its table.
int errnoValue = 0;
}  // namespace

// Call this before anything else can change errno. It stores the errno together with the code
// derived from it, so that lastErrorText can tell whether the current last error still matches.
void setErrorFromErrno() noexcept {
  errnoValue = errno;
  errnoCode = errorFromErrno(errno);
  SetLastError(errnoCode);
}

// Several errno values share one code, so the recorded errno gives the finer text while the last
// error still equals the code derived from it. For example, EISDIR maps to ERROR_ACCESS_DENIED but
// still reads as a directory error here. Text from strerror may be overwritten by a later call, so
// copy it if it has to last.
const char* lastErrorText() noexcept {
  DWORD code = GetLastError();
  if (code != ERROR_SUCCESS && code == errnoCode && errnoValue) return std::strerror(errnoValue);
  switch (code) {
    case ERROR_SUCCESS:
      return "no error";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
      return std::strerror(EACCES);
    case ERROR_NOT_ENOUGH_MEMORY:
      return std::strerror(ENOMEM);
    case ERROR_DISK_FULL:
      return std::strerror(ENOSPC);
    case ERROR_INVALID_PARAMETER:
      return std::strerror(EINVAL);
    case ERROR_LOCK_VIOLATION:
      return "locked by another process";
    case ERROR_SHARING_VIOLATION:
      return "the file is the registry store";
    case ERROR_BADDB:
      return "not a registry store";
    case ERROR_BAD_EXE_FORMAT:
      return "not a library of this machine";
    default:
      return "system error";
  }
}

namespace {

// mkdir -p: creates each missing directory of the path.
bool makeDirectories(const char* path) {
  char partial[kMaxPath];
  size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof partial) return false;
  std::memcpy(partial, path, length + 1);
  // Starting at 1 keeps the leading slash of an absolute path from being cut to an empty name.
  // Running up to the terminating NUL handles the last component like the others: "/a/b" makes
  // "/a", then "/a/b".
  for (size_t i = 1; i <= length; ++i) {
    if (partial[i] != '/' && partial[i] != 0) continue;
    char kept = partial[i];
    partial[i] = 0;
    // EEXIST is passed over because parents usually exist. It is also what an ordinary file of
    // that name gives, which is why the finished path is checked with stat below.
    if (mkdir(partial, 0777) != 0 && errno != EEXIST) {
      setErrorFromErrno();
      return false;
    }
    partial[i] = kept;
  }
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// Appends text to out[0..size); false when it does not fit.
bool append(char* out, size_t size, size_t& used, const char* text, size_t length) {
  // Equality fails too, since one byte must remain for the NUL: five characters need a size of at
  // least six.
  if (used + length >= size) return false;
  std::memcpy(out + used, text, length);
  used += length;
  out[used] = 0;
  return true;
}
}  // namespace

// A path with a drive letter or a leading backslash is put below VEXO_DRIVE_ROOT, or below the
// working directory when that is unset or empty; other paths stay relative or absolute as given.
// With the root "/srv/", "C:\data\x" becomes "/srv/data/x". The drive letter itself is dropped, so
// C: and D: share one tree. On false, `out` may hold just the beginning of the result and must not
// be used.
bool mapPath(const char* path, char* out, size_t size) noexcept {
  if (!path || !out || size == 0) return false;
  out[0] = 0;
  size_t used = 0;
  // Setting bit 0x20 folds upper case onto lower case, so 'C' and 'c' both pass. The test of
  // path[0] comes first so that an empty string is not read beyond its NUL.
  bool hasDrive = path[0] && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
  const char* rest = hasDrive ? path + 2 : path;
  if (hasDrive || path[0] == '\\') {
    const char* root = std::getenv("VEXO_DRIVE_ROOT");
    char cwd[kMaxPath];
    if (!root || !*root) root = getcwd(cwd, sizeof cwd) ? cwd : ".";
    size_t rootLength = std::strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/') --rootLength;
    if (!append(out, size, used, root, rootLength)) return false;
    // "C:x" has no separator after the colon, so one is added; otherwise the root and the name
    // would run together.
    if (*rest != '\\' && *rest != '/' && !append(out, size, used, "/", 1)) return false;
  }
  size_t restLength = std::strlen(rest);
  if (!append(out, size, used, rest, restLength)) return false;
  // The conversion runs over the whole result, so backslashes in the root become slashes as well.
  for (size_t i = 0; i < used; ++i)
    if (out[i] == '\\') out[i] = '/';
  return true;
}

// The return value has two meanings. On success it is the length without the NUL; with a null or
// too small buffer it is the size needed including the NUL, and nothing is copied. For "/cfg", a
// size of 5 returns 4 and a size of 4 returns 5. Zero means that the path did not fit the local
// buffer.
DWORD GetWindowsDirectoryA(char* buffer, DWORD size) noexcept {
  char dir[kMaxPath];
  const char* env = std::getenv("VEXO_WINDIR");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  int length;
  if (env && *env)
    length = std::snprintf(dir, sizeof dir, "%s", env);
  else if (xdg && *xdg)
    length = std::snprintf(dir, sizeof dir, "%s/vexo", xdg);
  else
    length = std::snprintf(dir, sizeof dir, "%s/.config/vexo", home && *home ? home : ".");
  if (length < 0 || static_cast<size_t>(length) >= sizeof dir) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  DWORD needed = static_cast<DWORD>(length) + 1;
  if (!buffer || needed > size) return needed;
  std::memcpy(buffer, dir, needed);
  return needed - 1;
}

// Builds the path of `name` inside the directory from GetWindowsDirectoryA. With `create`, the
// directory is made if needed, but not the file.
bool windowsFilePath(const char* name, bool create, char* out, size_t size) noexcept {
  char dir[kMaxPath];
  DWORD length = GetWindowsDirectoryA(dir, sizeof dir);
  // A value of at least the buffer size is the needed size, not a length, and then `dir` was never
  // filled.
  if (length == 0 || length >= sizeof dir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (create && !makeDirectories(dir)) return false;
  int n = std::snprintf(out, size, "%s/%s", dir, name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

BOOL SetFileAttributesA(const char* path, DWORD attributes) noexcept {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char mapped[kMaxPath];
  if (!mapPath(path, mapped, sizeof mapped)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  struct stat st {};
  if (stat(mapped, &st) != 0) {
    setErrorFromErrno();
    return 0;
  }
  mode_t mode = st.st_mode & 07777;
  // Read-only takes the write bit from owner, group and others, while clearing it gives the bit
  // back to the owner alone: 0666 becomes 0444, and then 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222u) : (mode | S_IWUSR);
  if (chmod(mapped, mode) != 0) {
    setErrorFromErrno();
    return 0;
  }
  return 1;
}

BOOL DeleteFileA(const char* path) noexcept {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char mapped[kMaxPath];
  if (!mapPath(path, mapped, sizeof mapped)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  struct stat st {};
  // stat follows links, so a link to a directory is refused like the directory itself. A failing
  // stat is not reported here: unlink decides, which lets a dangling link be deleted and a missing
  // file produce its own error.
  if (stat(mapped, &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (unlink(mapped) != 0) {
    setErrorFromErrno();
    return 0;
  }
  return 1;
}

namespace {
// Writes the pieces in order, continuing after short writes: if 4 of 10 bytes are taken, the next
// call offers the remaining 6. Empty pieces cause no call. On false, errno holds the cause.
bool writePieces(int fd, const FilePiece* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    for (size_t done = 0; done < pieces[i].size;) {
      ssize_t n = write(fd, pieces[i].data + done, pieces[i].size - done);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so one is supplied for the caller to report; without
      // it the loop could also repeat for ever.
      if (n == 0) errno = ENOSPC;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
  }
  return true;
}

// Splits "dir/name" into the directory ("." when there is none) and the name.
void splitPath(const char* path, char* directory, size_t size, const char*& name) {
  // `name` points into `path` and lives no longer than it does.
  const char* slash = std::strrchr(path, '/');
  name = slash ? slash + 1 : path;
  if (!slash) {
    std::snprintf(directory, size, ".");
    return;
  }
  // For "/x" the slash itself is the directory, so one character is kept; "/etc/x" gives "/etc".
  size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  std::snprintf(directory, size, "%.*s", static_cast<int>(length), path);
}

// True for "<pid>.<n>.tmp", with the pid in `pid`.
bool temporarySuffix(const char* text, long& pid) {
  char* end = nullptr;
  // strtol and strtoul would accept leading blanks and signs, so both numbers must be seen to
  // start with a digit. "123.4.tmp" passes with pid 123, "123..tmp" does not.
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  pid = std::strtol(text, &end, 10);
  if (*end != '.' || !std::isdigit(static_cast<unsigned char>(end[1]))) return false;
  std::strtoul(end + 1, &end, 10);
  return std::strcmp(end, ".tmp") == 0;
}

// The names ending in ".tmp" of the directory scanned last, NUL-separated:
// a command that fills a directory begins a
// replacement per file, and a scan for each would cost the square of its
// files. A temporary left by a process that died after the scan waits for
// a later process's scan.
struct TemporaryNames {
  // Guards the other fields, and is held by removeStaleTemporaries through both the scan and the
  // walk over the names.
  std::mutex lock;
  // Empty when no scan is remembered, which makes the next request scan again.
  char directory[kMaxPath];
  char* names = nullptr;
  size_t size = 0;
};
TemporaryNames scanned;

// Scans `directory` into `scanned`; false (nothing kept) without memory or
// when it cannot be read.
bool scanTemporaries(const char* directory) {
  // The caller holds the lock. The old result is dropped and the directory name emptied first, so
  // that a scan which fails is not taken later for a valid one.
  std::free(scanned.names);
  scanned.names = nullptr;
  scanned.size = 0;
  scanned.directory[0] = '\0';
  DIR* handle = opendir(directory);
  if (!handle) return false;
  size_t capacity = 0;
  bool ok = true;
  while (dirent* entry = readdir(handle)) {
    size_t length = std::strlen(entry->d_name);
    if (length < 4 || std::strcmp(entry->d_name + length - 4, ".tmp") != 0) continue;
    if (scanned.size + length + 1 > capacity) {
      // Doubling keeps the number of reallocations small: a first name of 11 characters needs 12
      // bytes and reserves 24.
      capacity = 2 * (scanned.size + length + 1);
      auto* grown = static_cast<char*>(std::realloc(scanned.names, capacity));
      if (!grown) {
        ok = false;
        break;
      }
      scanned.names = grown;
    }
    std::memcpy(scanned.names + scanned.size, entry->d_name, length + 1);
    scanned.size += length + 1;
  }
  closedir(handle);
  if (ok && std::strlen(directory) < sizeof scanned.directory)
    std::strcpy(scanned.directory, directory);
  return ok;
}

// Removes "<stem>.<pid>.<n>.tmp" files whose process is gone.
void removeStaleTemporaries(const char* directory, const char* stem, size_t stemLength) {
  std::lock_guard<std::mutex> held(scanned.lock);
  if (std::strcmp(scanned.directory, directory) != 0 && !scanTemporaries(directory)) return;
  // Each step skips one name and its NUL.
  for (size_t at = 0; at < scanned.size; at += std::strlen(scanned.names + at) + 1) {
    char* name = scanned.names + at;
    long pid = 0;
    // The comparison succeeds only if the name has at least stemLength characters, so reading the
    // character after them stays within the string or on its NUL. Pid 0 is refused because kill
    // would take it for the caller's process group, and files of this process may still be in use.
    if (std::strncmp(name, stem, stemLength) != 0 || name[stemLength] != '.' ||
        !temporarySuffix(name + stemLength + 1, pid) || pid <= 0 || pid == getpid())
      continue;
    // Signal 0 sends nothing and just tests for the process. EPERM means that it lives under
    // another user, so ESRCH alone marks the file as stale.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      char path[2 * kMaxPath];
      std::snprintf(path, sizeof path, "%s/%s", directory, name);
      unlink(path);
    }
  }
}

// errno for a target that a replacement may not take: 0 when it may.
int replacementRefusal(const char* target, bool exclusive) noexcept {
  struct stat st {};
  // lstat looks at the name itself, so even a dangling link counts as taken for an exclusive
  // replacement.
  if (lstat(target, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (exclusive) return EEXIST;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // A rename asks for write permission on the directory, not on the file, so without this test a
  // read-only file would be replaced. The mode bits are tested separately because the superuser
  // passes faccessat regardless of them.
  if ((st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return EACCES;
  return 0;
}

// Moves the finished temporary file to its target: over it, or, for an
// exclusive replacement, only onto a free name.
bool moveIntoPlace(const Replacement& replacement) noexcept {
  if (!replacement.exclusive) return rename(replacement.temporary, replacement.target) == 0;
  if (renameat2(AT_FDCWD, replacement.temporary, AT_FDCWD, replacement.target, RENAME_NOREPLACE) ==
      0)
    return true;
  // Other errors, such as EEXIST for a taken name, are final; these two say that the flag is not
  // supported.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: link() never replaces either.
  if (link(replacement.temporary, replacement.target) != 0) return false;
  // Both names refer to the same file by now, so removing the temporary one leaves the target
  // whole.
  unlink(replacement.temporary);
  return true;
}
}  // namespace

bool beginReplacement(const char* path, unsigned mode, Replacement& replacement,
                      bool exclusive) noexcept {
  // Numbers the temporary names, so that several replacements by one process do not share a name.
  static unsigned serial = 0;
  replacement.fd = -1;
  replacement.exclusive = exclusive;
  struct stat st {};
  // For a link, the file it leads to is replaced and the link stays. If realpath fails, as for a
  // dangling link, the link's own path remains the target and replacementRefusal rejects it as not
  // a regular file.
  bool isLink = !exclusive && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
  if (!isLink || !realpath(path, replacement.target))
    std::snprintf(replacement.target, sizeof replacement.target, "%s", path);
  // snprintf cuts an overlong path to exactly the buffer size less one, so a string of that length
  // is treated as truncated.
  if (std::strlen(replacement.target) + 1 >= sizeof replacement.target) {
    errno = ENAMETOOLONG;
    setErrorFromErrno();
    return false;
  }
  if (int refusal = replacementRefusal(replacement.target, exclusive)) {
    errno = refusal;
    setErrorFromErrno();
    return false;
  }
  bool exists = !exclusive && stat(replacement.target, &st) == 0;
  // Mode 0 asks for the permissions of the file being replaced. For a new file it stays 0, and
  // what open made of 0666 and the umask remains.
  if (mode == 0 && exists) mode = st.st_mode & 07777;
  char directory[kMaxPath];
  const char* name = nullptr;
  splitPath(replacement.target, directory, sizeof directory, name);
  // A new file is made without a name and linked to its own at the commit
  // (a link never replaces a name): a kill leaves nothing behind. Where the
  // file system or /proc cannot, it gets a temporary name as a replacement.
  replacement.temporary[0] = '\0';
  static const bool canLinkDescriptors = access("/proc/self/fd", X_OK) == 0;
  if (exclusive && canLinkDescriptors)
    replacement.fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  long nameMax = replacement.fd >= 0 ? 0 : pathconf(directory, _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = 255;
  // ".<pid>.<n>.tmp" takes at most 28 characters.
  size_t stemLength = std::strlen(name);
  // With a limit of 255, a name of 240 characters is cut to 227, which leaves room for the 28 of
  // the suffix.
  if (static_cast<long>(stemLength) > nameMax - 28) stemLength = nameMax > 29 ? nameMax - 28 : 1;
  if (replacement.fd < 0) removeStaleTemporaries(directory, name, stemLength);
  size_t directoryLength = static_cast<size_t>(name - replacement.target);
  for (int attempt = 0; replacement.fd < 0 && attempt < 100; ++attempt) {
    int n =
        std::snprintf(replacement.temporary, sizeof replacement.temporary, "%.*s%.*s.%ld.%u.tmp",
                      static_cast<int>(directoryLength), replacement.target,
                      static_cast<int>(stemLength), name, static_cast<long>(getpid()), serial++);
    if (n < 0 || static_cast<size_t>(n) >= sizeof replacement.temporary) {
      errno = ENAMETOOLONG;
      break;
    }
    replacement.fd = open(replacement.temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A taken name is tried again with the next serial number; other errors would only repeat.
    if (replacement.fd < 0 && errno != EEXIST) break;
  }
  if (replacement.fd < 0) {
    setErrorFromErrno();
    return false;
  }
  // The target keeps its owner and group where the caller may give them
  // (the superuser; a group of the caller's), as a file that cp overwrites
  // does. The mode comes after: a change of owner clears the set-id bits.
  if (exists && fchown(replacement.fd, st.st_uid, st.st_gid) != 0) {
    // A uid of -1 leaves the owner alone. The result is ignored because keeping the group is a
    // best effort, not a condition of the replacement.
    [[maybe_unused]] int grouped = fchown(replacement.fd, static_cast<uid_t>(-1), st.st_gid);
  }
  if (mode != 0 && fchmod(replacement.fd, static_cast<mode_t>(mode)) != 0) {
    setErrorFromErrno();
    abandonReplacement(replacement);
    return false;
  }
  return true;
}

// May be called again or after a commit, since both leave fd at -1. An unnamed file disappears
// with its last descriptor, so there is a name to remove only if `temporary` is set. errno
// survives for the caller's report.
void abandonReplacement(Replacement& replacement) noexcept {
  if (replacement.fd < 0) return;
  int kept = errno;
  close(replacement.fd);
  if (replacement.temporary[0]) unlink(replacement.temporary);
  replacement.fd = -1;
  errno = kept;
}

namespace {
// Gives a file made without a name its target's name, never replacing one.
bool linkUnnamed(const Replacement& replacement) noexcept {
  char descriptor[64];
  std::snprintf(descriptor, sizeof descriptor, "/proc/self/fd/%d", replacement.fd);
  // The /proc entry is a symbolic link, and AT_SYMLINK_FOLLOW makes linkat link the open file
  // behind it. The descriptor must therefore still be open.
  return linkat(AT_FDCWD, descriptor, AT_FDCWD, replacement.target, AT_SYMLINK_FOLLOW) == 0;
}
}  // namespace

// Flushes the data, gives the file its name and then flushes the directory. Flushing before naming
// keeps a crash from leaving the target's name on unwritten data. Success or failure, the
// descriptor is closed and fd becomes -1, so the replacement is finished either way.
bool commitReplacement(Replacement& replacement, bool deferSync) noexcept {
  if (replacement.fd < 0) return false;
  struct stat target;
  // With deferSync, the flush is skipped when no existing file is at stake; one that would be
  // overwritten still has its successor on disk first.
  bool replaces = !deferSync || (!replacement.exclusive && lstat(replacement.target, &target) == 0);
  bool written = !replaces || fsync(replacement.fd) == 0;
  bool unnamed = replacement.temporary[0] == '\0';
  bool linked = unnamed && written && linkUnnamed(replacement);
  // close stands first in the condition so that it runs even after an earlier failure.
  written = close(replacement.fd) == 0 && written && (!unnamed || linked);
  written = written && (unnamed || moveIntoPlace(replacement));
  if (!written) {
    int kept = errno;
    // If the link succeeded but the close failed, the name just made is taken back, as the data
    // may be incomplete.
    if (linked)
      unlink(replacement.target);
    else if (!unnamed)
      unlink(replacement.temporary);
    errno = kept;
    setErrorFromErrno();
  }
  replacement.fd = -1;
  if (!written) return false;
  if (deferSync) return true;
  // Make the rename itself durable.
  char directory[kMaxPath];
  const char* name = nullptr;
  splitPath(replacement.target, directory, sizeof directory, name);
  int dirFd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    // The result is not checked: the file already has its name, and a directory that cannot be
    // flushed does not undo that.
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

// Opens or creates the file, waits for a write lock on its first byte and then checks that the
// path still names the locked file. `path` is kept as a pointer for the destructor, so the string
// must outlive the lock.
bool UpdateLock::acquire(const char* path) noexcept {
  constexpr int kAttempts = 100;  // against a path that is replaced for ever
  path_ = path;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    bool created = fd < 0 && errno == ENOENT;
    // O_EXCL makes `created` reliable: it is true only if this call made the file, which the
    // destructor needs to know before removing it.
    if (created) fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && created && errno == EEXIST) continue;  // made meanwhile by another
    if (fd < 0) break;
    struct stat locked {
    }, named{};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    bool usable = fstat(fd, &locked) == 0;
    if (usable && !S_ISREG(locked.st_mode)) {
      errno = S_ISDIR(locked.st_mode) ? EISDIR : EINVAL;
      usable = false;
    }
    // An open-file-description lock belongs to this open and not to the process, so two locks
    // within one process exclude each other too. The call waits, and a signal merely restarts it.
    while (usable && fcntl(fd, F_OFD_SETLKW, &lock) != 0)
      if (errno != EINTR) usable = false;
    // While this call waited, commitReplacement elsewhere may have renamed a new file over the
    // path. The lock would then be on the old inode and protect nothing, so device and inode are
    // compared and a mismatch starts over.
    if (usable && stat(path, &named) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino) {
      fd_ = fd;
      created_ = created;
      return true;
    }
    int cause = errno;
    close(fd);
    errno = cause;
    if (!usable) break;
  }
  if (errno == 0) errno = EAGAIN;
  setErrorFromErrno();
  return false;
}

// The name is removed while the lock is still held. A waiter that then obtains the lock finds that
// the path no longer names its file and tries again in acquire.
UpdateLock::~UpdateLock() {
  if (fd_ < 0) return;
  struct stat locked {
  }, named{};
  // Only the empty file this lock made, still under its name.
  if (created_ && fstat(fd_, &locked) == 0 && locked.st_size == 0 && stat(path_, &named) == 0 &&
      named.st_dev == locked.st_dev && named.st_ino == locked.st_ino)
    unlink(path_);
  int kept = errno;
  close(fd_);
  errno = kept;
}

// O_NONBLOCK keeps the open from hanging on a FIFO without a writer; it is cleared again once the
// file proves regular. The descriptor is read-only, so `mode` must be a reading one. Closing the
// returned stream closes the descriptor.
FILE* openRegularFile(const char* path, const char* mode) noexcept {
  int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    if (!path) errno = EINVAL;
    return nullptr;
  }
  struct stat st {};
  FILE* file = nullptr;
  if (fstat(fd, &st) != 0) {
  } else if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    file = fdopen(fd, mode);
  }
  if (!file) {
    int kept = errno;
    close(fd);
    errno = kept;
  }
  return file;
}

// Writes the pieces as the whole new content of `path`. On failure the old file stays as it was
// and the last error is set.
bool replaceFile(const char* path, const FilePiece* pieces, size_t count, unsigned mode) noexcept {
  Replacement replacement;
  if (!beginReplacement(path, mode, replacement)) return false;
  if (!writePieces(replacement.fd, pieces, count)) {
    setErrorFromErrno();
    abandonReplacement(replacement);
    return false;
  }
  return commitReplacement(replacement);
}

}  // namespace vexo::platform

// One replacement in progress for a C caller. vxReplaceEnd closes the stream, settles the file and
// frees this object.
struct VxReplacement {
  vexo::platform::Replacement file;
  FILE* stream;
};

namespace {
// On success the caller owns both the stream and the replacement, and ends them together through
// vxReplaceEnd. On null there is nothing left to release.
FILE* beginStream(const char* path, VxReplacement** replacement, bool exclusive) noexcept {
  using namespace vexo::platform;
  if (!path || !replacement) {
    errno = EINVAL;
    return nullptr;
  }
  *replacement = nullptr;
  auto* made = static_cast<VxReplacement*>(memAlloc(sizeof(VxReplacement)));
  if (!made) {
    errno = ENOMEM;
    return nullptr;
  }
  made->file = Replacement{};
  if (!beginReplacement(path, 0, made->file, exclusive)) {
    memFree(made);
    return nullptr;
  }
  // The stream writes through a second descriptor; the first stays for the
  // flush to disk once the stream is closed. It reads too: a TIFF writer
  // reads back the directories it links.
  int streamFd = dup(made->file.fd);
  made->stream = streamFd >= 0 ? fdopen(streamFd, "w+b") : nullptr;
  if (!made->stream) {
    // If fdopen failed, the second descriptor has no stream to close it, so it is closed here.
    if (streamFd >= 0) close(streamFd);
    abandonReplacement(made->file);
    memFree(made);
    return nullptr;
  }
  *replacement = made;
  return made->stream;
}
}  // namespace

VX_API FILE* vxReplaceBegin(const char* path, VxReplacement** replacement) noexcept {
  return beginStream(path, replacement, false);
}

// Fails with EEXIST when the name is already taken, even by a dangling link.
VX_API FILE* vxCreateBegin(const char* path, VxReplacement** replacement) noexcept {
  return beginStream(path, replacement, true);
}

// Zero for `keep` discards the new content, 2 commits with the flush to disk deferred, and other
// values commit with it. The stream and the replacement are gone afterwards whatever the result.
// Returns 1 only if the file is in place; otherwise errno tells why where a call failed.
VX_API int vxReplaceEnd(VxReplacement* replacement, int keep) noexcept {
  using namespace vexo::platform;
  if (!replacement) {
    errno = EINVAL;
    return 0;
  }
  // The error flag must be read before fclose ends the stream. fclose comes before the commit
  // because it pushes buffered data into the file that is flushed and named next.
  bool written = !std::ferror(replacement->stream);
  written = std::fclose(replacement->stream) == 0 && written;
  bool done = false;
  if (keep && written)
    done = commitReplacement(replacement->file, keep == 2);
  else
    abandonReplacement(replacement->file);
  int kept = errno;
  memFree(replacement);
  errno = kept;
  return done ? 1 : 0;
}

VX_API FILE* vxOpenRegularFile(const char* path) noexcept {
  return vexo::platform::openRegularFile(path, "rb");
}

VX_API const char* vxFileErrorText(int error) noexcept {
  // openRegularFile uses EINVAL for FIFOs, devices and the like, where the system's own wording
  // would not help a user.
  return error == EINVAL ? "not a regular file" : std::strerror(error);
}

VX_API int vxMapPath(const char* path, char* out, size_t size) noexcept {
  return vexo::platform::mapPath(path, out, size) ? 1 : 0;
}

VX_API const char* vxLastErrorText(void) noexcept { return vexo::platform::lastErrorText(); }
