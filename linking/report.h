// How the linking and component classes report failures, and how they drop
// the errors of sends whose failures they do not pass on.
#ifndef VEXO_LINKING_REPORT_H
#define VEXO_LINKING_REPORT_H

#include <vexo/kernel.h>

namespace vexo::linking {

// An `error` sent to the failing object, with the implementing class's name
// as the source.
template <class... A>
void raise(ObjectRecord** errorSlot, ObjectRecord* object, const ClassRecord* implClass,
           int32_t code, A... values) noexcept {
  vxSendMeth(errorSlot, object, "error", implClass ? implClass->name : "", code, values...);
}

// Deletes the error in a slot and the older errors stacked under it, and
// clears the slot.
inline void discardErrors(ObjectRecord*& slot) noexcept {
  while (slot) {
    auto* older = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, slot, "getNextESObj"));
    vxDelObject(nullptr, slot);
    slot = older;
  }
}

// Clears a caller's slot, if one was given.
inline void discardErrors(ObjectRecord** errorSlot) noexcept {
  if (errorSlot) discardErrors(*errorSlot);
}

inline const char* textArg(ArgList* args) noexcept {
  return reinterpret_cast<const char*>(vxArg(args));
}
inline ObjectRecord* objectArg(ArgList* args) noexcept {
  return reinterpret_cast<ObjectRecord*>(vxArg(args));
}
inline bool isEmpty(const char* text) noexcept { return !text || !*text; }

// ASCII comparison without regard to case, independent of the locale.
inline bool equalNoCase(const char* a, const char* b) noexcept {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

} // namespace vexo::linking

#endif
