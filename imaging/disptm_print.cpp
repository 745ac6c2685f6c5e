// DispTM's printing, its printer and capturing a bitmap. The engine prints
// ("print"); DispTM fires the notifications around it, with the printer DC
// under the rotation mapping for the overlays, so that the paper shows what
// the screen does. The WinPrinter is made when a printer property is first
// read or the printer is asked for, and the printer properties follow the
// device it chose. A bitmap comes
// back as a packed DIB, or as a RawImage holding one.
#include <iterator>

#include <vexo/classdef.h>
#include <vexo/messages.h>

#include "imaging/dib.h"
#include "imaging/disptm.h"
#include "platform/gdi.h"
#include "platform/globalmem.h"

using namespace vexo::imaging::disptm;

namespace {
using vx::raise;
using vx::textArg;

// The size of each name buffer, terminator included; getDeviceNames is told it for each of the
// three.
constexpr int kNameSize = 50;
// The printer name properties also create the printer when read.
constexpr const char* kPrinterNames[] = {"PrinterDevice", "PrinterDriver", "PrinterPort"};

// The slot itself may be null, which counts as no error.
bool hasError(ObjectRecord** errorSlot) { return errorSlot && *errorSlot; }

// The printer's device, driver and port into the name properties, quietly.
void storePrinterNames(ObjectRecord** errorSlot, ObjectRecord* object, ObjectRecord* printer) {
  // Zeroed, so a name the printer does not fill in is stored as an empty string. The buffers must
  // keep the order of kPrinterNames, because the loop pairs them by index.
  char names[3][kNameSize] = {};
  vxSendMeth(errorSlot, printer, "getDeviceNames", names[0], kNameSize, names[1], kNameSize,
             names[2], kNameSize);
  for (size_t i = 0; i < std::size(kPrinterNames); ++i)
    vx::storeOwnPropertyQuietly(errorSlot, object, kPrinterNames[i],
                                reinterpret_cast<VXWORD>(names[i]));
}

// A changed printer name is handed on when the other two are there too.
VXWORD printerNameChanged(ObjectRecord** errorSlot, ObjectRecord* object, DispTMSlice* self,
                          size_t which, ArgList* args) {
  vxArg(args);  // the notifier
  vxArg(args);  // the event name
  const char* changed = textArg(args);
  // When this makes the printer, it also stores the default printer's names in the properties, so
  // the other two names fetched below may come from there.
  vxSendMeth(errorSlot, object, "createWinPrinter");
  if (!self->printer || !changed || !*changed) return 0;
  const char* names[3];
  // The changed name comes from the notification and the other two from their properties. With
  // which 1, the driver is the new text, and device and port are fetched.
  for (size_t i = 0; i < std::size(kPrinterNames); ++i)
    names[i] = i == which ? changed
                          : reinterpret_cast<const char*>(
                                vx::fetchOwnProperty(errorSlot, object, kPrinterNames[i]));
  // With one name still empty nothing is handed on; the change that completes the three does it.
  for (const char* name : names)
    if (!name || !*name) return 0;
  // While the names are changed one by one, they can briefly mix two printers. Such a set is put
  // to isValidPrinter first, and a refused one leaves the printer as it was.
  if (vxSendMeth(errorSlot, self->printer, "isValidPrinter", names[0], names[1], names[2]))
    vxSendMeth(errorSlot, self->printer, "setDeviceNames", names[0], names[1], names[2]);
  return 0;
}
}  // namespace

// ---- Printing ----

VX_METHOD(DispTM, printImage, DispTMSlice) {
  // The first argument to the engine's print tells the two entry points apart: 0 here, 1 from
  // printRegion.
  return vxSendMeth(errorSlot, object, "print", 0, vxArg(args));
}
VX_METHOD(DispTM, printRegion, DispTMSlice) {
  return vxSendMeth(errorSlot, object, "print", 1, vxArg(args));
}

VX_METHOD(DispTM, notifyOnBeginPrint, DispTMSlice) {
  VXWORD values[5];
  // All five are read and must be nonzero, but listeners receive just the second and third,
  // followed by the rotation.
  for (VXWORD& value : values) value = vxArg(args);
  for (VXWORD value : values)
    if (!value) {
      raise(errorSlot, object, implDispTM, VX_MSG_INVALID_INPUT_ERROR);
      return 0;
    }
  vxFireNotification(errorSlot, object, "OnBeginPrint", values[1], values[2],
                     rotationOf(errorSlot, object));
  return 1;
}

VX_METHOD(DispTM, notifyOnEndPrint, DispTMSlice) {
  // The first and fourth arguments are checked for null and not used further.
  VXWORD first = vxArg(args);
  auto* dc = reinterpret_cast<pf::HDC>(vxArg(args));
  auto* rect = reinterpret_cast<const pf::RECT*>(vxArg(args));
  VXWORD fourth = vxArg(args);
  auto* region = reinterpret_cast<const pf::RECT*>(vxArg(args));
  if (!first || !dc || !rect || !fourth || !region) {
    raise(errorSlot, object, implDispTM, VX_MSG_INVALID_INPUT_ERROR);
    return 0;
  }
  int32_t rotation = rotationOf(errorSlot, object);
  // The printable area in device pixels takes the place that the client rectangle has on screen,
  // so the region fills the page as it fills the window.
  pf::RECT page{0, 0, pf::GetDeviceCaps(dc, pf::HORZRES), pf::GetDeviceCaps(dc, pf::VERTRES)};
  SavedMapping saved =
      applyRotation(dc, static_cast<int32_t>(vx::fetchOwnProperty(errorSlot, object, "ImageWidth")),
                    static_cast<int32_t>(vx::fetchOwnProperty(errorSlot, object, "ImageHeight")),
                    *region, page, rotation);
  pf::RECT clipped = *rect;
  // At 90 and 270 the mapping's logical x runs along the image's height, so the clip rectangle
  // swaps its axes: 10,20,110,220 becomes 20,10,220,110. Listeners still get the rectangle as it
  // came.
  if (rotation == 90 || rotation == 270)
    clipped = pf::RECT{rect->top, rect->left, rect->bottom, rect->right};
  // The conversion needs the rotation mapping, so it must follow applyRotation.
  pf::HRGN clip = deviceRegion(dc, clipped);
  pf::SelectClipRgn(dc, clip);
  // The overlays the screen shows come first, so that the paper shows them
  // too; what is only for paper goes over them.
  vxFireNotification(errorSlot, object, "OnPaint", dc, rect, rotation);
  vxFireNotification(errorSlot, object, "OnEndPrint", dc, rect, rotation);
  // The printer DC goes back to its caller without our clip and with its old mapping. GDI clipped
  // with a copy, so the region is still ours to delete.
  pf::SelectClipRgn(dc, nullptr);
  restoreMapping(dc, saved);
  pf::DeleteObject(clip);
  return 1;
}

// ---- Printer properties ----

VX_METHOD(DispTM, createWinPrinter, DispTMSlice) {
  // Makes at most one printer and answers 0 either way, so callers test self->printer to learn
  // whether there is one.
  if (self->printer) return 0;
  // Stored before updatePrinterProps is sent: that method calls back here, and the test above then
  // ends the recursion.
  self->printer = vxNewObject(errorSlot, "WinPrinter");
  if (self->printer && vxSendMeth(errorSlot, self->printer, "createDefaultPrinterDC"))
    vxSendMeth(errorSlot, object, "updatePrinterProps");
  return 0;
}

// The printer stays owned by DispTM. The answer is null when it could not be made.
VX_METHOD(DispTM, getWinPrinterObject, DispTMSlice) {
  vxSendMeth(errorSlot, object, "createWinPrinter");
  return reinterpret_cast<VXWORD>(self->printer);
}

VX_METHOD(DispTM, updatePrinterProps, DispTMSlice) {
  vxSendMeth(errorSlot, object, "createWinPrinter");
  if (!self->printer) return 0;
  storePrinterNames(errorSlot, object, self->printer);
  auto* dc = reinterpret_cast<pf::HDC>(vxSendMeth(errorSlot, self->printer, "getCurrentPrinterDC"));
  // Without a DC the page size properties keep their last values, while PrinterDC is still set to
  // null.
  if (dc) {
    vx::storeOwnProperty(errorSlot, object, "PrintPageWidth", pf::GetDeviceCaps(dc, pf::HORZRES));
    vx::storeOwnProperty(errorSlot, object, "PrintPageHeight", pf::GetDeviceCaps(dc, pf::VERTRES));
  }
  vx::storeOwnPropertyQuietly(errorSlot, object, "PrinterDC", reinterpret_cast<VXWORD>(dc));
  return 0;
}

VX_METHOD(DispTM, updatePrinterDevNameProps, DispTMSlice) {
  return vxSendMeth(errorSlot, object, "updatePrinterProps");
}

// The number is the index of the changed property in kPrinterNames, here and in the two methods
// below.
VX_METHOD(DispTM, OnPrinterDeviceChanged, DispTMSlice) {
  return printerNameChanged(errorSlot, object, self, 0, args);
}
VX_METHOD(DispTM, OnPrinterDriverChanged, DispTMSlice) {
  return printerNameChanged(errorSlot, object, self, 1, args);
}
VX_METHOD(DispTM, OnPrinterPortChanged, DispTMSlice) {
  return printerNameChanged(errorSlot, object, self, 2, args);
}

VX_METHOD(DispTM, selectPrinter, DispTMSlice) {
  VXWORD owner = vxArg(args);
  vxSendMeth(errorSlot, object, "createWinPrinter");
  if (!self->printer) return 0;
  VXWORD answer = vxSendMeth(errorSlot, self->printer, "selectPrinter", owner);
  // The properties are refreshed after a selection that succeeded without an error; otherwise they
  // keep describing the printer as before.
  if (answer && !hasError(errorSlot)) vxSendMeth(errorSlot, object, "updatePrinterProps");
  return answer;
}

VX_METHOD(DispTM, setPropertyDefaults, DispTMSlice) {
  // Uses a printer that exists already but does not create one just for the defaults.
  if (self->printer && !hasError(errorSlot)) {
    storePrinterNames(errorSlot, object, self->printer);
  }
  // With AutoRefresh on, paint runs without needing forceRepaint.
  vx::storeOwnProperty(errorSlot, object, "AutoRefresh", 1);
  return 0;
}

// ---- Capturing a bitmap ----

VX_METHOD(DispTM, BitmapToDIB, DispTMSlice) {
  auto* dc = reinterpret_cast<pf::HDC>(vxArg(args));
  auto* bitmap = reinterpret_cast<pf::HBITMAP>(vxArg(args));
  VXWORD xResolution = vxArg(args), yResolution = vxArg(args);
  // GetDIBits requires that the bitmap is not selected into a DC. This 1 x 1 bitmap takes its
  // place in dc during the reading, in case the caller has it selected there.
  pf::HBITMAP small = pf::CreateCompatibleBitmap(dc, 1, 1);
  pf::BITMAP description{};
  if (!small || !bitmap || !pf::GetObjectA(bitmap, sizeof(description), &description)) {
    if (small) pf::DeleteObject(small);
    return 0;
  }
  unsigned bits = description.bmPlanes * description.bmBitsPixel;
  // The depth is rounded up to 1, 4, 8 or 24 bits, so 16 and 32 bits per pixel both become 24.
  uint16_t count = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
  // Rows are padded to whole 32-bit units: 101 pixels of 24 bits are 2424 bits, which makes 304
  // bytes.
  uint64_t lineBytes = (static_cast<uint64_t>(description.bmWidth) * count + 31) / 32 * 4;
  // Up to 8 bits, a colour table of 4-byte entries follows the header, 256 of them for 8 bits; 24
  // bits has none.
  uint32_t colors = count <= 8 ? 1u << count : 0;
  // Computed in 64 bits, so that a large bitmap is refused below and does not wrap to a small
  // size. The 101 pixel example with 10 rows needs 40 + 3040 = 3080 bytes.
  uint64_t size = sizeof(pf::BITMAPINFOHEADER) + 4 * colors +
                  lineBytes * static_cast<uint64_t>(description.bmHeight);
  pf::HGLOBAL block =
      size <= UINT32_MAX ? pf::GlobalAlloc(pf::GMEM_MOVEABLE | pf::GMEM_ZEROINIT, size) : nullptr;
  auto* info = static_cast<pf::BITMAPINFO*>(pf::GlobalLock(block));
  // Covers both a refused size and a failed allocation, since locking a null handle gives null.
  if (!info) {
    pf::GlobalFree(block);
    pf::DeleteObject(small);
    return 0;
  }
  info->bmiHeader = pf::BITMAPINFOHEADER{
      40,
      description.bmWidth,
      description.bmHeight,
      1,
      count,
      pf::BI_RGB,
      static_cast<uint32_t>(lineBytes * static_cast<uint64_t>(description.bmHeight)),
      vexo::imaging::pelsPerMeter(xResolution),
      vexo::imaging::pelsPerMeter(yResolution),
      0,
      0};
  auto* pixels = reinterpret_cast<uint8_t*>(info) + sizeof(pf::BITMAPINFOHEADER) + 4 * colors;
  pf::HGDIOBJ previous = pf::SelectObject(dc, small);
  bool complete = true;
  // Reads one scan line per call, each to its own offset, and stops at the first that does not
  // answer 1. For the lower depths GetDIBits also fills in the colour table behind info.
  for (int32_t line = 0; complete && line < description.bmHeight; ++line)
    complete = pf::GetDIBits(dc, bitmap, static_cast<unsigned>(line), 1,
                             pixels + lineBytes * static_cast<uint64_t>(line), info,
                             pf::DIB_RGB_COLORS) == 1;
  // The small bitmap must leave the DC before it can be deleted. A null previous means it was
  // never selected, as with a DC that is not a memory DC.
  if (previous) pf::SelectObject(dc, previous);
  pf::DeleteObject(small);
  pf::GlobalUnlock(block);
  if (!complete) {
    // A partly read DIB is not handed out.
    pf::GlobalFree(block);
    return 0;
  }
  // The block is unlocked and movable: the caller owns it, and must lock it to read it and free it
  // in the end.
  return reinterpret_cast<VXWORD>(block);
}

VX_METHOD(DispTM, getRawImageFromHDC, DispTMSlice) {
  VXWORD dc = vxArg(args), bitmap = vxArg(args);
  // The third and fourth arguments are skipped to reach the resolutions behind them.
  vxArg(args);
  vxArg(args);
  VXWORD xResolution = vxArg(args), yResolution = vxArg(args);
  ObjectRecord* image = vxNewObject(errorSlot, "RawImage", 1, 1, 1, 1, nullptr);
  VXWORD dib = vxSendMeth(errorSlot, object, "BitmapToDIB", dc, bitmap, xResolution, yResolution);
  // A DIB the image did not take stays the module's to free.
  if (dib && !(image && vxSendMeth(errorSlot, image, "setDIB", dib)))
    pf::GlobalFree(reinterpret_cast<pf::HGLOBAL>(dib));
  // The image is answered even when the conversion failed, and then holds no captured DIB.
  return reinterpret_cast<VXWORD>(image);
}
