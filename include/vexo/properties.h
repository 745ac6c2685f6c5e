/* Properties: the typed values that components expose.
 *
 * A property keeps its attributes in the flags word of its object record,
 * beside the kernel's bits (VX_OBJ_*). Values and texts travel as words; a
 * real travels by pointer to an IEEE single, a byte block by pointer to a
 * BlobDesc. The persisted form of a property collection is the collection
 * stream: the magic VX_PROP_STREAM_MAGIC (4 bytes, little-endian), one record
 * per persistent property, then the end marker, the length byte 11 and the
 * characters "VxStreamEnd".
 */
#ifndef VEXO_PROPERTIES_H
#define VEXO_PROPERTIES_H

#include <vexo/geometry.h>
#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flag bits of properties in the object flags word. */
enum {
  PROP_PERSISTENT = 0x0001, /* written when its collection is persisted */
  PROP_READABLE = 0x0002,
  PROP_WRITABLE = 0x0004,
  PROP_BOOLVALUE = 0x0008, /* the value of a BoolProp */
  PROP_BINDABLE = 0x0020,
  PROP_DISABLED = 0x0200
};

/* The kernel's bits, which a property's stream record never changes. */
enum {
  VX_OBJ_KERNEL_BITS =
      VX_OBJ_HAS_NOTIFICATIONS | VX_OBJ_NOTIFY_SUPPRESSED | VX_OBJ_CLEANUP_PENDING | VX_OBJ_FORWARDS
};

/* Class flag (ClassRecord flags): the class's own instance fields are
 * references, so the common property record carries none of them and is the
 * flags word alone. A class whose own fields hold pointers or object
 * references and that defines no stream record of its own must set it, or a
 * stream could write those fields. */
enum { PROPCLASS_RECORD_FLAGS_ONLY = 0x0100 };

/* A byte block handed to and from a BlobProp. What BlobProp fetchData returns
 * stays owned by the property. */
typedef struct BlobDesc {
  void* data;
  uint32_t size;
} BlobDesc;

/* What a UniProp holds. */
enum {
  UNIPROP_EMPTY = 0,
  UNIPROP_STRING = 1,
  UNIPROP_INT = 2,
  UNIPROP_INDEX = 3,
  UNIPROP_REAL = 4
};

/* StrTable admission modes. */
enum { STRTAB_ANY = 100, STRTAB_NONEMPTY = 101, STRTAB_UNIQUE = 102 };

/* StrEnumProp modes. ENUM_STRINGCOOKIES: cookies are strings, copied and
 * compared as text. ENUM_AUTOADD: a store into a property without entries
 * adds the stored cookie as its first entry. */
enum { ENUM_STRINGCOOKIES = 0x0002, ENUM_AUTOADD = 0x0100 };

/* The option tables of StrEnumProp addFromArray and addFromOptArray: every
 * option with its display text (132 bytes a row), and a selection of options
 * with their item data (8 bytes a row). */
#define ENUM_ARRAY_TEXT_SIZE 128
typedef struct EnumArrayEntry {
  int32_t cookie;
  char text[ENUM_ARRAY_TEXT_SIZE]; /* zero-terminated */
} EnumArrayEntry;
typedef struct EnumOptEntry {
  int32_t cookie;
  uint32_t itemData;
} EnumOptEntry;

/* BitField: a translation-table entry of all ones marks an option that is
 * not available; a table has one entry for each of the 32 option bits. */
#define BITFIELD_NOT_AVAILABLE 0xFFFFFFFFu
enum { BITFIELD_OPTIONS = 32 };

/* The controls of the bit-field dialog (template 103): the prompt, the check
 * boxes of the first 16 options (one after the other for the available
 * options, those left over hidden), OK and Cancel. */
enum {
  VX_BFDLG_PROMPT = 1008,
  VX_BFDLG_FIRST_CHECK = 1009,
  VX_BFDLG_CHECKS = 16,
  VX_BFDLG_OK = 1025,
  VX_BFDLG_CANCEL = 1026
};

#define VX_PROP_STREAM_MAGIC 0x56585354
#define VX_PROP_STREAM_END "VxStreamEnd"

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
