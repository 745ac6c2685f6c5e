// The tests' private print service for shell scripts: starts it, writes the
// CUPS_SERVER value that reaches it on standard output, and keeps it until
// SIGTERM or SIGINT. The service's files are beside that socket, its jobs'
// documents in spool/. Exits 1, saying why, when the service cannot start.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "printing/print_service.h"

int main() {
  vexo::test::PrintService service;
  if (!service.running()) {
    std::fprintf(stderr, "%s\n", service.failure().c_str());
    return 1;
  }
  // Blocked only now: the scheduler must not inherit the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::printf("%s\n", std::getenv("CUPS_SERVER"));
  std::fflush(stdout);
  int stop = 0;
  sigwait(&stops, &stop);
  return 0;
}
