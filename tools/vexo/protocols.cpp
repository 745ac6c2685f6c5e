// vexo protocols: the protocol table of the registry store, imported from
// and exported to initialization files, and listed.
#include <cstdio>
#include <cstring>
#include <string>

#include <vexo/match.h>

#include "tools/vexo/commands.h"

namespace vexo::tool {
namespace {
constexpr char kUsage[] = "usage: vexo protocols import FILE | export FILE | list\n";

// A name without a directory would be a file of the Windows directory; on
// the command line it is a file of the current one.
std::string pathOf(const char* file) {
  return std::strpbrk(file, "/\\") ? file : std::string("./") + file;
}

int importFile(const char* file) {
  if (FILE* readable = std::fopen(file, "rb")) {
    std::fclose(readable);
  } else {
    std::fprintf(stderr, "vexo protocols: cannot read %s\n", file);
    return 1;
  }
  if (MatchInit(pathOf(file).c_str()) != 1) {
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
  MatchTerm(pathOf(file).c_str());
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
