// The nearest palette entry: candidates by cell, whole-palette search.
#include "imaging/nearest.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"

namespace vexo::imaging {

// The doubled copy serves only the choice of candidates, while the final comparisons read the
// entries themselves, so the palette must not change once the search exists.
NearestColor::NearestColor(const Rgb* palette, unsigned entries) noexcept
    : palette_(palette), entries_(entries) {
  for (unsigned i = 0; i < entries; ++i) {
    doubled_[0][i] = 2.0f * palette[i].red;
    doubled_[1][i] = 2.0f * palette[i].green;
    doubled_[2][i] = 2.0f * palette[i].blue;
  }
}

NearestColor::~NearestColor() {
  vexo::platform::memFree(cells_);
  vexo::platform::memFree(pool_);
}

unsigned NearestColor::searchAll(Rgb color) const noexcept {
  // The strict comparison keeps the lowest index among equals. The start value exceeds the largest
  // possible distance, 3 x 255 x 255 = 195075, so entry 0 is taken first.
  unsigned best = 0;
  uint32_t least = UINT32_MAX;
  for (unsigned i = 0; i < entries_; ++i) {
    uint32_t distance = squaredDistance(color, palette_[i]);
    if (distance < least) {
      least = distance;
      best = i;
    }
  }
  return best;
}

// The cell's candidates appended to the pool, in index order; false without
// memory.
bool NearestColor::fill(uint32_t cellIndex) noexcept {
  constexpr int kShift = 8 - kCellBits;
  // In doubled units the centre of a cell is at a whole number.
  auto centre = [cellIndex](int channel) {
    // A channel's cell 3 covers 24 to 31 with its centre at 27.5, which comes out here as 3 << 4 |
    // 7 = 55. Channel 2 is red, matching the key built in indexOf.
    return int(cellIndex >> (kCellBits * channel) & ((1u << kCellBits) - 1)) << (kShift + 1) |
           ((1 << kShift) - 1);
  };
  auto red = static_cast<float>(centre(2)), green = static_cast<float>(centre(1)),
       blue = static_cast<float>(centre(0));
  float distances[256];
  float least = 1e9f;
  for (unsigned i = 0; i < entries_; ++i) {
    float dr = doubled_[0][i] - red, dg = doubled_[1][i] - green, db = doubled_[2][i] - blue;
    distances[i] = dr * dr + dg * dg + db * db;
  }
  for (unsigned i = 0; i < entries_; ++i) least = std::min(least, distances[i]);
  // Doubled, the corners lie (2^shift - 1) from the centre on each axis.
  double corner = std::sqrt(3.0) * ((1 << kShift) - 1);
  // With an entry exactly at the centre, least is 0 and reach is 2 x 7 x sqrt(3), about 24.25, so
  // the limit is about 589.
  double reach = std::sqrt(double(least)) + 2 * corner;
  auto limit = static_cast<float>(reach * reach + 1);  // rounding spared
  // Room for the whole palette is made first, so the appending loop needs no check. One doubling
  // suffices: it adds at least 16384 places for at most 256 entries. The block may move, hence
  // cells keep an offset.
  if (poolRoom_ - poolSize_ < entries_) {
    uint32_t room = poolRoom_ ? 2 * poolRoom_ : 16384;
    auto* grown =
        static_cast<Candidate*>(vexo::platform::memRealloc(pool_, sizeof(Candidate) * room));
    // The cell stays kUnfilled, so its next colour tries again.
    if (!grown) return false;
    pool_ = grown;
    poolRoom_ = room;
  }
  Cell& cell = cells_[cellIndex];
  cell.first = poolSize_;
  Candidate* first = pool_ + poolSize_;
  for (unsigned i = 0; i < entries_; ++i) {
    if (distances[i] > limit) continue;
    // Undoubled, less the reach from the centre to a corner, rounded down.
    double apart = std::sqrt(double(distances[i])) / 2 - corner / 2;
    // A doubled distance of 48 gives 24 - 6.06 = 17.94 and a bound of 321.
    pool_[poolSize_++] = Candidate{apart > 0 ? static_cast<uint32_t>(apart * apart) : 0,
                                   static_cast<uint8_t>(i), palette_[i]};
  }
  Candidate* last = pool_ + poolSize_;
  std::stable_sort(first, last,
                   [](const Candidate& a, const Candidate& b) { return a.bound < b.bound; });
  // From 1, as the entry nearest to the centre passes the limit, to 256, so never kUnfilled.
  cell.count = static_cast<uint16_t>(last - first);
  return true;
}

unsigned NearestColor::indexOf(Rgb color) noexcept {
  if (!cells_ && !cellsFailed_) {
    cells_ = static_cast<Cell*>(vexo::platform::memAlloc(sizeof(Cell) * kCells));
    // Remembered, so that later colours do not ask for the memory again.
    cellsFailed_ = !cells_;
    for (uint32_t i = 0; cells_ && i < kCells; ++i) cells_[i].count = kUnfilled;
  }
  if (!cells_) return searchAll(color);
  constexpr int kShift = 8 - kCellBits;
  // Red 200, green 100, blue 50 fall in cells 25, 12 and 6: key 25 x 1024 + 12 x 32 + 6 = 25990.
  uint32_t key = uint32_t(color.red >> kShift) << 2 * kCellBits |
                 uint32_t(color.green >> kShift) << kCellBits | uint32_t(color.blue >> kShift);
  Cell& cell = cells_[key];
  if (cell.count == kUnfilled && !fill(key)) return searchAll(color);
  const Candidate* candidate = pool_ + cell.first;
  const Candidate* end = candidate + cell.count;
  unsigned best = candidate->index;
  uint32_t least = squaredDistance(color, candidate->color);
  // A later candidate at the same distance wins only by a lower index.
  for (++candidate; candidate < end && candidate->bound <= least; ++candidate) {
    uint32_t distance = squaredDistance(color, candidate->color);
    // Candidates whose bound equals least are still compared, since they can tie with a lower
    // index.
    if (distance < least || (distance == least && candidate->index < best)) {
      least = distance;
      best = candidate->index;
    }
  }
  return best;
}

}  // namespace vexo::imaging
