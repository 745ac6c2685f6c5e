/*
 * Reads numeric settings from the registry and answers the two version queries with fixed results,
 * leaving kernelVersion's output untouched.
 */
#include "components/versioning.h"

#include <cstdio>
#include <cstdlib>

#include "platform/registry.h"

namespace vexo::components {

int32_t versionSetting(const char* name) noexcept {
  char key[256];
  int written = std::snprintf(key, sizeof key, "VEXO\\VersionControl\\%s", name);
  // The prefix takes 20 characters, so a name over 235 would be cut and look up a different key.
  if (written < 0 || static_cast<size_t>(written) >= sizeof key) return 0;
  char value[1025];
  platform::LONG size = sizeof value;
  if (platform::RegQueryValueA(platform::HKEY_CLASSES_ROOT, key, value, &size) !=
      platform::ERROR_SUCCESS)
    return 0;
  return static_cast<int32_t>(std::strtol(value, nullptr, 10));
}

int16_t checkVersion(VXMODULE, const char*, int16_t, int16_t) noexcept { return 0; }

bool kernelVersion(uint16_t*) noexcept { return false; }

} // namespace vexo::components
