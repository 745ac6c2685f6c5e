// Notifications: handler registrations kept in the notifying object.
//
// Invariants:
//  - Each event record's handler list is sorted by ascending priority and
//    always ends in an end marker (priority 32767, no object, next null).
//  - While an event is being fired (flag kFiring) none of its handler records
//    is freed: deletions only null the record's object and set
//    VX_OBJ_CLEANUP_PENDING, and the clean-up after the firing frees them.
//    So the walk may take each successor before calling a handler.
//  - kFiring is an event's only flag, so a firing sets and clears it by
//    storing constants and tests the flags whole.
//  - Every firing ends in endFiring, whichever way it went.
//  - Every change of a handler list moves vxHandlerEpoch (handlersChanged),
//    so no fire site filled before the change is used after it.
#include <cstring>

#include "kernel/internal.h"
#include "kernel/sites.h"
#include "platform/assert.h"

struct VxHandlerRecord {
  VxHandlerRecord* next;
  ObjectRecord* object;  // null once deleted during a firing
  int16_t priority;
  char method[32];
  // The handler's method, looked up at the first firing: an object's class,
  // its data block and the method tables never change while the object
  // lives, so firings skip the lookup by name and find the slice the method
  // takes here.
  const MethodEntry* entry;
  ClassRecord* found;
  void* slice;
  bool resolved;
};

namespace vexo::kernel {
namespace {
constexpr uint16_t kFiring = 0x0001;
constexpr int16_t kEndPriority = 32767;

// Handler method names as registrations compare them, strncmp(a, b, 32) == 0:
// an add compares the new name with each registration of its event, a
// delete each until it finds its own.
inline bool sameMethodName(const char* a, const char* b) noexcept {
  for (int i = 0; i < 32; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

bool fitsName(const char* name) noexcept { return name && std::strlen(name) <= VX_METHOD_NAME_MAX; }

// The handler list's invariant: ascending priorities, ended by the marker.
[[maybe_unused]] bool handlersInOrder(const VxHandlerRecord* handler) noexcept {
  for (; handler->next; handler = handler->next)
    if (handler->priority > handler->next->priority) return false;
  return handler->priority == kEndPriority && !handler->object;
}

// Compared through the stored terminator, in order: a byte of the caller's
// name is read only after the bytes before it matched non-zero stored ones,
// so nothing past its terminator.
inline bool isNamed(const VxEventRecord* event, const char* name) noexcept {
  uint32_t end = event->length;
#pragma GCC unroll 4
  for (uint32_t i = 0; i <= end; ++i)
    if (event->name[i] != name[i]) return false;
  return true;
}

// The event of that name past the first of the object's list, moved to the
// front.
[[gnu::noinline]] VxEventRecord* findLaterEvent(ObjectRecord* object, const char* name) noexcept {
  VxEventRecord* previous = object->notifications;
  if (!previous) return nullptr;
  for (VxEventRecord* event = previous->next; event; previous = event, event = event->next) {
    if (!isNamed(event, name)) continue;
    previous->next = event->next;
    event->next = object->notifications;
    object->notifications = event;
    return event;
  }
  return nullptr;
}

// The event of that name on an already resolved object, moved to the front.
// An object fires mostly the event it fired last, which heads its list.
inline VxEventRecord* findEvent(ObjectRecord* object, const char* name) noexcept {
  if (!object || !(object->flags & VX_OBJ_HAS_NOTIFICATIONS)) return nullptr;
  VxEventRecord* first = object->notifications;
  if (first && isNamed(first, name)) return first;
  return findLaterEvent(object, name);
}

void freeHandlers(VxHandlerRecord* handler) noexcept {
  while (handler) {
    VxHandlerRecord* next = handler->next;
    platform::memFree(handler);
    handler = next;
  }
}

void unlinkEvent(ObjectRecord* object, VxEventRecord* event) noexcept {
  for (VxEventRecord** link = &object->notifications; *link; link = &(*link)->next) {
    if (*link == event) {
      *link = event->next;
      break;
    }
  }
  freeHandlers(event->handlers);
  platform::memFree(event);
}

bool anyFiring(ObjectRecord* object) noexcept {
  for (VxEventRecord* event = object->notifications; event; event = event->next)
    if (event->flags & kFiring) return true;
  return false;
}

// The handler's method, looked up at its first firing.
inline const MethodEntry* methodOf(VxHandlerRecord* handler) noexcept {
  if (!handler->resolved) {
    ObjectRecord* object = handler->object;
    handler->entry = vxFindMethod(&handler->found, object->cls, handler->method, 0);
    if (handler->entry && object->data)
      handler->slice = static_cast<char*>(object->data) + handler->found->instanceOffset;
    handler->resolved = true;
  }
  return handler->entry;
}

// A method the firing calls itself: found, enabled, with instance data.
inline bool callsDirectly(const MethodEntry* entry) noexcept {
  return entry && !(entry->flags & (VX_METHOD_DISABLED | VX_METHOD_NODATA));
}

// The procedure gets its own copy of the firing's list: each handler reads
// the arguments as fired.
inline VXWORD callDirectly(ObjectRecord** errorSlot, const VxHandlerRecord* handler,
                           const MethodEntry* entry, const ArgList* args) noexcept {
  ArgList own = ownCopy(args);
  return entry->methodProc.instance(errorSlot, handler->object, handler->slice, &own);
}

// The handler's method sent with the firing's arguments.
inline VXWORD tell(ObjectRecord** errorSlot, VxHandlerRecord* handler, ArgList* args) noexcept {
  const MethodEntry* entry = methodOf(handler);
  if (callsDirectly(entry)) return callDirectly(errorSlot, handler, entry, args);
  return callRow(errorSlot, handler->object, handler->method, entry, handler->found, args);
}

// The clean-up that waited for the object's firings to end.
[[gnu::noinline]] void cleanAfterFiring(ObjectRecord* target) noexcept {
  if (!anyFiring(target)) vxCleanObject(target);
}

// The flag cleared by a constant store: the next firing's test waits for no
// read-modify-write.
inline void endFiring(ObjectRecord* target, VxEventRecord* event) noexcept {
  event->flags = 0;
  if (target->flags & VX_OBJ_CLEANUP_PENDING) cleanAfterFiring(target);
}

template <bool terminable>
[[gnu::noinline]] VXWORD walk(ObjectRecord** errorSlot, ArgList* args, ObjectRecord* target,
                              VxEventRecord* event) noexcept {
  event->flags = kFiring;
  VXWORD result = 0;
  for (VxHandlerRecord* handler = event->handlers; handler->next;) {
    VxHandlerRecord* next = handler->next;
    if (handler->object) {
      VXWORD answer = tell(errorSlot, handler, args);
      if (terminable && answer != 0) {
        result = answer;
        break;
      }
    }
    handler = next;
  }
  endFiring(target, event);
  return result;
}

// A notifier that may fire and forwards nowhere.
inline bool firesItself(const ObjectRecord* notifier) noexcept {
  return (notifier->flags & (VX_OBJ_HAS_NOTIFICATIONS | VX_OBJ_NOTIFY_SUPPRESSED |
                             VX_OBJ_FORWARDS)) == VX_OBJ_HAS_NOTIFICATIONS;
}

// An event found: fired unless it is firing already.
template <bool terminable>
inline VXWORD fireEvent(ObjectRecord** errorSlot, ArgList* args, ObjectRecord* target,
                        VxEventRecord* event) noexcept {
  if (!event || event->flags) return 0;
  return walk<terminable>(errorSlot, args, target, event);
}

// Every firing but the common case. A notifier that forwards nowhere comes
// here with the head of its list compared already (not the event, or none).
template <bool terminable>
[[gnu::noinline]] VXWORD fireFindingEvent(ObjectRecord** errorSlot, ArgList* args,
                                          ObjectRecord* notifier, const char* name) noexcept {
  if (firesItself(notifier))
    return fireEvent<terminable>(errorSlot, args, notifier, findLaterEvent(notifier, name));
  uint16_t flags = notifier->flags;
  if ((flags & (VX_OBJ_HAS_NOTIFICATIONS | VX_OBJ_NOTIFY_SUPPRESSED)) != VX_OBJ_HAS_NOTIFICATIONS)
    return 0;
  ObjectRecord* target = (flags & VX_OBJ_FORWARDS) ? vxResolveForwards(notifier) : notifier;
  return fireEvent<terminable>(errorSlot, args, target, findEvent(target, name));
}

// The common case is a notifier that forwards nowhere firing the event it
// fired last (the head of its list), whose one live handler's method the
// firing calls directly. These two find it: the event, or null; its
// handler, or null. (A live handler record is not the end marker.)
inline VxEventRecord* lastFiredEvent(ObjectRecord* notifier, const char* name) noexcept {
  VxEventRecord* event = notifier->notifications;
  if (!firesItself(notifier) || !event || !isNamed(event, name)) return nullptr;
  return event;
}
inline VxHandlerRecord* loneDirectHandler(VxEventRecord* event) noexcept {
  VxHandlerRecord* first = event->handlers;
  if (!first->object || first->next->next || !callsDirectly(first->entry)) return nullptr;
  return first;
}

// The notifier and event name a firing's list begins with, null or not;
// false when it holds fewer than two words.
inline bool readFiringWords(const ArgList* args, ObjectRecord** notifier,
                            const char** name) noexcept {
  if (!args || uint64_t{args->next} + 2 > args->count) return false;
  const VXWORD* words = args->words + args->next;
  *notifier = reinterpret_cast<ObjectRecord*>(words[0]);
  *name = reinterpret_cast<const char*>(words[1]);
  return true;
}
// The same, also false when either is null, which fires nothing.
inline bool readFiring(const ArgList* args, ObjectRecord** notifier, const char** name) noexcept {
  return readFiringWords(args, notifier, name) && *notifier && *name;
}

// The common case goes through here without a call but the handler's, and
// so saves few registers; everything else goes on in the functions above.
// A firing through a site that missed fills `site` (null for the NA forms)
// when it takes the common case, before the handler runs: whatever the
// handler changes leaves the site stale.
template <bool terminable>
VXWORD fire(ObjectRecord** errorSlot, ArgList* args, FireCache* site) noexcept {
  ObjectRecord* notifier;
  const char* name;
  if (!readFiring(args, &notifier, &name)) return 0;
  VxEventRecord* event = lastFiredEvent(notifier, name);
  if (!event) return fireFindingEvent<terminable>(errorSlot, args, notifier, name);
  if (event->flags) return 0;
  VxHandlerRecord* lone = loneDirectHandler(event);
  if (!lone) {
    // An event with one handler is left unfilled: its handler is looked up
    // at its first firing and may be called directly from the next.
    if (site && event->handlers->next->next)
      *site = FireCache{notifier, name,           event,       nullptr,   nullptr,
                        nullptr,  vxHandlerEpoch, site->keyed, site->head};
    return walk<terminable>(errorSlot, args, notifier, event);
  }
  if (site)
    *site = FireCache{notifier,    name,           event,       lone->object, lone->entry,
                      lone->slice, vxHandlerEpoch, site->keyed, site->head};
  event->flags = kFiring;
  VXWORD answer = callDirectly(errorSlot, lone, lone->entry, args);
  endFiring(notifier, event);
  return terminable ? answer : 0;
}

// The site's name's first 8 bytes, zero padded, read once for each name the
// site fires: a site's name is a fixed string.
inline uint64_t siteHead(FireCache& site, const char* name) noexcept {
  if (site.keyed != name) {
    site.head = keyOf(name).head;
    site.keyed = name;
  }
  return site.head;
}

// The site's handler called while the site holds for this firing, or its
// event walked when it has no one direct handler: the notifier's flags, the
// event's firing flag and a disabled row are read at every hit, whatever the
// epoch. What the hit needs is held in locals, since
// the handler may fire through the same site again and refill it.
template <bool terminable>
inline bool fireAtSiteHit(const FireCache& site, ObjectRecord** errorSlot, ArgList* args,
                          ObjectRecord* notifier, const char* name, VXWORD* answer) noexcept {
  if (notifier != site.notifier || name != site.event || site.epoch != vxHandlerEpoch ||
      !firesItself(notifier))
    return false;
  VxEventRecord* event = site.record;
  if (!site.entry) {
    *answer = fireEvent<terminable>(errorSlot, args, notifier, event);
    return true;
  }
  if (site.entry->flags & VX_METHOD_DISABLED) return false;
  *answer = 0;
  if (event->flags) return true;
  event->flags = kFiring;
  ArgList own = ownCopy(args);
  VXWORD told = site.entry->methodProc.instance(errorSlot, site.handler, site.slice, &own);
  endFiring(notifier, event);
  if (terminable) *answer = told;
  return true;
}

// A firing through a site whose hit test failed. The common miss, a notifier
// that forwards nowhere and has one other event (a property's guard), is
// told by the first bytes of the names and returns at once.
template <bool terminable>
[[gnu::noinline]] VXWORD fireMissingSite(VxFireSite* opaque, ObjectRecord** errorSlot,
                                         ArgList* args) noexcept {
  if (!opaque) return fire<terminable>(errorSlot, args, nullptr);
  FireCache& site = cacheOf(opaque);
  ObjectRecord* notifier;
  const char* name;
  if (!readFiring(args, &notifier, &name)) return 0;
  if (firesItself(notifier)) {
    const VxEventRecord* event = notifier->notifications;
    if (!event || (!event->next && eventHead(event) != siteHead(site, name))) return 0;
  }
  return fire<terminable>(errorSlot, args, &site);
}

// The hit holds little across the handler's call, so it saves few registers.
// A null notifier or name needs no test of its own: a filled site holds
// neither, and an unfilled one holds the epoch 0, which no firing matches.
template <bool terminable>
inline VXWORD fireThroughSite(VxFireSite* opaque, ObjectRecord** errorSlot,
                              ArgList* args) noexcept {
  ObjectRecord* notifier;
  const char* name;
  VXWORD answer;
  if (opaque && readFiringWords(args, &notifier, &name) &&
      fireAtSiteHit<terminable>(cacheOf(opaque), errorSlot, args, notifier, name, &answer))
    return answer;
  return fireMissingSite<terminable>(opaque, errorSlot, args);
}

// A handler list changed: every fire site filled before is stale.
inline void handlersChanged() noexcept { ++vxHandlerEpoch; }
}  // namespace

bool isFiring(ObjectRecord* object) noexcept {
  return object && (object->flags & VX_OBJ_HAS_NOTIFICATIONS) && anyFiring(object);
}

}  // namespace vexo::kernel

using namespace vexo;
using namespace vexo::kernel;

VX_EXPORT uint64_t vxHandlerEpoch = 1;

VX_API VXWORD vxAddNotification(ObjectRecord** errorSlot, ObjectRecord* notifier, const char* event,
                                ObjectRecord* handler, const char* method,
                                int16_t priority) noexcept {
  if (!fitsName(event) || !handler || !fitsName(method)) {
    raiseKernelError(errorSlot, VX_MSG_INVALID_INPUT, nullptr);
    return -1;
  }
  ObjectRecord* target = vxResolveForwards(notifier);
  if (!target) return -1;
  bool lackedFlag = !(target->flags & VX_OBJ_HAS_NOTIFICATIONS);
  VxEventRecord* record = findEvent(target, event);
  bool created = false;
  if (!record) {
    record = static_cast<VxEventRecord*>(platform::memAllocZero(sizeof(VxEventRecord)));
    VxHandlerRecord* end =
        static_cast<VxHandlerRecord*>(platform::memAllocZero(sizeof(VxHandlerRecord)));
    if (!record || !end) {
      platform::memFree(record);
      platform::memFree(end);
      raiseKernelError(errorSlot, VX_MSG_OUT_OF_MEMORY, nullptr);
      return -1;
    }
    std::strcpy(record->name, event);
    record->length = static_cast<uint8_t>(std::strlen(event));
    end->priority = kEndPriority;
    record->handlers = end;
    record->next = target->notifications;
    target->notifications = record;
    created = true;
  }
  auto* added = static_cast<VxHandlerRecord*>(platform::memAllocZero(sizeof(VxHandlerRecord)));
  if (!added) {
    if (created) unlinkEvent(target, record);
    raiseKernelError(errorSlot, VX_MSG_OUT_OF_MEMORY, nullptr);
    return -1;
  }
  added->object = handler;
  added->priority = priority;
  std::strcpy(added->method, method);
  for (VxHandlerRecord** link = &record->handlers; *link; link = &(*link)->next) {
    VxHandlerRecord* current = *link;
    if (current->object == handler && sameMethodName(current->method, method)) {
      platform::memFree(added);
      if (errorSlot) {
        VXWORD values[] = {reinterpret_cast<VXWORD>(handler->cls->name),
                           reinterpret_cast<VXWORD>(event),
                           reinterpret_cast<VXWORD>(target->cls->name)};
        ArgList valueList = {values, 3, 0};
        raiseKernelError(errorSlot, VX_MSG_DUPLICATE_NOTIFICATION, &valueList);
      }
      return -1;
    }
    if (current->priority > priority) {
      added->next = current;
      *link = added;
      handlersChanged();
      VX_ASSERT(handlersInOrder(record->handlers));
      target->flags |= VX_OBJ_HAS_NOTIFICATIONS;
      return lackedFlag ? 1 : 0;
    }
  }
  // Priority 32767: nothing is greater than the end marker, so nothing is
  // registered.
  platform::memFree(added);
  if (created) unlinkEvent(target, record);
  return 0;
}

VX_API VXWORD vxDeleteNotification(ObjectRecord** errorSlot, ObjectRecord* notifier,
                                   const char* event, ObjectRecord* handler,
                                   const char* method) noexcept {
  if (!notifier || !event || !handler || !method) {
    raiseKernelError(errorSlot, VX_MSG_INVALID_INPUT, nullptr);
    return -1;
  }
  ObjectRecord* target = vxResolveForwards(notifier);
  if (!target) return -1;
  for (VxEventRecord* record = target->notifications; record; record = record->next) {
    if (!isNamed(record, event)) continue;
    for (VxHandlerRecord** link = &record->handlers; (*link)->next; link = &(*link)->next) {
      VxHandlerRecord* current = *link;
      if (current->object != handler || !sameMethodName(current->method, method)) continue;
      handlersChanged();
      if (record->flags & kFiring) {
        current->object = nullptr;
        target->flags |= VX_OBJ_CLEANUP_PENDING;
        return -1;
      }
      *link = current->next;
      platform::memFree(current);
      VX_ASSERT(handlersInOrder(record->handlers));
      if (record->handlers->next) return 0;  // handlers remain before the end marker
      unlinkEvent(target, record);
      if (target->notifications) return 0;
      target->flags &= static_cast<uint16_t>(~VX_OBJ_HAS_NOTIFICATIONS);
      return 1;
    }
  }
  return -1;
}

VX_API void vxFireNotificationNA(ObjectRecord** errorSlot, ArgList* args) noexcept {
  fire<false>(errorSlot, args, nullptr);
}

VX_API VXWORD vxFireNotificationTermNA(ObjectRecord** errorSlot, ArgList* args) noexcept {
  return fire<true>(errorSlot, args, nullptr);
}

VX_API void vxFireNotificationSiteNA(VxFireSite* site, ObjectRecord** errorSlot,
                                     ArgList* args) noexcept {
  fireThroughSite<false>(site, errorSlot, args);
}

VX_API VXWORD vxFireNotificationTermSiteNA(VxFireSite* site, ObjectRecord** errorSlot,
                                           ArgList* args) noexcept {
  return fireThroughSite<true>(site, errorSlot, args);
}

VX_API void vxCleanObject(ObjectRecord* object) noexcept {
  object = vxResolveForwards(object);
  if (!object) return;
  handlersChanged();
  bool pending = false;
  for (VxEventRecord** link = &object->notifications; *link;) {
    VxEventRecord* record = *link;
    if (record->flags & kFiring) {  // its walk still holds these records
      pending = true;
      link = &record->next;
      continue;
    }
    for (VxHandlerRecord** handler = &record->handlers; (*handler)->next;) {
      VxHandlerRecord* current = *handler;
      if (current->object) {
        handler = &current->next;
      } else {
        *handler = current->next;
        platform::memFree(current);
      }
    }
    if (!record->handlers->next) {
      *link = record->next;
      freeHandlers(record->handlers);
      platform::memFree(record);
    } else {
      link = &record->next;
    }
  }
  if (!pending) object->flags &= static_cast<uint16_t>(~VX_OBJ_CLEANUP_PENDING);
}

VX_API void vxClearNotifications(ObjectRecord* object) noexcept {
  if (!object || !object->notifications) return;
  handlersChanged();
  for (VxEventRecord* record = object->notifications; record;) {
    VxEventRecord* next = record->next;
    freeHandlers(record->handlers);
    platform::memFree(record);
    record = next;
  }
  object->notifications = nullptr;
}
