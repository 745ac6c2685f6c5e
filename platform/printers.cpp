// Printers through the print service: libcups opened on demand, the
// destinations and their defaults, printer DCs as raster pages, and jobs
// written as PWG raster. Every call to the service runs under one deadline
// that a watchdog enforces on the connection itself (see printers.h).
#include "platform/printers.h"

#include <cups/cups.h>
#include <cups/raster.h>
#include <dlfcn.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <vexo/printing.h>

#include "platform/dialog.h"

namespace vexo::platform {
namespace {
using Clock = std::chrono::steady_clock;

constexpr int kConnectMilliseconds = 5000;
// One call to the service (a list of the destinations, a job's start, page
// or end) ends by this deadline, answered or not; VEXO_PRINT_TIMEOUT_MS sets
// another (1 ms to 10 minutes).
constexpr long kCallMilliseconds = 30000;
constexpr long kLongestCallMilliseconds = 600000;
constexpr int kDefaultDpi = 300;
// A4 at this cap is 9921 by 14031 pixels, about 557 MB at the four bytes a pixel that writePage
// reads.
constexpr int kMaxDpi = 1200;
constexpr unsigned kSetupDialog = 105;
constexpr const char* kDriverName = "CUPS";
constexpr const char* kDefaultMedia = "iso_a4_210x297mm";

DWORD lastDialogError = 0;
// What the service said when the last call of this thread failed; empty
// after a call that succeeded.
thread_local char serviceError[256];

long callMilliseconds() {
  const char* setting = std::getenv("VEXO_PRINT_TIMEOUT_MS");
  if (!setting || !*setting) return kCallMilliseconds;
  char* end = nullptr;
  long value = std::strtol(setting, &end, 10);
  return *end == 0 && value > 0 && value <= kLongestCallMilliseconds ? value : kCallMilliseconds;
}

// libcups is loaded on the first printer call. Linked, it and the thirty
// libraries it needs would be loaded and started by every program of the
// kernel library, printing or not (bench/startup.sh measures what that
// costs). The soname is the ABI these calls were compiled against.
#define VX_CUPS_CALLS(X)     \
  X(cupsCancelJob2)          \
  X(cupsCreateJob)           \
  X(cupsEncryption)          \
  X(cupsFinishDocument)      \
  X(cupsFreeDests)           \
  X(cupsGetDest)             \
  X(cupsGetDests2)           \
  X(cupsGetOption)           \
  X(cupsLastError)           \
  X(cupsLastErrorString)     \
  X(cupsRasterClose)         \
  X(cupsRasterInitPWGHeader) \
  X(cupsRasterOpenIO)        \
  X(cupsRasterWriteHeader2)  \
  X(cupsRasterWritePixels)   \
  X(cupsServer)              \
  X(cupsSetServer)           \
  X(cupsStartDocument)       \
  X(cupsWriteRequestData)    \
  X(httpClose)               \
  X(httpConnect2)            \
  X(httpGetFd)               \
  X(httpSetTimeout)          \
  X(ippErrorString)          \
  X(ippPort)                 \
  X(pwgMediaForLegacy)       \
  X(pwgMediaForPPD)          \
  X(pwgMediaForPWG)          \
  X(pwgMediaForSize)

struct CupsCalls {
#define VX_CUPS_POINTER(name) decltype(&::name) name;
  VX_CUPS_CALLS(VX_CUPS_POINTER)
#undef VX_CUPS_POINTER
};

CupsCalls cups{};

// Whether every call could be found; the library stays loaded.
bool cupsLoaded() {
  static const bool loaded = [] {
    void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    CupsCalls found{};
    bool complete = true;
#define VX_CUPS_FIND(name) \
  complete = complete && (found.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)));
    VX_CUPS_CALLS(VX_CUPS_FIND)
#undef VX_CUPS_FIND
    if (complete) cups = found;
    return complete;
  }();
  return loaded;
}

// libcups waits for a reply this long at a time, then asks whether to go on.
constexpr double kWaitSeconds = 0.1;
// The deadline of the call this thread makes now; none outside a call.
thread_local Clock::time_point callDeadline = Clock::time_point::min();

// The service configured now, as a user names it: "host:port" or the path
// of its local socket.
const char* serviceName() {
  thread_local char name[300];
  const char* host = cups.cupsServer();
  if (host[0] == '/') return host;
  std::snprintf(name, sizeof(name), "%s:%d", host, cups.ippPort());
  return name;
}

// A wait that timed out goes on until the call's deadline.
int waitUntilTheDeadline(http_t*, void*) { return Clock::now() < callDeadline ? 1 : 0; }

// ---- Calls to the service ----

// One call to the service, over by its deadline whatever the service does.
// libcups bounds each wait, not a reply that comes a byte at a time: past
// the deadline a watchdog cuts the connection, through a descriptor of its
// own for its socket (no other file can be hit), which ends every read and
// write under way on it; and every wait that times out past the deadline
// ends, on a connection libcups opens again for a next request too (listing
// the destinations takes two). Only a reply to such a next request that
// never pauses for kWaitSeconds escapes the deadline. A call that fails
// records why (the deadline, or the service's own words) for
// vxPrintServiceError; one that succeeds clears that. Calls that only clean
// up do neither.
class ServiceCall {
 public:
  ServiceCall()
      : until_(Clock::now() + std::chrono::milliseconds(callMilliseconds())), outer_(callDeadline) {
    callDeadline = until_;
  }
  ~ServiceCall() {
    callDeadline = outer_;
    if (watchdog_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
      }
      woken_.notify_one();
      watchdog_.join();
    }
    if (socket_ >= 0) close(socket_);
  }
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;

  // A watched connection to the service configured now (CUPS_SERVER or the
  // client configuration, not the one libcups read first); null (and the
  // failure recorded) when there is none.
  http_t* connect() {
    if (!cupsLoaded()) {
      fail("", "no print service: libcups.so.2 is not installed");
      return nullptr;
    }
    cups.cupsSetServer(nullptr);
    int left = static_cast<int>(std::min<long>(millisecondsLeft(), kConnectMilliseconds));
    http_t* http = left > 0 ? cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr,
                                                AF_UNSPEC, cups.cupsEncryption(), 1, left, nullptr)
                            : nullptr;
    if (!http) {
      fail(errno ? std::strerror(errno) : "", "cannot connect to the print service at %s",
           serviceName());
      return nullptr;
    }
    if (!watch(http)) {
      cups.httpClose(http);
      return nullptr;
    }
    return http;
  }

  // Puts the connection under this call's deadline (one connection a call);
  // false (recorded) when no watchdog can start.
  bool watch(http_t* http) {
    if (http_) return http_ == http;
    socket_ = fcntl(cups.httpGetFd(http), F_DUPFD_CLOEXEC, 0);
    bool started = socket_ >= 0;
    if (started) {
      try {
        watchdog_ = std::thread([this] { guard(); });
      } catch (...) {
        started = false;
      }
    }
    if (!started) return fail("", "cannot time the connection to the print service");
    http_ = http;
    cups.httpSetTimeout(http, kWaitSeconds, waitUntilTheDeadline, nullptr);
    return true;
  }

  // Whether the request just sent failed: the service answered `status`
  // (an error) or the deadline passed.
  bool failed(ipp_status_t status) const {
    return status > IPP_STATUS_OK_EVENTS_COMPLETE || expired_;
  }
  // Records why the call failed and answers false: the deadline when it
  // passed, else the text `format` makes and, after it, what the service
  // said about the last request (`cupsLastErrorString`) when `said` is
  // null, or `said`.
  __attribute__((format(printf, 3, 4))) bool fail(const char* said, const char* format, ...) {
    if (expired_) {
      std::snprintf(serviceError, sizeof(serviceError),
                    "no answer from the print service at %s within %ld ms", serviceName(),
                    callMilliseconds());
      return false;
    }
    va_list values;
    va_start(values, format);
    int used = std::vsnprintf(serviceError, sizeof(serviceError), format, values);
    va_end(values);
    if (!said) {
      // A reply that is no answer leaves only the status libcups made of it.
      said = cups.cupsLastErrorString();
      if (!said || !*said || std::strcmp(said, std::strerror(0)) == 0)
        said = cups.ippErrorString(cups.cupsLastError());
    }
    if (said && *said && used >= 0 && static_cast<size_t>(used) < sizeof(serviceError))
      std::snprintf(serviceError + used, sizeof(serviceError) - static_cast<size_t>(used), ": %s",
                    said);
    return false;
  }
  bool succeed() {
    serviceError[0] = 0;
    return true;
  }
  // Whether the deadline cut the connection: nothing more goes over it.
  bool expired() const { return expired_; }

 private:
  long millisecondsLeft() const {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until_ - Clock::now()).count();
    return std::max<long>(static_cast<long>(left), 0);
  }
  void guard() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (woken_.wait_until(lock, until_, [this] { return ended_; })) return;
    expired_ = true;
    // A TCP connection is reset (a shut down one still takes what the peer
    // sends); a local one is shut down, after which its peer cannot send.
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    ::connect(socket_, &none, sizeof(none));
    shutdown(socket_, SHUT_RDWR);
  }

  Clock::time_point until_;
  Clock::time_point outer_;  // the deadline of the call this one is made in
  http_t* http_ = nullptr;   // the connection watched
  int socket_ = -1;          // its socket, a descriptor of the watchdog's own
  std::thread watchdog_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool ended_ = false;  // under mutex_
  std::atomic<bool> expired_{false};
};

// The destinations, on a connection of their own.
struct Destinations {
  // These defaults let the destructor run after an open that failed or never happened.
  http_t* http = nullptr;
  cups_dest_t* dests = nullptr;
  int count = 0;

  // False (and why recorded) when the service is not there or does not
  // answer the list as it should; a service without printers answers "not
  // found".
  bool open() {
    ServiceCall call;
    http = call.connect();
    if (!http) return false;
    count = cups.cupsGetDests2(http, &dests);
    ipp_status_t status = cups.cupsLastError();
    if (call.failed(status) && !(status == IPP_STATUS_ERROR_NOT_FOUND && count == 0))
      return call.fail(nullptr, "the print service at %s did not list its printers", serviceName());
    return call.succeed();
  }
  ~Destinations() {
    if (dests) cups.cupsFreeDests(count, dests);
    if (http) cups.httpClose(http);
  }
  cups_dest_t* find(const char* name) const {
    return name && *name ? cups.cupsGetDest(name, nullptr, count, dests) : nullptr;
  }
  cups_dest_t* defaultDest() const { return cups.cupsGetDest(nullptr, nullptr, count, dests); }
};

void copyText(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

const char* uriOf(const cups_dest_t& dest) {
  const char* uri = cups.cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
  return uri ? uri : "";
}

// ---- Blocks of the dialog record ----

HGLOBAL newDevMode(const char* device) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEA));
  auto* mode = static_cast<DEVMODEA*>(GlobalLock(block));
  if (!mode) {
    GlobalFree(block);
    return nullptr;
  }
  // A name longer than 31 characters is cut here; the names block carries it in full. dmFields
  // stays zero, so printerDCFor takes no resolution from a fresh block.
  copyText(mode->dmDeviceName, sizeof(mode->dmDeviceName), device);
  mode->dmSize = sizeof(DEVMODEA);
  GlobalUnlock(block);
  return block;
}

// Replaces the record's blocks by those of `dest`; false without memory.
bool takeDestination(PRINTDLGA& dialog, const cups_dest_t& dest) {
  // Both new blocks exist before the old ones are freed, so a failure leaves the record as it was.
  // A name too long for the names block ends in the same error code as lack of memory.
  HGLOBAL names = newDevNames(dest.name, kDriverName, uriOf(dest), dest.is_default != 0);
  HGLOBAL mode = names ? newDevMode(dest.name) : nullptr;
  if (!mode) {
    GlobalFree(names);
    lastDialogError = CDERR_MEMALLOCFAILURE;
    return false;
  }
  GlobalFree(dialog.hDevNames);
  GlobalFree(dialog.hDevMode);
  dialog.hDevNames = names;
  dialog.hDevMode = mode;
  return true;
}

// ---- The print setup dialog ----

struct Chooser {
  const Destinations* destinations;
  // Index into dests, kept within 0 to count - 1 by the clamps in setupDialogProc.
  int current;
};
Chooser* chooser = nullptr;  // the dialog open now

void showChoice(HWND dialog) {
  const cups_dest_t& dest = chooser->destinations->dests[chooser->current];
  SetDlgItemTextA(dialog, IDC_PRINTER_NAME, dest.name);
  EnableWindow(GetDlgItem(dialog, IDC_PRINTER_PREVIOUS), chooser->current > 0);
  EnableWindow(GetDlgItem(dialog, IDC_PRINTER_NEXT),
               chooser->current + 1 < chooser->destinations->count);
}

// The list, one destination a line, the default marked.
void showList(HWND dialog) {
  size_t size = 1;
  const Destinations& all = *chooser->destinations;
  for (int i = 0; i < all.count; ++i) size += std::strlen(all.dests[i].name) + 12;
  auto* text = static_cast<char*>(memAlloc(size));
  if (!text) return;
  size_t used = 0;
  for (int i = 0; i < all.count; ++i)
    used += static_cast<size_t>(std::snprintf(text + used, size - used, "%s%s%s", i ? "\n" : "",
                                              all.dests[i].name,
                                              all.dests[i].is_default ? " (default)" : ""));
  SetDlgItemTextA(dialog, IDC_PRINTER_LIST, text);
  memFree(text);
}

INT_PTR setupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    showList(dialog);
    showChoice(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  switch (static_cast<int>(wParam)) {
    case IDC_PRINTER_PREVIOUS:
      chooser->current = std::max(chooser->current - 1, 0);
      showChoice(dialog);
      return 1;
    case IDC_PRINTER_NEXT:
      chooser->current = std::min(chooser->current + 1, chooser->destinations->count - 1);
      showChoice(dialog);
      return 1;
    case IDOK:
    case IDCANCEL:
      EndDialog(dialog, static_cast<INT_PTR>(wParam));
      return 1;
    default:
      return 0;
  }
}

// ---- Printer DCs ----

// A job on its own connection, opened by StartDoc.
struct CupsJob {
  // Allocated zeroed and without a constructor, so it must stay a plain struct whose all-zero
  // state means that no job is open.
  char destination[128];
  http_t* http;
  int jobId;
  cups_raster_t* raster;
};

ssize_t writeToRequest(void* context, unsigned char* buffer, size_t length) {
  auto* http = static_cast<http_t*>(context);
  bool taken = cups.cupsWriteRequestData(http, reinterpret_cast<const char*>(buffer), length) ==
               HTTP_STATUS_CONTINUE;
  return taken ? static_cast<ssize_t>(length) : -1;
}

void closeJob(CupsJob& job) {
  if (job.raster) cups.cupsRasterClose(job.raster);
  if (job.http) cups.httpClose(job.http);
  job.raster = nullptr;
  job.http = nullptr;
  job.jobId = 0;
}

// Cleaning up after a failure: the service's answer changes nothing, and
// what it said about the failure stays recorded.
void cancelJob(CupsJob& job) {
  if (job.raster) cups.cupsRasterClose(job.raster);
  job.raster = nullptr;
  if (job.http && job.jobId > 0) {
    ServiceCall call;
    if (call.watch(job.http)) cups.cupsCancelJob2(job.http, job.destination, job.jobId, 0);
  }
  closeJob(job);
}

// A call of the job failed: the job is cancelled, or only closed when its
// connection was cut. Answers false.
bool dropJob(CupsJob& job, const ServiceCall& call) {
  if (call.expired())
    closeJob(job);
  else
    cancelJob(job);
  return false;
}

bool startJob(void* context, const char* title) {
  auto& job = *static_cast<CupsJob*>(context);
  closeJob(job);
  ServiceCall call;
  job.http = call.connect();
  if (!job.http) return false;
  job.jobId = cups.cupsCreateJob(job.http, job.destination, title, 0, nullptr);
  if (job.jobId <= 0 || call.failed(cups.cupsLastError())) {
    call.fail(nullptr, "the print service at %s refused the job", serviceName());
    return dropJob(job, call);
  }
  if (cups.cupsStartDocument(job.http, job.destination, job.jobId, title, "image/pwg-raster", 1) !=
      HTTP_STATUS_CONTINUE) {
    call.fail(nullptr, "the print service at %s refused the document", serviceName());
    return dropJob(job, call);
  }
  job.raster = cups.cupsRasterOpenIO(writeToRequest, job.http, CUPS_RASTER_WRITE_PWG);
  if (!job.raster) {
    call.fail("", "no memory for the job's raster");
    return dropJob(job, call);
  }
  return call.succeed();
}

bool writePage(void* context, const Surface& page, int dpiX, int dpiY) {
  auto& job = *static_cast<CupsJob*>(context);
  if (!job.raster) return false;
  ServiceCall call;
  if (!call.watch(job.http)) return dropJob(job, call);
  cups_page_header2_t header;
  pwg_media_t* media = cups.pwgMediaForSize(page.width * 2540 / dpiX, page.height * 2540 / dpiY);
  if (!media ||
      !cups.cupsRasterInitPWGHeader(&header, media, "srgb_8", dpiX, dpiY, "one-sided", nullptr)) {
    call.fail("", "no paper size of the print service fits the page");
    return dropJob(job, call);
  }
  header.cupsWidth = static_cast<unsigned>(page.width);
  header.cupsHeight = static_cast<unsigned>(page.height);
  header.cupsBytesPerLine = header.cupsWidth * 3;
  auto* line = static_cast<unsigned char*>(memAlloc(header.cupsBytesPerLine));
  bool written = line && cups.cupsRasterWriteHeader2(job.raster, &header);
  for (int32_t y = 0; written && y < page.height; ++y) {
    const uint32_t* row = page.pixels + static_cast<size_t>(y) * static_cast<size_t>(page.width);
    for (int32_t x = 0; x < page.width; ++x) {
      line[3 * x] = static_cast<unsigned char>(row[x] >> 16);
      line[3 * x + 1] = static_cast<unsigned char>(row[x] >> 8);
      line[3 * x + 2] = static_cast<unsigned char>(row[x]);
    }
    written = cups.cupsRasterWritePixels(job.raster, line, header.cupsBytesPerLine) ==
              header.cupsBytesPerLine;
  }
  memFree(line);
  if (!line)
    call.fail("", "no memory for a line of the page");
  else if (!written)
    call.fail(nullptr, "the print service at %s did not take the page", serviceName());
  return written ? call.succeed() : dropJob(job, call);
}

bool finishJob(void* context) {
  auto& job = *static_cast<CupsJob*>(context);
  if (!job.raster) return false;
  ServiceCall call;
  if (!call.watch(job.http)) return dropJob(job, call);
  cups.cupsRasterClose(job.raster);
  job.raster = nullptr;
  if (call.failed(cups.cupsFinishDocument(job.http, job.destination))) {
    call.fail(nullptr, "the print service at %s did not take the job", serviceName());
    return dropJob(job, call);
  }
  closeJob(job);
  return call.succeed();
}

void abortJob(void* context) { cancelJob(*static_cast<CupsJob*>(context)); }

// Frees the job itself, so no callback may use the context afterwards. An open job is neither
// finished nor cancelled.
void releaseJob(void* context) {
  closeJob(*static_cast<CupsJob*>(context));
  memFree(context);
}

int32_t pixelsOf(int hundredthsOfMm, int dpi) {
  // An inch is 2540 hundredths of a millimetre, and adding half of that rounds to nearest: 29700
  // at 300 dpi is 3507.87 and gives 3508.
  return static_cast<int32_t>((int64_t{hundredthsOfMm} * dpi + 1270) / 2540);
}

// A medium named as PWG names it ("na_letter_8.5x11in"), as IPP/1.1 did
// ("na-letter") or as a form is named ("Letter"); null for none of them.
pwg_media_t* mediaNamed(const char* name) {
  if (!name || !*name) return nullptr;
  pwg_media_t* media = cups.pwgMediaForPWG(name);
  if (!media) media = cups.pwgMediaForLegacy(name);
  return media ? media : cups.pwgMediaForPPD(name);
}

// The paper a DEVMODE chose (see DEVMODEA), or null when it chose none.
pwg_media_t* chosenMedia(const DEVMODEA& mode) {
  static constexpr struct {
    int16_t code;
    const char* media;
  } kPapers[] = {
      {DMPAPER_LETTER, "na_letter_8.5x11in"}, {DMPAPER_TABLOID, "na_ledger_11x17in"},
      {DMPAPER_LEGAL, "na_legal_8.5x14in"},   {DMPAPER_EXECUTIVE, "na_executive_7.25x10.5in"},
      {DMPAPER_A3, "iso_a3_297x420mm"},       {DMPAPER_A4, "iso_a4_210x297mm"},
      {DMPAPER_A5, "iso_a5_148x210mm"}};
  bool custom = (mode.dmFields & DM_PAPERWIDTH) && (mode.dmFields & DM_PAPERLENGTH) &&
                mode.dmPaperWidth > 0 && mode.dmPaperLength > 0;
  if (custom) return cups.pwgMediaForSize(mode.dmPaperWidth * 10, mode.dmPaperLength * 10);
  if (mode.dmFields & DM_PAPERSIZE)
    for (const auto& paper : kPapers)
      if (paper.code == mode.dmPaperSize) return cups.pwgMediaForPWG(paper.media);
  if (!(mode.dmFields & DM_FORMNAME)) return nullptr;
  char form[sizeof(mode.dmFormName) + 1] = {};
  std::memcpy(form, mode.dmFormName, sizeof(mode.dmFormName));  // it need not end in a zero
  return mediaNamed(form);
}

HDC printerDCFor(const cups_dest_t& dest, const DEVMODEA* mode) {
  // The destination's "media" is its media-default, or the user's own
  // default for it (lpoptions).
  pwg_media_t* media = mode ? chosenMedia(*mode) : nullptr;
  if (!media) media = mediaNamed(cups.cupsGetOption("media", dest.num_options, dest.options));
  if (!media) media = cups.pwgMediaForPWG(kDefaultMedia);
  int dpiX = kDefaultDpi, dpiY = kDefaultDpi;
  if (mode && (mode->dmFields & DM_PRINTQUALITY) && mode->dmPrintQuality > 0)
    dpiX = dpiY = std::min<int>(mode->dmPrintQuality, kMaxDpi);
  if (mode && (mode->dmFields & DM_YRESOLUTION) && mode->dmYResolution > 0)
    dpiY = std::min<int>(mode->dmYResolution, kMaxDpi);
  auto* job = static_cast<CupsJob*>(memAllocZero(sizeof(CupsJob)));
  if (!media || !job) {
    memFree(job);
    return nullptr;
  }
  copyText(job->destination, sizeof(job->destination), dest.name);
  int32_t width = pixelsOf(media->width, dpiX), height = pixelsOf(media->length, dpiY);
  PrinterPage page{width, height, dpiX, dpiY, width, height, 0, 0};
  return createPrinterDC(page,
                         PrintSink{job, startJob, writePage, finishJob, abortJob, releaseJob});
}
}  // namespace

HDC CreateDCA(const char*, const char* device, const char*, const DEVMODEA* mode) noexcept {
  Destinations destinations;
  cups_dest_t* dest = destinations.open() ? destinations.find(device) : nullptr;
  return dest ? printerDCFor(*dest, mode) : nullptr;
}

DWORD CommDlgExtendedError() noexcept { return lastDialogError; }

BOOL PrintDlgA(PRINTDLGA* dialog) noexcept {
  lastDialogError = 0;
  if (!dialog || dialog->lStructSize != sizeof(PRINTDLGA)) {
    lastDialogError = CDERR_STRUCTSIZE;
    return 0;
  }
  bool quiet = dialog->Flags & PD_RETURNDEFAULT;
  if (quiet && (dialog->hDevMode || dialog->hDevNames)) {
    lastDialogError = PDERR_RETDEFFAILURE;
    return 0;
  }
  Destinations destinations;
  if (!destinations.open() || destinations.count == 0) {
    lastDialogError = PDERR_NODEFAULTPRN;
    return 0;
  }
  cups_dest_t* chosen = destinations.defaultDest();
  if (quiet && !chosen) {
    lastDialogError = PDERR_NODEFAULTPRN;
    return 0;
  }
  if (!quiet) {
    char device[128];
    if (copyDevName(dialog->hDevNames, DevName::Device, device, sizeof(device)))
      if (cups_dest_t* named = destinations.find(device)) chosen = named;
    Chooser choice{&destinations, chosen ? static_cast<int>(chosen - destinations.dests) : 0};
    chooser = &choice;
    INT_PTR answer =
        DialogBoxParamA(kernelModule(), kSetupDialog, dialog->hwndOwner, setupDialogProc, 0);
    chooser = nullptr;
    if (answer != IDOK) {
      if (answer < 0) lastDialogError = CDERR_INITIALIZATION;
      return 0;
    }
    chosen = &destinations.dests[choice.current];
  }
  if (!takeDestination(*dialog, *chosen)) return 0;
  if (dialog->Flags & PD_RETURNDC) {
    auto* mode = static_cast<DEVMODEA*>(GlobalLock(dialog->hDevMode));
    dialog->hDC = printerDCFor(*chosen, mode);
    GlobalUnlock(dialog->hDevMode);
    if (!dialog->hDC) {
      lastDialogError = PDERR_CREATEICFAILURE;
      return 0;
    }
  }
  return 1;
}

HGLOBAL newDevNames(const char* device, const char* driver, const char* port,
                    bool isDefault) noexcept {
  size_t deviceLength = std::strlen(device), driverLength = std::strlen(driver),
         portLength = std::strlen(port);
  size_t size = sizeof(DEVNAMES) + deviceLength + driverLength + portLength + 3;
  if (size > UINT16_MAX) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* bytes = static_cast<char*>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return nullptr;
  }
  DEVNAMES names{static_cast<uint16_t>(sizeof(DEVNAMES) + deviceLength + 1), sizeof(DEVNAMES),
                 static_cast<uint16_t>(sizeof(DEVNAMES) + deviceLength + driverLength + 2),
                 static_cast<uint16_t>(isDefault ? 1 : 0)};
  std::memcpy(bytes, &names, sizeof(names));
  std::memcpy(bytes + names.wDeviceOffset, device, deviceLength);
  std::memcpy(bytes + names.wDriverOffset, driver, driverLength);
  std::memcpy(bytes + names.wOutputOffset, port, portLength);
  GlobalUnlock(block);
  return block;
}

bool copyDevName(HGLOBAL block, DevName which, char* out, size_t size) noexcept {
  size_t blockSize = GlobalSize(block);
  auto* bytes =
      blockSize > sizeof(DEVNAMES) ? static_cast<const char*>(GlobalLock(block)) : nullptr;
  if (!bytes || !out || size == 0) {
    if (bytes) GlobalUnlock(block);
    return false;
  }
  DEVNAMES names;
  std::memcpy(&names, bytes, sizeof(names));
  uint16_t offset = which == DevName::Device   ? names.wDeviceOffset
                    : which == DevName::Driver ? names.wDriverOffset
                                               : names.wOutputOffset;
  bool inside = offset >= sizeof(DEVNAMES) && offset < blockSize;
  if (inside) {
    size_t length = std::min(strnlen(bytes + offset, blockSize - offset), size - 1);
    std::memcpy(out, bytes + offset, length);
    out[length] = 0;
  }
  GlobalUnlock(block);
  return inside;
}

}  // namespace vexo::platform

// Returns the total even when fewer entries were filled, so a call with null printers gives the
// capacity needed. -1 means no connection.
VX_API int vxListPrinters(VxPrinterInfo* printers, int capacity) noexcept {
  namespace pf = vexo::platform;
  pf::Destinations destinations;
  if (!destinations.open()) return -1;
  for (int i = 0; printers && i < destinations.count && i < capacity; ++i) {
    pf::copyText(printers[i].name, sizeof(printers[i].name), destinations.dests[i].name);
    pf::copyText(printers[i].port, sizeof(printers[i].port), pf::uriOf(destinations.dests[i]));
    printers[i].isDefault = destinations.dests[i].is_default != 0;
  }
  return destinations.count;
}

VX_API const char* vxPrintServiceError(void) noexcept { return vexo::platform::serviceError; }
