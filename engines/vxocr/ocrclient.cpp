// The engine's side of vxocr-worker. Answers are checked before they are
// believed: their kind, a text for its zero, a progress for its size.
#include "engines/vxocr/ocrclient.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <vexo/host.h>
#include <vexo/worker.h>

#include "engines/vxocr/ocrwire.h"

namespace vxocr {

// Invariant: `worker` is null once the worker has ended, and then stays so.
struct RemoteRecognizer {
  // Set to null by end() alone; send and receive use it unchecked, so callers must have made sure
  // the worker still lives.
  VxWorker* worker;
};

namespace {

// How long Tesseract may take to load a language.
constexpr int32_t kOpenMs = 60000;
// How long a worker whose connection broke is given to be reaped.
constexpr int32_t kDeathGraceMs = 2000;

// The attribute counts parameters from 1, so the compiler checks the arguments against `format`. A
// message longer than failure.text is cut short but keeps its terminating zero.
__attribute__((format(printf, 2, 3))) void fail(Failure& failure, const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(failure.text, sizeof failure.text, format, values);
  va_end(values);
}

// The monotonic clock keeps a deadline right when the system's time is changed; 12 s and 345678901
// ns give 12345.
int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Owns the received data and frees it when it goes out of scope; whoever keeps the data must null
// `data` first.
struct Answer {
  uint32_t kind = 0;
  void* data = nullptr;
  size_t size = 0;
  ~Answer() { vxFree(data); }
  // Null unless the last byte received is zero, so a caller can read the result as a C string
  // without running past `size`.
  const char* text() const {
    return size > 0 && static_cast<const char*>(data)[size - 1] == 0
               ? static_cast<const char*>(data)
               : nullptr;
  }
};

// Ends the worker; `how` receives how it ended.
void end(RemoteRecognizer* recognizer, int32_t graceMs, char* how, size_t size) {
  vxWorkerEnd(recognizer->worker, graceMs, how, size);
  recognizer->worker = nullptr;
}

// A worker that broke the connection, or answered out of turn: ended, and
// the failure says how (the memory budget is the likely cause of a crash).
void lose(RemoteRecognizer* recognizer, bool broke, const Budget& budget, Failure& failure) {
  // Starts empty so that the message below stays well formed even if nothing is written here.
  char how[128] = "";
  end(recognizer, broke ? kDeathGraceMs : 0, how, sizeof how);
  if (broke && budget.memoryMiB > 0)
    fail(failure, "recognition stopped, likely past its memory budget of %d MiB: its process %s",
         static_cast<int>(budget.memoryMiB), how);
  else
    fail(failure, "the recognition process %s: it %s", broke ? "is gone" : "answered out of turn",
         how);
}

// The next answer before `deadline` (ms, 0: none); false with the failure,
// the worker ended.
bool receive(RemoteRecognizer* recognizer, int64_t deadline, const Budget& budget, Answer& answer,
             Failure& failure) {
  // A deadline already past waits 1 ms rather than a negative time, as -1 means no limit: deadline
  // 5000 at time 5200 gives -200, clamped to 1.
  int32_t wait =
      deadline ? static_cast<int32_t>(std::clamp<int64_t>(deadline - nowMs(), 1, INT32_MAX)) : -1;
  int got = vxMessageReceive(vxWorkerSocket(recognizer->worker), wait, wire::kMaxText, &answer.kind,
                             &answer.data, &answer.size);
  if (got == VX_MESSAGE_RECEIVED) return true;
  if (got == VX_MESSAGE_GONE) {
    lose(recognizer, true, budget, failure);
    return false;
  }
  // Whatever is neither a message nor a broken connection counts as time run out, and the worker
  // gets no grace.
  end(recognizer, 0, nullptr, 0);
  if (budget.timeMs > 0)
    fail(failure, "recognition ran past its time budget of %d ms", static_cast<int>(budget.timeMs));
  else
    fail(failure, "the recognition process did not answer in time: it was stopped");
  return false;
}

bool send(RemoteRecognizer* recognizer, uint32_t kind, const void* data, size_t size,
          const Budget& budget, Failure& failure) {
  if (vxMessageSend(vxWorkerSocket(recognizer->worker), kind, data, size)) return true;
  lose(recognizer, true, budget, failure);
  return false;
}

}  // namespace

RemoteRecognizer* openRemoteRecognizer(const char* program, const char* language,
                                       Failure& failure) noexcept {
  auto* recognizer = static_cast<RemoteRecognizer*>(vxAlloc(sizeof(RemoteRecognizer)));
  if (!recognizer) {
    fail(failure, "out of memory");
    return nullptr;
  }
  const char* argv[] = {program, nullptr};
  recognizer->worker = vxWorkerStart(argv);
  if (!recognizer->worker) {
    // The reason is read from errno before vxFree, which might change it.
    fail(failure, "cannot start the recognition process %s: %s", program, std::strerror(errno));
    vxFree(recognizer);
    return nullptr;
  }
  // With no memory limit here, a worker lost while opening is not blamed on a memory budget.
  Budget none{kOpenMs, 0};
  Answer answer;
  // When either call fails, the worker is already ended and `failure` filled, so only the
  // recognizer is left to free below.
  if (send(recognizer, wire::kOpen, language, std::strlen(language) + 1, none, failure) &&
      receive(recognizer, nowMs() + kOpenMs, none, answer, failure)) {
    if (answer.kind == wire::kDone) return recognizer;
    if (answer.kind == wire::kFailed && answer.text())
      fail(failure, "%s", answer.text());
    else
      lose(recognizer, false, none, failure);
  }
  closeRemoteRecognizer(recognizer);
  return nullptr;
}

// Takes null and a spent recognizer too; the worker is ended only if that has not happened yet.
void closeRemoteRecognizer(RemoteRecognizer* recognizer) noexcept {
  if (!recognizer) return;
  if (recognizer->worker) end(recognizer, kDeathGraceMs, nullptr, 0);
  vxFree(recognizer);
}

bool remoteRecognizerLives(const RemoteRecognizer* recognizer) noexcept {
  return recognizer && recognizer->worker;
}

char* remoteRecognize(RemoteRecognizer* recognizer, const OcrImage& image, const Region* region,
                      const Budget& budget, ProgressProc progress, void* context,
                      Failure& failure) noexcept {
  if (!remoteRecognizerLives(recognizer)) {
    fail(failure, "the recognition process has ended");
    return nullptr;
  }
  // Widened before multiplying, so the product cannot overflow an int; negative sizes become 0 and
  // are refused. 20000 bytes by 15000 lines is 300000000, above kMaxPixels (268435456), and is
  // refused as well.
  size_t pixels = static_cast<size_t>(std::max(image.bytesPerLine, 0)) *
                  static_cast<size_t>(std::max(image.height, 0));
  if (!image.pixels || pixels == 0 || pixels > wire::kMaxPixels) {
    fail(failure, "an image of %dx%d pixels cannot be recognised", image.width, image.height);
    return nullptr;
  }
  // Sent as one block: the palette's bytes follow the 44-byte header without a gap, so 16 colours
  // make a message of 44 + 48 = 92 bytes.
  struct {
    wire::ImageHeader header;
    uint8_t palette[256 * 3];
  } request{};
  uint16_t paletteSize = image.palette ? std::min<uint16_t>(image.paletteSize, 256) : 0;
  request.header = {image.width,
                    image.height,
                    image.bytesPerLine,
                    image.bitsPerSample,
                    image.samplesPerPixel,
                    image.photometric,
                    image.resolution,
                    paletteSize,
                    static_cast<uint16_t>(region ? 1 : 0),
                    region ? region->left : 0,
                    region ? region->top : 0,
                    region ? region->right : 0,
                    region ? region->bottom : 0,
                    std::max(budget.memoryMiB, 0)};
  static_assert(sizeof(PaletteColor) == 3);
  if (paletteSize) std::memcpy(request.palette, image.palette, size_t{paletteSize} * 3);
  // Fixed once, before sending, so the upload counts against the budget and progress answers do
  // not extend it.
  int64_t deadline = budget.timeMs > 0 ? nowMs() + budget.timeMs : 0;
  // The worker reads the pixels while it handles kRecognize, so both messages go out, in this
  // order, before any answer is awaited.
  if (!send(recognizer, wire::kRecognize, &request, sizeof request.header + size_t{paletteSize} * 3,
            budget, failure) ||
      !send(recognizer, wire::kPixels, image.pixels, pixels, budget, failure))
    return nullptr;
  for (;;) {
    // Declared inside the loop so that each progress answer is freed before the next one is
    // received.
    Answer answer;
    if (!receive(recognizer, deadline, budget, answer, failure)) return nullptr;
    if (answer.kind == wire::kProgress && answer.size == sizeof(int32_t)) {
      int32_t percent;
      std::memcpy(&percent, answer.data, sizeof percent);
      if (progress) progress(context, std::clamp<int32_t>(percent, 0, 100));
      continue;
    }
    if (answer.kind == wire::kText && answer.text()) {
      char* text = static_cast<char*>(answer.data);
      // Keeps the destructor from freeing the text, which now belongs to the caller.
      answer.data = nullptr;
      return text;
    }
    if (answer.kind == wire::kFailed && answer.text()) {
      fail(failure, "%s", answer.text());
      // Tesseract is not trusted after a failure (it may have run out of
      // memory half way): the next recognition starts afresh.
      end(recognizer, 0, nullptr, 0);
      return nullptr;
    }
    // Also reached by a known kind with a bad payload, such as a progress that is not four bytes
    // or a text without its zero.
    lose(recognizer, false, budget, failure);
    return nullptr;
  }
}

}  // namespace vxocr
