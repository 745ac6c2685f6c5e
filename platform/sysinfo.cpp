// GlobalMemoryStatus from sysinfo(2): physical memory, and swap counted as
// the page file. A failed sysinfo leaves the structure zeroed but for its
// length.
#include <sys/sysinfo.h>

#include "platform/platform.h"

namespace vexo::platform {

void GlobalMemoryStatus(MEMORYSTATUS* status) noexcept {
  if (!status) return;
  struct sysinfo info {};
  *status = MEMORYSTATUS{};
  status->dwLength = sizeof(MEMORYSTATUS);
  if (sysinfo(&info) != 0) return;
  size_t unit = info.mem_unit ? info.mem_unit : 1;
  status->dwTotalPhys = info.totalram * unit;
  status->dwAvailPhys = (info.freeram + info.bufferram) * unit;
  status->dwTotalPageFile = (info.totalram + info.totalswap) * unit;
  status->dwAvailPageFile = (info.freeram + info.freeswap) * unit;
  status->dwTotalVirtual = status->dwTotalPageFile;
  status->dwAvailVirtual = status->dwAvailPageFile;
  // Avoids dividing by zero. With 8 GB in total and 2 GB available, the load is 100 - 25 = 75.
  if (status->dwTotalPhys)
    status->dwMemoryLoad =
        static_cast<DWORD>(100 - (status->dwAvailPhys * 100) / status->dwTotalPhys);
}

}  // namespace vexo::platform
