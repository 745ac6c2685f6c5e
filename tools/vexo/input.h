// Outside files the commands hand to the library.
#ifndef VEXO_TOOLS_INPUT_H
#define VEXO_TOOLS_INPUT_H

namespace vexo::tool {
// True when the file the library will open for `file` (its backslashes
// mapped) is a readable regular file; otherwise prints one line naming the
// file and the cause, as "vexo COMMAND: cannot read FILE: cause".
bool readableInput(const char* command, const char* file);
} // namespace vexo::tool

#endif
