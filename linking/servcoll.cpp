// ServColl: the services one component offers, registered with the link
// registry under the component's FQN, moved when the FQN changes and
// unregistered together when the collection ends.
//
// The entry array holds exactly `count` entries (null when empty); each entry
// owns copies of its two names.
#include <cstring>

#include <vexo/classdef.h>
#include <vexo/plr.h>

#include "linking/report.h"
#include "platform/platform.h"

namespace {
using vexo::linking::isEmpty;
using vexo::linking::objectArg;
using vexo::linking::textArg;
using vexo::platform::memFree;
using vexo::platform::memRealloc;
using vexo::platform::memStrdup;

struct ServiceEntry {
  char* serviceName;
  ObjectRecord* providerObject;
  char* providerFQN;
  ObjectRecord* linkedObject;
};

struct ServCollSlice {
  int16_t count;
  ServiceEntry* entries;
};

ClassRecord* implServColl = nullptr;

using vx::raise;

// VX_MSG_INVALID_STRING_PARAMETER or VX_MSG_INVALID_NUMERIC_PARAMETER for the first
// argument that is missing; true when all are there.
bool validService(ObjectRecord** errorSlot, ObjectRecord* object, const char* serviceName,
                  ObjectRecord* provider, const char* providerFQN, ObjectRecord* linked) {
  if (isEmpty(serviceName)) {
    raise(errorSlot, object, implServColl, VX_MSG_INVALID_STRING_PARAMETER, "Service Name",
          serviceName);
  } else if (!provider) {
    raise(errorSlot, object, implServColl, VX_MSG_INVALID_NUMERIC_PARAMETER,
          "Provider's Object Reference", provider);
  } else if (isEmpty(providerFQN)) {
    raise(errorSlot, object, implServColl, VX_MSG_INVALID_STRING_PARAMETER, "Provider FQN",
          providerFQN);
  } else if (!linked) {
    raise(errorSlot, object, implServColl, VX_MSG_INVALID_NUMERIC_PARAMETER,
          "Object Reference of Linked Object", linked);
  } else {
    return true;
  }
  return false;
}

// The entry with copies of the names, appended; false when out of memory,
// the array then as it was.
bool appendEntry(ServCollSlice* self, const ServiceEntry& entry) {
  char* service = memStrdup(entry.serviceName);
  char* fqn = service ? memStrdup(entry.providerFQN) : nullptr;
  auto* grown = fqn && self->count < INT16_MAX
                    ? static_cast<ServiceEntry*>(memRealloc(
                          self->entries, sizeof(ServiceEntry) * (size_t(self->count) + 1)))
                    : nullptr;
  if (!grown) {
    memFree(service);
    memFree(fqn);
    return false;
  }
  self->entries = grown;
  self->entries[self->count++] =
      ServiceEntry{service, entry.providerObject, fqn, entry.linkedObject};
  return true;
}
}  // namespace

VX_METHOD(ServColl, objInit, ServCollSlice) {
  vxSendParentMethNA(errorSlot, implServColl, object, "objInit", args);
  self->count = 0;
  self->entries = nullptr;
  return 0;
}

VX_METHOD(ServColl, objTerm, ServCollSlice) {
  for (int16_t i = 0; i < self->count; ++i) {
    ServiceEntry& entry = self->entries[i];
    if (entry.serviceName && entry.providerFQN)
      PLRUnregisterProperty(entry.serviceName, entry.providerObject, entry.providerFQN);
    memFree(entry.serviceName);
    memFree(entry.providerFQN);
  }
  memFree(self->entries);
  self->entries = nullptr;
  self->count = 0;
  return vxSendParentMeth(errorSlot, implServColl, object, "objTerm");
}

VX_METHOD(ServColl, addService, ServCollSlice) {
  const char* serviceName = textArg(args);
  ObjectRecord* provider = objectArg(args);
  const char* providerFQN = textArg(args);
  ObjectRecord* linked = objectArg(args);
  if (!validService(errorSlot, object, serviceName, provider, providerFQN, linked)) return 0;
  if (PLRRegisterProperty(serviceName, provider, providerFQN, linked) != PLR_OK) {
    raise(errorSlot, object, implServColl, VX_MSG_SERVICE_NOT_REGISTERED, serviceName, providerFQN);
    return 0;
  }
  // A registration without an entry would never be unregistered, and would
  // hand out the linked object after it is gone: it is taken back.
  if (!appendEntry(self, ServiceEntry{const_cast<char*>(serviceName), provider,
                                      const_cast<char*>(providerFQN), linked})) {
    PLRUnregisterProperty(serviceName, provider, providerFQN);
    raise(errorSlot, object, implServColl, VX_MSG_OUT_OF_MEMORY);
  }
  return 0;
}

// A registration that the registry refuses keeps its old FQN; the others move.
VX_METHOD(ServColl, changeProviderFQN, ServCollSlice) {
  const char* oldFQN = textArg(args);
  const char* newFQN = textArg(args);
  if (isEmpty(oldFQN)) {
    raise(errorSlot, object, implServColl, VX_MSG_INVALID_STRING_PARAMETER, "Old Provider FQN",
          oldFQN);
    return 0;
  }
  if (isEmpty(newFQN)) {
    raise(errorSlot, object, implServColl, VX_MSG_INVALID_STRING_PARAMETER, "New Provider FQN",
          newFQN);
    return 0;
  }
  bool failed = false;
  for (int16_t i = 0; i < self->count; ++i) {
    const ServiceEntry& entry = self->entries[i];
    if (!entry.serviceName || !entry.providerObject || !entry.providerFQN ||
        !vxAsciiEqualNoCase(entry.providerFQN, oldFQN))
      continue;
    // The copy comes first: an entry must name what the registry holds.
    char* copy = memStrdup(newFQN);
    if (!copy || PLRChangeFQN(entry.serviceName, entry.providerObject, newFQN) != PLR_OK) {
      memFree(copy);
      failed = true;
      continue;
    }
    memFree(self->entries[i].providerFQN);  // re-read: sinks told of the move ran meanwhile
    self->entries[i].providerFQN = copy;
  }
  if (failed) raise(errorSlot, object, implServColl, VX_MSG_PROVIDER_FQN_NOT_CHANGED, newFQN);
  return 0;
}

VX_METHOD(ServColl, OnDisplayNameChanged, ServCollSlice) {
  ObjectRecord* notifier = PLRGetNotifierObject();
  if (!notifier) return 0;
  for (int16_t i = 0; i < self->count; ++i) {
    const char* service = self->entries[i].serviceName;
    if (!service) continue;
    char event[PLR_MAX_NAME + 1];  // handlers may add services, which moves the entries
    std::strncpy(event, service, PLR_MAX_NAME);
    event[PLR_MAX_NAME] = 0;
    vxFireNotification(errorSlot, notifier, event, static_cast<VXWORD>(PLR_DISPLAY_NAME), nullptr);
  }
  return 0;
}

VX_METHOD_TABLE(servCollMethods, {"OnDisplayNameChanged", 0, 0}, {"addService", 0, 4},
                {"changeProviderFQN", 0, 2}, {"objInit", 0, 0}, {"objTerm", 0, 0});

VX_REGISTER(ServColl) {
  return vx::registerClass(&implServColl, "ServColl", "Object", sizeof(ServCollSlice),
                           &servCollMethods, nullptr);
}
