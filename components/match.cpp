// Protocol matchmaking: the protocol table in the registry store, imported
// from and exported to initialization files.
//
// Names are read into, and registry values queried into, 32-byte buffers.
// A name read from a file becomes a registry key only when it is one key
// name: an empty name would name the parent key itself and one with a
// backslash a path, so a damaged file could otherwise rewrite other parts of
// the table. Such names are skipped.
//
// An import reads the file once, indexed, and visits only the entries that
// are present: a total far beyond them costs nothing, so no budget limits
// what a file may hold. It runs in one transaction of the registry store,
// whole or not at all: a write that fails (or a kill) leaves the table as it
// was, and the import answers 0. An export goes into the file in one write, whole or not at all.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/match.h>

#include "platform/profile.h"
#include "platform/registry.h"

namespace {
using namespace vexo::platform;

constexpr size_t kNameSize = MATCH_MAX_NAME + 1;
constexpr char kProtocolsSection[] = "Protocols";
constexpr char kProtocolsKey[] = "VEXO\\Protocols";
using Name = char[kNameSize];

// An open key, closed when it goes.
struct Key {
  HKEY handle = nullptr;
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (handle) RegCloseKey(handle);
  }
};

bool isKeyName(const char* name) { return *name && !std::strchr(name, '\\'); }

void indexedKey(char (&key)[48], const char* stem, int index) {
  std::snprintf(key, sizeof key, "%s%d", stem, index);
}

void readName(const ProfileSnapshot& file, const char* section, const char* key, Name& name) {
  profileString(file, section, key, name, kNameSize);
}

int readTotal(const ProfileSnapshot& file, const char* section) {
  auto total = static_cast<int>(profileInt(file, section, "total", 0));
  return total > 0 ? total : 0;
}

// A key "<stem><index>" that reading "<stem>%d" for the index would find.
struct Indexed {
  int index;
  ini::Span value;
};

// The index a key name spells after `stem` ("%d" of a number: no sign, no
// leading zero), or -1.
int indexOf(ini::Span key, const char* stem) {
  size_t stemLength = std::strlen(stem);
  if (key.size <= stemLength || key.size - stemLength > 10 ||
      !ini::sameName({key.data, stemLength}, {stem, stemLength}))
    return -1;
  const char* digits = key.data + stemLength;
  size_t count = key.size - stemLength;
  if (digits[0] == '0' && count > 1) return -1;
  long long index = 0;
  for (size_t i = 0; i < count; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    index = index * 10 + (digits[i] - '0');
  }
  return index <= INT32_MAX ? static_cast<int>(index) : -1;
}

// The present keys "<stem>0" .. "<stem><total - 1>" of a section, by index;
// null (with count 0) when there are none or no memory (the caller's
// allocation failure check is `count == 0 && !ok`).
Indexed* indexedKeys(const ProfileSnapshot& file, const char* section, const char* stem, int total,
                     size_t& count, bool& ok) {
  size_t first = 0, last = 0;
  sectionKeys(file.entries, file.count, section, &first, &last);
  count = 0;
  ok = true;
  if (first >= last || total <= 0) return nullptr;
  auto* keys = static_cast<Indexed*>(memAlloc((last - first) * sizeof(Indexed)));
  if (!keys) {
    ok = false;
    return nullptr;
  }
  for (size_t i = first; i < last; ++i) {
    if (i > first && ini::sameName(file.entries[i].key, file.entries[i - 1].key)) continue;
    int index = indexOf(file.entries[i].key, stem);
    if (index >= 0 && index < total) keys[count++] = {index, file.entries[i].value};
  }
  std::sort(keys, keys + count,
            [](const Indexed& a, const Indexed& b) { return a.index < b.index; });
  return keys;
}

void copyName(ini::Span value, Name& name) {
  size_t length = value.size < kNameSize - 1 ? value.size : kNameSize - 1;
  std::memcpy(name, value.data, length);
  name[length] = 0;
}

bool setDefault(HKEY key, const char* value) {
  return RegSetValueA(key, nullptr, REG_SZ, value, static_cast<DWORD>(std::strlen(value))) ==
         ERROR_SUCCESS;
}

bool queryDefault(HKEY key, const char* subKey, Name& value) {
  LONG size = kNameSize;
  return RegQueryValueA(key, subKey, value, &size) == ERROR_SUCCESS;
}

bool createKey(HKEY parent, const char* name, Key& key) {
  return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         &key.handle, nullptr) == ERROR_SUCCESS;
}

bool openKey(HKEY parent, const char* name, Key& key) {
  return RegOpenKeyExA(parent, name, 0, KEY_READ, &key.handle) == ERROR_SUCCESS;
}

// The subkey names of `key` that fit a name, in registry order; stops at
// the end or at the first failure. Longer names are passed over.
template <class Visit>
void forEachSubkey(HKEY key, Visit visit) {
  char name[256];
  for (DWORD index = 0;; ++index) {
    LONG status = RegEnumKeyA(key, index, name, sizeof name);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return;
    if (std::strlen(name) <= MATCH_MAX_NAME) visit(name);
  }
}

// One protocol section: its default and its personalities. False when a
// write failed or memory ran out.
bool importProtocol(HKEY protocols, const char* protocol, const char* section,
                    const ProfileSnapshot& file) {
  Key key;
  if (!createKey(protocols, protocol, key)) return false;
  Name personalityDefault;
  readName(file, section, "default", personalityDefault);
  bool complete = setDefault(key.handle, personalityDefault);
  size_t count = 0;
  bool ok = true;
  Indexed* personalities =
      indexedKeys(file, section, "Personality", readTotal(file, section), count, ok);
  for (size_t j = 0; j < count; ++j) {
    Name personality, technology;
    copyName(personalities[j].value, personality);
    if (!isKeyName(personality)) continue;
    Key personalityKey;
    if (!createKey(key.handle, personality, personalityKey)) {
      complete = false;
      continue;
    }
    readName(file, section, personality, technology);
    complete = setDefault(personalityKey.handle, technology) && complete;
  }
  memFree(personalities);
  return complete && ok;
}

// The writes of an export, gathered to go into the file at once: a failed
// export leaves the file as it was.
struct Export {
  struct Line {
    char section[48];
    char key[48];
    Name value;
  };
  Line* lines = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  bool ok = true;
  Export() = default;
  Export(const Export&) = delete;
  Export& operator=(const Export&) = delete;
  ~Export() { memFree(lines); }
  void write(const char* section, const char* key, const char* value) {
    if (!ok) return;
    if (count == capacity) {
      size_t grown = capacity ? capacity * 2 : 64;
      auto* block = static_cast<Line*>(memRealloc(lines, grown * sizeof(Line)));
      if (!block) {
        ok = false;
        return;
      }
      lines = block;
      capacity = grown;
    }
    Line& line = lines[count++];
    std::snprintf(line.section, sizeof line.section, "%s", section);
    std::snprintf(line.key, sizeof line.key, "%s", key);
    std::snprintf(line.value, sizeof line.value, "%s", value);
  }
  void writeNumber(const char* section, const char* key, int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    write(section, key, text);
  }
  bool into(const char* file) {
    if (!ok) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    auto* entries =
        static_cast<ProfileEntry*>(memAlloc((count ? count : 1) * sizeof(ProfileEntry)));
    if (!entries) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    for (size_t i = 0; i < count; ++i)
      entries[i] = {lines[i].section, lines[i].key, lines[i].value};
    bool written = writeProfileEntries(file, entries, count);
    memFree(entries);
    return written;
  }
};

void exportProtocol(HKEY protocols, const char* protocol, const char* section, Export& out) {
  Key key;
  if (!openKey(protocols, protocol, key)) return;
  int written = 0;
  forEachSubkey(key.handle, [&](const char* personality) {
    Name technology = "";
    queryDefault(key.handle, personality, technology);
    char entry[48];
    indexedKey(entry, "Personality", written++);
    out.write(section, entry, personality);
    out.write(section, personality, technology);
  });
  out.writeNumber(section, "total", written);
  Name personalityDefault = "";
  queryDefault(key.handle, nullptr, personalityDefault);
  out.write(section, "default", personalityDefault);
}

// The registry table into the file in one write; false with the last error
// set when it cannot be read or the write fails.
bool exportTable(const char* iniFileName) {
  Key protocols;
  if (!iniFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  LONG opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, kProtocolsKey, 0, KEY_READ, &protocols.handle);
  if (opened != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(opened));
    return false;
  }
  Export out;
  int written = 0;
  forEachSubkey(protocols.handle, [&](const char* protocol) {
    char section[48];
    indexedKey(section, "Protocol", written++);
    out.write(kProtocolsSection, section, protocol);
    exportProtocol(protocols.handle, protocol, section, out);
  });
  out.writeNumber(kProtocolsSection, "total", written);
  return out.into(iniFileName);
}
// The whole file into the table; false when a write failed or memory ran out.
bool importAll(const ProfileSnapshot& file) {
  Key vexo, protocols;
  if (!createKey(HKEY_CLASSES_ROOT, "VEXO", vexo) ||
      !createKey(vexo.handle, "Protocols", protocols))
    return false;
  size_t count = 0;
  bool complete = true;
  Indexed* names = indexedKeys(file, kProtocolsSection, "Protocol",
                               readTotal(file, kProtocolsSection), count, complete);
  for (size_t i = 0; i < count; ++i) {
    char section[48];
    indexedKey(section, "Protocol", names[i].index);
    Name protocol;
    copyName(names[i].value, protocol);
    if (isKeyName(protocol))
      complete = importProtocol(protocols.handle, protocol, section, file) && complete;
  }
  memFree(names);
  return complete;
}
}  // namespace

VX_API int32_t MatchInit(const char* iniFileName) noexcept {
  if (!iniFileName) return 0;
  ProfileSnapshot file;
  bool readable = readProfile(iniFileName, file);
  // Nothing to import leaves a store not yet written alone, so that a
  // start-up without the file creates no store.
  if (readable && file.count == 0 && registryNotYetWritten()) return 1;
  if (registryBeginBatch() != ERROR_SUCCESS) return 0;
  bool complete = importAll(file) && readable;
  return registryEndBatch(complete) == ERROR_SUCCESS && complete ? 1 : 0;
}

VX_API ObjectRecord* MatchMake(ObjectRecord** errorSlot, const char* protocolName,
                               const char* personalityName) noexcept {
  if (!protocolName || !isKeyName(protocolName)) return nullptr;
  Key protocols, protocol;
  if (!openKey(HKEY_CLASSES_ROOT, kProtocolsKey, protocols) ||
      !openKey(protocols.handle, protocolName, protocol))
    return nullptr;
  Name personality, technology;
  if (personalityName && *personalityName) {
    if (std::strlen(personalityName) > MATCH_MAX_NAME) return nullptr;
    std::strcpy(personality, personalityName);
  } else if (!queryDefault(protocol.handle, nullptr, personality)) {
    return nullptr;
  }
  if (!isKeyName(personality) || !queryDefault(protocol.handle, personality, technology))
    return nullptr;
  ObjectRecord* module = vxNewObject(errorSlot, personality);
  if (module) vxSendMeth(errorSlot, module, "setTMName", technology);
  return module;
}

VX_API int32_t MatchTerm(const char* iniFileName) noexcept {
  MessageBoxA(nullptr, "Attempt to call MatchTerm", "Tessary Error", VX_MB_OK | VX_MB_ICONERROR);
  exportTable(iniFileName);
  return 0;
}

VX_API int32_t MatchExport(const char* iniFileName) noexcept {
  return exportTable(iniFileName) ? 1 : 0;
}

VX_API int32_t MatchEnum(MatchVisitor visit, void* context) noexcept {
  Key protocols;
  if (!visit || !openKey(HKEY_CLASSES_ROOT, kProtocolsKey, protocols)) return -1;
  int32_t count = 0;
  forEachSubkey(protocols.handle, [&](const char* protocol) {
    ++count;
    Key key;
    Name personalityDefault = "";
    if (!openKey(protocols.handle, protocol, key)) return;
    queryDefault(key.handle, nullptr, personalityDefault);
    visit(context, protocol, personalityDefault, nullptr, nullptr);
    forEachSubkey(key.handle, [&](const char* personality) {
      Name technology = "";
      queryDefault(key.handle, personality, technology);
      visit(context, protocol, personalityDefault, personality, technology);
    });
  });
  return count;
}
