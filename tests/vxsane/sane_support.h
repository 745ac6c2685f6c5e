// SANE's test backend as the only scanner: a private SANE_CONFIG_DIR naming
// it, with its test options on, set before SANE starts.
#ifndef VEXO_TESTS_VXSANE_SANE_SUPPORT_H
#define VEXO_TESTS_VXSANE_SANE_SUPPORT_H

#include <cstdlib>
#include <fstream>
#include <string>

namespace vexo::test {

inline void useSaneTestBackend(const std::string& directory) {
  std::ofstream(directory + "/dll.conf") << "test\n";
  std::ofstream(directory + "/test.conf") << "number_of_devices 2\nenable-test-options true\n";
  setenv("SANE_CONFIG_DIR", directory.c_str(), 1);
}

} // namespace vexo::test

#endif
