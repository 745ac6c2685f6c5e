// The classes that live in the kernel library, parents before children.
#include "kernel/internal.h"

namespace {
const char* const kLibraryClasses[] = {
    "Object",         "OneInstance", "Forw",     "StrTable", "BaseError",  "VEXOErr",
    "BaseCollection", "Collection",  "PriQueue", "Stream",   "FileStream", "MemStream",
    nullptr};
} // namespace

VX_API const char* const* vxLibraryClassNames(void) noexcept { return kLibraryClasses; }
