/* TiffTag: the tag directories of TIFF files, read and edited in place.
 *
 * The class is sent messages by name (openTIFF, setCurIndex, findTag,
 * getTagData, addTag, deleteTag, flushIFDs, ...); this header names the
 * values its callers pass: the field types of TIFF 6.0 and the open modes. */
#ifndef VEXO_TIFFTAG_H
#define VEXO_TIFFTAG_H

/* Field types. Reading a classic file knows the twelve of TIFF 6.0, a BigTIFF
 * file also IFD and the three 64-bit types; a code the format does not know is
 * kept as read but its values cannot be delivered. */
enum {
  VX_TIFF_BYTE = 1,
  VX_TIFF_ASCII = 2,
  VX_TIFF_SHORT = 3,
  VX_TIFF_LONG = 4,
  VX_TIFF_RATIONAL = 5, /* two LONGs, numerator first */
  VX_TIFF_SBYTE = 6,
  VX_TIFF_UNDEFINED = 7,
  VX_TIFF_SSHORT = 8,
  VX_TIFF_SLONG = 9,
  VX_TIFF_SRATIONAL = 10,
  VX_TIFF_FLOAT = 11,
  VX_TIFF_DOUBLE = 12,
  VX_TIFF_IFD = 13,   /* a LONG that is a directory's offset */
  VX_TIFF_LONG8 = 16, /* BigTIFF only, as are the two below */
  VX_TIFF_SLONG8 = 17,
  VX_TIFF_IFD8 = 18
};

/* openTIFF modes: update opens for reading and writing (creating a file that
 * does not exist); any other value opens read-only. */
enum { VX_TIFF_READ = 0, VX_TIFF_UPDATE = 1 };

#endif /* VEXO_TIFFTAG_H */
