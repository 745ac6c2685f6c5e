/* The properties header as a C11 caller sees it. */
#include <vexo/properties.h>

int cBlobDescHoldsItsSize(void) {
  char bytes[3] = {1, 2, 3};
  BlobDesc desc = {bytes, sizeof bytes};
  return desc.size == 3 && (PROP_PERSISTENT | PROP_BOOLVALUE) == 9 &&
         VX_PROP_STREAM_MAGIC == 0x56585354 && UNIPROP_REAL == 4;
}
