// The version control settings and checks that components use.
//
// Settings are the default values of the keys under VEXO\VersionControl in
// the registry store, named "Section\Key"; a missing one reads as 0. The
// version check and the kernel's own version are not in the library yet:
// until they are, checkVersion answers 0 (nothing to report) and
// kernelVersion fails.
#ifndef VEXO_COMPONENTS_VERSIONING_H
#define VEXO_COMPONENTS_VERSIONING_H

#include <vexo/kernel.h>

namespace vexo::components {

int32_t versionSetting(const char* name) noexcept;
int16_t checkVersion(VXMODULE module, const char* fileName, int16_t reason,
                     int16_t verbosity) noexcept;
bool kernelVersion(uint16_t version[4]) noexcept;

} // namespace vexo::components

#endif
