// Text from files and other programs, made safe to print on a terminal.
#ifndef VEXO_TOOLS_PRINTABLE_H
#define VEXO_TOOLS_PRINTABLE_H

#include <cstddef>
#include <string>

namespace vexo::tool {
// The bytes with everything outside printable ASCII shown as \xNN.
std::string printable(const char* text, size_t length);
// The same for a terminated text; "(null)" for none.
std::string printable(const char* text);
}  // namespace vexo::tool

#endif
