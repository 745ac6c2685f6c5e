// vexo errors: the kernel's message table, or what a message file holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/errregistry.h>
#include <vexo/files.h>
#include <vexo/resources.h>

#include "tools/vexo/commands.h"
#include "tools/vexo/input.h"

namespace vexo::tool {
namespace {
// Lists messages as tab-separated lines of id, help context number and text, from the kernel's
// string resources or from a file registered only while it is listed. Both routes return the
// process exit status.
constexpr unsigned kFirstMessage = VX_MSG_FIRST, kLastMessage = VX_MSG_LAST;

int printKernelTable() {
  char text[1024];
  for (unsigned id = kFirstMessage; id <= kLastMessage; ++id) {
    // An id that loads no text is a gap in the range, not an error.
    if (vxLoadString(vxGetVEXOInstance(), id, text, sizeof text) == 0) continue;
    // The text ends in a blank and its help context number.
    char* blank = std::strrchr(text, ' ');
    // For "Disk full 120" the context is "120" and the text "Disk full"; both stay in the one
    // buffer, split at the last blank.
    const char* context = blank ? blank + 1 : "0";
    if (blank) *blank = 0;
    std::printf("%u\t%s\t%s\n", id, context, text);
  }
  return 0;
}

// True when the file has more lines than the registry takes messages.
bool holdsTooManyLines(const char* file) {
  char path[4096];
  FILE* in = vxMapPath(file, path, sizeof path) ? vxOpenRegularFile(path) : nullptr;
  if (!in) return false;
  unsigned long lines = 0;
  // Counting stops at 65536 newlines, enough to settle the answer however long the file is.
  for (int c; (c = std::fgetc(in)) != EOF && lines <= UINT16_MAX;)
    if (c == '\n') ++lines;
  std::fclose(in);
  return lines > UINT16_MAX;
}

int printFile(const char* file) {
  if (!readableInput("errors", file)) return 1;
  uint16_t handle = 0;
  int32_t status = ErrRegisterFile("vexo errors", file, "", &handle);
  char statusText[128];
  ErrGetRegErrorString(status, statusText, sizeof statusText);
  // The memory status alone does not tell the cause, so the file's lines are counted to name the
  // limit.
  if (status == VX_ERR_MEMORY && holdsTooManyLines(file)) {
    complain("%s: more than %u messages, the most a module may register", file,
             unsigned{UINT16_MAX});
    return 1;
  }
  // An invalid line does not stop the listing: the messages registered are printed first, then the
  // fault is told and the exit status is 1.
  if (status != VX_ERR_OK && status != VX_ERR_INVALID_LINE) {
    fileFault(file, statusText);
    return 1;
  }
  uint16_t count = 0;
  vxErrGetMessageCount(handle, &count);
  for (uint16_t i = 0; i < count; ++i) {
    int16_t id = 0;
    const char* text = "";
    uint16_t context = 0;
    vxErrGetMessageAt(handle, i, &id, &text, &context);
    std::printf("%d\t%u\t%s\n", id, context, text);
  }
  if (status != VX_ERR_OK) fileFault(file, statusText);
  ErrUnRegisterFile(handle);
  return status == VX_ERR_OK ? 0 : 1;
}
}  // namespace

int runErrors(const Arguments& arguments) {
  if (int status = checkOperands(arguments, {}, 0)) return status;
  const char* file = arguments.value("file");
  return file ? printFile(file) : printKernelTable();
}
}  // namespace vexo::tool
