// Message boxes go to the host's handler; nothing ever waits for a person.
#include <cstdio>

#include "platform/platform.h"

namespace vexo::platform {
namespace {
VxMessageBoxHandler boxHandler = nullptr;
void* boxContext = nullptr;

int defaultBox(void*, void*, const char* text, const char* caption, unsigned int style) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return vxHostDefaultAnswer(style);
}
} // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, unsigned int style) noexcept {
  VxMessageBoxHandler handler = boxHandler ? boxHandler : defaultBox;
  return handler(boxContext, owner, text, caption, style);
}

HWND GetActiveWindow() noexcept { return nullptr; }

} // namespace vexo::platform

using namespace vexo::platform;

VX_API void vxHostSetMessageBoxHandler(VxMessageBoxHandler handler, void* context) noexcept {
  boxHandler = handler;
  boxContext = handler ? context : nullptr;
}

VX_API int vxHostDefaultAnswer(unsigned int style) noexcept {
  // The buttons of each type, in order; the default button picks one.
  static const int buttons[6][3] = {
      {VX_IDOK, VX_IDOK, VX_IDOK},           {VX_IDOK, VX_IDCANCEL, VX_IDCANCEL},
      {VX_IDABORT, VX_IDRETRY, VX_IDIGNORE}, {VX_IDYES, VX_IDNO, VX_IDCANCEL},
      {VX_IDYES, VX_IDNO, VX_IDNO},          {VX_IDRETRY, VX_IDCANCEL, VX_IDCANCEL}};
  unsigned int type = style & VX_MB_TYPEMASK;
  unsigned int which = (style & VX_MB_DEFMASK) >> 8;
  if (type > 5) type = 0;
  if (which > 2) which = 0;
  return buttons[type][which];
}
