// Sends through a call site for the site tests: each test runs through the
// library's inline hit (kernel/sites.h) and, with throughExported set,
// through the exported site form alone.
#ifndef VEXO_TESTS_KERNEL_SEND_THROUGH_H
#define VEXO_TESTS_KERNEL_SEND_THROUGH_H

#include <vexo/classdef.h>

#include "kernel/sites.h"

namespace vexo::test {
inline bool throughExported = false;
template <class... A>
VXWORD sendThrough(VxSendSite& site, ObjectRecord** errorSlot, ObjectRecord* object,
                   const char* method, A... a) {
  if (!throughExported) return kernel::sendAtSite(&site, errorSlot, object, method, a...);
  vx::Words<A...> w(a...);
  return vxSendMethSiteNA(&site, errorSlot, object, method, &w.list);
}
template <class... A>
VXWORD sendParentThrough(VxSendSite& site, ObjectRecord** errorSlot, ClassRecord* implClass,
                         ObjectRecord* object, const char* method, A... a) {
  if (!throughExported)
    return kernel::sendParentAtSite(&site, errorSlot, implClass, object, method, a...);
  vx::Words<A...> w(a...);
  return vxSendParentMethSiteNA(&site, errorSlot, implClass, object, method, &w.list);
}
}  // namespace vexo::test

#endif
