// Window controls (platform/controls.h): one table of control states beside
// their windows, each found by its window handle. A state owns its text and
// items; a state whose window is gone is released by the next lookup's sweep,
// and every change is told to the host's observer.
#include "platform/controls.h"

#include "platform/windows.h"

namespace vexo::platform {
namespace {

// Pairs in-memory windows with control state and changes that state by two routes. Messages go
// through sendControlMessage to applyMessage and tell only the observer, while the user actions
// (click, type, choose) tell the observer first and then the notify handler, which gets the parent
// and id. Both routes begin with find, which drops the entry if its window has died. A Control
// pointer is good only until its entry is removed, so look it up afresh for each call.
struct Control {
  HWND window;
  HWND parent;
  int32_t id;
  int32_t kind;
  char* text;  // null reads as empty
  int32_t checked;
  char** items;  // exactly `count` owned strings, null when there are none
  int32_t count;
  int32_t selected;  // -1 when none
};

Control** controls = nullptr;  // exactly controlCount entries
uint32_t controlCount = 0;
VxControlNotifyHandler notifyHandler = nullptr;
void* notifyContext = nullptr;
VxControlObserver observer = nullptr;
void* observerContext = nullptr;

void observe(HWND window, int32_t what) {
  if (observer) observer(observerContext, window, what);
}

bool takesText(const Control& c) { return c.kind != VX_CTL_LISTBOX; }
bool isList(const Control& c) { return c.kind == VX_CTL_LISTBOX || c.kind == VX_CTL_COMBOBOX; }

void clearItems(Control& c) {
  for (int32_t i = 0; i < c.count; ++i) memFree(c.items[i]);
  memFree(c.items);
  c.items = nullptr;
  c.count = 0;
  c.selected = -1;
}

void release(Control* c) {
  clearItems(*c);
  memFree(c->text);
  memFree(c);
}

// Takes the entry out of the table and releases it.
void removeAt(uint32_t at) {
  // Told while the entry is still in the table and its state still allocated.
  observe(controls[at]->window, VX_CTL_DESTROYED);
  release(controls[at]);
  // The last entry fills the gap, so order is not kept and a loop must test this index again. The
  // array is not shrunk here, only freed once the last entry has gone.
  controls[at] = controls[--controlCount];
  if (controlCount == 0) {
    memFree(controls);
    controls = nullptr;
  }
}

// Releases the state of controls whose windows were destroyed directly.
void sweep() {
  // The index moves on only past a live entry: with A, B, C and a dead A, C lands at 0 and is
  // tested next.
  for (uint32_t i = 0; i < controlCount;)
    if (IsWindow(controls[i]->window))
      ++i;
    else
      removeAt(i);
}

Control* find(HWND window) {
  if (!window) return nullptr;
  for (uint32_t i = 0; i < controlCount; ++i) {
    if (controls[i]->window != window) continue;
    // Only the entry asked for is checked; other dead ones wait for their own lookup or for the
    // sweep in createControl.
    if (IsWindow(window)) return controls[i];
    removeAt(i);
    return nullptr;
  }
  return nullptr;
}

// The text becomes a copy of `text`; false when out of memory (unchanged).
bool setText(Control& c, const char* text) {
  // Copied before the old text is freed, because `text` may be the control's own, as handed out by
  // VX_CM_GETTEXT.
  char* copy = memStrdup(text ? text : "");
  if (!copy) return false;
  memFree(c.text);
  c.text = copy;
  return true;
}

// Accepts -1 (no selection) up to count - 1: with 3 items, -1 to 2 pass and 3 fails. A combo box
// also takes the item's text, and does so first, so running out of memory leaves the old selection
// in place. Passing -1 leaves its text as it was.
bool select(Control& c, VXWORD index) {
  if (index < -1 || index >= c.count) return false;
  if (c.kind == VX_CTL_COMBOBOX && index >= 0 && !setText(c, c.items[index])) return false;
  c.selected = static_cast<int32_t>(index);
  return true;
}

VXWORD addItem(Control& c, const char* text) {
  char* copy = memStrdup(text ? text : "");
  if (!copy) return VX_CTL_ERROR;
  auto** grown =
      static_cast<char**>(memRealloc(c.items, sizeof(char*) * (static_cast<size_t>(c.count) + 1)));
  // The old array is still valid after a failed memRealloc, so only the new copy is released.
  if (!grown) {
    memFree(copy);
    return VX_CTL_ERROR;
  }
  c.items = grown;
  c.items[c.count] = copy;
  // The old count is the new item's index: the first item gives 0.
  return c.count++;
}

// Last: the handler may end the control.
void notify(const Control& c, uint32_t code) {
  if (notifyHandler) notifyHandler(notifyContext, c.parent, c.id, code, c.window);
}
}  // namespace

HWND createControl(HWND parent, int32_t kind, int32_t id, int32_t width, int32_t height) noexcept {
  if (kind < VX_CTL_CHECKBOX || kind > VX_CTL_COMBOBOX || !IsWindow(parent)) return nullptr;
  // Dead entries go first, so a new window whose handle repeats an old value cannot match a stale
  // entry.
  sweep();
  auto* c = static_cast<Control*>(memAllocZero(sizeof(Control)));
  auto** grown =
      static_cast<Control**>(memRealloc(controls, sizeof(Control*) * (size_t{controlCount} + 1)));
  // Kept even if a later step fails, since memRealloc may have freed the old block; the unchanged
  // count leaves the spare slot unused.
  if (grown) controls = grown;
  // The window is made last, so a failed allocation leaves no window to destroy.
  HWND window = c && grown ? createWindowSurface(width, height) : nullptr;
  if (!window) {
    memFree(c);
    if (controlCount == 0) {
      memFree(controls);
      controls = nullptr;
    }
    return nullptr;
  }
  *c = Control{window, parent, id, kind, nullptr, 0, nullptr, 0, -1};
  controls[controlCount++] = c;
  // Told once the entry is in the table, so the observer can already look the control up.
  observe(window, VX_CTL_CREATED);
  return window;
}

BOOL destroyControl(HWND control) noexcept {
  for (uint32_t i = 0; i < controlCount; ++i) {
    if (controls[i]->window != control) continue;
    // The caller gets DestroyWindow's result, but the state is released whatever that result is.
    BOOL live = DestroyWindow(control);
    removeAt(i);
    return live;
  }
  return 0;
}

int32_t controlKind(HWND control) noexcept {
  const Control* c = find(control);
  return c ? c->kind : 0;
}

namespace {
// A message that does not suit the control's kind breaks out of the switch to VX_CTL_ERROR.
VXWORD applyMessage(Control* c, uint32_t message, VXWORD a, VXWORD b) {
  if (!c) return VX_CTL_ERROR;
  const char* text = reinterpret_cast<const char*>(b);
  switch (message) {
    case VX_CM_SETTEXT:
      if (!takesText(*c)) break;
      return setText(*c, text) ? 1 : 0;
    case VX_CM_GETTEXT:
      if (!takesText(*c)) break;
      // The pointer belongs to the control and lasts until its text is replaced or the control is
      // released.
      return reinterpret_cast<VXWORD>(c->text ? c->text : "");
    case VX_CM_SETCHECK:
      if (c->kind != VX_CTL_CHECKBOX) break;
      c->checked = a ? 1 : 0;
      return 0;
    case VX_CM_GETCHECK:
      if (c->kind != VX_CTL_CHECKBOX) break;
      return c->checked;
    case VX_CM_ADDSTRING:
      if (!isList(*c)) break;
      return addItem(*c, text);
    case VX_CM_RESETCONTENT:
      if (!isList(*c)) break;
      // The text is left alone, so a combo box keeps what it took from an item that is now gone.
      clearItems(*c);
      return 0;
    case VX_CM_GETCOUNT:
      if (!isList(*c)) break;
      return c->count;
    case VX_CM_SETCURSEL:
      if (!isList(*c) || !select(*c, a)) break;
      return a;
    case VX_CM_GETCURSEL:
      if (!isList(*c)) break;
      return c->selected;
    case VX_CM_GETITEMTEXT:
      if (!isList(*c)) break;
      // An index out of range gives 0, a null string, rather than VX_CTL_ERROR. A returned pointer
      // lasts until the items are reset or the control is released.
      return a >= 0 && a < c->count ? reinterpret_cast<VXWORD>(c->items[a]) : 0;
    default:
      break;
  }
  return VX_CTL_ERROR;
}

// Has to list each message that applyMessage lets write to the control, or the observer would miss
// that change.
bool changesState(uint32_t message) {
  return message == VX_CM_SETTEXT || message == VX_CM_SETCHECK || message == VX_CM_ADDSTRING ||
         message == VX_CM_RESETCONTENT || message == VX_CM_SETCURSEL;
}
}  // namespace

VXWORD sendControlMessage(HWND control, uint32_t message, VXWORD a, VXWORD b) noexcept {
  Control* c = find(control);
  VXWORD result = applyMessage(c, message, a, b);
  if (result != VX_CTL_ERROR && changesState(message)) observe(control, VX_CTL_CHANGED);
  return result;
}

HWND controlParent(HWND control) noexcept {
  const Control* c = find(control);
  return c ? c->parent : nullptr;
}

int32_t controlId(HWND control) noexcept {
  const Control* c = find(control);
  return c ? c->id : 0;
}

void setControlObserver(VxControlObserver handler, void* context) noexcept {
  observer = handler;
  // Without a handler the context is dropped too, so no stale pointer is kept.
  observerContext = handler ? context : nullptr;
}

BOOL clickControl(HWND control) noexcept {
  Control* c = find(control);
  if (!c || c->kind != VX_CTL_CHECKBOX) return 0;
  c->checked = !c->checked;
  // The observer runs before notify reads the control, so it must not destroy it.
  observe(c->window, VX_CTL_CHANGED);
  notify(*c, VX_CN_CLICKED);
  return 1;
}

BOOL typeIntoControl(HWND control, const char* text) noexcept {
  Control* c = find(control);
  // Typing replaces the whole text rather than adding to it, and null text makes it empty.
  if (!c || (c->kind != VX_CTL_EDIT && c->kind != VX_CTL_COMBOBOX) || !setText(*c, text)) return 0;
  observe(c->window, VX_CTL_CHANGED);
  notify(*c, VX_CN_CHANGE);
  return 1;
}

BOOL chooseControlItem(HWND control, int32_t index) noexcept {
  Control* c = find(control);
  // The user cannot clear a selection: -1, which VX_CM_SETCURSEL lets through, is refused here.
  if (!c || !isList(*c) || index < 0 || !select(*c, index)) return 0;
  observe(c->window, VX_CTL_CHANGED);
  notify(*c, VX_CN_SELCHANGE);
  return 1;
}

void setControlNotifyHandler(VxControlNotifyHandler handler, void* context) noexcept {
  notifyHandler = handler;
  notifyContext = context;
}

}  // namespace vexo::platform

namespace pf = vexo::platform;

VX_API void vxHostSetControlNotifyHandler(VxControlNotifyHandler handler, void* context) noexcept {
  pf::setControlNotifyHandler(handler, context);
}
VX_API void* vxHostCreateControl(void* parent, int32_t kind, int32_t id, int32_t width,
                                 int32_t height) noexcept {
  return pf::createControl(parent, kind, id, width, height);
}
VX_API int vxHostDestroyControl(void* control) noexcept { return pf::destroyControl(control); }
// The cast only fits the handle to the parameter type. Even this query goes through find, so it
// can release a dead control's state and tell the observer.
VX_API int32_t vxHostControlKind(const void* control) noexcept {
  return pf::controlKind(const_cast<void*>(control));
}
VX_API VXWORD vxSendControlMessage(void* control, uint32_t message, VXWORD a, VXWORD b) noexcept {
  return pf::sendControlMessage(control, message, a, b);
}
VX_API int vxHostClickControl(void* control) noexcept { return pf::clickControl(control); }
VX_API int vxHostTypeIntoControl(void* control, const char* text) noexcept {
  return pf::typeIntoControl(control, text);
}
VX_API int vxHostChooseControlItem(void* control, int32_t index) noexcept {
  return pf::chooseControlItem(control, index);
}
VX_API void* vxHostControlParent(const void* control) noexcept {
  return pf::controlParent(const_cast<void*>(control));
}
VX_API int32_t vxHostControlId(const void* control) noexcept {
  return pf::controlId(const_cast<void*>(control));
}
VX_API void vxHostSetControlObserver(VxControlObserver observer, void* context) noexcept {
  pf::setControlObserver(observer, context);
}
