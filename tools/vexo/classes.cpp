// vexo classes: the class tree of the library.
#include <cstdio>
#include <cstring>

#include <vexo/kernel.h>

#include "tools/vexo/commands.h"

namespace vexo::tool {
namespace {
void printTree(uint32_t index, int depth) {
  ClassRecord* cls = vxGetClassAt(index);
  std::printf("%*s%-*s size %3u  offset %3u  methods %2u  class methods %u\n", 3 * depth, "",
              24 - 3 * depth, cls->name, cls->instanceSize, cls->instanceOffset,
              cls->methods ? cls->methods->count : 0,
              cls->classMethods ? cls->classMethods->count : 0);
  for (uint32_t i = index + 1; i < vxGetClassCount(); ++i)
    if (vxGetClassAt(i)->parent == cls) printTree(i, depth + 1);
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
  for (uint32_t i = 0; i < vxGetClassCount(); ++i)
    if (!vxGetClassAt(i)->parent) printTree(i, 0);
  vxTerminate();
  return 0;
}
} // namespace vexo::tool
