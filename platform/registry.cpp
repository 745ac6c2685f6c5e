// The registry store: HKEY_CLASSES_ROOT in SQLite.
//
// Schema (user_version 1):
//   keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT COLLATE NOCASE,
//        value TEXT)   -- parent 0 is HKEY_CLASSES_ROOT; value NULL: none
// Invariants: (parent, name) is unique without regard to case; ids grow with
// creation, so ordering by id is creation order; keys are never removed, so
// a key id held by a handle stays valid.
//
// The connection is open while this process holds an open key (and for the
// length of a call on HKEY_CLASSES_ROOT). Handles are slots of a table of our
// own; a handle's value encodes the slot and the serial number of its
// opening, so a stale or foreign value is recognised without dereferencing
// it. All SQL takes its names and values as bound parameters. Writes run in
// BEGIN IMMEDIATE transactions, which take the write lock up front, so two
// writers never deadlock; each waits for the other through the busy timeout.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry.h"

namespace vexo::platform {
namespace {

constexpr int kSchemaVersion = 1;
// Long enough for another process to finish a large import on a loaded
// machine; VEXO_REGISTRY_TIMEOUT_MS sets another (1 ms to 10 minutes).
constexpr int kBusyTimeoutMs = 30000;
constexpr long kLongestBusyTimeoutMs = 600000;

int busyTimeoutMs() {
  const char* setting = std::getenv("VEXO_REGISTRY_TIMEOUT_MS");
  if (!setting || !*setting) return kBusyTimeoutMs;
  char* end = nullptr;
  long value = std::strtol(setting, &end, 10);
  return *end == 0 && value > 0 && value <= kLongestBusyTimeoutMs ? static_cast<int>(value)
                                                                  : kBusyTimeoutMs;
}
constexpr size_t kMaxKeyName = 255;
constexpr uint32_t kMaxSlots = 0x10000;
constexpr int64_t kRoot = 0;

// ---- handles ----

struct Slot {
  uint64_t serial;  // 0: free
  int64_t key;
  REGSAM access;
};

struct Handles {
  Slot* slots = nullptr;
  uint32_t capacity = 0;
  uint32_t open = 0;
  uint64_t nextSerial = 1;
};

struct Store {
  sqlite3* db = nullptr;
  pid_t owner = 0;  // the process the connection and handles belong to
  Handles handles;
  bool batch = false;   // a transaction of many calls is open
  bool memory = false;  // the store is in memory: kept open, never on disk
};

Store store;

// The store's own account of the first failure since it was last opened,
// for tools.
char storeFailure[512];
char storeFile[kMaxPath];

// slot in bits 4..19, serial above, 0xA below: never null, never the root.
HKEY encode(uint32_t slot, uint64_t serial) {
  return reinterpret_cast<HKEY>(
      static_cast<uintptr_t>((serial << 20) | (uint64_t{slot} << 4) | 0xA));
}

// The slot an open handle names, or null.
Slot* slotOf(HKEY key) {
  auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
  if ((value & 0xF) != 0xA) return nullptr;
  uint32_t slot = static_cast<uint32_t>((value >> 4) & 0xFFFF);
  uint64_t serial = value >> 20;
  Handles& h = store.handles;
  if (slot >= h.capacity || serial == 0 || h.slots[slot].serial != serial) return nullptr;
  return &h.slots[slot];
}

// A forked child inherits a copy of the parent's connection and handles; it
// must not use the connection (SQLite forbids it), so it forgets both.
void forgetIfForked() {
  pid_t self = getpid();
  if (store.owner == self) return;
  if (store.owner != 0) {
    memFree(store.handles.slots);
    store.handles = Handles{};
    store.db = nullptr;  // the parent's: neither used nor closed here
    store.batch = false;
  }
  store.owner = self;
}

// A free slot (growing the table), or UINT32_MAX when none can be had.
uint32_t freeSlot(LONG& error) {
  Handles& h = store.handles;
  for (uint32_t i = 0; i < h.capacity; ++i)
    if (h.slots[i].serial == 0) return i;
  if (h.capacity == kMaxSlots) {
    error = ERROR_TOO_MANY_OPEN_FILES;
    return UINT32_MAX;
  }
  uint32_t grown = h.capacity ? h.capacity * 2 : 16;
  auto* slots = static_cast<Slot*>(memRealloc(h.slots, grown * sizeof(Slot)));
  if (!slots) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return UINT32_MAX;
  }
  std::memset(slots + h.capacity, 0, (grown - h.capacity) * sizeof(Slot));
  h.slots = slots;
  uint32_t first = h.capacity;
  h.capacity = grown;
  return first;
}

// ---- the store ----

void noteFailure(const char* cause, int systemError) {
  if (storeFailure[0]) return;  // the first failure is the cause
  int n = systemError
              ? std::snprintf(storeFailure, sizeof storeFailure, "%s: %s (%s)", storeFile, cause,
                              std::strerror(systemError))
              : std::snprintf(storeFailure, sizeof storeFailure, "%s: %s", storeFile, cause);
  if (n < 0) storeFailure[0] = 0;
}

LONG fromSqlite(sqlite3* db, int rc) {
  int code = rc & 0xFF;
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
    noteFailure(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                code == SQLITE_CANTOPEN && db ? sqlite3_system_errno(db) : 0);
  switch (code) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_LOCK_VIOLATION;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return ERROR_BADDB;
    case SQLITE_CANTOPEN:
      switch (db ? sqlite3_system_errno(db) : 0) {
        case ENOENT:
        case ENOTDIR:
          return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
          return ERROR_ACCESS_DENIED;
        default:
          return ERROR_OPEN_FAILED;
      }
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, int64_t value) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& bind(int index, const char* text, size_t length) {
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_bind_text(statement_, index, text, static_cast<int>(length), SQLITE_STATIC);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() {
    if (rc_ == SQLITE_OK || rc_ == SQLITE_ROW) rc_ = sqlite3_step(statement_);
    return rc_;
  }
  LONG error() const { return fromSqlite(db_, rc_); }
  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  const char* text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text ? reinterpret_cast<const char*>(text) : "";
  }
  size_t bytes(int column) const {
    return static_cast<size_t>(sqlite3_column_bytes(statement_, column));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  int rc_;
};

LONG execute(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  statement.step();
  return statement.error();
}

LONG readSchemaVersion(sqlite3* db, int64_t& version) {
  Statement statement(db, "PRAGMA user_version");
  if (statement.step() != SQLITE_ROW) return statement.error();
  version = statement.integer(0);
  return ERROR_SUCCESS;
}

// Runs `body` in a write transaction: committed when it succeeds, else
// rolled back.
template <typename Body>
LONG inTransaction(sqlite3* db, Body body) {
  if (store.batch) {  // one step of the batch: undone alone when it fails
    if (LONG error = execute(db, "SAVEPOINT step")) return error;
    LONG result = body();
    if (result != ERROR_SUCCESS) execute(db, "ROLLBACK TO step");
    execute(db, "RELEASE step");
    return result;
  }
  if (LONG error = execute(db, "BEGIN IMMEDIATE")) return error;
  LONG result = body();
  if (result == ERROR_SUCCESS) result = execute(db, "COMMIT");
  if (result != ERROR_SUCCESS) execute(db, "ROLLBACK");
  return result;
}

// A new store gets the schema; any other store must be one of ours.
LONG checkSchema(sqlite3* db) {
  int64_t version = 0;
  if (LONG error = readSchemaVersion(db, version)) return error;
  if (version == kSchemaVersion) return ERROR_SUCCESS;
  if (version != 0) {
    noteFailure("not a registry store (unknown schema)", 0);
    return ERROR_BADDB;
  }
  return inTransaction(db, [db]() -> LONG {
    int64_t now = 0;
    if (LONG error = readSchemaVersion(db, now)) return error;
    if (now == kSchemaVersion) return ERROR_SUCCESS;  // another process was first
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (tables.step() != SQLITE_ROW) return tables.error();
    if (tables.integer(0) != 0) {  // someone else's database
      noteFailure("not a registry store (another program's database)", 0);
      return ERROR_BADDB;
    }
    if (LONG error = execute(db,
                             "CREATE TABLE keys(id INTEGER PRIMARY KEY,"
                             " parent INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
                             " value TEXT, UNIQUE(parent, name))"))
      return error;
    return execute(db, "PRAGMA user_version = 1");
  });
}

// The Windows directory is made for a write only.
bool storePath(char* out, size_t size, bool write, bool& configured) {
  const char* setting = std::getenv("VEXO_REGISTRY");
  configured = setting && *setting;
  if (configured) {
    int n = std::snprintf(out, size, "%s", setting);
    return n > 0 && static_cast<size_t>(n) < size;
  }
  return windowsFilePath("registry.db", write, out, size);
}

// The default store not yet written reads as an empty one, so that reading
// creates neither it nor the Windows directory; a store VEXO_REGISTRY names
// is opened, and so created, as named.
bool notYetWritten(const char* path, bool configured) {
  struct stat st {};
  return !configured && stat(path, &st) != 0 && errno == ENOENT;
}

// The process's store in memory, made when first needed (a forked child
// starts an empty one of its own).
LONG openMemoryStore() {
  sqlite3* db = nullptr;
  LONG error = fromSqlite(db, sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr));
  if (error == ERROR_SUCCESS) error = checkSchema(db);
  if (error != ERROR_SUCCESS) {
    sqlite3_close(db);
    return error;
  }
  store.db = db;
  return ERROR_SUCCESS;
}

// Success with no connection when reading a store not yet written.
LONG openStore(bool write) {
  storeFailure[0] = 0;
  if (store.memory) return openMemoryStore();
  char path[kMaxPath];
  bool configured = false;
  if (!storePath(path, sizeof path, write, configured)) {
    noteFailure("the registry store's directory cannot be had", errno);
    return ERROR_PATH_NOT_FOUND;
  }
  std::snprintf(storeFile, sizeof storeFile, "%s", path);
  if (!write && notYetWritten(path, configured)) return ERROR_SUCCESS;
  // A store without any write bit is read-only, as the file attribute says,
  // even for a user who could write it anyway.
  struct stat st {};
  bool readOnly = stat(path, &st) == 0 && (st.st_mode & 0222) == 0;
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path, &db, flags, nullptr);
  LONG error = fromSqlite(db, rc);
  if (error == ERROR_SUCCESS) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs());
    error = checkSchema(db);
  }
  if (error != ERROR_SUCCESS) {
    sqlite3_close(db);
    return error;
  }
  store.db = db;
  return ERROR_SUCCESS;
}

// With no key open the connection closes and the handle table goes, so that
// an idle process holds nothing (serial numbers go on, so old handles stay
// invalid).
void closeIfUnused() {
  if (store.handles.open == 0 && store.handles.slots) {
    memFree(store.handles.slots);
    store.handles = Handles{nullptr, 0, 0, store.handles.nextSerial};
  }
  if (store.db && store.handles.open == 0 && !store.batch && !store.memory) {
    sqlite3_close(store.db);
    store.db = nullptr;
  }
}

// The store for the length of one call; a call that may write creates it.
class Session {
 public:
  explicit Session(bool write) : error_(store.db ? LONG{ERROR_SUCCESS} : openStore(write)) {}
  ~Session() { closeIfUnused(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  LONG error() const { return error_; }
  sqlite3* db() const { return store.db; }
  bool absent() const { return error_ == ERROR_SUCCESS && !store.db; }

 private:
  LONG error_;
};

// ---- keys ----

// What a handle stands for: a key and the access it was opened with.
struct Target {
  int64_t key;
  REGSAM access;
};

bool targetOf(HKEY key, Target& target) {
  if (key == HKEY_CLASSES_ROOT) {
    target = {kRoot, KEY_ALL_ACCESS};
    return true;
  }
  Slot* slot = slotOf(key);
  if (!slot) return false;
  target = {slot->key, slot->access};
  return true;
}

// Checks a path's names before anything touches the store.
LONG checkPath(const char* path) {
  if (!path) return ERROR_SUCCESS;
  size_t length = 0;
  for (const char* at = path;; ++at) {
    if (*at == '\\' || *at == 0) {
      if (length == 0 && (*at == '\\' || at != path)) return ERROR_BAD_PATHNAME;
      if (*at == 0) return ERROR_SUCCESS;
      length = 0;
    } else if (++length > kMaxKeyName) {
      return ERROR_INVALID_PARAMETER;
    }
  }
}

// Walks the path from key `from`. Missing keys are created when `create` is
// set (inside the caller's transaction); otherwise they give
// ERROR_FILE_NOT_FOUND.
LONG walk(sqlite3* db, int64_t from, const char* path, bool create, int64_t& found, bool& created) {
  found = from;
  created = false;
  if (!path) return ERROR_SUCCESS;
  for (const char* name = path; *name;) {
    size_t length = std::strcspn(name, "\\");
    Statement select(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    select.bind(1, found).bind(2, name, length);
    int rc = select.step();
    if (rc == SQLITE_ROW) {
      found = select.integer(0);
    } else if (rc != SQLITE_DONE) {
      return select.error();
    } else if (!create) {
      return ERROR_FILE_NOT_FOUND;
    } else {
      Statement insert(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
      insert.bind(1, found).bind(2, name, length);
      if (insert.step() != SQLITE_DONE) return insert.error();
      found = sqlite3_last_insert_rowid(db);
      created = true;
    }
    name += length;
    if (*name == '\\') ++name;
  }
  return ERROR_SUCCESS;
}

// Opens or creates the key at `path` under `target` and gives it a handle.
LONG openKey(const Target& target, const char* path, bool create, REGSAM access, HKEY* result,
             DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (LONG error = checkPath(path)) return error;
  LONG error = ERROR_SUCCESS;
  uint32_t slot = freeSlot(error);
  if (slot == UINT32_MAX) return error;
  Session session(create);
  if (LONG failed = session.error()) return failed;
  sqlite3* db = session.db();
  int64_t key = target.key;
  bool created = false;
  // An existing key is opened without a write, so that opening works on a
  // read-only store too.
  if (session.absent())
    error = path && *path ? LONG{ERROR_FILE_NOT_FOUND} : LONG{ERROR_SUCCESS};
  else
    error = walk(db, target.key, path, false, key, created);
  if (error == ERROR_FILE_NOT_FOUND && create) {
    if (!(target.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    error = inTransaction(db, [&] { return walk(db, target.key, path, true, key, created); });
  }
  if (error != ERROR_SUCCESS) return error;
  Handles& h = store.handles;
  uint64_t serial = h.nextSerial++;
  h.slots[slot] = {serial, key, access};
  ++h.open;
  *result = encode(slot, serial);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// The name of subkey `index` of the handle's key, copied when it fits
// `capacity` bytes (terminator included); `length` receives its length.
LONG enumerate(HKEY key, DWORD index, char* name, size_t capacity, size_t& length) {
  forgetIfForked();
  Target target;
  if (!targetOf(key, target)) return ERROR_INVALID_HANDLE;
  if (!name) return ERROR_INVALID_PARAMETER;
  if (!(target.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  Session session(false);
  if (LONG error = session.error()) return error;
  if (session.absent()) return ERROR_NO_MORE_ITEMS;
  Statement select(session.db(),
                   "SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
  select.bind(1, target.key).bind(2, static_cast<int64_t>(index));
  int rc = select.step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return select.error();
  const char* text = select.text(0);
  length = select.bytes(0);
  if (length + 1 > capacity) return ERROR_MORE_DATA;
  std::memcpy(name, text, length);
  name[length] = 0;
  return ERROR_SUCCESS;
}

}  // namespace

LONG registryBeginBatch() noexcept {
  forgetIfForked();
  if (store.batch) return ERROR_INVALID_PARAMETER;
  Session session(true);
  if (LONG error = session.error()) return error;
  if (LONG error = execute(session.db(), "BEGIN IMMEDIATE")) return error;
  store.batch = true;
  return ERROR_SUCCESS;
}

LONG registryEndBatch(bool commit) noexcept {
  forgetIfForked();
  if (!store.batch || !store.db) return ERROR_INVALID_PARAMETER;
  LONG result = commit ? execute(store.db, "COMMIT") : LONG{ERROR_SUCCESS};
  if (!commit || result != ERROR_SUCCESS) execute(store.db, "ROLLBACK");
  store.batch = false;
  closeIfUnused();
  return result;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, const void*,
                     HKEY* result, DWORD* disposition) noexcept {
  forgetIfForked();
  Target target;
  if (!targetOf(key, target)) return ERROR_INVALID_HANDLE;
  return openKey(target, subKey, true, access, result, disposition);
}

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result) noexcept {
  forgetIfForked();
  Target target;
  if (!targetOf(key, target)) return ERROR_INVALID_HANDLE;
  return openKey(target, subKey, false, access, result, nullptr);
}

LONG RegCloseKey(HKEY key) noexcept {
  forgetIfForked();
  if (key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  Slot* slot = slotOf(key);
  if (!slot) return ERROR_INVALID_HANDLE;
  *slot = Slot{};
  --store.handles.open;
  closeIfUnused();
  return ERROR_SUCCESS;
}

LONG RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD size) noexcept {
  size_t length = 0;
  return enumerate(key, index, name, size, length);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char* className,
                   DWORD* classSize, FILETIME* lastWrite) noexcept {
  if (!nameSize) return ERROR_INVALID_PARAMETER;
  size_t length = 0;
  LONG error = enumerate(key, index, name, *nameSize, length);
  if (error != ERROR_SUCCESS) return error;
  *nameSize = static_cast<DWORD>(length);
  if (className && classSize && *classSize > 0) className[0] = 0;
  if (classSize) *classSize = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegSetValueA(HKEY key, const char* subKey, DWORD type, const char* data, DWORD) noexcept {
  forgetIfForked();
  Target target;
  if (!targetOf(key, target)) return ERROR_INVALID_HANDLE;
  if (type != REG_SZ || !data || std::strlen(data) >= static_cast<size_t>(INT32_MAX))
    return ERROR_INVALID_PARAMETER;
  if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (LONG error = checkPath(subKey)) return error;
  Session session(true);
  if (LONG error = session.error()) return error;
  sqlite3* db = session.db();
  return inTransaction(db, [&]() -> LONG {
    int64_t found = 0;
    bool created = false;
    LONG error = walk(db, target.key, subKey, false, found, created);
    if (error == ERROR_FILE_NOT_FOUND) {
      if (!(target.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      error = walk(db, target.key, subKey, true, found, created);
    }
    if (error != ERROR_SUCCESS) return error;
    if (found == kRoot) return ERROR_ACCESS_DENIED;
    Statement update(db, "UPDATE keys SET value = ?1 WHERE id = ?2");
    update.bind(1, data, std::strlen(data)).bind(2, found);
    update.step();
    return update.error();
  });
}

LONG RegQueryValueA(HKEY key, const char* subKey, char* value, LONG* size) noexcept {
  forgetIfForked();
  Target target;
  if (!targetOf(key, target)) return ERROR_INVALID_HANDLE;
  if (!size || *size < 0) return ERROR_INVALID_PARAMETER;
  if (!(target.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (LONG error = checkPath(subKey)) return error;
  Session session(false);
  if (LONG error = session.error()) return error;
  if (session.absent()) return ERROR_FILE_NOT_FOUND;
  int64_t found = 0;
  bool created = false;
  if (LONG error = walk(session.db(), target.key, subKey, false, found, created)) return error;
  Statement select(session.db(), "SELECT value FROM keys WHERE id = ?1");
  select.bind(1, found);
  int rc = select.step();
  if (rc == SQLITE_DONE || (rc == SQLITE_ROW && select.isNull(0))) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return select.error();
  const char* text = select.text(0);
  size_t length = select.bytes(0);
  if (length >= static_cast<size_t>(INT32_MAX)) return ERROR_MORE_DATA;
  LONG needed = static_cast<LONG>(length + 1);
  bool fits = needed <= *size;
  *size = needed;
  if (!value) return ERROR_SUCCESS;
  if (!fits) return ERROR_MORE_DATA;
  std::memcpy(value, text, length);
  value[length] = 0;
  return ERROR_SUCCESS;
}

LONG registryUseMemory() noexcept {
  forgetIfForked();
  if (store.memory) return ERROR_SUCCESS;
  if (store.handles.open != 0 || store.batch) return ERROR_INVALID_PARAMETER;
  if (store.db) sqlite3_close(store.db);
  store.db = nullptr;
  storeFailure[0] = 0;
  if (LONG error = openMemoryStore()) return error;
  store.memory = true;
  return ERROR_SUCCESS;
}

bool registryNotYetWritten() noexcept {
  forgetIfForked();
  if (store.db || store.memory) return false;
  char path[kMaxPath];
  bool configured = false;
  return storePath(path, sizeof path, false, configured) && notYetWritten(path, configured);
}

bool isRegistryStoreFile(const char* path) noexcept {
  forgetIfForked();
  if (store.memory || !path) return false;
  char storeName[kMaxPath];
  bool configured = false;
  struct stat named {
  }, held{};
  return storePath(storeName, sizeof storeName, false, configured) && stat(path, &named) == 0 &&
         stat(storeName, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace vexo::platform

VX_API const char* vxRegistryErrorText(void) noexcept { return vexo::platform::storeFailure; }

VX_API int vxRegistryUseMemory(void) noexcept {
  return vexo::platform::registryUseMemory() == vexo::platform::ERROR_SUCCESS ? 1 : 0;
}
