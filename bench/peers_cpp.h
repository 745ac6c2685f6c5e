// The C++ peer: a virtual call. The implementation lives in its own unit so
// that the compiler cannot devirtualise the call it measures.
#ifndef VEXO_BENCH_PEERS_CPP_H
#define VEXO_BENCH_PEERS_CPP_H

struct Adder {
  virtual ~Adder() = default;
  virtual long add(long n) = 0;
};

Adder* makeAdder();

#endif
