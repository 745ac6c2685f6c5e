// Colour reduction: a DIB of 4, 8 or 24 bits per pixel becomes a new DIB of
// 1, 4 or 8 bits with a grey ramp or an adaptive octree palette, each pixel
// dithered (or not) before it is mapped.
//
// The source is read at most twice, line by line in memory order: once to
// build the octree (adaptive palette only), once to map every pixel. The
// mapping of a large image runs in bands of lines on a few threads (below);
// every pixel's index depends on its colour and position alone, so the bytes
// are the same for any number of threads.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/octree.h"
#include "platform/globalmem.h"

namespace vexo::imaging {
namespace {
using namespace vexo::platform;

struct Source {
  DibLayout dib;
  Rgb colors[256]; // the colour table; black past its end
};

struct Progress {
  VxProgressProc proc;
  void* context;
  uint64_t done;
  uint64_t total;
  void line() {
    ++done;
    if (proc) proc(context, done, total);
  }
};

template <int Bits>
Rgb pixelAt(const Source& source, const uint8_t* line, uint32_t x) {
  if constexpr (Bits == 4) {
    uint8_t byte = line[x / 2];
    return source.colors[x % 2 ? byte & 0x0F : byte >> 4];
  } else if constexpr (Bits == 8) {
    return source.colors[line[x]];
  } else {
    const uint8_t* bgr = line + 3 * size_t{x};
    return Rgb{bgr[2], bgr[1], bgr[0]};
  }
}

// Calls visit(x, colour) for every pixel of line y, dithered; false as soon
// as visit answers false.
template <int Bits, int Dithering, class Visit>
bool scanLine(const Source& source, const DitherMatrix& matrix, uint32_t y, Visit& visit) {
  const uint8_t* line = source.dib.bits + source.dib.lineBytes * y;
  for (uint32_t x = 0; x < static_cast<uint32_t>(source.dib.width); ++x) {
    Rgb color = pixelAt<Bits>(source, line, x);
    if constexpr (Dithering == VX_DITHER_ORDERED) color = ditherOrdered(color, matrix, x, y);
    if constexpr (Dithering == VX_DITHER_NOISE) color = ditherNoise(color, x, y);
    if (!visit(x, color)) return false;
  }
  return true;
}

// Lines first to last - 1 of the source.
struct Lines {
  uint32_t first;
  uint32_t last;
};

Lines allLines(const Source& source) { return {0, static_cast<uint32_t>(source.dib.height)}; }

// Progress, when given, hears of every line scanned.
template <int Bits, int Dithering, class Visit>
bool scanImage(const Source& source, const DitherMatrix& matrix, Lines lines, Progress* progress,
               Visit& visit) {
  for (uint32_t y = lines.first; y < lines.last; ++y) {
    if (!scanLine<Bits, Dithering>(source, matrix, y, visit)) return false;
    if (progress) progress->line();
  }
  return true;
}

template <int Bits, class Visit>
bool scanImageOf(const Source& source, int dithering, const DitherMatrix& matrix, Lines lines,
                 Progress* progress, Visit& visit) {
  switch (dithering) {
    case VX_DITHER_NOISE:
      return scanImage<Bits, VX_DITHER_NOISE>(source, matrix, lines, progress, visit);
    case VX_DITHER_ORDERED:
      return scanImage<Bits, VX_DITHER_ORDERED>(source, matrix, lines, progress, visit);
    default: return scanImage<Bits, VX_DITHER_NONE>(source, matrix, lines, progress, visit);
  }
}

// One pass over every pixel of the lines, in memory order.
template <class Visit>
bool scan(const Source& source, int dithering, const DitherMatrix& matrix, Lines lines,
          Progress* progress, Visit visit) {
  switch (source.dib.bitCount) {
    case 4: return scanImageOf<4>(source, dithering, matrix, lines, progress, visit);
    case 8: return scanImageOf<8>(source, dithering, matrix, lines, progress, visit);
    default: return scanImageOf<24>(source, dithering, matrix, lines, progress, visit);
  }
}

// Runs of one colour go into the tree as one addition of many copies.
bool buildOctree(Octree& tree, const Source& source, int dithering, const DitherMatrix& matrix,
                 Progress& progress) {
  Rgb run{};
  uint64_t runLength = 0;
  bool added = scan(source, dithering, matrix, allLines(source), &progress, [&](uint32_t, Rgb color) {
    if (runLength > 0 && color == run) {
      ++runLength;
      return true;
    }
    if (runLength > 0 && !tree.add(run, runLength)) return false;
    run = color;
    runLength = 1;
    return true;
  });
  return added && tree.add(run, runLength);
}

void fillGreyRamp(VxRgbQuad* table, uint32_t entries, bool whiteFirst) {
  uint32_t step = 255 / (entries - 1); // 255, 17 or 1
  for (uint32_t i = 0; i < entries; ++i) {
    auto level = static_cast<uint8_t>((whiteFirst ? entries - 1 - i : i) * step);
    table[i] = VxRgbQuad{level, level, level, 0};
  }
}

struct GreyScale {
  unsigned divisor;
  unsigned top;
};

GreyScale greyScaleFor(int bits) {
  switch (bits) {
    case 1: return {384, 1};
    case 4: return {48, 15};
    default: return {3, 255};
  }
}

void storeIndex(uint8_t* line, uint32_t x, unsigned index, int bits) {
  switch (bits) {
    case 1: line[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8)); break;
    case 4:
      if (x % 2)
        line[x / 2] |= static_cast<uint8_t>(index);
      else
        line[x / 2] = static_cast<uint8_t>(index * 16);
      break;
    default: line[x] = static_cast<uint8_t>(index);
  }
}

bool argumentsValid(int paletteMode, int dithering, int targetBits) {
  return paletteMode >= VX_PALETTE_GREY_WHITE && paletteMode <= VX_PALETTE_ADAPTIVE &&
         dithering >= VX_DITHER_NONE && dithering <= VX_DITHER_ORDERED &&
         (targetBits == 1 || targetBits == 4 || targetBits == 8);
}

bool readSource(const uint8_t* block, size_t size, Source* source) {
  if (!describeDib(block, size, &source->dib)) return false;
  uint16_t bits = source->dib.bitCount;
  if (bits != 4 && bits != 8 && bits != 24) return false;
  for (Rgb& color : source->colors) color = Rgb{0, 0, 0};
  uint32_t entries = bits == 24 ? 0 : source->dib.colorCount; // at most 2^bits
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* quad = source->dib.colors + 4 * i;
    source->colors[i] = Rgb{quad[2], quad[1], quad[0]};
  }
  return true;
}

// Writes the header fields and the colour table of the output.
void writeHeader(uint8_t* out, const Source& source, int paletteMode, int bits,
                 const Rgb* octreePalette) {
  uint32_t entries = uint32_t{1} << bits;
  VxBitmapInfoHeader header;
  std::memcpy(&header, out, sizeof header);
  header.biSizeImage = static_cast<uint32_t>(
      dibLineBytes(static_cast<uint64_t>(source.dib.width), static_cast<uint64_t>(bits)) *
      static_cast<uint64_t>(source.dib.height));
  header.biClrUsed = header.biClrImportant = entries;
  std::memcpy(out, &header, sizeof header);
  VxRgbQuad table[256];
  if (paletteMode == VX_PALETTE_ADAPTIVE) {
    for (uint32_t i = 0; i < entries; ++i)
      table[i] = VxRgbQuad{octreePalette[i].blue, octreePalette[i].green, octreePalette[i].red, 0};
  } else {
    fillGreyRamp(table, entries, paletteMode == VX_PALETTE_GREY_WHITE);
  }
  std::memcpy(out + kInfoHeaderSize, table, sizeof(VxRgbQuad) * entries);
}

// A colour's palette index depends only on its top leaf-level bits in each
// channel (no walk goes deeper), so up to kMaxCachedLevel the answers fit a
// table of 2^(3 x leaf level) entries, filled as colours are met.
class IndexCache {
 public:
  explicit IndexCache(const Octree& tree) : tree_(tree), level_(tree.leafLevel()) {}
  ~IndexCache() { memFree(entries_); }
  IndexCache(const IndexCache&) = delete;
  IndexCache& operator=(const IndexCache&) = delete;

  // False without memory for the table.
  bool start() {
    if (level_ > kMaxCachedLevel) return true;
    entries_ = static_cast<uint16_t*>(memAllocZero(sizeof(uint16_t) << (3 * level_)));
    return entries_ != nullptr;
  }

  unsigned indexOf(Rgb color) {
    if (!entries_) return tree_.lookup(color);
    uint16_t& entry = entries_[keyOf(color)]; // index + 1; 0 until met
    if (entry == 0) entry = static_cast<uint16_t>(tree_.lookup(color) + 1);
    return entry - 1u;
  }

  // Every entry filled, after which indexOf only reads: threads may share
  // the cache then.
  void fillAll() {
    if (!entries_) return;
    int shift = 8 - level_;
    unsigned mask = (1u << level_) - 1;
    for (unsigned key = 0; key < 1u << (3 * level_); ++key) {
      Rgb color{static_cast<uint8_t>((key >> (2 * level_)) << shift),
                static_cast<uint8_t>(((key >> level_) & mask) << shift),
                static_cast<uint8_t>((key & mask) << shift)};
      entries_[key] = static_cast<uint16_t>(tree_.lookup(color) + 1);
    }
  }

 private:
  unsigned keyOf(Rgb color) const {
    int shift = 8 - level_;
    return unsigned(color.red >> shift) << (2 * level_) | unsigned(color.green >> shift) << level_ |
           unsigned(color.blue >> shift);
  }

  static constexpr int kMaxCachedLevel = 6; // a table of 512 KiB
  const Octree& tree_;
  int level_;
  uint16_t* entries_ = nullptr;
};

struct Mapping {
  uint8_t* out;
  const Source* source;
  int paletteMode;
  int dithering;
  int bits;
  const DitherMatrix* matrix;
  IndexCache* cache;
};

void mapLines(const Mapping& mapping, Lines lines, Progress* progress) {
  const Source& source = *mapping.source;
  int bits = mapping.bits;
  uint8_t* outBits = mapping.out + kInfoHeaderSize + sizeof(VxRgbQuad) * (size_t{1} << bits);
  size_t outLine = static_cast<size_t>(
      dibLineBytes(static_cast<uint64_t>(source.dib.width), static_cast<uint64_t>(bits)));
  GreyScale grey = greyScaleFor(bits);
  uint8_t* line = outBits + outLine * lines.first;
  uint32_t width = static_cast<uint32_t>(source.dib.width);
  scan(source, mapping.dithering, *mapping.matrix, lines, progress, [&](uint32_t x, Rgb color) {
    unsigned index;
    unsigned sum = unsigned{color.red} + color.green + color.blue;
    if (mapping.paletteMode == VX_PALETTE_GREY_WHITE)
      index = grey.top - sum / grey.divisor;
    else if (mapping.paletteMode == VX_PALETTE_GREY_BLACK)
      index = sum / grey.divisor;
    else
      index = mapping.cache->indexOf(color);
    storeIndex(line, x, index, bits);
    if (x + 1 == width) line += outLine;
    return true;
  });
}

// ---- Threads for the mapping ----
//
// Pure pixel work only: a band reads the source, the palette cache (filled
// beforehand) and writes its own output lines; nothing in it sends a method
// or calls the host, and every thread is joined before the reduction
// returns. Progress is reported by the calling thread alone.

constexpr unsigned kMaxThreads = 8;
constexpr uint32_t kMinBandLines = 64; // below that a thread costs more than it saves

// VEXO_THREADS when it holds a count from 1 up, else the cores online; at
// most kMaxThreads.
unsigned configuredThreads() {
  long count = 0;
  if (const char* text = std::getenv("VEXO_THREADS")) {
    char* end = nullptr;
    count = std::strtol(text, &end, 10);
    if (end == text || *end) count = 0;
  }
  if (count < 1) count = sysconf(_SC_NPROCESSORS_ONLN);
  if (count < 1) return 1;
  return static_cast<unsigned>(count < long{kMaxThreads} ? count : long{kMaxThreads});
}

struct Band {
  const Mapping* mapping;
  Lines lines;
  pthread_t thread;
  bool running;
};

void* mapBand(void* argument) {
  auto* band = static_cast<Band*>(argument);
  mapLines(*band->mapping, band->lines, nullptr);
  return nullptr;
}

void mapPixels(const Mapping& mapping, Progress& progress) {
  Lines all = allLines(*mapping.source);
  uint32_t height = all.last;
  unsigned threads = configuredThreads();
  if (threads > height / kMinBandLines) threads = height / kMinBandLines;
  if (threads <= 1) {
    mapLines(mapping, all, &progress);
    return;
  }
  mapping.cache->fillAll();
  Band bands[kMaxThreads];
  for (unsigned i = 0; i < threads; ++i) {
    bands[i] = Band{&mapping,
                    {static_cast<uint32_t>(uint64_t{height} * i / threads),
                     static_cast<uint32_t>(uint64_t{height} * (i + 1) / threads)},
                    {}, false};
    if (i > 0) bands[i].running = pthread_create(&bands[i].thread, nullptr, mapBand, &bands[i]) == 0;
  }
  mapLines(mapping, bands[0].lines, &progress);
  for (unsigned i = 1; i < threads; ++i) {
    if (bands[i].running)
      pthread_join(bands[i].thread, nullptr);
    else // no thread could be started for it
      mapLines(mapping, bands[i].lines, nullptr);
    for (uint32_t y = bands[i].lines.first; y < bands[i].lines.last; ++y) progress.line();
  }
}

HGLOBAL reduce(HGLOBAL sourceHandle, int paletteMode, int dithering, int bits,
               VxProgressProc progressProc, void* context) {
  if (!argumentsValid(paletteMode, dithering, bits)) return nullptr;
  vx::LockedBlock locked(sourceHandle);
  if (!locked.bytes()) return nullptr;
  Source source;
  if (!readSource(locked.bytes(), GlobalSize(sourceHandle), &source)) return nullptr;
  if (source.dib.bitCount == 8) dithering = VX_DITHER_NONE;
  const DitherMatrix& matrix = ditherMatrixFor(bits);

  uint64_t height = static_cast<uint64_t>(source.dib.height);
  Progress progress{progressProc, context, 0,
                    paletteMode == VX_PALETTE_ADAPTIVE ? 2 * height : height};
  Octree tree;
  Rgb palette[256];
  if (paletteMode == VX_PALETTE_ADAPTIVE) {
    if (!tree.start(bits) || !buildOctree(tree, source, dithering, matrix, progress))
      return nullptr;
    tree.buildPalette(palette);
  }
  IndexCache cache(tree);
  if (paletteMode == VX_PALETTE_ADAPTIVE && !cache.start()) return nullptr;

  HGLOBAL output = vxDIBCreate(source.dib.width, source.dib.height, static_cast<uint16_t>(bits));
  if (!output) return nullptr;
  {
    vx::LockedBlock out(output);
    writeHeader(out.bytes(), source, paletteMode, bits, palette);
    mapPixels(Mapping{out.bytes(), &source, paletteMode, dithering, bits, &matrix, &cache},
              progress);
  }
  return output;
}
} // namespace
} // namespace vexo::imaging

VX_API VXHGLOBAL vxDIBReduce(VXHGLOBAL source, int paletteMode, int dithering,
                             int targetBits) noexcept {
  return vexo::imaging::reduce(source, paletteMode, dithering, targetBits, nullptr, nullptr);
}

VX_API VXHGLOBAL vxDIBReduceWithProgress(VXHGLOBAL source, int paletteMode, int dithering,
                                         int targetBits, VxProgressProc progress,
                                         void* context) noexcept {
  return vexo::imaging::reduce(source, paletteMode, dithering, targetBits, progress, context);
}
