/* VEXO object kernel: classes registered at run time, methods sent by name.
 *
 * Usable from C11 and C++20. Every argument and every result is one word
 * (VXWORD); a real travels by pointer. The variadic send forms are macros in C
 * and templates in C++ that count their arguments at compile time and call the
 * exported NA form with an ArgList (vxSendMeth, vxSendParentMeth and the two
 * firing forms are macros in C++ too, over vx::sendMeth and its kin, so that
 * each call site keeps a site of its own: see "Variadic forms" below).
 *
 * Threads: one thread at a time. Nothing in the kernel or its class library
 * locks, and even a lookup writes (a send moves the method it found to the
 * front of its cache bucket, a call site's cache is filled), so a host that
 * calls from several threads serializes every call into the library itself.
 */
#ifndef VEXO_KERNEL_H
#define VEXO_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#include <vexo/messages.h> /* the message ids errors carry, by name */

#ifdef __cplusplus
#define VX_EXTERN_C extern "C"
#define VX_NOEXCEPT noexcept
#else
#define VX_EXTERN_C
#define VX_NOEXCEPT
#endif

#define VX_EXPORT __attribute__((visibility("default")))
#define VX_API VX_EXTERN_C VX_EXPORT

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t VXWORD;
typedef void* VXMODULE; /* a loaded library */

/* Longest names that fit their fields (the terminator takes the last byte).
 * Longer class names are refused by vxAddClass and never found; longer method
 * and event names are compared over their first 32 bytes. */
enum { VX_CLASS_NAME_MAX = 19, VX_METHOD_NAME_MAX = 31 };

/* ---- Argument lists ------------------------------------------------------ */

/* A counted list of words read in order. Reading past the last word yields 0,
 * so a procedure never reads more than its caller passed. A send hands the
 * callee its own copy, so the callee's reading never moves the caller's
 * position. */
typedef struct ArgList {
  const VXWORD* words;
  uint32_t count;
  uint32_t next; /* index of the next word to read */
} ArgList;

static inline VXWORD vxArg(ArgList* args) VX_NOEXCEPT {
  return (args && args->next < args->count) ? args->words[args->next++] : 0;
}
static inline uint32_t vxArgsLeft(const ArgList* args) VX_NOEXCEPT {
  return (args && args->next < args->count) ? args->count - args->next : 0;
}
/* A new list over the unread rest of `args`. */
static inline ArgList vxArgRest(const ArgList* args) VX_NOEXCEPT {
  ArgList rest = {0, 0, 0};
  if (args && args->next < args->count) {
    rest.words = args->words + args->next;
    rest.count = args->count - args->next;
  }
  return rest;
}

/* ---- Records ------------------------------------------------------------- */

typedef struct ClassRecord ClassRecord;
typedef struct ObjectRecord ObjectRecord;
typedef struct MethodCache MethodCache;
typedef struct VxEventRecord VxEventRecord;

typedef VXWORD (*VxInstanceProc)(ObjectRecord** errorSlot, ObjectRecord* object, void* data,
                                 ArgList* args);
typedef VXWORD (*VxNoDataProc)(ObjectRecord** errorSlot, ObjectRecord* object, ArgList* args);
typedef VXWORD (*VxClassProc)(ObjectRecord** errorSlot, ClassRecord* cls, ArgList* args);
typedef ClassRecord* (*VxRegisterProc)(void);

/* Row flags of a MethodEntry. */
enum {
  VX_METHOD_NODATA = 0x0001,  /* the procedure takes no instance-data argument */
  VX_METHOD_BREAK = 0x0002,   /* reported by the method-break property */
  VX_METHOD_DISABLED = 0x0004 /* sends fail with error VX_MSG_METHOD_DISABLED */
};

typedef union VxMethodProc {
  VxInstanceProc instance;
  VxNoDataProc noData;
  VxClassProc cls;
  void* any;
} VxMethodProc;

typedef struct MethodEntry {
  char name[32];
  uint16_t flags;
  uint16_t argCount;       /* descriptive only */
  VxMethodProc methodProc; /* null in the static table; filled by vxAddClass */
} MethodEntry;

/* Rows sorted ascending by name in byte order (binary search). */
typedef struct MethodTable {
  uint16_t count;
  MethodEntry* entries;
} MethodTable;

struct ClassRecord {
  uint16_t flags; /* belongs to class libraries */
  char name[20];
  ClassRecord* parent;
  MethodTable* methods;
  MethodTable* classMethods;
  uint16_t instanceSize;   /* bytes this class adds */
  uint16_t instanceOffset; /* start of its slice, rounded up to a word */
  VXMODULE module;         /* one reference held until vxCloseClasses */
  uint32_t cacheCount;
  MethodCache* methodCache; /* null when it could not be allocated */
};

/* Object flag bits owned by the kernel. */
enum {
  VX_OBJ_HAS_NOTIFICATIONS = 0x0010,
  VX_OBJ_NOTIFY_SUPPRESSED = 0x0040,
  VX_OBJ_CLEANUP_PENDING = 0x0100,
  VX_OBJ_FORWARDS = 0x2000
};

struct ObjectRecord {
  uint16_t flags;
  void* data;       /* the whole chain's instance data, null when its size is 0 */
  ClassRecord* cls; /* the most derived class */
  uint16_t instanceOffset;
  VxEventRecord* notifications;
};

/* ---- Classes and dispatch ------------------------------------------------ */

/* Errors: a function with an `errorSlot` reports a failure by putting a new
 * error object there, stacked on any error already in it; the caller owns it
 * (vxDelObject, or vx::discardErrors for a whole stack). The kernel's own
 * errors (source "vxMakeError": a disabled method, deleting a firing
 * notifier, a notification refused) replace the slot's errors instead, which
 * they delete. A null slot asks for
 * no report, and then no error is built. Unless said otherwise below, a send
 * answers the method's result, and 0 when no method of that name was found
 * (MethodNotFound/ClassMethodNotFound then report it). */

/* The new class, or the one already registered under that name; null for an
 * invalid name, no memory, or a library or procedure not found (a box says
 * which). The class stays registered until vxCloseClasses. */
VX_EXPORT ClassRecord* vxAddClass(const char* name, const char* parentName, uint16_t instanceSize,
                                  VXWORD reserved, MethodTable* methods,
                                  MethodTable* classMethods) VX_NOEXCEPT;
/* The registered class of that name, or null. */
VX_EXPORT ClassRecord* vxFindClass(const char* name) VX_NOEXCEPT;
/* The class, registered first through its library's register procedure (the
 * class location table names the library) when need be; null after boxes. */
VX_EXPORT ClassRecord* vxRegisterClass(const char* name) VX_NOEXCEPT;
/* The row of `name` in `start`'s tables or its ancestors' (class methods when
 * `classMethod` is non-zero), its class in *foundClass; null when none. */
VX_EXPORT MethodEntry* vxFindMethod(ClassRecord** foundClass, ClassRecord* start, const char* name,
                                    int16_t classMethod) VX_NOEXCEPT;

/* Sends to an object, from its own class or (Parent) from `implClass`'s
 * parent; to a class, from the class or its parent. */
VX_EXPORT VXWORD vxSendMethNA(ObjectRecord** errorSlot, ObjectRecord* object, const char* method,
                              ArgList* args) VX_NOEXCEPT;
VX_EXPORT VXWORD vxSendParentMethNA(ObjectRecord** errorSlot, ClassRecord* implClass,
                                    ObjectRecord* object, const char* method,
                                    ArgList* args) VX_NOEXCEPT;
VX_EXPORT VXWORD vxSendClMethNA(ObjectRecord** errorSlot, ClassRecord* cls, const char* method,
                                ArgList* args) VX_NOEXCEPT;
VX_EXPORT VXWORD vxSendClParentMethNA(ObjectRecord** errorSlot, ClassRecord* cls,
                                      const char* method, ArgList* args) VX_NOEXCEPT;
/* A new object of the class (registered when need be), owned by the caller
 * until vxDelObject; null when it could not be made (reported in the slot). */
VX_EXPORT ObjectRecord* vxNewObjectNA(ObjectRecord** errorSlot, const char* className,
                                      ArgList* args) VX_NOEXCEPT;
/* As vxDelObjectNA, but -1 (reported) for an object whose event is firing. */
VX_EXPORT VXWORD vxDelObjectChecked(ObjectRecord** errorSlot, ObjectRecord* object,
                                    ArgList* args) VX_NOEXCEPT;
/* Sends objTerm, which frees the object: its result; 0 for a null object. */
VX_EXPORT VXWORD vxDelObjectNA(ObjectRecord** errorSlot, ObjectRecord* object,
                               ArgList* args) VX_NOEXCEPT;
/* A zeroed record from the allocator, freed by vxFreeObject; null. */
VX_EXPORT ObjectRecord* vxAllocObject(void) VX_NOEXCEPT;
/* Frees the record and its notifications (not its data); always 0. */
VX_EXPORT VXWORD vxFreeObject(ObjectRecord* object) VX_NOEXCEPT;
/* A new VEXOErr for the message and its values, owned by the caller; null. */
VX_EXPORT ObjectRecord* vxMakeErrorNA(int32_t messageId, ArgList* args) VX_NOEXCEPT;
/* The object a chain of forwards ends in (the object itself if it forwards
 * nothing); owned by whoever owned it. */
VX_EXPORT ObjectRecord* vxResolveForwards(ObjectRecord* object) VX_NOEXCEPT;
/* Ends and frees every class, children first, and releases their libraries. */
VX_EXPORT void vxCloseClasses(void) VX_NOEXCEPT;
/* Prints the class at that index and its descendants, for debugging. */
VX_EXPORT void vxPrintHierarchy(int16_t classIndex) VX_NOEXCEPT;

/* The registered classes in registration order (for browsers and tools). */
VX_EXPORT uint32_t vxGetClassCount(void) VX_NOEXCEPT;
/* Null past the last. */
VX_EXPORT ClassRecord* vxGetClassAt(uint32_t index) VX_NOEXCEPT;
/* The path of a loaded module (null: the program), such as a class's
 * library, cut to fit `size` bytes with its terminator; its length, or 0. */
VX_EXPORT uint32_t vxGetModuleFileName(VXMODULE module, char* buffer, uint32_t size) VX_NOEXCEPT;
/* The names of the classes the kernel library itself holds, parents first,
 * ended by a null entry. */
VX_EXPORT const char* const* vxLibraryClassNames(void) VX_NOEXCEPT;

/* ---- Notifications ------------------------------------------------------- */

/* 0 when added, 1 when added as the object's first, 0 with nothing added for
 * priority 32767; -1 (reported) for bad arguments, no memory or a handler
 * and method already registered for the event. */
VX_EXPORT VXWORD vxAddNotification(ObjectRecord** errorSlot, ObjectRecord* notifier,
                                   const char* event, ObjectRecord* handler, const char* method,
                                   int16_t priority) VX_NOEXCEPT;
/* 0 when removed, 1 when it was the object's last; -1 when not found, for
 * bad arguments (reported), or while the event fires (then removed after). */
VX_EXPORT VXWORD vxDeleteNotification(ObjectRecord** errorSlot, ObjectRecord* notifier,
                                      const char* event, ObjectRecord* handler,
                                      const char* method) VX_NOEXCEPT;
/* `args` holds the notifier, the event name, then the further arguments,
 * sent to each handler in priority order; handlers report into the slot. */
VX_EXPORT void vxFireNotificationNA(ObjectRecord** errorSlot, ArgList* args) VX_NOEXCEPT;
/* The same, stopping at the first handler that answers non-zero: its answer,
 * or 0. */
VX_EXPORT VXWORD vxFireNotificationTermNA(ObjectRecord** errorSlot, ArgList* args) VX_NOEXCEPT;
/* Frees the handler records deleted while their events fired. */
VX_EXPORT void vxCleanObject(ObjectRecord* object) VX_NOEXCEPT;
/* Frees every notification record of the object. */
VX_EXPORT void vxClearNotifications(ObjectRecord* object) VX_NOEXCEPT;

/* ---- Call-site caches ---------------------------------------------------- */

/* A site remembers what the kernel found for the last send or firing made
 * through it and uses that, instead of a lookup, while nothing that could
 * make it stale has happened since. A send or firing through a site answers,
 * reports and calls exactly as its NA form does (a null site is the NA form).
 * A site is static storage, zero until the kernel first fills it, of the one
 * thread that sends; its contents are the kernel's. It knows its method or
 * event name by the pointer, so a site serves one name, a fixed string:
 * the variadic forms give one to each of their expansions whose name is a
 * string literal. */
typedef struct VxSendSite {
  uint64_t opaque[8];
} VxSendSite;
typedef struct VxFireSite {
  uint64_t opaque[12];
} VxFireSite;

VX_EXPORT VXWORD vxSendMethSiteNA(VxSendSite* site, ObjectRecord** errorSlot, ObjectRecord* object,
                                  const char* method, ArgList* args) VX_NOEXCEPT;
VX_EXPORT VXWORD vxSendParentMethSiteNA(VxSendSite* site, ObjectRecord** errorSlot,
                                        ClassRecord* implClass, ObjectRecord* object,
                                        const char* method, ArgList* args) VX_NOEXCEPT;
VX_EXPORT void vxFireNotificationSiteNA(VxFireSite* site, ObjectRecord** errorSlot,
                                        ArgList* args) VX_NOEXCEPT;
VX_EXPORT VXWORD vxFireNotificationTermSiteNA(VxFireSite* site, ObjectRecord** errorSlot,
                                              ArgList* args) VX_NOEXCEPT;

/* ---- Start-up, parameters, utilities ------------------------------------ */

/* The kernel library's file name, and its initialization file (in the
 * Windows directory): start-up imports its settings and removes it. */
#define VX_KERNEL_FILE "VEXO32.DLL"
#define VX_INITIALIZATION_FILE "VEXO.INI"

/* Counted per process: the first call starts the library, the last
 * vxTerminate shuts it down; both always 0. */
VX_EXPORT VXWORD vxInitialize(void) VX_NOEXCEPT;
VX_EXPORT VXWORD vxTerminate(void) VX_NOEXCEPT;
/* Start-up and shutdown themselves, uncounted (library/startup.cpp). */
VX_EXPORT void vxCoreInitialize(void) VX_NOEXCEPT;
VX_EXPORT void vxCoreTerminate(void) VX_NOEXCEPT;
/* The kernel library's own module handle. */
VX_EXPORT VXMODULE vxGetVEXOInstance(void) VX_NOEXCEPT;

/* Keyword lists: (key, value) word pairs ended by key -1, at most 32 pairs.
 * `list` is the ArgList positioned at the first key. */
/* The key's value, or `defaultValue` when the list lacks it. */
VX_EXPORT VXWORD vxGetParam(const ArgList* list, int16_t key, int32_t defaultValue) VX_NOEXCEPT;
/* The value it replaced, or -1 (nothing changed) when the list lacks it. */
VX_EXPORT VXWORD vxSetParam(ArgList* list, int16_t key, uint32_t value) VX_NOEXCEPT;

/* Replaces the string *slot owns by a copy of `text`: the copy; null when
 * `text` is null (the slot freed and cleared) or on no memory (unchanged). */
VX_EXPORT char* utilSetString(char** slot, const char* text) VX_NOEXCEPT;
/* The allocator's realloc: the new block, or null with the old one kept. */
VX_EXPORT void* hRealloc(void* block, VXWORD ignored, size_t newSize) VX_NOEXCEPT;

/* The debugger hook: never breaks (0); the break settings do nothing. */

/* Method procedures ask the hook only while this is non-zero, so a send pays
 * no call for it. It stays 0 here; a debugger that breaks in the hook sets it
 * first. */
VX_EXPORT extern uint32_t vxDebugHookArmed;
VX_EXPORT VXWORD vxDebugShouldMethodBreak(ObjectRecord* object, const char* method,
                                          const char* className) VX_NOEXCEPT;
VX_EXPORT void vxClassSetBreak(VXWORD cls) VX_NOEXCEPT;
VX_EXPORT void vxClassClearBreak(VXWORD cls) VX_NOEXCEPT;
VX_EXPORT void vxObjectSetBreak(VXWORD object) VX_NOEXCEPT;
VX_EXPORT void vxObjectClearBreak(VXWORD object) VX_NOEXCEPT;
VX_EXPORT void vxMethodSetBreak(VXWORD method) VX_NOEXCEPT;
VX_EXPORT void vxMethodClearBreak(VXWORD method) VX_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Variadic forms ------------------------------------------------------ */

/* vxSendMeth, vxSendParentMeth, vxFireNotification and vxFireNotificationTerm
 * give each of their expansions whose method or event name is a string
 * literal a site of its own (static, zero until the kernel fills it), since
 * only a literal's contents are sure to stay what its pointer named; any
 * other name goes to the NA form. Either way the call does exactly what the
 * NA form does. The site is the kernel's: a program sees only its address. */
#define VX_HEAD_(...) VX_HEAD2_(__VA_ARGS__, ~)
#define VX_HEAD2_(a, ...) a
#define VX_SECOND_(...) VX_SECOND2_(__VA_ARGS__, 0, 0)
#define VX_SECOND2_(a, b, ...) b

#ifdef __cplusplus

#include <type_traits>

namespace vx {
template <class T>
constexpr VXWORD toWord(T value) noexcept {
  static_assert(!std::is_floating_point_v<T>, "a real travels by pointer, not as a word");
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<VXWORD>(value);
  else if constexpr (std::is_null_pointer_v<T>)
    return 0;
  else
    return static_cast<VXWORD>(value);
}
}  // namespace vx

namespace vx {
/* The leading 0 keeps the array non-empty; the list starts after it. */
template <class... A>
struct Words {
  VXWORD words[sizeof...(A) + 1];
  ArgList list;
  explicit Words(A... a) noexcept
      : words{0, ::vx::toWord(a)...}, list{words + 1, static_cast<uint32_t>(sizeof...(A)), 0} {}
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
};
}  // namespace vx

namespace vx {
/* The plain and parent sends of vxSendMeth and vxSendParentMeth: through
 * their expansion's site when it has one, else the NA form. */
template <class... A>
inline VXWORD sendMeth(VxSendSite* site, ObjectRecord** slot, ObjectRecord* object,
                       const char* method, A... a) noexcept {
  Words<A...> w(a...);
  if (site) return vxSendMethSiteNA(site, slot, object, method, &w.list);
  return vxSendMethNA(slot, object, method, &w.list);
}
template <class... A>
inline VXWORD sendParentMeth(VxSendSite* site, ObjectRecord** slot, ClassRecord* implClass,
                             ObjectRecord* object, const char* method, A... a) noexcept {
  Words<A...> w(a...);
  if (site) return vxSendParentMethSiteNA(site, slot, implClass, object, method, &w.list);
  return vxSendParentMethNA(slot, implClass, object, method, &w.list);
}
}  // namespace vx

template <class... A>
inline VXWORD vxSendClMeth(ObjectRecord** slot, ClassRecord* cls, const char* method,
                           A... a) noexcept {
  vx::Words<A...> w(a...);
  return vxSendClMethNA(slot, cls, method, &w.list);
}
template <class... A>
inline VXWORD vxSendClParentMeth(ObjectRecord** slot, ClassRecord* cls, const char* method,
                                 A... a) noexcept {
  vx::Words<A...> w(a...);
  return vxSendClParentMethNA(slot, cls, method, &w.list);
}
template <class... A>
inline ObjectRecord* vxNewObject(ObjectRecord** slot, const char* className, A... a) noexcept {
  vx::Words<A...> w(a...);
  return vxNewObjectNA(slot, className, &w.list);
}
template <class... A>
inline VXWORD vxDelObject(ObjectRecord** slot, ObjectRecord* object, A... a) noexcept {
  vx::Words<A...> w(a...);
  return vxDelObjectChecked(slot, object, &w.list);
}
template <class... A>
inline ObjectRecord* vxMakeError(int32_t messageId, A... a) noexcept {
  vx::Words<A...> w(a...);
  return vxMakeErrorNA(messageId, &w.list);
}
namespace vx {
/* vxFireNotification and vxFireNotificationTerm, as sendMeth. */
template <class... A>
inline void fireNotification(VxFireSite* site, ObjectRecord** slot, ObjectRecord* notifier,
                             const char* event, A... a) noexcept {
  Words<ObjectRecord*, const char*, A...> w(notifier, event, a...);
  if (site)
    vxFireNotificationSiteNA(site, slot, &w.list);
  else
    vxFireNotificationNA(slot, &w.list);
}
template <class... A>
inline VXWORD fireNotificationTerm(VxFireSite* site, ObjectRecord** slot, ObjectRecord* notifier,
                                   const char* event, A... a) noexcept {
  Words<ObjectRecord*, const char*, A...> w(notifier, event, a...);
  if (site) return vxFireNotificationTermSiteNA(site, slot, &w.list);
  return vxFireNotificationTermNA(slot, &w.list);
}
}  // namespace vx

/* A site of its own for each expansion of the macro that names it. */
#define VX_SITE_(Type)      \
  ([]() noexcept -> Type* { \
    static Type site_;      \
    return &site_;          \
  }())
#define VX_LITERAL_SITE_(Type, name) (__builtin_constant_p(name) ? VX_SITE_(Type) : nullptr)

#define vxSendMeth(slot, object, ...) \
  ::vx::sendMeth(VX_LITERAL_SITE_(VxSendSite, VX_HEAD_(__VA_ARGS__)), slot, object, __VA_ARGS__)
#define vxSendParentMeth(slot, implClass, object, ...)                                       \
  ::vx::sendParentMeth(VX_LITERAL_SITE_(VxSendSite, VX_HEAD_(__VA_ARGS__)), slot, implClass, \
                       object, __VA_ARGS__)
#define vxFireNotification(slot, notifier, ...)                                               \
  ::vx::fireNotification(VX_LITERAL_SITE_(VxFireSite, VX_HEAD_(__VA_ARGS__)), slot, notifier, \
                         __VA_ARGS__)
#define vxFireNotificationTerm(slot, notifier, ...)                                               \
  ::vx::fireNotificationTerm(VX_LITERAL_SITE_(VxFireSite, VX_HEAD_(__VA_ARGS__)), slot, notifier, \
                             __VA_ARGS__)

#else /* C */

/* Each argument is cast to a word; up to 24 arguments after the fixed ones.
 * The macros take the first fixed argument inside `...` so that a call with
 * no further arguments stays valid C11. */
#define VX_W_(x) ((VXWORD)(x))

#define VX_MAP_1(a) , VX_W_(a)
#define VX_MAP_2(a, ...) , VX_W_(a) VX_MAP_1(__VA_ARGS__)
#define VX_MAP_3(a, ...) , VX_W_(a) VX_MAP_2(__VA_ARGS__)
#define VX_MAP_4(a, ...) , VX_W_(a) VX_MAP_3(__VA_ARGS__)
#define VX_MAP_5(a, ...) , VX_W_(a) VX_MAP_4(__VA_ARGS__)
#define VX_MAP_6(a, ...) , VX_W_(a) VX_MAP_5(__VA_ARGS__)
#define VX_MAP_7(a, ...) , VX_W_(a) VX_MAP_6(__VA_ARGS__)
#define VX_MAP_8(a, ...) , VX_W_(a) VX_MAP_7(__VA_ARGS__)
#define VX_MAP_9(a, ...) , VX_W_(a) VX_MAP_8(__VA_ARGS__)
#define VX_MAP_10(a, ...) , VX_W_(a) VX_MAP_9(__VA_ARGS__)
#define VX_MAP_11(a, ...) , VX_W_(a) VX_MAP_10(__VA_ARGS__)
#define VX_MAP_12(a, ...) , VX_W_(a) VX_MAP_11(__VA_ARGS__)
#define VX_MAP_13(a, ...) , VX_W_(a) VX_MAP_12(__VA_ARGS__)
#define VX_MAP_14(a, ...) , VX_W_(a) VX_MAP_13(__VA_ARGS__)
#define VX_MAP_15(a, ...) , VX_W_(a) VX_MAP_14(__VA_ARGS__)
#define VX_MAP_16(a, ...) , VX_W_(a) VX_MAP_15(__VA_ARGS__)
#define VX_MAP_17(a, ...) , VX_W_(a) VX_MAP_16(__VA_ARGS__)
#define VX_MAP_18(a, ...) , VX_W_(a) VX_MAP_17(__VA_ARGS__)
#define VX_MAP_19(a, ...) , VX_W_(a) VX_MAP_18(__VA_ARGS__)
#define VX_MAP_20(a, ...) , VX_W_(a) VX_MAP_19(__VA_ARGS__)
#define VX_MAP_21(a, ...) , VX_W_(a) VX_MAP_20(__VA_ARGS__)
#define VX_MAP_22(a, ...) , VX_W_(a) VX_MAP_21(__VA_ARGS__)
#define VX_MAP_23(a, ...) , VX_W_(a) VX_MAP_22(__VA_ARGS__)
#define VX_MAP_24(a, ...) , VX_W_(a) VX_MAP_23(__VA_ARGS__)
#define VX_DROP_1(a)
#define VX_DROP_2(a, ...) VX_MAP_1(__VA_ARGS__)
#define VX_DROP_3(a, ...) VX_MAP_2(__VA_ARGS__)
#define VX_DROP_4(a, ...) VX_MAP_3(__VA_ARGS__)
#define VX_DROP_5(a, ...) VX_MAP_4(__VA_ARGS__)
#define VX_DROP_6(a, ...) VX_MAP_5(__VA_ARGS__)
#define VX_DROP_7(a, ...) VX_MAP_6(__VA_ARGS__)
#define VX_DROP_8(a, ...) VX_MAP_7(__VA_ARGS__)
#define VX_DROP_9(a, ...) VX_MAP_8(__VA_ARGS__)
#define VX_DROP_10(a, ...) VX_MAP_9(__VA_ARGS__)
#define VX_DROP_11(a, ...) VX_MAP_10(__VA_ARGS__)
#define VX_DROP_12(a, ...) VX_MAP_11(__VA_ARGS__)
#define VX_DROP_13(a, ...) VX_MAP_12(__VA_ARGS__)
#define VX_DROP_14(a, ...) VX_MAP_13(__VA_ARGS__)
#define VX_DROP_15(a, ...) VX_MAP_14(__VA_ARGS__)
#define VX_DROP_16(a, ...) VX_MAP_15(__VA_ARGS__)
#define VX_DROP_17(a, ...) VX_MAP_16(__VA_ARGS__)
#define VX_DROP_18(a, ...) VX_MAP_17(__VA_ARGS__)
#define VX_DROP_19(a, ...) VX_MAP_18(__VA_ARGS__)
#define VX_DROP_20(a, ...) VX_MAP_19(__VA_ARGS__)
#define VX_DROP_21(a, ...) VX_MAP_20(__VA_ARGS__)
#define VX_DROP_22(a, ...) VX_MAP_21(__VA_ARGS__)
#define VX_DROP_23(a, ...) VX_MAP_22(__VA_ARGS__)
#define VX_DROP_24(a, ...) VX_MAP_23(__VA_ARGS__)
#define VX_DROP_25(a, ...) VX_MAP_24(__VA_ARGS__)
#define VX_NARG_(...)                                                                              \
  VX_NARG_N_(__VA_ARGS__, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, \
             6, 5, 4, 3, 2, 1, 0)
#define VX_NARG_N_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, \
                   _18, _19, _20, _21, _22, _23, _24, _25, n, ...)                             \
  n
#define VX_CAT_(a, b) a##b
#define VX_CALL_(m, n) VX_CAT_(m, n)
/* ArgList over all the (non-empty) arguments, or over all but the first. */
#define VX_ARGS_ALL(...)                                                               \
  (&(ArgList){(VXWORD[]){0 VX_CALL_(VX_MAP_, VX_NARG_(__VA_ARGS__))(__VA_ARGS__)} + 1, \
              (uint32_t)VX_NARG_(__VA_ARGS__), 0})
#define VX_ARGS_TAIL(...)                                                               \
  (&(ArgList){(VXWORD[]){0 VX_CALL_(VX_DROP_, VX_NARG_(__VA_ARGS__))(__VA_ARGS__)} + 1, \
              (uint32_t)VX_NARG_(__VA_ARGS__) - 1u, 0})

/* A site of its own for the expansion. */
#define VX_SITE_(Type)    \
  __extension__({         \
    static Type vx_site_; \
    &vx_site_;            \
  })
/* `atSite` when `name` is a string literal, else `plain`. */
#define VX_IF_LITERAL_(name, atSite, plain) (__builtin_constant_p(name) ? (atSite) : (plain))

#define vxSendMeth(slot, object, ...)                                                        \
  VX_IF_LITERAL_(VX_HEAD_(__VA_ARGS__),                                                      \
                 vxSendMethSiteNA(VX_SITE_(VxSendSite), slot, object, VX_HEAD_(__VA_ARGS__), \
                                  VX_ARGS_TAIL(__VA_ARGS__)),                                \
                 vxSendMethNA(slot, object, VX_HEAD_(__VA_ARGS__), VX_ARGS_TAIL(__VA_ARGS__)))
#define vxSendParentMeth(slot, impl, object, ...)                                             \
  VX_IF_LITERAL_(                                                                             \
      VX_HEAD_(__VA_ARGS__),                                                                  \
      vxSendParentMethSiteNA(VX_SITE_(VxSendSite), slot, impl, object, VX_HEAD_(__VA_ARGS__), \
                             VX_ARGS_TAIL(__VA_ARGS__)),                                      \
      vxSendParentMethNA(slot, impl, object, VX_HEAD_(__VA_ARGS__), VX_ARGS_TAIL(__VA_ARGS__)))
#define vxSendClMeth(slot, cls, ...) \
  vxSendClMethNA(slot, cls, VX_HEAD_(__VA_ARGS__), VX_ARGS_TAIL(__VA_ARGS__))
#define vxSendClParentMeth(slot, cls, ...) \
  vxSendClParentMethNA(slot, cls, VX_HEAD_(__VA_ARGS__), VX_ARGS_TAIL(__VA_ARGS__))
#define vxNewObject(slot, ...) vxNewObjectNA(slot, VX_HEAD_(__VA_ARGS__), VX_ARGS_TAIL(__VA_ARGS__))
#define vxDelObject(slot, ...) \
  vxDelObjectChecked(slot, (ObjectRecord*)VX_HEAD_(__VA_ARGS__), VX_ARGS_TAIL(__VA_ARGS__))
#define vxMakeError(...) vxMakeErrorNA((int32_t)VX_HEAD_(__VA_ARGS__), VX_ARGS_TAIL(__VA_ARGS__))
#define vxFireNotification(slot, ...)                                                            \
  VX_IF_LITERAL_(VX_SECOND_(__VA_ARGS__),                                                        \
                 vxFireNotificationSiteNA(VX_SITE_(VxFireSite), slot, VX_ARGS_ALL(__VA_ARGS__)), \
                 vxFireNotificationNA(slot, VX_ARGS_ALL(__VA_ARGS__)))
#define vxFireNotificationTerm(slot, ...)                                                 \
  VX_IF_LITERAL_(                                                                         \
      VX_SECOND_(__VA_ARGS__),                                                            \
      vxFireNotificationTermSiteNA(VX_SITE_(VxFireSite), slot, VX_ARGS_ALL(__VA_ARGS__)), \
      vxFireNotificationTermNA(slot, VX_ARGS_ALL(__VA_ARGS__)))

#endif /* C */

#endif /* VEXO_KERNEL_H */
