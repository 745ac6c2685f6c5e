/* The GNU Objective-C peer: a message send to a cached selector. */
#include <objc/runtime.h>

__attribute__((objc_root_class))
@interface BenchCounter {
  Class isa;
  long value;
}
- (long)add:(long)n;
@end

@implementation BenchCounter
- (long)add:(long)n {
  value += n;
  return value;
}
@end

void* objcMakeCounter(void) { return class_createInstance(objc_getClass("BenchCounter"), 0); }
void objcFreeCounter(void* counter) { object_dispose((id)counter); }

long objcSendMany(void* counter, long n) {
  id object = (id)counter;
  long sum = 0;
  for (long i = 0; i < n; ++i) sum = [object add:1];
  return sum;
}
