// The end of a broken invariant (platform/assert.h).
#include "platform/assert.h"

#include <cstdio>
#include <cstdlib>

[[noreturn]] void vexo::platform::assertionFailed(const char* file, int line,
                                                  const char* condition) noexcept {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}
