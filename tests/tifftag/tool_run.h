// The vexo tool and libtiff's tools run by the shell in a test's directory,
// with what they printed.
#ifndef VEXO_TESTS_TIFFTAG_TOOL_RUN_H
#define VEXO_TESTS_TIFFTAG_TOOL_RUN_H

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vexo::test {

struct ToolRun {
  int status;
  std::string out;
  std::string errors;
};

inline std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

inline std::string contents(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command in `where`; its status and what it printed.
inline ToolRun run(const std::string& where, const std::string& command) {
  std::string out = where + "/stdout.txt", errors = where + "/stderr.txt";
  int status = std::system(("cd " + shellQuoted(where) + " && " + command + " >" +
                            shellQuoted(out) + " 2>" + shellQuoted(errors))
                               .c_str());
  return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(out), contents(errors)};
}

inline std::string vexoTagsCommand(const std::string& arguments) {
  return shellQuoted(VEXO_TOOL) + " tags " + arguments;
}

inline ToolRun vexoTags(const std::string& where, const std::string& arguments) {
  return run(where, vexoTagsCommand(arguments));
}

}  // namespace vexo::test

#endif
