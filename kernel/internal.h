// Kernel-private declarations shared by the kernel's units.
#ifndef VEXO_KERNEL_INTERNAL_H
#define VEXO_KERNEL_INTERNAL_H

#include <bit>
#include <cstring>
#include <utility>

#include <vexo/host.h>
#include <vexo/kernel.h>

#include "platform/platform.h"

// The row's name as sameKey compares it.
struct CacheNode {
  CacheNode* next;
  MethodEntry* entry;
  ClassRecord* found;
  uint64_t head;
  uint64_t tail;
  uint32_t length;
};

struct MethodCache {
  struct Bucket {
    CacheNode* first;
    CacheNode* last;
  } buckets[64];
};

namespace vexo::kernel {

// A name as the cache finds it: its bucket, its length over the 32 bytes
// that count, and its first 8 bytes; its bytes 8..15 (tailOf) are read only
// when a node's head and length matched.
struct NameKey {
  unsigned bucket;
  uint32_t length;
  uint64_t head;
};

// Eight bytes that all lie within the caller's name and its terminator.
inline uint64_t wordAt(const unsigned char* p) noexcept {
  static_assert(std::endian::native == std::endian::little,
                "names are read as little-endian words");
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The bucket is h = c + 2h over the name's bytes, taken mod 64; a byte six or
// more places before the end is shifted out of those bits, so the last six
// bytes (those before `end`, its terminator) decide it. Unsigned arithmetic
// gives the same low bits as the 16-bit signed form.
inline unsigned bucketOfLastSix(const unsigned char* end) noexcept {
  unsigned h = end[-1] + 2u * end[-2] + 4u * end[-3] + 8u * end[-4] + 16u * end[-5] + 32u * end[-6];
  return h & 63;
}

// A name's first N bytes and its terminator, as 2 and 4 byte words that
// overlap where N is odd.
template <typename Word>
inline uint64_t wordOf(const unsigned char* p) noexcept {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The key of a name of N < 7 bytes, where a word would start before it. The
// bucket is taken from the head: a byte shifted up by 8 or more places is
// out of its six bits.
template <uint32_t N>
inline NameKey keyOfShort(const unsigned char* p) noexcept {
  uint64_t head = 0;
  if constexpr (N >= 3)
    head = wordOf<uint32_t>(p) | wordOf<uint32_t>(p + N - 3) << (8 * (N - 3));
  else if constexpr (N >= 1)
    head = wordOf<uint16_t>(p);
  uint64_t h = 0;
  for (uint32_t i = 0; i < N; ++i) h += (head >> (8 * i)) << (N - 1 - i);
  return NameKey{static_cast<unsigned>(h & 63), N, head};
}

// A name shorter than 7 bytes found by testing its bytes in order, each
// exit knowing the length; false for a longer one.
template <uint32_t... N>
inline bool keyOfShortName(const unsigned char* p, NameKey* key,
                           std::integer_sequence<uint32_t, N...>) noexcept {
  return ((!p[N] && (*key = keyOfShort<N>(p), true)) || ...);
}

// Bytes are read one at a time up to the terminator, then as words that end
// at or before it: nothing past the terminator is touched.
inline NameKey keyOf(const char* name) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  NameKey key;
  if (keyOfShortName(p, &key, std::make_integer_sequence<uint32_t, 7>{})) return key;
  uint32_t n = 7;
#pragma GCC unroll 8
  for (; n < 32; ++n)
    if (!p[n]) break;
  uint32_t length = n;
  while (p[n]) ++n;
  return NameKey{bucketOfLastSix(p + n), length, wordAt(p)};
}

// Bytes 8..15 of a name of `length` (as keyOf counts it), zero padded. For
// 8..14 bytes it is the word that ends at the terminator, shifted down so
// that the terminator and zeros fill it.
inline uint64_t tailOf(const char* name, uint32_t length) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  if (length >= 15) return wordAt(p + 8);
  return length >= 8 ? wordAt(p + length - 7) >> (8 * (15 - length)) : 0;
}

// Equal over the first 32 bytes, as strncmp(row, name, 32) == 0. The node's
// `head`, `tail` and `length` are the row's name as keyOf and tailOf read
// it: most misses are rejected, and names up to 16 bytes matched, without
// touching the row. Bytes past the tail are compared in place: few names
// are that long, and a call of memcmp costs more than the loop.
inline bool sameKey(const CacheNode* node, const NameKey& key, const char* name) noexcept {
  if (node->head != key.head || node->length != key.length) return false;
  if (key.length <= 8) return true;
  if (node->tail != tailOf(name, key.length)) return false;
  const char* row = node->entry->name;
  for (uint32_t i = 16; i < key.length; ++i)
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

// vxRegisterClass for a caller with an error slot: when the class's library
// (or a parent's) cannot be loaded or lacks its register procedure, a system
// error in the slot says which library, where it was looked for and why,
// besides the loader's box.
ClassRecord* registerClassReportingSlow(ObjectRecord** errorSlot, const char* name) noexcept;
inline ClassRecord* registerClassReporting(ObjectRecord** errorSlot, const char* name) noexcept {
  if (ClassRecord* cls = vxFindClass(name)) return cls;
  return registerClassReportingSlow(errorSlot, name);
}

// A callee's own copy of a list (empty for none), its fields read one by
// one: callers store the pointer and the counts as separate words, and one
// 16-byte load spanning both stores cannot take its data from them and so
// waits until they reach the cache; the counts read as a vector would
// lengthen the path to the words. The empty asm keeps the compiler from joining the reads.
inline ArgList ownCopy(const ArgList* args) noexcept {
  if (!args) return ArgList{nullptr, 0, 0};
  const VXWORD* words = args->words;
  uint32_t count = args->count, next = args->next;
  asm("" : "+r"(words), "+r"(count), "+r"(next));
  return ArgList{words, count, next};
}

// The two ends of a send off its common path, out of line (dispatch.cpp): a
// disabled method refused, and a method not found sent to MethodNotFound
// with the failed send's list unread.
VXWORD refuseDisabled(ObjectRecord** errorSlot, const char* method) noexcept;
VXWORD sendNotFound(ObjectRecord** errorSlot, ObjectRecord* object, const char* method,
                    const ArgList* args) noexcept;

// Every instance send ends here, whichever way it found its row (`entry`,
// from `found`'s table; null when none was found): the procedure called on
// its own copy of the list, with the object's data for `found` unless the
// row takes none; a disabled row refused; no row, MethodNotFound.
inline VXWORD callRow(ObjectRecord** errorSlot, ObjectRecord* object, const char* method,
                      const MethodEntry* entry, const ClassRecord* found,
                      const ArgList* args) noexcept {
  if (!entry) return sendNotFound(errorSlot, object, method, args);
  if (entry->flags & VX_METHOD_DISABLED) return refuseDisabled(errorSlot, method);
  ArgList own = ownCopy(args);
  if (entry->flags & VX_METHOD_NODATA) return entry->methodProc.noData(errorSlot, object, &own);
  void* slice = object->data ? static_cast<char*>(object->data) + found->instanceOffset : nullptr;
  return entry->methodProc.instance(errorSlot, object, slice, &own);
}

// True while one of the object's events is being fired (notify.cpp).
bool isFiring(ObjectRecord* object) noexcept;

// The failure path of `error` and of the class methods not found: a new
// error (a VEXOErr from `source` for `messageId` and its values) stacked on
// the errors already in the caller's slot. None is built when there is no
// slot, since nobody would see it. The new error, or null when none was built.
ObjectRecord* storeNewError(ObjectRecord** errorSlot, const char* source, int32_t messageId,
                            ArgList* values) noexcept;

// A failure the kernel's own functions report (a disabled method, deleting a
// firing notifier, a refused registration): an error made by vxMakeError,
// which stacks on nothing, replaces what the caller's slot held. What it
// replaces is deleted, stack and all, since the slot was its only owner. None
// is built without a slot; when none can be made the slot keeps its errors.
void raiseKernelError(ObjectRecord** errorSlot, int32_t messageId, ArgList* values) noexcept;

// A system-modal error box without owner.
void kernelBox(const char* caption, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

constexpr const char kKernelErrorCaption[] = "VEXO Kernel Error";
constexpr const char kCriticalCaption[] = "Critical VEXO Kernel Error";
constexpr const char kErrorCaption[] = "VEXO Error";

}  // namespace vexo::kernel

#endif
