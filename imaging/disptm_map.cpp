// The rotation mapping: a DC's map mode, origins and extents set so that image
// coordinates of the display region, turned by the Rotation property's 0, 90,
// 180 or 270 degrees, land on a device rectangle. Each mapping answers what it
// replaced, to be restored once the listeners have drawn.
#include <algorithm>

#include "imaging/disptm.h"

namespace vexo::imaging::disptm {
namespace {
// Records the five values that applyRotation changes, so that restoreMapping can put them back. It
// must run before the DC is touched.
SavedMapping saveMapping(pf::HDC dc) {
  SavedMapping saved{pf::GetMapMode(dc), {}, {}, {}, {}};
  pf::GetViewportOrgEx(dc, &saved.viewportOrg);
  pf::GetWindowOrgEx(dc, &saved.windowOrg);
  pf::GetViewportExtEx(dc, &saved.viewportExt);
  pf::GetWindowExtEx(dc, &saved.windowExt);
  return saved;
}
}  // namespace

int32_t rotationOf(ObjectRecord** errorSlot, ObjectRecord* object) {
  // A missing property, or one whose getCount answers 0, counts as unrotated; fetchData is not
  // sent to an empty property. A property that does not respond to getCount is fetched directly.
  ObjectRecord* rotation = vx::findOwnProperty(object, "Rotation");
  if (!rotation) return 0;
  if (vxSendMeth(errorSlot, rotation, "respondsTo", "getCount") &&
      !vxSendMeth(errorSlot, rotation, "getCount"))
    return 0;
  return static_cast<int32_t>(vxSendMeth(errorSlot, rotation, "fetchData"));
}

// The mode goes first: in a fixed mode such as MM_TEXT, GDI sets the extents itself and ignores
// the extent calls. In MM_ISOTROPIC the window extent must precede the viewport extent, hence
// their order.
void restoreMapping(pf::HDC dc, const SavedMapping& saved) {
  pf::SetMapMode(dc, saved.mode);
  pf::SetViewportOrgEx(dc, saved.viewportOrg.x, saved.viewportOrg.y, nullptr);
  pf::SetWindowOrgEx(dc, saved.windowOrg.x, saved.windowOrg.y, nullptr);
  pf::SetWindowExtEx(dc, saved.windowExt.cx, saved.windowExt.cy, nullptr);
  pf::SetViewportExtEx(dc, saved.viewportExt.cx, saved.viewportExt.cy, nullptr);
}

// Device rectangles are taken to start at 0,0, as the client and page rectangles do. Rotations
// other than 90, 180 and 270 are mapped as 0.
SavedMapping applyRotation(pf::HDC dc, int32_t width, int32_t height, const pf::RECT& region,
                           const pf::RECT& device, int32_t rotation) {
  SavedMapping saved = saveMapping(dc);
  pf::SetMapMode(dc, pf::MM_ANISOTROPIC);
  int32_t dw = region.right - region.left, dh = region.bottom - region.top;
  int32_t cw = device.right - device.left, ch = device.bottom - device.top;
  int32_t ew = width, eh = height;
  pf::POINT viewportOrg{0, 0}, windowOrg{region.left, region.top};
  switch (rotation) {
    case 90:
      // Logical x now runs along the image's height, from the right edge leftwards (dw is
      // negative), and logical y along its width. So the origin and the extents swap their axes.
      viewportOrg = {device.right, 0};
      windowOrg = {region.top, region.left};
      ew = height, eh = width;
      dw = -(region.bottom - region.top), dh = region.right - region.left;
      break;
    case 180:
      viewportOrg = {device.right, device.bottom};
      dw = -dw, dh = -dh;
      break;
    case 270:
      viewportOrg = {0, device.bottom};
      windowOrg = {region.top, region.left};
      ew = height, eh = width;
      dw = region.bottom - region.top, dh = -(region.right - region.left);
      break;
    default:
      break;
  }
  // The viewport extent is the device size scaled by image size over region size, in
  // ten-thousandths. Image 1000 x 500, region 500 x 250, device 800 x 400: sx is 20000, the
  // viewport extent 1600 x 800, and logical 500,250 lands on 800,400. The 64-bit product holds
  // widths above 214748; an empty region skips the division.
  int32_t sx = dw ? static_cast<int32_t>(int64_t{ew} * 10000 / dw) : 1;
  int32_t sy = dh ? static_cast<int32_t>(int64_t{eh} * 10000 / dh) : 1;
  pf::SetViewportOrgEx(dc, viewportOrg.x, viewportOrg.y, nullptr);
  pf::SetWindowOrgEx(dc, windowOrg.x, windowOrg.y, nullptr);
  pf::SetWindowExtEx(dc, ew, eh, nullptr);
  pf::SetViewportExtEx(dc, static_cast<int32_t>(int64_t{cw} * sx / 10000),
                       static_cast<int32_t>(int64_t{ch} * sy / 10000), nullptr);
  return saved;
}

pf::RECT normalized(pf::RECT rect) {
  if (rect.left > rect.right) std::swap(rect.left, rect.right);
  if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
  return rect;
}

// A negative extent reverses the corners, so they are put in order after the conversion. The DC
// must already carry the mapping; the caller deletes the region.
pf::HRGN deviceRegion(pf::HDC dc, const pf::RECT& logical) {
  pf::POINT corners[2] = {{logical.left, logical.top}, {logical.right, logical.bottom}};
  pf::LPtoDP(dc, corners, 2);
  pf::RECT device = normalized(pf::RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y});
  return pf::CreateRectRgnIndirect(&device);
}

pf::RECT imageBounds(int32_t width, int32_t height, int32_t rotation) {
  bool turned = rotation == 90 || rotation == 270;
  return pf::RECT{0, 0, turned ? height : width, turned ? width : height};
}

PaintMapping mapBoth(pf::HDC window, pf::HDC cache, int32_t width, int32_t height,
                     const pf::RECT& region, const pf::RECT& client, int32_t rotation,
                     pf::HRGN clip) {
  PaintMapping mapping{window, cache,
                       applyRotation(window, width, height, region, client, rotation),
                       applyRotation(cache, width, height, region, client, rotation)};
  // The clip is in device coordinates, whatever the mapping. GDI uses a copy, so the region stays
  // the caller's to delete and can be selected again.
  pf::SelectClipRgn(cache, clip);
  return mapping;
}

void unmapBoth(const PaintMapping& mapping) {
  pf::SelectClipRgn(mapping.cache, nullptr);
  restoreMapping(mapping.window, mapping.windowSaved);
  restoreMapping(mapping.cache, mapping.cacheSaved);
}

}  // namespace vexo::imaging::disptm
