// Workers: helper processes over a socket pair. A message is a header of two
// 32-bit words (kind, size) and its bytes; each side reads a header before
// it trusts a size, and never allocates past the reader's limit.
#include <vexo/host.h>
#include <vexo/worker.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

extern char** environ;

// Made by vxWorkerStart and given up to vxWorkerEnd, which closes the socket, reaps the process
// and frees the record.
struct VxWorker {
  int socket;  // the host's end, close-on-exec
  pid_t process;
};

namespace {

// The descriptor number both sides agree on: vxWorkerStart places the socket here and
// vxWorkerConnection answers it.
constexpr int kWorkerEnd = 3;
constexpr int kPrivateDescriptors = 10;  // where the child's end waits, clear of 0 to 3

// Monotonic, so setting the system clock does not move a deadline.
int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Reads `size` bytes, allowing `timeoutMs` of silence between pieces.
int readAll(int socket, void* into, size_t size, int32_t timeoutMs) {
  auto* bytes = static_cast<uint8_t*>(into);
  while (size > 0) {
    pollfd ready{socket, POLLIN, 0};
    // The full wait starts again for each piece: with a limit of 1000 ms, pieces 900 ms apart are
    // all accepted.
    int polled = poll(&ready, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return VX_MESSAGE_TIMEOUT;
    if (polled < 0) return VX_MESSAGE_GONE;
    ssize_t got = recv(socket, bytes, size, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed its end; closing partway through a message counts as gone too.
    if (got <= 0) return VX_MESSAGE_GONE;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return VX_MESSAGE_RECEIVED;
}

bool sendAll(int socket, const void* from, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(from);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by default
    // end the process. One send may take only part of the bytes, hence the loop.
    ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

void describe(int status, bool stopped, char* how, size_t size) {
  if (!how || size == 0) return;
  // Tested first, because after our own SIGKILL the status would read as killed by a signal.
  if (stopped)
    std::snprintf(how, size, "was stopped");
  else if (WIFSIGNALED(status))
    std::snprintf(how, size, "was killed by signal %d (%s)", WTERMSIG(status),
                  strsignal(WTERMSIG(status)));
  else
    std::snprintf(how, size, "ended with status %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Waits up to `graceMs` for the worker to end by itself; true with its status.
bool endedWithin(pid_t process, int32_t graceMs, int& status) {
  int64_t deadline = nowMs() + graceMs;
  for (;;) {
    pid_t reaped = waitpid(process, &status, WNOHANG);
    if (reaped == process) return true;
    // No status can be had then, so 0 is reported and `describe` says "ended with status 0".
    if (reaped < 0 && errno != EINTR) return status = 0, true;  // reaped by someone else
    // Checked after waitpid, so a grace of 0 still notices a worker that has already ended.
    if (nowMs() >= deadline) return false;
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

VX_API VxWorker* vxWorkerStart(const char* const* argv) noexcept {
  if (!argv || !argv[0]) return errno = EINVAL, nullptr;
  auto* worker = static_cast<VxWorker*>(vxAlloc(sizeof(VxWorker)));
  if (!worker) return errno = ENOMEM, nullptr;
  int ends[2];
  // Close-on-exec keeps both ends out of other programs the host starts; a stray copy of the
  // worker's end would hide its death from the host.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    vxFree(worker);
    return nullptr;
  }
  // dup2 onto a descriptor it already has would leave close-on-exec set.
  int childEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, kPrivateDescriptors);
  close(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The file actions run in the child in this order. Input is empty, and standard output joins
  // standard error, so the worker's prints stay out of the host's output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  // The copy made by dup2 lacks close-on-exec and survives into the worker, while `childEnd`
  // itself closes at exec.
  posix_spawn_file_actions_adddup2(&actions, childEnd, kWorkerEnd);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec and the blocked mask is inherited, so both are reset
  // for the worker.
  for (int caught : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, caught);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t process = -1;
  int spawned = childEnd < 0 ? errno
                             : posix_spawn(&process, argv[0], &actions, &attributes,
                                           const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the host held this copy, reading its own end would not report the end of the stream when
  // the worker dies.
  if (childEnd >= 0) close(childEnd);
  if (spawned != 0) {
    close(ends[0]);
    vxFree(worker);
    // posix_spawn returns its error instead of setting errno, so it is put there for the caller,
    // after the cleanup.
    errno = spawned;
    return nullptr;
  }
  *worker = VxWorker{ends[0], process};
  return worker;
}

// Lent, not given: vxWorkerEnd closes it.
VX_API int vxWorkerSocket(const VxWorker* worker) noexcept { return worker ? worker->socket : -1; }

VX_API int vxWorkerProcess(const VxWorker* worker) noexcept {
  return worker ? worker->process : -1;
}

VX_API void vxWorkerEnd(VxWorker* worker, int32_t graceMs, char* how, size_t size) noexcept {
  if (!worker) return;
  // Closing first is the request to end: a worker in vxWorkerServe finds the stream closed and
  // returns from its loop.
  close(worker->socket);
  int status = 0;
  bool ended = endedWithin(worker->process, graceMs > 0 ? graceMs : 0, status);
  if (!ended) {
    kill(worker->process, SIGKILL);
    // SIGKILL cannot be caught, so this wait is for the kernel to finish; it also reaps the
    // process, leaving no zombie.
    while (waitpid(worker->process, &status, 0) < 0 && errno == EINTR) {
    }
  }
  describe(status, !ended, how, size);
  vxFree(worker);
}

VX_API int vxWorkerProgram(const void* address, const char* name, char* path,
                           size_t size) noexcept {
  // Finds the module that contains `address` and looks beside it: for /opt/app/lib/a.so and the
  // name "w" the path is /opt/app/lib/vexo/w.
  Dl_info info{};
  if (!address || !name || !dladdr(address, &info) || !info.dli_fname) return 0;
  const char* slash = std::strrchr(info.dli_fname, '/');
  int length = slash ? std::snprintf(path, size, "%.*s/vexo/%s",
                                     static_cast<int>(slash - info.dli_fname), info.dli_fname, name)
                     : std::snprintf(path, size, "vexo/%s", name);
  // snprintf answers the length it wanted, so a length equal to `size` already means a cut path,
  // which fails.
  return length > 0 && static_cast<size_t>(length) < size;
}

VX_API int vxWorkerConnection(void) noexcept {
  // Called in the worker: the kernel kills it when its parent goes. Linux ties this to the thread
  // that spawned it, so that thread should outlive the worker.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  return kWorkerEnd;
}

VX_API int vxMessageSend(int socket, uint32_t kind, const void* data, size_t size) noexcept {
  // The header carries the size in 32 bits. Null data is accepted for an empty message, since
  // `sendAll` then reads nothing.
  if (size > UINT32_MAX || (size > 0 && !data)) return 0;
  uint32_t header[2] = {kind, static_cast<uint32_t>(size)};
  // Header and bytes go out separately, so threads sharing a socket must take turns or their
  // messages would mix.
  return sendAll(socket, header, sizeof header) && sendAll(socket, data, size);
}

VX_API int vxMessageReceive(int socket, int32_t timeoutMs, size_t limit, uint32_t* kind,
                            void** data, size_t* size) noexcept {
  *data = nullptr;
  *size = 0;
  uint32_t header[2];
  int got = readAll(socket, header, sizeof header, timeoutMs);
  if (got != VX_MESSAGE_RECEIVED) return got;
  // Refused before allocating. The bytes stay unread, so the stream no longer stands at a header
  // and must not be read for another message.
  if (header[1] > limit) return VX_MESSAGE_GONE;
  // An empty message is still received: `data` is null and `size` 0. Otherwise the caller owns the
  // block and releases it with vxFree.
  void* bytes = header[1] > 0 ? vxAlloc(header[1]) : nullptr;
  if (header[1] > 0 && !bytes) return VX_MESSAGE_GONE;
  got = readAll(socket, bytes, header[1], timeoutMs);
  if (got != VX_MESSAGE_RECEIVED) {
    vxFree(bytes);
    return got;
  }
  *kind = header[0];
  *data = bytes;
  *size = header[1];
  return VX_MESSAGE_RECEIVED;
}

VX_API void vxWorkerServe(int socket, size_t limit, VxWorkerRequest serve, void* context) noexcept {
  for (;;) {
    uint32_t kind = 0;
    void* data = nullptr;
    size_t size = 0;
    // Waits without limit; the loop ends when the host closes its end or a message breaks the
    // limit.
    if (vxMessageReceive(socket, -1, limit, &kind, &data, &size) != VX_MESSAGE_RECEIVED) return;
    // The data is freed right after the call, so `serve` must copy what it keeps. Answering 0 ends
    // the loop.
    int served = serve(context, kind, static_cast<const char*>(data), size);
    vxFree(data);
    if (!served) return;
  }
}
