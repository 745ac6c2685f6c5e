// Octree quantisation: the adaptive palette of the colour reduction.
//
// Every colour added walks from the root towards a leaf and is counted in each
// node on its way, so a node's sums describe its whole subtree. As soon as
// the tree holds one leaf more than the palette can take, one reduction folds
// the least used node of the deepest non-empty reducible list into a leaf.
//
// Invariants (hold after every add):
//  - every childless node is a leaf, so the tree holds at most
//    1 + 8 x (maximum colours + 1) nodes: all come from one pool of that size,
//    taken once per reduction call;
//  - under every node at the leaf level hangs at most a chain ending in one
//    leaf (reductions take the deepest lists first, so the leaf level only
//    rises above levels without forks), so the palette walk, which stops at
//    leaves and at the leaf level, finds at most leaf count <= maximum
//    colours entries.
#ifndef VEXO_IMAGING_OCTREE_H
#define VEXO_IMAGING_OCTREE_H

#include <cstdint>

#include "imaging/color.h"

namespace vexo::imaging {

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
  // be had, which the invariants rule out.
  bool add(Rgb color, uint64_t count) noexcept;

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

  struct Node {
    uint64_t pixelCount;
    uint64_t redSum, greenSum, blueSum;
    uint16_t children[8];
    uint16_t next, previous; // reducible list; next also links the free pool
    uint8_t paletteIndex;
    uint8_t level;
    uint8_t childCount;
    bool leaf;
    bool listed;
  };

  uint16_t newNode(int level) noexcept;
  void freeSubtree(uint16_t index) noexcept;
  void list(uint16_t index) noexcept;
  void unlist(uint16_t index) noexcept;
  bool addOnce(Rgb color, uint64_t count) noexcept;
  void reduce() noexcept;
  void numberPalette(uint16_t index, Rgb* palette, uint32_t& next) noexcept;
  bool isPaletteNode(const Node& node) const noexcept {
    return node.leaf || node.level >= leafLevel_;
  }

  Node* nodes_ = nullptr;
  uint16_t freeNodes_ = kNone;
  uint16_t reducible_[kDepth] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
  uint32_t maxColors_ = 0;
  uint32_t leafCount_ = 0;
  int leafLevel_ = kDepth;
};

} // namespace vexo::imaging

#endif
