// The display engine's paint of an A4 page at 300 dpi (1 bit, 2480 pixels wide),
// scaled to gray into a 1240 x 1754 window, the repaint of an exposed
// 256 x 256 rectangle from the cache, the time from a ZoomPercent store to
// the finished repaint of what it invalidated, and a mouse drag that zooms
// to its rectangle, repainted. Writes the page as a PBM for the peer and
// prints the best time of each in milliseconds.
//
//   display_bench PAGE.pbm
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <vexo/gdi.h>
#include <vexo/globalmem.h>
#include <vexo/kernel.h>
#include <vexo/surface.h>

namespace {
constexpr int32_t kWidth = 2480, kHeight = 3508;  // not a message id
constexpr int kRuns = 7, kRepaints = 1000;

// A page that looks like text: lines of word-sized runs of ink.
bool ink(int32_t x, int32_t y) {
  int32_t line = y % 60, word = (x / 7 + y / 60 * 13) % 11;
  return x > 150 && x < kWidth - 150 && y > 200 && y < kHeight - 200 && line < 30 && word < 8 &&
         ((x * 31 + y * 17) % 7 < 4);
}

VXHGLOBAL makePage(const char* pbmPath) {
  size_t line = (static_cast<size_t>(kWidth) + 31) / 32 * 4;
  VXHGLOBAL block = vxGlobalAlloc(0x42, 48 + line * kHeight);
  auto* bytes = static_cast<uint8_t*>(vxGlobalLock(block));
  VxBitmapInfoHeader header{40, kWidth, kHeight, 1, 1, 0, 0, 0, 0, 0, 0};
  std::memcpy(bytes, &header, sizeof(header));
  std::memset(bytes + 44, 0xFF, 3);
  FILE* pbm = std::fopen(pbmPath, "wb");
  if (pbm) std::fprintf(pbm, "P4\n%d %d\n", kWidth, kHeight);
  std::vector<uint8_t> row((kWidth + 7) / 8);
  for (int32_t y = 0; y < kHeight; ++y) {
    std::fill(row.begin(), row.end(), 0);
    uint8_t* dib = bytes + 48 + line * static_cast<size_t>(kHeight - 1 - y);
    for (int32_t x = 0; x < kWidth; ++x) {
      if (ink(x, y))
        row[x / 8] |= uint8_t(0x80 >> (x % 8));  // PBM: 1 is black
      else
        dib[x / 8] |= uint8_t(0x80 >> (x % 8));  // DIB: index 1 is white
    }
    if (pbm) std::fwrite(row.data(), 1, row.size(), pbm);
  }
  if (pbm) std::fclose(pbm);
  vxGlobalUnlock(block);
  return block;
}

template <class F>
double bestMilliseconds(int runs, int repeats, F work) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) work();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / repeats);
  }
  return best;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: display_bench PAGE.pbm\n", stderr);
    return 2;
  }
  vxInitialize();
  void* window = vxHostCreateWindow(kWidth / 2, kHeight / 2);
  ObjectRecord* error = nullptr;
  ObjectRecord* engine = vxNewObject(&error, "DispEngine", nullptr);
  if (!engine || !window) {
    std::fputs("display_bench: no display engine\n", stderr);
    return 1;
  }
  vxSendMeth(&error, engine, "setHWND", window);
  vxSendMeth(&error, engine, "setPropertyDefaults");
  vxSendMeth(&error, engine, "showDIB", makePage(argv[1]));
  float half = 50;
  vxSendMeth(&error, engine, "storeProperty", "ZoomPercent", &half);
  vxSendMeth(&error, engine, "storeProperty", "ScaleToGray", 1);
  VxRect all{0, 0, kWidth / 2, kHeight / 2};
  void* dc = vxHostGetDC(window);
  double paint =
      bestMilliseconds(kRuns, 1, [&] { vxSendMeth(&error, engine, "paint", window, dc, &all); });
  double repaint = bestMilliseconds(
      kRuns, kRepaints, [&] { vxSendMeth(&error, engine, "restoreToDC", dc, 300, 400, 256, 256); });
  // A container's paint loop: what awaits painting is painted.
  auto repaintInvalid = [&] {
    int32_t update[4];
    while (vxHostWindowUpdateRect(window, update, 1)) {
      VxRect rect{update[0], update[1], update[2], update[3]};
      vxSendMeth(&error, engine, "paint", window, dc, &rect);
    }
  };
  float zooms[2] = {50, 49.5f};
  int turn = 0;
  double zoomStore = bestMilliseconds(kRuns, 4, [&] {
    vxSendMeth(&error, engine, "storeProperty", "ZoomPercent", &zooms[turn++ % 2]);
    repaintInvalid();
  });
  // Left drag from (100, 100) to (700, 500): the page's 600 x 400 device
  // pixels at 50 % fill the window.
  enum : VXWORD { kMove = 0x200, kDown = 0x201, kUp = 0x202, kZoomToRectangle = 3 };
  auto point = [](int x, int y) { return (static_cast<VXWORD>(y) << 16) | static_cast<VXWORD>(x); };
  vxSendMeth(&error, engine, "storeProperty", "LeftButtonOption", kZoomToRectangle);
  VxRect whole{0, 0, kWidth, kHeight};
  double dragZoom = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    vxSendMeth(&error, engine, "storeProperty", "ZoomPercent", &half);
    vxSendMeth(&error, engine, "storeProperty", "DisplayRegion", &whole);
    repaintInvalid();
    dragZoom = std::min(
        dragZoom, bestMilliseconds(1, 1, [&] {
          vxSendMeth(&error, engine, "processWindowMessage", kDown, window, 1, point(100, 100));
          for (int step = 1; step <= 10; ++step) {
            vxSendMeth(&error, engine, "processWindowMessage", kMove, window, 1,
                       point(100 + 60 * step, 100 + 40 * step));
            repaintInvalid();
          }
          vxSendMeth(&error, engine, "processWindowMessage", kUp, window, 0, point(700, 500));
          repaintInvalid();
        }));
  }
  std::printf("paint_ms %.3f\nrepaint_256_ms %.5f\nzoom_store_repaint_ms %.3f\ndrag_zoom_ms %.3f\n",
              paint, repaint, zoomStore, dragZoom);
  vxHostReleaseDC(window, dc);
  vxDelObject(nullptr, engine);
  vxHostDestroyWindow(window);
  vxTerminate();
  return error ? 1 : 0;
}
