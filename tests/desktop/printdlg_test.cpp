// The print dialog without a desktop host: cancelled (FALSE with no
// extended error), the caller's record untouched, whatever it asks for; the
// quiet default still answers, and message boxes their default button.
#include <gtest/gtest.h>

#include <vexo/host.h>

#include "platform/printers.h"
#include "printing/print_service.h"

namespace vexo::test {
namespace {
namespace pf = vexo::platform;

TEST(HeadlessPrintDialog, AskingIsCancelledTheDefaultStillAnswers) {
  // Declared first so that the scheduler outlives every dialog call below; the last check expects
  // its printer, "vexo-test".
  PrintService service;
  ASSERT_TRUE(service.running()) << "no CUPS scheduler could be started";
  const pf::DWORD asks[] = {0, pf::PD_PRINTSETUP, pf::PD_RETURNDC,
                            pf::PD_PRINTSETUP | pf::PD_RETURNDC};
  for (pf::DWORD flags : asks) {
    // Each pass starts from a zeroed record, so a handle that is not null afterwards can only come
    // from this call.
    pf::PRINTDLGA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.Flags = flags;
    EXPECT_EQ(pf::PrintDlgA(&dialog), 0) << flags;
    // PrintDlg returns 0 for a failure as well as for a cancel; only the extended error tells them
    // apart.
    EXPECT_EQ(pf::CommDlgExtendedError(), 0u) << flags;
    EXPECT_EQ(dialog.hDC, nullptr);
    EXPECT_EQ(dialog.hDevNames, nullptr);
    EXPECT_EQ(dialog.hDevMode, nullptr);
  }
  pf::PRINTDLGA quiet{};
  quiet.lStructSize = sizeof quiet;
  // This flag asks for the default printer without showing a dialog, so there is nothing to
  // cancel, and both handles must be null on entry.
  quiet.Flags = pf::PD_RETURNDEFAULT;
  EXPECT_EQ(pf::PrintDlgA(&quiet), 1);
  char device[64] = {};
  pf::copyDevName(quiet.hDevNames, pf::DevName::Device, device, sizeof device);
  EXPECT_STREQ(device, "vexo-test");
  // The caller owns both blocks, and the name must be copied out before they are freed.
  pf::GlobalFree(quiet.hDevNames);
  pf::GlobalFree(quiet.hDevMode);
}

TEST(HeadlessPrintDialog, MessageBoxesAnswerTheirDefaultButton) {
  // Without a DEFBUTTON flag the first button answers; otherwise the flag counts buttons in the
  // style's order, so button 3 of Yes, No, Cancel gives VX_IDCANCEL.
  const struct {
    unsigned style;
    int answer;
  } cases[] = {{VX_MB_OK, VX_IDOK},
               {VX_MB_OKCANCEL, VX_IDOK},
               {VX_MB_OKCANCEL | VX_MB_DEFBUTTON2, VX_IDCANCEL},
               {VX_MB_YESNOCANCEL | VX_MB_DEFBUTTON3, VX_IDCANCEL},
               {VX_MB_YESNO | VX_MB_DEFBUTTON2, VX_IDNO},
               {VX_MB_ABORTRETRYIGNORE | VX_MB_DEFBUTTON2, VX_IDRETRY}};
  for (const auto& c : cases)
    EXPECT_EQ(pf::MessageBoxA(nullptr, "text", "caption", c.style), c.answer) << c.style;
}

}  // namespace
}  // namespace vexo::test
