// Message boxes go to the host's handler; without the desktop host nothing
// ever waits for a person. The desktop host is a module of its own, loaded
// here on request only, so that programs that never ask do not load GTK.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include <vexo/surface.h>

#include "platform/platform.h"

namespace vexo::platform {
namespace {
VxMessageBoxHandler boxHandler = nullptr;
void* boxContext = nullptr;

int defaultBox(void*, void*, const char* text, const char* caption, unsigned int style) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return vxHostDefaultAnswer(style);
}
}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, unsigned int style) noexcept {
  VxMessageBoxHandler handler = boxHandler ? boxHandler : defaultBox;
  return handler(boxContext, owner, text, caption, style);
}

HWND GetActiveWindow() noexcept { return nullptr; }

namespace {
// The desktop module's entry points, all set once it has started.
struct DesktopModule {
  int (*start)() noexcept = nullptr;
  int (*showWindow)(void*, const char*, VxWindowPaint, void*) noexcept = nullptr;
  int (*run)(int32_t) noexcept = nullptr;
};
DesktopModule desktop;

// The module's path: vexo/vexo-desktop.so in the kernel library's folder.
bool desktopModulePath(char* path, size_t size) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&vxHostUseDesktop), &info) || !info.dli_fname) return false;
  const char* slash = std::strrchr(info.dli_fname, '/');
  int folder = slash ? static_cast<int>(slash - info.dli_fname) : 1;
  const char* base = slash ? info.dli_fname : ".";
  int length = std::snprintf(path, size, "%.*s/vexo/vexo-desktop.so", folder, base);
  return length > 0 && static_cast<size_t>(length) < size;
}

template <class F>
bool entry(void* module, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(module, name));
  return function != nullptr;
}

bool loadDesktop() {
  char path[4096];
  if (!desktopModulePath(path, sizeof path)) return false;
  // Kept for the life of the process: GTK cannot be unloaded.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "vexo: the desktop host module cannot be loaded: %s\n", dlerror());
    return false;
  }
  DesktopModule found;
  if (!entry(module, "vexoDesktopStart", found.start) ||
      !entry(module, "vexoDesktopShowWindow", found.showWindow) ||
      !entry(module, "vexoDesktopRun", found.run)) {
    std::fprintf(stderr, "vexo: %s is not the desktop host module\n", path);
    return false;
  }
  if (!found.start()) return false;
  desktop = found;
  return true;
}
}  // namespace

}  // namespace vexo::platform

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

VX_API int vxHostUseDesktop(void) noexcept { return desktop.start || loadDesktop() ? 1 : 0; }

VX_API int vxHostRunDesktop(int32_t milliseconds) noexcept {
  return desktop.run ? desktop.run(milliseconds) : 0;
}

VX_API int vxHostShowWindow(void* window, const char* title, VxWindowPaint paint,
                            void* context) noexcept {
  return desktop.showWindow ? desktop.showWindow(window, title, paint, context) : 0;
}
