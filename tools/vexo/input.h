// Outside files the commands hand to the library, and the files they write.
#ifndef VEXO_TOOLS_INPUT_H
#define VEXO_TOOLS_INPUT_H

#include <span>

namespace vexo::tool {
// True when the file the library will open for `file` (its backslashes
// mapped) is a readable regular file; otherwise prints one line naming the
// file and the cause, as "vexo COMMAND: FILE: cause" (the system's reason).
// `shown` (when given) is the name the line gives the file.
bool readableInput(const char* command, const char* file, const char* shown = nullptr);

// True when `output` is none of the regular files among `inputs` (names as
// the command opens them, "-" the standard stream): the same file by device
// and inode, through any link or spelling. Otherwise prints one line,
// "vexo COMMAND: OUTPUT: is the input FILE". A command checks this before it
// reads anything, so that no output ever replaces what it was made from.
bool outputIsNoInput(const char* command, const char* output, std::span<const char* const> inputs);
}  // namespace vexo::tool

#endif
