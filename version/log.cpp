// The version report's log: one entry per reported check, appended to a file
// that starts again once it has reached 1,000,000 bytes.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <vexo/files.h>

#include "platform/platform.h"
#include "version/internal.h"

namespace vexo::version {
namespace {
// Turns a version report into lines of text and adds them to a log file. formatLog builds the
// lines and hands them to a callback; writeLog passes writeLine, with the open file as its
// context. The new log is put together in a replacement file: first the old text, if it is still
// short enough, then the new entry, and vxReplaceEnd comes last.
constexpr long kRestartSize = 1000000;
constexpr char kColumns[] = "%-32s %-19s %-19s %-32s";

const char* reasonText(int16_t reason) {
  switch (reason) {
    case VX_REASON_STARTUP:
      return " - On StartUp";
    case VX_REASON_FIRST_USE:
      return " - On First Use";
    case VX_REASON_ERROR:
      return " - On Error";
    case VX_REASON_OCCASION:
      return " - On Occasion";
    default:
      return "";
  }
}

const char* verbosityText(int16_t verbosity) {
  switch (verbosity) {
    case VX_VERBOSITY_ALL:
      return " - All Version Info";
    case VX_VERBOSITY_ERRORS:
      return " - Errors Only";
    case VX_VERBOSITY_WARNINGS:
      return " - Errors and Warnings";
    default:
      return "";
  }
}

void versionText(const uint16_t version[4], char (&text)[32]) {
  if (!version[0] && !version[1] && !version[2] && !version[3])
    std::snprintf(text, sizeof text, "< not available >");
  else
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
}

void writeLine(void* file, const char* line) {
  std::fputs(line, static_cast<FILE*>(file));
  std::fputc('\n', static_cast<FILE*>(file));
}
}  // namespace

void formatLog(const VxVersionReport& report, VxVersionLineProc line, void* context) noexcept {
  // A name and a path fill at most their fields; the rest of a line is short.
  char text[VX_VERSION_NAME_SIZE + VX_VERSION_PATH_SIZE + 128];
  // The precision stops the read at the field's size even if the name has no NUL.
  std::snprintf(text, sizeof text, "Version Control - %.*s%s%s", VX_VERSION_NAME_SIZE,
                report.libraryName, reasonText(report.reason), verbosityText(report.verbosity));
  // Later lines are built in the same buffer, so the callback must use or copy the text before it
  // returns.
  line(context, text);
  line(context, "");
  std::snprintf(text, sizeof text, kColumns, "File Name", "Expected Version", "Actual Version",
                "File Path");
  line(context, text);
  std::snprintf(text, sizeof text, kColumns, "--------------------------------",
                "-------------------", "-------------------", "--------------------------------");
  line(context, text);
  if (!report.files) line(context, "< No files to version check >");
  for (const VxVersionFile* file = report.files; file; file = file->next) {
    char expected[32], actual[32];
    versionText(file->expected, expected);
    versionText(file->actual, actual);
    // The widths only pad: a longer name is printed in full and pushes the columns after it to the
    // right.
    std::snprintf(text, sizeof text, "%-32.*s %-19s %-19s %-32.*s", VX_VERSION_NAME_SIZE,
                  file->fileName, expected, actual, VX_VERSION_PATH_SIZE, file->path);
    line(context, text);
  }
  line(context, "");
}

// Appending rewrites the log beside itself, so a failure or a kill keeps
// the entries it held; the update lock keeps the entries of two processes
// that log at once.
void writeLog(const char* path, const VxVersionReport& report) noexcept {
  char mapped[platform::kMaxPath];
  if (!path || !*path || !platform::mapPath(path, mapped, sizeof mapped)) return;
  platform::UpdateLock lock;
  if (!lock.acquire(mapped)) return;
  VxReplacement* replacement = nullptr;
  FILE* out = vxReplaceBegin(mapped, &replacement);
  if (!out) return;
  if (FILE* old = platform::openRegularFile(mapped, "rb")) {
    struct stat st {};
    if (fstat(fileno(old), &st) == 0 && st.st_size < kRestartSize) {
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, old)) > 0)
        std::fwrite(buffer, 1, got, out);
    }
    std::fclose(old);
  }
  formatLog(report, writeLine, out);
  if (vxReplaceEnd(replacement, 1)) lock.written();
}

}  // namespace vexo::version
