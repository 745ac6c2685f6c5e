/* Imaging routines on packed device-independent bitmaps (DIBs): one global
 * memory block holding a header, a colour table and the pixel bits, lines
 * bottom first, each ((width x bits + 31) / 32) x 4 bytes long. */
#ifndef VEXO_IMAGING_H
#define VEXO_IMAGING_H

#include <vexo/globalmem.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 40-byte header. Read it from a block with memcpy: a caller's block
 * need not be aligned. */
typedef struct VxBitmapInfoHeader {
  uint32_t biSize; /* 40; any other value is taken as the 12-byte core form */
  int32_t biWidth;
  int32_t biHeight; /* positive: bottom line first */
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression; /* 0: uncompressed */
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed; /* 0: 2^biBitCount entries for 1, 4 and 8 bits */
  uint32_t biClrImportant;
} VxBitmapInfoHeader;

/* A colour-table entry after a 40-byte header (3 bytes blue, green, red after
 * a core header). */
typedef struct VxRgbQuad {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
} VxRgbQuad;

#ifdef __cplusplus
static_assert(sizeof(VxBitmapInfoHeader) == 40, "packed DIB header");
static_assert(sizeof(VxRgbQuad) == 4, "colour-table entry");
#endif

/* ---- DIB utilities ------------------------------------------------------ */

/* A new zero-filled DIB in movable global memory with a 40-byte header for
 * width x height pixels. The bit count is rounded up to 1, 4, 8 or 24; above 24
 * it becomes 4. 0 when width or height is not positive, when the block would
 * exceed 4 GiB - 1 bytes (a DIB's sizes are 32-bit), or without memory. */
VX_API VXHGLOBAL vxDIBCreate(int32_t width, int32_t height, uint16_t bitCount) VX_NOEXCEPT;

/* Colour-table entries of a locked DIB: a 40-byte header's nonzero biClrUsed,
 * else 2, 16 or 256 for 1, 4 or 8 bits, else 0. The caller vouches that the
 * header is there (null answers 0); vxDIBReduce checks a whole block instead. */
VX_API uint32_t vxDIBColorCount(const void* dib) VX_NOEXCEPT;
/* Bytes of its colour table: 4 per entry after a 40-byte header, 3 otherwise. */
VX_API uint64_t vxDIBColorTableSize(const void* dib) VX_NOEXCEPT;
/* Its first byte of bits: the header size (the first field), then the table. */
VX_API void* vxDIBFindBits(void* dib) VX_NOEXCEPT;

/* ---- Colour reduction --------------------------------------------------- */

enum {
  VX_PALETTE_GREY_WHITE = 0, /* grey ramp, index 0 white */
  VX_PALETTE_GREY_BLACK = 1, /* grey ramp, index 0 black */
  VX_PALETTE_ADAPTIVE = 2,   /* octree palette of the image's colours */
  /* vxDIBReduceWith only: the adaptive palette refined by a few k-means
   * passes over the image's colour histogram, each pixel mapped to its
   * nearest entry: a better palette for a little more time. */
  VX_PALETTE_REFINED = 3
};
enum {
  VX_DITHER_NONE = 0,
  VX_DITHER_NOISE = 1,   /* threshold-and-noise */
  VX_DITHER_ORDERED = 2, /* 8 x 8 matrix */
  /* vxDIBReduceWith only: Floyd-Steinberg error diffusion, serpentine, each
   * pixel mapped to the nearest entry of the palette (for a grey ramp: the
   * nearest grey), with the error held to a limit that grows as the palette
   * thins. It runs on the calling thread, line after line. */
  VX_DITHER_DIFFUSION = 3
};

/* A new DIB (movable global memory, owned by the caller) of 1, 4 or 8 bits
 * per pixel from a DIB of 4, 8 or 24 bits with a 40-byte header, uncompressed,
 * of positive width and height. The source is not changed. 0 for any other
 * source or argument, for a source block too small for what its header says,
 * or without memory. A source of 8 bits is never dithered. */
VX_API VXHGLOBAL vxDIBReduce(VXHGLOBAL source, int paletteMode, int dithering,
                             int targetBits) VX_NOEXCEPT;

/* Told of progress: `done` of `total` units of work. */
typedef void (*VxProgressProc)(void* context, uint64_t done, uint64_t total);
/* vxDIBReduce, calling `progress` (if not null) every few lines. */
VX_API VXHGLOBAL vxDIBReduceWithProgress(VXHGLOBAL source, int paletteMode, int dithering,
                                         int targetBits, VxProgressProc progress,
                                         void* context) VX_NOEXCEPT;

/* ---- Colour reduction with settings -------------------------------------- */

typedef struct VxReduceSettings {
  int paletteMode; /* VX_PALETTE_* */
  int dithering;   /* VX_DITHER_* */
  int targetBits;  /* 1, 4 or 8 */
  /* Threads the reduction may use, the calling thread included: 1 starts no
   * thread; 0 takes VEXO_THREADS when it holds a count from 1, else the
   * cores online. At most 8 are used. The bytes of the result are the same
   * for any count. */
  uint32_t threads;
  VxProgressProc progress; /* may be null */
  void* context;           /* passed to progress */
} VxReduceSettings;

/* vxDIBReduceWithProgress with every setting. 0 for a null `settings` and as
 * vxDIBReduce. VX_PALETTE_REFINED and VX_DITHER_DIFFUSION are taken here
 * alone (vxDIBReduce answers 0 for them); with either, a source of 8 bits is
 * dithered too. The other modes give the same bytes as vxDIBReduce. */
VX_API VXHGLOBAL vxDIBReduceWith(VXHGLOBAL source, const VxReduceSettings* settings) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
