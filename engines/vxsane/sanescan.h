// Scanners through SANE, as plain routines under the scanner engine: the
// devices, their options set by name from text, and pages scanned one at a
// time into uncompressed images until the feeder runs out of paper.
#ifndef VEXO_ENGINES_VXSANE_SANESCAN_H
#define VEXO_ENGINES_VXSANE_SANESCAN_H

#include <cstddef>
#include <cstdint>

#include <vexo/host.h>

namespace vxsane {

// What went wrong, in SANE's words or ours.
struct Failure {
  char text[256];
};

// A scanned page, lines top first, bytesPerLine apart: 1-bit (WhiteIsZero,
// SANE's lineart), grey (BlackIsZero) or RGB of 8 or 16 bits a sample, the
// latter in the machine's byte order as SANE gives them. A line holds at most
// 32767 bytes. Pixels are the system allocator's.
struct ScannedPage {
  int32_t width, height, bytesPerLine;
  int16_t bitsPerSample, samplesPerPixel, photometric;
  int16_t resolution;  // dots per inch, 0 when the device does not say
  uint8_t* pixels;
};

inline void freePage(ScannedPage& page) noexcept {
  vxFree(page.pixels);
  page = ScannedPage{};
}

// SANE is started by the first and stopped by the last of balanced calls.
bool startSane(Failure& failure) noexcept;
void stopSane() noexcept;

// Calls `visit` for each device SANE finds (name, vendor, model); answers
// how many there were, -1 when SANE fails.
using DeviceVisitor = void (*)(void* context, const char* name, const char* vendor,
                               const char* model);
int32_t listDevices(DeviceVisitor visit, void* context, Failure& failure) noexcept;

struct Scanner;

// Opens a device by name (an empty name: the first device SANE lists); null
// when it cannot be opened, or when there is no device at all.
Scanner* openScanner(const char* name, Failure& failure) noexcept;
void closeScanner(Scanner* scanner) noexcept;

// Sets an option from text: the word of a string option, a number for an
// integer or fixed-point one, "true"/"false" or 1/0 for a boolean. False when
// the device has no such option or refuses the value.
bool setOption(Scanner* scanner, const char* name, const char* value, Failure& failure) noexcept;

// True when the device feeds sheets (its source names a feeder): a flatbed
// has one page to give.
bool hasFeeder(Scanner* scanner) noexcept;

enum class ScanResult { kPage, kNoPaper, kFailed };

// Told each time the device gives bytes of a page.
using ReadProc = void (*)(void* context);

// Scans the next page. kNoPaper when the feeder is empty; kFailed with the
// reason (a device gone, a jam, a format that cannot be held), the scan left
// as it stands: only closeScanner ends it, since some backends' cancel after
// a failure never returns (the worker reports the failure first).
ScanResult scanPage(Scanner* scanner, ScannedPage& page, Failure& failure,
                    ReadProc onRead = nullptr, void* context = nullptr) noexcept;

}  // namespace vxsane

#endif
