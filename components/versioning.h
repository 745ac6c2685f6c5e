// The version control settings that components read: numbers, a missing one
// read as 0.
#ifndef VEXO_COMPONENTS_VERSIONING_H
#define VEXO_COMPONENTS_VERSIONING_H

#include <vexo/version.h>

namespace vexo::components {

inline int32_t versionSetting(const char* name) noexcept {
  int32_t value = 0;
  vxGetRegistrySetting(name, &value, 1);
  return value;
}

}  // namespace vexo::components

#endif
