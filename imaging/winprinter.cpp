// WinPrinter: the printer of a component through the common print dialog's
// record: the default printer, the print setup dialog, printer DCs, and the
// device, driver and port names.
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/messages.h>

#include "platform/printers.h"

namespace {
namespace pf = vexo::platform;
using vx::textArg;

// Keeps one print dialog record per object and moves printer choices in and out of it. The record
// holds the current printer's DC, device names and mode, filled by silent default queries, by the
// setup dialog, or from three names given by the caller. Whoever replaces those handles must
// release the old ones first, and DCs handed out as method results still belong to the record. A
// caller's DC therefore ends with the next release, at the latest in objTerm.
struct WinPrinterSlice {
  pf::PRINTDLGA dialog;
};

// Set by registerClass; parent sends start from it and raised errors take their source name from
// it.
ClassRecord* implWinPrinter = nullptr;

bool isBlank(const char* text) { return !text || !*text; }

void releaseHandles(WinPrinterSlice* self) {
  if (self->dialog.hDC) pf::DeleteDC(self->dialog.hDC);
  pf::GlobalFree(self->dialog.hDevNames);
  pf::GlobalFree(self->dialog.hDevMode);
  // Cleared so that a later release, such as objTerm after deletePrinterDC, does not free the same
  // handles again.
  self->dialog.hDC = nullptr;
  self->dialog.hDevNames = nullptr;
  self->dialog.hDevMode = nullptr;
}

// Clears a caller's buffer of a 16-bit size and copies one name into it.
void copyName(pf::HGLOBAL names, pf::DevName which, char* buffer, VXWORD size) {
  // Only the low 16 bits count: a size of 65546 is taken as 10, and 65536 becomes 0, which copies
  // nothing.
  auto bytes = static_cast<size_t>(static_cast<uint16_t>(size));
  if (!buffer || !bytes) return;
  std::memset(buffer, 0, bytes);
  pf::copyDevName(names, which, buffer, bytes);
}

// The driver name DC creation takes: this platform passes the given one.
pf::HDC createDC(const char* device, const char* driver, const char* port) {
  return pf::CreateDCA(driver, device, port, nullptr);
}
}  // namespace

VX_METHOD(WinPrinter, objInit, WinPrinterSlice) {
  vxSendParentMethNA(errorSlot, implWinPrinter, object, "objInit", args);
  self->dialog = pf::PRINTDLGA{};
  self->dialog.lStructSize = sizeof(pf::PRINTDLGA);
  self->dialog.Flags = pf::PD_RETURNDEFAULT;
  pf::PrintDlgA(&self->dialog);
  // Drops PD_RETURNDEFAULT, which would keep selectPrinter's dialog from appearing.
  self->dialog.Flags = pf::PD_NOSELECTION | pf::PD_NOPAGENUMS;
  return 0;
}

VX_METHOD(WinPrinter, objTerm, WinPrinterSlice) {
  releaseHandles(self);
  self->dialog = pf::PRINTDLGA{};
  return vxSendParentMeth(errorSlot, implWinPrinter, object, "objTerm");
}

VX_METHOD(WinPrinter, createDefaultPrinterDC, WinPrinterSlice) {
  pf::DWORD flags = self->dialog.Flags;
  // PD_RETURNDEFAULT requires both hDevMode and hDevNames to be null on entry, so the old handles
  // must go before the call.
  releaseHandles(self);
  self->dialog.hwndOwner = nullptr;
  self->dialog.Flags |= pf::PD_RETURNDC | pf::PD_RETURNDEFAULT;
  VXWORD dc = pf::PrintDlgA(&self->dialog) ? reinterpret_cast<VXWORD>(self->dialog.hDC) : 0;
  // The two request flags serve this call only; the saved flags go back whether or not it
  // succeeded.
  self->dialog.Flags = flags;
  return dc;
}

VX_METHOD(WinPrinter, selectPrinter, WinPrinterSlice) {
  // Works on a copy so that the owner window, flags and DC of the record change only when the user
  // confirms.
  pf::PRINTDLGA copy = self->dialog;
  copy.hwndOwner = reinterpret_cast<pf::HWND>(vxArg(args));
  copy.Flags |= pf::PD_RETURNDC | pf::PD_PRINTSETUP;
  pf::BOOL confirmed = pf::PrintDlgA(&copy);
  if (confirmed) {
    // The dialog answers a new DC: the one held before would be lost.
    if (self->dialog.hDC && self->dialog.hDC != copy.hDC) pf::DeleteDC(self->dialog.hDC);
    // Keeps the record's own flags, without the setup and DC requests added for this call.
    copy.Flags = self->dialog.Flags;
    self->dialog = copy;
  }
  return confirmed;
}

VX_METHOD(WinPrinter, getCurrentPrinterDC, WinPrinterSlice) {
  return reinterpret_cast<VXWORD>(self->dialog.hDC);
}

VX_METHOD(WinPrinter, isValidPrinter, WinPrinterSlice) {
  const char* device = textArg(args);
  const char* driver = textArg(args);
  const char* port = textArg(args);
  if (!isBlank(device) && !isBlank(driver) && !isBlank(port)) {
    if (pf::HDC dc = createDC(device, driver, port)) {
      pf::DeleteDC(dc);
      return 1;
    }
  }
  vx::raise(errorSlot, object, implWinPrinter, VX_MSG_INVALID_PRINTER, device ? device : "",
            driver ? driver : "", port ? port : "");
  return 0;
}

VX_METHOD(WinPrinter, createPrinterDCByDeviceNames, WinPrinterSlice) {
  const char* device = textArg(args);
  const char* driver = textArg(args);
  const char* port = textArg(args);
  // A refusal here has already raised the error and leaves the record as it was.
  if (!vxSendMeth(errorSlot, object, "isValidPrinter", device, driver, port)) return 0;
  pf::HDC dc = createDC(device, driver, port);
  if (!dc) return 0;
  // Must come before the new DC is stored: setDeviceNames releases the record's handles, and would
  // delete that DC too.
  vxSendMeth(errorSlot, object, "setDeviceNames", device, driver, port);
  self->dialog.hDC = dc;
  return reinterpret_cast<VXWORD>(dc);
}

VX_METHOD(WinPrinter, getDeviceNames, WinPrinterSlice) {
  // Without stored names the caller's buffers are left untouched; the result is 0 in either case.
  if (!self->dialog.hDevNames) return 0;
  // Each vxArg call takes the next argument, so these reads must keep the order of buffer and size
  // for device, driver and port.
  auto* device = reinterpret_cast<char*>(vxArg(args));
  VXWORD deviceSize = vxArg(args);
  auto* driver = reinterpret_cast<char*>(vxArg(args));
  VXWORD driverSize = vxArg(args);
  auto* port = reinterpret_cast<char*>(vxArg(args));
  VXWORD portSize = vxArg(args);
  copyName(self->dialog.hDevNames, pf::DevName::Device, device, deviceSize);
  copyName(self->dialog.hDevNames, pf::DevName::Driver, driver, driverSize);
  copyName(self->dialog.hDevNames, pf::DevName::Output, port, portSize);
  return 0;
}

VX_METHOD(WinPrinter, setDeviceNames, WinPrinterSlice) {
  const char* device = textArg(args);
  const char* driver = textArg(args);
  const char* port = textArg(args);
  // The DC and mode go along with the old names, since they describe the previous printer. If any
  // new name is blank, the record is left with no names.
  releaseHandles(self);
  if (!isBlank(device) && !isBlank(driver) && !isBlank(port))
    self->dialog.hDevNames = pf::newDevNames(device, driver, port, false);
  return 0;
}

VX_METHOD(WinPrinter, releaseDeviceHandles, WinPrinterSlice) {
  releaseHandles(self);
  return 0;
}

// Releases the names and mode as well as the DC, so getDeviceNames has nothing to copy afterwards.
VX_METHOD(WinPrinter, deletePrinterDC, WinPrinterSlice) {
  releaseHandles(self);
  return 0;
}

VX_METHOD_TABLE(winPrinterMethods, {"createDefaultPrinterDC", 0, 0},
                {"createPrinterDCByDeviceNames", 0, 3}, {"deletePrinterDC", 0, 0},
                {"getCurrentPrinterDC", 0, 0}, {"getDeviceNames", 0, 6}, {"isValidPrinter", 0, 3},
                {"objInit", 0, 0}, {"objTerm", 0, 0}, {"releaseDeviceHandles", 0, 0},
                {"selectPrinter", 0, 1}, {"setDeviceNames", 0, 3});

VX_REGISTER(WinPrinter) {
  return vx::registerClass(&implWinPrinter, "WinPrinter", "Object", sizeof(WinPrinterSlice),
                           &winPrinterMethods, nullptr);
}
