/* Raw images and what travels with them: the pixel formats and photometric
 * codes of `RawImage`, its palette entries, the keys of region requests to
 * `ImageData.getRawImageObject`, and the tag records of `SidebandData`. */
#ifndef VEXO_RAWIMAGE_H
#define VEXO_RAWIMAGE_H

#include <stdint.h>

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Photometric interpretations: the TIFF values 0-3 and one of our own. */
enum {
  VX_PMI_WHITE_IS_ZERO = 0, /* bitonal or grey: 0 is white */
  VX_PMI_BLACK_IS_ZERO = 1, /* bitonal or grey: 0 is black */
  VX_PMI_RGB = 2,           /* 24-bit pixels red, green, blue */
  VX_PMI_PALETTE = 3,       /* 4- or 8-bit indices into the palette */
  VX_PMI_BGR = 120          /* 24-bit pixels blue, green, red (a DIB's order) */
};

/* Pixel formats (bits per sample, samples per pixel -> bits per pixel):
 * (1,1) 1, (4,1) 4, (8,1) 8, (4,3) and (5,3) 16, (8,3) 24. A 16-bit pixel is a
 * little-endian word, blue in the low field, then green, then red. Lines are
 * top first, pixels left to right, sub-byte pixels most significant first. */
enum { VX_MAX_BITS_PER_PIXEL = 24 };

/* One palette entry; only the low byte of each field is read. */
typedef struct VxPaletteEntry {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
} VxPaletteEntry;

/* Keys of the keyword list that `getRawImageObject` reads (key -1 ends it). */
enum {
  VX_REGION_LEFT = 1,        /* first column (default 0) */
  VX_REGION_TOP = 2,         /* first line (default 0) */
  VX_REGION_RIGHT = 3,       /* column after the last (default the width) */
  VX_REGION_BOTTOM = 4,      /* line after the last (default the height) */
  VX_REGION_PHOTOMETRIC = 10 /* photometric code asked for (default the image's) */
};

/* A raw image's pixels lent as getDIB would give them, without a copy
 * (RawImage.lendPixels, ImageData.lendImage): lines top first, bytesPerLine
 * apart, 1-, 4- or 8-bit indices or 24-bit colours. Lent pixels never change;
 * they stay until the borrower returns them with vxReturnImagePixels,
 * whatever becomes of the image. */
typedef struct VxImageLoan {
  const uint8_t* pixels;
  int32_t width, height, bytesPerLine, bitsPerPixel;
  int32_t redFirst; /* 24 bits: red, green, blue when 1, else blue first */
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t colors[256]; /* 1, 4 and 8 bits: 0x00RRGGBB of each index */
} VxImageLoan;

/* Ends a loan (null: nothing). */
VX_API void vxReturnImagePixels(const uint8_t* pixels) VX_NOEXCEPT;

/* TIFF field types of tag records, and the bytes of one value of each. */
enum {
  VX_TAG_BYTE = 1,    /* 1 */
  VX_TAG_ASCII = 2,   /* 1 */
  VX_TAG_SHORT = 3,   /* 2 */
  VX_TAG_LONG = 4,    /* 4 */
  VX_TAG_RATIONAL = 5 /* 8: numerator, then denominator */
};

/* A tag record of `SidebandData`: this header, then count values of the type's
 * size in machine byte order, then one spare byte. Other types hold no values. */
typedef struct VxTagRecord {
  uint32_t id;
  uint32_t type;
  uint32_t count;
  uint32_t flags; /* the caller's, stored and returned unchanged */
} VxTagRecord;

/* The values of a record. */
static inline const void* vxTagValues(const VxTagRecord* record) { return record + 1; }

#ifdef __cplusplus
}
static_assert(sizeof(VxPaletteEntry) == 12, "three 32-bit values");
static_assert(sizeof(VxTagRecord) == 16, "the values start 16 bytes in");
#endif

#endif
