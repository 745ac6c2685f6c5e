// Version checks: the files a library lists with the versions it expects,
// loaded, read and compared; the report for the display library and the log.
//
// Results: the worst starts at 0 and only a greater result replaces it, so
// files that are newer than expected (negative results) and files that were
// not compared (-99) never become the worst.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/resources.h"
#include "platform/versioninfo.h"
#include "version/entry.h"
#include "version/internal.h"

namespace vexo::version {
namespace {
constexpr unsigned kCountString = 10000;
// Entries are strings 10001 ... 10000 + n, and string ids end at 65535.
constexpr long kMaxEntries = 0xFFFF - kCountString;
constexpr int kCountDigits = 7;
constexpr char kUnparsed[] = "<unable to parse expected version info>";
constexpr char kNotLoaded[] = "<unable to retrieve file version info>";
constexpr char kDisplayLibrary[] = "LOGVW32.DLL";
constexpr char kDisplayProc[] = "ShowVerControlDlg";
constexpr unsigned kLanguageNeutral = 0x0409, kCodePageAnsi = 0x04E4;

template <size_t N>
void copyText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// The module's file version block, in a block of our allocator (4-byte
// aligned); null when it has none.
void* versionBlockOf(platform::HMODULE module) {
  char path[platform::kMaxPath];
  if (platform::GetModuleFileNameA(module, path, sizeof path) == 0) return nullptr;
  platform::DWORD handle = 0;
  platform::DWORD size = platform::GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return nullptr;
  void* block = platform::memAlloc(size);
  if (block && !platform::GetFileVersionInfoA(path, handle, size, block)) {
    platform::memFree(block);
    return nullptr;
  }
  return block;
}

// Reads the file record's entry, loads its file and compares the versions.
void checkFile(platform::HMODULE module, unsigned id, VxVersionFile& file) {
  copyText(file.fileName, kUnparsed);
  copyText(file.path, kNotLoaded);
  file.result = VX_VERSION_NOT_COMPARED;
  char text[VX_VERSION_NAME_SIZE + 1];
  ExpectedEntry entry;
  if (platform::LoadStringA(module, id, text, sizeof text) == 0 ||
      !parseExpectedEntry(text, sizeof text, entry))
    return;
  copyText(file.fileName, entry.fileName);
  std::memcpy(file.expected, entry.version, sizeof file.expected);
  file.fifth = entry.extra[0];
  file.sixth = entry.extra[1];
  file.seventh = entry.extra[2];
  file.eighth = entry.extra[3];
  file.ninth = entry.extra[4];
  file.module = platform::LoadLibraryA(entry.fileName);
  if (!file.module) return;
  if (platform::GetModuleFileNameA(file.module, file.path, sizeof file.path) == 0)
    copyText(file.path, kNotLoaded);
  vxGetInstanceVersion(file.module, file.actual);
  file.result = compareVersions(file.expected, file.actual);
}

void releaseFiles(VxVersionReport& report) {
  for (VxVersionFile* file = report.files; file; file = file->next)
    if (file->module) platform::FreeLibrary(file->module);
  platform::memFree(report.files);
  report.files = nullptr;
}

// Fills the report's records from the module's list and sets its worst
// result. False when the module has no list or the records cannot be
// allocated (worst -99); true also for a list of no entries (no records).
bool runCheck(platform::HMODULE module, VxVersionReport& report) {
  char count[kCountDigits + 1];
  if (platform::LoadStringA(module, kCountString, count, sizeof count) == 0) {
    report.worst = VX_VERSION_NOT_COMPARED;
    return false;
  }
  long n = std::strtol(count, nullptr, 10);
  if (n < 1) return true;
  if (n > kMaxEntries) n = kMaxEntries;
  auto* files = static_cast<VxVersionFile*>(
      platform::memAllocZero(static_cast<size_t>(n) * sizeof(VxVersionFile)));
  if (!files) {
    report.worst = VX_VERSION_NOT_COMPARED;
    return false;
  }
  report.files = files;
  report.fileCount = static_cast<int32_t>(n);
  for (long i = 0; i < n; ++i) {
    VxVersionFile& file = files[i];
    file.next = i + 1 < n ? &files[i + 1] : nullptr;
    checkFile(module, kCountString + 1 + static_cast<unsigned>(i), file);
    if (file.result != VX_VERSION_NOT_COMPARED && file.result > report.worst)
      report.worst = file.result;
  }
  return true;
}

void startReport(VxVersionReport& report, const char* fileName, int16_t reason, int16_t verbosity) {
  std::memset(&report, 0, sizeof report);
  copyText(report.libraryName, fileName);
  report.reason = reason;
  report.verbosity = verbosity;
}

void showDialog(VxVersionReport& report) {
  int32_t dialog = 0;
  vxGetRegistrySetting(kDialog, &dialog, 1);
  if (dialog != 1) return;
  platform::HMODULE display = platform::LoadLibraryA(kDisplayLibrary);
  if (!display) return;
  if (void* proc = platform::GetProcAddress(display, kDisplayProc))
    reinterpret_cast<VxShowVerControlDlgProc>(proc)(&report);
  platform::FreeLibrary(display);
}

// The kernel's "ProductVersion" text, through the first translation it
// lists (or US English, ANSI, when it lists none).
bool kernelProductVersion(uint16_t (&version)[4]) {
  void* block = versionBlockOf(vxGetVEXOInstance());
  if (!block) return false;
  unsigned language = kLanguageNeutral, codePage = kCodePageAnsi;
  void* value = nullptr;
  unsigned length = 0;
  if (platform::VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length) &&
      length >= 4) {
    auto* pair = static_cast<const unsigned char*>(value);
    language = pair[0] | pair[1] << 8;
    codePage = pair[2] | pair[3] << 8;
  }
  char path[64];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%08lx\\%s",
                static_cast<unsigned long>(language) << 16 | codePage, "ProductVersion");
  bool ok = platform::VerQueryValueA(block, path, &value, &length) &&
            parseDottedVersion(static_cast<const char*>(value), version);
  platform::memFree(block);
  return ok;
}
}  // namespace
}  // namespace vexo::version

using namespace vexo;
using namespace vexo::version;

VX_API int16_t vxCheckVersionAPI(VXMODULE module, const char* fileName, int16_t reason,
                                 int16_t verbosity) noexcept {
  VxVersionReport report;
  startReport(report, fileName, reason, verbosity);
  if (!runCheck(module, report)) return report.worst;
  if (report.files && vxIsVersionBad(verbosity, report.worst)) {
    showDialog(report);
    char logFile[VX_VERSION_SETTING_SIZE];
    if (vxGetRegistrySetting(kLogFile, logFile, 0)) writeLog(logFile, report);
  }
  releaseFiles(report);
  return report.worst;
}

VX_API int32_t vxCheckVersionLines(const char* fileName, int16_t reason, int16_t verbosity,
                                   VxVersionLineProc line, void* context, int16_t* worst) noexcept {
  platform::HMODULE module = platform::LoadLibraryA(fileName);
  if (!module) return 0;
  VxVersionReport report;
  startReport(report, fileName, reason, verbosity);
  if (runCheck(module, report) && line) formatLog(report, line, context);
  if (worst) *worst = report.worst;
  releaseFiles(report);
  platform::FreeLibrary(module);
  return 1;
}

VX_API int32_t vxIsVersionBad(int16_t verbosity, int16_t result) noexcept {
  if (verbosity == VX_VERBOSITY_ALL || result == VX_VERSION_NOT_COMPARED) return 1;
  if (result == 0) return 0;
  switch (verbosity) {
    case VX_VERBOSITY_ERRORS:
      return result == -4 || result == -3 || result >= 2 ? 1 : 0;
    case VX_VERBOSITY_WARNINGS:
      return result <= -2 || result >= 2 ? 1 : 0;
    default:
      return 0;
  }
}

VX_API int32_t vxGetInstanceVersion(VXMODULE module, uint16_t version[4]) noexcept {
  if (!version) return 0;
  std::memset(version, 0, 4 * sizeof(uint16_t));
  void* block = versionBlockOf(module);
  if (!block) return 1;
  void* value = nullptr;
  unsigned length = 0;
  if (platform::VerQueryValueA(block, "\\", &value, &length) &&
      length >= sizeof(platform::VersionFixedInfo)) {
    platform::VersionFixedInfo fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    version[0] = static_cast<uint16_t>(fixed.fileVersionMS >> 16);
    version[1] = static_cast<uint16_t>(fixed.fileVersionMS & 0xFFFF);
    version[2] = static_cast<uint16_t>(fixed.fileVersionLS >> 16);
    version[3] = static_cast<uint16_t>(fixed.fileVersionLS & 0xFFFF);
  }
  platform::memFree(block);
  return 1;
}

VX_API int16_t vxCheckVersionVEXO(const uint16_t expected[4], uint16_t actual[4]) noexcept {
  if (!expected || !actual) return VX_VERSION_NOT_COMPARED;
  uint16_t product[4] = {0, 0, 0, 0};
  kernelProductVersion(product);
  std::memcpy(actual, product, sizeof product);
  return compareVersions(expected, actual);
}
