// vxocr-worker: the recognition engine's Tesseract, in a process of its own,
// so that a recognition past its budget (or one that crashes) costs only this
// process: the engine kills it when its time is up, and the address space a
// recognition may add is limited (RLIMIT_AS) to its memory budget.
#include <leptonica/allheaders.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <vexo/host.h>
#include <vexo/worker.h>

#include "engines/vxocr/ocrwire.h"
#include "engines/vxocr/tessocr.h"

namespace {
using namespace vxocr;

struct Session {
  int connection;
  Recognizer* recognizer;
};

bool answer(const Session& session, uint32_t kind, const void* data = nullptr, size_t size = 0) {
  return vxMessageSend(session.connection, kind, data, size) == 1;
}

bool answerFailure(const Session& session, const char* text) {
  return answer(session, wire::kFailed, text, std::strlen(text) + 1);
}

// The address space the process holds now, in bytes; 0 when unknown.
rlim_t addressSpace() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Limits what the address space may grow by from now on (0: no limit, as it
// was): allocations past it fail.
void limitGrowth(int32_t budgetMiB) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  rlim_t now = addressSpace();
  limit.rlim_cur =
      budgetMiB > 0 && now > 0 ? now + (static_cast<rlim_t>(budgetMiB) << 20) : limit.rlim_max;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
    limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_AS, &limit);
}

bool open(Session& session, const char* data, size_t size) {
  if (size == 0 || data[size - 1] != 0) return answerFailure(session, "no language was named");
  closeRecognizer(session.recognizer);
  Failure failure{};
  session.recognizer = openRecognizer(data, failure);
  return session.recognizer ? answer(session, wire::kDone) : answerFailure(session, failure.text);
}

bool recognizeImage(Session& session, const char* data, size_t size) {
  wire::ImageHeader header{};
  if (size < sizeof header) return answerFailure(session, "the image came without its layout");
  std::memcpy(&header, data, sizeof header);
  size_t paletteBytes = size_t{header.paletteSize} * 3;
  if (size != sizeof header + paletteBytes || header.bytesPerLine <= 0 || header.height <= 0)
    return answerFailure(session, "the image came without its layout");
  size_t expected = static_cast<size_t>(header.bytesPerLine) * static_cast<size_t>(header.height);
  uint32_t kind = 0;
  void* pixels = nullptr;
  size_t got = 0;
  if (expected > wire::kMaxPixels || vxMessageReceive(session.connection, -1, expected, &kind,
                                                      &pixels, &got) != VX_MESSAGE_RECEIVED)
    return false;
  PaletteColor palette[256];
  std::memcpy(palette, data + sizeof header, std::min(paletteBytes, sizeof palette));
  OcrImage image{header.width,
                 header.height,
                 header.bytesPerLine,
                 header.bitsPerSample,
                 header.samplesPerPixel,
                 header.photometric,
                 header.resolution,
                 static_cast<uint16_t>(std::min<size_t>(header.paletteSize, 256)),
                 header.paletteSize ? palette : nullptr,
                 static_cast<const uint8_t*>(pixels)};
  Region region{header.left, header.top, header.right, header.bottom};
  auto progress = [](void* context, int percent) {
    auto value = static_cast<int32_t>(percent);
    answer(*static_cast<Session*>(context), wire::kProgress, &value, sizeof value);
  };
  Failure failure{};
  char* text = nullptr;
  if (kind == wire::kPixels && got == expected) {
    limitGrowth(header.memoryBudgetMiB);
    text = recognize(session.recognizer, image, header.hasRegion ? &region : nullptr, progress,
                     &session, failure);
    limitGrowth(0);
  } else {
    std::snprintf(failure.text, sizeof failure.text, "the image came without its pixels");
  }
  vxFree(pixels);
  if (!text && header.memoryBudgetMiB > 0 && std::strcmp(failure.text, "out of memory") == 0)
    std::snprintf(failure.text, sizeof failure.text,
                  "recognition needs more than its memory budget of %d MiB",
                  static_cast<int>(header.memoryBudgetMiB));
  bool sent = text ? answer(session, wire::kText, text, std::strlen(text) + 1)
                   : answerFailure(session, failure.text);
  vxFree(text);
  return sent;
}

int serveRequest(void* context, uint32_t kind, const char* data, size_t size) {
  Session& session = *static_cast<Session*>(context);
  bool served =
      kind == wire::kOpen ? open(session, data, size)
      : kind == wire::kRecognize && session.recognizer
          ? recognizeImage(session, data, size)
          : answerFailure(session, "the recognition worker was asked something it does not know");
  return served ? 1 : 0;
}
}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXOCR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VXOCR_ADDRESS_SANITIZER)
// Under AddressSanitizer an allocation past the memory budget must fail as
// it does in a plain build (null, reported as the budget), not stop the
// worker in the sanitizer's own allocator; and a recognizer that then
// crashes must die as in a plain build: the sanitizer's report of it would
// need memory past the budget and wait for ever.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:handle_segv=0:handle_sigbus=0:handle_abort=0";
}
#endif

int main() {
  // One arena: threads of their own would each reserve address space the
  // memory budget would count.
  mallopt(M_ARENA_MAX, 1);
  // Leptonica's messages (a failed allocation past the budget among them)
  // are not the user's to read: the failure is reported.
  setMsgSeverity(L_SEVERITY_NONE);
  Session session{vxWorkerConnection(), nullptr};
  vxWorkerServe(session.connection, wire::kMaxRequest, &serveRequest, &session);
  closeRecognizer(session.recognizer);
  return 0;
}
