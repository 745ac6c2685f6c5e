/* A library without resources of its own that links the kernel, which has
 * some: lookups in it must not find the kernel's. */
#include <vexo/kernel.h>
VX_API VXMODULE noresKernel(void) { return vxGetVEXOInstance(); }
