// A private print service for tests: a CUPS scheduler of its own on a free
// loopback port, with its files in a temporary directory, two raw queues
// ("second" and the default "vexo-test") that keep their jobs' documents,
// and CUPS_SERVER pointing at it. Every wait is bounded.
#ifndef VEXO_TESTS_PRINT_SERVICE_H
#define VEXO_TESTS_PRINT_SERVICE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vexo::test {

// Later entries win: the constructor's loop does not stop at its first match, so where both are
// executable the one under /usr/local is started.
inline const char* const kSchedulers[] = {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"};

// A loopback port nobody listens on right now.
inline int freePort() {
  // Binding with sin_port left at 0 has the kernel pick a free port, and getsockname reads the
  // choice back. Closing the socket gives the port up again, so the number is no reservation.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

inline bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

// Points the print service's clients at a port where nothing answers.
inline void useNoPrintService() {
  setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(freePort())).c_str(), 1);
}

// The condition is tested before the clock, so it runs at least once even with a zero limit. The
// limit is checked between calls and cannot interrupt a `done` that blocks.
template <class Predicate> bool waitFor(Predicate done, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Construction starts the scheduler and waits for it; destruction ends it and deletes its files. A
// scheduler that is missing or does not answer shows as running() == false, so check that first.
// CUPS_SERVER is process-wide and stays set afterwards, which leaves later CUPS calls pointing at
// a port that was given up.
class PrintService {
 public:
  PrintService() {
    const char* scheduler = nullptr;
    for (const char* candidate : kSchedulers)
      if (access(candidate, X_OK) == 0) scheduler = candidate;
    // Here dir_ is still empty and pid_ is -1, so stop() and the destructor have nothing to do,
    // and CUPS_SERVER keeps its value.
    if (!scheduler) return;
    char pattern[] = "/tmp/vexo-print-XXXXXX";
    dir_ = mkdtemp(pattern);
    for (const char* sub : {"spool", "tmp", "cache", "state"})
      std::filesystem::create_directories(dir_ + "/" + sub);
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    port_ = freePort();
    // PreserveJobFiles keeps a document in the spool after its job is done; jobDocument() depends
    // on it.
    write("cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                            "\nLogLevel warn\nBrowsing No\nWebInterface No\nPreserveJobFiles Yes\n"
                            "PreserveJobHistory Yes\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                            "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    // FileDevice lets the queues below use file: URIs; their output goes to /dev/null.
    write("cups-files.conf", "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                                 "/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ + "/state\nErrorLog " +
                                 dir_ + "/error_log\nAccessLog " + dir_ + "/access_log\nPageLog " + dir_ +
                                 "/page_log\nFileDevice Yes\n");
    write("printers.conf", "<DefaultPrinter vexo-test>\nDeviceURI file:///dev/null\nState Idle\n"
                           "Accepting Yes\n</DefaultPrinter>\n<Printer second>\nDeviceURI file:///dev/null\n"
                           "State Idle\nAccepting Yes\n</Printer>\n");
    pid_ = fork();
    if (pid_ == 0) {
      std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
      // With -f the scheduler stays in the foreground, so pid_ remains the process that stop()
      // signals and reaps.
      execl(scheduler, scheduler, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
      // _exit skips the exit handlers and buffered output the child inherited from the test
      // process. The parent notices a failed exec when its 15 second wait runs out.
      _exit(127);
    }
    setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    running_ = pid_ > 0 && waitFor([&] { return accepts(port_); }, std::chrono::seconds(15));
  }
  ~PrintService() {
    // The scheduler has to end before its directory goes, or it could still write there during the
    // removal.
    stop();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  PrintService(const PrintService&) = delete;
  PrintService& operator=(const PrintService&) = delete;

  bool running() const { return running_; }
  // The document of a job as the service keeps it, once it is there.
  std::string jobDocument(int job) const {
    char name[32];
    // Job 1 gives /spool/d00001-001. The path is returned even when the wait times out, and
    // decode() turns a file it cannot open into an empty page.
    std::snprintf(name, sizeof(name), "/spool/d%05d-001", job);
    std::string path = dir_ + name;
    waitFor([&] { return std::filesystem::exists(path); }, std::chrono::seconds(15));
    return path;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // waitpid both tests for the end and reaps the child, so no zombie is left behind.
    bool ended = waitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10));
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // Makes a second call harmless: the destructor calls stop() again after a test has done so.
    pid_ = -1;
    running_ = false;
  }

 private:
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // scheduler is forked to read it.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool running_ = false;
};

} // namespace vexo::test

#endif
