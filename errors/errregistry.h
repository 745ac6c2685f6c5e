// Parsing of message lines, shared by the error registry and its fuzz target.
#ifndef VEXO_ERRORS_ERRREGISTRY_H
#define VEXO_ERRORS_ERRREGISTRY_H

#include <cstddef>
#include <cstdint>

namespace vexo::errors {

constexpr size_t kMessageTextMax = 255;

struct MessageEntry {
  int16_t id;
  char text[kMessageTextMax + 1];
  uint16_t helpContext;
};

// Parses one line (not NUL-terminated; `length` bytes): the id as "%d"
// scans it, the text between the first two double quotes (cut to 255
// characters), then the help context. False when any part is missing.
bool parseMessageLine(const char* line, size_t length, MessageEntry& entry) noexcept;

// How a block of lines (a resource, a library's table) treats a bad line.
enum class BadLines { Skip, Stop, StopAtEmpty };

// Parses lines split at line feeds (a carriage return before each dropped)
// up to a NUL or `size` bytes, into a new array the caller frees with
// memFree. Returns 0, 9 (an invalid line: with Stop the reading ends there)
// or 5 (out of memory; no array).
int32_t parseMessageBlock(const char* text, size_t size, BadLines mode, MessageEntry** entries,
                          uint16_t* count) noexcept;

}  // namespace vexo::errors

#endif
