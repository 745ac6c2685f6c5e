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
