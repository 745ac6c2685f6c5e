// Message formatting with values taken from an ArgList.
#ifndef VEXO_ERRORS_FORMAT_H
#define VEXO_ERRORS_FORMAT_H

#include <cstddef>

#include <vexo/kernel.h>

namespace vexo::errors {

// Formats `text` into out[0..size) with printf-style placeholders filled from
// `values`, read in order. Only values the caller passed are ever read (a
// missing one reads as 0), "%s" with a null value prints nothing, and the
// output is cut at the buffer's end. Conversions: %s %c %d %i %u %x %X %ld
// %li %lu %lx %lX %% with optional flags (-, 0, +, blank), width and
// precision given as digits ('*' is not taken from the values). Anything
// else is copied as it stands. Returns the length written.
size_t formatMessage(char* out, size_t size, const char* text, ArgList* values) noexcept;

}  // namespace vexo::errors

#endif
