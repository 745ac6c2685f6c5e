// The typed C++ layer over the C interface (C++20, header-only, optional).
//
// vx::Object owns an object and deletes it; vx::Errors is an error slot that
// collects the error stack, shows it and frees it; typed creators and calls
// for the built-in property and stream classes take their arguments as
// distinct types (vx::Id, vx::Flags), so that a wrong order does not
// compile; vx::connect registers a notification for as long as its
// vx::Connection lives. Nothing here throws but Errors::raise, which turns a
// collected stack into a vx::Error for a program that wants exceptions; no
// exception crosses into the kernel.
#ifndef VEXO_VEXO_HPP
#define VEXO_VEXO_HPP

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include <vexo/vexo.h>

namespace vx {

// ---- Errors ----

// What Errors::raise throws: the newest error's code and the whole stack's text.
class Error : public std::runtime_error {
 public:
  Error(int32_t code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int32_t code() const noexcept { return code_; }

 private:
  int32_t code_;
};

// An error slot. Pass it where the C interface takes ObjectRecord**; the
// errors collected stay until clear(), raise() or the end of its life.
class Errors {
 public:
  Errors() noexcept = default;
  Errors(const Errors&) = delete;
  Errors& operator=(const Errors&) = delete;
  ~Errors() { clear(); }

  ObjectRecord** slot() noexcept { return &newest_; }
  operator ObjectRecord**() noexcept { return &newest_; }

  bool empty() const noexcept { return newest_ == nullptr; }
  explicit operator bool() const noexcept { return newest_ != nullptr; }
  // The newest error's message number (0 when empty).
  int32_t code() const noexcept {
    return newest_ ? static_cast<int32_t>(vxSendMeth(nullptr, newest_, "getCode")) : 0;
  }
  // One line a error, newest first: "SOURCE CODE: MESSAGE".
  std::string text() const {
    std::string lines;
    for (ObjectRecord* e = newest_; e; e = older(e)) {
      const char* source = reinterpret_cast<const char*>(vxSendMeth(nullptr, e, "getSource"));
      const char* message = reinterpret_cast<const char*>(vxSendMeth(nullptr, e, "getMessage"));
      lines += std::string(source ? source : "?") + " " +
               std::to_string(vxSendMeth(nullptr, e, "getCode")) + ": " + (message ? message : "") +
               "\n";
    }
    return lines;
  }
  // Writes the stack to `out`; true when there was one.
  bool show(std::FILE* out = stderr) const {
    if (empty()) return false;
    std::fputs(text().c_str(), out);
    return true;
  }
  // Frees every error of the stack.
  void clear() noexcept { discardErrors(newest_); }
  // Throws the stack as a vx::Error, freed first; nothing when empty.
  void raise() {
    if (empty()) return;
    Error error(code(), text());
    clear();
    throw error;
  }

 private:
  static ObjectRecord* older(ObjectRecord* e) noexcept {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, e, "getNextESObj"));
  }
  ObjectRecord* newest_ = nullptr;
};

// ---- Objects ----

// Owns one object (or none) and deletes it with vxDelObject.
class Object {
 public:
  Object() noexcept = default;
  explicit Object(ObjectRecord* owned) noexcept : object_(owned) {}
  Object(Object&& other) noexcept : object_(other.release()) {}
  Object& operator=(Object&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() { reset(); }

  // A new object of any class, with its creation arguments as words.
  template <typename... A>
  static Object create(Errors& errors, const char* className, A... args) noexcept {
    return Object(vxNewObject(errors.slot(), className, args...));
  }

  ObjectRecord* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Gives the object up: the caller owns it now.
  ObjectRecord* release() noexcept { return std::exchange(object_, nullptr); }
  void reset(ObjectRecord* owned = nullptr) noexcept {
    ObjectRecord* old = std::exchange(object_, owned);
    if (old) vxDelObject(nullptr, old);
  }
  // A send by name, for what the typed calls do not cover.
  template <typename... A>
  VXWORD send(Errors& errors, const char* method, A... args) const noexcept {
    return vxSendMeth(errors.slot(), object_, method, args...);
  }

 private:
  ObjectRecord* object_ = nullptr;
};

// A reference to an object owned elsewhere (a property's owner, a handler).
struct Ref {
  Ref(std::nullptr_t) noexcept {}
  Ref(ObjectRecord* o) noexcept : object(o) {}
  Ref(const Object& o) noexcept : object(o.get()) {}
  ObjectRecord* object = nullptr;
};

// ---- Properties ----

// A property's id and flags, as distinct types.
struct Id {
  explicit constexpr Id(int32_t v) noexcept : value(v) {}
  int32_t value;
};
struct Flags {
  explicit constexpr Flags(uint16_t v) noexcept : value(v) {}
  constexpr Flags operator|(Flags other) const noexcept {
    return Flags(static_cast<uint16_t>(value | other.value));
  }
  uint16_t value;
};
inline constexpr Flags persistent{PROP_PERSISTENT};
inline constexpr Flags readable{PROP_READABLE};
inline constexpr Flags writable{PROP_WRITABLE};
inline constexpr Flags bindable{PROP_BINDABLE};

namespace detail {
// A property of `className`: its class's own creation arguments first, then
// the owner, name, id and flags every property takes.
template <typename P, typename... Own>
P createProperty(Errors& errors, const char* className, Ref owner, const char* name, Id id,
                 Flags flags, Own... own) noexcept {
  return P(vxNewObject(errors.slot(), className, own..., owner.object, name, id.value,
                       static_cast<VXWORD>(flags.value)));
}
}  // namespace detail

class Property : public Object {
 public:
  using Object::Object;
  const char* name(Errors& errors) const noexcept {
    return reinterpret_cast<const char*>(send(errors, "getName"));
  }
};

class IntProp : public Property {
 public:
  using Property::Property;
  static IntProp create(Errors& errors, Ref owner, const char* name, Id id, Flags flags,
                        int32_t value) noexcept {
    return detail::createProperty<IntProp>(errors, "IntProp", owner, name, id, flags, value);
  }
  int32_t fetch(Errors& errors) const noexcept {
    return static_cast<int32_t>(send(errors, "fetchData"));
  }
  void store(Errors& errors, int32_t value) const noexcept { send(errors, "storeData", value); }
};

class BoolProp : public Property {
 public:
  using Property::Property;
  static BoolProp create(Errors& errors, Ref owner, const char* name, Id id, Flags flags,
                         bool value) noexcept {
    // A BoolProp starts false and takes no value of its own at creation.
    BoolProp property =
        detail::createProperty<BoolProp>(errors, "BoolProp", owner, name, id, flags);
    if (property && value) property.store(errors, true);
    return property;
  }
  bool fetch(Errors& errors) const noexcept { return send(errors, "fetchData") != 0; }
  void store(Errors& errors, bool value) const noexcept {
    send(errors, "storeData", value ? 1 : 0);
  }
};

class StrProp : public Property {
 public:
  using Property::Property;
  static StrProp create(Errors& errors, Ref owner, const char* name, Id id, Flags flags,
                        const char* value) noexcept {
    return detail::createProperty<StrProp>(errors, "StrProp", owner, name, id, flags, value);
  }
  // The text, owned by the property until its next change.
  const char* fetch(Errors& errors) const noexcept {
    return reinterpret_cast<const char*>(send(errors, "fetchData"));
  }
  void store(Errors& errors, const char* value) const noexcept { send(errors, "storeData", value); }
};

// A stream to persist collections into: growable memory, or a file.
class Stream : public Object {
 public:
  using Object::Object;
  static Stream memory(Errors& errors) noexcept {
    return Stream(vxNewObject(errors.slot(), "MemStream", 0, 0));
  }
  // `mode` as fopen's: "wb" to write, "rb" to read.
  static Stream file(Errors& errors, const char* path, const char* mode) noexcept {
    return Stream(vxNewObject(errors.slot(), "FileStream", path, mode));
  }
  // Back to the first byte, to read what was written.
  void rewind(Errors& errors) const noexcept { send(errors, "Seek", 0, 0); }
};

// A collection of properties. One that owns its contents deletes them with
// itself: add() then takes the property's ownership.
class CollectProp : public Property {
 public:
  using Property::Property;
  static CollectProp create(Errors& errors, Ref owner, const char* name, Id id, Flags flags,
                            bool ownsContents) noexcept {
    return detail::createProperty<CollectProp>(errors, "CollectProp", owner, name, id, flags,
                                               ownsContents ? 1 : 0);
  }
  // Adds a property the caller keeps owning (it must outlive the collection,
  // or leave it first): true when added.
  bool add(Errors& errors, const Property& property) const noexcept {
    return send(errors, "addProperty", property.get()) == 0;
  }
  // Hands a property to a collection that owns its contents: true when
  // added, and the handle is empty then; on failure the caller keeps it.
  bool adopt(Errors& errors, Property& property) const noexcept {
    if (!add(errors, property)) return false;
    property.release();
    return true;
  }
  // The persistent members into a stream, or back from one: true on success.
  bool write(Errors& errors, const Stream& stream) const noexcept {
    return send(errors, "writeToStream", stream.get()) == 0;
  }
  bool read(Errors& errors, const Stream& stream) const noexcept {
    return send(errors, "readFromStream", stream.get()) == 0;
  }
};

// ---- Notifications ----

// A notification registered for as long as it lives.
class Connection {
 public:
  Connection() noexcept = default;
  Connection(ObjectRecord* notifier, const char* event, ObjectRecord* handler,
             const char* method) noexcept
      : notifier_(notifier), event_(event), handler_(handler), method_(method) {}
  Connection(Connection&& other) noexcept
      : notifier_(std::exchange(other.notifier_, nullptr)),
        event_(other.event_),
        handler_(other.handler_),
        method_(other.method_) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      disconnect();
      notifier_ = std::exchange(other.notifier_, nullptr);
      event_ = other.event_;
      handler_ = other.handler_;
      method_ = other.method_;
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { disconnect(); }

  explicit operator bool() const noexcept { return notifier_ != nullptr; }
  // Removes the notification; the notifier must still exist.
  void disconnect() noexcept {
    if (notifier_)
      vxDeleteNotification(nullptr, std::exchange(notifier_, nullptr), event_, handler_, method_);
  }
  // Keeps the notification for the notifier's life (it goes with it).
  void keep() noexcept { notifier_ = nullptr; }

 private:
  ObjectRecord* notifier_ = nullptr;
  const char* event_ = nullptr;  // names outlive the connection (literals)
  ObjectRecord* handler_ = nullptr;
  const char* method_ = nullptr;
};

// Sends `method` to `handler` whenever `notifier` fires `event`; an empty
// Connection (and an error in the slot) when it cannot be registered.
[[nodiscard]] inline Connection connect(Errors& errors, Ref notifier, const char* event,
                                        Ref handler, const char* method,
                                        int16_t priority = 0) noexcept {
  if (vxAddNotification(errors.slot(), notifier.object, event, handler.object, method, priority) <
      0)
    return Connection();
  return Connection(notifier.object, event, handler.object, method);
}

// ---- The kernel's life ----

// vxInitialize for the scope's life, vxTerminate at its end.
class Kernel {
 public:
  Kernel() noexcept { vxInitialize(); }
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;
  ~Kernel() { vxTerminate(); }
};

}  // namespace vx

#endif
