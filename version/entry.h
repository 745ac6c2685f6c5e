// Expected-version entries and version comparison: pure functions, shared by
// the check, its tests and its fuzz target.
#ifndef VEXO_VERSION_ENTRY_H
#define VEXO_VERSION_ENTRY_H

#include <cstddef>
#include <cstdint>

#include <vexo/version.h>

namespace vexo::version {

// "FILE,A.B.C.D[,N]..." with the four 16-bit parts separated by '.' or ','
// and up to five more 32-bit numbers after commas. Every number begins with a
// digit; nothing may follow the last. The file name is 1 to 1023 characters.
struct ExpectedEntry {
  char fileName[VX_VERSION_NAME_SIZE];
  uint16_t version[4];
  uint32_t extra[5];  // fifth to ninth numbers, 0 when absent
};

// Parses at most `length` characters of `text` (stopping at a NUL). False,
// with `entry` unspecified, when the text is not an entry.
bool parseExpectedEntry(const char* text, size_t length, ExpectedEntry& entry) noexcept;

// "A.B.C.D": four 16-bit numbers separated by '.', nothing else.
bool parseDottedVersion(const char* text, uint16_t version[4]) noexcept;

// The comparison of an expected version with an actual one; -99 when either
// is null.
int16_t compareVersions(const uint16_t expected[4], const uint16_t actual[4]) noexcept;

}  // namespace vexo::version

#endif
