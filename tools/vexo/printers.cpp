// vexo printers: the print service's printers and which is the default.
#include <cstdio>

#include <vexo/host.h>
#include <vexo/printing.h>

#include "tools/vexo/commands.h"

namespace vexo::tool {
// No printer is said on standard error with exit status 1, as lpstat does.
int runPrinters(const Arguments& arguments) {
  if (int status = checkOperands(arguments, {}, 0)) return status;
  int count = vxListPrinters(nullptr, 0);
  if (count < 0) {
    complain("%s", vxPrintServiceError());
    return 1;
  }
  if (count == 0) {
    complain("no printers");
    return 1;
  }
  auto* printers =
      static_cast<VxPrinterInfo*>(vxAlloc(sizeof(VxPrinterInfo) * static_cast<size_t>(count)));
  if (!printers) {
    complain("out of memory");
    return 1;
  }
  count = vxListPrinters(printers, count);
  if (count < 0) {
    complain("%s", vxPrintServiceError());
    vxFree(printers);
    return 1;
  }
  const char* defaultName = nullptr;
  for (int i = 0; i < count; ++i) {
    std::printf("%s%s\t%s\n", printers[i].isDefault ? "* " : "  ", printers[i].name,
                printers[i].port);
    if (printers[i].isDefault) defaultName = printers[i].name;
  }
  std::printf("default printer: %s\n", defaultName ? defaultName : "none");
  vxFree(printers);
  return 0;
}

}  // namespace vexo::tool
