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
#include <utility>

#include "platform/ini.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace vexo::platform {
namespace {

constexpr size_t kMaxProfileSize = size_t{64} << 20;  // no profile is larger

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
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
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
    while (contents.size < capacity) {  // a file that shrinks meanwhile ends early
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

// A value's leading decimal number (sign allowed, clamped to 32 bits).
unsigned int leadingNumber(const char* text) {
  const char* at = text;
  bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  long long number = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    number = number * 10 + (*at - '0');
    if (number > INT_MAX) number = static_cast<long long>(INT_MAX) + 1;  // clamped below
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  return static_cast<unsigned int>(static_cast<int>(number));
}

}  // namespace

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
  return leadingNumber(text);
}

ProfileSnapshot::~ProfileSnapshot() {
  memFree(entries);
  memFree(text);
}

bool readProfile(const char* fileName, ProfileSnapshot& profile) noexcept {
  char path[kMaxPath];
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!profilePath(fileName, false, path, sizeof path)) return false;
  Contents contents;
  Read read = readContents(path, contents);
  if (read == Read::failed) return false;
  ini::Span span = contents.span();
  size_t lines = ini::lineCount(span);
  auto* entries =
      static_cast<ini::IndexEntry*>(memAlloc((lines ? lines : 1) * sizeof(ini::IndexEntry)));
  if (!entries) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  profile.count = ini::buildIndex(span, entries);
  profile.entries = entries;
  profile.text = contents.data;
  profile.size = contents.size;
  contents.data = nullptr;  // the snapshot owns the text its index points into
  return true;
}

DWORD profileString(const ProfileSnapshot& profile, const char* section, const char* key,
                    char* buffer, DWORD size) noexcept {
  if (!buffer || size == 0) return 0;
  ini::Span value{"", 0};
  if (section && key) ini::findIndexedValue(profile.entries, profile.count, section, key, &value);
  size_t length = value.size < size - 1 ? value.size : size - 1;
  std::memcpy(buffer, value.data, length);
  buffer[length] = 0;
  return static_cast<DWORD>(length);
}

unsigned int profileInt(const ProfileSnapshot& profile, const char* section, const char* key,
                        int defaultValue) noexcept {
  char text[256];
  if (profileString(profile, section, key, text, sizeof text) == 0)
    return static_cast<unsigned int>(defaultValue);
  return leadingNumber(text);
}

namespace {
constexpr size_t kEditPieces = 12;

bool validEntry(const char* section, const char* key, const char* value) {
  return ini::isSectionName(section) && ini::isKeyName(key) && ini::isValue(value);
}

// The file a write replaces (through a symbolic link, the file it names) and
// its present contents; false with the last error when it may not be written.
bool readTarget(const char* fileName, char (&target)[kMaxPath], Contents& contents,
                UpdateLock& lock) {
  char path[kMaxPath];
  if (!profilePath(fileName, true, path, sizeof path)) return false;
  if (!realpath(path, target)) std::snprintf(target, sizeof target, "%s", path);
  // Held from the read to the rename of the new contents, so that two
  // processes writing entries of one file keep each other's.
  // Edited as text, the registry's database would be lost.
  if (isRegistryStoreFile(target)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  if (!lock.acquire(target)) return false;
  Read read = readContents(target, contents);
  if (read == Read::failed) return false;
  // Read-only as the file attribute means it: no write bit, whoever we are.
  if (read == Read::ok && ((contents.mode & 0222) == 0 || access(target, W_OK) != 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// The pieces of `text` with `key` of `section` set to `value`.
void planPieces(ini::Span text, const char* section, const char* key, const char* value,
                FilePiece (&pieces)[kEditPieces]) {
  ini::Edit edit = ini::planWrite(text, section, key);
  ini::Span sectionName = ini::trimmed({section, std::strlen(section)});
  ini::Span keyName = ini::trimmed({key, std::strlen(key)});
  FilePiece end{edit.lineEnd, std::strlen(edit.lineEnd)};
  FilePiece planned[kEditPieces] = {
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
  std::memcpy(pieces, planned, sizeof planned);
}

// A growing block of text in the project's allocator.
struct Text {
  char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { memFree(data); }
  bool append(const char* bytes, size_t length) {
    if (size + length > capacity) {
      size_t grown = capacity ? capacity : 4096;
      while (grown < size + length) grown *= 2;
      auto* block = static_cast<char*>(memRealloc(data, grown));
      if (!block) return false;
      data = block;
      capacity = grown;
    }
    if (length) std::memcpy(data + size, bytes, length);
    size += length;
    return true;
  }
  bool append(ini::Span span) { return append(span.data, span.size); }
};

// An existing file: each write edits the text as a write of the file would.
bool editEach(ini::Span original, const ProfileEntry* entries, size_t count, Text& out) {
  if (!out.append(original)) return false;
  for (size_t i = 0; i < count; ++i) {
    FilePiece pieces[kEditPieces];
    planPieces({out.data ? out.data : "", out.size}, entries[i].section, entries[i].key,
               entries[i].value, pieces);
    Text next;
    for (const FilePiece& piece : pieces)
      if (!next.append(piece.data, piece.size)) return false;
    std::swap(out.data, next.data);
    std::swap(out.size, next.size);
    std::swap(out.capacity, next.capacity);
  }
  return true;
}

// A new file: the text the same writes give, built in one pass. Sections come
// in the order of their first write, each key at its first write's place
// with its last value; "\n" line ends, a blank line before each section but
// the first.
bool buildFresh(const ProfileEntry* entries, size_t count, Text& out) {
  struct Line {
    ini::Span section, key;
    const char* value;
    size_t next;  // the next line of the section, or count
  };
  struct Section {
    size_t first, last;
  };
  auto* lines = static_cast<Line*>(memAlloc((count ? count : 1) * sizeof(Line)));
  auto* sections = static_cast<Section*>(memAlloc((count ? count : 1) * sizeof(Section)));
  size_t used = 0, sectionCount = 0, current = 0;
  bool ok = lines && sections;
  for (size_t i = 0; ok && i < count; ++i) {
    ini::Span section = ini::trimmed({entries[i].section, std::strlen(entries[i].section)});
    ini::Span key = ini::trimmed({entries[i].key, std::strlen(entries[i].key)});
    // Writes mostly go to the section of the one before.
    if (sectionCount == 0 || !ini::sameName(lines[sections[current].first].section, section)) {
      current = sectionCount;
      for (size_t s = 0; s < sectionCount; ++s)
        if (ini::sameName(lines[sections[s].first].section, section)) current = s;
    }
    size_t found = count;
    if (current < sectionCount)
      for (size_t l = sections[current].first; l != count && found == count; l = lines[l].next)
        if (ini::sameName(lines[l].key, key)) found = l;
    if (found != count) {  // the line is rewritten, in the new spelling of its key
      lines[found].key = key;
      lines[found].value = entries[i].value;
      continue;
    }
    lines[used] = {section, key, entries[i].value, count};
    if (current == sectionCount)
      sections[sectionCount++] = {used, used};
    else
      lines[sections[current].last].next = used, sections[current].last = used;
    ++used;
  }
  for (size_t s = 0; ok && s < sectionCount; ++s) {
    ok = (s == 0 || out.append("\n", 1)) && out.append("[", 1) &&
         out.append(lines[sections[s].first].section) && out.append("]\n", 2);
    for (size_t l = sections[s].first; ok && l != count; l = lines[l].next)
      ok = out.append(lines[l].key) && out.append("=", 1) &&
           out.append(lines[l].value, std::strlen(lines[l].value)) && out.append("\n", 1);
  }
  memFree(lines);
  memFree(sections);
  return ok;
}
}  // namespace

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) noexcept {
  if (!validEntry(section, key, value) || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char target[kMaxPath];
  Contents contents;
  UpdateLock lock;
  if (!readTarget(fileName, target, contents, lock)) return 0;
  FilePiece pieces[kEditPieces];
  planPieces(contents.span(), section, key, value, pieces);
  if (!replaceFile(target, pieces, kEditPieces, contents.mode)) return 0;
  lock.written();
  return 1;
}

BOOL writeProfileEntries(const char* fileName, const ProfileEntry* entries, size_t count) noexcept {
  bool valid = fileName != nullptr;
  for (size_t i = 0; valid && i < count; ++i)
    valid = validEntry(entries[i].section, entries[i].key, entries[i].value);
  if (!valid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char target[kMaxPath];
  Contents contents;
  UpdateLock lock;
  if (!readTarget(fileName, target, contents, lock)) return 0;
  Text text;
  bool built = contents.size == 0 ? buildFresh(entries, count, text)
                                  : editEach(contents.span(), entries, count, text);
  if (!built) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  FilePiece whole{text.data ? text.data : "", text.size};
  if (!replaceFile(target, &whole, 1, contents.mode)) return 0;
  lock.written();
  return 1;
}

}  // namespace vexo::platform
