/*
 * Registers an object class that listens for a component's end. Its objInit keeps the address of a
 * caller's function, and OnTerm later calls through it and appends the answer to the shared actor
 * log.
 */
#include "components/support.h"

#include <vexo/classdef.h>

namespace {
struct WatcherSlice {
  // Borrowed from the caller, so the function must outlive the watcher.
  const std::function<std::string()>* probe;
};
ClassRecord* implTermWatcher = nullptr;
}  // namespace

VX_METHOD(TermWatcher, objInit, WatcherSlice) {
  self->probe = reinterpret_cast<const std::function<std::string()>*>(vxArg(args));
  return 0;
}
VX_METHOD(TermWatcher, OnTerm, WatcherSlice) {
  vexo::test::actorLog().push_back("OnTerm " + (*self->probe)());
  return 0;
}
VX_METHOD_TABLE(termWatcherMethods, {"OnTerm", 0, 0}, {"objInit", 0, 1});
VX_REGISTER(TermWatcher) {
  return vx::registerClass(&implTermWatcher, "TermWatcher", "Object", sizeof(WatcherSlice),
                           &termWatcherMethods, nullptr);
}

namespace vexo::test {

ObjectRecord* newTermWatcher(const std::function<std::string()>* probe) {
  return vxNewObject(nullptr, "TermWatcher", probe);
}

}  // namespace vexo::test
