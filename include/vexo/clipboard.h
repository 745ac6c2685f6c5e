/* The clipboard: one per process, holding global memory blocks by format.
 * Whoever opens it may read it; emptying it makes the opener its owner, who
 * then puts blocks in (the clipboard owns them from then on). A format may be
 * announced without its block (data 0): the host renders it when it is first
 * asked for. So a host bridges the process's clipboard to a desktop one: it
 * is told when the contents change, and it announces the desktop's formats
 * and renders them on demand. One thread at a time. */
#ifndef VEXO_CLIPBOARD_H
#define VEXO_CLIPBOARD_H

#include <vexo/globalmem.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Formats (the standard numbers). CF_DIB: a packed DIB (vexo/imaging.h). */
enum { VX_CF_TEXT = 1, VX_CF_BITMAP = 2, VX_CF_DIB = 8 };

/* Opens the clipboard for `owner` (any non-null identity, commonly a window);
 * 0 while another owner has it open. */
VX_API int vxOpenClipboard(void* owner) VX_NOEXCEPT;
/* Closes it; 0 when it was not open. */
VX_API int vxCloseClipboard(void) VX_NOEXCEPT;
/* Frees every block and makes the opener the owner; 0 when not open. */
VX_API int vxEmptyClipboard(void) VX_NOEXCEPT;
/* Puts a block of a format in, replacing the one held; the clipboard owns it
 * from now on. Data 0 announces the format, rendered by the host when asked.
 * Answers the data (0 with data 0), or 0 when the clipboard is not open or
 * not emptied by the opener first. */
VX_API VXHGLOBAL vxSetClipboardData(unsigned int format, VXHGLOBAL data) VX_NOEXCEPT;
/* The block of a format, still owned by the clipboard; 0 when absent or when
 * the clipboard is not open. */
VX_API VXHGLOBAL vxGetClipboardData(unsigned int format) VX_NOEXCEPT;
/* 1 when the clipboard holds or announces the format (open or not). */
VX_API int vxIsClipboardFormatAvailable(unsigned int format) VX_NOEXCEPT;
/* The owner set by the last emptying; 0 when none. */
VX_API void* vxGetClipboardOwner(void) VX_NOEXCEPT;

/* The host's side: `changed` runs when a closing ends a change of the
 * contents; `render` answers a new block for an announced format (0 when it
 * cannot), which the clipboard then owns. Null handlers: none. */
typedef void (*VxClipboardChanged)(void* context);
typedef VXHGLOBAL (*VxClipboardRender)(void* context, unsigned int format);
VX_API void vxHostSetClipboardHandlers(VxClipboardChanged changed, VxClipboardRender render,
                                       void* context) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
