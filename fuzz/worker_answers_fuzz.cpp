// Whatever a worker may say, through the scanner and recognition engines'
// sides of their workers: the first byte picks the exchange, and a worker
// that replays the rest answers it (fuzz/replay_worker.c). Every answer the
// clients take must hold what they promise; everything else ends the worker.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vexo/globalmem.h>
#include <vexo/host.h>
#include <vexo/worker.h>

#include "engines/vxocr/ocrclient.h"
#include "engines/vxsane/saneclient.h"

namespace {

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and a broken
// promise ends the process where the fuzzer can see it.
void check(bool condition) {
  if (!condition) std::abort();
}

// Reads every byte of a text, so that one without its end is seen.
void touch(const char* text) { check(text && std::strlen(text) < (size_t{1} << 20)); }

// The lookup runs once, on the first call, and its result is kept. The path is static, so the
// returned pointer stays valid for later inputs.
const char* replayer() {
  static char path[4096];
  static bool found = vxWorkerProgram(reinterpret_cast<const void*>(&vxGlobalAlloc),
                                      "replay-worker", path, sizeof path) == 1;
  return found ? path : nullptr;
}

void onDevice(void*, const char* name, const char* vendor, const char* model) {
  touch(name);
  touch(vendor);
  touch(model);
}

void scanner(const char* program, uint8_t exchange) {
  vxsane::Failure failure{};
  vxsane::Remote* remote = vxsane::startRemote(program, 2000, failure);
  if (!remote) return;
  if (exchange == 0) {
    vxsane::remoteListDevices(remote, &onDevice, nullptr, failure);
  } else if (exchange == 1) {
    bool feeder = false;
    // The chain stops at the first refusal, so an option is set only on an opened device and the
    // feeder is asked about only after that.
    if (vxsane::remoteOpen(remote, "test", failure) &&
        vxsane::remoteSetOption(remote, "mode", "Color", failure))
      vxsane::remoteHasFeeder(remote, feeder, failure);
  } else {
    // Three sheets at most, so answers that keep yielding pages cannot hold one input for ever.
    for (int sheet = 0; sheet < 3; ++sheet) {
      vxsane::ScannedPage page{};
      if (vxsane::remoteScanPage(remote, page, failure) != vxsane::ScanResult::kPage) break;
      check(page.pixels && page.width > 0 && page.height > 0 && page.bytesPerLine > 0);
      // With 100 bytes per line and 3 lines, last is 299. Reading both ends of the buffer is what
      // matters here: memory shorter than the sizes claim shows up under a sanitizer.
      size_t last = static_cast<size_t>(page.bytesPerLine) * static_cast<size_t>(page.height) - 1;
      check(page.pixels[0] + page.pixels[last] >= 0);
      vxsane::freePage(page);
    }
  }
  touch(failure.text);
  vxsane::endRemote(remote);
}

void onProgress(void*, int percent) { check(percent >= 0 && percent <= 100); }

void recognizer(const char* program) {
  vxocr::Failure failure{};
  vxocr::RemoteRecognizer* remote = vxocr::openRemoteRecognizer(program, "eng", failure);
  if (remote) {
    uint8_t pixels[8 * 8] = {};
    vxocr::OcrImage image{8, 8, 8, 8, 1, 1, 300, 0, nullptr, pixels};
    char* text = vxocr::remoteRecognize(remote, image, nullptr, vxocr::Budget{2000, 0}, &onProgress,
                                        nullptr, failure);
    if (text) touch(text);
    vxFree(text);
    vxocr::closeRemoteRecognizer(remote);
  }
  // Read whether or not opening succeeded, so the text must be terminated in both cases.
  touch(failure.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* program = replayer();
  check(program != nullptr);
  if (size == 0) return 0;
  // Runs once per process: the name and the environment variable are set before the first worker
  // starts, and later inputs rewrite the same file.
  static std::string answers = [] {
    char name[] = "/tmp/vexo-answers-XXXXXX";
    int file = mkstemp(name);
    check(file >= 0);
    close(file);
    setenv("VEXO_REPLAY_ANSWERS", name, 1);
    return std::string(name);
  }();
  // Opening with "wb" empties the file, so a short input keeps nothing of a longer one before it.
  std::FILE* file = std::fopen(answers.c_str(), "wb");
  check(file != nullptr);
  check(std::fwrite(data + 1, 1, size - 1, file) == size - 1);
  std::fclose(file);
  uint8_t exchange = data[0] % 4;
  if (exchange == 3)
    recognizer(program);
  else
    scanner(program, exchange);
  return 0;
}
