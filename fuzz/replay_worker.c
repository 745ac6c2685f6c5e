/* A worker that says what a file holds, for the worker-answer fuzz target:
 * the bytes of the file VEXO_REPLAY_ANSWERS go to the host over the
 * connection, whose sending side is then shut (the host reads them, then the
 * end), and what the host sends is read and dropped until it closes, so that
 * its requests never meet a closed socket. */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

int main(void) {
  enum { kConnection = 3 };
  const char* path = getenv("VEXO_REPLAY_ANSWERS");
  int file = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  char buffer[65536];
  ssize_t got;
  while (file >= 0 && (got = read(file, buffer, sizeof buffer)) > 0)
    for (ssize_t at = 0; at < got;) {
      ssize_t sent = write(kConnection, buffer + at, (size_t)(got - at));
      if (sent <= 0) return 1;
      at += sent;
    }
  shutdown(kConnection, SHUT_WR);
  while (read(kConnection, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
