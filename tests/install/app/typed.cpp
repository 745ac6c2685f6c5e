// A program written against the typed layer alone: properties created,
// gathered in a collection and persisted, a notification, an error shown and
// freed, and one turned into an exception.
#include <cstdio>
#include <cstring>

#include <vexo/vexo.hpp>

// The handler of the notification: counts the stores it hears of.
struct TallySlice {
  VXWORD stores;
};
static ClassRecord* implTally;
VX_METHOD(Tally, heard, TallySlice) { return ++self->stores; }
VX_METHOD(Tally, count, TallySlice) { return self->stores; }
VX_METHOD_TABLE(tallyMethods, {"count", 0, 0}, {"heard", 0, 0});
VX_REGISTER(Tally) {
  return vx::registerClass(&implTally, "Tally", "Object", sizeof(TallySlice), &tallyMethods,
                           nullptr);
}

int main() {
  vx::Kernel kernel;
  vx::Errors errors;
  const vx::Flags flags = vx::persistent | vx::readable | vx::writable;
  vx::IntProp count = vx::IntProp::create(errors, nullptr, "Count", vx::Id(1), flags, 42);
  vx::StrProp title = vx::StrProp::create(errors, nullptr, "Title", vx::Id(2), flags, "letter");
  vx::BoolProp done = vx::BoolProp::create(errors, nullptr, "Done", vx::Id(3), flags, true);
  vx::CollectProp all = vx::CollectProp::create(errors, nullptr, "All", vx::Id(0), flags, false);
  if (errors.show() || !all.add(errors, count) || !all.add(errors, title) || !all.add(errors, done))
    return 1;

  vx::Object tally = vx::Object::create(errors, "Tally");
  vx::Connection stores = vx::connect(errors, count, "OnStore", tally, "heard");
  if (!stores) return errors.show(), 1;

  vx::Stream saved = vx::Stream::memory(errors);
  all.write(errors, saved);
  count.store(errors, 7);
  title.store(errors, "changed");
  done.store(errors, false);
  saved.rewind(errors);
  all.read(errors, saved);
  std::printf("typed: %d %s %d, %ld stores heard\n", static_cast<int>(count.fetch(errors)),
              title.fetch(errors), done.fetch(errors) ? 1 : 0,
              static_cast<long>(tally.send(errors, "count")));
  VXWORD heard = tally.send(errors, "count");
  stores.disconnect();
  count.store(errors, 8);  // heard by nobody
  if (errors.show() || tally.send(errors, "count") != heard) return 1;

  // A method no class has: the error is collected, shown and freed.
  count.send(errors, "noSuchMethod");
  if (errors.code() != VX_MSG_UNIMPLEMENTED_METHOD) return 1;
  errors.show(stdout);
  errors.clear();
  count.send(errors, "noSuchMethod");
  try {
    errors.raise();
  } catch (const vx::Error& error) {
    std::printf("raised: %s\n",
                error.code() == VX_MSG_UNIMPLEMENTED_METHOD ? "unimplemented" : "?");
  }
  return errors.empty() ? 0 : 1;
}
