/*
 * Implements the Probe class that newProbe creates, and the single log its methods share with the
 * tests. objInit fills the slice that the other methods answer from, while poke and objTerm append
 * to the log.
 */
#include "collections/probe.h"

#include <cstdio>

#include <vexo/classdef.h>

namespace vexo::test {
ProbeLog& probeLog() {
  static ProbeLog log;
  return log;
}
ObjectRecord* newProbe(int16_t priority, int32_t id) {
  return vxNewObject(nullptr, "Probe", priority, id);
}
}  // namespace vexo::test

namespace {
struct ProbeSlice {
  int16_t priority;
  int32_t id;
};

ClassRecord* implProbe = nullptr;
}  // namespace

VX_METHOD(Probe, objInit, ProbeSlice) {
  // Each vxArg takes the next argument, so these reads must keep the order in which newProbe
  // passes them.
  self->priority = static_cast<int16_t>(vxArg(args));
  self->id = static_cast<int32_t>(vxArg(args));
  return 0;
}

VX_METHOD(Probe, objTerm, ProbeSlice) {
  // The id is logged before the parent's objTerm runs, while the slice is still this object's own.
  vexo::test::probeLog().deleted.push_back(self->id);
  return vxSendParentMeth(errorSlot, implProbe, object, "objTerm");
}

VX_METHOD(Probe, getPriority, ProbeSlice) { return self->priority; }
VX_METHOD(Probe, rank, ProbeSlice) { return self->priority; }

VX_METHOD(Probe, print, ProbeSlice) {
  std::printf("probe%d", static_cast<int>(self->id));
  return 0;
}

VX_METHOD(Probe, poke, ProbeSlice) {
  vexo::test::Poke poke{self->id, {}};
  while (vxArgsLeft(args)) poke.words.push_back(vxArg(args));
  vexo::test::probeLog().pokes.push_back(poke);
  return poke.words.empty() ? 0 : poke.words[0];
}

VX_METHOD(Probe, leave, ProbeSlice) {
  auto* collection = reinterpret_cast<ObjectRecord*>(vxArg(args));
  // The probe asks for its own removal while its method is still running, which exercises a
  // collection that changes during a call.
  return vxSendMeth(errorSlot, collection, "deleteObject", object);
}

VX_METHOD_TABLE(probeMethods, {"getPriority", 0, 0}, {"leave", 0, 1}, {"objInit", 0, 2},
                {"objTerm", 0, 0}, {"poke", 0, 1}, {"print", 0, 0}, {"rank", 0, 0});

VX_REGISTER(Probe) {
  return vx::registerClass(&implProbe, "Probe", "Object", sizeof(ProbeSlice), &probeMethods,
                           nullptr);
}
