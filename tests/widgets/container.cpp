/*
 * Joins components and window controls through one map, slots, keyed by a number that serves both
 * as the component's control value and as the window's id. A component's event enters at dispatch,
 * is logged, and for the two data events goes on to refresh, which copies the widget's value into
 * the window. A user's action enters at notified and goes through userActed into the widget, whose
 * own event then comes back through dispatch. SetUp must have made the parent window before a
 * widget is added.
 */
#include "widgets/container.h"

#include <vexo/components.h>
#include <vexo/controls.h>
#include <vexo/surface.h>

namespace vexo::test {
namespace {
// dispatch is static and gets no context pointer, so it finds the fixture here; while this is
// null, events are only logged.
WidgetContainer* running = nullptr;  // the container whose dispatch is live

std::string text(VXWORD word) {
  auto* p = reinterpret_cast<const char*>(word);
  return p ? p : "(null)";
}

// Errors land in a local slot that is cleared at once, so reads made while refreshing never
// disturb the error slot a test is checking.
template <class... A>
VXWORD quietly(ObjectRecord* pm, const char* method, A... a) {
  ObjectRecord* ignored = nullptr;
  VXWORD result = vxSendMeth(&ignored, pm, "fireMethod", method, a...);
  clearErrors(ignored);
  return result;
}

VXWORD message(void* control, uint32_t id, VXWORD a = 0, VXWORD b = 0) {
  return vxSendControlMessage(control, id, a, b);
}
}  // namespace

void WidgetContainer::SetUp() {
  LinkingTest::SetUp();
  running = this;
  parent = vxHostCreateWindow(320, 200);
  vxHostSetControlNotifyHandler(&notified, this);
}

void WidgetContainer::TearDown() {
  // The handler holds this fixture as its context, so it is removed before the windows go.
  vxHostSetControlNotifyHandler(nullptr, nullptr);
  for (auto& [control, slot] : slots)
    if (slot.window) vxHostDestroyControl(slot.window);
  vxHostDestroyWindow(parent);
  LinkingTest::TearDown();
  running = nullptr;
}

ObjectRecord* WidgetContainer::component(const char* tmName, const char* fqn, VXWORD control) {
  ObjectRecord* pm = keep(vxNewObject(&error, "PM"));
  vxSendMeth(&error, pm, "storeControl", control);
  vxSendMeth(&error, pm, "registerEventDispatch", &dispatch);
  vxSendMeth(&error, pm, "setTMName", tmName);
  vxSendMeth(&error, pm, "storeFQN", fqn);
  vxSendMeth(&error, pm, "activate");
  // Filled in last: for a new control number, an event raised during "activate" finds no component
  // in the slot, and refresh returns early.
  slots[control].pm = pm;
  return pm;
}

ObjectRecord* WidgetContainer::widget(const char* tmName, const char* fqn, VXWORD control,
                                      int32_t controlKind) {
  // The control number becomes the window id, which is how notified finds the slot again; it must
  // fit in 32 bits.
  slots[control].window =
      vxHostCreateControl(parent, controlKind, static_cast<int32_t>(control), 120, 24);
  slots[control].kind = controlKind;
  return component(tmName, fqn, control);
}

ObjectRecord* WidgetContainer::tmOf(ObjectRecord* pm) {
  return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, pm, "getTM"));
}

ObjectRecord* WidgetContainer::propertyOf(ObjectRecord* pm, const char* name) {
  return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, pm, "findPropertyByName", name));
}

void WidgetContainer::store(ObjectRecord* pm, const char* name, VXWORD value) {
  vxSendMeth(&error, pm, "storeProperty", name, value, 0);
}

VXWORD WidgetContainer::fetch(ObjectRecord* pm, const char* name) {
  return vxSendMeth(&error, pm, "fetchProperty", name);
}

Log WidgetContainer::propNames(ObjectRecord* pm) {
  ObjectRecord* names = propertyOf(pm, "PropName");
  Log listed;
  VXWORD count = vxSendMeth(&error, names, "getCount");
  for (VXWORD i = 0; i < count; ++i)
    listed.push_back(text(vxSendMeth(&error, names, "getIndexedString", i)));
  return listed;
}

int32_t WidgetContainer::dispatch(VXWORD control, int32_t id, ArgList* args) {
  if (id == PM_EVENT_DISPLAY_NAME) return 0;
  std::string line = "event " + std::to_string(control) + " " + std::to_string(id);
  // Error events carry a code as their argument, so control 11 with event 1 logs "event 11 1 " and
  // then the code.
  if (id == PM_EVENT_ERROR || id == PM_EVENT_ERROR_DONE) line += " " + std::to_string(vxArg(args));
  actorLog().push_back(line);
  if (running && (id == WIDGET_EVENT_DATA_CHANGED || id == WIDGET_EVENT_INDEX_CHANGED))
    running->refresh(running->slots[control]);
  return 0;
}

void WidgetContainer::notified(void* context, void*, int32_t id, uint32_t code, void*) {
  auto* container = static_cast<WidgetContainer*>(context);
  container->userActed(container->slots[id], code);
}

// The widget's value into the control, quietly (the control does not tell).
void WidgetContainer::refresh(const Slot& slot) {
  if (!slot.pm || !slot.window) return;
  switch (slot.kind) {
    case VX_CTL_CHECKBOX:
      // A switch that is on can read as -1; the comparison turns that into 1.
      message(slot.window, VX_CM_SETCHECK, quietly(slot.pm, "fetchData") != 0);
      break;
    case VX_CTL_EDIT:
      message(slot.window, VX_CM_SETTEXT, 0, quietly(slot.pm, "fetchAsString"));
      break;
    default: {
      // The list is refilled from empty, so entries do not double, and the selection comes last
      // because its index refers to the new items.
      message(slot.window, VX_CM_RESETCONTENT);
      VXWORD count = quietly(slot.pm, "getCount");
      for (VXWORD i = 0; i < count; ++i)
        message(slot.window, VX_CM_ADDSTRING, 0, quietly(slot.pm, "getIndexedString", i));
      message(slot.window, VX_CM_SETCURSEL, quietly(slot.pm, "getCurIndex"));
    }
  }
}

// The control's value into the widget; a failure goes to the widget's
// error events.
void WidgetContainer::userActed(const Slot& slot, uint32_t code) {
  // A separate slot keeps a refused user action out of the test's own error slot; processError
  // reports it as events instead.
  ObjectRecord* failure = nullptr;
  if (code == VX_CN_CLICKED)
    vxSendMeth(&failure, slot.pm, "fireMethod", "storeData", message(slot.window, VX_CM_GETCHECK));
  else if (code == VX_CN_CHANGE)
    vxSendMeth(&failure, slot.pm, "fireMethod", "storeFromString",
               message(slot.window, VX_CM_GETTEXT));
  else
    vxSendMeth(&failure, slot.pm, "fireMethod", "setCurIndex",
               message(slot.window, VX_CM_GETCURSEL));
  if (failure) vxSendMeth(nullptr, slot.pm, "processError", &failure, PM_NO_DIALOG);
  clearErrors(failure);
}

}  // namespace vexo::test
