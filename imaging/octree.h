// Octree quantisation: the adaptive palette of the colour reduction.
//
// Every colour added walks from the root towards a leaf and is counted in each
// node on its way, so a node's sums describe its whole subtree. As soon as
// the tree holds one leaf more than the palette can take, one reduction folds
// the least used node of the deepest non-empty reducible list into a leaf.
//
// The sums are kept where a walk ends. A node's own sums hold the colours
// whose walk ended at it, and those of the subtree folded into it when it
// was reduced; the sums of the algorithm above (every colour counted in
// every node on its way) are then the own sums of the node's whole subtree,
// the same integers added in another order. Reductions and the palette read
// them so; an addition touches one node.
//
// Invariants (hold after every add):
//  - every childless node is a leaf, so the tree holds at most
//    1 + 8 x (maximum colours + 1) nodes: all come from one pool of that size,
//    taken once per reduction call;
//  - under every node at the leaf level hangs at most a chain ending in one
//    leaf (reductions take the deepest lists first, so the leaf level only
//    rises above levels without forks), so the palette walk, which stops at
//    leaves and at the leaf level, finds at most leaf count <= maximum
//    colours entries;
//  - the leaf count is at most the maximum colours;
//  - while the leaf level is at most kKeyedLevels, an entry of the end table
//    is kNone or the node where the walk of every colour of its key ends.
#ifndef VEXO_IMAGING_OCTREE_H
#define VEXO_IMAGING_OCTREE_H

#include <cstdint>

#include "imaging/color.h"

namespace vexo::imaging {

// Bit i of each byte value moved to bit 3 x i.
struct SpreadBits {
  uint32_t of[256];
};
constexpr SpreadBits spreadBits() {
  SpreadBits table{};
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t i = 0; i < 8; ++i) table.of[v] |= (v >> i & 1u) << 3 * i;
  return table;
}
inline constexpr SpreadBits kSpreadBits = spreadBits();

class Octree {
 public:
  Octree() = default;
  Octree(const Octree&) = delete;
  Octree& operator=(const Octree&) = delete;
  ~Octree();

  // An empty tree for a palette of 2^bits colours (bits 1 to 8); false
  // without memory for its pool.
  bool start(int bits) noexcept;

  // Adds the colour `count` times (count >= 1); false when a node could not
  // be had, which the invariants rule out. A colour whose walk is known
  // (the tree's shape lets no walk change but by a reduction, which mends
  // the table) goes straight to its end.
  bool add(Rgb color, uint64_t count) noexcept {
    if (leafLevel_ <= kKeyedLevels) {
      uint16_t end = ends_[keyOf(color)];
      if (end != kNone) {
        nodes_[end].own.add(color, count);
        return true;
      }
    }
    return addWalking(color, count);
  }

  // Numbers the palette nodes depth first and fills `palette` (256 entries,
  // black where no node lands).
  void buildPalette(Rgb* palette) noexcept;

  // The palette index of a colour (after buildPalette).
  uint8_t lookup(Rgb color) const noexcept;

  uint32_t leafCount() const noexcept { return leafCount_; }
  int leafLevel() const noexcept { return leafLevel_; }

 private:
  static constexpr uint16_t kNone = 0xFFFF;
  static constexpr int kDepth = 8;
  // Up to this leaf level walks are remembered: a table of 8^6 entries (512 KiB).
  static constexpr int kKeyedLevels = 6;

  struct Sums {
    uint64_t pixelCount, red, green, blue;
    void add(Rgb color, uint64_t count) {
      pixelCount += count;
      red += uint64_t{color.red} * count;
      green += uint64_t{color.green} * count;
      blue += uint64_t{color.blue} * count;
    }
    void add(const Sums& other) {
      pixelCount += other.pixelCount;
      red += other.red;
      green += other.green;
      blue += other.blue;
    }
  };

  struct Node {
    Sums own;
    uint32_t path; // child indexes from the root, three bits a level
    uint16_t children[8];
    uint16_t next, previous; // reducible list; next also links the free pool
    uint8_t paletteIndex;
    uint8_t level;
    uint8_t childCount;
    bool leaf;
    bool listed;
  };

  // The path of the colour's walk down to the leaf level: its red, green and
  // blue bits interleaved from the top (a node's subtree is one run of keys).
  unsigned keyOf(Rgb color) const noexcept {
    const uint32_t* spread = kSpreadBits.of;
    uint32_t all = spread[color.red] << 2 | spread[color.green] << 1 | spread[color.blue];
    return all >> 3 * (kDepth - leafLevel_);
  }
  uint16_t newNode(int level, uint32_t path) noexcept;
  void freeSubtree(uint16_t index, Sums& folded) noexcept;
  Sums subtreeSums(uint16_t index) const noexcept;
  void list(uint16_t index) noexcept;
  void unlist(uint16_t index) noexcept;
  bool addWalking(Rgb color, uint64_t count) noexcept;
  bool addOnce(Rgb color, uint64_t count) noexcept;
  void reduce() noexcept;
  void forgetEnds() noexcept;
  void numberPalette(uint16_t index, Rgb* palette, uint32_t& next) noexcept;
  bool isPaletteNode(const Node& node) const noexcept {
    return node.leaf || node.level >= leafLevel_;
  }

  Node* nodes_ = nullptr;
  uint16_t* ends_ = nullptr; // by key at the leaf level
  uint16_t freeNodes_ = kNone;
  uint16_t reducible_[kDepth] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
  uint32_t maxColors_ = 0;
  uint32_t leafCount_ = 0;
  int leafLevel_ = kDepth;
};

} // namespace vexo::imaging

#endif
