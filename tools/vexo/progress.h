// A progress bar on standard error, redrawn when the percentage moves; the
// commands show it for large images when standard error is a terminal.
#ifndef VEXO_TOOLS_PROGRESS_H
#define VEXO_TOOLS_PROGRESS_H

#include <cstdint>
#include <cstdio>

namespace vexo::tool {

struct ProgressBar {
  const char* label;
  int shown = -1;
  // A VxProgressProc: `context` is the bar.
  static void update(void* context, uint64_t done, uint64_t total) {
    auto* bar = static_cast<ProgressBar*>(context);
    int percent = static_cast<int>(done * 100 / total);
    if (percent == bar->shown) return;
    bar->shown = percent;
    constexpr int kWidth = 40;
    char cells[kWidth + 1];
    int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) cells[i] = i < filled ? '#' : '.';
    cells[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", bar->label, cells, percent);
    std::fflush(stderr);
  }
  void clear() const {
    if (shown >= 0) std::fprintf(stderr, "\r%*s\r", 60, "");
  }
};

} // namespace vexo::tool

#endif
