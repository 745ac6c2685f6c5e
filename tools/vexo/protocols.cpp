// vexo protocols: the protocol table of the registry store, imported from
// and exported to initialization files, and listed.
#include <cstdio>
#include <cstring>
#include <string>

#include <vexo/host.h>
#include <vexo/match.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/printable.h"

namespace vexo::tool {
extern const char kProtocolsUsage[] = "usage: vexo protocols import FILE | export FILE | list\n";

namespace {

// A name without a directory would be a file of the Windows directory; on
// the command line it is a file of the current one.
std::string pathOf(const char* file) {
  return std::strpbrk(file, "/\\") ? file : std::string("./") + file;
}

int importFile(const char* file) {
  std::string path = pathOf(file);
  if (!readableInput("protocols", path.c_str())) return 1;
  if (MatchInit(path.c_str()) != 1) {
    const char* cause = vxRegistryErrorText();
    std::fprintf(stderr, "vexo protocols: cannot import %s: %s\n", file,
                 *cause ? cause : "the registry store did not take it all");
    return 1;
  }
  return 0;
}

void countOnly(void*, const char*, const char*, const char*, const char*) {}

// Visits the table; false, with the reason printed, when it cannot be read.
bool visitTable(MatchVisitor visit) {
  if (MatchEnum(visit, nullptr) >= 0) return true;
  const char* cause = vxRegistryErrorText();
  if (*cause) std::fprintf(stderr, "vexo protocols: %s\n", cause);
  else std::fprintf(stderr, "vexo protocols: the registry store holds no protocol table\n");
  return false;
}

int exportFile(const char* file) {
  if (!visitTable(&countOnly)) return 1;
  if (MatchExport(pathOf(file).c_str()) != 1) {
    std::fprintf(stderr, "vexo protocols: cannot write %s: %s\n", file, vxLastErrorText());
    return 1;
  }
  return 0;
}

// Names come from files and other programs: control bytes are escaped.
void printEntry(void*, const char* protocol, const char* personalityDefault,
                const char* personality, const char* technology) {
  if (!personality)
    std::printf("%s (default %s)\n", printable(protocol).c_str(),
                *personalityDefault ? printable(personalityDefault).c_str() : "none");
  else
    std::printf("  %s -> %s\n", printable(personality).c_str(), printable(technology).c_str());
}

int list() { return visitTable(&printEntry) ? 0 : 1; }
} // namespace

int runProtocols(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "import") == 0) return importFile(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "export") == 0) return exportFile(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) return list();
  std::fputs(kProtocolsUsage, stderr);
  return 2;
}
} // namespace vexo::tool
