// Sends, object creation and deletion.
//
// Every procedure gets its own copy of the ArgList it is handed, so reading
// arguments never moves the caller's position, and a firing can hand one list
// to many handlers.
#include <cstring>

#include <vexo/classdef.h>

#include "kernel/internal.h"
#include "kernel/sites.h"

namespace vexo::kernel {

[[gnu::noinline]] VXWORD refuseDisabled(ObjectRecord** errorSlot, const char* method) noexcept {
  VXWORD name[] = {reinterpret_cast<VXWORD>(method)};
  ArgList values = {name, 1, 0};
  raiseKernelError(errorSlot, VX_MSG_METHOD_DISABLED, &values);
  return 0;
}

// A chain without MethodNotFound (its parent was never registered), or with
// it disabled, ends the send here instead of looking for it forever.
[[gnu::noinline]] VXWORD sendNotFound(ObjectRecord** errorSlot, ObjectRecord* object,
                                      const char* method, const ArgList* args) noexcept {
  ClassRecord* handlerClass = nullptr;
  const MethodEntry* handler = vxFindMethod(&handlerClass, object->cls, "MethodNotFound", 0);
  if (!handler || (handler->flags & VX_METHOD_DISABLED)) return 0;
  ArgList own = ownCopy(args);
  VXWORD words[] = {reinterpret_cast<VXWORD>(method), reinterpret_cast<VXWORD>(&own)};
  ArgList notFound = {words, 2, 0};
  return callRow(errorSlot, object, "MethodNotFound", handler, handlerClass, &notFound);
}

namespace {
VXWORD classDispatch(ObjectRecord** errorSlot, ClassRecord* cls, ClassRecord* lookupFrom,
                     const char* method, ArgList* args) noexcept {
  ArgList own = ownCopy(args);
  if (const MethodEntry* entry = vxFindMethod(nullptr, lookupFrom, method, 1))
    return entry->methodProc.cls(errorSlot, cls, &own);
  // As for instance methods: a class without the handler, or with it
  // disabled, ends the send quietly.
  const MethodEntry* handler = vxFindMethod(nullptr, lookupFrom, "ClassMethodNotFound", 1);
  if (!handler || (handler->flags & VX_METHOD_DISABLED)) return 0;
  VXWORD words[] = {reinterpret_cast<VXWORD>(method), reinterpret_cast<VXWORD>(&own)};
  ArgList notFound = {words, 2, 0};
  return handler->methodProc.cls(errorSlot, cls, &notFound);
}
}  // namespace

ObjectRecord* storeNewError(ObjectRecord** errorSlot, const char* source, int32_t messageId,
                            ArgList* values) noexcept {
  if (!errorSlot) return nullptr;
  ArgList own = ownCopy(values);
  ObjectRecord* error = vxNewObject(errorSlot, "VEXOErr", source, messageId, &own);
  if (error) *errorSlot = error;
  return error;
}

void raiseKernelError(ObjectRecord** errorSlot, int32_t messageId, ArgList* values) noexcept {
  if (!errorSlot) return;
  ObjectRecord* error = vxMakeErrorNA(messageId, values);
  if (!error) return;
  ObjectRecord* replaced = *errorSlot;
  *errorSlot = error;
  vx::discardErrors(replaced);
}

}  // namespace vexo::kernel

using namespace vexo;
using namespace vexo::kernel;

namespace {
// Every send but the common hit: the null checks, the full lookup, the
// refusal of a disabled method and MethodNotFound.
[[gnu::noinline]] VXWORD sendLookingUp(ObjectRecord** errorSlot, ObjectRecord* object,
                                       const char* method, ArgList* args) noexcept {
  if (!object) {
    kernelBox(kKernelErrorCaption,
              "An attempt was made to send method %s to a null object reference.",
              method ? method : "(null)");
    return 0;
  }
  if (!method) return 0;
  ClassRecord* found = nullptr;
  const MethodEntry* entry = vxFindMethod(&found, object->cls, method, 0);
  return callRow(errorSlot, object, method, entry, found, args);
}
}  // namespace

// The common hit (the method in the first node of its bucket) holds little
// across the call, so it saves few registers.
VX_API VXWORD vxSendMethNA(ObjectRecord** errorSlot, ObjectRecord* object, const char* method,
                           ArgList* args) noexcept {
  if (object && method) {
    ClassRecord* found;
    if (const MethodEntry* entry = firstCached(object->cls, method, &found))
      return callRow(errorSlot, object, method, entry, found, args);
  }
  return sendLookingUp(errorSlot, object, method, args);
}

namespace {
// The site's entry when it holds for a send keyed by `cls`.
inline const SendCache* siteHit(VxSendSite* site, const ClassRecord* cls,
                                const char* method) noexcept {
  if (!site) return nullptr;
  const SendCache& cache = cacheOf(site);
  if (cls != cache.cls || method != cache.method || cache.epoch != vxMethodEpoch) return nullptr;
  return &cache;
}

// A send through a site that missed: the lookup, which fills the site before
// the method runs (whatever it registers or closes leaves the entry stale).
[[gnu::noinline]] VXWORD sendFillingSite(VxSendSite* site, ObjectRecord** errorSlot,
                                         ObjectRecord* object, const char* method,
                                         ArgList* args) noexcept {
  if (!site || !object || !method) return vxSendMethNA(errorSlot, object, method, args);
  ClassRecord* found = nullptr;
  const MethodEntry* entry = firstCached(object->cls, method, &found);
  if (!entry) entry = vxFindMethod(&found, object->cls, method, 0);
  if (entry) cacheOf(site) = SendCache{object->cls, method, entry, found, vxMethodEpoch};
  return callRow(errorSlot, object, method, entry, found, args);
}

// The same for a parent send, keyed by the implementing class.
[[gnu::noinline]] VXWORD sendParentFillingSite(VxSendSite* site, ObjectRecord** errorSlot,
                                               ClassRecord* implClass, ObjectRecord* object,
                                               const char* method, ArgList* args) noexcept {
  if (!site) return vxSendParentMethNA(errorSlot, implClass, object, method, args);
  if (!implClass || !implClass->parent) return -1;
  if (!object || !method) return 0;
  ClassRecord* found = nullptr;
  const MethodEntry* entry = firstCached(implClass->parent, method, &found);
  if (!entry) entry = vxFindMethod(&found, implClass->parent, method, 0);
  if (entry) cacheOf(site) = SendCache{implClass, method, entry, found, vxMethodEpoch};
  return callRow(errorSlot, object, method, entry, found, args);
}
}  // namespace

// A hit holds little across the call, so it saves few registers. Both forms
// end as every send does, in callRow.
VX_API VXWORD vxSendMethSiteNA(VxSendSite* site, ObjectRecord** errorSlot, ObjectRecord* object,
                               const char* method, ArgList* args) noexcept {
  if (object)
    if (const SendCache* hit = siteHit(site, object->cls, method))
      return callRow(errorSlot, object, method, hit->entry, hit->found, args);
  return sendFillingSite(site, errorSlot, object, method, args);
}

VX_API VXWORD vxSendParentMethNA(ObjectRecord** errorSlot, ClassRecord* implClass,
                                 ObjectRecord* object, const char* method, ArgList* args) noexcept {
  if (!implClass || !implClass->parent) return -1;
  if (!object || !method) return 0;
  ClassRecord* found = nullptr;
  const MethodEntry* entry = firstCached(implClass->parent, method, &found);
  if (!entry) entry = vxFindMethod(&found, implClass->parent, method, 0);
  return callRow(errorSlot, object, method, entry, found, args);
}

VX_API VXWORD vxSendParentMethSiteNA(VxSendSite* site, ObjectRecord** errorSlot,
                                     ClassRecord* implClass, ObjectRecord* object,
                                     const char* method, ArgList* args) noexcept {
  if (object)
    if (const SendCache* hit = siteHit(site, implClass, method))
      return callRow(errorSlot, object, method, hit->entry, hit->found, args);
  return sendParentFillingSite(site, errorSlot, implClass, object, method, args);
}

VX_API VXWORD vxSendClMethNA(ObjectRecord** errorSlot, ClassRecord* cls, const char* method,
                             ArgList* args) noexcept {
  if (!cls || !method) return 0;
  return classDispatch(errorSlot, cls, cls, method, args);
}

VX_API VXWORD vxSendClParentMethNA(ObjectRecord** errorSlot, ClassRecord* cls, const char* method,
                                   ArgList* args) noexcept {
  if (!cls || !cls->parent || !method) return 0;
  return classDispatch(errorSlot, cls->parent, cls->parent, method, args);
}

VX_API ObjectRecord* vxNewObjectNA(ObjectRecord** errorSlot, const char* className,
                                   ArgList* args) noexcept {
  ClassRecord* cls = registerClassReporting(errorSlot, className);
  if (!cls) return nullptr;
  return reinterpret_cast<ObjectRecord*>(vxSendClMethNA(errorSlot, cls, "objectCreate", args));
}

VX_API VXWORD vxDelObjectChecked(ObjectRecord** errorSlot, ObjectRecord* object,
                                 ArgList* args) noexcept {
  if (!object) return 0;
  if (isFiring(vxResolveForwards(object))) {
    raiseKernelError(errorSlot, VX_MSG_NOTIFYING_OBJECT_UNDELETABLE, nullptr);
    return -1;
  }
  return vxDelObjectNA(errorSlot, object, args);
}

VX_API VXWORD vxDelObjectNA(ObjectRecord** errorSlot, ObjectRecord* object,
                            ArgList* args) noexcept {
  if (!object) return 0;
  return vxSendMethNA(errorSlot, object, "objTerm", args);
}

VX_API ObjectRecord* vxAllocObject(void) noexcept {
  return static_cast<ObjectRecord*>(platform::memAllocZero(sizeof(ObjectRecord)));
}

VX_API VXWORD vxFreeObject(ObjectRecord* object) noexcept {
  if (!object) return 0;
  vxClearNotifications(object);
  platform::memFree(object);
  return 0;
}

VX_API ObjectRecord* vxMakeErrorNA(int32_t messageId, ArgList* args) noexcept {
  ArgList values = ownCopy(args);
  return vxNewObject(nullptr, "VEXOErr", "vxMakeError", messageId, &values);
}

// A chain of forwards that loops back on itself ends after this many hops
// rather than spinning forever; no real chain is near it.
constexpr int kMaxForwardHops = 1024;

// Every notification operation and every firing resolves its object.
VX_API ObjectRecord* vxResolveForwards(ObjectRecord* object) noexcept {
  for (int hops = 0; object && (object->flags & VX_OBJ_FORWARDS) && hops < kMaxForwardHops; ++hops)
    object = reinterpret_cast<ObjectRecord*>(VX_SEND_HERE(nullptr, object, "getForward"));
  return object;
}
