// Properties beside GObject: an int property stored and fetched, a property
// found and stored by name among 50, and a collection of 50 written to and
// read from a memory stream.
#include <glib-object.h>

#include <cstdio>

#include <vexo/host.h>
#include <vexo/kernel.h>
#include <vexo/properties.h>

#include "bench/bench_support.h"

namespace {
using vexo::bench::kBatch;
using vexo::bench::Kernel;
using vexo::bench::setItems;
// Sizes our collection and the GObject class alike, so lookups by name search equally many
// properties on both sides.
constexpr int kProperties = 50;

char names[kProperties][16];      // "Prop00" .. "Prop49"
char peerNames[kProperties][16];  // "prop-00" .. "prop-49", GObject's canonical form

// Has to run before any benchmark: newCollection and the peer's class set-up both read these
// arrays, and the latter does so only once per process.
void makeNames() {
  for (int i = 0; i < kProperties; ++i) {
    std::snprintf(names[i], sizeof names[i], "Prop%02d", i);
    std::snprintf(peerNames[i], sizeof peerNames[i], "prop-%02d", i);
  }
}

// A persistent collection of 50 IntProps, as a component owns it.
ObjectRecord* newCollection(ObjectRecord** error) {
  // The caller deletes the collection; the properties added below are not deleted one by one.
  ObjectRecord* collection = vxNewObject(error, "CollectProp", 1, nullptr, "Bench", 0, 0x27);
  for (int i = 0; i < kProperties; ++i)
    vxSendMeth(error, collection, "addProperty",
               vxNewObject(error, "IntProp", i, nullptr, names[i], i, 0x27));
  return collection;
}

void BM_IntPropStoreFetch(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* property = vxNewObject(&error, "IntProp", 0, nullptr, "Value", 0, 0x26);
  // One item is a store and a fetch together, as it is a set and a get in BM_PeerGObjectSetGetInt.
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      vxSendMeth(&error, property, "storeData", i);
      benchmark::DoNotOptimize(vxSendMeth(&error, property, "fetchData"));
    }
  setItems(state);
  vxDelObject(&error, property);
}
BENCHMARK(BM_IntPropStoreFetch);

void BM_CollectFindByNameOf50(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* collection = newCollection(&error);
  // Goes round all 50 names, 20 times per batch, so the figure averages over every position in the
  // collection rather than favouring an early or late one.
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i)
      benchmark::DoNotOptimize(
          vxSendMeth(&error, collection, "getPropByName", names[i % kProperties]));
  setItems(state);
  vxDelObject(&error, collection);
}
BENCHMARK(BM_CollectFindByNameOf50);

void BM_CollectStoreByNameOf50(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* collection = newCollection(&error);
  // Each store includes the search for the name. Prop07, for instance, receives 7, 57 and so on up
  // to 957 in one batch.
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i)
      vxSendMeth(&error, collection, "storeProperty", names[i % kProperties], i);
  setItems(state);
  vxDelObject(&error, collection);
}
BENCHMARK(BM_CollectStoreByNameOf50);

void BM_CollectWriteReadOf50(benchmark::State& state) {
  Kernel kernel;
  ObjectRecord* error = nullptr;
  ObjectRecord* collection = newCollection(&error);
  // No batch and no setItems here: the reporter then divides by 1, so the time is that of one
  // whole round trip of 50 properties, including the making and deleting of the stream.
  for (auto _ : state) {
    ObjectRecord* stream = vxNewObject(&error, "MemStream", 0, 0);
    vxSendMeth(&error, collection, "writeToStream", stream);
    // Writing leaves the position behind the data, so the stream goes back to its start before it
    // is read.
    vxSendMeth(&error, stream, "Seek", 0, 0);
    vxSendMeth(&error, collection, "readFromStream", stream);
    vxDelObject(&error, stream);
  }
  // Looked at once after the loop, so that the check is not timed.
  if (error) state.SkipWithError("the stream did not read back");
  vxDelObject(&error, collection);
}
BENCHMARK(BM_CollectWriteReadOf50);

// ---- Peers: a GObject class with 50 int properties ----

struct PeerObj {
  // Must come first, because peerSet and peerGet cast the GObject pointer straight to PeerObj.
  GObject parent;
  int values[kProperties];
};
struct PeerObjClass {
  GObjectClass parent;
};
G_DEFINE_TYPE(PeerObj, peer_obj, G_TYPE_OBJECT)

void peerSet(GObject* object, guint id, const GValue* value, GParamSpec*) {
  // Property ids start at 1, since GObject reserves 0: id 1 is values[0] and id 50 is values[49].
  // peerGet uses the same mapping.
  reinterpret_cast<PeerObj*>(object)->values[id - 1] = g_value_get_int(value);
}
void peerGet(GObject* object, guint id, GValue* value, GParamSpec*) {
  g_value_set_int(value, reinterpret_cast<PeerObj*>(object)->values[id - 1]);
}
// GObject runs this once, when the class is first needed. The accessors are set before the
// properties because installing a property requires them.
void peer_obj_class_init(PeerObjClass* cls) {
  GObjectClass* object = G_OBJECT_CLASS(cls);
  object->set_property = peerSet;
  object->get_property = peerGet;
  // With G_PARAM_STATIC_STRINGS GObject may keep the pointers instead of copying the text, so
  // peerNames must stay in place and unchanged for the life of the process.
  for (int i = 0; i < kProperties; ++i)
    g_object_class_install_property(
        object, guint(i + 1),
        g_param_spec_int(peerNames[i], peerNames[i], "", G_MININT, G_MAXINT, 0,
                         GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}
void peer_obj_init(PeerObj*) {}

void BM_PeerGObjectSetGetInt(benchmark::State& state) {
  auto* object = static_cast<GObject*>(g_object_new(peer_obj_get_type(), nullptr));
  int value = 0;
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i) {
      // The value passes through a variable argument list and is read there as an int, hence the
      // cast from long. The nullptr ends the list.
      g_object_set(object, "prop-00", int(i), nullptr);
      g_object_get(object, "prop-00", &value, nullptr);
      benchmark::DoNotOptimize(value);
    }
  setItems(state);
  g_object_unref(object);
}
BENCHMARK(BM_PeerGObjectSetGetInt);

// Searches without storing, as the counterpart of getPropByName. The class is fetched before the
// loop, and the returned specification belongs to the class, so nothing is released.
void BM_PeerGObjectFindPropertyOf50(benchmark::State& state) {
  auto* object = static_cast<GObject*>(g_object_new(peer_obj_get_type(), nullptr));
  GObjectClass* cls = G_OBJECT_GET_CLASS(object);
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i)
      benchmark::DoNotOptimize(g_object_class_find_property(cls, peerNames[i % kProperties]));
  setItems(state);
  g_object_unref(object);
}
BENCHMARK(BM_PeerGObjectFindPropertyOf50);

void BM_PeerGObjectSetByNameOf50(benchmark::State& state) {
  auto* object = static_cast<GObject*>(g_object_new(peer_obj_get_type(), nullptr));
  for (auto _ : state)
    for (long i = 0; i < kBatch; ++i)
      g_object_set(object, peerNames[i % kProperties], int(i), nullptr);
  setItems(state);
  g_object_unref(object);
}
BENCHMARK(BM_PeerGObjectSetByNameOf50);
}  // namespace

// makeNames comes first because the benchmarks run inside runWithTable. The limit 0.5 asks for
// half the peer's time: 40 ns against 100 ns gives 0.40 and is met, 60 ns gives 0.60 and is
// missed. BM_CollectWriteReadOf50 has no peer and so no row; its time appears only in the console
// report.
int main(int argc, char** argv) {
  makeNames();
  return vexo::bench::runWithTable(
      argc, argv,
      {{"store_by_name_vs_g_object_set", "BM_CollectStoreByNameOf50", "BM_PeerGObjectSetByNameOf50",
        "<= 1/2 g_object_set", 0.5},
       {"store_fetch_vs_g_object_set_get", "BM_IntPropStoreFetch", "BM_PeerGObjectSetGetInt",
        "report", 0},
       {"find_by_name_vs_g_object_class_find_property", "BM_CollectFindByNameOf50",
        "BM_PeerGObjectFindPropertyOf50", "< 1x the peer", 1}});
}
