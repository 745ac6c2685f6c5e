// Kernel-private declarations shared by the kernel's units.
#ifndef VEXO_KERNEL_INTERNAL_H
#define VEXO_KERNEL_INTERNAL_H

#include <vexo/host.h>
#include <vexo/kernel.h>

#include "platform/platform.h"

// `head` and `length` describe the row's name (its first 8 bytes, zero
// padded, and its length up to 32) so that most misses are rejected without
// touching the row.
struct CacheNode {
  CacheNode* next;
  MethodEntry* entry;
  ClassRecord* found;
  uint64_t head;
  uint32_t length;
};

struct MethodCache {
  struct Bucket {
    CacheNode* first;
    CacheNode* last;
  } buckets[64];
};

namespace vexo::kernel {

// A name as the cache compares it, read in one pass: its bucket, its length
// over the 32 bytes that count, and its first 8 bytes.
struct NameKey {
  unsigned bucket;
  uint32_t length;
  uint64_t head;
};

// h = c + 2h over the name's bytes; only the low six bits pick the bucket,
// and those depend only on the low bits of each byte, so unsigned arithmetic
// gives the same bucket as the 16-bit signed form. Bytes are read one at a
// time: nothing past the terminator is touched.
inline NameKey keyOf(const char* name) noexcept {
  NameKey key{0, 0, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  unsigned h = 0, n = 0;
  for (; n < 8 && p[n]; ++n) {
    h = p[n] + 2 * h;
    key.head |= uint64_t{p[n]} << (8 * n);
  }
  if (n == 8)
    for (; p[n]; ++n) h = p[n] + 2 * h;
  key.bucket = h & 63;
  key.length = n > 32 ? 32 : n;
  return key;
}

// Equal over the first 32 bytes, as strncmp(row, name, 32) == 0. The rest
// past the head is compared in place: it is short, and a call of memcmp
// costs more than the loop.
inline bool sameKey(const CacheNode* node, const NameKey& key, const char* name) noexcept {
  if (node->head != key.head || node->length != key.length) return false;
  const char* row = node->entry->name;
  for (uint32_t i = 8; i < key.length; ++i)
    if (row[i] != name[i]) return false;
  return true;
}

// The method a send finds in the first node of its bucket: the common hit,
// which reorders nothing, without the call of the full lookup. Null when
// vxFindMethod must decide.
inline MethodEntry* firstCached(ClassRecord* cls, const char* name,
                                ClassRecord** foundClass) noexcept {
  if (!cls->methodCache) return nullptr;
  NameKey key = keyOf(name);
  const CacheNode* node = cls->methodCache->buckets[key.bucket].first;
  if (!node || !sameKey(node, key, name)) return nullptr;
  *foundClass = node->found;
  return node->entry;
}


// Class location lookup and library loading (classloader.cpp). Takes one
// reference on the library it returns; null after showing its boxes.
platform::HMODULE vxLoadClassLibrary(const char* className, VxRegisterProc* registerProc) noexcept;

// A callee's own copy of a list (empty for none), its fields read one by
// one: callers store the pointer and the counts as separate words, and one
// 16-byte load spanning both stores cannot take its data from them, so it
// waits until they reach the cache, which costs a send more than all the
// rest of it; the counts read as a vector would lengthen the path to the
// words. The empty asm keeps the compiler from joining the reads.
inline ArgList ownCopy(const ArgList* args) noexcept {
  if (!args) return ArgList{nullptr, 0, 0};
  const VXWORD* words = args->words;
  uint32_t count = args->count, next = args->next;
  asm("" : "+r"(words), "+r"(count), "+r"(next));
  return ArgList{words, count, next};
}

// An instance method's procedure called on its own copy of the arguments
// with the object's data for the class that defines it (`found`).
inline VXWORD callWithSlice(const MethodEntry* entry, ClassRecord* found, ObjectRecord** errorSlot,
                            ObjectRecord* object, const ArgList* args) noexcept {
  ArgList own = ownCopy(args);
  void* slice = object->data ? static_cast<char*>(object->data) + found->instanceOffset : nullptr;
  return entry->methodProc.instance(errorSlot, object, slice, &own);
}

// sendFound for everything but an enabled method with instance data: not
// found, disabled, or without data (dispatch.cpp).
VXWORD sendFoundRest(ObjectRecord** errorSlot, ObjectRecord* object, const char* method,
                     const MethodEntry* entry, ClassRecord* found, ArgList* args) noexcept;

// A send whose method lookup was already done (entry null: not found), for
// callers that keep lookups across sends, like notification handlers. The
// common case is inline, so that they call the procedure directly.
inline VXWORD sendFound(ObjectRecord** errorSlot, ObjectRecord* object, const char* method,
                        const MethodEntry* entry, ClassRecord* found, ArgList* args) noexcept {
  if (entry && !(entry->flags & (VX_METHOD_DISABLED | VX_METHOD_NODATA)))
    return callWithSlice(entry, found, errorSlot, object, args);
  return sendFoundRest(errorSlot, object, method, entry, found, args);
}

// strncmp(a, b, 32) == 0, inlined: names are short and this runs per send.
inline bool sameName32(const char* a, const char* b) noexcept {
  for (int i = 0; i < 32; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// True while one of the object's events is being fired (notify.cpp).
bool isFiring(ObjectRecord* object) noexcept;

// The kernel's one failure path: a new error (a VEXOErr from `source` for
// `messageId` and its values) stacked on the errors already in the caller's
// slot. None is built when there is no slot, since nobody would see it. The
// new error, or null when none was built.
ObjectRecord* storeNewError(ObjectRecord** errorSlot, const char* source, int32_t messageId,
                            ArgList* values) noexcept;

// A failure the kernel's own functions report, under the source of
// vxMakeError.
inline void raiseKernelError(ObjectRecord** errorSlot, int32_t messageId, ArgList* values) noexcept {
  storeNewError(errorSlot, "vxMakeError", messageId, values);
}

// A system-modal error box without owner.
void kernelBox(const char* caption, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

constexpr const char kKernelErrorCaption[] = "VEXO Kernel Error";
constexpr const char kCriticalCaption[] = "Critical VEXO Kernel Error";
constexpr const char kErrorCaption[] = "VEXO Error";

} // namespace vexo::kernel

#endif
