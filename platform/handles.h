// Handles of windows and GDI objects: one table of slots, each holding an
// object of one kind.
//
// A handle encodes its slot, its kind and the slot's generation, so a handle
// outlives its object harmlessly: once the object is removed the generation
// moves on and the old handle no longer matches. Its low four bits hold a tag
// that neither heap addresses (aligned to 16) nor global memory handles carry,
// so a pointer or a handle of another family is never taken for one of these.
// Permanent objects (stock objects) cannot be removed.
#ifndef VEXO_PLATFORM_HANDLES_H
#define VEXO_PLATFORM_HANDLES_H

#include <cstdint>

namespace vexo::platform {

enum class HandleKind : uint8_t { Window = 1, DeviceContext, Brush, Pen, Bitmap, Region };

// A handle for `body`, or null when the table cannot grow.
void* addHandle(HandleKind kind, void* body, bool permanent = false) noexcept;
// The body of a live handle of that kind, else null.
void* findHandle(const void* handle, HandleKind kind) noexcept;
// The kind of a live handle (0 when it is none of ours).
HandleKind handleKind(const void* handle) noexcept;
bool isPermanentHandle(const void* handle) noexcept;
// Ends a live, non-permanent handle and returns its body for the caller to
// release; null otherwise.
void* removeHandle(const void* handle, HandleKind kind) noexcept;

}  // namespace vexo::platform

#endif
