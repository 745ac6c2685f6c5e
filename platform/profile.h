// Profile (INI) files with the Win32 semantics the system relies on.
//
// A file name without a directory is a file of the Windows directory; other
// names are mapped with mapPath. Sections and keys compare without regard to
// case; a missing file, section or key gives the default. A write replaces
// the file atomically (a temporary file in the same directory, then a rename)
// and keeps every other line as it was, line ends included. The INI syntax is
// described in platform/ini.h.
//
// Listing (a null section or key) and deleting (a null key or value) are not
// offered: they fail with ERROR_INVALID_PARAMETER.
#ifndef VEXO_PLATFORM_PROFILE_H
#define VEXO_PLATFORM_PROFILE_H

#include "platform/platform.h"

namespace vexo::platform {

// Copies at most size - 1 characters of the value (or of the default; a null
// default is "") and a terminator; returns the number copied. 0 with nothing
// written for a null buffer or a size of 0.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName) noexcept;
// The value's leading decimal number (sign allowed, clamped to 32 bits), 0
// when it has none; the default when the key is missing or its value empty.
unsigned int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                   const char* fileName) noexcept;
// Sets `key` in `section`, creating either as needed (and the Windows
// directory for a bare file name). A section holding ']', a key that is empty
// or holds '=', or any argument holding a line end is refused
// (ERROR_INVALID_PARAMETER): it would change other entries of the file.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) noexcept;

} // namespace vexo::platform

#endif
