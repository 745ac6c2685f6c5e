// The class table, method lookup with the per-class cache, and registration.
//
// Invariants:
//  - classTab holds every registered class in registration order; a class is
//    always registered after its parent, so closing from the end closes
//    children first.
//  - A cache node records (entry, class where found) for a lookup that started
//    at the cache's class; entries are never stale because method tables are
//    static and classes are never removed before vxCloseClasses.
//  - cacheCount is the number of allocated nodes; once it reaches
//    kCacheNodeBound, inserts into non-empty buckets reuse the bucket's last
//    node.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <vexo/classdef.h>

#include "kernel/internal.h"
#include "kernel/sites.h"
#include "platform/assert.h"

namespace vexo::kernel {
namespace {
constexpr uint32_t kCacheNodeBound = 200;

ClassRecord** classTab = nullptr;
uint32_t classCount = 0;
int16_t hierarchyDepth = 0;

// A bucket's links: `last` is the node its chain ends in, both null when empty.
[[maybe_unused]] bool bucketLinked(const MethodCache::Bucket& bucket) noexcept {
  const CacheNode* node = bucket.first;
  while (node && node->next) node = node->next;
  return node == bucket.last;
}

MethodEntry* cacheLookup(ClassRecord* cls, const char* name, const NameKey& key,
                         ClassRecord** foundClass) noexcept {
  MethodCache::Bucket& bucket = cls->methodCache->buckets[key.bucket];
  CacheNode* previous = nullptr;
  for (CacheNode* node = bucket.first; node; previous = node, node = node->next) {
    if (!sameKey(node, key, name)) continue;
    if (previous) {  // move to front
      previous->next = node->next;
      if (bucket.last == node) bucket.last = previous;
      node->next = bucket.first;
      bucket.first = node;
      VX_ASSERT(bucketLinked(bucket));
    }
    if (foundClass) *foundClass = node->found;
    return node->entry;
  }
  return nullptr;
}

void cacheInsert(ClassRecord* cls, const NameKey& key, const char* name, MethodEntry* entry,
                 ClassRecord* found) noexcept {
  MethodCache::Bucket& bucket = cls->methodCache->buckets[key.bucket];
  CacheNode* node;
  if (cls->cacheCount >= kCacheNodeBound && bucket.first) {
    node = bucket.last;
    if (node != bucket.first) {
      CacheNode* beforeLast = bucket.first;
      while (beforeLast->next != node) beforeLast = beforeLast->next;
      beforeLast->next = nullptr;
      bucket.last = beforeLast;
      node->next = bucket.first;
      bucket.first = node;
    }
  } else {
    node = static_cast<CacheNode*>(platform::memAlloc(sizeof(CacheNode)));
    if (!node) return;
    node->next = bucket.first;
    bucket.first = node;
    if (!bucket.last) bucket.last = node;
    ++cls->cacheCount;
  }
  node->entry = entry;
  node->found = found;
  // The row's name equals the wanted one over 32 bytes, so it has the same key.
  node->head = key.head;
  node->tail = tailOf(name, key.length);
  node->length = key.length;
  // Past the bound only an empty bucket gets a node of its own.
  VX_ASSERT(cls->cacheCount <= kCacheNodeBound + std::size(cls->methodCache->buckets));
  VX_ASSERT(bucketLinked(bucket));
}

void freeCache(ClassRecord* cls) noexcept {
  if (!cls->methodCache) return;
  for (MethodCache::Bucket& bucket : cls->methodCache->buckets) {
    for (CacheNode* node = bucket.first; node;) {
      CacheNode* next = node->next;
      platform::memFree(node);
      node = next;
    }
  }
  platform::memFree(cls->methodCache);
  cls->methodCache = nullptr;
  cls->cacheCount = 0;
}

MethodEntry* searchTable(MethodTable* table, const char* name) noexcept {
  if (!table || !table->entries) return nullptr;
  int lo = 0, hi = table->count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int order = std::strncmp(table->entries[mid].name, name, 32);
    if (order < 0)
      lo = mid + 1;
    else if (order > 0)
      hi = mid;
    else
      return &table->entries[mid];
  }
  return nullptr;
}

// Resolves every row's procedure in `module`; the name of the first missing
// one, or null when all are there.
const char* resolveProcedures(MethodTable* table, const char* className, const char* suffix,
                              platform::HMODULE module) noexcept {
  if (!table || !table->entries) return nullptr;
  char symbol[VX_CLASS_NAME_MAX + 32 + 3];
  for (uint16_t i = 0; i < table->count; ++i) {
    MethodEntry& row = table->entries[i];
    std::snprintf(symbol, sizeof symbol, "%s%.32s%s", className, row.name, suffix);
    row.methodProc.any = platform::GetProcAddress(module, symbol);
    if (!row.methodProc.any) return row.name;
  }
  return nullptr;
}

// The class table's order: a class comes after its parent.
[[maybe_unused]] bool registeredBefore(const ClassRecord* parent) noexcept {
  for (uint32_t i = 0; i < classCount; ++i)
    if (classTab[i] == parent) return true;
  return false;
}

bool appendClass(ClassRecord* cls) noexcept {
  VX_ASSERT(!cls->parent || registeredBefore(cls->parent));
  auto* grown = static_cast<ClassRecord**>(
      platform::memRealloc(classTab, (classCount + 1) * sizeof(ClassRecord*)));
  if (!grown) return false;
  classTab = grown;
  classTab[classCount++] = cls;
  return true;
}

// The class's library and every procedure of its tables found there; false,
// after the box that says which is missing, when one is not (the library,
// if loaded, stays in cls->module for the caller to release).
bool bindProcedures(ClassRecord* cls) noexcept {
  cls->module = vxLoadClassLibrary(cls->name, nullptr);
  if (!cls->module) {
    kernelBox(kCriticalCaption,
              "vxAddClass failed to find the DLL for class: %s\nError reported by system: %ld\n",
              cls->name, static_cast<long>(platform::GetLastError()));
    return false;
  }
  if (const char* missing = resolveProcedures(cls->methods, cls->name, "_", cls->module)) {
    char file[platform::kMaxPath];
    platform::GetModuleFileNameA(cls->module, file, sizeof file);
    kernelBox(kKernelErrorCaption,
              "Could not find implementation for method %s for class %s in class library %s.\n",
              missing, cls->name, file);
    return false;
  }
  return !resolveProcedures(cls->classMethods, cls->name, "C_", cls->module);
}

bool validClassName(const char* name) noexcept {
  return name && *name && std::strlen(name) <= VX_CLASS_NAME_MAX;
}
}  // namespace

void kernelBox(const char* caption, const char* format, ...) noexcept {
  char text[1024];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  platform::MessageBoxA(nullptr, text, caption, VX_MB_OK | VX_MB_ICONERROR | VX_MB_SYSTEMMODAL);
}

}  // namespace vexo::kernel

using namespace vexo;
using namespace vexo::kernel;

// Starts above 0, the epoch of a call-site cache never filled.
VX_EXPORT uint64_t vxMethodEpoch = 1;

VX_API void vxMethodsChanged(void) noexcept {
  ++vxMethodEpoch;
  ++vxHandlerEpoch;  // fire sites hold method rows too
}

VX_API ClassRecord* vxFindClass(const char* name) noexcept {
  if (!name) name = "Object";
  for (uint32_t i = 0; i < classCount; ++i)
    if (std::strcmp(classTab[i]->name, name) == 0) return classTab[i];
  return nullptr;
}

namespace {
// The lookup past the cache: the walk up the chain, and the insertion of
// what it found. Out of line, so that a cache hit saves and restores few
// registers.
[[gnu::noinline]] MethodEntry* searchChain(ClassRecord** foundClass, ClassRecord* start,
                                           const char* name, int16_t classMethod,
                                           const NameKey* key) noexcept {
  for (ClassRecord* cls = start; cls; cls = cls->parent) {
    MethodEntry* entry = searchTable(classMethod ? cls->classMethods : cls->methods, name);
    if (!entry) continue;
    if (foundClass) *foundClass = cls;
    if (key) cacheInsert(start, *key, name, entry, cls);
    return entry;
  }
  return nullptr;
}
}  // namespace

VX_API MethodEntry* vxFindMethod(ClassRecord** foundClass, ClassRecord* start, const char* name,
                                 int16_t classMethod) noexcept {
  if (!start || !name) return nullptr;
  if (classMethod || !start->methodCache)
    return searchChain(foundClass, start, name, classMethod, nullptr);
  NameKey key = keyOf(name);
  if (MethodEntry* hit = cacheLookup(start, name, key, foundClass)) return hit;
  return searchChain(foundClass, start, name, classMethod, &key);
}

VX_API ClassRecord* vxAddClass(const char* name, const char* parentName, uint16_t instanceSize,
                               VXWORD, MethodTable* methods, MethodTable* classMethods) noexcept {
  if (ClassRecord* existing = vxFindClass(name)) return existing;
  if (!validClassName(name)) return nullptr;
  auto* cls = static_cast<ClassRecord*>(platform::memAllocZero(sizeof(ClassRecord)));
  if (!cls) return nullptr;
  std::memcpy(cls->name, name, std::strlen(name) + 1);
  cls->instanceSize = instanceSize;
  cls->methods = methods;
  cls->classMethods = classMethods;
  cls->parent = vxFindClass(parentName);
  if (cls->parent) {
    // Slices start on a word boundary so that no slice is read misaligned.
    unsigned end = cls->parent->instanceOffset + cls->parent->instanceSize;
    cls->instanceOffset = static_cast<uint16_t>((end + sizeof(VXWORD) - 1) & ~(sizeof(VXWORD) - 1));
  }
  if (!bindProcedures(cls) || !appendClass(cls)) {
    if (cls->module) platform::FreeLibrary(cls->module);
    platform::memFree(cls);
    return nullptr;
  }
  vxMethodsChanged();
  cls->methodCache = static_cast<MethodCache*>(platform::memAllocZero(sizeof(MethodCache)));
  if (!cls->methodCache) kernelBox(kErrorCaption, "Could not allocate class method cache.");
  ObjectRecord* privateSlot = nullptr;
  vxSendClMeth(&privateSlot, cls, "classInit");
  if (privateSlot) vxDelObject(nullptr, privateSlot);
  return cls;
}

VX_API ClassRecord* vxRegisterClass(const char* name) noexcept {
  if (ClassRecord* cls = vxFindClass(name)) return cls;
  if (!validClassName(name)) return nullptr;
  VxRegisterProc registerProc = nullptr;
  platform::HMODULE module = vxLoadClassLibrary(name, &registerProc);
  if (!module) return nullptr;
  registerProc();
  platform::FreeLibrary(module);
  return vxFindClass(name);
}

VX_API void vxCloseClasses(void) noexcept {
  while (classCount > 0) {
    ClassRecord* cls = classTab[classCount - 1];
    ObjectRecord* privateSlot = nullptr;
    vxSendClMeth(&privateSlot, cls, "classTerm");
    if (privateSlot) vxDelObject(nullptr, privateSlot);
    // The class stays findable during its own classTerm; drop it afterwards.
    --classCount;
    vxMethodsChanged();
    if (cls->module) platform::FreeLibrary(cls->module);
    freeCache(cls);
    platform::memFree(cls);
  }
  platform::memFree(classTab);
  classTab = nullptr;
}

VX_API uint32_t vxGetClassCount(void) noexcept { return classCount; }

VX_API ClassRecord* vxGetClassAt(uint32_t index) noexcept {
  return index < classCount ? classTab[index] : nullptr;
}

VX_API void vxPrintHierarchy(int16_t classIndex) noexcept {
  char path[platform::kMaxPath];
  if (!platform::mapPath("\\classdump.txt", path, sizeof path)) return;
  if (classIndex == 0) {
    std::remove(path);
    hierarchyDepth = 0;
  }
  if (classIndex < 0 || static_cast<uint32_t>(classIndex) >= classCount) return;
  ClassRecord* cls = classTab[classIndex];
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%*s%s\n", 3 * hierarchyDepth, "", cls->name);
    std::fclose(file);
  }
  for (uint32_t i = static_cast<uint32_t>(classIndex) + 1; i < classCount && i <= INT16_MAX; ++i) {
    if (classTab[i]->parent && std::strcmp(classTab[i]->parent->name, cls->name) == 0) {
      ++hierarchyDepth;
      vxPrintHierarchy(static_cast<int16_t>(i));
      --hierarchyDepth;
    }
  }
}
