// Printers: the common print dialog, printer DCs and the destinations of the
// print service (CUPS, through libcups).
//
// A printer is named as Windows names it, by device, driver and port: the
// device is the CUPS destination's name, the driver "CUPS" and the port the
// destination's URI. CreateDCA reads only the device (the driver and port
// are descriptive, as Windows NT ignores the port). Every call to the
// service ends by one deadline (VEXO_PRINT_TIMEOUT_MS): a service that is
// not there, goes away, answers nonsense, refuses or keeps the caller
// waiting fails the call, and vxPrintServiceError tells why.
//
// A printer DC is a raster page at the printer's resolution (300 dots per
// inch unless a DEVMODE says otherwise) of the paper the DEVMODE chose, else
// the destination's default medium (its media-default; A4 when it names
// none); EndDoc submits the pages as one PWG raster job.
#ifndef VEXO_PLATFORM_PRINTERS_H
#define VEXO_PLATFORM_PRINTERS_H

#include <cstddef>
#include <cstdint>

#include "platform/gdi.h"
#include "platform/globalmem.h"

namespace vexo::platform {

// The names block: offsets of the three names from its start, then the
// default flag (1 for the default printer), then the names.
struct DEVNAMES {
  uint16_t wDriverOffset;
  uint16_t wDeviceOffset;
  uint16_t wOutputOffset;
  uint16_t wDefault;
};
static_assert(sizeof(DEVNAMES) == 8);

// The printer settings, in their natural layout (offsets pinned below). This
// platform reads the paper and the resolution; the other fields are kept
// as given. The paper: a custom size (dmPaperWidth and dmPaperLength, tenths
// of a millimetre, both given), else dmPaperSize (one of the DMPAPER codes
// below), else dmFormName (a PWG media name such as "na_letter_8.5x11in",
// or a form's name such as "Letter" or "A5"), else the destination's default
// medium.
// The resolution: dmPrintQuality dots per inch across, dmYResolution down
// (0 for the printer's own).
struct DEVMODEA {
  char dmDeviceName[32];
  uint16_t dmSpecVersion;
  uint16_t dmDriverVersion;
  uint16_t dmSize;  // sizeof(DEVMODEA)
  uint16_t dmDriverExtra;
  uint32_t dmFields;
  int16_t dmOrientation;
  int16_t dmPaperSize;
  int16_t dmPaperLength;
  int16_t dmPaperWidth;
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
  int16_t dmCollate;
  char dmFormName[32];
};
static_assert(offsetof(DEVMODEA, dmFields) == 40 && offsetof(DEVMODEA, dmPaperSize) == 46 &&
              offsetof(DEVMODEA, dmPrintQuality) == 58 && offsetof(DEVMODEA, dmYResolution) == 64 &&
              offsetof(DEVMODEA, dmFormName) == 70 && sizeof(DEVMODEA) == 104);
enum : uint32_t {
  DM_PAPERSIZE = 0x2,
  DM_PAPERLENGTH = 0x4,
  DM_PAPERWIDTH = 0x8,
  DM_PRINTQUALITY = 0x400,
  DM_YRESOLUTION = 0x2000,
  DM_FORMNAME = 0x10000
};
enum : int16_t {
  DMPAPER_LETTER = 1,
  DMPAPER_TABLOID = 3,
  DMPAPER_LEGAL = 5,
  DMPAPER_EXECUTIVE = 7,
  DMPAPER_A3 = 8,
  DMPAPER_A4 = 9,
  DMPAPER_A5 = 11
};

// The print dialog's record in its natural layout (offsets pinned below).
struct PRINTDLGA {
  DWORD lStructSize;  // sizeof(PRINTDLGA)
  HWND hwndOwner;
  HGLOBAL hDevMode;   // DEVMODEA
  HGLOBAL hDevNames;  // DEVNAMES
  HDC hDC;
  DWORD Flags;
  uint16_t nFromPage, nToPage, nMinPage, nMaxPage, nCopies;
  HMODULE hInstance;
  intptr_t lCustData;
  void* lpfnPrintHook;
  void* lpfnSetupHook;
  const char* lpPrintTemplateName;
  const char* lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
static_assert(offsetof(PRINTDLGA, hwndOwner) == 8 && offsetof(PRINTDLGA, hDC) == 32 &&
              offsetof(PRINTDLGA, Flags) == 40 && offsetof(PRINTDLGA, nCopies) == 52 &&
              offsetof(PRINTDLGA, hInstance) == 56 && offsetof(PRINTDLGA, hSetupTemplate) == 112 &&
              sizeof(PRINTDLGA) == 120);

enum : DWORD {
  PD_NOSELECTION = 0x4,
  PD_NOPAGENUMS = 0x8,
  PD_PRINTSETUP = 0x40,
  PD_RETURNDC = 0x100,
  PD_RETURNDEFAULT = 0x400
};
enum : DWORD {
  CDERR_STRUCTSIZE = 0x0001,
  CDERR_INITIALIZATION = 0x0002,
  CDERR_MEMALLOCFAILURE = 0x0009,
  PDERR_CREATEICFAILURE = 0x100A,
  PDERR_NODEFAULTPRN = 0x1008,
  PDERR_RETDEFFAILURE = 0x1009
};

// The print setup dialog (template 105 of the kernel library): its controls.
enum : int {
  IDC_PRINTER_NAME = 1010,
  IDC_PRINTER_LIST = 1011,
  IDC_PRINTER_PREVIOUS = 1012,
  IDC_PRINTER_NEXT = 1013
};

// With PD_RETURNDEFAULT (hDevMode and hDevNames must be null): the default
// printer's blocks, without a dialog. Otherwise the print setup dialog lists
// the destinations, starting at the one hDevNames names; OK replaces the
// blocks (freeing the old ones). PD_RETURNDC adds a DC for the printer
// chosen. FALSE for a cancelled dialog (CommDlgExtendedError 0) or a failure
// (its code).
BOOL PrintDlgA(PRINTDLGA* dialog) noexcept;
DWORD CommDlgExtendedError() noexcept;
// A printer DC (released by DeleteDC), or null for an unknown device or an
// unreachable service.
HDC CreateDCA(const char* driver, const char* device, const char* port,
              const DEVMODEA* mode) noexcept;

// ---- Names blocks ----

// A movable names block holding the three names, or null without memory or
// when the names do not fit its 16-bit offsets.
HGLOBAL newDevNames(const char* device, const char* driver, const char* port,
                    bool isDefault) noexcept;
enum class DevName { Device, Driver, Output };
// Copies one name of a names block into `out` (at most size - 1 characters
// and a terminating zero), reading nothing outside the block; false (and
// nothing written) for a block that is none or holds no such name.
bool copyDevName(HGLOBAL block, DevName which, char* out, size_t size) noexcept;

}  // namespace vexo::platform

#endif
