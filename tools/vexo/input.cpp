// Outside files the commands hand to the library: checked on the path the
// library really opens, so that what passes the check is what gets read.
#include "tools/vexo/input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vexo/files.h>

namespace vexo::tool {

bool readableInput(const char* command, const char* file) {
  char path[4096];
  if (!vxMapPath(file, path, sizeof path)) {
    std::fprintf(stderr, "vexo %s: cannot read %s: %s\n", command, file, std::strerror(ENAMETOOLONG));
    return false;
  }
  FILE* opened = vxOpenRegularFile(path);
  if (opened) {
    std::fclose(opened);
    return true;
  }
  const char* cause = vxFileErrorText(errno);
  if (std::strcmp(path, file) != 0)
    std::fprintf(stderr, "vexo %s: cannot read %s (opened as %s): %s\n", command, file, path, cause);
  else
    std::fprintf(stderr, "vexo %s: cannot read %s: %s\n", command, file, cause);
  return false;
}

} // namespace vexo::tool
