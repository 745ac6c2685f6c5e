// Arbitrary blocks as the display engine's page: described, drawn into a
// small bitmap at a view the first four bytes choose (rotation, zoom,
// scale-to-gray and inversion, the origin), and rectangles translated.
#include <cstring>

#include <vexo/gdi.h>
#include <vexo/globalmem.h>

#include "engines/display/dispengine.h"

namespace {
// 45 is the one angle here that is no quarter turn. The view below repeats the lengths of both
// tables as the moduli 5 and 8, so they must change together.
constexpr int32_t kRotations[] = {0, 90, 180, 270, 45};
constexpr float kZooms[] = {100, 50, 25, 200, 33.3f, 0.01f, 800, 12.5f};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // One byte feeds several fields by remainder and quotient: data[3] = 100 gives 100 % 7 - 3 = -1
  // and 100 / 7 % 5 - 2 = 2.
  vexo::display::View view{kZooms[data[1] % 8],
                           kRotations[data[0] % 5],
                           data[3] % 7 - 3,
                           data[3] / 7 % 5 - 2,
                           (data[2] & 1) != 0,
                           (data[2] & 2) != 0,
                           (data[2] & 4) != 0,
                           0x00404040,
                           (data[2] >> 3) % 3 * 4,
                           static_cast<vexo::display::Tone>(data[2] >> 5 & 1),
                           (data[2] & 0x80) ? 0.5f : 1.0f,
                           1.0f,
                           static_cast<vexo::display::Reduction>(data[0] / 5 % 4)};
  // Sized to the input without slack, so a read past the page's data leaves the block.
  VXHGLOBAL page = vxGlobalAlloc(VX_GMEM_MOVEABLE, size - 4);
  if (!page) return 0;
  std::memcpy(vxGlobalLock(page), data + 4, size - 4);
  vxGlobalUnlock(page);
  void* dc = vxCreateCompatibleDC(nullptr);
  void* bitmap = vxCreateBitmap(16, 16, 1, 32, nullptr);
  void* previous = vxSelectObject(dc, bitmap);
  // Runs before describePage has accepted the block, so malformed pages reach the drawing too.
  vexo::display::renderPage(page, view, dc, VxRect{0, 0, 16, 16});
  vexo::display::Page described{};
  if (vexo::display::describePage(page, described)) {
    VxRect shown{0, 0, 16, 16};
    VxRect image = vexo::display::translate(described, view, shown, true);
    // Takes the first call's result back with the flag reversed; neither result is compared.
    vexo::display::translate(described, view, image, false);
  }
  // A bitmap still selected into a DC must not be deleted, so the previous one returns first.
  vxSelectObject(dc, previous);
  vxDeleteObject(bitmap);
  vxDeleteDC(dc);
  vxGlobalFree(page);
  return 0;
}
