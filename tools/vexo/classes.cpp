// vexo classes: the class tree of the library and of the class libraries its
// class location table names, with the library each class came from.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/classlocation.h>
#include <vexo/host.h>
#include <vexo/kernel.h>

#include "tools/vexo/commands.h"

namespace vexo::tool {
namespace {
// The file name of the library that holds the class.
std::string libraryOf(const ClassRecord* cls) {
  char path[4096];
  if (vxGetModuleFileName(cls->module, path, sizeof path) == 0) return "?";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void printTree(uint32_t index, int depth) {
  ClassRecord* cls = vxGetClassAt(index);
  std::printf("%*s%-*s size %3u  offset %3u  methods %2u  class methods %u  library %s\n",
              3 * depth, "", 24 - 3 * depth, cls->name, cls->instanceSize, cls->instanceOffset,
              cls->methods ? cls->methods->count : 0,
              cls->classMethods ? cls->classMethods->count : 0, libraryOf(cls).c_str());
  for (uint32_t i = index + 1; i < vxGetClassCount(); ++i)
    if (vxGetClassAt(i)->parent == cls) printTree(i, depth + 1);
}

// The kernel's boxes become warnings: a listed library may not be installed.
int warn(void* context, void*, const char* text, const char*, unsigned int style) {
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  static_cast<std::vector<std::string>*>(context)->push_back(line);
  return vxHostDefaultAnswer(style);
}
} // namespace

int runClasses(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "vexo classes: unexpected argument '%s'\n", argv[1]);
    return 2;
  }
  vxInitialize();
  for (const char* const* name = vxLibraryClassNames(); *name; ++name) {
    if (!vxRegisterClass(*name)) {
      std::fprintf(stderr, "vexo classes: class %s could not be registered\n", *name);
      vxTerminate();
      return 1;
    }
  }
  std::vector<std::string> warnings;
  vxHostSetMessageBoxHandler(warn, &warnings);
  char listed[VX_CLASSLOC_NAME_SIZE];
  for (int32_t i = 0; vxTableGetKey_CLASSLOCATION2(i, listed, sizeof listed - 1); ++i) {
    warnings.clear();
    if (!vxRegisterClass(listed))
      for (const std::string& warning : warnings)
        std::fprintf(stderr, "vexo classes: %s: %s\n", listed, warning.c_str());
  }
  vxHostSetMessageBoxHandler(nullptr, nullptr);
  for (uint32_t i = 0; i < vxGetClassCount(); ++i)
    if (!vxGetClassAt(i)->parent) printTree(i, 0);
  vxTerminate();
  return 0;
}
} // namespace vexo::tool
