/* What the host program decides: how message boxes are answered, and (for
 * tests of failure paths) which heap allocation fails. */
#ifndef VEXO_HOST_H
#define VEXO_HOST_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Message box styles and answers, as the system's callers pass and expect them. */
enum {
  VX_MB_OK = 0x0000,
  VX_MB_OKCANCEL = 0x0001,
  VX_MB_ABORTRETRYIGNORE = 0x0002,
  VX_MB_YESNOCANCEL = 0x0003,
  VX_MB_YESNO = 0x0004,
  VX_MB_RETRYCANCEL = 0x0005,
  VX_MB_TYPEMASK = 0x000F,
  VX_MB_ICONERROR = 0x0010,
  VX_MB_ICONQUESTION = 0x0020,
  VX_MB_ICONWARNING = 0x0030,
  VX_MB_ICONINFORMATION = 0x0040,
  VX_MB_DEFBUTTON2 = 0x0100,
  VX_MB_DEFBUTTON3 = 0x0200,
  VX_MB_DEFMASK = 0x0F00,
  VX_MB_SYSTEMMODAL = 0x1000,
  VX_MB_TASKMODAL = 0x2000
};
enum {
  VX_IDOK = 1,
  VX_IDCANCEL = 2,
  VX_IDABORT = 3,
  VX_IDRETRY = 4,
  VX_IDIGNORE = 5,
  VX_IDYES = 6,
  VX_IDNO = 7
};

/* Answers a message box. `owner` is the owning window or null. */
typedef int (*VxMessageBoxHandler)(void* context, void* owner, const char* text,
                                   const char* caption, unsigned int style);

/* Installs the handler; null restores the default, which writes the caption and
 * the text to standard error and answers the default button. */
VX_API void vxHostSetMessageBoxHandler(VxMessageBoxHandler handler, void* context) VX_NOEXCEPT;
/* The default button's answer for a style (what the default handler returns). */
VX_API int vxHostDefaultAnswer(unsigned int style) VX_NOEXCEPT;

/* ---- Dialog boxes ----
 * A dialog box runs its dialog procedure against an in-memory dialog built
 * from the module's template. The host's handler drives it as a user would:
 * it reads controls by id, presses buttons, and returns when it is done; a
 * dialog still open then is closed by pressing its default button. */
typedef struct VxDialog VxDialog;
typedef void (*VxDialogHandler)(void* context, VxDialog* dialog);

VX_API void vxHostSetDialogHandler(VxDialogHandler handler, void* context) VX_NOEXCEPT;
/* The handler installed now and its context (null: none), for a host that
 * wraps another's. */
VX_API VxDialogHandler vxHostGetDialogHandler(void** context) VX_NOEXCEPT;
VX_API const char* vxDialogCaption(const VxDialog* dialog) VX_NOEXCEPT;
/* The control's text ("" for an unknown id) and enabled state (-1 unknown). */
VX_API const char* vxDialogItemText(const VxDialog* dialog, int id) VX_NOEXCEPT;
VX_API int vxDialogItemEnabled(const VxDialog* dialog, int id) VX_NOEXCEPT;
/* Whether a check box is ticked, and whether a control is shown (-1 for an
 * unknown id). */
VX_API int vxDialogItemChecked(const VxDialog* dialog, int id) VX_NOEXCEPT;
VX_API int vxDialogItemVisible(const VxDialog* dialog, int id) VX_NOEXCEPT;
/* Presses a button or clicks a check box (which ticks or unticks it first),
 * as a user would: nothing happens for a disabled, hidden or unknown
 * control. Returns 1 when the press reached the dialog procedure. */
VX_API int vxDialogPress(VxDialog* dialog, int id) VX_NOEXCEPT;
/* 1 once the dialog procedure has ended the dialog. */
VX_API int vxDialogEnded(const VxDialog* dialog) VX_NOEXCEPT;
/* The number of controls and the id of the n-th, in template order. */
VX_API int vxDialogItemCount(const VxDialog* dialog) VX_NOEXCEPT;
VX_API int vxDialogItemId(const VxDialog* dialog, int index) VX_NOEXCEPT;
/* What a host needs to draw the dialog: the kind of a control (0 for an
 * unknown id), its place and size, and the dialog's size, in the template's
 * dialog units. The two answer 0 (nothing written) for an unknown id or a
 * null dialog. */
enum {
  VX_DLG_BUTTON = 1,
  VX_DLG_DEFBUTTON,
  VX_DLG_LABEL,
  VX_DLG_TEXT,
  VX_DLG_EDIT,
  VX_DLG_CHECKBOX
};
VX_API int vxDialogItemKind(const VxDialog* dialog, int id) VX_NOEXCEPT;
VX_API int vxDialogItemRect(const VxDialog* dialog, int id, int32_t* x, int32_t* y, int32_t* width,
                            int32_t* height) VX_NOEXCEPT;
VX_API int vxDialogSize(const VxDialog* dialog, int32_t* width, int32_t* height) VX_NOEXCEPT;

/* ---- The desktop host ----
 * Without it, the host is in memory: nothing is shown, a message box answers
 * its default button, and a dialog box that no handler answers is cancelled
 * (nobody was asked, so nobody confirmed). The desktop host is a module over
 * GTK 3, loaded only by vxHostUseDesktop: it shows message boxes and dialog
 * boxes on the desktop for the user to answer, makes the controls created
 * from then on real widgets in their parent's shown window
 * (vxHostShowWindow), and bridges the clipboard to the desktop's. Handlers a
 * program installs afterwards replace the desktop's. */
/* 1 when the desktop host is on (also when it already was); 0, with the
 * reason on standard error, when its module is missing or no display can be
 * opened: the host stays in memory. */
VX_API int vxHostUseDesktop(void) VX_NOEXCEPT;
/* Runs the desktop's events: until every shown window is closed (a negative
 * `milliseconds`), or for about that long. Answers the number of shown
 * windows still open (0 without the desktop host). */
VX_API int vxHostRunDesktop(int32_t milliseconds) VX_NOEXCEPT;

/* Help requests (WinHelpA): the help file, the command and its data. */
typedef int (*VxHelpHandler)(void* context, const char* helpFile, unsigned int command,
                             uintptr_t data);
VX_API void vxHostSetHelpHandler(VxHelpHandler handler, void* context) VX_NOEXCEPT;

/* The dynamic loader's text for the last library that failed to load, as
 * "PATH: cause" ("" before any failure). */
VX_API const char* vxLoaderError(void) VX_NOEXCEPT;
/* The text of the platform's last error (files, profiles, the registry
 * store), such as "No such file or directory". */
VX_API const char* vxLastErrorText(void) VX_NOEXCEPT;
/* The registry store's own account of its first failure since it was last
 * opened, as "PATH: cause" (SQLite's words: not a database, read-only,
 * locked, unable to open), or "" when it met none. */
VX_API const char* vxRegistryErrorText(void) VX_NOEXCEPT;

/* From now on the registry of this process is a store in memory: empty at
 * first, seen by no other process (a forked child starts another), gone when
 * the process ends; nothing is written to the store on disk. For programs
 * that only read and cannot create the store (no writable configuration
 * folder): what they import lives as long as they do. 1 on success; 0 while
 * a key is open or when the memory store cannot be made. */
VX_API int vxRegistryUseMemory(void) VX_NOEXCEPT;

/* Threads for the library's pixel work: decoding a page's strips, drawing a
 * large area of a window, writing PNG files, reducing colours. 0 (the
 * default) lets each call take VEXO_THREADS when it holds a count from 1,
 * else the cores online; 1 keeps all such work on the calling thread (no
 * thread is started). Counts above 64 are taken as 64. */
VX_API void vxSetWorkThreads(unsigned int count) VX_NOEXCEPT;
/* The threads one call may use: `requested` when from 1 (a call's own
 * setting, such as a reduction's), else vxSetWorkThreads's count, else
 * VEXO_THREADS, else the cores online; never more than `most`, never 0. */
VX_API unsigned int vxWorkThreads(unsigned int requested, unsigned int most) VX_NOEXCEPT;

/* Allocation failure injection. Every heap allocation of the system goes
 * through one allocator; arming makes the nth allocation from now fail once
 * (n >= 1; 0 disarms). */
VX_API void vxAllocFailNth(uint64_t n) VX_NOEXCEPT;
/* 1 while an armed failure has not happened yet. */
VX_API int vxAllocFailurePending(void) VX_NOEXCEPT;
/* Allocations made so far in the process (successful or not); exact while
 * one thread allocates, a lower bound while several do. */
VX_API uint64_t vxAllocCount(void) VX_NOEXCEPT;
/* Heap blocks of the system's allocator. Blocks are plain C heap blocks, so
 * free() releases them too. */
VX_API void* vxAlloc(size_t size) VX_NOEXCEPT;
VX_API void* vxAllocZero(size_t size) VX_NOEXCEPT;
VX_API void* vxRealloc(void* block, size_t size) VX_NOEXCEPT;
VX_API void vxFree(void* block) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
