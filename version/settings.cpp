// Version control's settings: default values of the subkeys of
// HKEY_CLASSES_ROOT\VEXO\VersionControl, imported from "VEXO.INI".
#include <cstdlib>
#include <cstring>

#include "platform/profile.h"
#include "platform/registry.h"
#include "version/internal.h"

namespace vexo::version {
namespace {
using platform::HKEY;

// Keeps the version-check settings in the registry and acts on them at start-up.
// vxVersionControlInit copies in the values the import file gives, so it must run before
// vxVersionControlStartUpCheck for them to count. That check reads its settings through
// vxGetRegistrySetting, and vxVersionControlTerm later turns the first-use setting off.
constexpr char kSettingsKey[] = "VEXO\\VersionControl";
constexpr char kImportFile[] = VX_INITIALIZATION_FILE;
// Also passed as the default for a missing key, so a key that is absent and one set to "*" are
// treated alike.
constexpr char kLeaveAlone[] = "*";
constexpr size_t kSectionMax = 32;

// Import order; each name is "Section\Key" of the import file.
const char* const kSettings[] = {kOnStartUp,      kOnFirstUse, kOnError, kOnOccasion,
                                 kVerbosityLevel, kDialog,     kLogFile};

bool openSettings(platform::REGSAM access, HKEY& key) {
  return platform::RegOpenKeyExA(platform::HKEY_CLASSES_ROOT, kSettingsKey, 0, access, &key) ==
         platform::ERROR_SUCCESS;
}

// The file's value of the setting; false when the file leaves it alone.
bool settingToImport(const char* name, char (&value)[VX_VERSION_SETTING_SIZE]) {
  // The result is not tested for null: each name in kSettings must have a backslash, with at most
  // 31 characters before it to fit the section buffer.
  const char* slash = std::strchr(name, '\\');
  char section[kSectionMax];
  std::memcpy(section, name, static_cast<size_t>(slash - name));
  section[slash - name] = 0;
  platform::GetPrivateProfileStringA(section, slash + 1, kLeaveAlone, value, sizeof value,
                                     kImportFile);
  // Only the first character counts, so "*abc" is left alone too, while an empty value is
  // imported.
  return value[0] != kLeaveAlone[0];
}

int32_t toInt32(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
}  // namespace
}  // namespace vexo::version

using namespace vexo;
using namespace vexo::version;

VX_API int32_t vxVersionControlInit(void) noexcept {
  constexpr size_t kCount = sizeof kSettings / sizeof kSettings[0];
  char values[kCount][VX_VERSION_SETTING_SIZE];
  bool imported[kCount];
  bool any = false;
  for (size_t i = 0; i < kCount; ++i)
    any = (imported[i] = settingToImport(kSettings[i], values[i])) || any;
  HKEY key = nullptr;
  // With nothing to import the store is only checked, so that it is not
  // created by a start-up.
  platform::LONG opened =
      any ? platform::RegCreateKeyExA(platform::HKEY_CLASSES_ROOT, kSettingsKey, 0, nullptr,
                                      platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr)
          : platform::RegOpenKeyExA(platform::HKEY_CLASSES_ROOT, nullptr, 0, platform::KEY_READ,
                                    &key);
  if (opened != platform::ERROR_SUCCESS) return 0;
  for (size_t i = 0; i < kCount; ++i)
    if (imported[i])
      platform::RegSetValueA(key, kSettings[i], platform::REG_SZ, values[i],
                             static_cast<platform::DWORD>(std::strlen(values[i])));
  platform::RegCloseKey(key);
  return 1;
}

VX_API int32_t vxVersionControlTerm(void) noexcept {
  HKEY key = nullptr;
  if (!openSettings(platform::KEY_WRITE, key)) return 0;
  bool cleared =
      platform::RegSetValueA(key, kOnFirstUse, platform::REG_SZ, "0", 1) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return cleared ? 1 : 0;
}

// First use takes precedence: OnStartUp is read only when OnFirstUse is 0, so with both set the
// reason is first use. A missing setting counts as 0.
VX_API void vxVersionControlStartUpCheck(void) noexcept {
  int32_t firstUse = 0, startUp = 0, verbosity = 0;
  vxGetRegistrySetting(kOnFirstUse, &firstUse, 1);
  if (!firstUse) vxGetRegistrySetting(kOnStartUp, &startUp, 1);
  if (!firstUse && !startUp) return;
  vxGetRegistrySetting(kVerbosityLevel, &verbosity, 1);
  vxCheckVersionAPI(vxGetVEXOInstance(), VX_KERNEL_FILE,
                    firstUse ? VX_REASON_FIRST_USE : VX_REASON_STARTUP,
                    static_cast<int16_t>(verbosity));
}

// The caller's buffer must hold an int32_t when numeric is set, otherwise up to
// VX_VERSION_SETTING_SIZE characters with the NUL. On failure a number is left at 0 and a text
// buffer unchanged.
VX_API int32_t vxGetRegistrySetting(const char* name, void* out, int16_t numeric) noexcept {
  if (!name || !out) return 0;
  if (numeric) std::memset(out, 0, sizeof(int32_t));
  HKEY key = nullptr;
  if (!openSettings(platform::KEY_READ, key)) return 0;
  char value[VX_VERSION_SETTING_SIZE];
  platform::LONG size = sizeof value;
  bool found = platform::RegQueryValueA(key, name, value, &size) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  if (!found) return 0;
  // A value that fills the buffer may lack a NUL, which both toInt32 and strlen below rely on.
  value[sizeof value - 1] = 0;
  if (numeric) {
    int32_t number = toInt32(value);
    std::memcpy(out, &number, sizeof number);
  } else {
    std::memcpy(out, value, std::strlen(value) + 1);
  }
  return 1;
}
