// Protocol matchmaking: the protocol table in the registry store, imported
// from and exported to initialization files.
//
// Names are read into, and registry values queried into, 32-byte buffers.
// A name read from a file becomes a registry key only when it is one key
// name: an empty name would name the parent key itself and one with a
// backslash a path, so a damaged file could otherwise rewrite other parts of
// the table. Such names are skipped.
//
// A registry write that fails inside an import skips its step; the import
// then answers 0, since the table did not take the whole file.
#include <cstdio>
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

void readName(const char* section, const char* key, Name& name, const char* file) {
  GetPrivateProfileStringA(section, key, "", name, kNameSize, file);
}

int readTotal(const char* section, const char* file) {
  auto total = static_cast<int>(GetPrivateProfileIntA(section, "total", 0, file));
  return total > 0 ? total : 0;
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
  return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, &key.handle, nullptr) == ERROR_SUCCESS;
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

// One protocol section: its default and its personalities; `budget` counts
// down the names an import may still read. False when a write failed.
bool importProtocol(HKEY protocols, const char* protocol, const char* section, const char* file,
                    int& budget) {
  Key key;
  if (!createKey(protocols, protocol, key)) return false;
  Name personalityDefault;
  readName(section, "default", personalityDefault, file);
  bool complete = setDefault(key.handle, personalityDefault);
  for (int j = 0, total = readTotal(section, file); j < total && budget > 0; ++j, --budget) {
    char entry[48];
    indexedKey(entry, "Personality", j);
    Name personality, technology;
    readName(section, entry, personality, file);
    if (!isKeyName(personality)) continue;
    Key personalityKey;
    if (!createKey(key.handle, personality, personalityKey)) {
      complete = false;
      continue;
    }
    readName(section, personality, technology, file);
    complete = setDefault(personalityKey.handle, technology) && complete;
  }
  return complete;
}

void writeNumber(const char* section, const char* key, int number, const char* file) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  WritePrivateProfileStringA(section, key, text, file);
}

void exportProtocol(HKEY protocols, const char* protocol, const char* section, const char* file) {
  Key key;
  if (!openKey(protocols, protocol, key)) return;
  int written = 0;
  forEachSubkey(key.handle, [&](const char* personality) {
    Name technology = "";
    queryDefault(key.handle, personality, technology);
    char entry[48];
    indexedKey(entry, "Personality", written++);
    WritePrivateProfileStringA(section, entry, personality, file);
    WritePrivateProfileStringA(section, personality, technology, file);
  });
  writeNumber(section, "total", written, file);
  Name personalityDefault = "";
  queryDefault(key.handle, nullptr, personalityDefault);
  WritePrivateProfileStringA(section, "default", personalityDefault, file);
}
} // namespace

VX_API int32_t MatchInit(const char* iniFileName) noexcept {
  if (!iniFileName) return 0;
  int total = readTotal(kProtocolsSection, iniFileName);
  Key vexo, protocols;
  if (!createKey(HKEY_CLASSES_ROOT, "VEXO", vexo) || !createKey(vexo.handle, "Protocols", protocols))
    return 0;
  int budget = MATCH_MAX_ENTRIES;
  bool complete = true;
  for (int i = 0; i < total && budget > 0; ++i, --budget) {
    char section[48];
    indexedKey(section, "Protocol", i);
    Name protocol;
    readName(kProtocolsSection, section, protocol, iniFileName);
    if (isKeyName(protocol))
      complete = importProtocol(protocols.handle, protocol, section, iniFileName, budget) && complete;
  }
  return complete ? 1 : 0;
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
  Key protocols;
  if (!iniFileName || !openKey(HKEY_CLASSES_ROOT, kProtocolsKey, protocols)) return 0;
  int written = 0;
  forEachSubkey(protocols.handle, [&](const char* protocol) {
    char section[48];
    indexedKey(section, "Protocol", written++);
    WritePrivateProfileStringA(kProtocolsSection, section, protocol, iniFileName);
    exportProtocol(protocols.handle, protocol, section, iniFileName);
  });
  writeNumber(kProtocolsSection, "total", written, iniFileName);
  return 0;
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
