// What the commands that drive engines share: a progress bar on standard
// error, and the report of the errors an engine left in a slot.
#ifndef VEXO_TOOLS_PROGRESS_H
#define VEXO_TOOLS_PROGRESS_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include <vexo/classdef.h>

namespace vexo::tool {

// A bar on standard error, redrawn when the percentage moves; shown only
// when standard error is a terminal and the caller asks for it.
struct ProgressBar {
  const char* label;
  bool enabled = isatty(STDERR_FILENO) != 0;
  int shown = -1;

  static void update(void* context, uint64_t done, uint64_t total) {
    auto* bar = static_cast<ProgressBar*>(context);
    if (total == 0) return;
    bar->show(static_cast<int>(done * 100 / total));
  }
  void show(int percent) {
    if (!enabled || percent == shown) return;
    shown = percent;
    constexpr int kWidth = 40;
    char cells[kWidth + 1];
    int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) cells[i] = i < filled ? '#' : '.';
    cells[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label, cells, percent);
    std::fflush(stderr);
  }
  void clear() const {
    if (shown >= 0) std::fprintf(stderr, "\r%*s\r", 60, "");
  }
};

// Prints every error of a slot, newest first, as "vexo COMMAND: TEXT", and
// empties the slot. True when there was one.
inline bool reportErrors(const char* command, ObjectRecord*& slot) {
  bool any = slot != nullptr;
  for (ObjectRecord* error = slot; error;
       error = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, error, "getNextESObj"))) {
    auto* text = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
    std::fprintf(stderr, "vexo %s: %s\n", command, text ? text : "an error without a message");
  }
  vx::discardErrors(slot);
  return any;
}

}  // namespace vexo::tool

#endif
