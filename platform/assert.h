// VX_ASSERT(condition): an invariant the code relies on. On in Debug and in
// the sanitizer build (the build defines VEXO_ASSERTS), where a broken one
// prints where it broke and stops the process; off in release builds, where
// the condition is compiled but never evaluated.
#ifndef VEXO_PLATFORM_ASSERT_H
#define VEXO_PLATFORM_ASSERT_H

namespace vexo::platform {
[[noreturn]] void assertionFailed(const char* file, int line, const char* condition) noexcept;
}  // namespace vexo::platform

#ifdef VEXO_ASSERTS
#define VX_ASSERT(condition) \
  ((condition) ? (void)0 : ::vexo::platform::assertionFailed(__FILE__, __LINE__, #condition))
#else
#define VX_ASSERT(condition) ((void)sizeof(!(condition)))
#endif

#endif
