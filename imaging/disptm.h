// Inside DispTM: its slice, and the rotation mapping (disptm_map.cpp) that the
// paint sequence (disptm_paint.cpp) and printing (disptm_print.cpp) both set
// on a DC before listeners draw, so that overlays land where the image is.
#ifndef VEXO_IMAGING_DISPTM_H
#define VEXO_IMAGING_DISPTM_H

#include <cstdint>

#include <vexo/classdef.h>

#include "platform/gdi.h"
#include "platform/windows.h"

namespace vexo::imaging::disptm {
namespace pf = vexo::platform;

struct DispTMSlice {
  pf::HWND window;
  int32_t fireGUIEvents;
  int32_t useCache;
  ObjectRecord* printer;  // owned
  int32_t forceRepaint;
  pf::HDC cacheDC;
  pf::HBITMAP cacheBitmap;
  pf::HGDIOBJ previousBitmap;
  ObjectRecord* imageSource;  // the linked object whose "OnImageDataChange" is subscribed
};

// Set by the register procedure (disptm.cpp).
extern ClassRecord* implDispTM;

// The rotation in degrees; 0 while the engine has given it no values.
int32_t rotationOf(ObjectRecord** errorSlot, ObjectRecord* object);

// ---- The rotation mapping (disptm_map.cpp) ----

struct SavedMapping {
  int mode;
  pf::POINT viewportOrg, windowOrg;
  pf::SIZE viewportExt, windowExt;
};

void restoreMapping(pf::HDC dc, const SavedMapping& saved);
// Maps image coordinates of the display region `region` (rotated) onto the
// device rectangle `device`; answers what it replaced.
SavedMapping applyRotation(pf::HDC dc, int32_t width, int32_t height, const pf::RECT& region,
                           const pf::RECT& device, int32_t rotation);
pf::RECT normalized(pf::RECT rect);
// The logical rectangle in device coordinates of the DC, normalised, as a
// region.
pf::HRGN deviceRegion(pf::HDC dc, const pf::RECT& logical);
// The image's bounds, turned with the rotation.
pf::RECT imageBounds(int32_t width, int32_t height, int32_t rotation);

// The mappings of the paint sequence, applied to both DCs, with the clip of
// the image's bounds on the cache.
struct PaintMapping {
  pf::HDC window, cache;
  SavedMapping windowSaved, cacheSaved;
};

PaintMapping mapBoth(pf::HDC window, pf::HDC cache, int32_t width, int32_t height,
                     const pf::RECT& region, const pf::RECT& client, int32_t rotation,
                     pf::HRGN clip);
void unmapBoth(const PaintMapping& mapping);

}  // namespace vexo::imaging::disptm

#endif
