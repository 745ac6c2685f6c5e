// Window controls: check boxes, edit fields, list boxes and combo boxes as
// in-memory child windows (vexo/controls.h holds the messages, the
// notifications and the host's side).
//
// A control is a window of its own (platform/windows.h) plus the state this
// unit keeps beside it: kind, parent, id, text, check, items and selection.
// The state of a control whose window was destroyed some other way is
// released at the next lookup that meets it.
#ifndef VEXO_PLATFORM_CONTROLS_H
#define VEXO_PLATFORM_CONTROLS_H

#include <vexo/controls.h>

#include "platform/platform.h"

namespace vexo::platform {

HWND createControl(HWND parent, int32_t kind, int32_t id, int32_t width, int32_t height) noexcept;
BOOL destroyControl(HWND control) noexcept;
// The kind of a live control, else 0.
int32_t controlKind(HWND control) noexcept;
VXWORD sendControlMessage(HWND control, uint32_t message, VXWORD a, VXWORD b) noexcept;

// The user's actions; each notifies the parent through the host's handler.
BOOL clickControl(HWND control) noexcept;
BOOL typeIntoControl(HWND control, const char* text) noexcept;
BOOL chooseControlItem(HWND control, int32_t index) noexcept;
void setControlNotifyHandler(VxControlNotifyHandler handler, void* context) noexcept;
HWND controlParent(HWND control) noexcept;
int32_t controlId(HWND control) noexcept;
void setControlObserver(VxControlObserver observer, void* context) noexcept;

}  // namespace vexo::platform

#endif
