// Printers of a private print service: the default printer, the list,
// printer DCs, and a printed page decoded from the job the service kept.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <vexo/printing.h>

#include "platform/printers.h"
#include "broken_service.h"
#include "print_service.h"
#include "printed_page.h"

namespace vexo::platform {
namespace {
using vexo::test::PrintService;

// A4 at 300 dots per inch.
constexpr int kA4Width = 2480;
// A4 is 210 x 297 mm, so 210 * 300 / 25.4 = 2480.3 and 297 * 300 / 25.4 = 3507.9, each rounded to
// the nearest dot. Both are ints, as GetDeviceCaps returns them; the raster checks convert them to
// unsigned.
constexpr int kA4Height = 3508;  // pixels, not a message id

using DecodedPage = vexo::test::PrintedPage;
DecodedPage decode(const std::string& path) { return vexo::test::decodePrintedPage(path); }

// PD_RETURNDEFAULT asks for the default printer without showing a dialog. It requires hDevNames
// and hDevMode to be null on entry, which the empty initializer sees to.
PRINTDLGA quietDialog(DWORD flags) {
  PRINTDLGA dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.Flags = PD_RETURNDEFAULT | flags;
  return dialog;
}

// The caller owns the DC and both global blocks once PrintDlgA succeeds. The handles are not
// cleared here, so release a dialog once, and never a copy of it as well.
void release(PRINTDLGA& dialog) {
  if (dialog.hDC) DeleteDC(dialog.hDC);
  GlobalFree(dialog.hDevNames);
  GlobalFree(dialog.hDevMode);
}

TEST(Printers, WithoutAPrintServiceThereIsNoDefaultPrinter) {
  vexo::test::useNoPrintService();
  // -1 tells a service that cannot be reached from one that merely has no printers.
  EXPECT_EQ(vxListPrinters(nullptr, 0), -1);
  PRINTDLGA dialog = quietDialog(PD_RETURNDC);
  EXPECT_FALSE(PrintDlgA(&dialog));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
  EXPECT_EQ(dialog.hDevNames, nullptr);
  EXPECT_EQ(CreateDCA("CUPS", "vexo-test", "", nullptr), nullptr);
}

TEST(Printers, TheServiceNamesItsDestinationsAndTheDefault) {
  // The constructor points CUPS_SERVER at this scheduler, which replaces whatever an earlier test
  // left in the environment.
  PrintService service;
  ASSERT_SERVICE(service);
  VxPrinterInfo printers[4] = {};
  // The queues are expected by name, "second" before "vexo-test", although the service's
  // printers.conf lists the default first.
  ASSERT_EQ(vxListPrinters(printers, 4), 2);
  EXPECT_STREQ(printers[0].name, "second");
  EXPECT_FALSE(printers[0].isDefault);
  EXPECT_STREQ(printers[1].name, "vexo-test");
  EXPECT_TRUE(printers[1].isDefault);
  EXPECT_NE(std::strstr(printers[1].port, "/printers/vexo-test"), nullptr);
  // Without a buffer the call still returns the full count, so a caller can size its array first.
  EXPECT_EQ(vxListPrinters(nullptr, 0), 2);

  PRINTDLGA dialog = quietDialog(PD_RETURNDC);
  ASSERT_TRUE(PrintDlgA(&dialog));
  char name[64];
  ASSERT_TRUE(copyDevName(dialog.hDevNames, DevName::Device, name, sizeof(name)));
  EXPECT_STREQ(name, "vexo-test");
  copyDevName(dialog.hDevNames, DevName::Driver, name, sizeof(name));
  EXPECT_STREQ(name, "CUPS");
  ASSERT_NE(dialog.hDC, nullptr);
  // This queue was configured without a default medium, and A4 at 300 dots per inch is what such a
  // queue gets.
  EXPECT_EQ(GetDeviceCaps(dialog.hDC, HORZRES), kA4Width);
  EXPECT_EQ(GetDeviceCaps(dialog.hDC, VERTRES), kA4Height);
  EXPECT_EQ(GetDeviceCaps(dialog.hDC, LOGPIXELSX), 300);
  // The copy carries the handles the first call filled in, and that alone makes the second call
  // fail. It shares them with the original, so only the original is released.
  PRINTDLGA again = dialog;  // the blocks must be null for the default
  EXPECT_FALSE(PrintDlgA(&again));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_RETDEFFAILURE);
  release(dialog);

  DEVMODEA mode{};
  mode.dmFields = DM_PRINTQUALITY;
  // A positive print quality is a resolution in dots per inch: 210 mm at 100 is 210 * 100 / 25.4 =
  // 826.8, hence the 827 below.
  mode.dmPrintQuality = 100;
  HDC dc = CreateDCA("CUPS", "second", "", &mode);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 827);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(CreateDCA("CUPS", "no-such-printer", "", nullptr), nullptr);
  EXPECT_EQ(CreateDCA("CUPS", nullptr, "", nullptr), nullptr);
}

TEST(Printers, APrintedPageReachesTheServiceAsItWasDrawn) {
  PrintService service;
  ASSERT_SERVICE(service);
  HDC dc = CreateDCA("CUPS", "vexo-test", "", nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "vexo page", nullptr, nullptr, 0};
  int job = StartDocA(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  // The right and bottom edges of a RECT lie outside it, so the last black pixel is (399, 299) and
  // (400, 299) is still paper.
  RECT black{100, 200, 400, 300};
  FillRect(dc, &black, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // A patch 10 wide and 8 high that ends exactly at the page's edges: the red found at the last
  // pixel shows that no row or column was lost on the way.
  RECT corner{kA4Width - 10, kA4Height - 8, kA4Width, kA4Height};
  FillRect(dc, &corner, red);
  DeleteObject(red);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));

  // The scheduler starts with an empty spool of its own, so its first job is number 1. jobDocument
  // waits for the file to appear.
  DecodedPage page = decode(service.jobDocument(1));
  ASSERT_EQ(page.width, unsigned{kA4Width});
  ASSERT_EQ(page.height, unsigned{kA4Height});
  EXPECT_EQ(page.dpi, 300u);
  // Nothing was drawn here, so the page must start out as white paper.
  EXPECT_EQ(page.at(0, 0), 0xFFFFFFu);
  EXPECT_EQ(page.at(100, 200), 0u);
  EXPECT_EQ(page.at(399, 299), 0u);
  EXPECT_EQ(page.at(400, 299), 0xFFFFFFu);
  EXPECT_EQ(page.at(kA4Width - 1, kA4Height - 1), 0xFF0000u);
}

// Pixels at 300 dots per inch of a paper given in millimetres.
constexpr int dotsOfMm(double mm) { return static_cast<int>(mm * 300 / 25.4 + 0.5); }

TEST(Printers, ThePaperIsTheQueuesDefaultMediumUnlessTheSettingsChooseAnother) {
  // US Letter is 8.5 x 11 inches: 8.5 * 300 = 2550 and 11 * 300 = 3300 pixels.
  PrintService service("na_letter_8.5x11in");
  ASSERT_SERVICE(service);
  PRINTDLGA dialog = quietDialog(PD_RETURNDC);
  ASSERT_TRUE(PrintDlgA(&dialog));
  EXPECT_EQ(GetDeviceCaps(dialog.hDC, HORZRES), 2550);
  EXPECT_EQ(GetDeviceCaps(dialog.hDC, VERTRES), 3300);
  // A page with nothing drawn is enough here: the raster that reaches the service must have the
  // same size as the DC reported.
  DOCINFOA doc{sizeof(DOCINFOA), "letter", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(dialog.hDC, &doc), 0);
  ASSERT_GT(StartPage(dialog.hDC), 0);
  ASSERT_GT(EndPage(dialog.hDC), 0);
  ASSERT_GT(EndDoc(dialog.hDC), 0);
  DecodedPage page = decode(service.jobDocument(1));
  EXPECT_EQ(page.width, 2550u);
  EXPECT_EQ(page.height, 3300u);
  release(dialog);

  struct Case {
    const char* printer;
    // The dmFields mask, which says which of the members below count.
    DWORD fields;
    int16_t paperSize, width, length;  // length and width in tenths of a millimetre
    const char* form;
    int pixelsAcross, pixelsDown;
  };
  // Width and length together win over a paper code. A width alone is not enough, so the code
  // beside it decides. An unknown code or form name falls back to the queue's default medium,
  // Letter for "vexo-test". Sizes in tenths become pixels as in 1000 -> 100 mm -> 100 * 300 / 25.4
  // = 1181.
  const Case cases[] = {
      {"vexo-test", 0, 0, 0, 0, "", 2550, 3300},
      {"second", 0, 0, 0, 0, "", kA4Width, kA4Height},  // a queue without a default medium
      {"vexo-test", DM_PAPERSIZE, DMPAPER_A4, 0, 0, "", kA4Width, kA4Height},
      {"vexo-test", DM_PAPERSIZE, DMPAPER_A5, 0, 0, "", dotsOfMm(148), dotsOfMm(210)},
      {"second", DM_PAPERSIZE, DMPAPER_LEGAL, 0, 0, "", 2550, 4200},
      {"vexo-test", DM_PAPERSIZE, 999, 0, 0, "", 2550, 3300},  // a code of no paper
      {"vexo-test", DM_FORMNAME, 0, 0, 0, "iso_a3_297x420mm", dotsOfMm(297), dotsOfMm(420)},
      {"vexo-test", DM_FORMNAME, 0, 0, 0, "Legal", 2550, 4200},
      {"second", DM_FORMNAME, 0, 0, 0, "A5", dotsOfMm(148), dotsOfMm(210)},
      {"vexo-test", DM_FORMNAME, 0, 0, 0, "no such paper", 2550, 3300},
      {"vexo-test", DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 1000, 1500, "", dotsOfMm(100),
       dotsOfMm(150)},
      {"vexo-test", DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PAPERSIZE, DMPAPER_A4, 1000, 1500, "",
       dotsOfMm(100), dotsOfMm(150)},
      {"vexo-test", DM_PAPERWIDTH | DM_PAPERSIZE, DMPAPER_A4, 1000, 0, "", kA4Width, kA4Height},
  };
  for (const Case& c : cases) {
    DEVMODEA mode{};
    mode.dmFields = c.fields;
    mode.dmPaperSize = c.paperSize;
    mode.dmPaperWidth = c.width;
    mode.dmPaperLength = c.length;
    // No terminator is copied: the structure starts zeroed and each name in the table is shorter
    // than the field, so a zero follows it.
    std::memcpy(mode.dmFormName, c.form, std::strlen(c.form));
    HDC dc = CreateDCA("CUPS", c.printer, "", &mode);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.pixelsAcross)
        << c.printer << " " << c.fields << " " << c.form;
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.pixelsDown)
        << c.printer << " " << c.fields << " " << c.form;
    DeleteDC(dc);
  }
  // A form name that fills its field has no terminating zero.
  DEVMODEA full{};
  // Reading the name must stop at the end of the field. The x's name no paper, so the queue's
  // Letter width is expected.
  full.dmFields = DM_FORMNAME;
  std::memset(full.dmFormName, 'x', sizeof(full.dmFormName));
  HDC dc = CreateDCA("CUPS", "vexo-test", "", &full);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2550);
  DeleteDC(dc);
}

TEST(Printers, AServiceThatGoesAwayFailsTheJobWithoutHanging) {
  PrintService service;
  ASSERT_SERVICE(service);
  HDC dc = CreateDCA("CUPS", "vexo-test", "", nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "lost", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  // The job is already open at this point, so the loss falls in the middle of it rather than at
  // its start.
  service.stop();
  StartPage(dc);
  EndPage(dc);  // the page may still fit what the connection buffers
  // The results of StartPage and EndPage are left open on purpose; EndDoc is where the loss has to
  // show at the latest.
  EXPECT_LE(EndDoc(dc), 0);
  // Deleting the DC must still work after a failed job.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(vxListPrinters(nullptr, 0), -1);
}

}  // namespace
}  // namespace vexo::platform

namespace vexo::platform {
namespace {
// What a command writes (standard error too), and its exit status.
std::string run(const std::string& command, int* status = nullptr) {
  std::string output;
  // The command goes through a shell, so callers may prefix variables or add redirections, but
  // must quote anything the shell would split. The appended redirection binds to the last command
  // only.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof(buffer), pipe)) output += buffer;
  // Without a pipe the result is -1, which does not read as a normal exit, so the status becomes
  // -1, just as for a command killed by a signal.
  int ended = pipe ? pclose(pipe) : -1;
  if (status) *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  return output;
}

TEST(PrintersTool, ListsTheDestinationsAndTheDefault) {
  vexo::test::useNoPrintService();
  int status = 0;
  std::string none = run(VEXO_TOOL " printers", &status);
  // One line on standard error, nothing on standard output.
  EXPECT_EQ(none.find("vexo printers: cannot connect to the print service at "
                      "/nonexistent/vexo-no-print-service: "),
            0u)
      << none;
  // The first newline is also the last character, so the output is exactly one line.
  EXPECT_EQ(none.find('\n'), none.size() - 1) << none;
  EXPECT_EQ(status, 1);
  // The braces matter: the 2>&1 that run appends then applies to the group, after the inner
  // redirection has dropped standard error. Without them the later redirection would win and the
  // message would show up here.
  EXPECT_EQ(run("{ " VEXO_TOOL " printers 2>/dev/null; }", &status), "");
  PrintService service;
  ASSERT_SERVICE(service);
  std::string listed = run(VEXO_TOOL " printers", &status);
  // Two leading characters mark the default: "* " for it and two spaces for the others. A tab
  // separates the name from the URI.
  EXPECT_NE(listed.find("  second\tipp://"), std::string::npos) << listed;
  EXPECT_NE(listed.find("* vexo-test\tipp://"), std::string::npos) << listed;
  EXPECT_NE(listed.find("default printer: vexo-test\n"), std::string::npos) << listed;
  EXPECT_EQ(status, 0);
}
}  // namespace
}  // namespace vexo::platform

namespace vexo::platform {
namespace {
// ten_colors.bmp: 50 x 20 pixels in blocks 5 wide and 4 high, block (bx, by)
// of colour kTenColors[(bx + by) % 10].
constexpr uint32_t kTenColors[] = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xFFFFFF, 0x000000,
                                   0x808080, 0xFF8000, 0x010203, 0x5A3C1E, 0xFEFFFF};

TEST(PrintTool, PrintsAnImageOnTheDefaultOrANamedPrinter) {
  const std::string print = std::string(VEXO_TOOL) + " print " + VEXO_IMAGES "/ten_colors.bmp";
  int status = 0;
  vexo::test::useNoPrintService();
  EXPECT_EQ(run(print, &status)
                .find("vexo print: cannot connect to the print service at "
                      "/nonexistent/vexo-no-print-service: "),
            0u);
  EXPECT_EQ(status, 1);
  PrintService service;
  ASSERT_SERVICE(service);
  // Success prints nothing, so any text at all fails the test.
  EXPECT_EQ(run(print, &status), "");
  EXPECT_EQ(status, 0);
  // Fitted to the width: 49.6 printer pixels a page pixel.
  DecodedPage page = decode(service.jobDocument(1));
  ASSERT_EQ(page.width, unsigned{kA4Width});
  ASSERT_EQ(page.height, unsigned{kA4Height});
  // The page is 50 image pixels across 2480, and the sums stay in integers by counting tenths: 496
  // for 49.6. Each sample lies two image pixels into its block: block 1 covers 248 to 496 and is
  // read at (5 * 496 + 2 * 496) / 10 = 347.
  for (unsigned by = 0; by < 5; ++by)
    for (unsigned bx = 0; bx < 10; ++bx)
      EXPECT_EQ(page.at((bx * 5 * 496 + 2 * 496) / 10, (by * 4 * 496 + 2 * 496) / 10),
                kTenColors[(bx + by) % 10])
          << "block " << bx << "," << by;
  // The image ends at 20 * 49.6 = 992, and the sample is taken at row 994.
  EXPECT_EQ(page.at(100, 20 * 496 / 10 + 2), 0xFFFFFFu);  // below the image: paper

  // Columns 3 to 6 of the top four lines, 620 printer pixels a page pixel.
  EXPECT_EQ(run(print + " --printer second --region 3,0,7,4", &status), "");
  EXPECT_EQ(status, 0);
  // Job numbers run across the whole scheduler, not per queue, so the first job on "second" is
  // number 2.
  page = decode(service.jobDocument(2));
  ASSERT_EQ(page.height, unsigned{kA4Height});
  // The region's right and bottom edges are exclusive. Columns 3 and 4 belong to the first block
  // and 5 and 6 to the next, so the colour changes at 2 * 620 = 1240, and the image ends at row 4
  // * 620 = 2480.
  EXPECT_EQ(page.at(0, 0), kTenColors[0]);
  EXPECT_EQ(page.at(1239, 2479), kTenColors[0]);
  EXPECT_EQ(page.at(1240, 0), kTenColors[1]);
  EXPECT_EQ(page.at(2479, 2479), kTenColors[1]);
  EXPECT_EQ(page.at(2479, 2480), 0xFFFFFFu);

  EXPECT_EQ(run(print + " --printer nope", &status), "vexo print: no printer 'nope'\n");
  EXPECT_EQ(status, 1);
  run(print + " --region 5000,5000,6000,6000", &status);
  // Status 1 is for a well-formed request that cannot be carried out; status 2, below, is for
  // options that do not parse, such as a region of three numbers.
  EXPECT_EQ(status, 1);
  run(print + " --region 1,2,3", &status);
  EXPECT_EQ(status, 2);
  run(std::string(VEXO_TOOL) + " print /nonexistent.bmp", &status);
  EXPECT_EQ(status, 1);
}

// A FIFO would block the read for ever (a device would never end): only a
// regular file is printed.
TEST(PrintTool, RefusesWhatIsNoRegularFile) {
  // With no service to reach, the expected messages also show that the file is checked before any
  // connection is tried.
  vexo::test::useNoPrintService();
  char dir[] = "/tmp/vexo-print-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string cases[][2] = {
      {fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {dir, "Is a directory"}};
  for (const auto& [file, cause] : cases) {
    int status = 0;
    // Should the command block after all, timeout ends it after 60 seconds and the comparison
    // fails instead of the whole run hanging.
    EXPECT_EQ(run("timeout 60 " VEXO_TOOL " print " + file, &status),
              "vexo print: " + file + ": " + cause + "\n");
    EXPECT_EQ(status, 1) << file;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Asks the service to refuse the queue's jobs, as an administrator does.
bool rejectJobs(const char* queue, const char* reason) {
  // Makes libcups take the server from CUPS_SERVER again instead of one it kept from before.
  cupsSetServer(nullptr);
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_REJECT_JOBS);
  // The host in the URI only helps to name the queue; the request travels over the connection to
  // CUPS_SERVER.
  std::string uri = std::string("ipp://localhost/printers/") + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "printer-state-message", nullptr, reason);
  // cupsDoRequest frees the request itself, so only the answer is deleted here.
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
  // The successful IPP statuses are the lowest values, up to this one; anything above is an error.
  return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

TEST(PrintTool, AQueueThatRejectsJobsFailsThePrintWithTheServicesReason) {
  PrintService service;
  ASSERT_SERVICE(service);
  ASSERT_TRUE(rejectJobs("second", "out of paper")) << cupsLastErrorString();
  // A queue that rejects jobs can still be opened: the refusal comes only when StartDocA creates
  // the job.
  HDC dc = CreateDCA("CUPS", "second", "", nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "refused", nullptr, nullptr, 0};
  EXPECT_LE(StartDocA(dc, &doc), 0);
  std::string said = vxPrintServiceError();
  EXPECT_NE(said.find("refused the job: "), std::string::npos) << said;
  EXPECT_NE(said.find("not accepting jobs"), std::string::npos) << said;
  EXPECT_TRUE(DeleteDC(dc));

  int status = 0;
  std::string printed =
      run(VEXO_TOOL " print " VEXO_IMAGES "/ten_colors.bmp --printer second", &status);
  EXPECT_EQ(printed.find("vexo print: the print service at "), 0u) << printed;
  EXPECT_NE(printed.find("refused the job: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("not accepting jobs"), std::string::npos) << printed;
  EXPECT_EQ(status, 1);
  // The refusal belongs to one queue, so the same command without --printer must still succeed.
  EXPECT_EQ(run(VEXO_TOOL " print " VEXO_IMAGES "/ten_colors.bmp", &status),
            "");  // the default takes it
  EXPECT_EQ(status, 0);
}
}  // namespace
}  // namespace vexo::platform

namespace vexo::platform {
namespace {
using vexo::test::Breakage;
using vexo::test::BrokenService;

// Kept as text because it goes into the environment and into the expected message unchanged.
constexpr const char* kDeadline = "1000";  // ms, for every call below
// A loose limit for all the calls of a test together, so that a slow machine does not fail it
// while a call that ignores its deadline does.
constexpr auto kWellPastTheDeadline = std::chrono::seconds(20);

// A service that accepts and never answers, answers nonsense, or answers a
// byte at a time: every call fails by its deadline, says why, and the
// commands exit with an error.
class BrokenServiceTest : public testing::TestWithParam<Breakage> {
 protected:
  void SetUp() override {
    // An empty address means the listener could not start; a fatal failure in SetUp keeps the test
    // body from running.
    ASSERT_FALSE(broken.server().empty());
    setenv("CUPS_SERVER", broken.server().c_str(), 1);
    setenv("VEXO_PRINT_TIMEOUT_MS", kDeadline, 1);
  }
  // CUPS_SERVER may stay as it is, since each test in this program text sets its own, but a short
  // deadline left behind would apply to the tests that follow.
  void TearDown() override { unsetenv("VEXO_PRINT_TIMEOUT_MS"); }
  // What a call's failure must say.
  std::string reason() const {
    // Random bytes do arrive, so the failure is about the answer and not about time. The trickle
    // counts as no answer: a byte every 200 ms must not keep pushing the deadline back.
    if (GetParam() == Breakage::RandomBytes)
      return "the print service at " + broken.server() + " did not list its printers";
    return "no answer from the print service at " + broken.server() + " within " + kDeadline +
           " ms";
  }

  // Built before SetUp runs and destroyed after TearDown, so it listens for the whole test; its
  // destructor joins the serving thread.
  BrokenService broken{GetParam()};
};

TEST_P(BrokenServiceTest, EveryCallFailsByItsDeadlineAndSaysWhy) {
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(vxListPrinters(nullptr, 0), -1);
  EXPECT_EQ(std::string(vxPrintServiceError()).find(reason()), 0u) << vxPrintServiceError();
  PRINTDLGA dialog = quietDialog(PD_RETURNDC);
  EXPECT_FALSE(PrintDlgA(&dialog));
  // PrintDlgA has no code of its own for a broken service: it reports the same error as for a
  // missing default printer.
  EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
  EXPECT_EQ(CreateDCA("CUPS", "vexo-test", "", nullptr), nullptr);
  EXPECT_EQ(std::string(vxPrintServiceError()).find(reason()), 0u) << vxPrintServiceError();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kWellPastTheDeadline);
}

TEST_P(BrokenServiceTest, TheCommandsReportItAndFail) {
  const std::string bounded = "VEXO_PRINT_TIMEOUT_MS=" + std::string(kDeadline) + " timeout 60 ";
  int status = 0;
  std::string listed = run(bounded + VEXO_TOOL " printers", &status);
  EXPECT_NE(listed.find("vexo printers: " + reason()), std::string::npos) << listed;
  EXPECT_EQ(status, 1);
  std::string printed = run(bounded + VEXO_TOOL " print " VEXO_IMAGES "/ten_colors.bmp", &status);
  EXPECT_EQ(printed.find("vexo print: " + reason()), 0u) << printed;
  EXPECT_EQ(status, 1);
}

INSTANTIATE_TEST_SUITE_P(Printers, BrokenServiceTest,
                         testing::Values(Breakage::Silent, Breakage::RandomBytes,
                                         Breakage::Trickle),
                         [](const testing::TestParamInfo<Breakage>& param) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "random bytes" has to lose its space.
                           std::string name = vexo::test::nameOf(param.param);
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

TEST(Printers, AServiceThatStopsAnsweringFailsTheJobByTheDeadline) {
  PrintService service;
  ASSERT_SERVICE(service);
  setenv("VEXO_PRINT_TIMEOUT_MS", kDeadline, 1);
  HDC dc = CreateDCA("CUPS", "vexo-test", "", nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "stalled", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  // A stopped process keeps its sockets open, so unlike after stop() nothing is refused or closed:
  // only the deadline can end the wait.
  service.pause();
  auto started = std::chrono::steady_clock::now();
  StartPage(dc);
  EndPage(dc);  // the page may still fit what the connection buffers
  EXPECT_LE(EndDoc(dc), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kWellPastTheDeadline);
  std::string said = vxPrintServiceError();
  EXPECT_EQ(said.find("no answer from the print service at "), 0u) << said;
  service.resume();
  EXPECT_TRUE(DeleteDC(dc));
  unsetenv("VEXO_PRINT_TIMEOUT_MS");
}
}  // namespace
}  // namespace vexo::platform

namespace vexo::platform {
namespace {
// A little-endian TIFF of 8-bit grey pages, uncompressed, one strip each.
std::string writeGreyTiff(const std::vector<std::vector<uint8_t>>& pages, uint16_t width,
                          uint16_t height) {
  // The header: "II" for little-endian, the magic number 42, and four bytes for the offset of the
  // first directory, filled in once that is known.
  std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 0, 0, 0, 0};
  // Overwrites bytes that already exist, lowest byte first, so the vector must be grown before it
  // is called.
  auto put = [&](uint32_t value, int size, size_t at) {
    for (int i = 0; i < size; ++i)
      bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  size_t link = 4;  // where the offset of the next directory goes
  for (const std::vector<uint8_t>& pixels : pages) {
    // Taken before the pixels are appended, so it is their offset in the file. With 40 x 30 pages
    // the first strip is at 8 and its directory at 1208; the second strip follows at 1208 + 114 =
    // 1322.
    auto strip = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    // TIFF wants a directory to begin at an even offset.
    if (bytes.size() % 2) bytes.push_back(0);
    // Links this directory from the header or from the end of the directory before it.
    put(static_cast<uint32_t>(bytes.size()), 4, link);
    // Tag, type and value of each entry, in the ascending tag order that TIFF requires. Type 3 is
    // a 16-bit value, type 4 a 32-bit one.
    const uint32_t entries[][3] = {
        {256, 3, width}, {257, 3, height}, {258, 3, 8},
        {259, 3, 1},     {262, 3, 1},      {273, 4, strip},
        {277, 3, 1},     {278, 3, height}, {279, 4, static_cast<uint32_t>(pixels.size())}};
    size_t at = bytes.size();
    // Room for the entry count, the 12-byte entries and the link: 2 + 12 * 9 + 4 = 114 bytes. The
    // new bytes are zero, so the last page's link stays 0, which ends the chain.
    bytes.resize(at + 2 + 12 * std::size(entries) + 4);
    put(std::size(entries), 2, at);
    for (const auto& entry : entries) {
      // Moved on before writing, so the offsets below count back: the first entry starts at 12 -
      // 10 = 2, just past the count.
      at += 12;
      put(entry[0], 2, at - 10);
      put(entry[1], 2, at - 8);
      put(1, 4, at - 6);
      // A 16-bit value fills the first two bytes of the four-byte field; the other two stay zero.
      put(entry[2], entry[1] == 3 ? 2 : 4, at - 2);
    }
    // After the loop this is the position just past the last entry: 108 + 2 = 110 bytes into the
    // directory, where its link lies.
    link = at + 2;
  }
  char pattern[] = "/tmp/vexo-print-tiff-XXXXXX";
  int fd = mkstemp(pattern);
  bool written =
      fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
  // mkstemp has put the real name into the pattern; an empty string tells the caller that the file
  // could not be written.
  return written ? pattern : "";
}

TEST(PrintTool, PrintsAPageOfATiffFileThroughTheFileReader) {
  if (!VEXO_TIFF_ENGINE) GTEST_SKIP() << "no TIFF document engine in the build";
  PrintService service;
  ASSERT_SERVICE(service);
  // Page 1 white; page 2 black on its left half. Printed 40 x 30 on A4 at
  // 62 printer pixels a page pixel.
  constexpr uint16_t kWidth = 40, kHeight = 30;
  std::vector<uint8_t> white(kWidth * kHeight, 0xFF), halfBlack = white;
  for (size_t i = 0; i < halfBlack.size(); ++i)
    if (i % kWidth < kWidth / 2) halfBlack[i] = 0;
  const std::string file = writeGreyTiff({white, halfBlack}, kWidth, kHeight);
  ASSERT_FALSE(file.empty());
  char windir[] = "/tmp/vexo-print-windir-XXXXXX";
  ASSERT_NE(mkdtemp(windir), nullptr);
  const std::string print = "VEXO_WINDIR=" + std::string(windir) + " " VEXO_TOOL " print " + file;
  struct Case {
    const char* options;
    uint32_t left, right;  // printed at (100, 100) and (2400, 100)
  };
  // Without --page the first page is printed. Columns 0 to 19 of page 2 are black, so the region
  // from 10 to 30 begins in black and ends in white, while the one from 20 begins just past the
  // black.
  const Case cases[] = {{"", 0xFFFFFF, 0xFFFFFF},
                        {" --page 2", 0, 0xFFFFFF},
                        {" --page 2 --printer second --region 10,0,30,30", 0, 0xFFFFFF},
                        {" --page 2 --region 20,0,40,30", 0xFFFFFF, 0xFFFFFF}};
  int job = 0;
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(run(print + c.options, &status), "") << c.options;
    EXPECT_EQ(status, 0) << c.options;
    DecodedPage page = decode(service.jobDocument(++job));
    ASSERT_EQ(page.width, unsigned{kA4Width}) << c.options;
    EXPECT_EQ(page.at(100, 100), c.left) << c.options;
    EXPECT_EQ(page.at(2400, 100), c.right) << c.options;
  }
  int status = 0;
  // Page 3 is a valid number that this file lacks, hence status 1; page 0 can never exist and is
  // refused as a wrong option with status 2.
  EXPECT_EQ(run(print + " --page 3", &status), "vexo print: " + file + ": no page 3 (it has 2)\n");
  EXPECT_EQ(status, 1);
  // The image is 40 columns wide, so a region from column 50 misses it entirely, and printing
  // nothing counts as a failure.
  EXPECT_EQ(run(print + " --page 2 --region 50,0,60,10", &status),
            "vexo print: nothing was printed (is the region inside the image?)\n");
  EXPECT_EQ(status, 1);
  run(print + " --page 0", &status);
  EXPECT_EQ(status, 2);
  // The same pages as a BigTIFF file.
  const std::string big = file + ".big.tif";
  // The output must be empty too, so even a warning from tiffcp ends the test here.
  ASSERT_EQ(run("tiffcp -8 " + file + " " + big, &status), "");
  EXPECT_EQ(run("VEXO_WINDIR=" + std::string(windir) + " " VEXO_TOOL " print " + big + " --page 2",
                &status),
            "");
  EXPECT_EQ(status, 0);
  // This expects job 5, right after the four of the loop, so the failed commands in between must
  // not have used up a job number.
  DecodedPage page = decode(service.jobDocument(++job));
  EXPECT_EQ(page.at(100, 100), 0u);
  EXPECT_EQ(page.at(2400, 100), 0xFFFFFFu);
  std::error_code ignored;
  std::filesystem::remove_all(windir, ignored);
  std::filesystem::remove(file, ignored);
  std::filesystem::remove(big, ignored);
}
}  // namespace
}  // namespace vexo::platform
