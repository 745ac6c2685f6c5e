// A private print service for tests: a CUPS scheduler of its own listening
// on a Unix socket in a temporary directory (no port to race for) with its
// files there too, two raw queues ("second" and the default "vexo-test",
// whose default medium is `defaultMedium` when one is given, as
// `lpadmin -o media-default=...` sets it) that keep their jobs' documents,
// and CUPS_SERVER pointing at it. The
// install step installs the scheduler: a test that needs it fails without
// it (ASSERT_SERVICE). Every wait is bounded.
#ifndef VEXO_TESTS_PRINT_SERVICE_H
#define VEXO_TESTS_PRINT_SERVICE_H

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#define ASSERT_SERVICE(service) ASSERT_TRUE((service).running()) << (service).failure()

namespace vexo::test {

// Later entries win: the constructor's loop does not stop at its first match, so where both are
// executable the one under /usr/local is started.
inline const char* const kSchedulers[] = {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"};

inline bool accepts(const std::string& socketPath) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

// Points the print service's clients at a local socket that is not there.
inline void useNoPrintService() { setenv("CUPS_SERVER", "/nonexistent/vexo-no-print-service", 1); }

template <class Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class PrintService {
 public:
  explicit PrintService(const std::string& defaultMedium = "") {
    for (const char* candidate : kSchedulers)
      if (access(candidate, X_OK) == 0 && !scheduler_) scheduler_ = candidate;
    if (!scheduler_) {
      failure_ =
          "no CUPS scheduler (cupsd, from cups-daemon) to start: run scripts/install-deps.sh";
      return;
    }
    char pattern[] = "/tmp/vexo-print-XXXXXX";
    dir_ = mkdtemp(pattern);
    for (const char* sub : {"spool", "tmp", "cache", "state"})
      std::filesystem::create_directories(dir_ + "/" + sub);
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    socket_ = dir_ + "/cups.sock";
    write("cupsd.conf",
          "Listen " + socket_ +
              "\nLogLevel warn\nBrowsing No\nWebInterface No\nPreserveJobFiles Yes\n"
              "PreserveJobHistory Yes\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
              "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    write("cups-files.conf", "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nTempDir " +
                                 dir_ + "/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ +
                                 "/state\nErrorLog " + dir_ + "/error_log\nAccessLog " + dir_ +
                                 "/access_log\nPageLog " + dir_ + "/page_log\nFileDevice Yes\n");
    std::string medium = defaultMedium.empty() ? "" : "Option media " + defaultMedium + "\n";
    write("printers.conf",
          "<DefaultPrinter vexo-test>\nDeviceURI file:///dev/null\nState Idle\n" + medium +
              "Accepting Yes\n</DefaultPrinter>\n<Printer second>\nDeviceURI file:///dev/null\n"
              "State Idle\nAccepting Yes\n</Printer>\n");
    start();
  }
  ~PrintService() {
    stop();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  PrintService(const PrintService&) = delete;
  PrintService& operator=(const PrintService&) = delete;

  bool running() const { return running_; }
  // Why the service is not running.
  const std::string& failure() const { return failure_; }
  // The document of a job as the service keeps it, once it is there.
  std::string jobDocument(int job) const {
    char name[32];
    std::snprintf(name, sizeof(name), "/spool/d%05d-001", job);
    std::string path = dir_ + name;
    waitFor([&] { return std::filesystem::exists(path); }, std::chrono::seconds(15));
    return path;
  }
  // The service stops answering (and reading) while paused.
  void pause() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  void resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);
    bool ended =
        waitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10));
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    running_ = false;
  }

 private:
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }

  // The scheduler in the foreground, answering on its socket within 30 s;
  // else the failure says why, with its error log.
  void start() {
    pid_ = fork();
    if (pid_ == 0) {
      std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
      execl(scheduler_, scheduler_, "-f", "-c", conf.c_str(), "-s", files.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    bool exited = false;
    running_ = pid_ > 0 &&
               waitFor(
                   [&] {
                     exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
                     return exited || accepts(socket_);
                   },
                   std::chrono::seconds(30)) &&
               !exited;
    if (exited) pid_ = -1;
    if (running_) return;
    std::ostringstream log;
    log << std::ifstream(dir_ + "/error_log").rdbuf();
    failure_ = std::string(scheduler_) +
               (exited ? " exited" : " did not answer on " + socket_ + " in 30 s") +
               "; its error log:\n" + log.str();
  }

  const char* scheduler_ = nullptr;
  std::string dir_;
  std::string socket_;
  std::string failure_;
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace vexo::test

#endif
