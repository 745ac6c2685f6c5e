/* Rectangles, points and sizes: four, two and two signed 32-bit values,
 * passed by pointer. Shared by the raster layer and the region and point
 * properties. */
#ifndef VEXO_GEOMETRY_H
#define VEXO_GEOMETRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VxRect {
  int32_t left, top, right, bottom;
} VxRect;
typedef struct VxPoint {
  int32_t x, y;
} VxPoint;
typedef struct VxSize {
  int32_t cx, cy;
} VxSize;

#ifdef __cplusplus
}
#endif

#endif
