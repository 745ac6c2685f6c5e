// Property linking: a store on a provider's property that reaches a linked
// consumer (the store, its notification, a fetch forwarded through the
// link), beside the same store heard without a link; and a provider's
// registration and unregistration in a service that has 100 providers.
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/host.h>
#include <vexo/plr.h>

#include "bench/bench_support.h"

namespace {
using vexo::bench::kBatch;
using vexo::bench::Kernel;
using vexo::bench::setItems;

// The listener borrows through: it neither creates nor deletes the object, so the benchmark has to
// keep that object alive while stores are being heard.
struct ListenerSlice {
  ObjectRecord* through;  // what the handler fetches from
  VXWORD seen;
};
ClassRecord* implBenchListener = nullptr;
}  // namespace

// Receives the extra argument of vxNewObject, which is the link in one benchmark and the
// provider's own property in the other.
VX_METHOD(BenchListener, objInit, ListenerSlice) {
  self->through = reinterpret_cast<ObjectRecord*>(vxArg(args));
  return 0;
}
// Fetches inside the notification, so a timed store covers the store, the firing and this fetch.
// Where through is the link, the fetch also has to cross it.
VX_METHOD(BenchListener, onStore, ListenerSlice) {
  self->seen = vxSendMeth(errorSlot, self->through, "fetchData");
  return 0;
}
VX_METHOD_TABLE(benchListenerMethods, {"objInit", 0, 1}, {"onStore", 0, 0});
VX_REGISTER(BenchListener) {
  return vx::registerClass(&implBenchListener, "BenchListener", "Object", sizeof(ListenerSlice),
                           &benchListenerMethods, nullptr);
}

namespace {
// A provider component whose "Data" property it offers as "BenchData".
struct Provider {
  // Members are initialised in the order declared: error must exist before the two calls that take
  // its address, and component before data, which is built with it.
  ObjectRecord* error = nullptr;
  ObjectRecord* component = vxNewObject(&error, "Baron");
  ObjectRecord* data = vxNewObject(&error, "IntProp", 0, component, "Data", 1, 0x26);
  Provider() {
    vxSendMeth(&error, component, "addProperty", data);
    vxSendMeth(&error, component, "addService", "BenchData", component, "Provider.1", data);
  }
  // Deletes the component alone; data was handed to it by addProperty and is not deleted
  // separately.
  ~Provider() { vxDelObject(&error, component); }
};

// kernel is declared before provider, so provider is destroyed first and its component is deleted
// while the kernel still runs.
void BM_StoreReachesLinkedConsumer(benchmark::State& state) {
  Kernel kernel;
  Provider provider;
  ObjectRecord* error = nullptr;
  ObjectRecord* consumer = vxNewObject(&error, "Baron");
  // "BenchData" must match the service name given in Provider, as "Provider.1" below must match
  // the provider name given there.
  ObjectRecord* source = vxNewObject(&error, "SourceProperty", "DataLink", "BenchData", consumer,
                                     "DataSource", 0, 0x26);
  vxSendMeth(&error, consumer, "addProperty", source);
  vxSendMeth(&error, source, "setSinkFQN", "Consumer.1");
  vxSendMeth(&error, source, "storeData", "Provider.1");
  // Looked up only after the store that names the provider. The listener is attached to this
  // object and fetches from it, not from source.
  auto* link = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(&error, consumer, "findPropertyByName", "DataLink"));
  ObjectRecord* listener = vxNewObject(&error, "BenchListener", link);
  vxAddNotification(&error, link, "OnStore", listener, "onStore", 0);  // on the linked object
  // Without a link the loop would time a store that nobody hears, so the run is marked as failed
  // and its loop is skipped.
  if (!link || vxSendMeth(&error, link, "isLinked") != 1) state.SkipWithError("not linked");
  // Successive stores always carry different values, also from 999 back to 0 between batches.
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) vxSendMeth(&error, provider.data, "storeData", i);
  setItems(state);
  vxDeleteNotification(&error, link, "OnStore", listener, "onStore");
  vxDelObject(&error, listener);
  vxDelObject(&error, consumer);
}
BENCHMARK(BM_StoreReachesLinkedConsumer);

// The same listener and the same fetch, but attached to the provider's property itself, so the
// difference from the linked benchmark is the cost of the link.
void BM_StoreHeardDirectly(benchmark::State& state) {
  Kernel kernel;
  Provider provider;
  ObjectRecord* error = nullptr;
  ObjectRecord* listener = vxNewObject(&error, "BenchListener", provider.data);
  vxAddNotification(&error, provider.data, "OnStore", listener, "onStore", 0);
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) vxSendMeth(&error, provider.data, "storeData", i);
  setItems(state);
  vxDeleteNotification(&error, provider.data, "OnStore", listener, "onStore");
  vxDelObject(&error, listener);
}
BENCHMARK(BM_StoreHeardDirectly);

void BM_RegisterUnregisterWith100Providers(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  std::vector<ObjectRecord*> providers;
  // Makes 101 objects: 0 to 99 are registered before timing starts, and number 100 is the one that
  // comes and goes in the loop.
  for (int i = 0; i <= 100; ++i) providers.push_back(vxNewObject(&error, "Object"));
  for (int i = 0; i < 100; ++i) {
    std::string fqn = "Provider." + std::to_string(i);
    PLRRegisterProperty("BenchData", providers[i], fqn.c_str(), providers[i]);
  }
  ObjectRecord* extra = providers[100];
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      // Each registration is undone at once, so every pass starts with 100 providers. One item is
      // the pair.
      PLRRegisterProperty("BenchData", extra, "Provider.100", extra);
      PLRUnregisterProperty("BenchData", extra, "Provider.100");
    }
  setItems(state);
  // Every provider is unregistered under the name it was registered with before its object is
  // deleted.
  for (int i = 0; i < 100; ++i) {
    std::string fqn = "Provider." + std::to_string(i);
    PLRUnregisterProperty("BenchData", providers[i], fqn.c_str());
  }
  for (ObjectRecord* p : providers) vxDelObject(&error, p);
}
BENCHMARK(BM_RegisterUnregisterWith100Providers);
}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::runWithTable(argc, argv,
                                   {{"linked_store_vs_direct", "BM_StoreReachesLinkedConsumer",
                                     "BM_StoreHeardDirectly", "report only", 0}});
}
