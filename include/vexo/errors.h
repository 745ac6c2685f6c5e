/* Error objects: the dialog that shows them. */
#ifndef VEXO_ERRORS_H
#define VEXO_ERRORS_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the error dialog (template 102 of the kernel library, owned by the
 * active window) for an error object, modally. 1 when it could be shown. */
VX_EXPORT VXWORD vxShowErrorDialog(ObjectRecord* error) VX_NOEXCEPT;

/* The dialog procedure; its creation parameter is the error object. */
VX_EXPORT intptr_t ErrorDlgProc(void* dialog, unsigned int message, uintptr_t wParam,
                                intptr_t lParam) VX_NOEXCEPT;

enum {
  VX_ERRDLG_NEXT = 1000,
  VX_ERRDLG_PREVIOUS = 1001,
  VX_ERRDLG_CODE = 1003,
  VX_ERRDLG_DESCRIPTION = 1004,
  VX_ERRDLG_SCODE = 1005,
  VX_ERRDLG_SOURCE = 1006,
  VX_ERRDLG_HELP = 1007
};

#ifdef __cplusplus
}
#endif

#endif
