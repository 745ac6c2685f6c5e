// LOGVW32.DLL for tests: records the report it is shown, deep-copied, so that
// a test that keeps the library loaded can read every field of it.
#include <cstring>

#include <vexo/version.h>

namespace {
constexpr int kMaxFiles = 16;
int calls = 0;
VxVersionReport report;
VxVersionFile files[kMaxFiles];
int fileCount = 0;  // records reached through the chain
}  // namespace

extern "C" VX_EXPORT VXWORD ShowVerControlDlg(VxVersionReport* shown) noexcept {
  ++calls;
  std::memcpy(&report, shown, sizeof report);
  fileCount = 0;
  for (const VxVersionFile* file = shown->files; file && fileCount < kMaxFiles; file = file->next)
    std::memcpy(&files[fileCount++], file, sizeof *file);
  return 1;
}

extern "C" VX_EXPORT int logvwCalls(void) noexcept { return calls; }
extern "C" VX_EXPORT const VxVersionReport* logvwReport(void) noexcept { return &report; }
extern "C" VX_EXPORT int logvwFileCount(void) noexcept { return fileCount; }
extern "C" VX_EXPORT const VxVersionFile* logvwFile(int index) noexcept {
  return index >= 0 && index < fileCount ? &files[index] : nullptr;
}
