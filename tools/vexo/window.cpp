// vexo view --window through the desktop window module, loaded only here:
// every other command starts without GTK and the libraries it pulls in.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "tools/vexo/view.h"

namespace vexo::tool {
namespace {

struct WindowModule {
  decltype(&vexoWindowOpenDesktop) openDesktop = nullptr;
  decltype(&vexoWindowShow) show = nullptr;
};

// The module beside the program; its entry points, or none (said why).
WindowModule loadWindowModule() {
  WindowModule module;
  std::string path = besideProgram(VEXO_WINDOW_MODULE);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "vexo view: --window needs the desktop window module: %s\n", dlerror());
    return module;
  }
  module.openDesktop =
      reinterpret_cast<decltype(&vexoWindowOpenDesktop)>(dlsym(handle, "vexoWindowOpenDesktop"));
  module.show = reinterpret_cast<decltype(&vexoWindowShow)>(dlsym(handle, "vexoWindowShow"));
  if (!module.openDesktop || !module.show) {
    std::fprintf(stderr, "vexo view: %s is not the desktop window module\n", path.c_str());
    module = WindowModule{};
  }
  return module;
}

const WindowModule& windowModule() {
  static const WindowModule module = loadWindowModule();
  return module;
}

}  // namespace

bool openDesktop() { return windowModule().openDesktop && windowModule().openDesktop(); }

int showWindow(ViewRoad& road, const ViewRequest& request) {
  return windowModule().show ? windowModule().show(&road, &request) : 1;
}

}  // namespace vexo::tool
