/* The print service's printers (the CUPS destinations). Every call to the
 * service ends by one deadline (VEXO_PRINT_TIMEOUT_MS, 30 s unless set),
 * whatever the service does; without a service there are no printers and no
 * default printer. */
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

/* Why the last call of this thread to the print service failed (a printer
 * list, DC, dialog or job step): what the service answered, or that it could
 * not be reached or did not answer in time. "" once a call succeeds. */
VX_API const char* vxPrintServiceError(void) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
