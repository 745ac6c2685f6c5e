/* The property link registry: a process-wide directory of services, their
 * providers and the sinks that want them, addressed by FQN.
 *
 * Names are kept as copies of at most PLR_MAX_NAME characters (longer ones
 * are cut when stored; a lookup compares the name it is given in full, so a
 * longer name never finds the cut copy). Service names match exactly, FQNs
 * without regard to ASCII case (except in PLRIsServiceProviderFQN). Every
 * function returns one of the PLR_* status codes unless stated otherwise, and
 * none raises an error object or shows a message.
 *
 * Every change of a service's providers fires, on the notifier object, the
 * notification named after the service with two arguments: a PlrReason and
 * an FQN. Only services whose names fit an event name (31 characters) can be
 * subscribed to.
 */
#ifndef VEXO_PLR_H
#define VEXO_PLR_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PLR_MAX_NAME = 80 };

typedef enum PlrReason {
  PLR_PROVIDER_ADDED = 0,   /* FQN: the new provider's */
  PLR_PROVIDER_REMOVED = 1, /* FQN: the provider's that left */
  PLR_DISPLAY_NAME = 2      /* a provider's display name changed; FQN null */
} PlrReason;

enum {
  PLR_OK = 0,
  PLR_NO_PROVIDER_TABLE_ALLOC = 2, /* a service's first provider table */
  PLR_NO_PROVIDER_TABLE = 4,       /* unregistering from a service without providers */
  PLR_NOT_INITIALISED = 5,
  PLR_NO_SERVICE = 7,
  PLR_NO_PROVIDER = 8,   /* no provider of that FQN or object */
  PLR_LIST_ALLOC = 9,    /* the FQN list, or the list of sinks to tell */
  PLR_NO_PROVIDERS = 11, /* the service has no provider table, or no records */
  PLR_INIT_ALLOC = 15,
  PLR_NOTHING_TO_POP = 18,
  PLR_PUSH_NO_SINK = 20,
  PLR_BAD_ARGUMENT = 21, /* a null argument or an empty name */
  PLR_NO_SINK = 22,
  PLR_SERVICE_TABLE_GROW = 23,
  PLR_PROVIDER_TABLE_GROW = 24,
  PLR_STACK_GROW = 25,
  PLR_STACK_ALLOC = 26,
  PLR_SINK_TABLE_GROW = 27,
  PLR_POP_NO_SINK = 30,
  PLR_COLLECTION_ALLOC = 32,
  PLR_NO_LINKED_COMPONENT = 33,
  PLR_SINK_REFUSED = 34 /* push or pop: the sink raised an error storing its source */
};

/* Set-up. PLRInit keeps what a previous call created. */
VX_EXPORT int32_t PLRInit(void) VX_NOEXCEPT;
/* Releases every table and the notifier; tells no one. */
VX_EXPORT int32_t PLRTerm(void) VX_NOEXCEPT;
VX_EXPORT ObjectRecord* PLRGetNotifierObject(void) VX_NOEXCEPT;

/* Providers. */
VX_EXPORT int32_t PLRRegisterProperty(const char* serviceName, ObjectRecord* providerObject,
                                      const char* providerFQN,
                                      ObjectRecord* linkedObject) VX_NOEXCEPT;
VX_EXPORT int32_t PLRUnregisterProperty(const char* serviceName, ObjectRecord* providerObject,
                                        const char* providerFQN) VX_NOEXCEPT;
VX_EXPORT int32_t PLRChangeFQN(const char* serviceName, ObjectRecord* providerObject,
                               const char* newFQN) VX_NOEXCEPT;
/* `*list` receives the registry's own list of FQN copies, valid until the
 * next call of this function or PLRGetDefaultLINKID, or PLRTerm. The caller
 * never frees it. */
VX_EXPORT int32_t PLRGetServiceProviderFQNs(const char* serviceName, int16_t* count,
                                            char*** list) VX_NOEXCEPT;
/* 1 when the service has a provider of exactly that FQN, else 0. */
VX_EXPORT int32_t PLRIsServiceProviderFQN(const char* serviceName, const char* fqn) VX_NOEXCEPT;
VX_EXPORT int32_t PLRGetObjectFromLINKID(const char* serviceName, const char* linkId,
                                         ObjectRecord** providerObject) VX_NOEXCEPT;
/* `*displayName` receives the provider's getDisplayName() (owned by the
 * provider) or the constant "<None>". */
VX_EXPORT int32_t PLRGetDisplayNameFromLINKID(const char* serviceName, const char* linkId,
                                              const char** displayName) VX_NOEXCEPT;
/* `preferences`: "self", "none", "any" or class names, ended by a null
 * pointer. Returns a LINKID (into the FQN list, `ownFQN` itself, or "" for
 * "none"), or null. */
VX_EXPORT const char* PLRGetDefaultLINKID(const char* serviceName, const char* ownFQN,
                                          const char* const* preferences) VX_NOEXCEPT;
/* `*linkId` receives the registry's buffer, overwritten by the next call. */
VX_EXPORT int32_t PLRCreateLINKID(const char** linkId) VX_NOEXCEPT;

/* Sinks. */
VX_EXPORT int32_t PLRRegisterSink(ObjectRecord* sinkObject, const char* sinkFQN,
                                  const char* serviceName, const char* wantedFQN) VX_NOEXCEPT;
VX_EXPORT int32_t PLRUnregisterSink(ObjectRecord* sinkObject, const char* sinkFQN,
                                    const char* serviceName) VX_NOEXCEPT;
/* `sinkObject` and the reserved words are not used. */
VX_EXPORT int32_t PLREstablishLink(const char* sinkFQN, ObjectRecord* sinkObject,
                                   const char* serviceName, VXWORD reserved1, VXWORD reserved2,
                                   const char* wantedFQN, ObjectRecord** linkedObject) VX_NOEXCEPT;
VX_EXPORT int32_t PLRUnestablishLink(const char* sinkFQN, const char* serviceName,
                                     const char* wantedFQN) VX_NOEXCEPT;
VX_EXPORT int32_t PLRPushLink(const char* sinkFQN, const char* serviceName,
                              const char* newFQN) VX_NOEXCEPT;
VX_EXPORT int32_t PLRPopLink(const char* sinkFQN, const char* serviceName) VX_NOEXCEPT;
/* `*collection` receives a new Collection of the components linked to the
 * provider, owned by the caller. */
VX_EXPORT int32_t PLRGetCollectionOfSinks(const char* serviceName, ObjectRecord* providerObject,
                                          ObjectRecord** collection) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
