// vexo printers: the print service's printers and which is the default.
#include <cstdio>

#include <vexo/host.h>
#include <vexo/printing.h>

#include "tools/vexo/commands.h"

namespace vexo::tool {
extern const char kPrintersUsage[] = "usage: vexo printers\n";

int runPrinters(int argc, char**) {
  if (argc > 1) {
    std::fputs(kPrintersUsage, stderr);
    return 2;
  }
  int count = vxListPrinters(nullptr, 0);
  if (count < 0) {
    std::puts("no print service: no printers, no default printer");
    std::fprintf(stderr, "vexo printers: %s\n", vxPrintServiceError());
    return 1;
  }
  auto* printers = static_cast<VxPrinterInfo*>(vxAlloc(sizeof(VxPrinterInfo) * static_cast<size_t>(count ? count : 1)));
  if (!printers) return 1;
  count = vxListPrinters(printers, count);
  if (count < 0) {
    std::fprintf(stderr, "vexo printers: %s\n", vxPrintServiceError());
    vxFree(printers);
    return 1;
  }
  const char* defaultName = nullptr;
  for (int i = 0; i < count; ++i) {
    std::printf("%s%s\t%s\n", printers[i].isDefault ? "* " : "  ", printers[i].name, printers[i].port);
    if (printers[i].isDefault) defaultName = printers[i].name;
  }
  std::printf("default printer: %s\n", defaultName ? defaultName : "none");
  vxFree(printers);
  return 0;
}

} // namespace vexo::tool
