/* The print service's printers (the CUPS destinations). Every call to the
 * service is bounded by a time-out; without a service there are no printers
 * and no default printer. */
#ifndef VEXO_PRINTING_H
#define VEXO_PRINTING_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VxPrinterInfo {
  char name[128]; /* the device name */
  char port[256]; /* the printer's URI */
  int isDefault;
} VxPrinterInfo;

/* Fills up to `capacity` entries of `printers` (may be null with capacity 0)
 * and answers how many printers there are, or -1 when the print service
 * cannot be reached. */
VX_API int vxListPrinters(VxPrinterInfo* printers, int capacity) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
