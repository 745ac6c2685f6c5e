// Octree quantisation: pool, adding colours, reductions, palette and lookup.
#include "imaging/octree.h"

#include <algorithm>

#include "platform/platform.h"

namespace vexo::imaging {
namespace {
constexpr uint16_t kRoot = 0;

// Level 0 reads bits 23 to 21 and level 7 bits 2 to 0. Level 8 has no child index; nodes there are
// always palette nodes, so no walk asks for one.
unsigned childIndex(uint32_t code, int level) { return code >> (21 - 3 * level) & 7u; }
}  // namespace

Octree::~Octree() {
  vexo::platform::memFree(nodes_);
  vexo::platform::memFree(ends_);
}

bool Octree::start(int bits, uint64_t colors) noexcept {
  maxColors_ = uint32_t{1} << bits;
  // With 8 bits this is 1 + 8 x 257 = 2057 nodes, well below kNone, so 16-bit indexes suffice.
  uint32_t capacity = 1 + kDepth * (maxColors_ + 1);
  // For 1000000 colours this stops at 4, as 64 x 8^4 = 262144 fits and 64 x 8^5 = 2097152 does
  // not.
  while (keyedLevels_ < kMaxKeyedLevels && uint64_t{64} << 3 * (keyedLevels_ + 1) <= colors)
    ++keyedLevels_;
  nodes_ = static_cast<Node*>(vexo::platform::memAlloc(sizeof(Node) * capacity));
  // Left unfilled: the leaf level starts at 8, above any keyed level, and the reduction that first
  // brings it into range clears the entries through forgetEnds.
  ends_ = static_cast<uint16_t*>(vexo::platform::memAlloc(sizeof(uint16_t) << 3 * keyedLevels_));
  if (!nodes_ || !ends_) return false;
  for (uint32_t i = 0; i < capacity; ++i)
    nodes_[i].next = i + 1 < capacity ? static_cast<uint16_t>(i + 1) : kNone;
  freeNodes_ = 0;
  // The free chain starts at slot 0, so the first node taken is the root.
  return newNode(0, 0) == kRoot;
}

uint16_t Octree::newNode(int level, uint32_t path) noexcept {
  uint16_t index = freeNodes_;
  if (index == kNone) return kNone;
  Node& node = nodes_[index];
  freeNodes_ = node.next;
  // Also clears paletteIndex, which lookup can answer from an inner node.
  node = Node{};
  for (uint16_t& child : node.children) child = kNone;
  node.next = node.previous = kNone;
  node.path = path;
  node.level = static_cast<uint8_t>(level);
  node.leaf = level >= leafLevel_;
  if (node.leaf) ++leafCount_;
  return index;
}

uint64_t Octree::endCount(const Node& node) noexcept {
  uint64_t count = 0;
  for (uint64_t lane : node.endCounts) count += lane;
  return count;
}

// Answers the end counts the subtree held.
uint64_t Octree::freeSubtree(uint16_t index) noexcept {
  Node& node = nodes_[index];
  // Only end counts are passed up; the walk counts below were already counted in the node that is
  // kept.
  uint64_t count = endCount(node);
  for (uint16_t child : node.children)
    if (child != kNone) count += freeSubtree(child);
  if (node.leaf) --leafCount_;
  // Must come before next is reused for the free chain, since unlist still follows it.
  if (node.listed) unlist(index);
  node.next = freeNodes_;
  freeNodes_ = index;
  return count;
}

uint64_t Octree::subtreeEndCount(uint16_t index) const noexcept {
  const Node& node = nodes_[index];
  uint64_t count = endCount(node);
  for (uint16_t child : node.children)
    if (child != kNone) count += subtreeEndCount(child);
  return count;
}

uint64_t Octree::countOf(uint16_t index) const noexcept {
  // A node walked through 10 times, with 12 end counts in its subtree, counts as 22.
  return nodes_[index].walkCount + (endsUsed_ ? subtreeEndCount(index) : 0);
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

bool Octree::addOnce(uint32_t code, uint64_t count) noexcept {
  uint16_t index = kRoot;
  for (;;) {
    // The reference stays valid across newNode because the pool never moves.
    Node& node = nodes_[index];
    node.walkCount += count;
    if (isPaletteNode(node)) {
      if (leafLevel_ <= keyedLevels_) ends_[code >> 3 * (kDepth - leafLevel_)] = index;
      return true;
    }
    unsigned slot = childIndex(code, node.level);
    if (node.children[slot] == kNone) {
      uint16_t child = newNode(node.level + 1, node.path << 3 | slot);
      if (child == kNone) return false;
      node.children[slot] = child;
      ++node.childCount;
      // A node is listed only at its second child: folding a single chain would turn one leaf into
      // one leaf and free nothing.
      if (node.childCount > 1 && !node.listed) list(index);
    }
    index = node.children[slot];
  }
}

bool Octree::addWalking(uint32_t code, uint64_t count) noexcept {
  // The first copy may grow the tree and so set off a reduction, which must
  // see that copy alone; the others then follow the same path and change
  // nothing but the counts.
  if (!addOnce(code, 1)) return false;
  // One walk adds at most one leaf, and folding a node with two or more children removes at least
  // one, so a single reduction restores the limit.
  if (leafCount_ > maxColors_) reduce();
  return count == 1 || addOnce(code, count - 1);
}

// From `first` on, the codes whose walk is in the end table; answers where
// the first one that is not stands.
size_t Octree::addKnown(const uint32_t* codes, size_t first, size_t count) noexcept {
  if (leafLevel_ > keyedLevels_) return first;
  // From here on, countOf has to sum subtrees.
  endsUsed_ = true;
  Node* nodes = nodes_;
  const uint16_t* ends = ends_;
  int shift = 3 * (kDepth - leafLevel_);
  size_t i = first;
  for (; i < count; ++i) {
    // At leaf level 4 the shift is 12, leaving the top 12 bits as the key.
    uint16_t end = ends[codes[i] >> shift];
    if (end == kNone) break;
    ++nodes[end].endCounts[i % kLanes];
  }
  return i;
}

bool Octree::add(const uint32_t* codes, size_t count) noexcept {
  // Each miss is walked, which enters its end in the table when the leaf level is keyed, and
  // addKnown then resumes behind the run.
  for (size_t i = addKnown(codes, 0, count); i < count; i = addKnown(codes, i, count)) {
    size_t run = 1;  // runs of one colour walk once
    while (i + run < count && codes[i + run] == codes[i]) ++run;
    if (!addWalking(codes[i], run)) return false;
    i += run;
  }
  return true;
}

void Octree::reduce() noexcept {
  // The deepest fork goes first. Lowering the leaf level is correct only because the lists below
  // the chosen one are empty.
  int level = leafLevel_ - 1;
  while (level >= 0 && reducible_[level] == kNone) --level;
  if (level < 0) return;
  uint16_t chosen = reducible_[level];
  uint64_t least = countOf(chosen);
  for (uint16_t i = nodes_[chosen].next; i != kNone; i = nodes_[i].next) {
    uint64_t count = countOf(i);
    // On a tie the node nearer the head, listed more recently, is kept.
    if (count < least) {
      chosen = i;
      least = count;
    }
  }
  unlist(chosen);
  Node& node = nodes_[chosen];
  for (uint16_t& child : node.children) {
    // Any lane will do, as only the total is read. Each leaf freed lowers leafCount_, and the node
    // itself then adds one: three leaves become one.
    if (child != kNone) node.endCounts[0] += freeSubtree(child);
    child = kNone;
  }
  node.childCount = 0;
  node.leaf = true;
  ++leafCount_;
  if (node.level < leafLevel_ - 1) {
    // A fold at level 5 under leaf level 8 makes it 6, so walks now end at level 6 even at nodes
    // not marked as leaves.
    leafLevel_ = node.level + 1;
    forgetEnds();
  } else if (leafLevel_ <= keyedLevels_) {
    // The node is one level above the leaf level: its keys are those of its
    // eight child slots, whose walks now end at it.
    std::fill_n(ends_ + (node.path << 3), 8, chosen);
  }
}

void Octree::forgetEnds() noexcept {
  // Keys have a new width, so old entries would name wrong ends; only the 8^leafLevel_ entries now
  // in use are reset.
  if (leafLevel_ <= keyedLevels_) std::fill_n(ends_, size_t{1} << 3 * leafLevel_, kNone);
}

void Octree::numberFrom(uint16_t index, uint32_t& next) noexcept {
  Node& node = nodes_[index];
  if (!isPaletteNode(node)) {
    for (uint16_t child : node.children)
      if (child != kNone) numberFrom(child, next);
    return;
  }
  // The invariants keep next below the maximum colours (at most 256).
  node.paletteIndex = static_cast<uint8_t>(next++);
}

void Octree::numberPalette() noexcept {
  // Run after the last add, since nodes made later would carry index 0.
  uint32_t next = 0;
  numberFrom(kRoot, next);
}

uint8_t Octree::lookup(uint32_t code) const noexcept {
  const Node* node = &nodes_[kRoot];
  while (!isPaletteNode(*node)) {
    uint16_t child = node->children[childIndex(code, node->level)];
    // Only a code that was never added gets here; it answers the inner node's index, which is
    // still 0.
    if (child == kNone) break;
    node = &nodes_[child];
  }
  return node->paletteIndex;
}

}  // namespace vexo::imaging
