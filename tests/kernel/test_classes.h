// Classes that the kernel tests define in the test program itself.
#ifndef VEXO_TESTS_KERNEL_TEST_CLASSES_H
#define VEXO_TESTS_KERNEL_TEST_CLASSES_H

#include <string>
#include <vector>

#include <vexo/kernel.h>

namespace vexo::test {
// Counter(initial): add(n) -> value, get() -> value, slice of one word.
// SubCounter: Counter whose add(n) adds 2n through a parent send.
// Listener: records every handler call as "<listener id>:<method>:<event>".
extern std::vector<std::string> calls;
extern int counterTerms;
ClassRecord* counterClass();
ClassRecord* subCounterClass();
}  // namespace vexo::test

#endif
