// Sends and notifications beside their peers: a C++ virtual call, a GNU
// Objective-C message send and a GObject signal emission.
#include <glib-object.h>

#include <vexo/classdef.h>
#include <vexo/host.h>

#include "bench/bench_support.h"
#include "bench/peers_cpp.h"

extern "C" {
// The parameter list repeats by hand the definition in bench/floor_lib.cpp. With C linkage the
// symbol carries no types, so a mismatch would link without complaint; change both together.
VXWORD benchFloorCallBack(VxInstanceProc proc, ObjectRecord* object, void* data,
                          ArgList* args) noexcept;
// BM_FloorLibraryRoundTrip passes this as the procedure that benchFloorCallBack calls with a null
// errorSlot, so its body has to work without one.
VXWORD BenchCounteronChange_(ObjectRecord** errorSlot, ObjectRecord* object, void* data,
                             ArgList* args) noexcept;
// The counter is an opaque handle: whoever makes it hands it back to objcFreeCounter and does
// nothing else with it but pass it on.
void* objcMakeCounter(void);
void objcFreeCounter(void* counter);
// Takes the number of sends as n, so one call from here covers a whole batch and the cost of that
// call is spread over 1000 sends.
long objcSendMany(void* counter, long n);
}

namespace {
using vexo::bench::kBatch;
using vexo::bench::setItems;

// Both classes work on this one slice. BenchChild registers with size 0 and its add never touches
// self, so the count lives in the part that BenchCounter adds.
struct CounterSlice {
  VXWORD value;
};
ClassRecord* implBenchCounter = nullptr;
ClassRecord* implBenchChild = nullptr;
}  // namespace

// Returns the running total, so each result depends on the sends before it.
VX_METHOD(BenchCounter, add, CounterSlice) { return self->value += vxArg(args); }
VX_METHOD(BenchCounter, onChange, CounterSlice) { return ++self->value; }
// The 1 is what BM_FireTerminableStopsAtFirstOf8 counts on to end a firing at its first handler;
// the handlers that must all run use onChange instead.
VX_METHOD(BenchCounter, veto, CounterSlice) {
  ++self->value;
  return 1;
}
// The last number of each entry matches what the body reads: add takes one word with vxArg,
// onChange and veto take none.
VX_METHOD_TABLE(benchCounterMethods, {"add", 0, 1}, {"onChange", 0, 0}, {"veto", 0, 0});
VX_REGISTER(BenchCounter) {
  return vx::registerClass(&implBenchCounter, "BenchCounter", "Object", sizeof(CounterSlice),
                           &benchCounterMethods, nullptr);
}

// Does no counting itself but passes the argument on, so one send to a BenchChild costs two
// dispatches. implBenchChild names the class whose parent is to answer.
VX_METHOD(BenchChild, add, CounterSlice) {
  return vxSendParentMeth(errorSlot, implBenchChild, object, "add", vxArg(args));
}
VX_METHOD_TABLE(benchChildMethods, {"add", 0, 1});
VX_REGISTER(BenchChild) {
  return vx::registerClass(&implBenchChild, "BenchChild", "BenchCounter", 0, &benchChildMethods,
                           nullptr);
}

namespace {
// The kernel with the benchmark's classes registered.
struct Kernel : vexo::bench::Kernel {
  // The base constructor has called vxInitialize before this body registers the class. Each
  // benchmark declares its Kernel first, so the base destructor's vxTerminate runs after the
  // benchmark has deleted its objects.
  Kernel() { vxRegisterClass("BenchChild"); }
};

// The exported NA form: the class's method cache.
void BM_SendCachedHit(benchmark::State& state) {
  // Google Benchmark may call a benchmark function several times while it settles on an iteration
  // count. Kernel and objects are made anew each time, outside the timed loop.
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* counter = vxNewObject(&error, "BenchCounter");
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      // The list is built inside the loop, so its cost is part of the figure. With 1000 sends per
      // iteration, an iteration of 5000 ns is tabled as 5 ns per send.
      vx::Words<int> w(1);
      benchmark::DoNotOptimize(vxSendMethNA(&error, counter, "add", &w.list));
    }
  setItems(state);
  vxDelObject(&error, counter);
}
BENCHMARK(BM_SendCachedHit);

// The variadic form as a program writes it: its expansion's own site.
void BM_SendPlain(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* counter = vxNewObject(&error, "BenchCounter");
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i)
      benchmark::DoNotOptimize(vxSendMeth(&error, counter, "add", 1));
  setItems(state);
  vxDelObject(&error, counter);
}
BENCHMARK(BM_SendPlain);

// One send site for objects of two classes, which misses at every send,
// beside the NA form.
template <bool plain>
void sendToTwoClasses(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* objects[2] = {vxNewObject(&error, "BenchCounter"),
                              vxNewObject(&error, "BenchChild")};
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      // Even i picks the BenchCounter, odd i the BenchChild, 500 sends each per batch. The child's
      // add includes a parent send, so the figure is an average of the two; both forms carry that
      // extra work, which keeps their ratio fair.
      ObjectRecord* object = objects[i & 1];
      if constexpr (plain) {
        benchmark::DoNotOptimize(vxSendMeth(&error, object, "add", 1));
      } else {
        vx::Words<int> w(1);
        benchmark::DoNotOptimize(vxSendMethNA(&error, object, "add", &w.list));
      }
    }
  setItems(state);
  for (ObjectRecord* object : objects) vxDelObject(&error, object);
}
// Plain functions wrap the template because BENCHMARK registers the name as written here, and the
// table in main finds its figures by that exact name.
void BM_SendPlainToTwoClasses(benchmark::State& state) { sendToTwoClasses<true>(state); }
void BM_SendNAToTwoClasses(benchmark::State& state) { sendToTwoClasses<false>(state); }
BENCHMARK(BM_SendPlainToTwoClasses);
BENCHMARK(BM_SendNAToTwoClasses);

void BM_SendCallSiteHit(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* counter = vxNewObject(&error, "BenchCounter");
  // Static, so the same site serves every call of this function, not just every send of one call.
  // It only ever meets BenchCounter objects, unlike the site in sendToTwoClasses.
  static VxSendSite site;
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      // args points into this array, so the array must live until the send returns. The count 1 in
      // args is the number of words in it.
      VXWORD one[] = {1};
      ArgList args = {one, 1, 0};
      benchmark::DoNotOptimize(vxSendMethSiteNA(&site, &error, counter, "add", &args));
    }
  setItems(state);
  vxDelObject(&error, counter);
}
BENCHMARK(BM_SendCallSiteHit);

void BM_SendForwardedThroughMethodNotFound(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* counter = vxNewObject(&error, "BenchCounter");
  ObjectRecord* forw = vxNewObject(&error, "Forw", counter);
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(vxSendMeth(&error, forw, "add", 1));
  setItems(state);
  // The forwarder goes first, because it was created over the counter and the counter should
  // outlive it.
  vxDelObject(&error, forw);
  vxDelObject(&error, counter);
}
BENCHMARK(BM_SendForwardedThroughMethodNotFound);

void BM_SendWithParentSend(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* child = vxNewObject(&error, "BenchChild");
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(vxSendMeth(&error, child, "add", 1));
  setItems(state);
  vxDelObject(&error, child);
}
BENCHMARK(BM_SendWithParentSend);

void BM_NewAndDeleteObject(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  // The new object is the argument of the delete, so creation finishes before deletion starts. One
  // item is the pair, not either half.
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) vxDelObject(&error, vxNewObject(&error, "BenchCounter"));
  setItems(state);
}
BENCHMARK(BM_NewAndDeleteObject);

// plain: the variadic form as a program writes it (its expansion's site);
// exported: the NA form with the list the variadic form used to build
// (built by hand, the same instructions timed slower here); atSite: an
// explicit site with a list built by hand, as the floor's.
enum class Firing { plain, exported, terminable, atSite };

// Times one firing form with the given number of listeners, all BenchCounter objects on one
// notifier. handlers must not exceed 8, the size of listeners; unused entries stay null and are
// not visited.
template <Firing firing>
void fireWith(benchmark::State& state, int handlers) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* notifier = vxNewObject(&error, "BenchCounter");
  ObjectRecord* listeners[8] = {};
  const char* method = firing == Firing::terminable ? "veto" : "onChange";
  for (int i = 0; i < handlers; ++i) {
    listeners[i] = vxNewObject(&error, "BenchCounter");
    vxAddNotification(&error, notifier, "OnChange", listeners[i], method, static_cast<int16_t>(i));
  }
  // Each instantiation of the template has its own site, and only the atSite form uses it.
  static VxFireSite site;
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      // The form is chosen at compile time, so the timed loop holds one kind of firing and no test
      // for the others.
      if constexpr (firing == Firing::plain) {
        vxFireNotification(&error, notifier, "OnChange");
      } else if constexpr (firing == Firing::exported) {
        vx::Words<ObjectRecord*, const char*> w(notifier, "OnChange");
        vxFireNotificationNA(&error, &w.list);
      } else if constexpr (firing == Firing::terminable)
        benchmark::DoNotOptimize(vxFireNotificationTerm(&error, notifier, "OnChange"));
      else {
        // The same two words, notifier then notification name, that vx::Words packs for the
        // exported form. The count in args has to agree with them.
        VXWORD words[] = {reinterpret_cast<VXWORD>(notifier), reinterpret_cast<VXWORD>("OnChange")};
        ArgList args = {words, 2, 0};
        vxFireNotificationSiteNA(&site, &error, &args);
      }
    }
  setItems(state);
  // Each registration is removed with the same notifier, name, listener and method it was added
  // with, and before its listener is deleted. The notifier goes last, when nothing is attached to
  // it.
  for (int i = 0; i < handlers; ++i) {
    vxDeleteNotification(&error, notifier, "OnChange", listeners[i], method);
    vxDelObject(&error, listeners[i]);
  }
  vxDelObject(&error, notifier);
}
void BM_Fire1Handler(benchmark::State& state) { fireWith<Firing::plain>(state, 1); }
void BM_Fire1HandlerNA(benchmark::State& state) { fireWith<Firing::exported>(state, 1); }
void BM_Fire1HandlerAtSite(benchmark::State& state) { fireWith<Firing::atSite>(state, 1); }
void BM_Fire8HandlersNA(benchmark::State& state) { fireWith<Firing::exported>(state, 8); }
void BM_Fire8Handlers(benchmark::State& state) { fireWith<Firing::plain>(state, 8); }
// Eight handlers are attached but one is meant to run, which is why the table sets this beside the
// GObject emission with one handler, not eight.
void BM_FireTerminableStopsAtFirstOf8(benchmark::State& state) {
  fireWith<Firing::terminable>(state, 8);
}
BENCHMARK(BM_Fire1Handler);
BENCHMARK(BM_Fire1HandlerNA);
BENCHMARK(BM_Fire1HandlerAtSite);
BENCHMARK(BM_Fire8Handlers);
BENCHMARK(BM_Fire8HandlersNA);
BENCHMARK(BM_FireTerminableStopsAtFirstOf8);

// ---- Peers ----

void BM_PeerVirtualCall(benchmark::State& state) {
  Adder* adder = makeAdder();
  benchmark::DoNotOptimize(adder);
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      // Makes the compiler assume the pointer may have changed, so it loads the object's virtual
      // table on each pass instead of once before the loop.
      benchmark::DoNotOptimize(adder);
      benchmark::DoNotOptimize(adder->add(1));
    }
  setItems(state);
  delete adder;
}
BENCHMARK(BM_PeerVirtualCall);

// The floor of a firing through the exported form: into a library and back
// to the handler's procedure, with a list of the firing's two words.
void BM_FloorLibraryRoundTrip(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* counter = vxNewObject(&error, "BenchCounter");
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      // The handler reads no arguments; the two words are built only so that this floor pays for
      // the same list as a firing. The slice is passed directly as counter->data, so no lookup
      // takes place.
      VXWORD words[] = {reinterpret_cast<VXWORD>(counter), reinterpret_cast<VXWORD>("OnChange")};
      ArgList args = {words, 2, 0};
      benchmark::DoNotOptimize(
          benchFloorCallBack(BenchCounteronChange_, counter, counter->data, &args));
    }
  setItems(state);
  vxDelObject(&error, counter);
}
BENCHMARK(BM_FloorLibraryRoundTrip);

void BM_PeerObjcMessageSend(benchmark::State& state) {
  void* counter = objcMakeCounter();
  // There is no batch loop here because objcSendMany does the 1000 sends itself; setItems still
  // gives the right divisor.
  for (auto _ : state) benchmark::DoNotOptimize(objcSendMany(counter, kBatch));
  setItems(state);
  objcFreeCounter(counter);
}
BENCHMARK(BM_PeerObjcMessageSend);

// A GObject type with one signal, "changed".
struct BenchObj {
  // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent. The same holds for the class structure below.
  GObject parent;
};
struct BenchObjClass {
  GObjectClass parent;
};
// Filled in by bench_obj_class_init, which runs when the first object is created, so emitWith must
// create its object before it emits.
guint changedSignal = 0;
// Generates bench_obj_get_type and declares the two init functions defined below, whose names must
// keep the bench_obj prefix.
G_DEFINE_TYPE(BenchObj, bench_obj, G_TYPE_OBJECT)
void bench_obj_class_init(BenchObjClass* cls) {
  // The signal has no class handler, no parameters and no result, so an emission has nothing to
  // run but the connected handlers.
  changedSignal = g_signal_new("changed", G_TYPE_FROM_CLASS(cls), G_SIGNAL_RUN_LAST, 0, nullptr,
                               nullptr, nullptr, G_TYPE_NONE, 0);
}
void bench_obj_init(BenchObj*) {}
void onChanged(GObject*, gpointer data) { ++*static_cast<long*>(data); }

void emitWith(benchmark::State& state, int handlers) {
  auto* object = static_cast<BenchObj*>(g_object_new(bench_obj_get_type(), nullptr));
  // Every handler adds to this one variable through its address: 8 handlers and 1000 emissions add
  // 8000 per iteration. It must outlive the connections, which end with the unref below.
  long count = 0;
  for (int i = 0; i < handlers; ++i)
    g_signal_connect(object, "changed", G_CALLBACK(onChanged), &count);
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) g_signal_emit(object, changedSignal, 0);
  setItems(state);
  benchmark::DoNotOptimize(count);
  g_object_unref(object);
}
void BM_PeerGObjectEmit1Handler(benchmark::State& state) { emitWith(state, 1); }
void BM_PeerGObjectEmit8Handlers(benchmark::State& state) { emitWith(state, 8); }
BENCHMARK(BM_PeerGObjectEmit1Handler);
BENCHMARK(BM_PeerGObjectEmit8Handlers);
}  // namespace

// Each row gives the measure, our benchmark, its peer, the goal in words and the limit as a ratio.
// The words and the limit are separate, so change both. With the limit 1.0 / 12, about 0.083, a
// firing of 10 ns against an emission of 150 ns gives 0.067 and is met; against 100 ns it gives
// 0.1 and is missed. A row whose benchmark name matches no result is left out silently.
int main(int argc, char** argv) {
  return vexo::bench::runWithTable(
      argc, argv,
      {{"send_cached_vs_objc", "BM_SendCachedHit", "BM_PeerObjcMessageSend", "<= 2x objc", 2},
       {"send_call_site_vs_objc", "BM_SendCallSiteHit", "BM_PeerObjcMessageSend", "<= 1.2x objc",
        1.2},
       {"send_plain_vs_objc", "BM_SendPlain", "BM_PeerObjcMessageSend", "<= 1.2x objc", 1.2},
       {"send_plain_vs_library_round_trip", "BM_SendPlain", "BM_FloorLibraryRoundTrip", "report",
        0},
       {"send_plain_to_two_classes_vs_na", "BM_SendPlainToTwoClasses", "BM_SendNAToTwoClasses",
        "report", 0},
       {"send_cached_vs_virtual", "BM_SendCachedHit", "BM_PeerVirtualCall", "<= 10x virtual", 10},
       {"send_forwarded_vs_objc", "BM_SendForwardedThroughMethodNotFound", "BM_PeerObjcMessageSend",
        "report", 0},
       {"send_with_parent_send_vs_objc", "BM_SendWithParentSend", "BM_PeerObjcMessageSend",
        "report", 0},
       {"new_delete_vs_objc", "BM_NewAndDeleteObject", "BM_PeerObjcMessageSend", "report", 0},
       {"fire_1_vs_g_signal_emit", "BM_Fire1Handler", "BM_PeerGObjectEmit1Handler",
        "<= 1/12 GObject", 1.0 / 12},
       {"fire_1_at_site_vs_g_signal_emit", "BM_Fire1HandlerAtSite", "BM_PeerGObjectEmit1Handler",
        "report", 0},
       {"fire_1_vs_library_round_trip", "BM_Fire1Handler", "BM_FloorLibraryRoundTrip",
        "<= 1.3x floor", 1.3},
       {"fire_1_na_vs_library_round_trip", "BM_Fire1HandlerNA", "BM_FloorLibraryRoundTrip",
        "report", 0},
       {"fire_1_at_site_vs_library_round_trip", "BM_Fire1HandlerAtSite", "BM_FloorLibraryRoundTrip",
        "report", 0},
       {"fire_1_at_site_vs_virtual", "BM_Fire1HandlerAtSite", "BM_PeerVirtualCall",
        "<= 1.5x virtual", 1.5},
       {"fire_1_vs_virtual", "BM_Fire1Handler", "BM_PeerVirtualCall", "report", 0},
       {"library_round_trip_vs_virtual", "BM_FloorLibraryRoundTrip", "BM_PeerVirtualCall", "report",
        0},
       {"fire_8_vs_g_signal_emit", "BM_Fire8Handlers", "BM_PeerGObjectEmit8Handlers", "report", 0},
       {"fire_8_na_vs_g_signal_emit", "BM_Fire8HandlersNA", "BM_PeerGObjectEmit8Handlers", "report",
        0},
       {"fire_terminable_vs_g_signal_emit", "BM_FireTerminableStopsAtFirstOf8",
        "BM_PeerGObjectEmit1Handler", "report", 0}});
}
