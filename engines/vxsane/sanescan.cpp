// Scanners through SANE. A page is read whole into the system's heap, then
// brought to one of the pixel formats of a ScannedPage.
#include "engines/vxsane/sanescan.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/ascii.h>
#include <vexo/host.h>

namespace vxsane {

// Drives one SANE device from opening to finished page. startSane comes first and stopSane last;
// between them openScanner yields a Scanner that setOption, hasFeeder and scanPage work on until
// closeScanner. Options are found by name through findOption, so callers deal in text and not in
// SANE's indices. scanPage checks the announced format with canHold, collects the raw frame with
// readFrame and has convert copy it into a page without padding. Failures leave a sentence in the
// caller's Failure; the only state shared between scanners is the count of SANE's users.
struct Scanner {
  SANE_Handle handle;
};

namespace {

// The largest int16_t, so a resolution clamped to it fits its field. It also bounds a page's
// width, its height and the bytes in its line.
constexpr int32_t kMaxSide = 32767;
// Stops the doubling in readFrame when the device gives no line count: from 1 MiB, nine doublings
// reach 512 MiB, and a buffer full at that size ends the scan.
constexpr size_t kMaxScanBytes = size_t{512} << 20;
constexpr size_t kUnknownLengthChunk = size_t{1} << 20;

int users = 0;

// The attribute lets the compiler check arguments against the format. Text too long for the buffer
// is cut, still with its terminating zero.
__attribute__((format(printf, 2, 3))) void fail(Failure& failure, const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(failure.text, sizeof failure.text, format, values);
  va_end(values);
}

// The option's index and descriptor; -1 when the device has none of that name.
SANE_Int findOption(SANE_Handle handle, const char* name, const SANE_Option_Descriptor*& found) {
  // Option 0 holds the number of options, so the search starts at 1; a null descriptor marks the
  // end.
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle, i);
    if (!option) return -1;
    // Group headings and the like may carry no name, hence the null test before the comparison.
    if (option->name && std::strcmp(option->name, name) == 0) {
      found = option;
      return i;
    }
  }
}

// The device's spelling of a word its list offers, found without regard to
// case; the word itself when it has no list.
const char* listedWord(const SANE_Option_Descriptor* option, const char* value) {
  // The answer is either the caller's own pointer or one into the descriptor, so nobody frees it.
  if (option->constraint_type != SANE_CONSTRAINT_STRING_LIST) return value;
  for (const SANE_String_Const* word = option->constraint.string_list; *word; ++word)
    if (vxAsciiEqualNoCase(*word, value)) return *word;
  return value;
}

// The whole text must be a number: "300" passes, while "300dpi", an empty text, "nan" and "inf" do
// not.
bool parseNumber(const char* text, double& value) {
  if (vxAsciiEqualNoCase(text, "true")) return value = 1, true;
  if (vxAsciiEqualNoCase(text, "false")) return value = 0, true;
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == 0 && std::isfinite(value);
}

// The value of a number option, 0 when it has none.
int32_t numberOption(SANE_Handle handle, const char* name) {
  const SANE_Option_Descriptor* option = nullptr;
  SANE_Int index = findOption(handle, name, option);
  // The value is read into a single word below, so an option of another size, such as an array,
  // must be turned away here or the backend would write past it.
  if (index < 0 || option->size != sizeof(SANE_Word) || !SANE_OPTION_IS_ACTIVE(option->cap))
    return 0;
  SANE_Word word = 0;
  if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD)
    return 0;
  // Fixed-point words count in 65536ths: 19660800 becomes 300.
  if (option->type == SANE_TYPE_FIXED) return static_cast<int32_t>(std::lround(SANE_UNFIX(word)));
  return option->type == SANE_TYPE_INT ? word : 0;
}

// Reads the frame's bytes up to the end of the frame: `bytes` grows while the
// device does not say how many lines come.
SANE_Status readFrame(SANE_Handle handle, const SANE_Parameters& parameters, uint8_t*& bytes,
                      size_t& filled, ReadProc onRead, void* context) {
  size_t line = static_cast<size_t>(parameters.bytes_per_line);
  size_t capacity = parameters.lines > 0 ? line * static_cast<size_t>(parameters.lines)
                                         : std::max(kUnknownLengthChunk, line);
  bytes = static_cast<uint8_t*>(vxAlloc(capacity));
  if (!bytes) return SANE_STATUS_NO_MEM;
  filled = 0;
  uint8_t discard[4096];
  for (;;) {
    // Only a frame of unknown length (SANE gives -1 lines) grows. A failed realloc leaves the old
    // block in `bytes` for the caller to free.
    if (filled == capacity && parameters.lines <= 0) {
      if (capacity >= kMaxScanBytes) return SANE_STATUS_NO_MEM;
      auto* grown = static_cast<uint8_t*>(vxRealloc(bytes, capacity * 2));
      if (!grown) return SANE_STATUS_NO_MEM;
      bytes = grown;
      capacity *= 2;
    }
    // Bytes past what the device announced are read and dropped.
    bool full = filled == capacity;
    SANE_Int got = 0;
    SANE_Status status =
        full ? sane_read(handle, discard, sizeof discard, &got)
             : sane_read(handle, bytes + filled,
                         static_cast<SANE_Int>(std::min<size_t>(capacity - filled, INT32_MAX)),
                         &got);
    // SANE reports the end of a frame as a status of its own, so reading goes on until it comes,
    // even once the announced size is reached.
    if (status == SANE_STATUS_EOF) return SANE_STATUS_GOOD;
    if (status != SANE_STATUS_GOOD) return status;
    if (onRead) onRead(context);
    if (!full) filled += static_cast<size_t>(std::max<SANE_Int>(got, 0));
  }
}

// The bytes of a page's line: SANE's samples, without its padding.
int64_t lineBytes(const SANE_Parameters& parameters) {
  int samples = parameters.format == SANE_FRAME_RGB ? 3 : 1;
  return (int64_t{parameters.pixels_per_line} * samples * parameters.depth + 7) / 8;
}

// SANE's lines as they come, less the padding a device may add: 1-bit grey
// (lineart), or 8 or 16 bits a sample, the latter in the machine's order;
// colour of 1 bit a sample is spread to 8 (no page holds it).
bool convert(const SANE_Parameters& parameters, const uint8_t* bytes, int32_t lines,
             ScannedPage& page) {
  bool colour = parameters.format == SANE_FRAME_RGB;
  bool spread = colour && parameters.depth == 1;
  page.width = parameters.pixels_per_line;
  page.height = lines;
  page.samplesPerPixel = colour ? 3 : 1;
  page.bitsPerSample = static_cast<int16_t>(spread ? 8 : parameters.depth);
  // TIFF's numbers: 2 is RGB, 0 means zero is white (SANE's lineart sets a bit for black), 1 means
  // zero is black.
  page.photometric = colour ? 2 : parameters.depth == 1 ? 0 : 1;
  page.bytesPerLine = spread ? page.width * 3 : static_cast<int32_t>(lineBytes(parameters));
  page.pixels = static_cast<uint8_t*>(
      vxAlloc(static_cast<size_t>(page.bytesPerLine) * static_cast<size_t>(lines)));
  if (!page.pixels) return false;
  auto in = static_cast<size_t>(parameters.bytes_per_line);
  for (int32_t y = 0; y < lines; ++y) {
    // Steps through the input by the device's line length and through the page by its own. canHold
    // has made sure the first is no shorter than the bytes copied.
    const uint8_t* from = bytes + static_cast<size_t>(y) * in;
    uint8_t* to = page.pixels + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine);
    if (!spread) {
      std::memcpy(to, from, static_cast<size_t>(page.bytesPerLine));
      continue;
    }
    for (int32_t i = 0; i < page.bytesPerLine; ++i)
      to[i] = (from[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0;
  }
  return true;
}

// What passes here is relied on later: at least one pixel a line, hence bytes_per_line of at least
// 1, which scanPage divides by. A line count of zero or less passes, as it stands for an unknown
// length.
bool canHold(const SANE_Parameters& parameters, Failure& failure) {
  bool format = parameters.format == SANE_FRAME_GRAY || parameters.format == SANE_FRAME_RGB;
  if (!format || !parameters.last_frame) {
    fail(failure, "frames of one colour at a time cannot be scanned");
    return false;
  }
  int samples = parameters.format == SANE_FRAME_RGB ? 3 : 1;
  bool depth = parameters.depth == 1 || parameters.depth == 8 || parameters.depth == 16;
  int64_t needed = depth ? lineBytes(parameters) : 0;
  // The line a page holds: colour of 1 bit takes a byte a sample.
  int64_t held = parameters.depth == 1 && samples == 3 ? needed * 8 : needed;
  // For 8-bit colour the limit on held bytes is the tighter one: 10922 pixels make 32766 bytes and
  // fit, 10923 make 32769 and do not.
  if (!depth || parameters.pixels_per_line <= 0 || parameters.pixels_per_line > kMaxSide ||
      held > kMaxSide || parameters.bytes_per_line < needed || parameters.lines > kMaxSide) {
    fail(failure, "a page of %d pixels a line at %d bits cannot be held",
         parameters.pixels_per_line, parameters.depth);
    return false;
  }
  return true;
}

}  // namespace

// A failed start leaves the count at 0, so it needs no stopSane and a later call tries again.
bool startSane(Failure& failure) noexcept {
  if (users > 0) return ++users, true;
  SANE_Int version = 0;
  SANE_Status status = sane_init(&version, nullptr);
  if (status != SANE_STATUS_GOOD) {
    fail(failure, "SANE cannot start: %s", sane_strstatus(status));
    return false;
  }
  users = 1;
  return true;
}

void stopSane() noexcept {
  // A stop without a matching start does nothing. sane_exit ends SANE for the whole process, so
  // scanners are closed before the last stop.
  if (users > 0 && --users == 0) sane_exit();
}

// The strings handed to `visit` belong to SANE and last until the next listing or sane_exit; a
// visitor that wants them longer copies them. SANE_FALSE includes devices reached over the
// network.
int32_t listDevices(DeviceVisitor visit, void* context, Failure& failure) noexcept {
  const SANE_Device** devices = nullptr;
  SANE_Status status = sane_get_devices(&devices, SANE_FALSE);
  if (status != SANE_STATUS_GOOD) {
    fail(failure, "cannot list the scanners: %s", sane_strstatus(status));
    return -1;
  }
  int32_t count = 0;
  for (; devices && devices[count]; ++count)
    visit(context, devices[count]->name, devices[count]->vendor, devices[count]->model);
  return count;
}

Scanner* openScanner(const char* name, Failure& failure) noexcept {
  const SANE_Device** devices = nullptr;
  if (!name || !*name) {
    SANE_Status listed = sane_get_devices(&devices, SANE_FALSE);
    if (listed != SANE_STATUS_GOOD) {
      fail(failure, "cannot list the scanners: %s", sane_strstatus(listed));
      return nullptr;
    }
    if (!devices || !devices[0]) {
      fail(failure, "no scanners found");
      return nullptr;
    }
    // Points into SANE's own list, which stays valid for the open below as nothing lists devices
    // in between.
    name = devices[0]->name;
  }
  auto* scanner = static_cast<Scanner*>(vxAllocZero(sizeof(Scanner)));
  if (!scanner) {
    fail(failure, "out of memory");
    return nullptr;
  }
  SANE_Status status = sane_open(name, &scanner->handle);
  if (status != SANE_STATUS_GOOD) {
    fail(failure, "cannot open the scanner \"%s\": %s", name, sane_strstatus(status));
    vxFree(scanner);
    return nullptr;
  }
  return scanner;
}

void closeScanner(Scanner* scanner) noexcept {
  if (!scanner) return;
  // Ends a scan that a failed scanPage left standing before the handle goes.
  sane_cancel(scanner->handle);
  sane_close(scanner->handle);
  vxFree(scanner);
}

bool setOption(Scanner* scanner, const char* name, const char* value, Failure& failure) noexcept {
  const SANE_Option_Descriptor* option = nullptr;
  SANE_Int index = findOption(scanner->handle, name, option);
  if (index < 0 || !SANE_OPTION_IS_SETTABLE(option->cap) || !SANE_OPTION_IS_ACTIVE(option->cap)) {
    fail(failure, "the scanner has no option \"%s\" to set", name);
    return false;
  }
  // Stays in force when no branch below reaches the device, so a word too long, text that is no
  // number, or a button is reported as an invalid value.
  SANE_Status status = SANE_STATUS_INVAL;
  double number = 0;
  if (option->type == SANE_TYPE_STRING) {
    const char* word = listedWord(option, value);
    size_t length = std::strlen(word);
    // At least the option's full size, since the backend may write the value it settled on back
    // into the buffer.
    char* text = static_cast<char*>(
        vxAllocZero(std::max<size_t>(static_cast<size_t>(option->size), length + 1)));
    if (text) {
      std::memcpy(text, word, length);
      // The terminating zero must fit too: an option of size 8 takes "Lineart" but no word of
      // eight letters.
      if (length < static_cast<size_t>(option->size))
        status = sane_control_option(scanner->handle, index, SANE_ACTION_SET_VALUE, text, nullptr);
      vxFree(text);
    }
  } else if (option->size == sizeof(SANE_Word) && parseNumber(value, number) &&
             std::fabs(number) < 32767.0) {
    SANE_Word word = option->type == SANE_TYPE_FIXED ? SANE_FIX(number)
                                                     : static_cast<SANE_Word>(std::lround(number));
    if (option->type != SANE_TYPE_BUTTON && option->type != SANE_TYPE_GROUP)
      status = sane_control_option(scanner->handle, index, SANE_ACTION_SET_VALUE, &word, nullptr);
  }
  if (status != SANE_STATUS_GOOD) {
    fail(failure, "the scanner refuses %s \"%s\": %s", name, value, sane_strstatus(status));
    return false;
  }
  return true;
}

// Looks at the source selected now, not at those on offer, so the answer can change after
// setOption. Whatever cannot be read counts as no feeder.
bool hasFeeder(Scanner* scanner) noexcept {
  const SANE_Option_Descriptor* option = nullptr;
  SANE_Int index = findOption(scanner->handle, SANE_NAME_SCAN_SOURCE, option);
  if (index < 0 || option->type != SANE_TYPE_STRING || option->size <= 0 ||
      !SANE_OPTION_IS_ACTIVE(option->cap))
    return false;
  // The extra zero byte ends the text even if the backend fills the whole size.
  char* value = static_cast<char*>(vxAllocZero(static_cast<size_t>(option->size) + 1));
  if (!value) return false;
  bool feeder = false;
  if (sane_control_option(scanner->handle, index, SANE_ACTION_GET_VALUE, value, nullptr) ==
      SANE_STATUS_GOOD)
    feeder = strcasestr(value, "feeder") || strcasestr(value, "adf");
  vxFree(value);
  return feeder;
}

ScanResult scanPage(Scanner* scanner, ScannedPage& page, Failure& failure, ReadProc onRead,
                    void* context) noexcept {
  // Cleared first, so freePage is harmless after any result.
  page = ScannedPage{};
  SANE_Handle handle = scanner->handle;
  SANE_Status status = sane_start(handle);
  if (status == SANE_STATUS_NO_DOCS) {
    sane_cancel(handle);
    return ScanResult::kNoPaper;
  }
  SANE_Parameters parameters{};
  // Asked after sane_start, since before it the parameters are only an estimate.
  if (status == SANE_STATUS_GOOD) status = sane_get_parameters(handle, &parameters);
  if (status != SANE_STATUS_GOOD) {
    fail(failure, "the scanner cannot scan: %s", sane_strstatus(status));
    return ScanResult::kFailed;
  }
  if (!canHold(parameters, failure)) return ScanResult::kFailed;
  uint8_t* bytes = nullptr;
  size_t filled = 0;
  status = readFrame(handle, parameters, bytes, filled, onRead, context);
  // Counts the lines that arrived, not those announced, and drops an incomplete last one: 1000
  // bytes at 300 a line make 3 lines.
  auto lines = static_cast<int32_t>(
      std::min<size_t>(filled / static_cast<size_t>(parameters.bytes_per_line), kMaxSide));
  bool ok = status == SANE_STATUS_GOOD && lines > 0 && convert(parameters, bytes, lines, page);
  vxFree(bytes);
  if (!ok) {
    // The device reported no error, so the reason is chosen here: with lines present only
    // convert's allocation can have failed; without any, the device sent less than one line.
    if (status == SANE_STATUS_GOOD) status = lines > 0 ? SANE_STATUS_NO_MEM : SANE_STATUS_IO_ERROR;
    fail(failure, "the scan failed: %s", sane_strstatus(status));
    freePage(page);
    return ScanResult::kFailed;
  }
  page.resolution = static_cast<int16_t>(
      std::clamp(numberOption(handle, SANE_NAME_SCAN_RESOLUTION), 0, kMaxSide));
  // Each page is a scan of its own: ending it releases what the backend
  // holds for it, and a feeder moves on at the next start.
  sane_cancel(handle);
  return ScanResult::kPage;
}

}  // namespace vxsane
