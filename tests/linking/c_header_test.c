/* The linking, matchmaking, component and surface headers as a C program
 * uses them. */
#include <vexo/components.h>
#include <vexo/match.h>
#include <vexo/plr.h>
#include <vexo/surface.h>

int linkIdFromC(void) {
  const char* linkId = 0;
  return PLRCreateLINKID(&linkId) == PLR_OK && linkId && linkId[9] == 0;
}

int matchFromC(void) { return MatchInit(0) == 0 && MatchMake(0, 0, 0) == 0; }

int surfaceFromC(void) {
  void* window = vxHostCreateWindow(2, 2);
  int white = vxHostWindowPixel(window, 1, 1) == 0x00FFFFFFu;
  return vxHostDestroyWindow(window) && white && CLASS_VERSION_CHECKED == 2;
}
