// A desktop program that hosts components: a display of a TIFF page, a
// check box bound to the display's "Invert" and a list bound to its
// "Rotation", in one window on the desktop. The container keeps each
// control in step with its widget (on the widget's events 1100 and 1101)
// and hands what the user does to the widget; every change of the two
// properties is printed.
//
// usage: desktop_host PROTOCOLS.INI FILE.TIF [SECONDS]
//   runs until the window is closed, or SECONDS have passed.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <vexo/classdef.h>
#include <vexo/vexo.h>

namespace {

constexpr VXWORD kDisplay = 1, kDocument = 2, kCheck = 3, kList = 4;
constexpr int32_t kWidth = 300, kHeight = 220;

struct Host {
  ObjectRecord* error = nullptr;
  ObjectRecord* components[5] = {};
  void* window = nullptr;
  void* controls[5] = {};
};
Host host;

VXWORD send(VXWORD which, const char* method, VXWORD a = 0) {
  return vxSendMeth(&host.error, host.components[which], "fireMethod", method, a);
}
VXWORD message(VXWORD which, uint32_t id, VXWORD a = 0, VXWORD b = 0) {
  return vxSendControlMessage(host.controls[which], id, a, b);
}

// The display's two properties, as the controls show them.
void printProperties() {
  auto* rotation = reinterpret_cast<const char*>(
      message(kList, VX_CM_GETITEMTEXT, message(kList, VX_CM_GETCURSEL)));
  std::printf("Invert %d, Rotation %s\n",
              vxSendMeth(&host.error, host.components[kDisplay], "fetchProperty", "Invert") ? 1 : 0,
              rotation ? rotation : "?");
  std::fflush(stdout);
  vx::discardErrors(host.error);
}

// The widget's value into its control, quietly.
void refresh(VXWORD which) {
  if (which == kCheck) {
    message(kCheck, VX_CM_SETCHECK, send(kCheck, "fetchData") != 0);
  } else if (which == kList) {
    message(kList, VX_CM_RESETCONTENT);
    for (VXWORD i = 0, count = send(kList, "getCount"); i < count; ++i)
      message(kList, VX_CM_ADDSTRING, 0, send(kList, "getIndexedString", i));
    message(kList, VX_CM_SETCURSEL, send(kList, "getCurIndex"));
  }
  vx::discardErrors(host.error);
}

int32_t onEvent(VXWORD control, int32_t id, ArgList*) noexcept {
  if (id == WIDGET_EVENT_DATA_CHANGED || id == WIDGET_EVENT_INDEX_CHANGED) refresh(control);
  return 0;
}

// What the user did to a control, into its widget.
void onUser(void*, void*, int32_t id, uint32_t code, void*) noexcept {
  if (id == kCheck && code == VX_CN_CLICKED)
    send(kCheck, "storeData", message(kCheck, VX_CM_GETCHECK) ? -1 : 0);
  if (id == kList && code == VX_CN_SELCHANGE)
    send(kList, "setCurIndex", message(kList, VX_CM_GETCURSEL));
  vx::discardErrors(host.error);
  printProperties();
}

void paint(void*, void* window) noexcept {
  VxRect all{0, 0, kWidth, kHeight};
  void* dc = vxHostGetDC(window);
  vxSendMeth(&host.error, host.components[kDisplay], "paint", window, dc, &all);
  vxHostReleaseDC(window, dc);
  vx::discardErrors(host.error);
}

ObjectRecord* component(VXWORD which, ObjectRecord* pm, const char* fqn) {
  if (!pm) return nullptr;
  vxSendMeth(&host.error, pm, "storeControl", which);
  vxSendMeth(&host.error, pm, "registerEventDispatch", &onEvent);
  vxSendMeth(&host.error, pm, "storeFQN", fqn);
  vxSendMeth(&host.error, pm, "activate");
  host.components[which] = pm;
  return pm;
}

// A widget bound to a property of the display, with its control.
bool widget(VXWORD which, const char* tm, int32_t kind, int32_t height, const char* property) {
  host.controls[which] =
      vxHostCreateControl(host.window, kind, static_cast<int32_t>(which), 160, height);
  ObjectRecord* pm = vxNewObject(&host.error, "PM");
  vxSendMeth(&host.error, pm, "setTMName", tm);
  if (!host.controls[which] || !component(which, pm, tm)) return false;
  vxSendMeth(&host.error, pm, "storeProperty", "WidgetSource", "desktop-host-display",
             UNIPROP_STRING);
  vxSendMeth(&host.error, pm, "storeProperty", "PropName", property, UNIPROP_STRING);
  return true;
}

bool open(const char* protocols, const char* file) {
  const char* documentFQN = nullptr;
  if (MatchInit(protocols) != 1 || PLRCreateLINKID(&documentFQN) != PLR_OK) return false;
  component(kDocument, MatchMake(&host.error, "VexoImageFile", nullptr), documentFQN);
  ObjectRecord* display = component(kDisplay, MatchMake(&host.error, "VexoImageDisplay", nullptr),
                                    "desktop-host-display");
  if (!host.components[kDocument] || !display) return false;
  vxSendMeth(&host.error, display, "storeProperty", "ImageDataSource", documentFQN, UNIPROP_STRING);
  send(kDocument, "loadFile", reinterpret_cast<VXWORD>(file));
  vxSendMeth(&host.error, display, "setHWND", host.window);
  return widget(kCheck, "WidgetBool", VX_CTL_CHECKBOX, 24, "Invert") &&
         widget(kList, "WidgetList", VX_CTL_LISTBOX, 110, "Rotation");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: desktop_host PROTOCOLS.INI FILE.TIF [SECONDS]\n");
    return 2;
  }
  if (!vxHostUseDesktop()) return 1;
  vxInitialize();
  host.window = vxHostCreateWindow(kWidth, kHeight);
  vxHostSetControlNotifyHandler(&onUser, nullptr);
  int status = 1;
  if (open(argv[1], argv[2]) && vxHostShowWindow(host.window, "desktop host", &paint, nullptr)) {
    printProperties();
    auto end = std::chrono::steady_clock::now() +
               std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 3600);
    while (vxHostRunDesktop(50) > 0 && std::chrono::steady_clock::now() < end) {
    }
    status = 0;
  } else {
    std::fprintf(stderr, "desktop_host: the components cannot be made\n");
  }
  vxHostSetControlNotifyHandler(nullptr, nullptr);
  for (ObjectRecord*& pm : host.components) vxDelObject(nullptr, pm);
  for (void* control : host.controls) vxHostDestroyControl(control);
  vxHostDestroyWindow(host.window);
  vx::discardErrors(host.error);
  vxTerminate();
  return status;
}
