// A colour as the colour reduction handles it.
#ifndef VEXO_IMAGING_COLOR_H
#define VEXO_IMAGING_COLOR_H

#include <cstdint>

namespace vexo::imaging {

struct Rgb {
  uint8_t red, green, blue;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

}  // namespace vexo::imaging

#endif
