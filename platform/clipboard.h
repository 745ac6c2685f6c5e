// The clipboard: the process's one table of global memory blocks by format,
// with the open, empty, set and get contract its callers expect. Delayed
// rendering and change notices go to the host (vexo/clipboard.h).
#ifndef VEXO_PLATFORM_CLIPBOARD_H
#define VEXO_PLATFORM_CLIPBOARD_H

#include "platform/globalmem.h"

namespace vexo::platform {

enum : UINT { CF_TEXT = 1, CF_BITMAP = 2, CF_DIB = 8 };
enum : DWORD { ERROR_CLIPBOARD_NOT_OPEN = 1418 };

// Fails (ERROR_ACCESS_DENIED) while another owner has it open.
BOOL OpenClipboard(HWND owner) noexcept;
BOOL CloseClipboard() noexcept;
BOOL EmptyClipboard() noexcept;
HGLOBAL SetClipboardData(UINT format, HGLOBAL data) noexcept;
HGLOBAL GetClipboardData(UINT format) noexcept;
BOOL IsClipboardFormatAvailable(UINT format) noexcept;
HWND GetClipboardOwner() noexcept;

}  // namespace vexo::platform

#endif
