// Helpers for writing a class in C++: method tables checked at compile time,
// method procedures with the kernel's signatures and debugger hook, and the
// conventional register procedure.
//
//   VX_METHOD_TABLE(counterMethods,
//                   {"getValue", 0, 0},
//                   {"objInit", 0, 1});
//   VX_METHOD(Counter, getValue, CounterSlice) { return self->value; }
//   VX_REGISTER(Counter) {
//     return vx::registerClass(&implCounter, "Counter", "Object", sizeof(CounterSlice),
//                              &counterMethods, nullptr);
//   }
#ifndef VEXO_CLASSDEF_H
#define VEXO_CLASSDEF_H

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "vexo/classdef.h needs C++20 (-std=c++20); C code uses vexo/kernel.h"
#endif

#include <array>
#include <cstddef>
#include <cstdint>

#include <vexo/kernel.h>

namespace vx {

struct MethodRow {
  const char* name;
  uint16_t flags;
  uint16_t argCount;
};

constexpr size_t nameLength(const char* name) {
  size_t n = 0;
  while (name[n]) ++n;
  return n;
}

// Byte order, as the kernel's binary search compares (unsigned bytes).
constexpr int compareNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x != y || x == 0) return x < y ? -1 : (x > y ? 1 : 0);
  }
}

// Rows strictly ascending by name, every name 1 to 31 characters long.
template <size_t N>
constexpr bool rowsValid(const MethodRow (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    size_t length = nameLength(rows[i].name);
    if (length == 0 || length > VX_METHOD_NAME_MAX) return false;
    if (i > 0 && compareNames(rows[i - 1].name, rows[i].name) >= 0) return false;
  }
  return true;
}

template <size_t N>
constexpr std::array<MethodEntry, N> toEntries(const MethodRow (&rows)[N]) {
  std::array<MethodEntry, N> entries{};
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = 0; rows[i].name[j]; ++j) entries[i].name[j] = rows[i].name[j];
    entries[i].flags = rows[i].flags;
    entries[i].argCount = rows[i].argCount;
  }
  return entries;
}

// The conventional register procedure body: parent first, then the class.
inline ClassRecord* registerClass(ClassRecord** implClass, const char* name, const char* parent,
                                  size_t instanceSize, MethodTable* methods,
                                  MethodTable* classMethods) noexcept {
  if (parent && !vxRegisterClass(parent)) return nullptr;
  *implClass =
      vxAddClass(name, parent, static_cast<uint16_t>(instanceSize), 0, methods, classMethods);
  return *implClass;
}

// Reports a failure the conventional way: `error` sent to the failing object
// with the implementing class's name as the source and the message's values.
template <class... A>
void raise(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
           int32_t code, A... values) noexcept {
  vxSendMeth(errorSlot, object, "error", implClass ? implClass->name : "", code, values...);
}

// Deletes the error in a slot and the older errors stacked under it, and
// clears the slot: for sends whose failures the caller does not pass on.
inline void discardErrors(ObjectRecord*& slot) noexcept {
  while (slot) {
    auto* older = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, slot, "getNextESObj"));
    vxDelObject(nullptr, slot);
    slot = older;
  }
}
// The same for a caller's slot, if one was given.
inline void discardErrors(ObjectRecord** errorSlot) noexcept {
  if (errorSlot) discardErrors(*errorSlot);
}

// ---- A component's own properties by name ----
//
// Each lookup has a quiet form, for optional properties a derived class may
// not have, and a reporting form, for the class's own properties: a missing
// or disabled one leaves the lookup's error in the caller's slot.

enum class IfMissing : bool { kQuiet, kReport };

// The component's property of that name, or null; a missing or disabled one
// leaves no error.
inline ObjectRecord* findOwnProperty(ObjectRecord* component, const char* name) noexcept {
  ObjectRecord* missing = nullptr;
  auto* property =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&missing, component, "findPropertyByName", name));
  discardErrors(missing);
  return property;
}
// The same, reporting a missing or disabled one in the slot.
inline ObjectRecord* findOwnProperty(ObjectRecord** errorSlot, ObjectRecord* component,
                                     const char* name) noexcept {
  return reinterpret_cast<ObjectRecord*>(
      vxSendMeth(errorSlot, component, "findPropertyByName", name));
}
inline ObjectRecord* findOwnProperty(ObjectRecord** errorSlot, ObjectRecord* component,
                                     const char* name, IfMissing missing) noexcept {
  return missing == IfMissing::kReport ? findOwnProperty(errorSlot, component, name)
                                       : findOwnProperty(component, name);
}
// Its value, or 0 when there is no such property.
inline VXWORD fetchOwnProperty(ObjectRecord** errorSlot, ObjectRecord* component, const char* name,
                               IfMissing missing = IfMissing::kQuiet) noexcept {
  ObjectRecord* property = findOwnProperty(errorSlot, component, name, missing);
  return property ? vxSendMeth(errorSlot, property, "fetchData") : 0;
}
// Stores into it; nothing when there is no such property.
inline void storeOwnProperty(ObjectRecord** errorSlot, ObjectRecord* component, const char* name,
                             VXWORD value, IfMissing missing = IfMissing::kQuiet) noexcept {
  if (ObjectRecord* property = findOwnProperty(errorSlot, component, name, missing))
    vxSendMeth(errorSlot, property, "storeData", value);
}

// While it lives, the property's notifications are held back (its change
// handlers do not run); after, the suppression bit is as it was. A null
// property holds nothing.
class NotificationsHeld {
 public:
  explicit NotificationsHeld(ObjectRecord* property) noexcept
      : property_(property), held_(property ? property->flags & VX_OBJ_NOTIFY_SUPPRESSED : 0) {
    if (property_)
      property_->flags = static_cast<uint16_t>(property_->flags | VX_OBJ_NOTIFY_SUPPRESSED);
  }
  ~NotificationsHeld() {
    if (property_)
      property_->flags =
          static_cast<uint16_t>((property_->flags & ~VX_OBJ_NOTIFY_SUPPRESSED) | held_);
  }
  NotificationsHeld(const NotificationsHeld&) = delete;
  NotificationsHeld& operator=(const NotificationsHeld&) = delete;

 private:
  ObjectRecord* property_;
  uint16_t held_;
};
// Stores into a property with its notifications held; nothing when there is
// no property.
inline void storePropertyQuietly(ObjectRecord** errorSlot, ObjectRecord* property,
                                 VXWORD value) noexcept {
  if (!property) return;
  NotificationsHeld held(property);
  vxSendMeth(errorSlot, property, "storeData", value);
}
// Stores into the component's property of that name so (quiet when missing).
inline void storeOwnPropertyQuietly(ObjectRecord** errorSlot, ObjectRecord* component,
                                    const char* name, VXWORD value) noexcept {
  storePropertyQuietly(errorSlot, findOwnProperty(component, name), value);
}

// The component's property of that name straight from its collection, so
// that a disabled one is found too (the component's findPropertyByName
// refuses those): for links, whose state belongs to the link registry, not
// to whether the property is shown. Null without an error when there is none.
inline ObjectRecord* findOwnPropertyEvenIfDisabled(ObjectRecord* component,
                                                   const char* name) noexcept {
  auto* properties =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, component, "getProperties"));
  if (!properties) return nullptr;
  ObjectRecord* missing = nullptr;
  auto* property =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&missing, properties, "getPropByName", name));
  discardErrors(missing);
  return property;
}
// The component's link property of that name once it has made its link (a
// source property linked it), else null without an error.
inline ObjectRecord* linkedSource(ObjectRecord* component, const char* name) noexcept {
  ObjectRecord* link = findOwnPropertyEvenIfDisabled(component, name);
  return link && vxSendMeth(nullptr, link, "isLinked") ? link : nullptr;
}

inline bool isEmpty(const char* text) noexcept { return !text || !*text; }

// The next argument read as a string or as an object reference.
inline const char* textArg(ArgList* args) noexcept {
  return reinterpret_cast<const char*>(vxArg(args));
}
inline ObjectRecord* objectArg(ArgList* args) noexcept {
  return reinterpret_cast<ObjectRecord*>(vxArg(args));
}

}  // namespace vx

// A static method table whose rows are proven sorted when the file compiles.
#define VX_METHOD_TABLE(ident, ...)                                                     \
  static constexpr ::vx::MethodRow ident##Rows_[] = {__VA_ARGS__};                      \
  static_assert(::vx::rowsValid(ident##Rows_),                                          \
                "method table " #ident                                                  \
                " must be sorted by name in byte order, with names "                    \
                "of 1 to 31 characters");                                               \
  static constinit std::array<MethodEntry, std::size(ident##Rows_)> ident##Entries_ =   \
      ::vx::toEntries(ident##Rows_);                                                    \
  static constinit MethodTable ident = {static_cast<uint16_t>(std::size(ident##Rows_)), \
                                        ident##Entries_.data()}

namespace vx {
// The debugger hook asked, then the procedure's body run, in place of the
// procedure: its common path (the hook is rarely armed) then makes no call
// and saves no registers.
template <class Body, class... Rest>
[[gnu::cold, gnu::noinline]] VXWORD askDebugHookThenRun(Body body, const char* method,
                                                        const char* className,
                                                        ObjectRecord** errorSlot,
                                                        ObjectRecord* object,
                                                        Rest... rest) noexcept {
  if (vxDebugShouldMethodBreak(object, method, className)) __builtin_trap();
  return body(errorSlot, object, rest...);
}
}  // namespace vx

// Method procedures. Each exported procedure asks the debugger hook first
// (while it is armed) and then runs the body that follows the macro.
#define VX_METHOD(cls, meth, Slice)                                                           \
  static VXWORD cls##meth##Body_(ObjectRecord** errorSlot, ObjectRecord* object, Slice* self, \
                                 ArgList* args) noexcept;                                     \
  extern "C" VX_EXPORT VXWORD cls##meth##_(ObjectRecord** errorSlot, ObjectRecord* object,    \
                                           void* data, ArgList* args) noexcept {              \
    if (vxDebugHookArmed)                                                                     \
      return ::vx::askDebugHookThenRun(cls##meth##Body_, #meth, #cls, errorSlot, object,      \
                                       static_cast<Slice*>(data), args);                      \
    return cls##meth##Body_(errorSlot, object, static_cast<Slice*>(data), args);              \
  }                                                                                           \
  static VXWORD cls##meth##Body_(                                                             \
      [[maybe_unused]] ObjectRecord** errorSlot, [[maybe_unused]] ObjectRecord* object,       \
      [[maybe_unused]] Slice* self, [[maybe_unused]] ArgList* args) noexcept

// For rows with flag VX_METHOD_NODATA: no instance-data argument.
#define VX_METHOD_NODATA(cls, meth)                                                             \
  static VXWORD cls##meth##Body_(ObjectRecord** errorSlot, ObjectRecord* object,                \
                                 ArgList* args) noexcept;                                       \
  extern "C" VX_EXPORT VXWORD cls##meth##_(ObjectRecord** errorSlot, ObjectRecord* object,      \
                                           ArgList* args) noexcept {                            \
    if (vxDebugHookArmed)                                                                       \
      return ::vx::askDebugHookThenRun(cls##meth##Body_, #meth, #cls, errorSlot, object, args); \
    return cls##meth##Body_(errorSlot, object, args);                                           \
  }                                                                                             \
  static VXWORD cls##meth##Body_([[maybe_unused]] ObjectRecord** errorSlot,                     \
                                 [[maybe_unused]] ObjectRecord* object,                         \
                                 [[maybe_unused]] ArgList* args) noexcept

#define VX_CLASS_METHOD(cls, meth)                                                     \
  extern "C" VX_EXPORT VXWORD cls##meth##C_([[maybe_unused]] ObjectRecord** errorSlot, \
                                            [[maybe_unused]] ClassRecord* klass,       \
                                            [[maybe_unused]] ArgList* args) noexcept

#define VX_REGISTER(cls) extern "C" VX_EXPORT ClassRecord* register##cls(void) noexcept

#endif
