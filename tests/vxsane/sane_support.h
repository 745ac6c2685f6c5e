// SANE's test backend as the only scanner: a private SANE_CONFIG_DIR naming
// it, with its test options on, set before SANE starts.
#ifndef VEXO_TESTS_VXSANE_SANE_SUPPORT_H
#define VEXO_TESTS_VXSANE_SANE_SUPPORT_H

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vexo::test {

// SANE's test backend leaves its reader's buffers behind when a scan ends.
// SANE unloads the backend (and the engine SANE) before the sanitizer's leak
// report, which could then not name them: they stay loaded, so that the
// report names them and the suppressions below match.
inline void keepSaneLoaded() {
  dlopen("libsane.so.1", RTLD_NOW | RTLD_NODELETE);
  for (const char* directory : {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/sane"}) {
    std::string backend = std::string(directory) + "/libsane-test.so.1";
    if (dlopen(backend.c_str(), RTLD_NOW | RTLD_NODELETE)) break;
  }
}

inline void useSaneTestBackend(const std::string& directory) {
  keepSaneLoaded();
  std::ofstream(directory + "/dll.conf") << "test\n";
  std::ofstream(directory + "/test.conf") << "number_of_devices 2\nenable-test-options true\n";
  setenv("SANE_CONFIG_DIR", directory.c_str(), 1);
}

// The processes this one started and has not reaped (its workers).
inline std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/children");
      for (pid_t child; in >> child;) children.push_back(child);
    }
    closedir(tasks);
  }
  return children;
}

}  // namespace vexo::test

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsane-test.so\nleak:libsane.so\n";
}

#endif
