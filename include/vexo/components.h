/* Components: the component base class (Baron), technology modules (TM) and
 * personality modules (PM) with the container protocol, and protocol
 * matchmaking (vexo/match.h). */
#ifndef VEXO_COMPONENTS_H
#define VEXO_COMPONENTS_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bit of a component class's ClassRecord flags: the version check of the
 * class has been started (by the first object of the class). */
enum { CLASS_VERSION_CHECKED = 0x0002 };

/* The container's event procedure: its control value, the event id and the
 * event's further arguments. */
typedef int32_t (*EventDispatchProc)(VXWORD control, int32_t eventId, ArgList* args);

/* Events a personality module fires itself. */
enum {
  PM_EVENT_ERROR = 1,       /* code, description, status code, source, help file,
                               help context, int16_t* cancel-display value */
  PM_EVENT_ERROR_DONE = 2,  /* code, description, status code, source, help file,
                               help context */
  PM_EVENT_DISPLAY_NAME = 3 /* char[80] for the display name */
};

/* Events a widget fires through its technology module, without further
 * arguments. */
enum {
  WIDGET_EVENT_DATA_CHANGED = 1100, /* the bound property's value (or list) changed */
  WIDGET_EVENT_INDEX_CHANGED = 1101 /* the bound list's current index changed */
};

/* processError flags. */
enum { PM_NO_ERROR_EVENT = 1, PM_NO_DIALOG = 2, PM_NO_DONE_EVENT = 4, PM_KEEP_ERROR = 8 };

/* The status code of an error event: the error's code with these bits. */
#define PM_STATUS_BITS 0x80040000u

#ifdef __cplusplus
}
#endif

#endif
