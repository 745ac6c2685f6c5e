// vexo protocols: the protocol table of the registry store, imported from
// and exported to initialization files, and listed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/host.h>
#include <vexo/match.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"
#include "tools/vexo/printable.h"

namespace vexo::tool {
namespace {

// A name without a directory would be a file of the configuration folder;
// on the command line it is a file of the current one.
std::string pathOf(const char* file) {
  return std::strpbrk(file, "/\\") ? file : std::string("./") + file;
}

int importFile(const char* file) {
  std::string path = pathOf(file);
  if (!readableInput("protocols", path.c_str(), file)) return 1;
  if (MatchInit(path.c_str()) != 1) {
    const char* cause = vxRegistryErrorText();
    // The store's fault, not the file's: its reason names the store.
    complain("cannot import %s: %s", file,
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
  complain("%s", *cause ? cause : "the registry store holds no protocol table");
  return false;
}

int exportFile(const char* file) {
  if (!visitTable(&countOnly)) return 1;
  if (MatchExport(pathOf(file).c_str()) != 1) {
    fileFault(file, vxLastErrorText());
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
}  // namespace

int runProtocols(const Arguments& arguments) {
  const std::vector<const char*>& words = arguments.operands;
  if (words.empty()) return usageError("list, import or export is missing");
  if (std::strcmp(words[0], "list") == 0) {
    if (int status = checkOperands(arguments, {"list"}, 1)) return status;
    return list();
  }
  bool import = std::strcmp(words[0], "import") == 0;
  if (!import && std::strcmp(words[0], "export") != 0)
    return usageError("unknown operation '%s'", words[0]);
  if (int status = checkOperands(arguments, {words[0], "FILE"}, 2)) return status;
  return import ? importFile(words[1]) : exportFile(words[1]);
}
}  // namespace vexo::tool
