// Colour reduction: a DIB of 4, 8 or 24 bits per pixel becomes a new DIB of
// 1, 4 or 8 bits with a grey ramp or an adaptive octree palette, each pixel
// dithered (or not) before it is mapped.
//
// The source is read at most twice, line by line in memory order: once to
// build the octree (adaptive palette only), once to map every pixel. The tree
// takes the colours in their order on the calling thread while other threads
// read and dither the lines ahead of it; the mapping of a large image runs
// in bands of lines on a few threads. Every pixel's colour and index depend
// on its own colour and position alone, and the palette's sums are integers
// added up by band, so the bytes are the same for any number of threads.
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

// Calls visit(x, colour) for pixels first to last - 1 of line y, dithered;
// false as soon as visit answers false.
template <int Bits, int Dithering, class Visit>
bool scanLine(const Source& source, const DitherMatrix& matrix, uint32_t y, uint32_t first,
              uint32_t last, Visit& visit) {
  const uint8_t* line = source.dib.bits + source.dib.lineBytes * y;
  for (uint32_t x = first; x < last; ++x) {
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

// Pixels first to last - 1 of the source, counted line after line in memory
// order.
struct Pixels {
  uint64_t first;
  uint64_t last;
};

Pixels pixelsOf(const Source& source, Lines lines) {
  auto width = static_cast<uint64_t>(source.dib.width);
  return {lines.first * width, lines.last * width};
}

// Progress, when given, hears of every line scanned to its end.
template <int Bits, int Dithering, class Visit>
bool scanImage(const Source& source, const DitherMatrix& matrix, Pixels pixels,
               Progress* progress, Visit& visit) {
  auto width = static_cast<uint64_t>(source.dib.width);
  for (uint64_t next = pixels.first; next < pixels.last;) {
    auto y = static_cast<uint32_t>(next / width);
    uint64_t lineStart = y * width;
    uint64_t end = pixels.last - lineStart < width ? pixels.last : lineStart + width;
    if (!scanLine<Bits, Dithering>(source, matrix, y, static_cast<uint32_t>(next - lineStart),
                                   static_cast<uint32_t>(end - lineStart), visit))
      return false;
    if (progress && end == lineStart + width) progress->line();
    next = end;
  }
  return true;
}

template <int Bits, class Visit>
bool scanImageOf(const Source& source, int dithering, const DitherMatrix& matrix, Pixels pixels,
                 Progress* progress, Visit& visit) {
  switch (dithering) {
    case VX_DITHER_NOISE:
      return scanImage<Bits, VX_DITHER_NOISE>(source, matrix, pixels, progress, visit);
    case VX_DITHER_ORDERED:
      return scanImage<Bits, VX_DITHER_ORDERED>(source, matrix, pixels, progress, visit);
    default: return scanImage<Bits, VX_DITHER_NONE>(source, matrix, pixels, progress, visit);
  }
}

// One pass over the pixels, in memory order.
template <class Visit>
bool scan(const Source& source, int dithering, const DitherMatrix& matrix, Pixels pixels,
          Progress* progress, Visit visit) {
  switch (source.dib.bitCount) {
    case 4: return scanImageOf<4>(source, dithering, matrix, pixels, progress, visit);
    case 8: return scanImageOf<8>(source, dithering, matrix, pixels, progress, visit);
    default: return scanImageOf<24>(source, dithering, matrix, pixels, progress, visit);
  }
}

// ---- Threads ----
//
// Pure pixel work only: a thread reads the source and writes codes or output
// lines nobody else touches at the time; nothing in it sends a method or
// calls the host, and every thread is joined before the reduction returns.
// Progress is reported by the calling thread alone.

constexpr unsigned kMaxThreads = 8;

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

// ---- The octree pass ----
//
// The tree takes the codes of the colours a block of pixels at a time, in
// order, on the calling thread. The codes of a block depend on the pixels alone, so
// other threads make them ahead into a ring of slots: a block is taken for
// coding only once the block before it in its slot has gone into the tree,
// and the calling thread codes a block itself when no thread has taken it.

constexpr uint64_t kBlockPixels = 32768;

struct CodeBlocks {
  const Source* source;
  int dithering;
  const DitherMatrix* matrix;
  uint64_t pixels;
  uint32_t blocks;
  unsigned slots;
  uint32_t* codes; // slots x kBlockPixels
  pthread_mutex_t mutex;
  pthread_cond_t slotFreed;  // for the threads coding ahead
  pthread_cond_t blockReady; // for the calling thread
  // Under the mutex:
  uint32_t ready[kMaxThreads + 1]; // by slot: 1 + the block coded into it, or 0
  uint32_t taken;                  // blocks taken for coding
  uint32_t added;                  // blocks the tree has taken
  uint32_t awaited;                // 1 + the block the calling thread waits for, or 0
  bool stopped;
};

Pixels pixelsOf(const CodeBlocks& blocks, uint32_t block) {
  uint64_t first = block * kBlockPixels;
  return {first, blocks.pixels - first < kBlockPixels ? blocks.pixels : first + kBlockPixels};
}

uint32_t* slotOf(const CodeBlocks& blocks, uint32_t block) {
  return blocks.codes + kBlockPixels * (block % blocks.slots);
}

void codeBlock(const CodeBlocks& blocks, uint32_t block) {
  uint32_t* codes = slotOf(blocks, block);
  scan(*blocks.source, blocks.dithering, *blocks.matrix, pixelsOf(blocks, block), nullptr,
       [&codes](uint32_t, Rgb color) {
         *codes++ = Octree::codeOf(color);
         return true;
       });
}

void* codeAhead(void* argument) {
  auto& blocks = *static_cast<CodeBlocks*>(argument);
  pthread_mutex_lock(&blocks.mutex);
  for (;;) {
    while (!blocks.stopped && blocks.taken < blocks.blocks &&
           blocks.taken >= blocks.added + blocks.slots)
      pthread_cond_wait(&blocks.slotFreed, &blocks.mutex);
    if (blocks.stopped || blocks.taken == blocks.blocks) break;
    uint32_t block = blocks.taken++;
    pthread_mutex_unlock(&blocks.mutex);
    codeBlock(blocks, block);
    pthread_mutex_lock(&blocks.mutex);
    blocks.ready[block % blocks.slots] = block + 1;
    if (blocks.awaited == block + 1) pthread_cond_signal(&blocks.blockReady);
  }
  pthread_mutex_unlock(&blocks.mutex);
  return nullptr;
}

// The block's codes, once they are made.
const uint32_t* awaitBlock(CodeBlocks& blocks, uint32_t block) {
  pthread_mutex_lock(&blocks.mutex);
  while (blocks.ready[block % blocks.slots] != block + 1) {
    if (blocks.taken == block) { // every earlier block is in the tree: the slot is free
      ++blocks.taken;
      pthread_mutex_unlock(&blocks.mutex);
      codeBlock(blocks, block);
      return slotOf(blocks, block);
    }
    blocks.awaited = block + 1;
    pthread_cond_wait(&blocks.blockReady, &blocks.mutex);
  }
  blocks.awaited = 0;
  pthread_mutex_unlock(&blocks.mutex);
  return slotOf(blocks, block);
}

void setAdded(CodeBlocks& blocks, uint32_t block) {
  pthread_mutex_lock(&blocks.mutex);
  blocks.ready[block % blocks.slots] = 0;
  blocks.added = block + 1;
  pthread_cond_signal(&blocks.slotFreed); // one more block may be taken
  pthread_mutex_unlock(&blocks.mutex);
}

void stopCoding(CodeBlocks& blocks) {
  pthread_mutex_lock(&blocks.mutex);
  blocks.stopped = true;
  pthread_cond_broadcast(&blocks.slotFreed);
  pthread_mutex_unlock(&blocks.mutex);
}

bool buildOctree(Octree& tree, const Source& source, int dithering, const DitherMatrix& matrix,
                 Progress& progress) {
  auto width = static_cast<uint64_t>(source.dib.width);
  CodeBlocks blocks{};
  blocks.source = &source;
  blocks.dithering = dithering;
  blocks.matrix = &matrix;
  blocks.pixels = pixelsOf(source, allLines(source)).last;
  blocks.blocks = static_cast<uint32_t>((blocks.pixels - 1) / kBlockPixels + 1);
  unsigned helpers = configuredThreads() - 1;
  if (helpers > blocks.blocks - 1) helpers = blocks.blocks - 1;
  blocks.slots = helpers + 1;
  blocks.codes = static_cast<uint32_t*>(memAlloc(sizeof(uint32_t) * kBlockPixels * blocks.slots));
  if (!blocks.codes) return false;
  pthread_mutex_init(&blocks.mutex, nullptr);
  pthread_cond_init(&blocks.slotFreed, nullptr);
  pthread_cond_init(&blocks.blockReady, nullptr);
  pthread_t threads[kMaxThreads];
  unsigned started = 0;
  while (started < helpers && pthread_create(&threads[started], nullptr, codeAhead, &blocks) == 0)
    ++started;

  bool added = true;
  for (uint32_t block = 0; added && block < blocks.blocks; ++block) {
    const uint32_t* codes = awaitBlock(blocks, block);
    Pixels pixels = pixelsOf(blocks, block);
    added = tree.add(codes, pixels.last - pixels.first);
    for (uint64_t y = pixels.first / width; y < pixels.last / width; ++y) progress.line();
    setAdded(blocks, block);
  }
  stopCoding(blocks);
  for (unsigned i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  pthread_cond_destroy(&blocks.blockReady);
  pthread_cond_destroy(&blocks.slotFreed);
  pthread_mutex_destroy(&blocks.mutex);
  memFree(blocks.codes);
  return added;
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

// A colour's palette index depends only on the top 3 x leaf level bits of its
// code (no walk goes deeper), so up to kMaxCachedLevel the answers fit a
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
    uint32_t code = Octree::codeOf(color);
    if (!entries_) return tree_.lookup(code);
    uint16_t& entry = entries_[code >> shift_]; // index + 1; 0 until met
    if (entry == 0) entry = static_cast<uint16_t>(tree_.lookup(code) + 1);
    return entry - 1u;
  }

  // Every entry filled, after which indexOf only reads: threads may share
  // the cache then.
  void fillAll() {
    if (!entries_) return;
    for (uint32_t key = 0; key < 1u << (3 * level_); ++key)
      entries_[key] = static_cast<uint16_t>(tree_.lookup(key << shift_) + 1);
  }

 private:
  static constexpr int kMaxCachedLevel = 6; // a table of 512 KiB
  const Octree& tree_;
  int level_;
  int shift_ = 3 * (8 - level_);
  uint16_t* entries_ = nullptr;
};

// Sums of the colours mapped to each index: with the adaptive palette they
// are the sums of its nodes (see octree.h), whose means make its colours.
struct ColorSums {
  uint64_t count, red, green, blue;
};
struct PaletteSums {
  ColorSums of[256];
  void add(unsigned index, Rgb color) {
    ColorSums& sums = of[index];
    ++sums.count;
    sums.red += color.red;
    sums.green += color.green;
    sums.blue += color.blue;
  }
  void add(const PaletteSums& other) {
    for (unsigned i = 0; i < 256; ++i) {
      of[i].count += other.of[i].count;
      of[i].red += other.of[i].red;
      of[i].green += other.of[i].green;
      of[i].blue += other.of[i].blue;
    }
  }
};

// Entries no colour went to stay black.
void paletteFromSums(const PaletteSums& sums, Rgb* palette) {
  for (unsigned i = 0; i < 256; ++i) {
    const ColorSums& entry = sums.of[i];
    palette[i] = entry.count ? Rgb{static_cast<uint8_t>(entry.red / entry.count),
                                   static_cast<uint8_t>(entry.green / entry.count),
                                   static_cast<uint8_t>(entry.blue / entry.count)}
                             : Rgb{0, 0, 0};
  }
}

struct Mapping {
  uint8_t* out;
  const Source* source;
  int paletteMode;
  int dithering;
  int bits;
  const DitherMatrix* matrix;
  IndexCache* cache;
};

// The sums are added to for the adaptive palette only.
void mapLines(const Mapping& mapping, Lines lines, Progress* progress, PaletteSums& sums) {
  const Source& source = *mapping.source;
  int bits = mapping.bits;
  uint8_t* outBits = mapping.out + kInfoHeaderSize + sizeof(VxRgbQuad) * (size_t{1} << bits);
  size_t outLine = static_cast<size_t>(
      dibLineBytes(static_cast<uint64_t>(source.dib.width), static_cast<uint64_t>(bits)));
  GreyScale grey = greyScaleFor(bits);
  uint8_t* line = outBits + outLine * lines.first;
  uint32_t width = static_cast<uint32_t>(source.dib.width);
  Pixels pixels = pixelsOf(source, lines);
  scan(source, mapping.dithering, *mapping.matrix, pixels, progress, [&](uint32_t x, Rgb color) {
    unsigned index;
    unsigned sum = unsigned{color.red} + color.green + color.blue;
    if (mapping.paletteMode == VX_PALETTE_GREY_WHITE)
      index = grey.top - sum / grey.divisor;
    else if (mapping.paletteMode == VX_PALETTE_GREY_BLACK)
      index = sum / grey.divisor;
    else
      sums.add(index = mapping.cache->indexOf(color), color);
    storeIndex(line, x, index, bits);
    if (x + 1 == width) line += outLine;
    return true;
  });
}

// ---- Threads for the mapping ----
//
// A band reads the source and the palette cache (filled beforehand), writes
// its own output lines and adds up its own palette sums.

constexpr uint32_t kMinBandLines = 64; // below that a thread costs more than it saves

struct Band {
  const Mapping* mapping;
  Lines lines;
  PaletteSums* sums;
  pthread_t thread;
  bool running;
};

void* mapBand(void* argument) {
  auto* band = static_cast<Band*>(argument);
  mapLines(*band->mapping, band->lines, nullptr, *band->sums);
  return nullptr;
}

// `sums`: kMaxThreads of them, at zero; the first gets the whole image's.
void mapPixels(const Mapping& mapping, Progress& progress, PaletteSums* sums) {
  Lines all = allLines(*mapping.source);
  uint32_t height = all.last;
  unsigned threads = configuredThreads();
  if (threads > height / kMinBandLines) threads = height / kMinBandLines;
  if (threads <= 1) {
    mapLines(mapping, all, &progress, sums[0]);
    return;
  }
  mapping.cache->fillAll();
  Band bands[kMaxThreads];
  for (unsigned i = 0; i < threads; ++i) {
    bands[i] = Band{&mapping,
                    {static_cast<uint32_t>(uint64_t{height} * i / threads),
                     static_cast<uint32_t>(uint64_t{height} * (i + 1) / threads)},
                    &sums[i], {}, false};
    if (i > 0) bands[i].running = pthread_create(&bands[i].thread, nullptr, mapBand, &bands[i]) == 0;
  }
  mapLines(mapping, bands[0].lines, &progress, sums[0]);
  for (unsigned i = 1; i < threads; ++i) {
    if (bands[i].running)
      pthread_join(bands[i].thread, nullptr);
    else // no thread could be started for it
      mapLines(mapping, bands[i].lines, nullptr, sums[i]);
    for (uint32_t y = bands[i].lines.first; y < bands[i].lines.last; ++y) progress.line();
    sums[0].add(sums[i]);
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
  if (paletteMode == VX_PALETTE_ADAPTIVE) {
    if (!tree.start(bits, pixelsOf(source, allLines(source)).last) ||
        !buildOctree(tree, source, dithering, matrix, progress))
      return nullptr;
    tree.numberPalette();
  }
  IndexCache cache(tree);
  if (paletteMode == VX_PALETTE_ADAPTIVE && !cache.start()) return nullptr;
  auto* sums = static_cast<PaletteSums*>(memAllocZero(sizeof(PaletteSums) * kMaxThreads));
  HGLOBAL output = sums ? vxDIBCreate(source.dib.width, source.dib.height,
                                      static_cast<uint16_t>(bits))
                        : nullptr;
  if (output) {
    vx::LockedBlock out(output);
    mapPixels(Mapping{out.bytes(), &source, paletteMode, dithering, bits, &matrix, &cache},
              progress, sums);
    Rgb palette[256];
    paletteFromSums(sums[0], palette);
    writeHeader(out.bytes(), source, paletteMode, bits, palette);
  }
  memFree(sums);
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
