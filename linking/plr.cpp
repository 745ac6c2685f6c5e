// The property link registry: services with their providers, and the sinks
// that want them, in plain tables.
//
// Each table is one block holding exactly `count` records: it grows by one
// record per insertion (appended, zero-filled) and shrinks by one per removal,
// the records behind moving up; a failed allocation leaves it as it was.
// Lookups are linear and find the first match.
//
// The registry sends methods to sinks and providers, and they may call back:
// a sink told of its provider registers, re-links or goes away, which moves
// the tables. So no pointer into a table is held across a send, names handed
// to a send are local copies, and a sink collected before a send is told only
// while it still has a record.
//
// Names that identify a record (service names, provider and sink FQNs) are
// refused when longer than PLR_MAX_NAME: a record kept under a cut name could
// never be found again by its owner to be removed, and would go on naming an
// object that may be gone. Wanted FQNs are cut like any stored name.
#include <cstring>

#include <vexo/plr.h>

#include "linking/report.h"
#include "platform/assert.h"
#include "platform/platform.h"
#include "platform/systime.h"

namespace {
using vexo::linking::discardErrors;
using vexo::linking::isEmpty;
using vexo::platform::memAlloc;
using vexo::platform::memAllocZero;
using vexo::platform::memFree;
using vexo::platform::memRealloc;
using vexo::platform::memStrdup;

constexpr size_t kNameSize = PLR_MAX_NAME + 1;
constexpr char kNone[] = "<None>";

struct Name {
  char text[kNameSize];
};

template <class Record>
struct Table {
  Record* records;
  int16_t count;
};

struct ProviderRecord {
  ObjectRecord* providerObject;
  Name providerFQN;
  ObjectRecord* linkedObject;
};
using ProviderTable = Table<ProviderRecord>;

struct ServiceRecord {
  Name name;
  ProviderTable* providers;  // null while the service has no provider
};

using SourceStack = Table<Name>;  // most recent push last

struct SinkRecord {
  Name sinkFQN;
  ObjectRecord* sinkObject;
  Name serviceName;
  Name wantedFQN;
  ObjectRecord* establishedProvider;
  int32_t established;
  SourceStack* savedSources;  // null while empty
};

struct FqnList {
  char** items;
  int16_t count;
};

struct Registry {
  ObjectRecord* notifier;
  Table<ServiceRecord>* services;
  Table<SinkRecord>* sinks;
  FqnList fqns;
};

Registry registry{};
char linkIdBuffer[10];
uint8_t linkIdCounter = 0;  // from load, not from PLRInit

// ---- Names and tables ----

Name nameOf(const char* text) {
  Name name{};
  size_t length = strnlen(text, PLR_MAX_NAME);
  std::memcpy(name.text, text, length);
  return name;
}

bool fits(const char* text) { return strnlen(text, kNameSize) <= PLR_MAX_NAME; }

// A name that may identify a record: present, not empty, not too long.
bool validKey(const char* text) { return !isEmpty(text) && fits(text); }

bool sameService(const Name& stored, const char* given) {
  return std::strcmp(stored.text, given) == 0;
}
bool sameFQN(const Name& stored, const char* given) {
  return vxAsciiEqualNoCase(stored.text, given);
}

template <class Record>
Record* appendRecord(Table<Record>& table) {
  if (table.count == INT16_MAX) return nullptr;
  auto* grown = static_cast<Record*>(
      memRealloc(table.records, sizeof(Record) * (static_cast<size_t>(table.count) + 1)));
  if (!grown) return nullptr;
  table.records = grown;
  Record* added = &grown[table.count++];
  std::memset(static_cast<void*>(added), 0, sizeof(Record));
  VX_ASSERT(table.count > 0 && table.records);
  return added;
}

template <class Record>
void removeRecord(Table<Record>& table, int16_t at) {
  VX_ASSERT(0 <= at && at < table.count && table.records);
  std::memmove(static_cast<void*>(table.records + at), table.records + at + 1,
               sizeof(Record) * static_cast<size_t>(table.count - at - 1));
  if (--table.count == 0) {
    memFree(table.records);
    table.records = nullptr;
  } else if (auto* shrunk = static_cast<Record*>(
                 memRealloc(table.records, sizeof(Record) * static_cast<size_t>(table.count)))) {
    table.records = shrunk;
  }  // a failed shrink keeps the larger block, which still holds every record
  VX_ASSERT(table.count >= 0 && (table.count == 0) == !table.records);
}

// A table that lives in a heap block of its own, released with its records.
template <class Record>
void releaseTable(Table<Record>*& table) {
  if (!table) return;
  memFree(table->records);
  memFree(table);
  table = nullptr;
}

void releaseFqnList() {
  for (int16_t i = 0; i < registry.fqns.count; ++i) memFree(registry.fqns.items[i]);
  memFree(registry.fqns.items);
  registry.fqns = FqnList{};
}

// ---- Lookups ----

// PLR_OK with the service, or PLR_BAD_ARGUMENT (no name), PLR_NOT_INITIALISED
// (no table), PLR_NO_SERVICE.
int32_t findService(const char* name, ServiceRecord** found) {
  if (isEmpty(name)) return PLR_BAD_ARGUMENT;
  if (!registry.services) return PLR_NOT_INITIALISED;
  for (int16_t i = 0; i < registry.services->count; ++i) {
    if (sameService(registry.services->records[i].name, name)) {
      *found = &registry.services->records[i];
      return PLR_OK;
    }
  }
  return PLR_NO_SERVICE;
}

// PLR_OK with the service's first provider of that FQN (ignoring case), or
// the service lookup's code, PLR_BAD_ARGUMENT (no FQN), PLR_NO_PROVIDERS or
// PLR_NO_PROVIDER (no such FQN).
int32_t findProviderByFQN(const char* serviceName, const char* fqn, ProviderRecord** found) {
  if (isEmpty(serviceName) || !fqn) return PLR_BAD_ARGUMENT;
  ServiceRecord* service = nullptr;
  if (int32_t status = findService(serviceName, &service)) return status;
  ProviderTable* providers = service->providers;
  if (!providers || providers->count == 0) return PLR_NO_PROVIDERS;
  for (int16_t i = 0; i < providers->count; ++i) {
    if (sameFQN(providers->records[i].providerFQN, fqn)) {
      *found = &providers->records[i];
      return PLR_OK;
    }
  }
  return PLR_NO_PROVIDER;
}

ProviderRecord* findProviderByObject(ServiceRecord* service, ObjectRecord* provider) {
  ProviderTable* providers = service->providers;
  for (int16_t i = 0; providers && i < providers->count; ++i)
    if (providers->records[i].providerObject == provider) return &providers->records[i];
  return nullptr;
}

// Index of the first sink record that `match` accepts, or -1.
template <class Match>
int16_t findSink(Match match) {
  for (int16_t i = 0; registry.sinks && i < registry.sinks->count; ++i)
    if (match(registry.sinks->records[i])) return i;
  return -1;
}

bool stillRegistered(ObjectRecord* sink) {
  return findSink([&](const SinkRecord& record) { return record.sinkObject == sink; }) >= 0;
}

// ---- Telling sinks ----

// The sink objects of the records `match` accepts, in table order.
struct SinkList {
  ObjectRecord** items = nullptr;
  int16_t count = 0;
  ~SinkList() { memFree(items); }
};

template <class Match>
bool collectSinks(SinkList& list, Match match) {
  if (!registry.sinks || registry.sinks->count == 0) return true;
  list.items = static_cast<ObjectRecord**>(
      memAlloc(sizeof(ObjectRecord*) * static_cast<size_t>(registry.sinks->count)));
  if (!list.items) return false;
  for (int16_t i = 0; i < registry.sinks->count; ++i)
    if (match(registry.sinks->records[i]))
      list.items[list.count++] = registry.sinks->records[i].sinkObject;
  return true;
}

// Sends `method(fqn)` to each collected sink that is still registered, each
// with an error slot of its own whose errors are dropped.
void tellSinks(const SinkList& list, const char* method, const char* fqn) {
  for (int16_t i = 0; i < list.count; ++i) {
    if (!list.items[i] || !stillRegistered(list.items[i])) continue;
    ObjectRecord* error = nullptr;
    vxSendMeth(&error, list.items[i], method, fqn);
    discardErrors(error);
  }
}

// The waiting sinks of the service that want `fqn` learn that it is there.
int32_t tellWaitingSinks(const char* serviceName, const char* fqn) {
  if (isEmpty(fqn)) return PLR_BAD_ARGUMENT;
  if (!registry.sinks) return PLR_NOT_INITIALISED;
  Name wanted = nameOf(fqn);
  SinkList list;
  bool collected = collectSinks(list, [&](const SinkRecord& record) {
    return sameService(record.serviceName, serviceName) && sameFQN(record.wantedFQN, wanted.text) &&
           !record.established;
  });
  if (!collected) return PLR_LIST_ALLOC;
  tellSinks(list, "requiredLinkAvailable", wanted.text);
  return PLR_OK;
}

// Push and pop: the sink stores its new source, which re-links it. `fqn` is
// a copy: the table may move while the sink re-links.
int32_t tellNewSource(ObjectRecord* sink, const Name fqn) {
  if (!sink) return PLR_OK;
  ObjectRecord* error = nullptr;
  vxSendMeth(&error, sink, "storeData", fqn.text);
  if (!error) return PLR_OK;
  discardErrors(error);
  return PLR_SINK_REFUSED;
}

void announce(const char* serviceName, PlrReason reason, const Name& fqn) {
  if (!registry.notifier) return;
  Name event = nameOf(serviceName);
  vxFireNotification(nullptr, registry.notifier, event.text, static_cast<VXWORD>(reason), fqn.text);
}

// ---- Sink records ----

int16_t findSinkRecord(ObjectRecord* sinkObject, const char* sinkFQN, const char* serviceName) {
  return findSink([&](const SinkRecord& record) {
    return record.sinkObject == sinkObject && sameFQN(record.sinkFQN, sinkFQN) &&
           sameService(record.serviceName, serviceName);
  });
}

int16_t findSinkByWanted(const char* sinkFQN, const char* serviceName, const char* wantedFQN) {
  return findSink([&](const SinkRecord& record) {
    return sameFQN(record.sinkFQN, sinkFQN) && sameService(record.serviceName, serviceName) &&
           sameFQN(record.wantedFQN, wantedFQN);
  });
}

// Records on the sink wanting `wantedFQN` that its link is established to
// `provider`, or (null) that it is not.
int32_t markSink(const char* sinkFQN, const char* serviceName, const char* wantedFQN,
                 ObjectRecord* provider) {
  if (!registry.sinks) return PLR_NOT_INITIALISED;
  int16_t at = findSinkByWanted(sinkFQN, serviceName, wantedFQN);
  if (at < 0) return PLR_NO_SINK;
  registry.sinks->records[at].establishedProvider = provider;
  registry.sinks->records[at].established = provider ? 1 : 0;
  return PLR_OK;
}

int16_t findSinkByService(const char* sinkFQN, const char* serviceName) {
  return findSink([&](const SinkRecord& record) {
    return sameFQN(record.sinkFQN, sinkFQN) && sameService(record.serviceName, serviceName);
  });
}

void releaseSinkRecord(SinkRecord& record) { releaseTable(record.savedSources); }

bool classRegistered(const ClassRecord* cls) {
  for (uint32_t i = 0, n = vxGetClassCount(); i < n; ++i)
    if (vxGetClassAt(i) == cls) return true;
  return false;
}

// A notifier whose class was closed under it can receive no method: its
// record and data are released directly.
void deleteNotifier(ObjectRecord* notifier) {
  if (classRegistered(notifier->cls)) {
    vxDelObject(nullptr, notifier);
    return;
  }
  memFree(notifier->data);
  vxFreeObject(notifier);
}

}  // namespace

// ---- Set-up ----

VX_API int32_t PLRInit(void) noexcept {
  if (!registry.notifier) {
    ObjectRecord* error = nullptr;
    registry.notifier = vxNewObject(&error, "Object");
    discardErrors(error);
  }
  if (!registry.services)
    registry.services =
        static_cast<Table<ServiceRecord>*>(memAllocZero(sizeof(Table<ServiceRecord>)));
  if (!registry.sinks)
    registry.sinks = static_cast<Table<SinkRecord>*>(memAllocZero(sizeof(Table<SinkRecord>)));
  return registry.services && registry.sinks ? PLR_OK : PLR_INIT_ALLOC;
}

VX_API int32_t PLRTerm(void) noexcept {
  if (registry.services) {
    for (int16_t i = 0; i < registry.services->count; ++i)
      releaseTable(registry.services->records[i].providers);
    releaseTable(registry.services);
  }
  if (registry.sinks) {
    for (int16_t i = 0; i < registry.sinks->count; ++i)
      releaseSinkRecord(registry.sinks->records[i]);
    releaseTable(registry.sinks);
  }
  releaseFqnList();
  ObjectRecord* notifier = registry.notifier;
  registry.notifier = nullptr;
  if (notifier) deleteNotifier(notifier);
  return PLR_OK;
}

VX_API ObjectRecord* PLRGetNotifierObject(void) noexcept { return registry.notifier; }

// ---- Providers ----

VX_API int32_t PLRRegisterProperty(const char* serviceName, ObjectRecord* providerObject,
                                   const char* providerFQN, ObjectRecord* linkedObject) noexcept {
  if (serviceName && !fits(serviceName)) return PLR_BAD_ARGUMENT;
  ServiceRecord* service = nullptr;
  int32_t status = findService(serviceName, &service);
  if (status == PLR_NO_SERVICE) {
    service = appendRecord(*registry.services);
    if (!service) return PLR_SERVICE_TABLE_GROW;
    service->name = nameOf(serviceName);
  } else if (status != PLR_OK) {
    return status;
  }
  if (providerObject && findProviderByObject(service, providerObject))
    return PLRChangeFQN(serviceName, providerObject, providerFQN);
  if (!providerObject || !providerFQN || !linkedObject || !fits(providerFQN))
    return PLR_BAD_ARGUMENT;

  bool newTable = !service->providers;
  if (newTable) {
    service->providers = static_cast<ProviderTable*>(memAllocZero(sizeof(ProviderTable)));
    if (!service->providers) return PLR_NO_PROVIDER_TABLE_ALLOC;
  }
  ProviderRecord* added = appendRecord(*service->providers);
  if (!added) {
    if (newTable) releaseTable(service->providers);
    return newTable ? PLR_NO_PROVIDER_TABLE_ALLOC : PLR_PROVIDER_TABLE_GROW;
  }
  Name fqn = nameOf(providerFQN);
  *added = ProviderRecord{providerObject, fqn, linkedObject};

  announce(serviceName, PLR_PROVIDER_ADDED, fqn);
  return tellWaitingSinks(serviceName, fqn.text);
}

VX_API int32_t PLRUnregisterProperty(const char* serviceName, ObjectRecord* providerObject,
                                     const char* providerFQN) noexcept {
  if (!serviceName || !providerFQN) return PLR_BAD_ARGUMENT;
  ServiceRecord* service = nullptr;
  if (int32_t status = findService(serviceName, &service)) return status;
  ProviderTable* providers = service->providers;
  if (!providers) return PLR_NO_PROVIDER_TABLE;
  if (providers->count == 0) return PLR_NO_PROVIDERS;
  int16_t at = 0;
  while (at < providers->count && !(providers->records[at].providerObject == providerObject &&
                                    sameFQN(providers->records[at].providerFQN, providerFQN)))
    ++at;
  if (at == providers->count) return PLR_NO_PROVIDER;

  Name removed = providers->records[at].providerFQN;
  removeRecord(*providers, at);
  if (providers->count == 0) releaseTable(service->providers);
  announce(serviceName, PLR_PROVIDER_REMOVED, removed);
  return PLR_OK;
}

VX_API int32_t PLRChangeFQN(const char* serviceName, ObjectRecord* providerObject,
                            const char* newFQN) noexcept {
  if (!serviceName || !newFQN || !providerObject || !fits(newFQN)) return PLR_BAD_ARGUMENT;
  ServiceRecord* service = nullptr;
  if (int32_t status = findService(serviceName, &service)) return status;
  if (!service->providers || service->providers->count == 0) return PLR_NO_PROVIDERS;
  ProviderRecord* provider = findProviderByObject(service, providerObject);
  if (!provider) return PLR_NO_PROVIDER;

  Name old = provider->providerFQN;
  provider->providerFQN = nameOf(newFQN);
  if (old.text[0]) {
    SinkList list;
    bool collected = collectSinks(list, [&](const SinkRecord& record) {
      return record.established && sameService(record.serviceName, serviceName) &&
             sameFQN(record.wantedFQN, old.text);
    });
    if (!collected) return PLR_LIST_ALLOC;
    tellSinks(list, "storeData", old.text);
  }
  return tellWaitingSinks(serviceName, newFQN);
}

VX_API int32_t PLRGetServiceProviderFQNs(const char* serviceName, int16_t* count,
                                         char*** list) noexcept {
  if (!serviceName || !count || !list) return PLR_BAD_ARGUMENT;
  ServiceRecord* service = nullptr;
  if (int32_t status = findService(serviceName, &service)) {
    *count = 0;
    *list = nullptr;
    return status;
  }
  ProviderTable* providers = service->providers;
  if (!providers || providers->count == 0) return PLR_NO_PROVIDERS;

  releaseFqnList();
  auto* items =
      static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<size_t>(providers->count)));
  if (!items) return PLR_LIST_ALLOC;
  for (int16_t i = 0; i < providers->count; ++i)
    items[i] = memStrdup(providers->records[i].providerFQN.text);  // null when out of memory
  registry.fqns = FqnList{items, providers->count};
  *count = registry.fqns.count;
  *list = items;
  return PLR_OK;
}

VX_API int32_t PLRIsServiceProviderFQN(const char* serviceName, const char* fqn) noexcept {
  if (isEmpty(fqn)) return 0;
  ServiceRecord* service = nullptr;
  if (findService(serviceName, &service) != PLR_OK || !service->providers) return 0;
  for (int16_t i = 0; i < service->providers->count; ++i)
    if (std::strcmp(service->providers->records[i].providerFQN.text, fqn) == 0) return 1;
  return 0;
}

VX_API int32_t PLRGetObjectFromLINKID(const char* serviceName, const char* linkId,
                                      ObjectRecord** providerObject) noexcept {
  if (!providerObject) return PLR_BAD_ARGUMENT;
  ProviderRecord* provider = nullptr;
  if (int32_t status = findProviderByFQN(serviceName, linkId, &provider)) return status;
  *providerObject = provider->providerObject;
  return PLR_OK;
}

VX_API int32_t PLRGetDisplayNameFromLINKID(const char* serviceName, const char* linkId,
                                           const char** displayName) noexcept {
  if (!serviceName) return PLR_NO_SERVICE;
  if (!displayName) return -1;
  if (!linkId) {
    *displayName = kNone;
    return PLR_OK;
  }
  ObjectRecord* provider = nullptr;
  if (PLRGetObjectFromLINKID(serviceName, linkId, &provider) != PLR_OK || !provider) {
    *displayName = kNone;
    return -1;
  }
  ObjectRecord* error = nullptr;
  *displayName = reinterpret_cast<const char*>(vxSendMeth(&error, provider, "getDisplayName"));
  discardErrors(error);
  return PLR_OK;
}

// The provider FQNs are read from the registry's list at each step: an
// `isA` that called back into the registry may have rebuilt it.
VX_API const char* PLRGetDefaultLINKID(const char* serviceName, const char* ownFQN,
                                       const char* const* preferences) noexcept {
  if (!serviceName || !ownFQN || !preferences) return nullptr;
  int16_t count = 0;
  char** list = nullptr;
  if (PLRGetServiceProviderFQNs(serviceName, &count, &list) != PLR_OK || count <= 0) return nullptr;
  auto otherFQN = [&](int16_t i) -> const char* {
    const char* fqn = i < registry.fqns.count ? registry.fqns.items[i] : nullptr;
    return fqn && !vxAsciiEqualNoCase(fqn, ownFQN) ? fqn : nullptr;
  };
  for (const char* const* preference = preferences; *preference; ++preference) {
    if (vxAsciiEqualNoCase(*preference, "self")) return ownFQN;
    if (vxAsciiEqualNoCase(*preference, "none")) return "";
    bool any = vxAsciiEqualNoCase(*preference, "any");
    for (int16_t i = 0; i < registry.fqns.count; ++i) {
      const char* fqn = otherFQN(i);
      if (!fqn) continue;
      if (any) return fqn;
      ObjectRecord* provider = nullptr;
      if (PLRGetObjectFromLINKID(serviceName, fqn, &provider) != PLR_OK || !provider) continue;
      ObjectRecord* error = nullptr;
      VXWORD isA = vxSendMeth(&error, provider, "isA", *preference);
      discardErrors(error);
      if (isA && otherFQN(i)) return otherFQN(i);
    }
  }
  return nullptr;
}

// Nine characters, each a value plus '!': the UTC time down to the
// millisecond and a counter that tells apart the LINKIDs of one millisecond.
VX_API int32_t PLRCreateLINKID(const char** linkId) noexcept {
  if (!linkId) return PLR_BAD_ARGUMENT;
  vexo::platform::SYSTEMTIME now{};
  vexo::platform::GetSystemTime(&now);
  const unsigned values[9] = {now.wYear - 1990u,
                              now.wDay,
                              now.wMonth,
                              now.wHour,
                              now.wMinute,
                              now.wSecond,
                              now.wMilliseconds % 64u,
                              now.wMilliseconds / 64u,
                              linkIdCounter};
  for (int i = 0; i < 9; ++i) linkIdBuffer[i] = static_cast<char>((values[i] + '!') & 0xFF);
  linkIdBuffer[9] = 0;
  linkIdCounter = static_cast<uint8_t>((linkIdCounter + 1) % 96);
  *linkId = linkIdBuffer;
  return PLR_OK;
}

// ---- Sinks ----

VX_API int32_t PLRRegisterSink(ObjectRecord* sinkObject, const char* sinkFQN,
                               const char* serviceName, const char* wantedFQN) noexcept {
  if (!validKey(sinkFQN) || !validKey(serviceName) || !wantedFQN) return PLR_BAD_ARGUMENT;
  if (!registry.sinks) return PLR_NOT_INITIALISED;
  int16_t at = findSinkRecord(sinkObject, sinkFQN, serviceName);
  if (at >= 0) {
    registry.sinks->records[at].wantedFQN = nameOf(wantedFQN);
    return PLR_OK;
  }
  SinkRecord* added = appendRecord(*registry.sinks);
  if (!added) return PLR_SINK_TABLE_GROW;
  added->sinkFQN = nameOf(sinkFQN);
  added->sinkObject = sinkObject;
  added->serviceName = nameOf(serviceName);
  added->wantedFQN = nameOf(wantedFQN);
  return PLR_OK;
}

VX_API int32_t PLRUnregisterSink(ObjectRecord* sinkObject, const char* sinkFQN,
                                 const char* serviceName) noexcept {
  if (!sinkObject || isEmpty(sinkFQN) || isEmpty(serviceName)) return PLR_BAD_ARGUMENT;
  if (!registry.sinks) return PLR_NOT_INITIALISED;
  int16_t at = findSinkRecord(sinkObject, sinkFQN, serviceName);
  if (at < 0) return PLR_NO_SINK;
  releaseSinkRecord(registry.sinks->records[at]);
  removeRecord(*registry.sinks, at);
  return PLR_OK;
}

// The linked object is written before the sink record is looked up, and
// stays written when that fails: callers go by the status.
VX_API int32_t PLREstablishLink(const char* sinkFQN, ObjectRecord*, const char* serviceName, VXWORD,
                                VXWORD, const char* wantedFQN,
                                ObjectRecord** linkedObject) noexcept {
  if (!linkedObject) return PLR_BAD_ARGUMENT;
  ProviderRecord* provider = nullptr;
  if (int32_t status = findProviderByFQN(serviceName, wantedFQN, &provider)) return status;
  if (!provider->linkedObject) return PLR_OK;
  *linkedObject = provider->linkedObject;
  if (isEmpty(sinkFQN) || isEmpty(wantedFQN)) return PLR_BAD_ARGUMENT;
  return markSink(sinkFQN, serviceName, wantedFQN, provider->providerObject);
}

VX_API int32_t PLRUnestablishLink(const char* sinkFQN, const char* serviceName,
                                  const char* wantedFQN) noexcept {
  if (isEmpty(sinkFQN) || isEmpty(serviceName) || isEmpty(wantedFQN)) return PLR_BAD_ARGUMENT;
  return markSink(sinkFQN, serviceName, wantedFQN, nullptr);
}

VX_API int32_t PLRPushLink(const char* sinkFQN, const char* serviceName,
                           const char* newFQN) noexcept {
  if (isEmpty(sinkFQN) || isEmpty(serviceName) || isEmpty(newFQN)) return PLR_BAD_ARGUMENT;
  if (!registry.sinks) return PLR_NOT_INITIALISED;
  int16_t at = findSinkByService(sinkFQN, serviceName);
  if (at < 0) return PLR_PUSH_NO_SINK;
  SinkRecord& record = registry.sinks->records[at];
  bool newStack = !record.savedSources;
  if (newStack) {
    record.savedSources = static_cast<SourceStack*>(memAllocZero(sizeof(SourceStack)));
    if (!record.savedSources) return PLR_STACK_ALLOC;
  }
  Name* pushed = appendRecord(*record.savedSources);
  if (!pushed) {
    if (newStack) releaseTable(record.savedSources);
    return newStack ? PLR_STACK_ALLOC : PLR_STACK_GROW;
  }
  *pushed = record.wantedFQN;
  record.wantedFQN = nameOf(newFQN);
  return tellNewSource(record.sinkObject, Name{record.wantedFQN});
}

VX_API int32_t PLRPopLink(const char* sinkFQN, const char* serviceName) noexcept {
  if (isEmpty(sinkFQN) || isEmpty(serviceName)) return PLR_BAD_ARGUMENT;
  if (!registry.sinks) return PLR_NOT_INITIALISED;
  int16_t at = findSinkByService(sinkFQN, serviceName);
  if (at < 0) return PLR_POP_NO_SINK;
  SinkRecord& record = registry.sinks->records[at];
  SourceStack* stack = record.savedSources;
  if (!stack || stack->count == 0) return PLR_NOTHING_TO_POP;
  record.wantedFQN = stack->records[stack->count - 1];
  removeRecord(*stack, static_cast<int16_t>(stack->count - 1));
  if (stack->count == 0) releaseTable(record.savedSources);
  return tellNewSource(record.sinkObject, Name{record.wantedFQN});
}

VX_API int32_t PLRGetCollectionOfSinks(const char* serviceName, ObjectRecord* providerObject,
                                       ObjectRecord** collection) noexcept {
  if (isEmpty(serviceName)) return PLR_BAD_ARGUMENT;
  if (!registry.sinks) return PLR_NOT_INITIALISED;
  ObjectRecord* error = nullptr;
  ObjectRecord* linked = vxNewObject(&error, "Collection", 0);
  discardErrors(error);
  if (!linked) return PLR_COLLECTION_ALLOC;
  for (int16_t i = 0; registry.sinks && i < registry.sinks->count; ++i) {
    const SinkRecord& record = registry.sinks->records[i];
    if (!sameService(record.serviceName, serviceName) || !record.established ||
        record.establishedProvider != providerObject || !record.sinkObject)
      continue;
    auto* owner =
        reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, record.sinkObject, "getOwner"));
    if (owner) vxSendMeth(&error, linked, "addObject", owner);
    discardErrors(error);
  }
  VXWORD count = vxSendMeth(&error, linked, "getCount");
  discardErrors(error);
  if (count == 0 || !collection) {  // without an output no one would own it
    vxDelObject(nullptr, linked);
    return count == 0 ? PLR_NO_LINKED_COMPONENT : PLR_OK;
  }
  *collection = linked;
  return PLR_OK;
}
