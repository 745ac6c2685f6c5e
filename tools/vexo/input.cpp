// Outside files the commands hand to the library: checked on the path the
// library really opens, so that what passes the check is what gets read.
#include "tools/vexo/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vexo/files.h>

namespace vexo::tool {

bool readableInput(const char* command, const char* file, const char* shown) {
  const char* name = shown ? shown : file;
  char path[4096];
  if (!vxMapPath(file, path, sizeof path)) {
    std::fprintf(stderr, "vexo %s: %s: %s\n", command, name, std::strerror(ENAMETOOLONG));
    return false;
  }
  FILE* opened = vxOpenRegularFile(path);
  if (opened) {
    std::fclose(opened);
    return true;
  }
  const char* cause = vxFileErrorText(errno);
  if (std::strcmp(path, file) != 0)
    std::fprintf(stderr, "vexo %s: %s (opened as %s): %s\n", command, name, path, cause);
  else
    std::fprintf(stderr, "vexo %s: %s: %s\n", command, name, cause);
  return false;
}

namespace {
bool isStandard(const char* name) { return std::strcmp(name, "-") == 0; }

// The file a name stands for; "-" is the standard stream `descriptor`.
// False when there is none (yet).
bool identify(const char* name, int descriptor, struct stat& file) {
  return isStandard(name) ? fstat(descriptor, &file) == 0 : stat(name, &file) == 0;
}

const char* shown(const char* name, const char* standard) {
  return isStandard(name) ? standard : name;
}
}  // namespace

bool outputIsNoInput(const char* command, const char* output, std::span<const char* const> inputs) {
  struct stat written {};
  if (!identify(output, STDOUT_FILENO, written)) return true;
  for (const char* input : inputs) {
    struct stat read {};
    // Only a regular file can be both: a terminal or a pipe is no file that
    // an output replaces.
    if (!identify(input, STDIN_FILENO, read) || !S_ISREG(read.st_mode)) continue;
    if (read.st_dev == written.st_dev && read.st_ino == written.st_ino) {
      std::fprintf(stderr, "vexo %s: %s: is the input %s\n", command,
                   shown(output, "standard output"), shown(input, "standard input"));
      return false;
    }
  }
  return true;
}

}  // namespace vexo::tool
