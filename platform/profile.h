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

#include "platform/ini.h"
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

// Writes of many entries in one replacement of the file: the file becomes
// what WritePrivateProfileStringA of each entry in turn would make it, or
// stays as it was (with the last error) when any entry is refused or the
// write fails.
struct ProfileEntry {
  const char* section;
  const char* key;
  const char* value;
};
BOOL writeProfileEntries(const char* fileName, const ProfileEntry* entries, size_t count) noexcept;

// A profile file read once and indexed, for the many lookups of an import:
// each gives what the functions above give for the file as it was read.
struct ProfileSnapshot {
  char* text = nullptr;
  size_t size = 0;
  ini::IndexEntry* entries = nullptr;
  size_t count = 0;
  ProfileSnapshot() = default;
  ProfileSnapshot(const ProfileSnapshot&) = delete;
  ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;
  ~ProfileSnapshot();
};
// False (with the last error) when the file cannot be read; a missing file
// reads as empty.
bool readProfile(const char* fileName, ProfileSnapshot& profile) noexcept;
// GetPrivateProfileStringA with the default "".
DWORD profileString(const ProfileSnapshot& profile, const char* section, const char* key,
                    char* buffer, DWORD size) noexcept;
// GetPrivateProfileIntA.
unsigned int profileInt(const ProfileSnapshot& profile, const char* section, const char* key,
                        int defaultValue) noexcept;

}  // namespace vexo::platform

#endif
