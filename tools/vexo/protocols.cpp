// vexo protocols: the protocol table of the registry store, imported from
// and exported to initialization files, and listed.
#include <cstdio>
#include <cstring>
#include <string>

#include <vexo/host.h>
#include <vexo/match.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"

namespace vexo::tool {
namespace {
constexpr char kUsage[] = "usage: vexo protocols import FILE | export FILE | list\n";

// A name without a directory would be a file of the Windows directory; on
// the command line it is a file of the current one.
std::string pathOf(const char* file) {
  return std::strpbrk(file, "/\\") ? file : std::string("./") + file;
}

int importFile(const char* file) {
  std::string path = pathOf(file);
  if (!readableInput("protocols", path.c_str())) return 1;
  if (MatchInit(path.c_str()) != 1) {
    std::fprintf(stderr, "vexo protocols: the registry store did not take all of %s\n", file);
    return 1;
  }
  return 0;
}

void countOnly(void*, const char*, const char*, const char*, const char*) {}

int exportFile(const char* file) {
  if (MatchEnum(&countOnly, nullptr) < 0) {
    std::fprintf(stderr, "vexo protocols: the registry store holds no protocol table\n");
    return 1;
  }
  if (MatchExport(pathOf(file).c_str()) != 1) {
    std::fprintf(stderr, "vexo protocols: cannot write %s: %s\n", file, vxLastErrorText());
    return 1;
  }
  return 0;
}

void printEntry(void*, const char* protocol, const char* personalityDefault,
                const char* personality, const char* technology) {
  if (!personality)
    std::printf("%s (default %s)\n", protocol, *personalityDefault ? personalityDefault : "none");
  else
    std::printf("  %s -> %s\n", personality, technology);
}

int list() {
  if (MatchEnum(&printEntry, nullptr) < 0) {
    std::fprintf(stderr, "vexo protocols: the registry store holds no protocol table\n");
    return 1;
  }
  return 0;
}
} // namespace

int runProtocols(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "import") == 0) return importFile(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "export") == 0) return exportFile(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) return list();
  std::fputs(kUsage, stderr);
  return 2;
}
} // namespace vexo::tool
