// vxsane-worker: the scanner engine's SANE, in a process of its own. SANE
// starts here and nowhere else, so that a backend that hangs or crashes takes
// only this process with it; the engine kills it when it stops answering.
// It serves one request at a time (sanewire.h) until the engine closes the
// connection.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include <vexo/host.h>
#include <vexo/worker.h>

#include "engines/vxsane/sanescan.h"
#include "engines/vxsane/sanewire.h"

namespace {
using namespace vxsane;

struct Session {
  int connection;
  bool saneStarted;
  Failure startFailure;
  Scanner* scanner;
};

bool answer(const Session& session, uint32_t kind, const void* data = nullptr, size_t size = 0) {
  return vxMessageSend(session.connection, kind, data, size) == 1;
}

bool answerFailure(const Session& session, const Failure& failure) {
  return answer(session, wire::kFailed, failure.text, std::strlen(failure.text) + 1);
}

// The request's texts, each with its zero: false when they are not all there.
bool splitTexts(const char* data, size_t size, const char** texts, int count) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const void* end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
    if (!end) return false;
    texts[i] = data + at;
    at = static_cast<size_t>(static_cast<const char*>(end) - data) + 1;
  }
  return true;
}

bool list(Session& session) {
  Failure failure{};
  auto send = [](void* context, const char* name, const char* vendor, const char* model) {
    char record[3 * 256];
    int length = 0;
    for (const char* text : {name, vendor, model}) {
      size_t part = std::min(std::strlen(text ? text : ""), size_t{255});
      std::memcpy(record + length, text ? text : "", part);
      length += static_cast<int>(part);
      record[length++] = 0;
    }
    answer(*static_cast<Session*>(context), wire::kDevice, record, static_cast<size_t>(length));
  };
  int32_t count = listDevices(send, &session, failure);
  return count < 0 ? answerFailure(session, failure) : answer(session, wire::kDone);
}

bool scan(Session& session) {
  ScannedPage page{};
  Failure failure{};
  auto alive = [](void* context) { answer(*static_cast<Session*>(context), wire::kAlive); };
  ScanResult result = scanPage(session.scanner, page, failure, alive, &session);
  if (result == ScanResult::kNoPaper) return answer(session, wire::kNoPaper);
  if (result == ScanResult::kFailed) return answerFailure(session, failure);
  wire::PageHeader header{page.width,         page.height,          page.bytesPerLine,
                          page.bitsPerSample, page.samplesPerPixel, page.photometric,
                          page.resolution};
  bool sent = answer(session, wire::kPage, &header, sizeof header) &&
              answer(session, wire::kPixels, page.pixels,
                     static_cast<size_t>(page.bytesPerLine) * static_cast<size_t>(page.height));
  freePage(page);
  return sent;
}

bool serve(Session& session, uint32_t kind, const char* data, size_t size) {
  Failure failure{};
  if (!session.saneStarted) return answerFailure(session, session.startFailure);
  const char* texts[2] = {};
  switch (kind) {
    case wire::kList:
      return list(session);
    case wire::kOpen:
      if (!splitTexts(data, size, texts, 1)) break;
      closeScanner(session.scanner);
      session.scanner = openScanner(texts[0], failure);
      return session.scanner ? answer(session, wire::kDone) : answerFailure(session, failure);
    case wire::kSetOption:
      if (!splitTexts(data, size, texts, 2) || !session.scanner) break;
      return setOption(session.scanner, texts[0], texts[1], failure)
                 ? answer(session, wire::kDone)
                 : answerFailure(session, failure);
    case wire::kHasFeeder: {
      if (!session.scanner) break;
      uint8_t feeder = hasFeeder(session.scanner) ? 1 : 0;
      return answer(session, wire::kDone, &feeder, 1);
    }
    case wire::kScan:
      if (!session.scanner) break;
      return scan(session);
    default:
      break;
  }
  std::strcpy(failure.text, "the scanner's worker was asked something it does not know");
  return answerFailure(session, failure);
}

int serveRequest(void* session, uint32_t kind, const char* data, size_t size) {
  return serve(*static_cast<Session*>(session), kind, data, size) ? 1 : 0;
}
}  // namespace

int main() {
  Session session{vxWorkerConnection(), false, {}, nullptr};
  session.saneStarted = startSane(session.startFailure);
  vxWorkerServe(session.connection, wire::kMaxRequest, &serveRequest, &session);
  closeScanner(session.scanner);
  if (session.saneStarted) stopSane();
  // Backends leave buffers behind; the process ends without a leak report
  // of theirs (the routines are leak-checked in their own tests).
  _exit(0);
}
