// VEXOErr: the kernel's own error class. Its texts are the kernel library's
// string table; its help file is "VEXOERR.HLP".
#include <cstring>

#include <vexo/classdef.h>

namespace {
ClassRecord* implVEXOErr = nullptr;
constexpr char kHelpFile[] = "VEXOERR.HLP";
}  // namespace

VX_METHOD_NODATA(VEXOErr, getModuleInstance) {
  return reinterpret_cast<VXWORD>(vxGetVEXOInstance());
}

// Copies at most `size` characters and a terminator at position `size`: the
// buffer holds size + 1 bytes.
VX_METHOD_NODATA(VEXOErr, getHelpFileName) {
  auto* buffer = reinterpret_cast<char*>(vxArg(args));
  auto size = static_cast<int16_t>(vxArg(args));
  if (!buffer) return 0;
  if (size < 0) size = 0;
  std::strncpy(buffer, kHelpFile, static_cast<size_t>(size));
  buffer[size] = 0;
  return 1;
}

VX_METHOD_TABLE(vexoErrMethods, {"getHelpFileName", VX_METHOD_NODATA, 2},
                {"getModuleInstance", VX_METHOD_NODATA, 0});

VX_REGISTER(VEXOErr) {
  return vx::registerClass(&implVEXOErr, "VEXOErr", "BaseError", 0, &vexoErrMethods, nullptr);
}
