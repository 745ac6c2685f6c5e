// Link: a consumer's connection to a provider, a forwarding property in the
// consumer's property collection. Linked, it forwards whatever it does not
// implement itself to the provider's linked object; it links when its source
// is set and, failing that, at the first send; it unlinks when the linked
// object ends (its OnTerm).
//
// Invariant: `linked` is 1 exactly while the forwarding target is set and
// the link is subscribed to the target's OnTerm.
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/plr.h>
#include <vexo/properties.h>

#include "kernel/sites.h"
#include "linking/report.h"
#include "platform/platform.h"

namespace {
using vexo::linking::isEmpty;
using vexo::linking::objectArg;
using vexo::linking::textArg;
using vexo::platform::memFree;
using vexo::platform::memStrdup;

struct LinkSlice {
  char* sinkFQN;
  char* sourceFQN;
  char* serviceName;
  int32_t linked;
};

ClassRecord* implLink = nullptr;

using vx::raise;

// Asked by every method a link forwards.
ObjectRecord* targetOf(ObjectRecord** errorSlot, ObjectRecord* link) {
  return reinterpret_cast<ObjectRecord*>(VX_SEND_HERE(errorSlot, link, "getForward"));
}

ObjectRecord* ownerOf(ObjectRecord** errorSlot, ObjectRecord* link) {
  return reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, link, "getOwner"));
}

// Replaces a held string by a copy of `text`; false when out of memory.
bool keepCopy(char*& held, const char* text) {
  char* copy = memStrdup(text);
  if (!copy) return false;
  memFree(held);
  held = copy;
  return true;
}

// Hands the send on to the linked object, linking first when needed.
VXWORD forward(ObjectRecord** errorSlot, ObjectRecord* link, const char* method, ArgList* args) {
  ArgList whole = vxArgRest(args);
  return vxSendMeth(errorSlot, link, "MethodNotFound", method, &whole);
}
}  // namespace

VX_METHOD(Link, objInit, LinkSlice) {
  const char* serviceName = textArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implLink, object, "objInit", &rest);
  *self = LinkSlice{};
  if (!isEmpty(serviceName) && !(self->serviceName = memStrdup(serviceName)))
    raise(errorSlot, object, implLink, VX_MSG_OUT_OF_MEMORY);
  return 0;
}

VX_METHOD(Link, objTerm, LinkSlice) {
  vxSendMeth(errorSlot, object, "unLink");
  memFree(self->sinkFQN);
  memFree(self->sourceFQN);
  memFree(self->serviceName);
  *self = LinkSlice{};
  return vxSendParentMeth(errorSlot, implLink, object, "objTerm");
}

// Neither unlinks nor links.
VX_METHOD(Link, setSinkFQN, LinkSlice) {
  const char* fqn = textArg(args);
  if (!fqn || (self->sinkFQN && std::strcmp(fqn, self->sinkFQN) == 0)) return 0;
  if (!keepCopy(self->sinkFQN, fqn)) {
    raise(errorSlot, object, implLink, VX_MSG_OUT_OF_MEMORY);
    return -1;
  }
  return 0;
}

VX_METHOD(Link, setSourceFQN, LinkSlice) {
  const char* fqn = textArg(args);
  if (!fqn) return 0;
  char* copy = *fqn ? memStrdup(fqn) : nullptr;  // before unLink: fqn may be ours
  vxSendMeth(errorSlot, object, "unLink");
  memFree(self->sourceFQN);
  self->sourceFQN = copy;
  if (!*fqn) return 0;
  if (!copy) {
    raise(errorSlot, object, implLink, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  return vxSendMeth(errorSlot, object, "makeLink");
}

VX_METHOD(Link, makeLink, LinkSlice) {
  ObjectRecord* owner = ownerOf(errorSlot, object);
  auto* ownerName =
      owner ? reinterpret_cast<const char*>(vxSendMeth(errorSlot, owner, "getName")) : nullptr;
  auto* name = reinterpret_cast<const char*>(vxSendMeth(errorSlot, object, "getName"));
  if (isEmpty(self->sinkFQN)) return 0;  // the component has no FQN yet: wait
  if (isEmpty(self->sourceFQN)) {
    raise(errorSlot, object, implLink, VX_MSG_LINK_SOURCE_FQN_NOT_SET, name, ownerName);
    return 0;
  }
  if (isEmpty(self->serviceName)) {
    raise(errorSlot, object, implLink, VX_MSG_LINK_SERVICE_NAME_NOT_SET, name, ownerName);
    return 0;
  }
  ObjectRecord* linkedObject = nullptr;
  if (PLREstablishLink(self->sinkFQN, object, self->serviceName, 0, 0, self->sourceFQN,
                       &linkedObject) != PLR_OK ||
      !linkedObject)
    return 1;
  if (ObjectRecord* previous = targetOf(errorSlot, object))
    vxDeleteNotification(errorSlot, previous, "OnTerm", object, "OnTerminate");
  // Without the subscription the link would outlive its source unawares.
  if (vxAddNotification(errorSlot, linkedObject, "OnTerm", object, "OnTerminate", 0) < 0) {
    PLRUnestablishLink(self->sinkFQN, self->serviceName, self->sourceFQN);
    vxSendMeth(errorSlot, object, "setForward", nullptr);
    self->linked = 0;
    return 1;
  }
  self->linked = 1;
  vxSendMeth(errorSlot, object, "setForward", linkedObject);
  if (owner) vxSendMeth(errorSlot, owner, "OnLinked", object);
  return 0;
}

VX_METHOD(Link, unLink, LinkSlice) {
  if (self->linked != 1) return 0;
  if (ObjectRecord* owner = ownerOf(errorSlot, object))
    vxSendMeth(errorSlot, owner, "OnUnlinked", object);
  if (ObjectRecord* target = targetOf(errorSlot, object)) {
    vxDeleteNotification(errorSlot, target, "OnTerm", object, "OnTerminate");
    PLRUnestablishLink(self->sinkFQN, self->serviceName, self->sourceFQN);
    vxSendMeth(errorSlot, object, "setForward", nullptr);
  }
  self->linked = 0;
  return 0;
}

VX_METHOD(Link, requiredLinkAvailable, LinkSlice) {
  const char* fqn = textArg(args);
  if (fqn && self->sourceFQN && std::strcmp(fqn, self->sourceFQN) == 0)
    vxSendMeth(errorSlot, object, "makeLink");
  return 0;
}

VX_METHOD(Link, OnTerminate, LinkSlice) {
  vxSendMeth(errorSlot, object, "unLink");
  return 0;
}

VX_METHOD(Link, isLinked, LinkSlice) { return self->linked; }
VX_METHOD(Link, getSinkFQN, LinkSlice) { return reinterpret_cast<VXWORD>(self->sinkFQN); }
VX_METHOD(Link, getSourceFQN, LinkSlice) { return reinterpret_cast<VXWORD>(self->sourceFQN); }
VX_METHOD(Link, getServiceName, LinkSlice) { return reinterpret_cast<VXWORD>(self->serviceName); }
VX_METHOD(Link, getLinkedObject, LinkSlice) {
  return reinterpret_cast<VXWORD>(targetOf(errorSlot, object));
}

VX_METHOD(Link, MethodNotFound, LinkSlice) {
  ArgList received = vxArgRest(args);
  if (!self->linked) vxSendMeth(errorSlot, object, "makeLink");
  return vxSendParentMethNA(errorSlot, implLink, object, "MethodNotFound", &received);
}

// A link reports the methods of its source, not its own.
VX_METHOD(Link, respondsTo, LinkSlice) {
  VXWORD method = vxArg(args);
  if (ObjectRecord* target = targetOf(errorSlot, object))
    return vxSendMeth(errorSlot, target, "respondsTo", method);
  raise(errorSlot, object, implLink, VX_MSG_REQUIRED_LINK_MISSING);
  return -1;
}

VX_METHOD(Link, addNotification, LinkSlice) {
  return forward(errorSlot, object, "addNotification", args);
}
VX_METHOD(Link, addObjectNotification, LinkSlice) {
  return forward(errorSlot, object, "addObjectNotification", args);
}
VX_METHOD(Link, deleteNotification, LinkSlice) {
  return forward(errorSlot, object, "deleteNotification", args);
}
VX_METHOD(Link, deleteObjectNotification, LinkSlice) {
  return forward(errorSlot, object, "deleteObjectNotification", args);
}

VX_METHOD_TABLE(linkMethods, {"MethodNotFound", 0, 2}, {"OnTerminate", 0, 0},
                {"addNotification", 0, 4}, {"addObjectNotification", 0, 4},
                {"deleteNotification", 0, 4}, {"deleteObjectNotification", 0, 4},
                {"getLinkedObject", 0, 0}, {"getServiceName", 0, 0}, {"getSinkFQN", 0, 0},
                {"getSourceFQN", 0, 0}, {"isLinked", 0, 0}, {"makeLink", 0, 0}, {"objInit", 0, 1},
                {"objTerm", 0, 0}, {"requiredLinkAvailable", 0, 1}, {"respondsTo", 0, 1},
                {"setSinkFQN", 0, 1}, {"setSourceFQN", 0, 1}, {"unLink", 0, 0});

// The fields are references and heap strings, which no stream restores: the
// stream record is the flags word alone.
VX_REGISTER(Link) {
  ClassRecord* cls =
      vx::registerClass(&implLink, "Link", "PropForw", sizeof(LinkSlice), &linkMethods, nullptr);
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
