/* Window controls as in-memory child windows, for hosts without a display: a
 * check box, an edit field, a list box and a combo box (an edit field over a
 * list). Each control is a window of its own (see vexo/surface.h) with a
 * parent window and an id. A program sets and reads it by messages; a host
 * shows it with a toolkit of its choice, and acts as the user with the
 * vxHost...Control functions, which tell the parent through the host's
 * notification handler.
 *
 * Messages change a control quietly: only what a user does notifies, so a
 * container that mirrors a value into a control never hears its own echo. */
#ifndef VEXO_CONTROLS_H
#define VEXO_CONTROLS_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of control. */
enum { VX_CTL_CHECKBOX = 1, VX_CTL_EDIT = 2, VX_CTL_LISTBOX = 3, VX_CTL_COMBOBOX = 4 };

/* Messages, with their arguments (a, b) and results. A message that the
 * control's kind does not take, or sent to a handle that is no live control,
 * answers VX_CTL_ERROR. Texts are copied in; texts handed out stay the
 * control's, valid until the control changes them or ends. */
enum {
  VX_CM_SETTEXT = 1,  /* b: text (null: empty) -> 1, 0 out of memory. Not list boxes */
  VX_CM_GETTEXT,      /* -> the text (never null). Not list boxes */
  VX_CM_SETCHECK,     /* a: 0 or non-zero -> 0. Check boxes */
  VX_CM_GETCHECK,     /* -> 0 or 1. Check boxes */
  VX_CM_ADDSTRING,    /* b: text (null: empty) -> the new item's index. Lists */
  VX_CM_RESETCONTENT, /* removes every item and the selection -> 0. Lists */
  VX_CM_GETCOUNT,     /* -> the number of items. Lists */
  VX_CM_SETCURSEL,    /* a: an item's index, or -1 for none -> a; an index outside
                         the items -> VX_CTL_ERROR, nothing changed. A combo box
                         shows the item's text. Lists */
  VX_CM_GETCURSEL,    /* -> the selected index, or -1. Lists */
  VX_CM_GETITEMTEXT   /* a: index -> the item's text, or 0 outside the items. Lists */
};
enum { VX_CTL_ERROR = -1 };

/* Notifications the parent receives when the user acts. */
enum {
  VX_CN_CLICKED = 1,  /* a check box was clicked (its check has flipped) */
  VX_CN_CHANGE = 2,   /* the text of an edit field or combo box was typed */
  VX_CN_SELCHANGE = 3 /* an item of a list was chosen */
};

typedef void (*VxControlNotifyHandler)(void* context, void* parent, int32_t id, uint32_t code,
                                       void* control);
/* One handler for every parent (null: notifications go nowhere). */
VX_API void vxHostSetControlNotifyHandler(VxControlNotifyHandler handler,
                                          void* context) VX_NOEXCEPT;

/* A control of that kind and client size in a live parent window, or null
 * (a kind we do not know, a parent that is no live window, a size the
 * surfaces refuse, or out of memory). Check boxes start unchecked, texts
 * empty, lists without items or selection. */
VX_API void* vxHostCreateControl(void* parent, int32_t kind, int32_t id, int32_t width,
                                 int32_t height) VX_NOEXCEPT;
/* Ends the control and its window; 1 when it was a live control. */
VX_API int vxHostDestroyControl(void* control) VX_NOEXCEPT;
/* The control's kind, or 0 for a handle that is no live control. */
VX_API int32_t vxHostControlKind(const void* control) VX_NOEXCEPT;
VX_API VXWORD vxSendControlMessage(void* control, uint32_t message, VXWORD a, VXWORD b) VX_NOEXCEPT;

/* The parent window and the id of a live control (null and 0 otherwise). */
VX_API void* vxHostControlParent(const void* control) VX_NOEXCEPT;
VX_API int32_t vxHostControlId(const void* control) VX_NOEXCEPT;

/* Tells a host that shows controls when one is created, when its state
 * (text, check, items, selection) changes by a message or a user's action,
 * and when it ends, so that it keeps a widget of its own in step. The
 * observer reads the control by messages; it must not create or destroy
 * controls. One observer (null: none). */
enum { VX_CTL_CREATED = 1, VX_CTL_CHANGED = 2, VX_CTL_DESTROYED = 3 };
typedef void (*VxControlObserver)(void* context, void* control, int32_t what);
VX_API void vxHostSetControlObserver(VxControlObserver observer, void* context) VX_NOEXCEPT;

/* What a user does. Each answers 1 and notifies the parent, or 0 when the
 * control cannot take the action (and nothing changed). */
/* Check boxes: flips the check, then VX_CN_CLICKED. */
VX_API int vxHostClickControl(void* control) VX_NOEXCEPT;
/* Edit fields and combo boxes: the text becomes `text`, then VX_CN_CHANGE. */
VX_API int vxHostTypeIntoControl(void* control, const char* text) VX_NOEXCEPT;
/* Lists: the item at `index` becomes the selection (a combo box shows its
 * text), then VX_CN_SELCHANGE. */
VX_API int vxHostChooseControlItem(void* control, int32_t index) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
