// Rectangles and points as RegProp, RegListProp, PointProp and
// PointCollection compute with them: every sum and difference in 64 bits,
// results that must be coordinates again saturated to 32 bits.
#ifndef VEXO_PROPERTIES_GEOMETRY_H
#define VEXO_PROPERTIES_GEOMETRY_H

#include <algorithm>
#include <cstdint>

#include <vexo/properties.h>

namespace vexo::properties {

inline int32_t saturate32(int64_t value) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

inline VxRect normalized(const VxRect& r) noexcept {
  return VxRect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Edges included.
inline bool contains(const VxRect& r, int32_t x, int32_t y) noexcept {
  VxRect n = normalized(r);
  return n.left <= x && x <= n.right && n.top <= y && y <= n.bottom;
}

// The bounds that getBounds starts from, before any element extends them.
inline VxRect emptyBounds() noexcept { return VxRect{32767, 32767, -32767, -32767}; }

// The low 16 bits of a word, sign-extended.
inline int32_t short16(VXWORD word) noexcept { return static_cast<int16_t>(word); }

}  // namespace vexo::properties

#endif
