/*
 * Supplies the adder behind makeAdder; the caller must delete it.
 */
#include "bench/peers_cpp.h"

namespace {
struct CountingAdder : Adder {
  long value = 0;
  long add(long n) override { return value += n; }
};
}  // namespace

Adder* makeAdder() { return new CountingAdder; }
