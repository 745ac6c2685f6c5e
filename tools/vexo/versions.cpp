// vexo versions: a version check of one library, printed as the log lines a
// report of it would write.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/host.h>
#include <vexo/version.h>

#include "tools/vexo/commands.h"

namespace vexo::tool {
extern const char kVersionsUsage[] = "usage: vexo versions LIBRARY [--reason 0-3] [--verbosity 0-2]\n";

namespace {

// Prints a line and notes that there was one.
void printLine(void* printed, const char* line) {
  *static_cast<bool*>(printed) = true;
  std::printf("%s\n", line);
}

bool smallNumber(const char* text, int16_t max, int16_t& value) {
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (end == text || *end || number < 0 || number > max) return false;
  value = static_cast<int16_t>(number);
  return true;
}
} // namespace

int runVersions(int argc, char** argv) {
  const char* library = nullptr;
  int16_t reason = VX_REASON_STARTUP, verbosity = VX_VERBOSITY_ALL;
  for (int i = 1; i < argc; ++i) {
    bool isReason = std::strcmp(argv[i], "--reason") == 0;
    bool isVerbosity = std::strcmp(argv[i], "--verbosity") == 0;
    if ((isReason || isVerbosity) && i + 1 < argc) {
      if (!smallNumber(argv[++i], isReason ? 3 : 2, isReason ? reason : verbosity)) {
        std::fputs(kVersionsUsage, stderr);
        return 2;
      }
    } else if (!library && argv[i][0] != '-') {
      library = argv[i];
    } else {
      std::fputs(kVersionsUsage, stderr);
      return 2;
    }
  }
  if (!library || !*library) {
    std::fputs(kVersionsUsage, stderr);
    return 2;
  }
  int16_t worst = 0;
  bool any = false;
  if (!vxCheckVersionLines(library, reason, verbosity, printLine, &any, &worst)) {
    const char* cause = vxLoaderError();
    if (*cause) std::fprintf(stderr, "vexo versions: %s\n", cause);
    else std::fprintf(stderr, "vexo versions: %s could not be loaded\n", library);
    return 1;
  }
  if (!any) {
    std::fprintf(stderr, "vexo versions: %s lists no expected versions\n", library);
    return 1;
  }
  // Success is quiet: the summary only when the check would be reported.
  if (worst != 0 && vxIsVersionBad(verbosity, worst)) {
    std::fflush(stdout);
    std::fprintf(stderr, "vexo versions: worst result %d, reported at verbosity %d\n", worst,
                 verbosity);
  }
  return 0;
}
} // namespace vexo::tool
