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

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/dib.h"
#include "imaging/dither.h"
#include "imaging/nearest.h"
#include "imaging/octree.h"
#include "platform/globalmem.h"

namespace vexo::imaging {
namespace {
using namespace vexo::platform;

struct Source {
  DibLayout dib;
  Rgb colors[256];  // the colour table; black past its end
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
bool scanImage(const Source& source, const DitherMatrix& matrix, Pixels pixels, Progress* progress,
               Visit& visit) {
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
    default:
      return scanImage<Bits, VX_DITHER_NONE>(source, matrix, pixels, progress, visit);
  }
}

// One pass over the pixels, in memory order.
template <class Visit>
bool scan(const Source& source, int dithering, const DitherMatrix& matrix, Pixels pixels,
          Progress* progress, Visit visit) {
  switch (source.dib.bitCount) {
    case 4:
      return scanImageOf<4>(source, dithering, matrix, pixels, progress, visit);
    case 8:
      return scanImageOf<8>(source, dithering, matrix, pixels, progress, visit);
    default:
      return scanImageOf<24>(source, dithering, matrix, pixels, progress, visit);
  }
}

// ---- Threads ----
//
// Pure pixel work only: a thread reads the source and writes codes or output
// lines nobody else touches at the time; nothing in it sends a method or
// calls the host, and every thread is joined before the reduction returns.
// Progress is reported by the calling thread alone.

constexpr unsigned kMaxThreads = 8;

// The count asked for; for 0, the host's, VEXO_THREADS or the cores
// (vxWorkThreads); at most kMaxThreads.
unsigned threadsFor(uint32_t requested) { return vxWorkThreads(requested, kMaxThreads); }

// ---- The octree pass ----
//
// The tree takes the codes of the colours a block of pixels at a time, in
// order, on the calling thread. The codes of a block depend on the pixels alone, so
// other threads make them ahead into a ring of slots: a block is taken for
// coding only once the block before it in its slot has gone into the tree,
// and the calling thread codes a block itself when no thread has taken it.
//
// When histograms are asked for, whoever codes a block counts its codes in a
// histogram of its own, by their top kHistogramBits bits: counts are added
// in any order, so the merged histogram is the same for any thread count.

constexpr int kHistogramBits = 18;  // 6 bits of each channel
constexpr uint32_t kHistogramBins = 1u << kHistogramBits;

constexpr uint64_t kBlockPixels = 32768;

struct CodeBlocks {
  const Source* source;
  int dithering;
  const DitherMatrix* matrix;
  uint64_t pixels;
  uint32_t blocks;
  unsigned slots;
  uint32_t* codes;       // slots x kBlockPixels
  uint64_t* histograms;  // slots x kHistogramBins, or null
  pthread_mutex_t mutex;
  pthread_cond_t slotFreed;   // for the threads coding ahead
  pthread_cond_t blockReady;  // for the calling thread
  // Under the mutex:
  uint32_t ready[kMaxThreads + 1];  // by slot: 1 + the block coded into it, or 0
  uint32_t taken;                   // blocks taken for coding
  uint32_t added;                   // blocks the tree has taken
  uint32_t awaited;                 // 1 + the block the calling thread waits for, or 0
  bool stopped;
};

Pixels pixelsOf(const CodeBlocks& blocks, uint32_t block) {
  uint64_t first = block * kBlockPixels;
  return {first, blocks.pixels - first < kBlockPixels ? blocks.pixels : first + kBlockPixels};
}

uint32_t* slotOf(const CodeBlocks& blocks, uint32_t block) {
  return blocks.codes + kBlockPixels * (block % blocks.slots);
}

// `coder`: which histogram is the coding thread's.
void codeBlock(const CodeBlocks& blocks, uint32_t block, unsigned coder) {
  uint32_t* codes = slotOf(blocks, block);
  const uint32_t* first = codes;
  scan(*blocks.source, blocks.dithering, *blocks.matrix, pixelsOf(blocks, block), nullptr,
       [&codes](uint32_t, Rgb color) {
         *codes++ = Octree::codeOf(color);
         return true;
       });
  if (!blocks.histograms) return;
  uint64_t* histogram = blocks.histograms + size_t{kHistogramBins} * coder;
  for (const uint32_t* code = first; code < codes; ++code)
    ++histogram[*code >> (24 - kHistogramBits)];
}

struct Coder {
  CodeBlocks* blocks;
  unsigned index;
};

void* codeAhead(void* argument) {
  const Coder& coder = *static_cast<const Coder*>(argument);
  auto& blocks = *coder.blocks;
  pthread_mutex_lock(&blocks.mutex);
  for (;;) {
    while (!blocks.stopped && blocks.taken < blocks.blocks &&
           blocks.taken >= blocks.added + blocks.slots)
      pthread_cond_wait(&blocks.slotFreed, &blocks.mutex);
    if (blocks.stopped || blocks.taken == blocks.blocks) break;
    uint32_t block = blocks.taken++;
    pthread_mutex_unlock(&blocks.mutex);
    codeBlock(blocks, block, coder.index);
    pthread_mutex_lock(&blocks.mutex);
    blocks.ready[block % blocks.slots] = block + 1;
    if (blocks.awaited == block + 1) pthread_cond_signal(&blocks.blockReady);
  }
  pthread_mutex_unlock(&blocks.mutex);
  return nullptr;
}

// The block's codes, once they are made. The calling thread's histogram is
// the one past the helpers'.
const uint32_t* awaitBlock(CodeBlocks& blocks, uint32_t block) {
  pthread_mutex_lock(&blocks.mutex);
  while (blocks.ready[block % blocks.slots] != block + 1) {
    if (blocks.taken == block) {  // every earlier block is in the tree: the slot is free
      ++blocks.taken;
      pthread_mutex_unlock(&blocks.mutex);
      codeBlock(blocks, block, blocks.slots - 1);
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
  pthread_cond_signal(&blocks.slotFreed);  // one more block may be taken
  pthread_mutex_unlock(&blocks.mutex);
}

void stopCoding(CodeBlocks& blocks) {
  pthread_mutex_lock(&blocks.mutex);
  blocks.stopped = true;
  pthread_cond_broadcast(&blocks.slotFreed);
  pthread_mutex_unlock(&blocks.mutex);
}

// `histogram`, when not null, is made the histogram of the codes the tree
// took: kHistogramBins counts, which the caller frees.
bool buildOctree(Octree& tree, const Source& source, int dithering, const DitherMatrix& matrix,
                 unsigned threads, Progress& progress, uint64_t** histogram) {
  auto width = static_cast<uint64_t>(source.dib.width);
  CodeBlocks blocks{};
  blocks.source = &source;
  blocks.dithering = dithering;
  blocks.matrix = &matrix;
  blocks.pixels = pixelsOf(source, allLines(source)).last;
  blocks.blocks = static_cast<uint32_t>((blocks.pixels - 1) / kBlockPixels + 1);
  unsigned helpers = threads - 1;
  if (helpers > blocks.blocks - 1) helpers = blocks.blocks - 1;
  blocks.slots = helpers + 1;
  blocks.codes = static_cast<uint32_t*>(memAlloc(sizeof(uint32_t) * kBlockPixels * blocks.slots));
  if (histogram) {
    blocks.histograms =
        static_cast<uint64_t*>(memAllocZero(sizeof(uint64_t) * kHistogramBins * blocks.slots));
    if (!blocks.histograms) memFree(blocks.codes), blocks.codes = nullptr;
  }
  if (!blocks.codes) return false;
  pthread_mutex_init(&blocks.mutex, nullptr);
  pthread_cond_init(&blocks.slotFreed, nullptr);
  pthread_cond_init(&blocks.blockReady, nullptr);
  pthread_t coderThreads[kMaxThreads];
  Coder coders[kMaxThreads];
  unsigned started = 0;
  for (; started < helpers; ++started) {
    coders[started] = Coder{&blocks, started};
    if (pthread_create(&coderThreads[started], nullptr, codeAhead, &coders[started]) != 0) break;
  }

  bool added = true;
  for (uint32_t block = 0; added && block < blocks.blocks; ++block) {
    const uint32_t* codes = awaitBlock(blocks, block);
    Pixels pixels = pixelsOf(blocks, block);
    added = tree.add(codes, pixels.last - pixels.first);
    for (uint64_t y = pixels.first / width; y < pixels.last / width; ++y) progress.line();
    setAdded(blocks, block);
  }
  stopCoding(blocks);
  for (unsigned i = 0; i < started; ++i) pthread_join(coderThreads[i], nullptr);
  pthread_cond_destroy(&blocks.blockReady);
  pthread_cond_destroy(&blocks.slotFreed);
  pthread_mutex_destroy(&blocks.mutex);
  memFree(blocks.codes);
  if (histogram) {
    for (unsigned coder = 1; coder < blocks.slots; ++coder)
      for (uint32_t bin = 0; bin < kHistogramBins; ++bin)
        blocks.histograms[bin] += blocks.histograms[size_t{kHistogramBins} * coder + bin];
    *histogram = blocks.histograms;
  }
  return added;
}

void fillGreyRamp(VxRgbQuad* table, uint32_t entries, bool whiteFirst) {
  uint32_t step = 255 / (entries - 1);  // 255, 17 or 1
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
    case 1:
      return {384, 1};
    case 4:
      return {48, 15};
    default:
      return {3, 255};
  }
}

void storeIndex(uint8_t* line, uint32_t x, unsigned index, int bits) {
  switch (bits) {
    case 1:
      line[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8));
      break;
    case 4:
      if (x % 2)
        line[x / 2] |= static_cast<uint8_t>(index);
      else
        line[x / 2] = static_cast<uint8_t>(index * 16);
      break;
    default:
      line[x] = static_cast<uint8_t>(index);
  }
}

// `ours`: whether the modes of our own are taken too.
bool argumentsValid(int paletteMode, int dithering, int targetBits, bool ours) {
  return paletteMode >= VX_PALETTE_GREY_WHITE &&
         paletteMode <= (ours ? int{VX_PALETTE_REFINED} : int{VX_PALETTE_ADAPTIVE}) &&
         dithering >= VX_DITHER_NONE &&
         dithering <= (ours ? int{VX_DITHER_DIFFUSION} : int{VX_DITHER_ORDERED}) &&
         (targetBits == 1 || targetBits == 4 || targetBits == 8);
}

bool readSource(const uint8_t* block, size_t size, Source* source) {
  if (!describeDib(block, size, &source->dib)) return false;
  uint16_t bits = source->dib.bitCount;
  if (bits != 4 && bits != 8 && bits != 24) return false;
  for (Rgb& color : source->colors) color = Rgb{0, 0, 0};
  uint32_t entries = bits == 24 ? 0 : source->dib.colorCount;  // at most 2^bits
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
    uint16_t& entry = entries_[code >> shift_];  // index + 1; 0 until met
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
  static constexpr int kMaxCachedLevel = 6;  // a table of 512 KiB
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

// Entries no colour went to stay black. The means are rounded down, or to
// the nearest when `nearest` (the modes of our own: half a level less error).
void paletteFromSums(const PaletteSums& sums, bool nearest, Rgb* palette) {
  for (unsigned i = 0; i < 256; ++i) {
    const ColorSums& entry = sums.of[i];
    uint64_t half = nearest ? entry.count / 2 : 0;
    auto mean = [&entry, half](uint64_t sum) {
      return static_cast<uint8_t>((sum + half) / entry.count);
    };
    palette[i] =
        entry.count ? Rgb{mean(entry.red), mean(entry.green), mean(entry.blue)} : Rgb{0, 0, 0};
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
  // When not null, the palette whose nearest entry each colour is mapped to
  // (the refined palette), of `entries` entries; the cache is not used.
  const Rgb* nearestOf;
  unsigned entries;
};

// The sums are added to for the adaptive palettes only.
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
  NearestColor nearest(mapping.nearestOf, mapping.entries);
  scan(source, mapping.dithering, *mapping.matrix, pixels, progress, [&](uint32_t x, Rgb color) {
    unsigned index;
    unsigned sum = unsigned{color.red} + color.green + color.blue;
    if (mapping.paletteMode == VX_PALETTE_GREY_WHITE)
      index = grey.top - sum / grey.divisor;
    else if (mapping.paletteMode == VX_PALETTE_GREY_BLACK)
      index = sum / grey.divisor;
    else if (mapping.nearestOf)
      sums.add(index = nearest.indexOf(color), color);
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
// its own output lines and adds up its own palette sums. A band that maps to
// the nearest entry has a search of its own.

constexpr uint32_t kMinBandLines = 64;  // below that a thread costs more than it saves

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
void mapPixels(const Mapping& mapping, unsigned threads, Progress& progress, PaletteSums* sums) {
  Lines all = allLines(*mapping.source);
  uint32_t height = all.last;
  if (threads > height / kMinBandLines) threads = height / kMinBandLines;
  if (threads <= 1) {
    mapLines(mapping, all, &progress, sums[0]);
    return;
  }
  if (!mapping.nearestOf) mapping.cache->fillAll();
  Band bands[kMaxThreads];
  for (unsigned i = 0; i < threads; ++i) {
    bands[i] = Band{&mapping,
                    {static_cast<uint32_t>(uint64_t{height} * i / threads),
                     static_cast<uint32_t>(uint64_t{height} * (i + 1) / threads)},
                    &sums[i],
                    {},
                    false};
    if (i > 0)
      bands[i].running = pthread_create(&bands[i].thread, nullptr, mapBand, &bands[i]) == 0;
  }
  mapLines(mapping, bands[0].lines, &progress, sums[0]);
  for (unsigned i = 1; i < threads; ++i) {
    if (bands[i].running)
      pthread_join(bands[i].thread, nullptr);
    else  // no thread could be started for it
      mapLines(mapping, bands[i].lines, nullptr, sums[i]);
    for (uint32_t y = bands[i].lines.first; y < bands[i].lines.last; ++y) progress.line();
    sums[0].add(sums[i]);
  }
}

// ---- The refined palette ----
//
// The octree's palette seeds a k-means clustering of the histogram the
// octree pass made: each bin (4 x 4 x 4 colours) stands at its centre with
// the weight of its count. A pass gives each bin to its nearest entry, then
// moves each entry that has bins to their weighted mean. All of it is integer
// work on the calling thread, so the palette is the same for any thread
// count.

constexpr int kRefinePasses = 16;

struct Bin {
  uint64_t count;
  Rgb color;            // its centre, rounded up
  uint16_t doubled[3];  // its centre, doubled: whole numbers
};

// The bins of the histogram that are not empty, in a block the caller frees;
// null without memory.
Bin* binsOf(const uint64_t* histogram, uint32_t* count) {
  uint32_t used = 0;
  for (uint32_t i = 0; i < kHistogramBins; ++i) used += histogram[i] != 0;
  auto* bins = static_cast<Bin*>(memAlloc(sizeof(Bin) * (used ? used : 1)));
  if (!bins) return nullptr;
  *count = 0;
  for (uint32_t key = 0; key < kHistogramBins; ++key) {
    if (!histogram[key]) continue;
    // The key is the top 6 bits of red, green and blue interleaved.
    uint32_t code = key << (24 - kHistogramBits);
    uint8_t channel[3] = {0, 0, 0};
    for (int bit = 0; bit < 8; ++bit)
      for (int k = 0; k < 3; ++k)
        channel[k] = static_cast<uint8_t>(channel[k] | (code >> (3 * bit + 2 - k) & 1u) << bit);
    Bin& bin = bins[(*count)++];
    bin.count = histogram[key];
    bin.color = Rgb{static_cast<uint8_t>(channel[0] + 2), static_cast<uint8_t>(channel[1] + 2),
                    static_cast<uint8_t>(channel[2] + 2)};
    for (int k = 0; k < 3; ++k) bin.doubled[k] = static_cast<uint16_t>(2 * channel[k] + 3);
  }
  return bins;
}

struct Cluster {
  uint64_t count, doubled[3];
};

// Moves each entry with bins to their mean.
void moveToMeans(const Cluster* clusters, unsigned entries, Rgb* palette) {
  for (unsigned i = 0; i < entries; ++i) {
    const Cluster& c = clusters[i];
    if (!c.count) continue;
    auto mean = [&c](int k) {
      return static_cast<uint8_t>((c.doubled[k] + c.count) / (2 * c.count));
    };
    palette[i] = Rgb{mean(0), mean(1), mean(2)};
  }
}

void addBin(Cluster& cluster, const Bin& bin) {
  cluster.count += bin.count;
  for (int k = 0; k < 3; ++k) cluster.doubled[k] += bin.count * bin.doubled[k];
}

// One pass's share of the bins: those from first to last - 1, each added to
// the cluster of its nearest entry.
struct PassShare {
  const Bin* bins;
  uint32_t first, last;
  const Rgb* palette;
  unsigned entries;
  Cluster clusters[256];
  pthread_t thread;
  bool running;
};

void* assignShare(void* argument) {
  auto& share = *static_cast<PassShare*>(argument);
  NearestColor nearest(share.palette, share.entries);
  for (Cluster& c : share.clusters) c = Cluster{};
  for (uint32_t i = share.first; i < share.last; ++i)
    addBin(share.clusters[nearest.indexOf(share.bins[i].color)], share.bins[i]);
  return nullptr;
}

// The palette of the tree's entries (`entries` of them), each the mean of
// the bins that lead to it, refined by `passes` passes. A pass's bins are
// shared out among `threads` threads in runs of the key order, close in
// colour, so that a search's cells serve one thread; the clusters' integer
// sums are the same in any order. False without memory.
bool refinePalette(const Octree& tree, const uint64_t* histogram, int passes, unsigned threads,
                   Rgb* palette, unsigned entries) {
  uint32_t count = 0;
  Bin* bins = binsOf(histogram, &count);
  auto* shares = static_cast<PassShare*>(memAlloc(sizeof(PassShare) * kMaxThreads));
  if (!bins || !shares) {
    memFree(bins);
    memFree(shares);
    return false;
  }
  Cluster clusters[256] = {};
  for (uint32_t i = 0; i < count; ++i)
    addBin(clusters[tree.lookup(Octree::codeOf(bins[i].color))], bins[i]);
  for (unsigned i = 0; i < entries; ++i) palette[i] = Rgb{0, 0, 0};
  moveToMeans(clusters, entries, palette);
  constexpr uint32_t kMinShare = 4096;  // bins: fewer are not worth a thread
  if (threads > count / kMinShare) threads = std::max(1u, count / kMinShare);
  for (int pass = 0; pass < passes; ++pass) {
    for (unsigned t = 0; t < threads; ++t) {
      PassShare& share = shares[t];
      share.bins = bins;
      share.first = static_cast<uint32_t>(uint64_t{count} * t / threads);
      share.last = static_cast<uint32_t>(uint64_t{count} * (t + 1) / threads);
      share.palette = palette;
      share.entries = entries;
      share.running = t > 0 && pthread_create(&share.thread, nullptr, assignShare, &share) == 0;
    }
    for (unsigned t = 0; t < threads; ++t)
      if (!shares[t].running) assignShare(&shares[t]);  // the calling thread's, or unstarted
    for (Cluster& c : clusters) c = Cluster{};
    for (unsigned t = 0; t < threads; ++t) {
      if (shares[t].running) pthread_join(shares[t].thread, nullptr);
      for (unsigned i = 0; i < entries; ++i) {
        const Cluster& part = shares[t].clusters[i];
        clusters[i].count += part.count;
        for (int k = 0; k < 3; ++k) clusters[i].doubled[k] += part.doubled[k];
      }
    }
    moveToMeans(clusters, entries, palette);
  }
  memFree(shares);
  memFree(bins);
  return true;
}

// ---- Error diffusion ----
//
// Floyd-Steinberg, serpentine: even lines (in memory order) run left to
// right, odd ones right to left. A pixel's wanted value is its own plus the
// error diffused to it, rounded and clamped to 0..255; the error it passes
// on is the wanted value less the chosen entry's, held to a limit and
// at 8 bits taken at 7/8, then given 7/16 ahead, 3/16, 5/16 and 1/16 on the next line
// behind, below and ahead. The limit and the 7/8 keep the error from piling
// up where the palette is sparse (a full error makes grain that costs more
// than the shades it gains). Errors are kept in 128ths. With a grey ramp
// the one channel is the grey (r + g + b) / 3 and the nearest level is
// chosen.

// The limit grows as the palette thins, and a thin palette takes the whole
// error: the mean of a flat area between two levels is kept so. 256 colours
// of a photo lie a few levels apart where it is smooth, so 4 levels still
// dither its gradients; a larger error is mostly its grain and edges, where
// dithering adds noise (each level more costs PSNR, see bench/reduce.sh).
int errorLimitFor(int bits) { return bits == 8 ? 4 : bits == 4 ? 32 : 255; }
int errorScaleFor(int bits) { return bits == 8 ? 7 : 8; }  // 7/8 or all, in 128ths of the 16ths
constexpr int kErrorShift = 7;
constexpr int kErrorUnit = 1 << kErrorShift;

// The nearest entry of a palette.
struct ColorChoice {
  static constexpr int kChannels = 3;
  NearestColor* nearest;
  const Rgb* palette;
  static void channelsOf(Rgb color, int* value) {
    value[0] = color.red;
    value[1] = color.green;
    value[2] = color.blue;
  }
  unsigned choose(const int* wanted, int* chosen) const {
    Rgb want{static_cast<uint8_t>(wanted[0]), static_cast<uint8_t>(wanted[1]),
             static_cast<uint8_t>(wanted[2])};
    unsigned index = nearest->indexOf(want);
    channelsOf(palette[index], chosen);
    return index;
  }
};

// The nearest level of a grey ramp of 2^bits levels.
struct GreyChoice {
  static constexpr int kChannels = 1;
  int top;  // 2^bits - 1
  bool whiteFirst;
  static void channelsOf(Rgb color, int* value) {
    value[0] = (color.red + color.green + color.blue) / 3;
  }
  unsigned choose(const int* wanted, int* chosen) const {
    int level = (wanted[0] * top + 127) / 255;
    chosen[0] = level * (255 / top);
    return static_cast<unsigned>(whiteFirst ? top - level : level);
  }
};

// The image is diffused in bands of kDiffusionBand lines, each by whichever
// thread takes it. A band but the first diffuses the kWarmUpLines lines
// above it first, writing nothing, so that errors reach its first line much
// as they would from the lines before; bands are cut by the image's height
// alone, so the bytes are the same for any thread count.
constexpr uint32_t kDiffusionBand = 128;
constexpr uint32_t kWarmUpLines = 16;

// Two lines of errors with a pixel of margin at each end, then a line of
// indexes: one thread's, for band after band.
struct DiffusionLines {
  int32_t* errors;
  uint8_t* indexes;
};

// Diffuses lines warmFrom to lines.last - 1, writing lines.first on.
template <int Bits, class Choice>
void diffuseBand(const Source& source, const Choice& choice, uint8_t* outBits, int bits,
                 uint32_t warmFrom, Lines lines, const DiffusionLines& scratch) {
  constexpr int kChannels = Choice::kChannels;
  auto width = static_cast<uint32_t>(source.dib.width);
  size_t outLine = static_cast<size_t>(dibLineBytes(width, static_cast<uint64_t>(bits)));
  size_t errorCount = (size_t{width} + 2) * kChannels;
  int32_t* errors = scratch.errors;
  uint8_t* indexes = scratch.indexes;
  std::memset(errors, 0, sizeof(int32_t) * errorCount);
  int limit = errorLimitFor(bits), scale = errorScaleFor(bits);
  for (uint32_t y = warmFrom; y < lines.last; ++y) {
    int32_t* here = errors + errorCount * (y % 2);
    int32_t* below = errors + errorCount * ((y + 1) % 2);
    std::memset(below, 0, sizeof(int32_t) * errorCount);
    const uint8_t* line = source.dib.bits + source.dib.lineBytes * y;
    bool forward = y % 2 == 0;
    int step = forward ? kChannels : -kChannels;
    for (uint32_t i = 0; i < width; ++i) {
      uint32_t x = forward ? i : width - 1 - i;
      int value[kChannels], chosen[kChannels];
      Choice::channelsOf(pixelAt<Bits>(source, line, x), value);
      int32_t* error = here + size_t{x + 1} * kChannels;
      int32_t* under = below + size_t{x + 1} * kChannels;
      for (int k = 0; k < kChannels; ++k) {
        int v = value[k] + ((error[k] + kErrorUnit / 2) >> kErrorShift);
        value[k] = v < 0 ? 0 : v > 255 ? 255 : v;
      }
      indexes[x] = static_cast<uint8_t>(choice.choose(value, chosen));
      for (int k = 0; k < kChannels; ++k) {
        int e = std::clamp(value[k] - chosen[k], -limit, limit) * scale;
        error[k + step] += 7 * e;
        under[k - step] += 3 * e;
        under[k] += 5 * e;
        under[k + step] += e;
      }
    }
    if (y < lines.first) continue;
    uint8_t* out = outBits + outLine * y;
    for (uint32_t x = 0; x < width; ++x) storeIndex(out, x, indexes[x], bits);
  }
}

struct Diffusion {
  const Source* source;
  uint8_t* outBits;
  int bits;
  const Rgb* palette;  // null for a grey ramp
  unsigned entries;
  bool whiteFirst;
  uint32_t bands;
  pthread_mutex_t mutex;
  // Under the mutex:
  uint32_t taken;         // bands
  uint64_t linesDone;     // of the bands done
  bool failed;            // memory ran short
  uint64_t progressBase;  // lines reported before the diffusion
};

Lines bandOf(const Diffusion& work, uint32_t band) {
  auto height = static_cast<uint32_t>(work.source->dib.height);
  return {band * kDiffusionBand, std::min(height, (band + 1) * kDiffusionBand)};
}

template <class Choice>
void diffuseAny(const Diffusion& work, const Choice& choice, uint32_t warmFrom, Lines lines,
                const DiffusionLines& scratch) {
  const Source& source = *work.source;
  switch (source.dib.bitCount) {
    case 4:
      return diffuseBand<4>(source, choice, work.outBits, work.bits, warmFrom, lines, scratch);
    case 8:
      return diffuseBand<8>(source, choice, work.outBits, work.bits, warmFrom, lines, scratch);
    default:
      return diffuseBand<24>(source, choice, work.outBits, work.bits, warmFrom, lines, scratch);
  }
}

// Takes bands until none is left. `progress`: the calling thread's, which
// hears of the lines of every band done so far.
template <class Choice>
void takeBands(Diffusion& work, const Choice& choice, const DiffusionLines& scratch,
               Progress* progress) {
  pthread_mutex_lock(&work.mutex);
  while (!work.failed && work.taken < work.bands) {
    uint32_t band = work.taken++;
    pthread_mutex_unlock(&work.mutex);
    Lines lines = bandOf(work, band);
    uint32_t warmFrom = lines.first > kWarmUpLines ? lines.first - kWarmUpLines : 0;
    diffuseAny(work, choice, warmFrom, lines, scratch);
    pthread_mutex_lock(&work.mutex);
    work.linesDone += lines.last - lines.first;
    uint64_t done = work.progressBase + work.linesDone;
    if (progress) {
      pthread_mutex_unlock(&work.mutex);
      while (progress->done < done) progress->line();
      pthread_mutex_lock(&work.mutex);
    }
  }
  pthread_mutex_unlock(&work.mutex);
}

void diffuseBands(Diffusion& work, Progress* progress) {
  auto width = static_cast<size_t>(work.source->dib.width);
  DiffusionLines scratch{
      static_cast<int32_t*>(memAlloc(sizeof(int32_t) * 2 * (width + 2) * ColorChoice::kChannels)),
      static_cast<uint8_t*>(memAlloc(width))};
  if (!scratch.errors || !scratch.indexes) {
    pthread_mutex_lock(&work.mutex);
    work.failed = true;
    pthread_mutex_unlock(&work.mutex);
  } else if (work.palette) {
    NearestColor nearest(work.palette, work.entries);
    takeBands(work, ColorChoice{&nearest, work.palette}, scratch, progress);
  } else {
    takeBands(work, GreyChoice{static_cast<int>(work.entries - 1), work.whiteFirst}, scratch,
              progress);
  }
  memFree(scratch.errors);
  memFree(scratch.indexes);
}

void* diffuseBandsAhead(void* argument) {
  diffuseBands(*static_cast<Diffusion*>(argument), nullptr);
  return nullptr;
}

// False without memory.
bool diffuse(const Source& source, const Rgb* palette, unsigned entries, bool whiteFirst,
             uint8_t* outBits, int bits, unsigned threads, Progress& progress) {
  auto height = static_cast<uint32_t>(source.dib.height);
  Diffusion work{
      &source, outBits, bits, palette, entries,      whiteFirst, (height - 1) / kDiffusionBand + 1,
      {},      0,       0,    false,   progress.done};
  if (threads > work.bands) threads = work.bands;
  pthread_mutex_init(&work.mutex, nullptr);
  pthread_t helpers[kMaxThreads];
  unsigned started = 0;
  for (; started + 1 < threads; ++started)
    if (pthread_create(&helpers[started], nullptr, diffuseBandsAhead, &work) != 0) break;
  diffuseBands(work, &progress);
  for (unsigned i = 0; i < started; ++i) pthread_join(helpers[i], nullptr);
  while (progress.done < work.progressBase + height) progress.line();
  pthread_mutex_destroy(&work.mutex);
  return !work.failed;
}

// ---- The reduction ----

struct Settings {
  int paletteMode;
  int dithering;
  int bits;
  unsigned threads;
  Progress progress;
};

bool ownModes(const Settings& settings) {
  return settings.paletteMode == VX_PALETTE_REFINED || settings.dithering == VX_DITHER_DIFFUSION;
}

// The spec's modes: the octree's lookup maps, the palette is made of the
// sums of the colours mapped.
HGLOBAL reduceByOctree(const Source& source, Settings& settings) {
  int paletteMode = settings.paletteMode, bits = settings.bits;
  int dithering = source.dib.bitCount == 8 ? VX_DITHER_NONE : settings.dithering;
  const DitherMatrix& matrix = ditherMatrixFor(bits);
  Octree tree;
  if (paletteMode == VX_PALETTE_ADAPTIVE) {
    if (!tree.start(bits, pixelsOf(source, allLines(source)).last) ||
        !buildOctree(tree, source, dithering, matrix, settings.threads, settings.progress, nullptr))
      return nullptr;
    tree.numberPalette();
  }
  IndexCache cache(tree);
  if (paletteMode == VX_PALETTE_ADAPTIVE && !cache.start()) return nullptr;
  auto* sums = static_cast<PaletteSums*>(memAllocZero(sizeof(PaletteSums) * kMaxThreads));
  HGLOBAL output =
      sums ? vxDIBCreate(source.dib.width, source.dib.height, static_cast<uint16_t>(bits))
           : nullptr;
  if (output) {
    vx::LockedBlock out(output);
    mapPixels(
        Mapping{out.bytes(), &source, paletteMode, dithering, bits, &matrix, &cache, nullptr, 0},
        settings.threads, settings.progress, sums);
    Rgb palette[256];
    paletteFromSums(sums[0], false, palette);
    writeHeader(out.bytes(), source, paletteMode, bits, palette);
  }
  memFree(sums);
  return output;
}

// The palette of the adaptive modes of our own: the octree's, taken on the
// pixels as they are dithered (not at all for diffusion), then refined.
bool ownPalette(const Source& source, Settings& settings, const DitherMatrix& matrix,
                Rgb* palette) {
  int treeDithering =
      settings.dithering == VX_DITHER_DIFFUSION ? VX_DITHER_NONE : settings.dithering;
  Octree tree;
  uint64_t* histogram = nullptr;
  bool made = tree.start(settings.bits, pixelsOf(source, allLines(source)).last) &&
              buildOctree(tree, source, treeDithering, matrix, settings.threads, settings.progress,
                          &histogram);
  if (made) {
    tree.numberPalette();
    made = refinePalette(tree, histogram,
                         settings.paletteMode == VX_PALETTE_REFINED ? kRefinePasses : 0,
                         settings.threads, palette, uint32_t{1} << settings.bits);
  }
  memFree(histogram);
  return made;
}

// Our own modes: the palette is made first, then each pixel is mapped to its
// nearest entry, by bands or by diffusion. Without diffusion the palette
// written is made of the sums of the colours mapped (one more k-means step).
HGLOBAL reduceByNearest(const Source& source, Settings& settings) {
  int paletteMode = settings.paletteMode, bits = settings.bits;
  bool grey = paletteMode == VX_PALETTE_GREY_WHITE || paletteMode == VX_PALETTE_GREY_BLACK;
  const DitherMatrix& matrix = ditherMatrixFor(bits);
  Rgb palette[256];
  unsigned entries = 1u << bits;
  if (!grey && !ownPalette(source, settings, matrix, palette)) return nullptr;
  HGLOBAL output = vxDIBCreate(source.dib.width, source.dib.height, static_cast<uint16_t>(bits));
  if (!output) return nullptr;
  bool mapped;
  {
    vx::LockedBlock out(output);
    uint8_t* outBits = out.bytes() + kInfoHeaderSize + sizeof(VxRgbQuad) * entries;
    if (settings.dithering == VX_DITHER_DIFFUSION) {
      mapped =
          diffuse(source, grey ? nullptr : palette, entries, paletteMode == VX_PALETTE_GREY_WHITE,
                  outBits, bits, settings.threads, settings.progress);
    } else {
      auto* sums = static_cast<PaletteSums*>(memAllocZero(sizeof(PaletteSums) * kMaxThreads));
      mapped = sums != nullptr;
      if (mapped) {
        mapPixels(Mapping{out.bytes(), &source, paletteMode, settings.dithering, bits, &matrix,
                          nullptr, palette, entries},
                  settings.threads, settings.progress, sums);
        paletteFromSums(sums[0], true, palette);
      }
      memFree(sums);
    }
    if (mapped)
      writeHeader(out.bytes(), source, grey ? paletteMode : VX_PALETTE_ADAPTIVE, bits, palette);
  }
  if (!mapped) {
    GlobalFree(output);
    return nullptr;
  }
  return output;
}

// `ours`: whether the modes of our own are taken.
HGLOBAL reduce(HGLOBAL sourceHandle, const VxReduceSettings& given, bool ours) {
  if (!argumentsValid(given.paletteMode, given.dithering, given.targetBits, ours)) return nullptr;
  vx::LockedBlock locked(sourceHandle);
  if (!locked.bytes()) return nullptr;
  Source source;
  if (!readSource(locked.bytes(), GlobalSize(sourceHandle), &source)) return nullptr;
  uint64_t height = static_cast<uint64_t>(source.dib.height);
  bool twoPasses =
      given.paletteMode == VX_PALETTE_ADAPTIVE || given.paletteMode == VX_PALETTE_REFINED;
  Settings settings{given.paletteMode, given.dithering, given.targetBits, threadsFor(given.threads),
                    Progress{given.progress, given.context, 0, twoPasses ? 2 * height : height}};
  return ownModes(settings) ? reduceByNearest(source, settings) : reduceByOctree(source, settings);
}
}  // namespace
}  // namespace vexo::imaging

VX_API VXHGLOBAL vxDIBReduce(VXHGLOBAL source, int paletteMode, int dithering,
                             int targetBits) noexcept {
  return vexo::imaging::reduce(source, {paletteMode, dithering, targetBits, 0, nullptr, nullptr},
                               false);
}

VX_API VXHGLOBAL vxDIBReduceWithProgress(VXHGLOBAL source, int paletteMode, int dithering,
                                         int targetBits, VxProgressProc progress,
                                         void* context) noexcept {
  return vexo::imaging::reduce(source, {paletteMode, dithering, targetBits, 0, progress, context},
                               false);
}

VX_API VXHGLOBAL vxDIBReduceWith(VXHGLOBAL source, const VxReduceSettings* settings) noexcept {
  return settings ? vexo::imaging::reduce(source, *settings, true) : nullptr;
}
