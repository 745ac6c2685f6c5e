// A class defined in the program itself, created and sent to by name.
#include <cstdio>

#include <vexo/vexo.h>

struct CounterSlice {
  VXWORD value;
};
static ClassRecord* implUserCounter;

// Returns the new total, so the second send in main gives the value to print without a separate
// getter.
VX_METHOD(UserCounter, add, CounterSlice) { return self->value += vxArg(args); }
VX_METHOD_TABLE(userCounterMethods, {"add", 0, 1});
VX_REGISTER(UserCounter) {
  return vx::registerClass(&implUserCounter, "UserCounter", "Object", sizeof(CounterSlice),
                           &userCounterMethods, nullptr);
}

int main() {
  vxInitialize();
  ObjectRecord* error = nullptr;
  ObjectRecord* counter = vxNewObject(&error, "UserCounter");
  vxSendMeth(&error, counter, "add", 40);
  std::printf("counter: %ld\n", static_cast<long>(vxSendMeth(&error, counter, "add", 2)));
  vxDelObject(&error, counter);
  vxTerminate();
  // Tells a failure at creation or in a later call by exit code 1; the pointer is only compared
  // with null, as the kernel has already been terminated.
  return error ? 1 : 0;
}
