// The desktop host module: GTK 3 behind the host side of the platform
// (vexo/host.h, surface.h, controls.h, clipboard.h). The kernel library
// loads it on vxHostUseDesktop only. Like GTK, it ends the process when
// memory runs out; nothing else it does can fail past its entry points.
#ifndef VEXO_PLATFORM_DESKTOP_DESKTOP_H
#define VEXO_PLATFORM_DESKTOP_DESKTOP_H

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include <vexo/surface.h>

#define VEXO_DESKTOP_ENTRY extern "C" __attribute__((visibility("default")))

namespace vexo::desktop {

// Message boxes and dialog boxes (dialogs.cpp).
void startDialogs();
// Shown windows and the widgets of their controls (windows.cpp).
void startWindows();
// The bridge between the process's clipboard and the desktop's (clipboard.cpp).
void startClipboard();

// A template's text with '&' marking a mnemonic, as GTK writes it.
std::string mnemonicText(const char* text);

}  // namespace vexo::desktop

VEXO_DESKTOP_ENTRY int vexoDesktopStart() noexcept;
VEXO_DESKTOP_ENTRY int vexoDesktopShowWindow(void* window, const char* title, VxWindowPaint paint,
                                             void* context) noexcept;
VEXO_DESKTOP_ENTRY int vexoDesktopRun(int32_t milliseconds) noexcept;

#endif
