// The registry: HKEY_CLASSES_ROOT, a tree of keys each with an optional
// default string value, kept in an SQLite store that survives the process.
//
// The store is VEXO_REGISTRY, else "registry.db" in the Windows directory
// (the default one, and the Windows directory, created by the first write).
// Key names compare without regard to (ASCII) case, keep the spelling they
// were created with, hold up to 255 characters and
// enumerate in creation order; a path joins names with backslashes. Every
// call is one transaction: several processes may read and write at once (a
// call waits up to thirty seconds, or VEXO_REGISTRY_TIMEOUT_MS milliseconds,
// for another's write, then fails with ERROR_LOCK_VIOLATION), and a process that dies in the middle
// of a call leaves the store as it was before the call.
//
// Results are Win32 error codes: ERROR_SUCCESS; ERROR_FILE_NOT_FOUND (no such
// key, or the key has no value); ERROR_INVALID_HANDLE (not an open key of
// this process: handles do not survive fork); ERROR_INVALID_PARAMETER;
// ERROR_BAD_PATHNAME (an empty name in a path); ERROR_ACCESS_DENIED (the
// handle lacks the access, or the store is read-only: no write bit, or not
// writable by us); ERROR_MORE_DATA (the buffer is too small);
// ERROR_NO_MORE_ITEMS; ERROR_LOCK_VIOLATION; ERROR_BADDB (the store is
// corrupt or not a registry store: it is left untouched); ERROR_PATH_NOT_FOUND
// or ERROR_OPEN_FAILED (the store cannot be opened); ERROR_NOT_ENOUGH_MEMORY;
// ERROR_DISK_FULL; ERROR_REGISTRY_IO_FAILED.
#ifndef VEXO_PLATFORM_REGISTRY_H
#define VEXO_PLATFORM_REGISTRY_H

#include <cstdint>

#include "platform/platform.h"

namespace vexo::platform {

struct RegistryKey;  // never defined: a handle's value names a slot of ours
using HKEY = RegistryKey*;
using LONG = int32_t;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});

enum : DWORD { REG_SZ = 1 };
enum : DWORD { REG_OPTION_NON_VOLATILE = 0 };
enum : DWORD { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };
enum : REGSAM {
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_READ = 0x20019,
  KEY_WRITE = 0x20006,
  KEY_ALL_ACCESS = 0xF003F
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Opens `subKey` of `key` (empty or null: the key itself), creating the keys
// of the path that are missing (which needs KEY_CREATE_SUB_KEY on `key`).
// `disposition` (may be null) tells which happened. Class, options and
// security are ignored.
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                     REGSAM access, const void* security, HKEY* result,
                     DWORD* disposition) noexcept;
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access,
                   HKEY* result) noexcept;
// Closing HKEY_CLASSES_ROOT succeeds and does nothing.
LONG RegCloseKey(HKEY key) noexcept;
// The name of subkey `index` (creation order). `size` counts the terminator.
LONG RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD size) noexcept;
// As RegEnumKeyA; `nameSize` holds the buffer's size and receives the name's
// length. No classes (an empty class is returned) and no times (zero).
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* className, DWORD* classSize, FILETIME* lastWrite) noexcept;
// Sets the default value of `subKey` (created when missing) to the string
// `data`; as on Win32 its length is the string's, `size` is not used. Only
// REG_SZ. HKEY_CLASSES_ROOT itself holds no value (ERROR_ACCESS_DENIED).
LONG RegSetValueA(HKEY key, const char* subKey, DWORD type, const char* data, DWORD size) noexcept;
// Copies the default value of `subKey`; `size` holds the buffer's size in
// bytes and receives the value's size with its terminator (also when the
// buffer is too small, ERROR_MORE_DATA, or null, which asks for the size).
LONG RegQueryValueA(HKEY key, const char* subKey, char* value, LONG* size) noexcept;

// A batch: the calls of this process between the two run in one transaction
// (each call still undone alone when it fails), which holds the store's
// write lock; registryEndBatch(true) commits them all, false (or a failed
// commit) rolls them all back. Batches do not nest.
LONG registryBeginBatch() noexcept;
LONG registryEndBatch(bool commit) noexcept;

// True while the default store has never been written: reads answer as from
// an empty store and create nothing; the first write creates it.
bool registryNotYetWritten() noexcept;

// True when `path` names the file that holds the registry store (by device
// and inode: any spelling, a link to it). A store in memory has no file.
bool isRegistryStoreFile(const char* path) noexcept;

// From now on this process's store is one in memory, empty at first, seen
// by no other process and gone with it. ERROR_INVALID_PARAMETER while a key
// is open or a batch runs.
LONG registryUseMemory() noexcept;

}  // namespace vexo::platform

#endif
