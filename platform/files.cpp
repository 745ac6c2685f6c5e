// Windows-style paths on a Linux file system.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vexo::platform {

DWORD errorFromErrno(int error) noexcept {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
  }
}

void setErrorFromErrno() noexcept { SetLastError(errorFromErrno(errno)); }

namespace {

// mkdir -p: creates each missing directory of the path.
bool makeDirectories(const char* path) {
  char partial[kMaxPath];
  size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof partial) return false;
  std::memcpy(partial, path, length + 1);
  for (size_t i = 1; i <= length; ++i) {
    if (partial[i] != '/' && partial[i] != 0) continue;
    char kept = partial[i];
    partial[i] = 0;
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
  if (used + length >= size) return false;
  std::memcpy(out + used, text, length);
  used += length;
  out[used] = 0;
  return true;
}
} // namespace

bool mapPath(const char* path, char* out, size_t size) noexcept {
  if (!path || !out || size == 0) return false;
  out[0] = 0;
  size_t used = 0;
  bool hasDrive = path[0] && path[1] == ':' &&
                  ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
  const char* rest = hasDrive ? path + 2 : path;
  if (hasDrive || path[0] == '\\') {
    const char* root = std::getenv("VEXO_DRIVE_ROOT");
    char cwd[kMaxPath];
    if (!root || !*root) root = getcwd(cwd, sizeof cwd) ? cwd : ".";
    size_t rootLength = std::strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/') --rootLength;
    if (!append(out, size, used, root, rootLength)) return false;
    if (*rest != '\\' && *rest != '/' && !append(out, size, used, "/", 1)) return false;
  }
  size_t restLength = std::strlen(rest);
  if (!append(out, size, used, rest, restLength)) return false;
  for (size_t i = 0; i < used; ++i)
    if (out[i] == '\\') out[i] = '/';
  return true;
}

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

bool windowsFilePath(const char* name, bool create, char* out, size_t size) noexcept {
  char dir[kMaxPath];
  DWORD length = GetWindowsDirectoryA(dir, sizeof dir);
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
bool writePieces(int fd, const FilePiece* pieces, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    for (size_t done = 0; done < pieces[i].size;) {
      ssize_t n = write(fd, pieces[i].data + done, pieces[i].size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
  }
  return true;
}

} // namespace

bool replaceFile(const char* path, const FilePiece* pieces, size_t count, unsigned mode) noexcept {
  static unsigned serial = 0;
  char temporary[kMaxPath];
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    int n = std::snprintf(temporary, sizeof temporary, "%s.%ld.%u.tmp", path,
                          static_cast<long>(getpid()), serial++);
    if (n < 0 || static_cast<size_t>(n) >= sizeof temporary) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    setErrorFromErrno();
    return false;
  }
  bool written = (mode == 0 || fchmod(fd, static_cast<mode_t>(mode)) == 0) && writePieces(fd, pieces, count) &&
                 fsync(fd) == 0;
  if (!written) setErrorFromErrno();
  if (close(fd) != 0 && written) {
    setErrorFromErrno();
    written = false;
  }
  if (written && rename(temporary, path) != 0) {
    setErrorFromErrno();
    written = false;
  }
  if (!written) {
    unlink(temporary);
    return false;
  }
  // Make the rename itself durable.
  char directory[kMaxPath];
  std::snprintf(directory, sizeof directory, "%s", path);
  char* slash = std::strrchr(directory, '/');
  if (slash) *(slash == directory ? slash + 1 : slash) = 0;
  int dirFd = open(slash ? directory : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}


} // namespace vexo::platform
