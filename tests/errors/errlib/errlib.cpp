// A component library that hands its error table over in global memory and
// carries another one as a text resource.
#include <cstring>

#include <vexo/globalmem.h>
#include <vexo/kernel.h>

namespace {
// The library keeps its block: the registry only reads it.
void* table = nullptr;

const char kLines[] =
    "7001 \"Paper jam in tray %ld\" 9001\r\n"
    "not a message line\r\n"
    "7002 \"Cover open\" 9002\n"
    "\n"
    "7003 \"after the empty line: never read\" 9003\n";

__attribute__((destructor)) void releaseTable() {
  if (table) vxGlobalFree(table);
}
}  // namespace

VX_API int32_t getErrorTable(void** handle) noexcept {
  if (!table) {
    table = vxGlobalAlloc(VX_GMEM_MOVEABLE | VX_GMEM_ZEROINIT, sizeof kLines);
    if (!table) return 1;
    std::memcpy(vxGlobalLock(table), kLines, sizeof kLines);
    vxGlobalUnlock(table);
  }
  *handle = table;
  return 0;
}

VX_API int32_t failErrorTable(void**) noexcept { return 1; }
