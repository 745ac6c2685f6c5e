// Octree quantisation: pool, adding colours, reductions, palette and lookup.
#include "imaging/octree.h"

#include <algorithm>

#include "platform/platform.h"

namespace vexo::imaging {
namespace {
constexpr uint16_t kRoot = 0;

unsigned childIndex(Rgb color, int level) {
  int shift = 7 - level;
  return ((color.red >> shift) & 1u) << 2 | ((color.green >> shift) & 1u) << 1 |
         ((color.blue >> shift) & 1u);
}
} // namespace

Octree::~Octree() {
  vexo::platform::memFree(nodes_);
  vexo::platform::memFree(ends_);
}

bool Octree::start(int bits) noexcept {
  maxColors_ = uint32_t{1} << bits;
  uint32_t capacity = 1 + kDepth * (maxColors_ + 1);
  nodes_ = static_cast<Node*>(vexo::platform::memAlloc(sizeof(Node) * capacity));
  ends_ = static_cast<uint16_t*>(vexo::platform::memAlloc(sizeof(uint16_t) << 3 * kKeyedLevels));
  if (!nodes_ || !ends_) return false;
  for (uint32_t i = 0; i < capacity; ++i)
    nodes_[i].next = i + 1 < capacity ? static_cast<uint16_t>(i + 1) : kNone;
  freeNodes_ = 0;
  return newNode(0, 0) == kRoot;
}

uint16_t Octree::newNode(int level, uint32_t path) noexcept {
  uint16_t index = freeNodes_;
  if (index == kNone) return kNone;
  Node& node = nodes_[index];
  freeNodes_ = node.next;
  node = Node{};
  for (uint16_t& child : node.children) child = kNone;
  node.next = node.previous = kNone;
  node.path = path;
  node.level = static_cast<uint8_t>(level);
  node.leaf = level >= leafLevel_;
  if (node.leaf) ++leafCount_;
  return index;
}

void Octree::freeSubtree(uint16_t index, Sums& folded) noexcept {
  Node& node = nodes_[index];
  for (uint16_t child : node.children)
    if (child != kNone) freeSubtree(child, folded);
  folded.add(node.own);
  if (node.leaf) --leafCount_;
  if (node.listed) unlist(index);
  node.next = freeNodes_;
  freeNodes_ = index;
}

Octree::Sums Octree::subtreeSums(uint16_t index) const noexcept {
  const Node& node = nodes_[index];
  Sums sums = node.own;
  for (uint16_t child : node.children)
    if (child != kNone) sums.add(subtreeSums(child));
  return sums;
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
    if (isPaletteNode(node)) {
      node.own.add(color, count);
      if (leafLevel_ <= kKeyedLevels) ends_[keyOf(color)] = index;
      return true;
    }
    unsigned slot = childIndex(color, node.level);
    if (node.children[slot] == kNone) {
      uint16_t child = newNode(node.level + 1, node.path << 3 | slot);
      if (child == kNone) return false;
      node.children[slot] = child;
      ++node.childCount;
      if (node.childCount > 1 && !node.listed) list(index);
    }
    index = node.children[slot];
  }
}

bool Octree::addWalking(Rgb color, uint64_t count) noexcept {
  // The first copy may grow the tree and so set off a reduction, which must
  // see that copy alone; the others then go where the tree now ends.
  if (!addOnce(color, 1)) return false;
  if (leafCount_ > maxColors_) reduce();
  return count == 1 || add(color, count - 1);
}

void Octree::reduce() noexcept {
  int level = leafLevel_ - 1;
  while (level >= 0 && reducible_[level] == kNone) --level;
  if (level < 0) return;
  uint16_t chosen = reducible_[level];
  uint64_t least = subtreeSums(chosen).pixelCount;
  for (uint16_t i = nodes_[chosen].next; i != kNone; i = nodes_[i].next) {
    uint64_t count = subtreeSums(i).pixelCount;
    if (count < least) {
      chosen = i;
      least = count;
    }
  }
  unlist(chosen);
  Node& node = nodes_[chosen];
  for (uint16_t& child : node.children) {
    if (child != kNone) freeSubtree(child, node.own);
    child = kNone;
  }
  node.childCount = 0;
  node.leaf = true;
  ++leafCount_;
  if (node.level < leafLevel_ - 1) {
    leafLevel_ = node.level + 1;
    forgetEnds();
  } else if (leafLevel_ <= kKeyedLevels) {
    // The node is one level above the leaf level: its keys are those of its
    // eight child slots, whose walks now end at it.
    std::fill_n(ends_ + (node.path << 3), 8, chosen);
  }
}

void Octree::forgetEnds() noexcept {
  if (leafLevel_ <= kKeyedLevels) std::fill_n(ends_, size_t{1} << 3 * leafLevel_, kNone);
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
  Sums sums = subtreeSums(index);
  palette[next++] = Rgb{static_cast<uint8_t>(sums.red / sums.pixelCount),
                        static_cast<uint8_t>(sums.green / sums.pixelCount),
                        static_cast<uint8_t>(sums.blue / sums.pixelCount)};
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
    if (child == kNone) break;
    node = &nodes_[child];
  }
  return node->paletteIndex;
}

} // namespace vexo::imaging
