// Libraries by Windows-style file names on the dynamic loader.
//
// A name without a slash is searched in each directory of VEXO_LIBRARY_PATH,
// then beside the program, then in the kernel library's own directory and its
// module folder ("vexo", where an installation puts its class libraries, as
// LIBDIR/vexo), then by the loader's own rules; in each directory the file is
// matched by its exact name, then without regard to case, then as "lib" + the
// lower-case name without extension + ".so". Each search keeps the list of
// directories it went through, for the messages of a failed load. "VEXO32.DLL" is the kernel
// library itself. GetProcAddress finds only what the module itself defines, as on Windows: a
// program's lookup never lands in the kernel linked into it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <climits>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vexo/ascii.h>

#include "platform/platform.h"

namespace vexo::platform {
namespace {
DWORD lastError = 0;
char loaderText[kMaxPath + 64];
char searchText[4 * kMaxPath];  // "DIR, DIR, ..." of the last search

constexpr char kKernelName[] = VX_KERNEL_FILE;
constexpr char kModuleFolder[] = "vexo";

void noteLoaderFailure(DWORD code, const char* text) {
  lastError = code;
  std::snprintf(loaderText, sizeof loaderText, "%s", text ? text : "");
}

bool isFile(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// "LIBRARY.DLL" -> "liblibrary.so"
bool soName(const char* name, char* out, size_t size) {
  const char* dot = std::strrchr(name, '.');
  size_t stem = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  if (stem == 0 || stem + 7 > size) return false;
  std::memcpy(out, "lib", 3);
  for (size_t i = 0; i < stem; ++i) out[3 + i] = vxAsciiLower(name[i]);
  std::memcpy(out + 3 + stem, ".so", 4);
  return true;
}

bool joinPath(char* out, size_t size, const char* dir, size_t dirLength, const char* name) {
  int n = std::snprintf(out, size, "%.*s/%s", static_cast<int>(dirLength), dir, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Finds `name` in one directory by the three matching rules.
bool findInDirectory(const char* dir, size_t dirLength, const char* name, char* out, size_t size) {
  if (dirLength == 0) return false;
  if (joinPath(out, size, dir, dirLength, name) && isFile(out)) return true;
  char dirPath[kMaxPath];
  if (!joinPath(dirPath, sizeof dirPath, dir, dirLength, ".")) return false;
  if (DIR* handle = opendir(dirPath)) {
    bool found = false;
    while (dirent* entry = readdir(handle)) {
      if (vxAsciiCompareNoCase(entry->d_name, name) == 0 &&
          joinPath(out, size, dir, dirLength, entry->d_name) && isFile(out)) {
        found = true;
        break;
      }
    }
    closedir(handle);
    if (found) return true;
  }
  char lower[256];
  return soName(name, lower, sizeof lower) && joinPath(out, size, dir, dirLength, lower) &&
         isFile(out);
}

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "the machine of this build has no ELF machine number here"
#endif

bool readAt(int fd, void* out, size_t size, off_t offset) {
  return pread(fd, out, size, offset) == static_cast<ssize_t>(size);
}

// Why the loader must not see the file at `path`, or null when it may: the
// loader maps a truncated object past its end and dies of SIGBUS on first
// touch, so every segment the program headers name must lie in the file.
const char* unloadableCause(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
  if (fd < 0) return nullptr;                              // the loader says why
  const char* cause = nullptr;
  struct stat st {};
  ElfW(Ehdr) header{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    cause = "not a regular file";
  } else if (!readAt(fd, &header, sizeof header, 0)) {
    cause = "file too short";
  } else if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    cause = "invalid ELF header";
  } else if (header.e_ident[EI_CLASS] != ELFCLASS64) {
    cause = "wrong ELF class";
  } else if (header.e_machine != kMachine) {
    cause = "wrong machine";
  } else if (header.e_phentsize != sizeof(ElfW(Phdr))) {
    cause = "invalid ELF header";
  } else {
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    for (uint16_t i = 0; i < header.e_phnum && !cause; ++i) {
      ElfW(Phdr) segment{};
      uint64_t at = header.e_phoff + uint64_t{i} * sizeof segment;
      if (header.e_phoff > fileSize || at > fileSize - sizeof segment ||
          !readAt(fd, &segment, sizeof segment, static_cast<off_t>(at)) ||
          segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)
        cause = "file too short";
    }
  }
  close(fd);
  return cause;
}

bool kernelPath(char* out, size_t size) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&kernelModule), &info) || !info.dli_fname) return false;
  return std::snprintf(out, size, "%s", info.dli_fname) < static_cast<int>(size);
}

// Appends one directory to the search's list; a list that would overflow
// ends in "...".
void noteSearched(const char* dir, size_t dirLength) {
  size_t used = std::strlen(searchText);
  if (used >= sizeof searchText - 4) return;
  int n = std::snprintf(searchText + used, sizeof searchText - used, "%s%.*s", used ? ", " : "",
                        static_cast<int>(dirLength), dir);
  if (n < 0 || static_cast<size_t>(n) >= sizeof searchText - used)
    std::memcpy(searchText + sizeof searchText - 4, "...", 4);
}

// What a search that found nothing looked for, after its directories.
void noteSearchEnd(const char* name) {
  char lower[256];
  if (!soName(name, lower, sizeof lower)) lower[0] = 0;
  size_t used = std::strlen(searchText);
  std::snprintf(searchText + used, sizeof searchText - used,
                "%s for %s (in any case)%s%s, then the dynamic loader's paths",
                used ? "" : "nothing", name, *lower ? " and " : "", lower);
}

// True when the search's list already holds the directory (the program may
// sit beside the kernel library, or in a folder of VEXO_LIBRARY_PATH).
bool alreadySearched(const char* dir, size_t dirLength) {
  for (const char* entry = searchText; *entry;) {
    const char* end = std::strstr(entry, ", ");
    size_t length = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
    if (length == dirLength && std::memcmp(entry, dir, dirLength) == 0) return true;
    entry += length + (end ? 2 : 0);
  }
  return false;
}

bool searchDirectory(const char* dir, size_t dirLength, const char* name, char* out, size_t size) {
  if (dirLength == 0 || alreadySearched(dir, dirLength)) return false;
  noteSearched(dir, dirLength);
  return findInDirectory(dir, dirLength, name, out, size);
}

// The directory of a path, as a length of it (0 when it has none).
size_t directoryLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) : 0;
}

bool programPath(char* out, size_t size) {
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return false;
  out[n] = 0;
  return true;
}

bool searchLibrary(const char* name, char* out, size_t size) {
  if (const char* path = std::getenv("VEXO_LIBRARY_PATH")) {
    for (const char* dir = path; *dir;) {
      const char* end = std::strchr(dir, ':');
      size_t length = end ? static_cast<size_t>(end - dir) : std::strlen(dir);
      if (searchDirectory(dir, length, name, out, size)) return true;
      dir += length + (end ? 1 : 0);
    }
  }
  char self[kMaxPath];
  if (programPath(self, sizeof self) &&
      searchDirectory(self, directoryLength(self), name, out, size))
    return true;
  char modules[kMaxPath];
  if (moduleFolder(modules, sizeof modules)) {
    if (searchDirectory(modules, directoryLength(modules), name, out, size)) return true;
    if (searchDirectory(modules, std::strlen(modules), name, out, size)) return true;
  }
  return false;
}

// True when `module` is a handle of a loaded module. The loader would crash
// on anything else, and handles reach us from callers. glibc's handles are
// the modules' link maps, so a handle is valid when it is on the list of
// loaded modules; where that does not hold, handles are taken on trust.
bool isLoadedModule(HMODULE module) {
  if (!module) return false;
  static link_map* programMap = nullptr;
  if (!programMap && dlinfo(programModule(), RTLD_DI_LINKMAP, &programMap) != 0) return true;
  if (static_cast<void*>(programMap) != programModule()) return true;
  link_map* first = programMap;
  while (first->l_prev) first = first->l_prev;
  for (link_map* map = first; map; map = map->l_next)
    if (static_cast<void*>(map) == module) return true;
  return false;
}

link_map* linkMapOf(HMODULE module) {
  link_map* map = nullptr;
  return isLoadedModule(module) && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}
}  // namespace

HMODULE kernelModule() noexcept {
  char self[kMaxPath];
  if (kernelPath(self, sizeof self)) {
    if (HMODULE handle = dlopen(self, RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(handle);  // still loaded: we are running in it
      return handle;
    }
  }
  return programModule();  // the kernel is linked into the program itself
}

bool moduleFolder(char* out, size_t size) noexcept {
  // The loader's name of the kernel may run through an rpath such as
  // bin/../lib: the folder is named as it is.
  char loaded[kMaxPath], self[PATH_MAX];
  if (!kernelPath(loaded, sizeof loaded) || !realpath(loaded, self)) return false;
  int n = std::snprintf(out, size, "%.*s/%s", static_cast<int>(directoryLength(self)), self,
                        kModuleFolder);
  return n > 0 && static_cast<size_t>(n) < size;
}

HMODULE programModule() noexcept {
  static HMODULE program = dlopen(nullptr, RTLD_LAZY);
  return program;
}

HMODULE LoadLibraryA(const char* name) noexcept {
  searchText[0] = 0;
  if (!name || !*name) {
    noteLoaderFailure(ERROR_INVALID_PARAMETER, "no library name");
    return nullptr;
  }
  char mapped[kMaxPath];
  if (!mapPath(name, mapped, sizeof mapped)) {
    noteLoaderFailure(ERROR_MOD_NOT_FOUND, "library name too long");
    return nullptr;
  }
  const char* base = std::strrchr(mapped, '/');
  if (vxAsciiCompareNoCase(base ? base + 1 : mapped, kKernelName) == 0) {
    HMODULE kernel = kernelModule();
    char self[kMaxPath];
    if (kernel != programModule() && kernelPath(self, sizeof self))
      kernel = dlopen(self, RTLD_NOW | RTLD_NOLOAD);  // one more reference
    lastError = 0;
    return kernel;
  }
  char path[kMaxPath];
  const char* target = mapped;
  char fallback[256];
  if (!base) {
    if (searchLibrary(mapped, path, sizeof path))
      target = path;
    else
      noteSearchEnd(mapped);
  }
  if (std::strchr(target, '/')) {
    if (const char* cause = unloadableCause(target)) {
      lastError = ERROR_BAD_EXE_FORMAT;
      if (std::snprintf(loaderText, sizeof loaderText, "%s: %s", target, cause) < 0)
        loaderText[0] = 0;
      return nullptr;
    }
  }
  if (HMODULE handle = dlopen(target, RTLD_NOW | RTLD_LOCAL)) {
    lastError = 0;
    return handle;
  }
  noteLoaderFailure(isFile(target) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND, dlerror());
  if (!base && target == mapped && soName(mapped, fallback, sizeof fallback)) {
    if (HMODULE handle = dlopen(fallback, RTLD_NOW | RTLD_LOCAL)) {
      lastError = 0;
      return handle;
    }
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) noexcept {
  if (!isLoadedModule(module)) {
    lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  if (module == programModule()) return 1;
  return dlclose(module) == 0;
}

void* GetProcAddress(HMODULE module, const char* name) noexcept {
  if (!isLoadedModule(module) || !name) {
    lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(module, name);
  if (symbol) {
    link_map* owner = nullptr;
    Dl_info info{};
    if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) &&
        owner == linkMapOf(module))
      return symbol;
  }
  lastError = ERROR_PROC_NOT_FOUND;
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) noexcept {
  if (!buffer || size == 0) {
    lastError = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  if (module && !isLoadedModule(module)) {
    buffer[0] = 0;
    lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  char path[kMaxPath] = "";
  link_map* map = linkMapOf(module ? module : programModule());
  if (map && map->l_name && *map->l_name) {
    std::snprintf(path, sizeof path, "%s", map->l_name);
  } else if (!programPath(path, sizeof path)) {
    buffer[0] = 0;
    lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  size_t length = std::strlen(path);
  if (length >= size) {
    std::memcpy(buffer, path, size - 1);
    buffer[size - 1] = 0;
    lastError = ERROR_INSUFFICIENT_BUFFER;
    return size;
  }
  std::memcpy(buffer, path, length + 1);
  return static_cast<DWORD>(length);
}

DWORD GetLastError() noexcept { return lastError; }
void SetLastError(DWORD code) noexcept { lastError = code; }
const char* lastLoaderText() noexcept { return loaderText; }
const char* lastSearchText() noexcept { return searchText; }

}  // namespace vexo::platform

VX_API const char* vxLoaderError(void) noexcept { return vexo::platform::lastLoaderText(); }
