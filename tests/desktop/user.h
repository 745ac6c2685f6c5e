// A user at a private X display, for tests of the desktop host: xdotool,
// xclip and ImageMagick run on a thread of their own while the test waits
// in a dialog or runs the desktop's events. Every wait is bounded.
#ifndef VEXO_TESTS_DESKTOP_USER_H
#define VEXO_TESTS_DESKTOP_USER_H

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace vexo::test {

// The command's standard output, trailing newlines dropped.
inline std::string shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The id of the shown window of that exact name, once it is there ("" when
// it did not come within 10 seconds).
inline std::string windowNamed(const std::string& name) {
  return shell("timeout 10 xdotool search --sync --onlyvisible --name '^" + name +
               "$' 2>/dev/null | head -n1");
}

// A click at (x, y) of the window.
inline void clickAt(const std::string& window, int x, int y) {
  shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1 && sleep 0.15");
}

// A picture of the window, kept for people to look at.
inline void screenshot(const std::string& window, const std::string& name) {
  shell("sleep 0.3; import -window " + window + " '" + std::string(VEXO_SCREENSHOTS) + "/" + name +
        ".png'");
}

class User {
 public:
  explicit User(std::function<void()> acts) : thread_(std::move(acts)) {}
  ~User() { thread_.join(); }
  User(const User&) = delete;
  User& operator=(const User&) = delete;

 private:
  std::thread thread_;
};

}  // namespace vexo::test

#endif
