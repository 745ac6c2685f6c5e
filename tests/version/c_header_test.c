/* The version and class location headers as a C program uses them: the
 * layout static_asserts hold in C too. */
#include <vexo/classlocation.h>
#include <vexo/version.h>

int versionReportSizeInC(void) { return (int)(sizeof(VxVersionReport) + sizeof(VxVersionFile)); }

int classLocationFromC(void) {
  char library[VX_CLASSLOC_FILE_SIZE];
  return VexoClassLocationGet4("TiffDocTO", library, VX_CLASSLOC_FILE_SIZE - 1);
}
