// Octree quantisation: the adaptive palette of the colour reduction.
//
// Every colour added walks from the root towards a leaf and is counted in each
// node on its way. As soon as the tree holds one leaf more than the palette
// can take, one reduction folds the least used node of the deepest non-empty
// reducible list into a leaf.
//
// A colour travels as its code: its red, green and blue bits interleaved from
// the top, so that bits 23 - 3L to 21 - 3L are its child index at level L and
// the codes under a node share its path (the child indexes from the root) as
// their top bits.
//
// A colour that walks down the tree is counted in every node on its way. One
// whose walk is in the end table goes straight to its end and is counted
// there alone, as an end count; a reduction folds the end counts of the
// subtree it deletes into the node it keeps. A node's count in the algorithm
// (every colour counted in every node on its way) is then its walk count and
// the end counts of its whole subtree: the same integers added in another
// order. Reductions read it so, and read the walk counts alone while the end
// table has not been used (all end counts are 0 then).
//
// Colour sums are not kept here. A node the palette walk numbers has been
// walked through by every colour added whose code begins with its path: the
// first of them made it (an earlier one would have walked there too, unless
// a node above was a palette node then, and a palette node stays one: leaves
// stay leaves and the leaf level only rises, so the node could not have been
// made later either), and each later one passed it for the same reason. Of
// the colours added, these are exactly those whose lookup answers its index,
// so whoever maps them adds them up by index and so has the sums the palette
// colours are made of.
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
//  - while the leaf level L is at most keyedLevels_, entry k of the end table
//    is kNone or the node where the walk of every code whose top 3L bits
//    are k ends: only a reduction changes where a walk ends (a node is only
//    made on a walk that had not ended above it), and it mends the table.
#ifndef VEXO_IMAGING_OCTREE_H
#define VEXO_IMAGING_OCTREE_H

#include <cstddef>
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

  static uint32_t codeOf(Rgb color) noexcept {
    const uint32_t* spread = kSpreadBits.of;
    return spread[color.red] << 2 | spread[color.green] << 1 | spread[color.blue];
  }

  // An empty tree for a palette of 2^bits colours (bits 1 to 8), to take
  // about `colors` colours; false without memory.
  bool start(int bits, uint64_t colors) noexcept;

  // Adds the colours of the codes one after the other; false when a node
  // could not be had, which the invariants rule out.
  bool add(const uint32_t* codes, size_t count) noexcept;

  // Numbers the palette nodes depth first from 0.
  void numberPalette() noexcept;

  // The palette index of a code (after numberPalette).
  uint8_t lookup(uint32_t code) const noexcept;

  uint32_t leafCount() const noexcept { return leafCount_; }
  int leafLevel() const noexcept { return leafLevel_; }

 private:
  static constexpr uint16_t kNone = 0xFFFF;
  static constexpr int kDepth = 8;
  // Up to this leaf level walks may be remembered: a table of 8^6 entries
  // (512 KiB).
  static constexpr int kMaxKeyedLevels = 6;
  static constexpr unsigned kLanes = 4;

  struct Node {
    uint64_t walkCount;
    // Consecutive colours count in different lanes, so that an addition
    // need not wait for the one before to the same node; the end count is
    // the lanes' total.
    uint64_t endCounts[kLanes];
    uint32_t path;
    uint16_t children[8];
    uint16_t next, previous;  // reducible list; next also links the free pool
    uint8_t paletteIndex;
    uint8_t level;
    uint8_t childCount;
    bool leaf;
    bool listed;
  };

  uint16_t newNode(int level, uint32_t path) noexcept;
  static uint64_t endCount(const Node& node) noexcept;
  uint64_t freeSubtree(uint16_t index) noexcept;
  uint64_t subtreeEndCount(uint16_t index) const noexcept;
  uint64_t countOf(uint16_t index) const noexcept;
  void list(uint16_t index) noexcept;
  void unlist(uint16_t index) noexcept;
  size_t addKnown(const uint32_t* codes, size_t first, size_t count) noexcept;
  bool addWalking(uint32_t code, uint64_t count) noexcept;
  bool addOnce(uint32_t code, uint64_t count) noexcept;
  void reduce() noexcept;
  void forgetEnds() noexcept;
  void numberFrom(uint16_t index, uint32_t& next) noexcept;
  bool isPaletteNode(const Node& node) const noexcept {
    return node.leaf || node.level >= leafLevel_;
  }

  Node* nodes_ = nullptr;
  uint16_t* ends_ = nullptr;  // by the top 3 x leaf level bits of a code
  // Walks are remembered up to this leaf level: one entry for at least 64
  // colours to come. Fewer colours would not pay for filling the table, nor
  // for the reductions that read end counts once it has been used.
  int keyedLevels_ = 0;
  bool endsUsed_ = false;
  uint16_t freeNodes_ = kNone;
  uint16_t reducible_[kDepth] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
  uint32_t maxColors_ = 0;
  uint32_t leafCount_ = 0;
  int leafLevel_ = kDepth;
};

}  // namespace vexo::imaging

#endif
