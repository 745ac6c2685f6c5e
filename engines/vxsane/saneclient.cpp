// The engine's side of vxsane-worker. Each answer is checked before it is
// believed: its kind against the request, a text for its zero, a page's
// layout against the pixel formats a raw image holds and its pixels' size.
#include "engines/vxsane/saneclient.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <vexo/host.h>
#include <vexo/worker.h>

#include "engines/vxsane/sanewire.h"

namespace vxsane {

// Invariant: `worker` is null once the worker has ended, and then stays so.
struct Remote {
  VxWorker* worker;
  int32_t watchdogMs;
};

namespace {

// How long a worker whose connection broke is given to be reaped, so that
// the signal that killed it can be told.
constexpr int32_t kDeathGraceMs = 2000;
constexpr int32_t kMaxSide = 32767;

__attribute__((format(printf, 2, 3))) void fail(Failure& failure, const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(failure.text, sizeof failure.text, format, values);
  va_end(values);
}

// An answer's bytes, in vxAlloc's heap.
struct Answer {
  uint32_t kind = 0;
  void* data = nullptr;
  size_t size = 0;
  ~Answer() { vxFree(data); }
};

void endWorker(Remote* remote, int32_t graceMs, char* how, size_t size) {
  vxWorkerEnd(remote->worker, graceMs, how, size);
  remote->worker = nullptr;
}

// Ends a worker that broke the connection (given time to be reaped) or said
// what it should not (at once).
bool lose(Remote* remote, const char* what, Failure& failure, int32_t graceMs = 0) {
  char how[128] = "";
  endWorker(remote, graceMs, how, sizeof how);
  fail(failure, "the scanner's process %s: it %s", what, how);
  return false;
}

bool send(Remote* remote, uint32_t kind, const void* data, size_t size, Failure& failure) {
  if (!remote->worker) {
    fail(failure, "the scanner's process has ended");
    return false;
  }
  if (vxMessageSend(vxWorkerSocket(remote->worker), kind, data, size)) return true;
  return lose(remote, "is gone", failure, kDeathGraceMs);
}

// The next answer, awaited for at most the watchdog's time of silence.
bool receive(Remote* remote, Answer& answer, size_t limit, Failure& failure) {
  int got = vxMessageReceive(vxWorkerSocket(remote->worker), remote->watchdogMs, limit,
                             &answer.kind, &answer.data, &answer.size);
  if (got == VX_MESSAGE_RECEIVED) return true;
  if (got == VX_MESSAGE_GONE) return lose(remote, "is gone", failure, kDeathGraceMs);
  endWorker(remote, 0, nullptr, 0);
  fail(failure, "the scanner did not answer within %d ms: its process was stopped",
       static_cast<int>(remote->watchdogMs));
  return false;
}

// kDone, or kFailed with its reason; anything else breaks the conversation.
bool done(Remote* remote, const Answer& answer, Failure& failure) {
  if (answer.kind == wire::kDone) return true;
  if (answer.kind == wire::kFailed && answer.size > 0 &&
      static_cast<const char*>(answer.data)[answer.size - 1] == 0) {
    fail(failure, "%s", static_cast<const char*>(answer.data));
    return false;
  }
  return lose(remote, "answered out of turn", failure);
}

bool request(Remote* remote, uint32_t kind, const void* data, size_t size, Answer& answer,
             Failure& failure) {
  return send(remote, kind, data, size, failure) &&
         receive(remote, answer, wire::kMaxRequest, failure);
}

// Two texts with their zeros, as one request.
bool requestTexts(Remote* remote, uint32_t kind, const char* first, const char* second,
                  Answer& answer, Failure& failure) {
  size_t a = std::strlen(first) + 1, b = second ? std::strlen(second) + 1 : 0;
  if (a + b > wire::kMaxRequest) {
    fail(failure, "the scanner's name or option is too long");
    return false;
  }
  auto* bytes = static_cast<char*>(vxAlloc(a + b));
  if (!bytes) {
    fail(failure, "out of memory");
    return false;
  }
  std::memcpy(bytes, first, a);
  if (second) std::memcpy(bytes + a, second, b);
  bool asked = request(remote, kind, bytes, a + b, answer, failure);
  vxFree(bytes);
  return asked;
}

// The size of the pixels a page header announces; 0 when it is no
// ScannedPage's format, or a line of more than 32767 bytes.
size_t pixelBytes(const wire::PageHeader& header) {
  bool deep = header.bitsPerSample == 8 || header.bitsPerSample == 16;
  bool format = (header.samplesPerPixel == 1 && (header.bitsPerSample == 1 || deep)) ||
                (header.samplesPerPixel == 3 && deep);
  if (!format || header.width <= 0 || header.width > kMaxSide || header.height <= 0 ||
      header.height > kMaxSide)
    return 0;
  int64_t line = (int64_t{header.width} * header.bitsPerSample * header.samplesPerPixel + 7) / 8;
  if (line > kMaxSide || header.bytesPerLine < line || header.bytesPerLine > line + 64) return 0;
  size_t bytes = static_cast<size_t>(header.bytesPerLine) * static_cast<size_t>(header.height);
  return bytes <= wire::kMaxAnswer ? bytes : 0;
}

ScanResult receivePage(Remote* remote, const Answer& announced, ScannedPage& page,
                       Failure& failure) {
  wire::PageHeader header{};
  size_t bytes = 0;
  if (announced.size == sizeof header) {
    std::memcpy(&header, announced.data, sizeof header);
    bytes = pixelBytes(header);
  }
  if (bytes == 0) {
    lose(remote, "sent a page no image holds", failure);
    return ScanResult::kFailed;
  }
  Answer pixels;
  if (!receive(remote, pixels, bytes, failure)) return ScanResult::kFailed;
  if (pixels.kind != wire::kPixels || pixels.size != bytes) {
    lose(remote, "sent a page without its pixels", failure);
    return ScanResult::kFailed;
  }
  page = ScannedPage{header.width,
                     header.height,
                     header.bytesPerLine,
                     header.bitsPerSample,
                     header.samplesPerPixel,
                     header.photometric,
                     static_cast<int16_t>(std::max<int16_t>(header.resolution, 0)),
                     static_cast<uint8_t*>(pixels.data)};
  pixels.data = nullptr;
  return ScanResult::kPage;
}

}  // namespace

Remote* startRemote(const char* program, int32_t watchdogMs, Failure& failure) noexcept {
  auto* remote = static_cast<Remote*>(vxAlloc(sizeof(Remote)));
  if (!remote) {
    fail(failure, "out of memory");
    return nullptr;
  }
  const char* argv[] = {program, nullptr};
  *remote = Remote{vxWorkerStart(argv), std::max<int32_t>(watchdogMs, 1)};
  if (remote->worker) return remote;
  fail(failure, "cannot start the scanner's process %s: %s", program, std::strerror(errno));
  vxFree(remote);
  return nullptr;
}

void endRemote(Remote* remote) noexcept {
  if (!remote) return;
  if (remote->worker) endWorker(remote, remote->watchdogMs, nullptr, 0);
  vxFree(remote);
}

int remoteProcess(const Remote* remote) noexcept {
  return remote && remote->worker ? vxWorkerProcess(remote->worker) : -1;
}

int32_t remoteListDevices(Remote* remote, DeviceVisitor visit, void* context,
                          Failure& failure) noexcept {
  if (!send(remote, wire::kList, nullptr, 0, failure)) return -1;
  for (int32_t count = 0;; ++count) {
    Answer answer;
    if (!receive(remote, answer, wire::kMaxRequest, failure)) return -1;
    if (answer.kind != wire::kDevice) return done(remote, answer, failure) ? count : -1;
    const char* texts[3] = {};
    const auto* data = static_cast<const char*>(answer.data);
    size_t at = 0;
    for (const char*& text : texts) {
      const void* end = at < answer.size ? std::memchr(data + at, 0, answer.size - at) : nullptr;
      if (!end) return lose(remote, "sent a device without a name", failure), -1;
      text = data + at;
      at = static_cast<size_t>(static_cast<const char*>(end) - data) + 1;
    }
    visit(context, texts[0], texts[1], texts[2]);
  }
}

bool remoteOpen(Remote* remote, const char* name, Failure& failure) noexcept {
  Answer answer;
  return requestTexts(remote, wire::kOpen, name ? name : "", nullptr, answer, failure) &&
         done(remote, answer, failure);
}

bool remoteSetOption(Remote* remote, const char* name, const char* value,
                     Failure& failure) noexcept {
  Answer answer;
  return requestTexts(remote, wire::kSetOption, name, value, answer, failure) &&
         done(remote, answer, failure);
}

bool remoteHasFeeder(Remote* remote, bool& feeder, Failure& failure) noexcept {
  Answer answer;
  if (!request(remote, wire::kHasFeeder, nullptr, 0, answer, failure)) return false;
  if (answer.kind != wire::kDone || answer.size != 1)
    return lose(remote, "answered out of turn", failure);
  feeder = static_cast<const uint8_t*>(answer.data)[0] == 1;
  return true;
}

ScanResult remoteScanPage(Remote* remote, ScannedPage& page, Failure& failure) noexcept {
  page = ScannedPage{};
  if (!send(remote, wire::kScan, nullptr, 0, failure)) return ScanResult::kFailed;
  for (;;) {
    Answer answer;
    if (!receive(remote, answer, wire::kMaxRequest, failure)) return ScanResult::kFailed;
    if (answer.kind == wire::kAlive) continue;
    if (answer.kind == wire::kNoPaper) return ScanResult::kNoPaper;
    if (answer.kind == wire::kPage) return receivePage(remote, answer, page, failure);
    if (done(remote, answer, failure)) lose(remote, "answered out of turn", failure);
    // A device that failed is not trusted to close: its cancel may never return.
    if (remote->worker) endWorker(remote, 0, nullptr, 0);
    return ScanResult::kFailed;
  }
}

}  // namespace vxsane
