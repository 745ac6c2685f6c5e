/* The variadic forms as a C program writes them. */
#include <vexo/kernel.h>

int cApiRoundTrip(void) {
  ObjectRecord* error = 0;
  ObjectRecord* counter = vxNewObject(&error, "Counter", 40);
  if (!counter) return -1;
  VXWORD sum = vxSendMeth(&error, counter, "add", 2);
  VXWORD got = vxSendMeth(&error, counter, "get");
  VXWORD isA = vxSendMeth(&error, counter, "isA", "Object");
  vxFireNotification(&error, counter, "OnNothing", 1, "two", counter);
  VXWORD deleted = vxDelObject(&error, counter);
  return (sum == 42 && got == 42 && isA == -1 && deleted == -1 && !error) ? 1 : 0;
}

/* The case-folding helpers compile and work from C. */
#include <vexo/ascii.h>

int cAsciiNoCase(void) {
  return vxAsciiCompareNoCase("VEXO32.dll", "vexo32.DLL") == 0 && vxAsciiLower('Q') == 'q' &&
         vxAsciiCompareNoCaseN("PageOne", "pagetwo", 4) == 0;
}

/* A name in a buffer, as a C program sends and fires it: the first name
 * three times, then the second. Each expansion reads what the buffer holds
 * at every call. */
#include <string.h>

static const int kOrder[4] = {0, 0, 0, 1};

void cSendThroughBuffer(ObjectRecord* counter, VXWORD results[4]) {
  static const char* const names[] = {"add", "get"};
  char method[8];
  for (int i = 0; i < 4; ++i) {
    strcpy(method, names[kOrder[i]]);
    results[i] = vxSendMeth(0, counter, method, 1);
  }
}

void cFireThroughBuffer(ObjectRecord* notifier) {
  static const char* const events[] = {"OnEvent", "OnOther"};
  char event[8];
  for (int i = 0; i < 4; ++i) {
    strcpy(event, events[kOrder[i]]);
    vxFireNotification(0, notifier, event);
  }
}
