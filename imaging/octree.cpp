// Octree quantisation: pool, adding colours, reductions, palette and lookup.
#include "imaging/octree.h"

#include "platform/platform.h"

namespace vexo::imaging {
namespace {
// Builds a palette from counted colours with a tree whose nodes refer to each other by 16-bit
// index into one array. The calls run in the order start, add for each colour, buildPalette,
// lookup. Each add walks down through addOnce, taking nodes from the free chain, and calls reduce
// when there are too many leaves; reduce returns nodes to that chain through freeSubtree.
constexpr uint16_t kRoot = 0;

// Takes one bit of each channel, the highest at level 0, as red 4, green 2, blue 1. For (200, 100,
// 50) level 0 gives 4 and level 1 gives 6. Levels 0 to 7 are valid.
unsigned childIndex(Rgb color, int level) {
  int shift = 7 - level;
  return ((color.red >> shift) & 1u) << 2 | ((color.green >> shift) & 1u) << 1 |
         ((color.blue >> shift) & 1u);
}
} // namespace

Octree::~Octree() { vexo::platform::memFree(nodes_); }

// Meant for a fresh object: the leaf count, leaf level and lists are not reset here.
bool Octree::start(int bits) noexcept {
  maxColors_ = uint32_t{1} << bits;
  // For 8 bits this is 1 + 8 x 257 = 2057 nodes, well below the index kNone.
  uint32_t capacity = 1 + kDepth * (maxColors_ + 1);
  nodes_ = static_cast<Node*>(vexo::platform::memAlloc(sizeof(Node) * capacity));
  if (!nodes_) return false;
  for (uint32_t i = 0; i < capacity; ++i)
    nodes_[i].next = i + 1 < capacity ? static_cast<uint16_t>(i + 1) : kNone;
  freeNodes_ = 0;
  return newNode(0) == kRoot;
}

uint16_t Octree::newNode(int level) noexcept {
  uint16_t index = freeNodes_;
  if (index == kNone) return kNone;
  Node& node = nodes_[index];
  // Read before the node is wiped, since next holds the free chain.
  freeNodes_ = node.next;
  node = Node{};
  for (uint16_t& child : node.children) child = kNone;
  node.next = node.previous = kNone;
  node.level = static_cast<uint8_t>(level);
  node.leaf = level >= leafLevel_;
  if (node.leaf) ++leafCount_;
  return index;
}

void Octree::freeSubtree(uint16_t index) noexcept {
  Node& node = nodes_[index];
  for (uint16_t child : node.children)
    if (child != kNone) freeSubtree(child);
  if (node.leaf) --leafCount_;
  // Must precede the next line, which reuses the list link for the free chain.
  if (node.listed) unlist(index);
  node.next = freeNodes_;
  freeNodes_ = index;
}

void Octree::list(uint16_t index) noexcept {
  Node& node = nodes_[index];
  uint16_t& head = reducible_[node.level];
  node.previous = kNone;
  node.next = head;
  if (head != kNone) nodes_[head].previous = index;
  head = index;
  node.listed = true;
}

void Octree::unlist(uint16_t index) noexcept {
  Node& node = nodes_[index];
  if (node.previous != kNone)
    nodes_[node.previous].next = node.next;
  else
    reducible_[node.level] = node.next;
  if (node.next != kNone) nodes_[node.next].previous = node.previous;
  node.next = node.previous = kNone;
  node.listed = false;
}

bool Octree::addOnce(Rgb color, uint64_t count) noexcept {
  uint16_t index = kRoot;
  for (;;) {
    Node& node = nodes_[index];
    node.pixelCount += count;
    node.redSum += uint64_t{color.red} * count;
    node.greenSum += uint64_t{color.green} * count;
    node.blueSum += uint64_t{color.blue} * count;
    if (isPaletteNode(node)) return true;
    unsigned slot = childIndex(color, node.level);
    if (node.children[slot] == kNone) {
      uint16_t child = newNode(node.level + 1);
      if (child == kNone) return false;
      node.children[slot] = child;
      ++node.childCount;
      // Only forks are listed: folding a chain with one child would not lower the leaf count.
      if (node.childCount > 1 && !node.listed) list(index);
    }
    index = node.children[slot];
  }
}

bool Octree::add(Rgb color, uint64_t count) noexcept {
  // The first copy may grow the tree and so set off a reduction, which must
  // see that copy alone; the others then follow the same path and change
  // nothing but the sums.
  if (!addOnce(color, 1)) return false;
  // One add creates at most one leaf, and folding a fork removes at least one, so a single
  // reduction is enough.
  if (leafCount_ > maxColors_) reduce();
  return count == 1 || addOnce(color, count - 1);
}

void Octree::reduce() noexcept {
  int level = leafLevel_ - 1;
  while (level >= 0 && reducible_[level] == kNone) --level;
  if (level < 0) return;
  uint16_t chosen = reducible_[level];
  // Among equal counts the node nearest the head wins.
  for (uint16_t i = nodes_[chosen].next; i != kNone; i = nodes_[i].next)
    if (nodes_[i].pixelCount < nodes_[chosen].pixelCount) chosen = i;
  unlist(chosen);
  Node& node = nodes_[chosen];
  for (uint16_t& child : node.children) {
    if (child != kNone) freeSubtree(child);
    child = kNone;
  }
  node.childCount = 0;
  node.leaf = true;
  // A fork over two leaves loses two and gains one, a net drop of one.
  ++leafCount_;
  // Folding at level 5 while the leaf level is 8 sets it to 6, so paths now end there at the
  // latest.
  if (node.level < leafLevel_ - 1) leafLevel_ = node.level + 1;
}

void Octree::numberPalette(uint16_t index, Rgb* palette, uint32_t& next) noexcept {
  Node& node = nodes_[index];
  if (!isPaletteNode(node)) {
    for (uint16_t child : node.children)
      if (child != kNone) numberPalette(child, palette, next);
    return;
  }
  // The invariants keep next below the maximum colours (at most 256).
  node.paletteIndex = static_cast<uint8_t>(next);
  // The mean, rounded down: reds 10 and 13 give 11. A palette node has counted at least one pixel,
  // so the divisor is not 0.
  palette[next++] = Rgb{static_cast<uint8_t>(node.redSum / node.pixelCount),
                        static_cast<uint8_t>(node.greenSum / node.pixelCount),
                        static_cast<uint8_t>(node.blueSum / node.pixelCount)};
}

void Octree::buildPalette(Rgb* palette) noexcept {
  for (int i = 0; i < 256; ++i) palette[i] = Rgb{0, 0, 0};
  uint32_t next = 0;
  numberPalette(kRoot, palette, next);
}

uint8_t Octree::lookup(Rgb color) const noexcept {
  const Node* node = &nodes_[kRoot];
  while (!isPaletteNode(*node)) {
    uint16_t child = node->children[childIndex(color, node->level)];
    // A colour that was not added may find no branch; the inner node reached then still has index
    // 0 from newNode.
    if (child == kNone) break;
    node = &nodes_[child];
  }
  return node->paletteIndex;
}

} // namespace vexo::imaging
