/* The controls header as a C program uses it. */
#include <vexo/controls.h>
#include <vexo/surface.h>

int controlsFromC(void) {
  void* parent = vxHostCreateWindow(20, 20);
  void* box = vxHostCreateControl(parent, VX_CTL_CHECKBOX, 1, 10, 10);
  int clicked = vxHostClickControl(box) && vxSendControlMessage(box, VX_CM_GETCHECK, 0, 0) == 1 &&
                vxSendControlMessage(box, VX_CM_GETCOUNT, 0, 0) == VX_CTL_ERROR;
  return vxHostDestroyControl(box) && vxHostDestroyWindow(parent) && clicked;
}
