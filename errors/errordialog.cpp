// The error dialog: shows one error of a stack and walks it.
#include <cstdio>

#include <vexo/classdef.h>
#include <vexo/errors.h>

#include "platform/dialog.h"

namespace {
using namespace vexo::platform;

constexpr unsigned kErrorDialog = 102;
constexpr unsigned kHelpContext = 5;  // WinHelp's "show this context"
constexpr int kHelpFileSize = 64;

ObjectRecord* shownError = nullptr;  // the error the open dialog shows

// A send whose error, if any, is dropped: the dialog reports nothing itself.
template <class... A>
VXWORD quietSend(ObjectRecord* object, const char* method, A... args) {
  ObjectRecord* slot = nullptr;
  VXWORD result = vxSendMeth(&slot, object, method, args...);
  vx::discardErrors(slot);
  return result;
}

void show(HWND dialog, ObjectRecord* error) {
  shownError = error;
  char number[32];
  auto code = static_cast<int32_t>(quietSend(error, "getCode"));
  std::snprintf(number, sizeof number, "%ld", static_cast<long>(code));
  SetDlgItemTextA(dialog, VX_ERRDLG_CODE, number);
  // The code's bits are combined with 0x80040000 and shown as a signed number: code 5 becomes
  // 0x80040005, displayed as -2147221499.
  std::snprintf(number, sizeof number, "%ld",
                static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(code) | 0x80040000u)));
  SetDlgItemTextA(dialog, VX_ERRDLG_SCODE, number);
  SetDlgItemTextA(dialog, VX_ERRDLG_DESCRIPTION,
                  reinterpret_cast<const char*>(quietSend(error, "getMessage")));
  SetDlgItemTextA(dialog, VX_ERRDLG_SOURCE,
                  reinterpret_cast<const char*>(quietSend(error, "getSource")));
  // Worked out again for each error shown, so a button is greyed at its end of the stack.
  EnableWindow(GetDlgItem(dialog, VX_ERRDLG_NEXT), quietSend(error, "getNextESObj") != 0);
  EnableWindow(GetDlgItem(dialog, VX_ERRDLG_PREVIOUS), quietSend(error, "getPrevESObj") != 0);
}

void showHelp(ObjectRecord* error) {
  uint32_t context = 0;
  char file[kHelpFileSize + 1] = "";
  if (quietSend(error, "respondsTo", "getHelpInfo"))
    quietSend(error, "getHelpInfo", &context, file, kHelpFileSize);
  file[kHelpFileSize] = 0;
  WinHelpA(GetActiveWindow(), file, kHelpContext, context);
}
}  // namespace

VX_API intptr_t ErrorDlgProc(void* dialog, unsigned int message, uintptr_t wParam,
                             intptr_t lParam) noexcept {
  if (message == WM_INITDIALOG) {
    show(dialog, reinterpret_cast<ObjectRecord*>(lParam));
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  switch (static_cast<int>(wParam & 0xFFFF)) {
    case IDOK:
    case IDCANCEL:
      EndDialog(dialog, 1);
      return 1;
    case VX_ERRDLG_NEXT:
      if (auto* next = reinterpret_cast<ObjectRecord*>(quietSend(shownError, "getNextESObj")))
        show(dialog, next);
      return 1;
    case VX_ERRDLG_PREVIOUS:
      if (auto* previous = reinterpret_cast<ObjectRecord*>(quietSend(shownError, "getPrevESObj")))
        show(dialog, previous);
      return 1;
    case VX_ERRDLG_HELP:
      showHelp(shownError);
      return 1;
  }
  return 0;
}

VX_API VXWORD vxShowErrorDialog(ObjectRecord* error) noexcept {
  if (!error) return 0;
  ObjectRecord* outer = shownError;  // a dialog may be opened from another one
  INT_PTR result = DialogBoxParamA(vxGetVEXOInstance(), kErrorDialog, GetActiveWindow(),
                                   ErrorDlgProc, reinterpret_cast<LPARAM>(error));
  shownError = outer;
  return result == -1 ? 0 : 1;
}
