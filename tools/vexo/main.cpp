// vexo: the command-line container and toolbox.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vexo/kernel.h>

#include "tools/vexo/cli.h"
#include "tools/vexo/commands.h"

namespace {
bool isHelp(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// What went to standard output must have got there: a full disk or a closed
// pipe is a failure, not a quiet success.
int finished(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vexo: cannot write the output: %s\n", std::strerror(errno));
    return status ? status : 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexo::tool;
  if (argc < 2) {
    printSummary(stderr);
    return 2;
  }
  if (isHelp(argv[1])) {
    printSummary(stdout);
    return finished(0);
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("vexo %s\n", VEXO_VERSION);
    return finished(0);
  }
  const Command* command = findCommand(argv[1]);
  if (!command) {
    if (argv[1][0] == '-') return usageError("unknown option '%s'", argv[1]);
    std::fprintf(stderr, "vexo: unknown command '%s' (vexo --help lists them)\n", argv[1]);
    return 2;
  }
  setRunningCommand(command->name);
  Arguments arguments;
  int parsed = parseArguments(*command, argc - 1, argv + 1, arguments);
  if (parsed >= 0) return finished(parsed);
  return finished(command->run(arguments));
}
