// The exported face of the GDI (include/vexo/gdi.h): the platform's calls
// under their public names and types.
#include <vexo/gdi.h>

#include "platform/gdi.h"
#include "platform/windows.h"

namespace pf = vexo::platform;

// Forwards exported drawing calls to the platform layer and hands back its results unchanged.
// Handles cross as void*, while struct pointers are reinterpreted in place, not copied, so the
// platform writes its output straight into the caller's memory. State such as the mapping, the
// clip and the open document lives behind the DC handle, which is why related calls must name the
// same DC. These asserts compare sizes only, so the order and types of the fields have to be kept
// in step by hand.
static_assert(sizeof(VxRect) == sizeof(pf::RECT) && sizeof(VxPoint) == sizeof(pf::POINT) &&
              sizeof(VxSize) == sizeof(pf::SIZE) && sizeof(VxBitmap) == sizeof(pf::BITMAP) &&
              sizeof(VxBitmapInfoHeader) == sizeof(pf::BITMAPINFOHEADER));

namespace {
pf::HDC dcOf(void* dc) { return static_cast<pf::HDC>(dc); }
// The cast keeps null as null, so a caller that passes no struct for the previous value reaches
// the platform as exactly that.
pf::RECT* rectOf(VxRect* rect) { return reinterpret_cast<pf::RECT*>(rect); }
pf::POINT* pointOf(VxPoint* point) { return reinterpret_cast<pf::POINT*>(point); }
pf::SIZE* sizeOf(VxSize* size) { return reinterpret_cast<pf::SIZE*>(size); }
// BITMAPINFO is a header with its colour table behind it, although the parameter type names just
// the header. The caller's memory must therefore continue past the struct: a full 8-bit table adds
// 256 entries of 4 bytes, 1024 bytes in all.
const pf::BITMAPINFO* infoOf(const VxBitmapInfoHeader* info) {
  return reinterpret_cast<const pf::BITMAPINFO*>(info);
}
}  // namespace

VX_API int vxGetClientRect(void* window, VxRect* rect) noexcept {
  return pf::GetClientRect(window, rectOf(rect));
}

static_assert(sizeof(VxScrollInfo) == sizeof(pf::SCROLLINFO));
VX_API int vxSetScrollInfo(void* window, int bar, const VxScrollInfo* info, int redraw) noexcept {
  return pf::SetScrollInfo(window, bar, reinterpret_cast<const pf::SCROLLINFO*>(info), redraw);
}
VX_API int vxGetScrollInfo(void* window, int bar, VxScrollInfo* info) noexcept {
  return pf::GetScrollInfo(window, bar, reinterpret_cast<pf::SCROLLINFO*>(info));
}
VX_API int vxShowScrollBar(void* window, int bar, int show) noexcept {
  return pf::ShowScrollBar(window, bar, show);
}
VX_API void* vxCreateCompatibleDC(void* dc) noexcept { return pf::CreateCompatibleDC(dcOf(dc)); }
VX_API int vxDeleteDC(void* dc) noexcept { return pf::DeleteDC(dcOf(dc)); }
VX_API void* vxCreateCompatibleBitmap(void* dc, int width, int height) noexcept {
  return pf::CreateCompatibleBitmap(dcOf(dc), width, height);
}
VX_API void* vxCreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                            const void* bits) noexcept {
  return pf::CreateBitmap(width, height, planes, bitsPerPixel, bits);
}
VX_API void* vxCreateDIBSection(void* dc, const VxBitmapInfoHeader* info, void** bits) noexcept {
  // DIB_RGB_COLORS says the table holds colours and not palette indexes. The null section and zero
  // offset leave the platform to allocate the pixels, whose address comes back through bits and
  // which belong to the bitmap.
  return pf::CreateDIBSection(dcOf(dc), infoOf(info), pf::DIB_RGB_COLORS, bits, nullptr, 0);
}
VX_API void* vxSelectObject(void* dc, void* object) noexcept {
  return pf::SelectObject(dcOf(dc), object);
}
VX_API void* vxGetCurrentBitmap(void* dc) noexcept {
  return pf::GetCurrentObject(dcOf(dc), pf::OBJ_BITMAP);
}
VX_API int vxDeleteObject(void* object) noexcept { return pf::DeleteObject(object); }
// Because out is untyped, no cast here ties it to a struct; for bitmaps the VxBitmap size check at
// the top is what covers the match.
VX_API int vxGetObjectA(void* object, int size, void* out) noexcept {
  return pf::GetObjectA(object, size, out);
}
VX_API void* vxGetStockObject(int index) noexcept { return pf::GetStockObject(index); }
VX_API void* vxCreateSolidBrush(uint32_t color) noexcept { return pf::CreateSolidBrush(color); }
VX_API void* vxCreatePen(int style, int width, uint32_t color) noexcept {
  return pf::CreatePen(style, width, color);
}
VX_API int vxGetDeviceCaps(void* dc, int index) noexcept {
  return pf::GetDeviceCaps(dcOf(dc), index);
}

VX_API int vxSetMapMode(void* dc, int mode) noexcept { return pf::SetMapMode(dcOf(dc), mode); }
VX_API int vxGetMapMode(void* dc) noexcept { return pf::GetMapMode(dcOf(dc)); }
VX_API int vxSetWindowOrgEx(void* dc, int x, int y, VxPoint* previous) noexcept {
  return pf::SetWindowOrgEx(dcOf(dc), x, y, pointOf(previous));
}
VX_API int vxSetViewportOrgEx(void* dc, int x, int y, VxPoint* previous) noexcept {
  return pf::SetViewportOrgEx(dcOf(dc), x, y, pointOf(previous));
}
VX_API int vxSetWindowExtEx(void* dc, int x, int y, VxSize* previous) noexcept {
  return pf::SetWindowExtEx(dcOf(dc), x, y, sizeOf(previous));
}
VX_API int vxSetViewportExtEx(void* dc, int x, int y, VxSize* previous) noexcept {
  return pf::SetViewportExtEx(dcOf(dc), x, y, sizeOf(previous));
}
VX_API int vxGetWindowOrgEx(void* dc, VxPoint* origin) noexcept {
  return pf::GetWindowOrgEx(dcOf(dc), pointOf(origin));
}
VX_API int vxGetViewportOrgEx(void* dc, VxPoint* origin) noexcept {
  return pf::GetViewportOrgEx(dcOf(dc), pointOf(origin));
}
VX_API int vxGetWindowExtEx(void* dc, VxSize* extent) noexcept {
  return pf::GetWindowExtEx(dcOf(dc), sizeOf(extent));
}
VX_API int vxGetViewportExtEx(void* dc, VxSize* extent) noexcept {
  return pf::GetViewportExtEx(dcOf(dc), sizeOf(extent));
}
// Converts the array in place, so the logical values are lost unless the caller keeps a copy.
// Equal struct sizes matter doubly here, since they set the stride from one point to the next.
VX_API int vxLPtoDP(void* dc, VxPoint* points, int count) noexcept {
  return pf::LPtoDP(dcOf(dc), pointOf(points), count);
}
VX_API int vxDPtoLP(void* dc, VxPoint* points, int count) noexcept {
  return pf::DPtoLP(dcOf(dc), pointOf(points), count);
}

VX_API void* vxCreateRectRgn(int left, int top, int right, int bottom) noexcept {
  return pf::CreateRectRgn(left, top, right, bottom);
}
// The DC stores its clip as a rectangle of its own in device coordinates, not as a region handle,
// so the region stays the caller's to delete.
VX_API int vxSelectClipRgn(void* dc, void* region) noexcept {
  return pf::SelectClipRgn(dcOf(dc), static_cast<pf::HRGN>(region));
}
VX_API int vxGetClipBox(void* dc, VxRect* rect) noexcept {
  return pf::GetClipBox(dcOf(dc), rectOf(rect));
}

VX_API int vxFillRect(void* dc, const VxRect* rect, void* brush) noexcept {
  // The cast is spelled out because rectOf takes a non-const pointer.
  return pf::FillRect(dcOf(dc), reinterpret_cast<const pf::RECT*>(rect),
                      static_cast<pf::HBRUSH>(brush));
}
VX_API int vxSetROP2(void* dc, int mode) noexcept { return pf::SetROP2(dcOf(dc), mode); }
VX_API int vxRectangle(void* dc, int left, int top, int right, int bottom) noexcept {
  return pf::Rectangle(dcOf(dc), left, top, right, bottom);
}
VX_API int vxBitBlt(void* dest, int x, int y, int width, int height, void* source, int sourceX,
                    int sourceY, uint32_t rop) noexcept {
  return pf::BitBlt(dcOf(dest), x, y, width, height, dcOf(source), sourceX, sourceY, rop);
}
// Source and destination sizes are separate, so a sourceWidth of 100 drawn at width 200 doubles
// each column. The mode from vxSetStretchBltMode is read from the destination DC.
VX_API int vxStretchBlt(void* dest, int x, int y, int width, int height, void* source, int sourceX,
                        int sourceY, int sourceWidth, int sourceHeight, uint32_t rop) noexcept {
  return pf::StretchBlt(dcOf(dest), x, y, width, height, dcOf(source), sourceX, sourceY,
                        sourceWidth, sourceHeight, rop);
}
VX_API int vxPatBlt(void* dest, int x, int y, int width, int height, uint32_t rop) noexcept {
  return pf::PatBlt(dcOf(dest), x, y, width, height, rop);
}
VX_API int vxSetStretchBltMode(void* dc, int mode) noexcept {
  return pf::SetStretchBltMode(dcOf(dc), mode);
}
VX_API int vxStretchDIBits(void* dest, int x, int y, int width, int height, int sourceX,
                           int sourceY, int sourceWidth, int sourceHeight, const void* bits,
                           const VxBitmapInfoHeader* info, uint32_t rop) noexcept {
  return pf::StretchDIBits(dcOf(dest), x, y, width, height, sourceX, sourceY, sourceWidth,
                           sourceHeight, bits, infoOf(info), pf::DIB_RGB_COLORS, rop);
}
VX_API int vxGetDIBits(void* dc, void* bitmap, unsigned start, unsigned count, void* bits,
                       VxBitmapInfoHeader* info) noexcept {
  // The platform writes to info as well, so the const infoOf does not fit. Leave room for the
  // colour table behind the header: 2 entries, 8 bytes, for a 1-bit format.
  return pf::GetDIBits(dcOf(dc), static_cast<pf::HBITMAP>(bitmap), start, count, bits,
                       reinterpret_cast<pf::BITMAPINFO*>(info), pf::DIB_RGB_COLORS);
}

VX_API int vxStartDoc(void* dc, const char* title) noexcept {
  // The struct starts with its own size; the nulls name no output file and no data type. It lives
  // on this stack frame, so its address must not be kept after the call.
  pf::DOCINFOA info{sizeof(pf::DOCINFOA), title, nullptr, nullptr, 0};
  return pf::StartDocA(dcOf(dc), &info);
}
// Pages nest inside a document on one DC: two pages run vxStartDoc, vxStartPage, vxEndPage,
// vxStartPage, vxEndPage, vxEndDoc.
VX_API int vxStartPage(void* dc) noexcept { return pf::StartPage(dcOf(dc)); }
VX_API int vxEndPage(void* dc) noexcept { return pf::EndPage(dcOf(dc)); }
VX_API int vxEndDoc(void* dc) noexcept { return pf::EndDoc(dcOf(dc)); }
// Ends the job in place of vxEndDoc, when it is to be dropped.
VX_API int vxAbortDoc(void* dc) noexcept { return pf::AbortDoc(dcOf(dc)); }
