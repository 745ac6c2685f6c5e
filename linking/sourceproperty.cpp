// SourceProperty: a consumer's choice of provider for one service, an
// enumeration whose values are the service's providers ("<None>" first).
// Storing a provider's LINKID registers the owner as a sink for it and points
// the property's Link there.
//
// The enumeration cache is a StrTable of unique strings: row 0 is "<None>",
// each further row a provider's LINKID, in the registry's order, with a
// private copy of the provider's display name as its key. The cache listens
// to the registry's notifications for the service and is rebuilt on the
// next use after any of them.
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/plr.h>
#include <vexo/properties.h>

#include "linking/report.h"
#include "platform/platform.h"

namespace {
using vexo::linking::discardErrors;
using vexo::linking::isEmpty;
using vexo::linking::textArg;
using vexo::platform::memAllocZero;
using vexo::platform::memFree;
using vexo::platform::memStrdup;

constexpr char kNone[] = "<None>";

struct SourcePropertySlice {
  char* serviceName;
  char* linkPropertyName;
  ObjectRecord* link;
  char* sinkFQN;
  char* value;
  ObjectRecord* enumCache;
  int32_t cacheStale;
};

ClassRecord* implSourceProperty = nullptr;

using vx::raise;

template <class... A>
VXWORD sendCache(ObjectRecord** errorSlot, const SourcePropertySlice* self, const char* method,
                 A... a) {
  return self->enumCache ? vxSendMeth(errorSlot, self->enumCache, method, a...) : 0;
}

const char* textOf(VXWORD word) { return reinterpret_cast<const char*>(word); }

ObjectRecord* ownerOf(ObjectRecord** errorSlot, ObjectRecord* property) {
  return reinterpret_cast<ObjectRecord*>(vxSendMeth(errorSlot, property, "getOwner"));
}

void ensureLink(ObjectRecord** errorSlot, ObjectRecord* object, const SourcePropertySlice* self) {
  if (!self->link) vxSendMeth(errorSlot, object, "createLinkObject");
}

// Adds a row whose key is a private copy of `shown`; the copy goes again
// when the table refuses the row (a second provider of the same LINKID).
void addRow(ObjectRecord* cache, const char* linkId, const char* shown) {
  char* key = memStrdup(shown ? shown : "");
  ObjectRecord* refused = nullptr;
  if (!key || vxSendMeth(&refused, cache, "addKey", linkId, key) < 0) memFree(key);
  discardErrors(refused);
}

// The provider LINKIDs of the service, copied: telling display names may
// call back into the registry, which rebuilds its own list.
struct LinkIds {
  char** items = nullptr;
  int16_t count = 0;
  LinkIds() = default;
  LinkIds(const LinkIds&) = delete;
  LinkIds& operator=(const LinkIds&) = delete;
  ~LinkIds() {
    for (int16_t i = 0; i < count; ++i) memFree(items[i]);
    memFree(items);
  }
  void fill(const char* serviceName) {
    int16_t found = 0;
    char** list = nullptr;
    if (PLRGetServiceProviderFQNs(serviceName, &found, &list) != PLR_OK || found <= 0) return;
    items = static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<size_t>(found)));
    if (!items) return;
    count = found;
    for (int16_t i = 0; i < count; ++i) items[i] = list[i] ? memStrdup(list[i]) : nullptr;
  }
};

void rebuildCache(ObjectRecord** errorSlot, ObjectRecord* object, SourcePropertySlice* self) {
  vxSendMeth(errorSlot, object, "clearEnumCache");
  addRow(self->enumCache, kNone, kNone);
  LinkIds linkIds;
  linkIds.fill(self->serviceName);
  for (int16_t i = 0; i < linkIds.count; ++i) {
    if (!linkIds.items[i] || !self->enumCache) continue;
    const char* shown = nullptr;
    PLRGetDisplayNameFromLINKID(self->serviceName, linkIds.items[i], &shown);
    addRow(self->enumCache, linkIds.items[i], shown);
  }
  self->cacheStale = 0;
}
}  // namespace

VX_METHOD(SourceProperty, objInit, SourcePropertySlice) {
  const char* linkPropertyName = textArg(args);
  const char* serviceName = textArg(args);
  ArgList rest = vxArgRest(args);
  vxSendParentMethNA(errorSlot, implSourceProperty, object, "objInit", &rest);
  *self = SourcePropertySlice{};
  self->serviceName = serviceName ? memStrdup(serviceName) : nullptr;
  self->linkPropertyName = linkPropertyName ? memStrdup(linkPropertyName) : nullptr;
  self->value = memStrdup(kNone);
  if ((serviceName && !self->serviceName) || (linkPropertyName && !self->linkPropertyName) ||
      !self->value)
    raise(errorSlot, object, implSourceProperty, VX_MSG_OUT_OF_MEMORY);
  return 0;
}

VX_METHOD(SourceProperty, objTerm, SourcePropertySlice) {
  vxSendMeth(errorSlot, object, "killLinkObject");
  if (self->sinkFQN && self->serviceName)
    PLRUnregisterSink(object, self->sinkFQN, self->serviceName);
  if (ObjectRecord* cache = self->enumCache) {
    if (ObjectRecord* notifier = PLRGetNotifierObject())
      vxDeleteNotification(nullptr, notifier, self->serviceName, object, "OnPLRChange");
    vxSendMeth(errorSlot, object, "clearEnumCache");
    self->enumCache = nullptr;
    vxDelObject(nullptr, cache);
  }
  memFree(self->serviceName);
  memFree(self->linkPropertyName);
  memFree(self->sinkFQN);
  memFree(self->value);
  *self = SourcePropertySlice{};
  return vxSendParentMeth(errorSlot, implSourceProperty, object, "objTerm");
}

// An empty value is "<None>"; OnStore still carries the value as given.
VX_METHOD(SourceProperty, storeData, SourcePropertySlice) {
  ArgList received = vxArgRest(args);
  const char* value = textArg(args);
  char* copy = memStrdup(isEmpty(value) ? kNone : value);
  if (!copy) {
    raise(errorSlot, object, implSourceProperty, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  memFree(self->value);
  self->value = copy;
  vxSendParentMethNA(errorSlot, implSourceProperty, object, "storeData", &received);
  vxFireNotification(errorSlot, object, "OnIndexChange");
  // The link copies what it keeps; the value may change under this send.
  char* told = memStrdup(self->value);
  if (told)
    vxSendMeth(errorSlot, object, "setSourceFQNOnLink", told);
  else
    raise(errorSlot, object, implSourceProperty, VX_MSG_OUT_OF_MEMORY);
  memFree(told);
  return reinterpret_cast<VXWORD>(self->value);
}

VX_METHOD(SourceProperty, fetchData, SourcePropertySlice) {
  vxSendParentMeth(errorSlot, implSourceProperty, object, "fetchData");
  return reinterpret_cast<VXWORD>(self->value);
}

VX_METHOD(SourceProperty, setSinkFQN, SourcePropertySlice) {
  const char* fqn = textArg(args);
  if (!fqn || (self->sinkFQN && std::strcmp(fqn, self->sinkFQN) == 0)) return 0;
  char* copy = memStrdup(fqn);
  if (!copy) {
    raise(errorSlot, object, implSourceProperty, VX_MSG_OUT_OF_MEMORY);
    return -1;
  }
  if (!isEmpty(self->sinkFQN) && !isEmpty(self->serviceName))
    PLRUnregisterSink(object, self->sinkFQN, self->serviceName);
  memFree(self->sinkFQN);
  self->sinkFQN = copy;
  if (!isEmpty(self->sinkFQN) && !isEmpty(self->serviceName) && !isEmpty(self->value) &&
      PLRRegisterSink(object, self->sinkFQN, self->serviceName, self->value) == PLR_SINK_TABLE_GROW)
    raise(errorSlot, object, implSourceProperty, VX_MSG_OUT_OF_MEMORY);
  ensureLink(errorSlot, object, self);
  if (self->link) vxSendMeth(errorSlot, self->link, "setSinkFQN", self->sinkFQN);
  return 0;
}

VX_METHOD(SourceProperty, setSourceFQNOnLink, SourcePropertySlice) {
  const char* fqn = textArg(args);
  if (PLRRegisterSink(object, self->sinkFQN, self->serviceName, fqn) == PLR_SINK_TABLE_GROW)
    raise(errorSlot, object, implSourceProperty, VX_MSG_OUT_OF_MEMORY);
  ensureLink(errorSlot, object, self);
  return self->link ? vxSendMeth(errorSlot, self->link, "setSourceFQN", fqn) : 0;
}

// Invariant: a link that has an owner is in the owner's property collection
// and this property listens to the owner's OnTerm. A link that cannot be
// both is not kept. A new link learns the sink FQN the property already has.
VX_METHOD(SourceProperty, createLinkObject, SourcePropertySlice) {
  ObjectRecord* owner = ownerOf(errorSlot, object);
  ObjectRecord* link = vxNewObject(errorSlot, "Link", self->serviceName, nullptr, owner,
                                   self->linkPropertyName, 0, 0);
  self->link = nullptr;
  if (!link) return 0;
  if (owner) {
    if (vxSendMeth(errorSlot, owner, "addProperty", link) != 0) {
      vxDelObject(nullptr, link);
      return 0;
    }
    if (vxAddNotification(errorSlot, owner, "OnTerm", object, "OnOwnerTerminate", 0) < 0) {
      vxSendMeth(errorSlot, owner, "delProperty", link);
      vxDelObject(nullptr, link);
      return 0;
    }
  }
  self->link = link;
  if (self->sinkFQN) vxSendMeth(errorSlot, link, "setSinkFQN", self->sinkFQN);
  return 0;
}

// The link is deleted here only when it left the owner's collection: a
// collection that is being deleted (its owner ending) deletes it itself.
// Without an owner the link belongs to no collection and goes with the
// property.
VX_METHOD(SourceProperty, killLinkObject, SourcePropertySlice) {
  ObjectRecord* owner = ownerOf(errorSlot, object);
  ObjectRecord* link = self->link;
  self->link = nullptr;
  if (!owner) {
    if (link) vxDelObject(nullptr, link);
    return -1;
  }
  if (link) {
    ObjectRecord* refused = nullptr;
    VXWORD removed = vxSendMeth(&refused, owner, "delProperty", link);
    discardErrors(refused);
    vxDeleteNotification(nullptr, owner, "OnTerm", object, "OnOwnerTerminate");
    if (removed == 1) vxDelObject(nullptr, link);
  }
  return 0;
}

VX_METHOD(SourceProperty, OnOwnerTerminate, SourcePropertySlice) {
  vxSendMeth(errorSlot, object, "killLinkObject");
  return 0;
}

VX_METHOD(SourceProperty, requiredLinkAvailable, SourcePropertySlice) {
  VXWORD fqn = vxArg(args);
  ensureLink(errorSlot, object, self);
  if (self->link) vxSendMeth(errorSlot, self->link, "requiredLinkAvailable", fqn);
  return 0;
}

VX_METHOD(SourceProperty, fireMethodOnLinkedProperty, SourcePropertySlice) {
  const char* method = textArg(args);
  VXWORD argument = vxArg(args);
  ensureLink(errorSlot, object, self);
  if (!self->link) return -1;
  vxSendMeth(errorSlot, self->link, method, argument);
  return 0;
}

VX_METHOD(SourceProperty, isA, SourcePropertySlice) {
  const char* className = textArg(args);
  if (className && (vxAsciiEqualNoCase(className, "StrListProp") ||
                    vxAsciiEqualNoCase(className, "StrEnumProp")))
    return 1;
  return vxSendParentMeth(errorSlot, implSourceProperty, object, "isA", className);
}

// ---- The enumeration ----

VX_METHOD(SourceProperty, refreshEnumCache, SourcePropertySlice) {
  if (!self->enumCache) {
    self->enumCache = vxNewObject(errorSlot, "StrTable", 102);
    if (!self->enumCache) return 0;
    ObjectRecord* refused = nullptr;  // a service too long for an event name is never told
    if (ObjectRecord* notifier = PLRGetNotifierObject())
      vxAddNotification(&refused, notifier, self->serviceName, object, "OnPLRChange", 1);
    discardErrors(refused);
    self->cacheStale = 1;
  }
  if (self->cacheStale) rebuildCache(errorSlot, object, self);
  return 0;
}

VX_METHOD(SourceProperty, clearEnumCache, SourcePropertySlice) {
  if (!self->enumCache) return 0;
  auto rows = static_cast<int16_t>(sendCache(errorSlot, self, "getCount"));
  for (int16_t i = 0; i < rows; ++i)
    memFree(reinterpret_cast<void*>(sendCache(errorSlot, self, "getKey", i)));
  sendCache(errorSlot, self, "resetContents");
  return 0;
}

VX_METHOD(SourceProperty, OnPLRChange, SourcePropertySlice) {
  self->cacheStale = 1;
  vxFireNotification(errorSlot, object, "OnTableChange");
  vxFireNotification(errorSlot, object, "OnIndexChange");
  return 0;
}

VX_METHOD(SourceProperty, getCount, SourcePropertySlice) {
  vxSendMeth(errorSlot, object, "refreshEnumCache");
  return sendCache(errorSlot, self, "getCount");
}

VX_METHOD(SourceProperty, getString, SourcePropertySlice) {
  VXWORD index = vxArg(args);
  vxSendMeth(errorSlot, object, "refreshEnumCache");
  VXWORD shown = sendCache(errorSlot, self, "getKey", index);
  return shown ? shown : vxSendMeth(errorSlot, object, "fetchData");
}

VX_METHOD(SourceProperty, getIndexedString, SourcePropertySlice) {
  return vxSendMeth(errorSlot, object, "getString", vxArg(args));
}

VX_METHOD(SourceProperty, getIndexedEnumString, SourcePropertySlice) {
  VXWORD index = vxArg(args);
  vxSendMeth(errorSlot, object, "refreshEnumCache");
  return vxSendMeth(errorSlot, object, "getString", index);
}

VX_METHOD(SourceProperty, getIndexedCookie, SourcePropertySlice) {
  VXWORD index = vxArg(args);
  vxSendMeth(errorSlot, object, "refreshEnumCache");
  VXWORD linkId = sendCache(errorSlot, self, "getString", index);
  return linkId ? linkId : vxSendMeth(errorSlot, object, "fetchData");
}

// Does not refresh the cache first.
VX_METHOD(SourceProperty, getCurIndex, SourcePropertySlice) {
  VXWORD value = vxSendMeth(errorSlot, object, "fetchData");
  auto at = static_cast<int16_t>(sendCache(errorSlot, self, "findString", value));
  return self->enumCache && at >= 0 ? at : sendCache(errorSlot, self, "getCount");
}

VX_METHOD(SourceProperty, setCurIndex, SourcePropertySlice) {
  auto index = static_cast<int16_t>(vxArg(args));
  auto rows = static_cast<int16_t>(sendCache(errorSlot, self, "getCount"));
  if (index == rows) return 0;
  if (index < 0 || index > rows) {
    raise(errorSlot, object, implSourceProperty, VX_MSG_INVALID_INDEX, static_cast<VXWORD>(index),
          vxSendMeth(errorSlot, object, "getName"));
    return 0;
  }
  // A copy: storing re-links, and the registry's news may rebuild the cache.
  char* linkId = memStrdup(textOf(sendCache(errorSlot, self, "getString", index)));
  if (!linkId) {
    raise(errorSlot, object, implSourceProperty, VX_MSG_OUT_OF_MEMORY);
    return 0;
  }
  vxSendMeth(errorSlot, object, "storeData", linkId);
  memFree(linkId);
  return 0;
}

// A value whose provider has gone becomes "<None>".
VX_METHOD(SourceProperty, getCurrentEnumString, SourcePropertySlice) {
  vxSendMeth(errorSlot, object, "refreshEnumCache");
  VXWORD value = vxSendMeth(errorSlot, object, "fetchData");
  auto at = static_cast<int16_t>(sendCache(errorSlot, self, "findString", value));
  if (!self->enumCache || at < 0) {
    vxSendMeth(errorSlot, object, "storeData", nullptr);
    return reinterpret_cast<VXWORD>(self->value);
  }
  return sendCache(errorSlot, self, "getKey", static_cast<VXWORD>(at));
}

VX_METHOD_TABLE(sourcePropertyMethods, {"OnOwnerTerminate", 0, 2}, {"OnPLRChange", 0, 0},
                {"clearEnumCache", 0, 0}, {"createLinkObject", 0, 0}, {"fetchData", 0, 0},
                {"fireMethodOnLinkedProperty", 0, 2}, {"getCount", 0, 0}, {"getCurIndex", 0, 0},
                {"getCurrentEnumString", 0, 0}, {"getIndexedCookie", 0, 1},
                {"getIndexedEnumString", 0, 1}, {"getIndexedString", 0, 1}, {"getString", 0, 1},
                {"isA", 0, 1}, {"killLinkObject", 0, 0}, {"objInit", 0, 2}, {"objTerm", 0, 0},
                {"refreshEnumCache", 0, 0}, {"requiredLinkAvailable", 0, 1}, {"setCurIndex", 0, 1},
                {"setSinkFQN", 0, 1}, {"setSourceFQNOnLink", 0, 1}, {"storeData", 0, 1});

// The fields are heap strings and references, which no stream restores: the
// stream record is the flags word alone.
VX_REGISTER(SourceProperty) {
  ClassRecord* cls =
      vx::registerClass(&implSourceProperty, "SourceProperty", "Property",
                        sizeof(SourcePropertySlice), &sourcePropertyMethods, nullptr);
  if (cls) cls->flags |= PROPCLASS_RECORD_FLAGS_ONLY;
  return cls;
}
