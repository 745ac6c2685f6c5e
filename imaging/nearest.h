// The nearest palette entry to a colour, exactly, for palettes that are not
// an octree's: the mappings of the refined palette and of error diffusion.
//
// The colour cube is cut into cells of 8 x 8 x 8 colours. A cell's candidates
// are the entries that can be nearest to some colour in it: with r the
// distance from the cell's centre to its corners and d the distance from the
// centre to its nearest entry, an entry nearest to a colour x of the cell is
// within |x - centre| + |x - nearest entry of x| <= r + (d + r) of the centre.
// A colour is then compared with its cell's candidates alone, which are
// found the first time the cell is met, and kept nearest to the centre
// first: none is nearer to x than its distance from the centre less r, so
// the comparisons stop at the first candidate that cannot win.
//
// Distances are squared Euclidean over red, green and blue; of entries at
// the same distance the lowest index wins, as in a search of the whole
// palette. Without memory for the candidates a colour is searched against
// the whole palette: the answers stay the same.
#ifndef VEXO_IMAGING_NEAREST_H
#define VEXO_IMAGING_NEAREST_H

#include <cstdint>

#include "imaging/color.h"

namespace vexo::imaging {

inline uint32_t squaredDistance(Rgb a, Rgb b) {
  int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return static_cast<uint32_t>(red * red + green * green + blue * blue);
}

class NearestColor {
 public:
  // `palette` (1 to 256 entries) must outlive the search.
  NearestColor(const Rgb* palette, unsigned entries) noexcept;
  ~NearestColor();
  NearestColor(const NearestColor&) = delete;
  NearestColor& operator=(const NearestColor&) = delete;

  unsigned indexOf(Rgb color) noexcept;

 private:
  static constexpr int kCellBits = 5;  // per channel
  static constexpr uint32_t kCells = 1u << 3 * kCellBits;
  static constexpr uint16_t kUnfilled = 0xFFFF;

  struct Cell {
    uint32_t first;  // in the candidate pool
    uint16_t count;  // kUnfilled until the cell is first met
  };
  struct Candidate {
    uint32_t bound;  // no colour of the cell is nearer (squared) than this
    uint8_t index;
    Rgb color;  // the entry's, beside its index: one load for both
  };

  unsigned searchAll(Rgb color) const noexcept;
  bool fill(uint32_t cellIndex) noexcept;

  const Rgb* palette_;
  unsigned entries_;
  // The palette doubled, channel by channel, for the candidates' search:
  // floats hold these integers and their squared distances exactly.
  float doubled_[3][256];
  Cell* cells_ = nullptr;  // made on the first colour
  bool cellsFailed_ = false;
  Candidate* pool_ = nullptr;
  uint32_t poolSize_ = 0, poolRoom_ = 0;
};

}  // namespace vexo::imaging

#endif
