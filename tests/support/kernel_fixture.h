// Shared test support: a kernel started per test in a private directory, and
// a host handler that records message boxes instead of showing them.
#ifndef VEXO_TESTS_KERNEL_FIXTURE_H
#define VEXO_TESTS_KERNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/host.h>
#include <vexo/kernel.h>

namespace vexo::test {

struct Box {
  std::string text;
  std::string caption;
  unsigned int style;
};

// Records every message box and answers its default button.
class BoxRecorder {
 public:
  BoxRecorder() { vxHostSetMessageBoxHandler(&record, this); }
  ~BoxRecorder() { vxHostSetMessageBoxHandler(nullptr, nullptr); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<Box> boxes;
  bool contains(const std::string& text) const {
    for (const Box& box : boxes)
      if (box.text.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static int record(void* context, void*, const char* text, const char* caption,
                    unsigned int style) {
    static_cast<BoxRecorder*>(context)->boxes.push_back({text, caption, style});
    return vxHostDefaultAnswer(style);
  }
};

// A fresh directory per test, used as the Windows directory and drive root.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vexo-test-XXXXXX";
    path_ = mkdtemp(pattern);
    setenv("VEXO_WINDIR", (path_ + "/windows").c_str(), 1);
    setenv("VEXO_DRIVE_ROOT", (path_ + "/drive").c_str(), 1);
    setenv("VEXO_REGISTRY", (path_ + "/windows/registry.db").c_str(), 1);
    std::filesystem::create_directories(path_ + "/windows");
    std::filesystem::create_directories(path_ + "/drive");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string windows() const { return path_ + "/windows"; }
  std::string drive() const { return path_ + "/drive"; }

 private:
  std::string path_;
};

// The message number of the error in a slot (0 when empty).
inline VXWORD codeOf(ObjectRecord* error) {
  return error ? vxSendMeth(nullptr, error, "getCode") : 0;
}

// Deletes the error (and the older errors stacked under it) held in a slot.
inline void clearErrors(ObjectRecord*& slot) { vx::discardErrors(slot); }

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { vxInitialize(); }
  void TearDown() override {
    clearErrors(error);
    vxTerminate();
  }

  ObjectRecord* error = nullptr;  // the error slot tests pass

  TempDir dir;
  BoxRecorder boxes;
};

}  // namespace vexo::test

#endif
