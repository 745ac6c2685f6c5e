// Profile files: the INI core (ini.cpp) over whole-file reads and atomic
// rewrites. A write builds the new file beside the old one and renames it
// into place, so a reader sees the old file or the new one, never a mix, and
// a crash leaves the old file whole.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/profile.h"

namespace vexo::platform {
namespace {

constexpr size_t kMaxProfileSize = size_t{64} << 20; // no profile is larger

// A whole file in one block of the project's allocator.
struct Contents {
  char* data = nullptr;
  size_t size = 0;
  mode_t mode = 0;
  Contents() = default;
  Contents(const Contents&) = delete;
  Contents& operator=(const Contents&) = delete;
  ~Contents() { memFree(data); }
  ini::Span span() const { return {data ? data : "", size}; }
};

enum class Read { ok, missing, failed };

Read readContents(const char* path, Contents& contents) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Read::missing;
    setErrorFromErrno();
    return Read::failed;
  }
  Read result = Read::failed;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    setErrorFromErrno();
  } else if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (static_cast<uint64_t>(st.st_size) > kMaxProfileSize) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } else if (!(contents.data = static_cast<char*>(memAlloc(static_cast<size_t>(st.st_size) + 1)))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } else {
    size_t capacity = static_cast<size_t>(st.st_size);
    result = Read::ok;
    while (contents.size < capacity) { // a file that shrinks meanwhile ends early
      ssize_t n = read(fd, contents.data + contents.size, capacity - contents.size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        setErrorFromErrno();
        result = Read::failed;
      }
      if (n <= 0) break;
      contents.size += static_cast<size_t>(n);
    }
    contents.data[contents.size] = 0;
    contents.mode = st.st_mode & 07777;
  }
  close(fd);
  return result;
}

bool isBareName(const char* name) {
  return !std::strpbrk(name, "/\\") && !(name[0] && name[1] == ':');
}

bool profilePath(const char* fileName, bool create, char* out, size_t size) {
  if (isBareName(fileName)) return windowsFilePath(fileName, create, out, size);
  if (mapPath(fileName, out, size)) return true;
  SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

} // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName) noexcept {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (!section || !key) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* fallback = defaultValue ? defaultValue : "";
  ini::Span value{fallback, std::strlen(fallback)};
  Contents contents;
  char path[kMaxPath];
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else if (profilePath(fileName, false, path, sizeof path) &&
             readContents(path, contents) == Read::ok) {
    ini::Span found;
    if (ini::findValue(contents.span(), section, key, &found)) value = found;
  }
  size_t length = value.size < size - 1 ? value.size : size - 1;
  std::memcpy(buffer, value.data, length);
  buffer[length] = 0;
  return static_cast<DWORD>(length);
}

unsigned int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                   const char* fileName) noexcept {
  char text[256];
  if (GetPrivateProfileStringA(section, key, "", text, sizeof text, fileName) == 0)
    return static_cast<unsigned int>(defaultValue);
  const char* at = text;
  bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  long long number = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    number = number * 10 + (*at - '0');
    if (number > INT_MAX) number = static_cast<long long>(INT_MAX) + 1; // clamped below
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  return static_cast<unsigned int>(static_cast<int>(number));
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) noexcept {
  if (!ini::isSectionName(section) || !ini::isKeyName(key) || !ini::isValue(value) ||
      !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[kMaxPath], target[kMaxPath];
  if (!profilePath(fileName, true, path, sizeof path)) return 0;
  // Through a symbolic link, the file it names is the one replaced.
  if (!realpath(path, target)) std::snprintf(target, sizeof target, "%s", path);
  Contents contents;
  Read read = readContents(target, contents);
  if (read == Read::failed) return 0;
  // Read-only as the file attribute means it: no write bit, whoever we are.
  if (read == Read::ok && ((contents.mode & 0222) == 0 || access(target, W_OK) != 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  ini::Span text = contents.span();
  ini::Edit edit = ini::planWrite(text, section, key);
  ini::Span sectionName = ini::trimmed({section, std::strlen(section)});
  ini::Span keyName = ini::trimmed({key, std::strlen(key)});
  FilePiece end{edit.lineEnd, std::strlen(edit.lineEnd)};
  FilePiece pieces[] = {
      {text.data, edit.cutStart},
      edit.breaks > 0 ? end : FilePiece{"", 0},
      edit.breaks > 1 ? end : FilePiece{"", 0},
      {"[", edit.header ? 1u : 0u},
      {sectionName.data, edit.header ? sectionName.size : 0},
      {"]", edit.header ? 1u : 0u},
      edit.header ? end : FilePiece{"", 0},
      {keyName.data, keyName.size},
      {"=", 1},
      {value, std::strlen(value)},
      end,
      {text.data + edit.cutEnd, text.size - edit.cutEnd},
  };
  return replaceFile(target, pieces, sizeof pieces / sizeof pieces[0], contents.mode);
}

} // namespace vexo::platform
