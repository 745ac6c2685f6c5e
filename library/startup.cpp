// Start-up and shutdown of the kernel library: each subsystem's steps, in the
// order they depend on one another. The kernel below knows none of them.
#include <cstring>

#include <vexo/classlocation.h>
#include <vexo/kernel.h>
#include <vexo/match.h>
#include <vexo/plr.h>
#include <vexo/version.h>

#include "platform/platform.h"

namespace {
uint32_t useCount = 0;

// Settings put into "VEXO.INI" reach the registry at start-up; the file is
// removed afterwards.
void removeInitializationFile() noexcept {
  namespace pf = vexo::platform;
  char path[1024 + 16];
  pf::DWORD length = pf::GetWindowsDirectoryA(path, 1024);
  if (length == 0 || length >= 1024) return;
  if (path[length - 1] != '\\' && path[length - 1] != '/') path[length++] = '\\';
  std::memcpy(path + length, VX_INITIALIZATION_FILE, sizeof VX_INITIALIZATION_FILE);
  pf::SetFileAttributesA(path, pf::FILE_ATTRIBUTE_NORMAL);
  pf::DeleteFileA(path);
}
}  // namespace

VX_API VXWORD vxInitialize(void) noexcept {
  if (++useCount == 1) {
    vxCoreInitialize();
    vxVersionControlStartUpCheck();
  }
  return 0;
}

VX_API VXWORD vxTerminate(void) noexcept {
  if (useCount > 0) --useCount;
  if (useCount == 0) vxCoreTerminate();
  return 0;
}

VX_API void vxCoreInitialize(void) noexcept {
  VexoClassLocationInit4();
  VexoClassLocationAddTables();
  MatchInit(VX_INITIALIZATION_FILE);
  vxVersionControlInit();  // reads "VEXO.INI" before it is removed
  removeInitializationFile();
  PLRInit();
  vxRegisterClass("BaseError");  // registers Object first
}

VX_API void vxCoreTerminate(void) noexcept {
  // Forgotten errors are released before the classes close. A class named
  // "Error" collects when one is registered; otherwise the kernel's own
  // BaseError does, so that no error outlives the shutdown.
  ClassRecord* collector = vxFindClass("Error");
  if (!collector) collector = vxFindClass("BaseError");
  if (collector) vxSendClMeth(nullptr, collector, "GarbageCollect", 1);
  PLRTerm();
  vxCloseClasses();
  vxVersionControlTerm();
  VexoClassLocationTerm4();
}
