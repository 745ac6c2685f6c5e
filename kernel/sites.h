// The call-site caches behind kernel.h's opaque VxSendSite and VxFireSite:
// what a site remembers, the epochs that make it stale, and the inline hit of
// a send site for the library's own hot paths. Seen inside the library (and
// by its white-box tests) only, so that tuning a site changes nothing that a
// caller compiled against the installed headers sees.
#ifndef VEXO_KERNEL_SITES_H
#define VEXO_KERNEL_SITES_H

#include <cstring>

#include <vexo/kernel.h>

extern "C" {
// The method epoch moves on every class registration, on vxCloseClasses and
// on vxMethodsChanged; the handler epoch on every change of any handler list
// (an add, a delete, a deferred delete, a clean-up, the records of a freed
// object cleared) and with every move of the method epoch. Both start at 1,
// above the 0 of a site never filled, so such a site matches nothing.
// Exported for the tests alone: no installed header names them.
VX_EXPORT extern uint64_t vxMethodEpoch;
VX_EXPORT extern uint64_t vxHandlerEpoch;
// A method row's flags changed (VX_METHOD_DISABLED): every site is stale.
VX_EXPORT void vxMethodsChanged(void) noexcept;
}

// An event's record, kept by its notifier (kernel/notify.cpp keeps the
// lists and states their invariants); here so that the library's own fire
// sites can tell a firing that tells nobody without a call.
struct VxHandlerRecord;
struct VxEventRecord {
  VxEventRecord* next;
  char name[32];  // zero padded
  uint16_t flags;
  uint8_t length;  // strlen(name): a lookup compares no more bytes than this
  VxHandlerRecord* handlers;
};

namespace vexo::kernel {

// A send site: the class it is keyed by (the object's, or the implementing
// class of a parent send) and the method name pointer of its last send, the
// row found and the class whose table holds it, under the method epoch it
// was filled in.
struct SendCache {
  const ClassRecord* cls;
  const char* method;
  const MethodEntry* entry;
  const ClassRecord* found;
  uint64_t epoch;
};

// A fire site: the notifier and event name pointer of its last firing, the
// event's record, its one live handler and the row and slice it is called
// with (all three null when the event has no such handler and is walked),
// under the handler epoch it was filled in; and the first 8 bytes (zero
// padded) of `keyed`, the name it fired last, so that a firing which misses
// at a notifier holding one other event is told without reading a name.
struct FireCache {
  const ObjectRecord* notifier;
  const char* event;
  VxEventRecord* record;
  ObjectRecord* handler;
  const MethodEntry* entry;
  void* slice;
  uint64_t epoch;
  const char* keyed;
  uint64_t head;
};

static_assert(sizeof(SendCache) <= sizeof(VxSendSite) && alignof(SendCache) <= alignof(VxSendSite),
              "a send cache fits the installed site");
static_assert(sizeof(FireCache) <= sizeof(VxFireSite) && alignof(FireCache) <= alignof(VxFireSite),
              "a fire cache fits the installed site");

// A site's storage is its cache's alone: nothing else reads or writes it.
inline SendCache& cacheOf(VxSendSite* site) noexcept { return *reinterpret_cast<SendCache*>(site); }
inline FireCache& cacheOf(VxFireSite* site) noexcept { return *reinterpret_cast<FireCache*>(site); }

// The site's row may be called directly for a send keyed by `cls`. A
// disabled row is left to the send, which refuses it.
inline bool siteHolds(const SendCache& site, const ClassRecord* cls, const char* method) noexcept {
  return cls == site.cls && method == site.method && site.epoch == vxMethodEpoch &&
         !(site.entry->flags & VX_METHOD_DISABLED);
}

// The list is the sender's own words, which the callee may read as it likes.
inline VXWORD callSiteRow(const SendCache& site, ObjectRecord** errorSlot, ObjectRecord* object,
                          ArgList* args) noexcept {
  if (site.entry->flags & VX_METHOD_NODATA)
    return site.entry->methodProc.noData(errorSlot, object, args);
  void* slice =
      object->data ? static_cast<char*>(object->data) + site.found->instanceOffset : nullptr;
  return site.entry->methodProc.instance(errorSlot, object, slice, args);
}

// vxSendMethSiteNA and vxSendParentMethSiteNA with their hit inline.
template <class... A>
inline VXWORD sendAtSite(VxSendSite* site, ObjectRecord** errorSlot, ObjectRecord* object,
                         const char* method, A... a) noexcept {
  ::vx::Words<A...> w(a...);
  if (object && siteHolds(cacheOf(site), object->cls, method))
    return callSiteRow(cacheOf(site), errorSlot, object, &w.list);
  return vxSendMethSiteNA(site, errorSlot, object, method, &w.list);
}
template <class... A>
inline VXWORD sendParentAtSite(VxSendSite* site, ObjectRecord** errorSlot, ClassRecord* implClass,
                               ObjectRecord* object, const char* method, A... a) noexcept {
  ::vx::Words<A...> w(a...);
  if (object && siteHolds(cacheOf(site), implClass, method))
    return callSiteRow(cacheOf(site), errorSlot, object, &w.list);
  return vxSendParentMethSiteNA(site, errorSlot, implClass, object, method, &w.list);
}

// The first 8 bytes of an event's name: the stored name is zero padded.
inline uint64_t eventHead(const VxEventRecord* event) noexcept {
  uint64_t head;
  std::memcpy(&head, event->name, sizeof head);
  return head;
}

// A firing of `event` that the site can tell will find no event: the
// notifier forwards nowhere and holds one event, whose first 8 bytes are
// not those of the name the site keyed at its last miss (the site's `head`
// is `event`'s only while `keyed` is its pointer).
inline bool findsNoEvent(const FireCache& site, const ObjectRecord* notifier,
                         const char* event) noexcept {
  const VxEventRecord* only = notifier->notifications;
  return !(notifier->flags & VX_OBJ_FORWARDS) && only && !only->next && site.keyed == event &&
         eventHead(only) != site.head;
}

// vxFireNotificationSiteNA and vxFireNotificationTermSiteNA after what a
// firing tests first: a notifier without notification records, or with them
// suppressed, tells nobody. Most objects have none, so their firings make no
// call; nor do those at a notifier whose one event is another (a property
// with its collection's guard).
template <bool terminable, class... A>
inline VXWORD fireAtSite(VxFireSite* site, ObjectRecord** errorSlot, ObjectRecord* notifier,
                         const char* event, A... a) noexcept {
  if (!notifier || (notifier->flags & (VX_OBJ_HAS_NOTIFICATIONS | VX_OBJ_NOTIFY_SUPPRESSED)) !=
                       VX_OBJ_HAS_NOTIFICATIONS)
    return 0;
  if (findsNoEvent(cacheOf(site), notifier, event)) return 0;
  ::vx::Words<ObjectRecord*, const char*, A...> w(notifier, event, a...);
  if constexpr (terminable) {
    return vxFireNotificationTermSiteNA(site, errorSlot, &w.list);
  } else {
    vxFireNotificationSiteNA(site, errorSlot, &w.list);
    return 0;
  }
}

}  // namespace vexo::kernel

// vxSendMeth and vxSendParentMeth, each expansion with a site of its own
// whose hit is inline: for the library's hot sends, whose method name is a
// string literal (a site knows its name by its pointer).
#define VX_SEND_HERE(errorSlot, object, ...) \
  ::vexo::kernel::sendAtSite(VX_SITE_(VxSendSite), errorSlot, object, __VA_ARGS__)
#define VX_SEND_PARENT_HERE(errorSlot, implClass, object, ...) \
  ::vexo::kernel::sendParentAtSite(VX_SITE_(VxSendSite), errorSlot, implClass, object, __VA_ARGS__)

// vxFireNotification and vxFireNotificationTerm the same way, for the
// library's hot firings.
#define VX_FIRE_HERE(errorSlot, notifier, ...) \
  ::vexo::kernel::fireAtSite<false>(VX_SITE_(VxFireSite), errorSlot, notifier, __VA_ARGS__)
#define VX_FIRE_TERM_HERE(errorSlot, notifier, ...) \
  ::vexo::kernel::fireAtSite<true>(VX_SITE_(VxFireSite), errorSlot, notifier, __VA_ARGS__)

#endif
