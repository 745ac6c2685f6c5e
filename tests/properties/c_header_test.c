/* The properties header as a C11 caller sees it. */
#include <vexo/properties.h>

int cBlobDescHoldsItsSize(void) {
  char bytes[3] = {1, 2, 3};
  BlobDesc desc = {bytes, sizeof bytes};
  return desc.size == 3 && (PROP_PERSISTENT | PROP_BOOLVALUE) == 9 &&
         VX_PROP_STREAM_MAGIC == 0x56585354 && UNIPROP_REAL == 4;
}

/* The option-table rows and the rectangle and point have their fixed layouts. */
_Static_assert(sizeof(EnumArrayEntry) == 132, "an option row is 132 bytes");
_Static_assert(sizeof(EnumOptEntry) == 8, "a selection row is 8 bytes");
_Static_assert(sizeof(VxRect) == 16 && sizeof(VxPoint) == 8, "RECT and POINT layouts");

int cOptionTablesAndRegions(void) {
  static const EnumArrayEntry options[] = {{10, "Ten"}, {20, "Twenty"}};
  static const EnumOptEntry chosen[] = {{20, 7}};
  VxRect r = {1, 2, 3, 4};
  return options[1].cookie == chosen[0].cookie && r.bottom == 4 &&
         (ENUM_STRINGCOOKIES | ENUM_AUTOADD) == 0x0102 && VX_BFDLG_OK == 1025 &&
         BITFIELD_NOT_AVAILABLE == 0xFFFFFFFFu;
}
