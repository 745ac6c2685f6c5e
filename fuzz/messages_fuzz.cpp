// Message lines as files, resources and library blocks carry them: arbitrary
// bytes through every way the error registry reads a table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include <vexo/errregistry.h>

#include "errors/errregistry.h"
#include "platform/platform.h"

using namespace vexo::errors;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  for (BadLines mode : {BadLines::Skip, BadLines::Stop, BadLines::StopAtEmpty}) {
    MessageEntry* entries = nullptr;
    uint16_t count = 0;
    int32_t status = parseMessageBlock(text, size, mode, &entries, &count);
    // Both 0 and 9 are accepted, and the entries are walked and freed after either, so a status of
    // 9 must still leave entries and count consistent.
    if (status != 0 && status != 9) std::abort();
    for (uint16_t i = 0; i < count; ++i)
      if (std::strlen(entries[i].text) > kMessageTextMax) std::abort();
    vexo::platform::memFree(entries);
  }
  // The same bytes as a message file.
  char path[] = "/tmp/vexo-messages-fuzz-XXXXXX";
  // mkstemp replaces the X's in place, so path must be a writable array.
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  uint16_t handle = 0;
  // A short or failed write sets 2, which skips the registry calls but still reaches unlink.
  int32_t status = written ? ErrRegisterFile("fuzz", path, "", &handle) : 2;
  // After 9 the handle is also used and unregistered, so registrations do not pile up from one
  // input to the next.
  if (status == 0 || status == 9) {
    char buffer[300];
    uint16_t count = 0;
    vxErrGetMessageCount(handle, &count);
    for (uint16_t i = 0; i < count; ++i) {
      int16_t id = 0;
      vxErrGetMessageAt(handle, i, &id, nullptr, nullptr);
      // The cast wraps negative ids: -1 is looked up as 65535.
      ErrGetMsg(handle, static_cast<uint16_t>(id), buffer, sizeof buffer);
    }
    ErrUnRegisterFile(handle);
  }
  unlink(path);
  return 0;
}
