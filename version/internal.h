// Version control's units: the check (check.cpp), its log (log.cpp) and its
// settings (settings.cpp).
#ifndef VEXO_VERSION_INTERNAL_H
#define VEXO_VERSION_INTERNAL_H

#include <vexo/version.h>

namespace vexo::version {

// Setting names, in the order they are imported.
constexpr const char kOnStartUp[] = "VersionChecking\\OnStartUp";
constexpr const char kOnFirstUse[] = "VersionChecking\\OnFirstUse";
constexpr const char kOnError[] = "VersionChecking\\OnError";
constexpr const char kOnOccasion[] = "VersionChecking\\OnOccasion";
constexpr const char kVerbosityLevel[] = "VersionReporting\\VerbosityLevel";
constexpr const char kDialog[] = "VersionReporting\\Dialog";
constexpr const char kLogFile[] = "VersionReporting\\LogFile";

// Hands every line of the report's log entry to `line`, without line feeds.
void formatLog(const VxVersionReport& report, VxVersionLineProc line, void* context) noexcept;
// Appends the report's log entry to the file `path` (a Windows-style path),
// restarting a file of 1,000,000 bytes or more; a file that cannot be opened
// is skipped.
void writeLog(const char* path, const VxVersionReport& report) noexcept;

}  // namespace vexo::version

#endif
