// The error registry: message tables of other modules by registration handle.
//
// Invariants: records are kept in registration order in one block of
// `recordCount` records; handles are unique among live records and never
// 0xFFFF; a record's `messages` block holds exactly `messageCount` entries.
#include <cctype>
#include <cstdio>
#include <cstring>

#include <vexo/errregistry.h>

#include "errors/errregistry.h"
#include "platform/dialog.h"
#include "platform/globalmem.h"
#include "platform/resources.h"

namespace vexo::errors {
namespace {
using namespace vexo::platform;

constexpr size_t kNameMax = 255;
constexpr size_t kFileLineMax = 510;
constexpr uint16_t kInvalidHandle = 0xFFFF;
constexpr unsigned kHelpContextCommand = 1;

struct Record {
  uint16_t handle;
  char moduleId[kNameMax + 1];
  uint16_t refCount;
  char source[kNameMax + 1];  // file, "resource@type" or library name, for tools
  uint16_t messageCount;
  MessageEntry* messages;
  char helpFile[kNameMax + 1];
};

// addRecord() may move this block and unregister() shifts later records down, so a Record pointer
// must not be kept across either call. Callers outside hold handles instead.
Record* records = nullptr;
uint16_t recordCount = 0;
uint16_t nextHandle = 0;

// Indexed directly by status code, so the order is fixed: status 5, out of memory, picks the sixth
// text. A new status needs its text at the matching position, and the range check in
// ErrGetRegErrorString() must follow.
const char* const kStatusTexts[] = {
    "No error",
    "Unknown error in Error Registry.",
    "Couldn't open file containing error messages to be registered",
    "Couldn't locate the file containing error messages to be registered.",
    "Module has not been previously registered or has been unregsitered.",
    "QRN Memory Manager Error.",
    "Error Registry has no regitration records yet.",
    "Null pointer passed in function argument.",
    "Registration record not found.",
    "Registration error message file contains invalid line.",
    "Failed to show help.",
    "Couldn't find error table resource.",
    "Couldn't load error table resource.",
    "Couldn't lock error table resource.",
    "An error info line contains invalid data pertaining to the error.",
    "No error message found for the specified error id.",
    "NULL instance handle to resource passed to resource manager.",
    "Invalid Error Registry Handle.",
};

// Copies what fits and always terminates: with a size of 256 at most 255 characters are kept. Null
// text gives an empty string. The size must be at least 1, since size - 1 would otherwise wrap
// round.
void copyCut(char* out, size_t size, const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  if (length >= size) length = size - 1;
  if (length) std::memcpy(out, text, length);
  out[length] = 0;
}

// "%d": blanks, an optional sign, digits.
bool scanInt(const char*& p, const char* end, long& value) {
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  // A digit must follow the sign directly, so "- 5" and a lone "-" are refused. The caller's
  // pointer has by then moved past the blanks and the sign.
  if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
  unsigned long magnitude = 0;
  for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p)
    if (magnitude < 0xFFFFFFFFul) magnitude = magnitude * 10 + static_cast<unsigned long>(*p - '0');
  value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
  return true;
}

// A growable list of entries while a source is read.
struct Entries {
  MessageEntry* items = nullptr;
  uint16_t count = 0;
  bool add(const MessageEntry& entry) {
    if (count == UINT16_MAX) return false;
    if (count + 1u > roomFor(count)) {
      auto* grown =
          static_cast<MessageEntry*>(memRealloc(items, sizeof(MessageEntry) * roomFor(count + 1u)));
      if (!grown) return false;
      items = grown;
    }
    items[count++] = entry;
    return true;
  }
  void release() {
    memFree(items);
    items = nullptr;
    count = 0;
  }
};

// Parses a block into `entries`; see parseMessageBlock.
int32_t parseBlock(const char* text, size_t size, BadLines mode, Entries& entries) {
  int32_t status = VX_ERR_OK;
  const char* end = static_cast<const char*>(std::memchr(text, 0, size));
  if (!end) end = text + size;
  for (const char* line = text; line < end;) {
    const char* feed =
        static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* lineEnd = feed ? feed : end;
    const char* next = feed ? feed + 1 : end;
    if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
    if (lineEnd == line && mode == BadLines::StopAtEmpty) break;
    MessageEntry entry{};
    if (parseMessageLine(line, static_cast<size_t>(lineEnd - line), entry)) {
      if (!entries.add(entry)) return VX_ERR_MEMORY;
    } else {
      status = VX_ERR_INVALID_LINE;
      if (mode == BadLines::Stop) return status;
    }
    line = next;
  }
  return status;
}

int32_t readFile(const char* fileName, Entries& entries) {
  char path[kMaxPath];
  if (!mapPath(fileName, path, sizeof path)) return VX_ERR_CANT_OPEN_FILE;
  FILE* file = openRegularFile(path, "r");
  if (!file) return VX_ERR_CANT_OPEN_FILE;
  int32_t status = VX_ERR_OK;
  char line[kFileLineMax + 2];
  for (;;) {
    size_t length = 0;
    bool tooLong = false;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
      if (length < kFileLineMax)
        line[length++] = static_cast<char>(c);
      else
        tooLong = true;
    }
    if (c == EOF && length == 0 && !tooLong) break;
    if (length > 0 && line[length - 1] == '\r') --length;
    MessageEntry entry{};
    if (!tooLong && parseMessageLine(line, length, entry)) {
      if (!entries.add(entry)) {
        status = VX_ERR_MEMORY;
        break;
      }
    } else if (length > 0 || tooLong) {
      status = VX_ERR_INVALID_LINE;
    }
    if (c == EOF) break;
  }
  std::fclose(file);
  return status;
}

Record* findRecord(uint16_t handle) {
  for (uint16_t i = 0; i < recordCount; ++i)
    if (records[i].handle == handle) return &records[i];
  return nullptr;
}

Record* findModule(const char* moduleId) {
  // Stored ids are cut to 255 characters, so only that many are compared; a longer id still finds
  // its own record. Ids that differ only beyond that point share one record.
  for (uint16_t i = 0; i < recordCount; ++i)
    if (std::strncmp(records[i].moduleId, moduleId, kNameMax) == 0) return &records[i];
  return nullptr;
}

const MessageEntry* findEntry(const Record* record, uint16_t id) {
  // Ids are compared as unsigned 16-bit values: an entry read as -1 is found with message id
  // 65535. With duplicate ids the first one read wins.
  for (uint16_t i = 0; i < record->messageCount; ++i)
    if (static_cast<uint16_t>(record->messages[i].id) == id) return &record->messages[i];
  return nullptr;
}

uint16_t freshHandle() {
  for (;;) {
    // The counter runs on after a record is removed, so a released handle is not given out again
    // until the counter has wrapped round. The search then steps over handles still in use.
    uint16_t handle = nextHandle++;
    if (handle != kInvalidHandle && !findRecord(handle)) return handle;
  }
}

// Appends the record; the entries move into it. Status 5 leaves nothing.
int32_t addRecord(const char* moduleId, const char* source, const char* helpFile, Entries& entries,
                  uint16_t* handle) {
  if (recordCount == UINT16_MAX - 1) {
    entries.release();
    return VX_ERR_MEMORY;
  }
  if (recordCount + 1u > roomFor(recordCount)) {
    auto* grown =
        static_cast<Record*>(memRealloc(records, sizeof(Record) * roomFor(recordCount + 1u)));
    if (!grown) {
      entries.release();
      return VX_ERR_MEMORY;
    }
    records = grown;
  }
  uint16_t fresh = freshHandle();  // before the record joins the search
  Record& record = records[recordCount++];
  record = Record{};
  record.handle = fresh;
  copyCut(record.moduleId, sizeof record.moduleId, moduleId);
  copyCut(record.source, sizeof record.source, source);
  copyCut(record.helpFile, sizeof record.helpFile, helpFile);
  record.refCount = 1;
  record.messageCount = entries.count;
  record.messages = entries.items;
  entries.items = nullptr;
  if (handle) *handle = record.handle;
  return VX_ERR_OK;
}

// The common part: a second registration of a module id shares the record.
template <class Read>
int32_t registerModule(const char* moduleId, const char* source, const char* helpFile,
                       uint16_t* handle, Read read) {
  // findModule() hands the id to strncmp, which needs a real string.
  if (!moduleId) moduleId = "";
  if (Record* existing = findModule(moduleId)) {
    // The source is not read again, and the new source name and help file are ignored. Each such
    // registration needs its own unregister call.
    ++existing->refCount;
    if (handle) *handle = existing->handle;
    return VX_ERR_OK;
  }
  Entries entries;
  bool keep = true;
  int32_t status = read(entries, keep);
  // `read` sets `keep` to say whether a record should be made despite its status. Running out of
  // memory overrides it, so a partly read table is never registered for that reason.
  if (!keep || status == VX_ERR_MEMORY) {
    entries.release();
    return status;
  }
  int32_t added = addRecord(moduleId, source, helpFile, entries, handle);
  // A kept record may still come with a nonzero status, such as an invalid line in a file. The
  // handle is then valid and must be unregistered.
  return added != VX_ERR_OK ? added : status;
}

int32_t unregister(uint16_t handle) {
  if (handle == kInvalidHandle) return VX_ERR_INVALID_HANDLE;
  Record* record = findRecord(handle);
  if (!record) return VX_ERR_NOT_REGISTERED;
  if (--record->refCount > 0) return VX_ERR_OK;
  memFree(record->messages);
  size_t index = static_cast<size_t>(record - records);
  std::memmove(record, record + 1, sizeof(Record) * (recordCount - index - 1));
  if (--recordCount == 0) {
    memFree(records);
    records = nullptr;
  }
  return VX_ERR_OK;
}
}  // namespace

int32_t parseMessageBlock(const char* text, size_t size, BadLines mode, MessageEntry** entries,
                          uint16_t* count) noexcept {
  Entries parsed;
  // Null text counts as an empty table. With Stop, the entries before the bad line are still
  // handed over along with the error status, so the caller must free the array in that case too.
  int32_t status = text ? parseBlock(text, size, mode, parsed) : VX_ERR_OK;
  if (status == VX_ERR_MEMORY) parsed.release();
  *entries = parsed.items;
  *count = parsed.count;
  return status;
}

bool parseMessageLine(const char* line, size_t length, MessageEntry& entry) noexcept {
  const char* p = line;
  const char* end = line + length;
  long id = 0, context = 0;
  if (!scanInt(p, end, id)) return false;
  const char* open = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
  if (!open) return false;
  const char* close =
      static_cast<const char*>(std::memchr(open + 1, '"', static_cast<size_t>(end - open - 1)));
  if (!close) return false;
  const char* after = close + 1;
  if (!scanInt(after, end, context)) return false;
  size_t textLength = static_cast<size_t>(close - open - 1);
  if (textLength > kMessageTextMax) textLength = kMessageTextMax;
  std::memcpy(entry.text, open + 1, textLength);
  entry.text[textLength] = 0;
  // Both numbers are narrowed to 16 bits, so an id of 70000 is stored as 4464. The entry is
  // written only once all three parts are found.
  entry.id = static_cast<int16_t>(id);
  entry.helpContext = static_cast<uint16_t>(context);
  return true;
}

}  // namespace vexo::errors

using namespace vexo::errors;
using namespace vexo::platform;

VX_API int32_t ErrRegisterFile(const char* moduleId, const char* fileName, const char* helpFile,
                               uint16_t* handle) noexcept {
  return registerModule(moduleId, fileName, helpFile, handle, [&](Entries& entries, bool& keep) {
    if (!fileName) {
      keep = false;
      return static_cast<int32_t>(VX_ERR_CANT_OPEN_FILE);
    }
    int32_t status = readFile(fileName, entries);
    // Only a file that cannot be opened prevents registration. One with bad lines is registered
    // with its good ones, and the caller gets the invalid line status.
    keep = status != VX_ERR_CANT_OPEN_FILE;
    return status;
  });
}

VX_API int32_t ErrRegisterRes(const char* moduleId, VXMODULE instance, const char* resourceName,
                              const char* resourceType, const char* helpFile,
                              uint16_t* handle) noexcept {
  char source[kNameMax + 1];
  // A name or type given as an integer id is not a string pointer and must not be printed with %s,
  // so "#" stands in for it, as it does for null.
  std::snprintf(source, sizeof source, "%s@%s",
                resourceName && !IS_INTRESOURCE(resourceName) ? resourceName : "#",
                resourceType && !IS_INTRESOURCE(resourceType) ? resourceType : "#");
  return registerModule(moduleId, source, helpFile, handle, [&](Entries& entries, bool& keep) {
    keep = false;
    if (!instance) return static_cast<int32_t>(VX_ERR_NULL_INSTANCE);
    HRSRC resource = FindResourceA(instance, resourceName, resourceType);
    if (!resource) return static_cast<int32_t>(VX_ERR_RESOURCE_NOT_FOUND);
    HGLOBAL loaded = LoadResource(instance, resource);
    if (!loaded) return static_cast<int32_t>(VX_ERR_RESOURCE_NOT_LOADED);
    const char* text = static_cast<const char*>(LockResource(loaded));
    if (!text) return static_cast<int32_t>(VX_ERR_RESOURCE_NOT_LOCKED);
    // Stricter than a file: one invalid line rejects the whole table, and registerModule()
    // releases the entries read before it. Entries are copies, so the resource can be freed
    // straight away.
    int32_t status = parseBlock(text, SizeofResource(instance, resource), BadLines::Stop, entries);
    FreeResource(loaded);
    keep = status == VX_ERR_OK;
    return status;
  });
}

VX_API int32_t ErrRegisterDLL(const char* moduleId, const char* libraryName, const char* procName,
                              const char* helpFile, uint16_t* handle) noexcept {
  return registerModule(moduleId, libraryName, helpFile, handle, [&](Entries& entries, bool& keep) {
    keep = true;
    HMODULE library = libraryName ? LoadLibraryA(libraryName) : nullptr;
    if (!library) return static_cast<int32_t>(VX_ERR_OK);
    auto proc =
        procName ? reinterpret_cast<VxErrorTableProc>(GetProcAddress(library, procName)) : nullptr;
    void* block = nullptr;
    int32_t status = VX_ERR_OK;
    if (proc && proc(&block) == 0 && block) {
      if (const char* text = static_cast<const char*>(GlobalLock(block))) {
        status = parseBlock(text, GlobalSize(block), BadLines::StopAtEmpty, entries);
        if (status == VX_ERR_INVALID_LINE) status = VX_ERR_OK;  // invalid lines are skipped
        GlobalUnlock(block);
      }
    }
    FreeLibrary(library);
    return status;
  });
}

// The three calls are interchangeable, because a handle identifies its record whatever source the
// messages came from.
VX_API int32_t ErrUnRegisterFile(uint16_t handle) noexcept { return unregister(handle); }
VX_API int32_t ErrUnRegisterRes(uint16_t handle) noexcept { return unregister(handle); }
VX_API int32_t ErrUnRegisterDLL(uint16_t handle) noexcept { return unregister(handle); }

VX_API int32_t ErrGetMsg(uint16_t handle, uint16_t messageId, char* buffer,
                         uint16_t size) noexcept {
  if (handle == 0xFFFF) return VX_ERR_INVALID_HANDLE;
  Record* record = findRecord(handle);
  if (!record) return VX_ERR_RECORD_NOT_FOUND;
  const MessageEntry* entry = findEntry(record, messageId);
  if (entry && buffer && size > 0) copyCut(buffer, size > 256 ? 256 : size, entry->text);
  return VX_ERR_OK;
}

VX_API int32_t ErrGetHelpInfo(uint16_t handle, uint16_t messageId, uint16_t* helpContext,
                              char* helpFile, uint16_t size) noexcept {
  if (handle == 0xFFFF) return VX_ERR_INVALID_HANDLE;
  Record* record = findRecord(handle);
  if (!record) return VX_ERR_RECORD_NOT_FOUND;
  const MessageEntry* entry = findEntry(record, messageId);
  if (entry && helpContext) *helpContext = entry->helpContext;
  // A size of 0 is taken as 256, so the buffer must then have room for 256 bytes. The file name is
  // copied even when the message id is unknown and the result is VX_ERR_NO_MESSAGE.
  if (helpFile) copyCut(helpFile, size == 0 || size > 256 ? 256 : size, record->helpFile);
  return entry ? VX_ERR_OK : VX_ERR_NO_MESSAGE;
}

VX_API int32_t ErrShowHelp(uint16_t handle, uint16_t messageId) noexcept {
  if (handle == 0xFFFF) return VX_ERR_INVALID_HANDLE;
  Record* record = findRecord(handle);
  if (!record) return VX_ERR_RECORD_NOT_FOUND;
  const MessageEntry* entry = findEntry(record, messageId);
  if (!entry) return VX_ERR_NO_MESSAGE;
  return WinHelpA(nullptr, record->helpFile, kHelpContextCommand, entry->helpContext)
             ? VX_ERR_OK
             : VX_ERR_HELP_FAILED;
}

VX_API void ErrGetRegErrorString(int32_t status, char* buffer, uint16_t size) noexcept {
  if (!buffer || size == 0) return;
  // Replaces codes outside the table before they are used as an index.
  if (status < 0 || status > VX_ERR_INVALID_HANDLE) status = VX_ERR_UNKNOWN;
  copyCut(buffer, size, kStatusTexts[status]);
}

VX_API int32_t vxErrGetMessageCount(uint16_t handle, uint16_t* count) noexcept {
  Record* record = handle == 0xFFFF ? nullptr : findRecord(handle);
  if (!record) return VX_ERR_RECORD_NOT_FOUND;
  if (count) *count = record->messageCount;
  return VX_ERR_OK;
}

VX_API int32_t vxErrGetMessageAt(uint16_t handle, uint16_t index, int16_t* id, const char** text,
                                 uint16_t* helpContext) noexcept {
  Record* record = handle == 0xFFFF ? nullptr : findRecord(handle);
  if (!record) return VX_ERR_RECORD_NOT_FOUND;
  // Valid indexes run from 0 to the count from vxErrGetMessageCount() minus 1. Walking them also
  // reaches entries with duplicate ids, which a search by id hides.
  if (index >= record->messageCount) return VX_ERR_NO_MESSAGE;
  const MessageEntry& entry = record->messages[index];
  if (id) *id = entry.id;
  // Points into the record's own array, not to a copy, so it is valid only until the module's last
  // registration is removed.
  if (text) *text = entry.text;
  if (helpContext) *helpContext = entry.helpContext;
  return VX_ERR_OK;
}
