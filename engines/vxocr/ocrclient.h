// The recognition engine's side of its worker: recognition in a vxocr-worker
// process, within a budget of time (the worker is killed when it is spent)
// and of memory (what the recognition may add to the worker's address
// space). A worker past its budget, one that died or one whose recognition
// failed is ended and the failure says why; the recognizer is then spent,
// and a new one is opened.
#ifndef VEXO_ENGINES_VXOCR_OCRCLIENT_H
#define VEXO_ENGINES_VXOCR_OCRCLIENT_H

#include <cstdint>

#include "engines/vxocr/tessocr.h"

namespace vxocr {

// 0 for no limit.
struct Budget {
  int32_t timeMs;
  int32_t memoryMiB;
};

struct RemoteRecognizer;

// Starts the worker `program` with Tesseract's `language`; null with the
// reason when either cannot start.
RemoteRecognizer* openRemoteRecognizer(const char* program, const char* language,
                                       Failure& failure) noexcept;
void closeRemoteRecognizer(RemoteRecognizer* recognizer) noexcept;
// False once its worker has ended.
bool remoteRecognizerLives(const RemoteRecognizer* recognizer) noexcept;

// recognize (tessocr.h) in the worker, within `budget`.
char* remoteRecognize(RemoteRecognizer* recognizer, const OcrImage& image, const Region* region,
                      const Budget& budget, ProgressProc progress, void* context,
                      Failure& failure) noexcept;

}  // namespace vxocr

#endif
