// Shared support of the version tests: the kernel started in a private
// directory with the test libraries on the search path, settings written
// through "VEXO.INI", and the test libraries by their paths.
#ifndef VEXO_TESTS_VERSION_FIXTURE_H
#define VEXO_TESTS_VERSION_FIXTURE_H

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <vexo/version.h>

#include "support/kernel_fixture.h"

namespace vexo::test {

struct IniValue {
  std::string section, key, value;
};

// Writes "VEXO.INI" in the Windows directory with these values, each section
// once (in the spelling it first has).
inline void writeIni(const TempDir& dir, const std::vector<IniValue>& values) {
  std::vector<std::pair<std::string, std::string>> sections;  // name, its lines
  for (const IniValue& v : values) {
    auto same = [&](const auto& s) { return strcasecmp(s.first.c_str(), v.section.c_str()) == 0; };
    auto at = std::find_if(sections.begin(), sections.end(), same);
    if (at == sections.end()) at = sections.insert(sections.end(), {v.section, ""});
    at->second += v.key + "=" + v.value + "\n";
  }
  std::ofstream ini(dir.windows() + "/VEXO.INI");
  for (const auto& [name, body] : sections) ini << "[" << name << "]\n" << body;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A test library of VERSION_LIBRARY_DIR ("libNAME.so"), held while the
// object lives.
class Library {
 public:
  explicit Library(const std::string& name, const char* dir = VERSION_LIBRARY_DIR)
      : path_(std::string(dir) + "/lib" + name + ".so"),
        handle_(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  void* handle() const { return handle_; }
  const std::string& path() const { return path_; }
  template <class F>
  F symbol(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }

 private:
  std::string path_;
  void* handle_;
};

inline bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

class VersionTest : public KernelTest {
 protected:
  void SetUp() override {
    setenv("VEXO_LIBRARY_PATH", VERSION_LIBRARY_DIR ":" VERSION_LIBRARY_DIR "/display", 1);
    KernelTest::SetUp();
  }
  void TearDown() override {
    KernelTest::TearDown();
    unsetenv("VEXO_LIBRARY_PATH");
  }
  // Imports these settings as start-up would.
  void settings(const std::vector<IniValue>& values) {
    writeIni(dir, values);
    ASSERT_EQ(vxVersionControlInit(), 1);
  }
};

}  // namespace vexo::test

#endif
