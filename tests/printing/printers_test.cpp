// Printers of a private print service: the default printer, the list,
// printer DCs, and a printed page decoded from the job the service kept.
#include <gtest/gtest.h>

#include <cups/raster.h>
#include <fcntl.h>

#include <cstring>
#include <vector>

#include <vexo/printing.h>

#include "platform/printers.h"
#include "print_service.h"

namespace vexo::platform {
namespace {
using vexo::test::PrintService;

// A4 at 300 dots per inch.
constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508; // pixels, not a message id

#define REQUIRE_SERVICE(service) \
  if (!(service).running()) GTEST_SKIP() << "no CUPS scheduler to start"

// The pixels of a job's first page, as RGB bytes, with its size.
struct DecodedPage {
  unsigned width = 0, height = 0, dpi = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(unsigned x, unsigned y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

DecodedPage decode(const std::string& path) {
  DecodedPage page;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return page;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  if (raster && cupsRasterReadHeader2(raster, &header) && header.cupsBitsPerPixel == 24) {
    page.width = header.cupsWidth;
    page.height = header.cupsHeight;
    page.dpi = header.HWResolution[0];
    page.rgb.resize(static_cast<size_t>(page.width) * page.height * 3);
    for (unsigned y = 0; y < page.height; ++y)
      cupsRasterReadPixels(raster, page.rgb.data() + static_cast<size_t>(y) * page.width * 3, page.width * 3);
  }
  if (raster) cupsRasterClose(raster);
  close(fd);
  return page;
}

PRINTDLGA quietDialog(DWORD flags) {
  PRINTDLGA dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.Flags = PD_RETURNDEFAULT | flags;
  return dialog;
}

void release(PRINTDLGA& dialog) {
  if (dialog.hDC) DeleteDC(dialog.hDC);
  GlobalFree(dialog.hDevNames);
  GlobalFree(dialog.hDevMode);
}

TEST(Printers, WithoutAPrintServiceThereIsNoDefaultPrinter) {
  vexo::test::useNoPrintService();
  EXPECT_EQ(vxListPrinters(nullptr, 0), -1);
  PRINTDLGA dialog = quietDialog(PD_RETURNDC);
  EXPECT_FALSE(PrintDlgA(&dialog));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
  EXPECT_EQ(dialog.hDevNames, nullptr);
  EXPECT_EQ(CreateDCA("CUPS", "vexo-test", "", nullptr), nullptr);
}

TEST(Printers, TheServiceNamesItsDestinationsAndTheDefault) {
  PrintService service;
  REQUIRE_SERVICE(service);
  VxPrinterInfo printers[4] = {};
  ASSERT_EQ(vxListPrinters(printers, 4), 2);
  EXPECT_STREQ(printers[0].name, "second");
  EXPECT_FALSE(printers[0].isDefault);
  EXPECT_STREQ(printers[1].name, "vexo-test");
  EXPECT_TRUE(printers[1].isDefault);
  EXPECT_NE(std::strstr(printers[1].port, "/printers/vexo-test"), nullptr);
  EXPECT_EQ(vxListPrinters(nullptr, 0), 2);

  PRINTDLGA dialog = quietDialog(PD_RETURNDC);
  ASSERT_TRUE(PrintDlgA(&dialog));
  char name[64];
  ASSERT_TRUE(copyDevName(dialog.hDevNames, DevName::Device, name, sizeof(name)));
  EXPECT_STREQ(name, "vexo-test");
  copyDevName(dialog.hDevNames, DevName::Driver, name, sizeof(name));
  EXPECT_STREQ(name, "CUPS");
  ASSERT_NE(dialog.hDC, nullptr);
  EXPECT_EQ(GetDeviceCaps(dialog.hDC, HORZRES), kA4Width);
  EXPECT_EQ(GetDeviceCaps(dialog.hDC, VERTRES), kA4Height);
  EXPECT_EQ(GetDeviceCaps(dialog.hDC, LOGPIXELSX), 300);
  PRINTDLGA again = dialog; // the blocks must be null for the default
  EXPECT_FALSE(PrintDlgA(&again));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_RETDEFFAILURE);
  release(dialog);

  DEVMODEA mode{};
  mode.dmFields = DM_PRINTQUALITY;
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
  REQUIRE_SERVICE(service);
  HDC dc = CreateDCA("CUPS", "vexo-test", "", nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "vexo page", nullptr, nullptr, 0};
  int job = StartDocA(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  RECT black{100, 200, 400, 300};
  FillRect(dc, &black, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT corner{kA4Width - 10, kA4Height - 8, kA4Width, kA4Height};
  FillRect(dc, &corner, red);
  DeleteObject(red);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));

  DecodedPage page = decode(service.jobDocument(1));
  ASSERT_EQ(page.width, unsigned{kA4Width});
  ASSERT_EQ(page.height, unsigned{kA4Height});
  EXPECT_EQ(page.dpi, 300u);
  EXPECT_EQ(page.at(0, 0), 0xFFFFFFu);
  EXPECT_EQ(page.at(100, 200), 0u);
  EXPECT_EQ(page.at(399, 299), 0u);
  EXPECT_EQ(page.at(400, 299), 0xFFFFFFu);
  EXPECT_EQ(page.at(kA4Width - 1, kA4Height - 1), 0xFF0000u);
}

TEST(Printers, AServiceThatGoesAwayFailsTheJobWithoutHanging) {
  PrintService service;
  REQUIRE_SERVICE(service);
  HDC dc = CreateDCA("CUPS", "vexo-test", "", nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "lost", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  service.stop();
  StartPage(dc);
  EndPage(dc); // the page may still fit what the connection buffers
  EXPECT_LE(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(vxListPrinters(nullptr, 0), -1);
}

} // namespace
} // namespace vexo::platform

namespace vexo::platform {
namespace {
// What a command writes (standard error too), and its exit status.
std::string run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof(buffer), pipe)) output += buffer;
  int ended = pipe ? pclose(pipe) : -1;
  if (status) *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  return output;
}

TEST(PrintersTool, ListsTheDestinationsAndTheDefault) {
  vexo::test::useNoPrintService();
  EXPECT_EQ(run(VEXO_TOOL " printers"), "no print service: no printers, no default printer\n");
  PrintService service;
  REQUIRE_SERVICE(service);
  std::string listed = run(VEXO_TOOL " printers");
  EXPECT_NE(listed.find("  second\tipp://"), std::string::npos) << listed;
  EXPECT_NE(listed.find("* vexo-test\tipp://"), std::string::npos) << listed;
  EXPECT_NE(listed.find("default printer: vexo-test\n"), std::string::npos) << listed;
}
} // namespace
} // namespace vexo::platform

namespace vexo::platform {
namespace {
TEST(PrintTool, PrintsAnImageOnTheDefaultOrANamedPrinter) {
  const std::string print = std::string(VEXO_TOOL) + " print " + VEXO_IMAGES "/ten_colors.bmp";
  int status = 0;
  vexo::test::useNoPrintService();
  EXPECT_EQ(run(print, &status), "vexo print: no default printer\n");
  EXPECT_EQ(status, 1);
  PrintService service;
  REQUIRE_SERVICE(service);
  EXPECT_EQ(run(print, &status), "");
  EXPECT_EQ(status, 0);
  DecodedPage page = decode(service.jobDocument(1));
  EXPECT_EQ(page.width, unsigned{kA4Width});
  EXPECT_EQ(run(print + " --printer second --region 0,0,4,4", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(decode(service.jobDocument(2)).height, unsigned{kA4Height});
  EXPECT_EQ(run(print + " --printer nope", &status), "vexo print: no printer 'nope'\n");
  EXPECT_EQ(status, 1);
  run(print + " --region 5000,5000,6000,6000", &status);
  EXPECT_EQ(status, 1);
  run(print + " --region 1,2,3", &status);
  EXPECT_EQ(status, 2);
  run(std::string(VEXO_TOOL) + " print /nonexistent.bmp", &status);
  EXPECT_EQ(status, 1);
}
} // namespace
} // namespace vexo::platform
