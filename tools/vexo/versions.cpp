// vexo versions: a version check of one library, printed as the log lines a
// report of it would write.
#include <cstdio>
#include <cstring>

#include <vexo/host.h>
#include <vexo/version.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"

namespace vexo::tool {
namespace {

// Prints a line and notes that there was one.
void printLine(void* printed, const char* line) {
  *static_cast<bool*>(printed) = true;
  std::printf("%s\n", line);
}

// 0 when the option is absent or takes `text`, else the usage error.
int smallNumber(const char* option, const char* text, long max, int16_t& value) {
  long number = 0;
  if (!text) return 0;
  if (!wholeNumber(text, 0, max, number)) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "0 to %ld", max);
    return badValue(option, text, expected);
  }
  value = static_cast<int16_t>(number);
  return 0;
}
}  // namespace

int runVersions(const Arguments& arguments) {
  int16_t reason = VX_REASON_STARTUP, verbosity = VX_VERBOSITY_ALL;
  if (int status = checkOperands(arguments, {"LIBRARY"}, 1)) return status;
  const char* library = arguments.operands[0];
  if (!*library) return usageError("LIBRARY is empty");
  // A path names a file as every command's input does; a bare name is searched.
  if (std::strpbrk(library, "/\\") && !readableInput("versions", library)) return 1;
  if (int status = smallNumber("reason", arguments.value("reason"), 3, reason)) return status;
  if (int status = smallNumber("verbosity", arguments.value("verbosity"), 2, verbosity))
    return status;
  int16_t worst = 0;
  bool any = false;
  if (!vxCheckVersionLines(library, reason, verbosity, printLine, &any, &worst)) {
    const char* cause = vxLoaderError();
    if (*cause)
      complain("%s", cause);
    else
      complain("%s: cannot be loaded", library);
    return 1;
  }
  if (!any) {
    complain("%s: lists no expected versions", library);
    return 1;
  }
  // Success is quiet: the summary only when the check would be reported.
  if (worst != 0 && vxIsVersionBad(verbosity, worst)) {
    std::fflush(stdout);
    complain("worst result %d, reported at verbosity %d", worst, verbosity);
  }
  return 0;
}
}  // namespace vexo::tool
