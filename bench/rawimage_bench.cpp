// Raw images beside memcpy of the same bytes, measured side by side in one
// run on 4000 x 3000 images (the median of repetitions):
//   promotion of a 1-bit image to 24 bits and getDIB of the result, against
//     memcpy of the output size into a fresh block;
//   setDIB + getDIB of a 24-bit image, against three memcpy passes over its
//     pixels, and the peak memory it adds beyond the two buffers.
// Prints a table and one line per measure: ratio NAME VALUE (peer time /
// ours; above 1 means faster than the peer).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <vexo/host.h>
#include <vexo/imaging.h>
#include <vexo/kernel.h>
#include <vexo/rawimage.h>

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kRepetitions = 7;
constexpr size_t kMiB = 1 << 20;

// The median time of `run`, each time after an untimed `prepare`.
double medianSeconds(const std::function<void()>& prepare, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRepetitions; ++i) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Fresh memory for every copy, as ours gets: the page faults count on both sides.
double memcpySeconds(size_t bytes) {
  std::vector<uint8_t> from(bytes, 0x5A);
  return medianSeconds([] {},
                       [&] {
                         auto* to = static_cast<uint8_t*>(std::malloc(bytes));
                         std::memcpy(to, from.data(), bytes);
                         asm volatile("" : : "r"(to) : "memory");  // the copy is used
                         std::free(to);
                       });
}

VXHGLOBAL dibOf(int bits) {
  VXHGLOBAL dib = vxDIBCreate(kWidth, kHeight, static_cast<uint16_t>(bits));
  auto* block = static_cast<uint8_t*>(vxGlobalLock(dib));
  size_t size = vxGlobalSize(dib);
  for (size_t i = 40; i < size; ++i) block[i] = static_cast<uint8_t>(i * 131);
  if (bits == 1) std::memset(block + 40, 0, 4), std::memset(block + 44, 0xFF, 3);
  vxGlobalUnlock(dib);
  return dib;
}

ObjectRecord* newImage() {
  return vxNewObject(nullptr, "RawImage", 1, 1, 8, 1, nullptr, "Bench", 0, 0x26);
}

// The process's peak resident size in bytes, reset by resetPeak.
size_t peakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main() {
  vxInitialize();
  size_t pixels24 = size_t{kWidth} * kHeight * 3;
  size_t dib24 = 40 + pixels24;  // lines of 12000 bytes need no padding

  // Promotion 1 -> 24 bits, then getDIB.
  ObjectRecord* image = newImage();
  double promote = medianSeconds(
      [&] { vxSendMeth(nullptr, image, "setDIB", dibOf(1)); },
      [&] {
        vxSendMeth(nullptr, image, "promoteImage", 24, VX_PMI_RGB);
        vxGlobalFree(reinterpret_cast<VXHGLOBAL>(vxSendMeth(nullptr, image, "getDIB")));
      });
  double copyOutput = memcpySeconds(dib24);

  // setDIB + getDIB of 24 bits.
  VXHGLOBAL colour = nullptr;
  double exchange = medianSeconds(
      [&] { colour = dibOf(24); },
      [&] {
        vxSendMeth(nullptr, image, "setDIB", colour);
        vxGlobalFree(reinterpret_cast<VXHGLOBAL>(vxSendMeth(nullptr, image, "getDIB")));
      });
  double copyPixels = memcpySeconds(pixels24);
  vxDelObject(nullptr, image);

  // The peak memory of one setDIB + getDIB beyond its two buffers.
  image = newImage();
  resetPeak();
  size_t before = peakResident();
  colour = dibOf(24);
  vxSendMeth(nullptr, image, "setDIB", colour);
  auto out = reinterpret_cast<VXHGLOBAL>(vxSendMeth(nullptr, image, "getDIB"));
  size_t peak = peakResident() - before;
  vxGlobalFree(out);
  vxDelObject(nullptr, image);
  vxTerminate();

  double passes = exchange / copyPixels;
  double extraMiB = (double(peak) - 2.0 * double(dib24)) / kMiB;
  std::printf("%-44s %10s %10s %8s  %s\n", "measure (4000 x 3000)", "ours ms", "peer ms", "ratio",
              "target");
  std::printf("%-44s %10.1f %10.1f %8.2f  %s\n", "promote 1->24 + getDIB / memcpy of output",
              promote * 1e3, copyOutput * 1e3, copyOutput / promote, ">= 0.3");
  std::printf("%-44s %10.1f %10.1f %8.2f  %s\n", "setDIB + getDIB 24 bits / 3 memcpy passes",
              exchange * 1e3, 3 * copyPixels * 1e3, 3 * copyPixels / exchange,
              ">= 1 (<= 3 passes)");
  std::printf("%-44s %10.2f\n", "  passes over the pixels (time / memcpy)", passes);
  std::printf("%-44s %10.1f %10s %8s  %s\n", "  peak beyond the two buffers, MiB", extraMiB, "", "",
              "<= 1");
  std::printf("ratio promote_getdib_vs_memcpy %.3f\n", copyOutput / promote);
  std::printf("ratio setdib_getdib_vs_3_memcpy %.3f\n", 3 * copyPixels / exchange);
  return 0;
}
