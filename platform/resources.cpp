// Resources: lookups in the directory a module exports.
//
// The directory is found with GetProcAddress, so only the module's own export
// counts. Lookups are binary searches in the order the generator writes; a
// directory that is not in that order makes lookups miss, never read outside
// its entries. A handle to a resource (HRSRC) is accepted only when it points
// at an entry of the given module's directory.
#include <cstring>

#include "platform/resources.h"

namespace vexo::platform {
namespace {

constexpr size_t kMaxName = 255;

// A type or resource as a caller names it: an id, or an upper-case name.
struct Key {
  const char* name;  // null: by id
  uint32_t id;
};

const VxResourceDirectory* directoryOf(HMODULE module) {
  auto* directory = static_cast<const VxResourceDirectory*>(
      GetProcAddress(module ? module : programModule(), VX_RESOURCE_DIRECTORY_SYMBOL));
  if (!directory || directory->magic != VX_RESOURCE_MAGIC ||
      directory->version != VX_RESOURCE_VERSION || (directory->count && !directory->entries))
    return nullptr;
  return directory;
}

// Reads a Win32 name argument into `key`; `upper` holds a name's upper-case
// copy. False for a name that no directory can hold (too long, or null).
bool keyOf(const char* argument, char (&upper)[kMaxName + 1], Key& key) {
  if (IS_INTRESOURCE(argument)) {
    key = {nullptr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument))};
    return argument != nullptr;
  }
  if (argument[0] == '#' && argument[1] >= '0' && argument[1] <= '9') {
    uint32_t id = 0;
    const char* digit = argument + 1;
    for (; *digit >= '0' && *digit <= '9' && id <= 0xFFFF; ++digit)
      id = id * 10 + static_cast<uint32_t>(*digit - '0');
    key = {nullptr, id};
    return *digit == 0 && id <= 0xFFFF;
  }
  size_t length = 0;
  for (; argument[length]; ++length) {
    if (length == kMaxName) return false;
    char c = argument[length];
    upper[length] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  upper[length] = 0;
  key = {upper, 0};
  return true;
}

// Ids before names; ids ascending, names in byte order.
int compare(const char* name, uint32_t id, const Key& key) {
  if ((name != nullptr) != (key.name != nullptr)) return name ? 1 : -1;
  if (!name) return id < key.id ? -1 : id > key.id ? 1 : 0;
  return std::strcmp(name, key.name);
}

int compareType(const VxResource& entry, const Key& type) {
  return compare(entry.typeName, entry.typeId, type);
}

int compareEntry(const VxResource& entry, const Key& type, const Key& name) {
  int byType = compareType(entry, type);
  return byType ? byType : compare(entry.name, entry.id, name);
}

// The first entry not before the key (`count` when there is none).
template <typename Compare>
uint32_t lowerBound(const VxResourceDirectory& directory, Compare before) {
  uint32_t low = 0, high = directory.count;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (before(directory.entries[middle]))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

HRSRC find(const VxResourceDirectory& directory, const Key& type, const Key& name) {
  uint32_t at =
      lowerBound(directory, [&](const VxResource& e) { return compareType(e, type) < 0; });
  if (at == directory.count || compareType(directory.entries[at], type) != 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  at = lowerBound(directory, [&](const VxResource& e) { return compareEntry(e, type, name) < 0; });
  if (at == directory.count || compareEntry(directory.entries[at], type, name) != 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return &directory.entries[at];
}

// True when `resource` is an entry of the module's directory.
bool owns(HMODULE module, HRSRC resource) {
  const VxResourceDirectory* directory = directoryOf(module);
  if (!directory || !resource) return false;
  auto first = reinterpret_cast<uintptr_t>(directory->entries);
  auto at = reinterpret_cast<uintptr_t>(resource);
  return at >= first && at < first + directory->count * sizeof(VxResource) &&
         (at - first) % sizeof(VxResource) == 0;
}

}  // namespace

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) noexcept {
  const VxResourceDirectory* directory = directoryOf(module);
  if (!directory) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  char typeName[kMaxName + 1], resourceName[kMaxName + 1];
  Key typeKey, nameKey;
  if (!keyOf(type, typeName, typeKey)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!keyOf(name, resourceName, nameKey)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return find(*directory, typeKey, nameKey);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) noexcept {
  if (!owns(module, resource)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<unsigned char*>(resource->data);
}

void* LockResource(HGLOBAL loaded) noexcept { return loaded; }

DWORD SizeofResource(HMODULE module, HRSRC resource) noexcept {
  if (!owns(module, resource)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return resource->size;
}

BOOL FreeResource(HGLOBAL) noexcept { return 0; }

int LoadStringA(HMODULE module, unsigned int id, char* buffer, int size) noexcept {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  const VxResourceDirectory* directory = directoryOf(module);
  if (!directory || id > 0xFFFF) return 0;
  HRSRC text = find(*directory, {nullptr, VX_RT_STRING}, {nullptr, id});
  if (!text || !text->data) return 0;
  size_t length = text->size;
  if (const void* nul = std::memchr(text->data, 0, length))
    length = static_cast<size_t>(static_cast<const unsigned char*>(nul) - text->data);
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  std::memcpy(buffer, text->data, length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

}  // namespace vexo::platform
