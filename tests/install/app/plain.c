/* A C program: the umbrella header and the kernel's exported functions. */
#include <stdio.h>

#include <vexo/vexo.h>

int main(void) {
  vxInitialize();
  printf("plain: %u classes\n", (unsigned)vxGetClassCount());
  vxTerminate();
  return 0;
}
