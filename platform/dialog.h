// Dialog boxes over in-memory dialogs built from text templates.
//
// A template is a resource of type 5 holding lines of text:
//   DIALOG <width> <height> "<caption>" "<font>" <points>
//   <KIND> <id> <x> <y> <width> <height> "<text>" [DISABLED]
// with KIND one of BUTTON, DEFBUTTON, LABEL, TEXT (a static value), EDIT
// (a read-only multi-line edit) or CHECKBOX (an automatic check box, which a
// click ticks or unticks before the dialog procedure hears of it). Blank lines and lines starting
// with ';' are skipped. Quotes inside texts are written as \" and backslashes as \\.
#ifndef VEXO_PLATFORM_DIALOG_H
#define VEXO_PLATFORM_DIALOG_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vexo::platform {

using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

enum : UINT { WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_CLOSE = 0x0010 };
enum : int { IDOK = 1, IDCANCEL = 2 };
enum : UINT { BST_UNCHECKED = 0, BST_CHECKED = 1 };
enum : int { SW_HIDE = 0, SW_SHOW = 5 };

// Runs the dialog: builds it from template `id` of `module`, sends
// WM_INITDIALOG with `param`, hands it to the host, and returns the value
// given to EndDialog, or -1 when the template is missing or malformed.
INT_PTR DialogBoxParamA(HMODULE module, unsigned id, HWND owner, DLGPROC proc,
                        LPARAM param) noexcept;
// The same over template text in memory (for tests and for resources read
// elsewhere).
INT_PTR dialogBoxFromText(const char* text, size_t size, HWND owner, DLGPROC proc,
                          LPARAM param) noexcept;
BOOL EndDialog(HWND dialog, INT_PTR result) noexcept;
HWND GetDlgItem(HWND dialog, int id) noexcept;
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) noexcept;
UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) noexcept;
BOOL EnableWindow(HWND item, BOOL enable) noexcept;
BOOL IsWindowEnabled(HWND item) noexcept;
// The caption of a dialog.
BOOL SetWindowTextA(HWND dialog, const char* text) noexcept;
// Check boxes: tick (BST_CHECKED) or untick, and the state (BST_UNCHECKED
// also for an unknown id).
BOOL CheckDlgButton(HWND dialog, int id, UINT check) noexcept;
UINT IsDlgButtonChecked(HWND dialog, int id) noexcept;
// Shows (SW_SHOW) or hides (SW_HIDE) a control; answers whether it was
// visible before. A hidden control cannot be pressed.
BOOL ShowWindow(HWND item, int command) noexcept;
BOOL IsWindowVisible(HWND item) noexcept;
BOOL WinHelpA(HWND owner, const char* helpFile, UINT command, uintptr_t data) noexcept;

}  // namespace vexo::platform

#endif
