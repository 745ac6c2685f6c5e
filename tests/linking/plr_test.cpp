// The property link registry: providers, sinks, links, re-pointing, default
// providers and LINKIDs.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <vexo/host.h>
#include <vexo/plr.h>

#include "linking/actors.h"

extern "C" {
// Exercises the link registry through its C calls and checks two results: the returned status and
// the log of messages sent to listeners and sinks. A test registers provider objects under a
// service and an FQN, registers sinks that want an FQN, and compares takeLog() with the exact
// expected order of messages. takeLog() empties the log, so each comparison covers only what
// happened since the last take. The final test repeats a whole round of calls while one allocation
// after another is made to fail.
int linkIdFromC(void);
int matchFromC(void);
int surfaceFromC(void);
}

namespace vexo::test {
namespace {

using Log = std::vector<std::string>;

// The three functions are declared with C linkage above, so the test links only if their unmangled
// names exist; each reports success as 1.
TEST(PublicHeadersInC, CompileAndCall) {
  EXPECT_EQ(linkIdFromC(), 1);
  EXPECT_EQ(matchFromC(), 1);
  EXPECT_EQ(surfaceFromC(), 1);
}

class PlrTest : public LinkingTest {
 protected:
  void SetUp() override {
    LinkingTest::SetUp();
    a = keep(newProvider("Scanner A"));
    // The second argument is what the preference test matches: "OtherProvider" selects b, while a,
    // created without one, answers to "TestProvider".
    b = keep(newProvider("Reader B", "OtherProvider"));
    linkedA = keep(newProvider("linked A"));
    linkedB = keep(newProvider("linked B"));
  }
  // Returns the FQNs in table order. A failed call becomes the single entry "(failed)", so a test
  // can tell it from an empty list.
  std::vector<std::string> fqns(const char* service) {
    int16_t count = -1;
    char** list = nullptr;
    std::vector<std::string> found;
    if (PLRGetServiceProviderFQNs(service, &count, &list) != PLR_OK) return {"(failed)"};
    for (int16_t i = 0; i < count; ++i) found.push_back(list[i] ? list[i] : "(null)");
    return found;
  }
  // Drops the status: a failed lookup shows up as null because found starts out null.
  ObjectRecord* providerOf(const char* service, const char* linkId) {
    ObjectRecord* found = nullptr;
    PLRGetObjectFromLINKID(service, linkId, &found);
    return found;
  }

  // a and b are registered as providers; linkedA and linkedB are the objects they offer. They are
  // distinct so that a test can see which registration a link came from.
  ObjectRecord *a, *b, *linkedA, *linkedB;
};

TEST_F(PlrTest, ProvidersRegisterAnnounceAndLeave) {
  listen("Images");
  EXPECT_EQ(PLRRegisterProperty("Images", a, "FQN.A", linkedA), PLR_OK);
  EXPECT_EQ(PLRRegisterProperty("Images", b, "FQN.B", linkedB), PLR_OK);
  EXPECT_EQ(fqns("Images"), (Log{"FQN.A", "FQN.B"}));
  // The number in each entry is the kind of event: 0 for a provider that arrives, 1 for one that
  // leaves.
  EXPECT_EQ(takeLog(), (Log{"plr heard Images 0 FQN.A", "plr heard Images 0 FQN.B"}));

  // Another object with the right FQN is not the provider.
  EXPECT_EQ(PLRUnregisterProperty("Images", b, "fqn.a"), PLR_NO_PROVIDER);
  // The FQN matches without regard to case, but the announcement checked below carries FQN.A, the
  // spelling used at registration.
  EXPECT_EQ(PLRUnregisterProperty("Images", a, "fqn.a"), PLR_OK);
  EXPECT_EQ(fqns("Images"), (Log{"FQN.B"}));
  EXPECT_EQ(PLRUnregisterProperty("Images", b, "FQN.B"), PLR_OK);
  EXPECT_EQ(takeLog(), (Log{"plr heard Images 1 FQN.A", "plr heard Images 1 FQN.B"}));

  // The service stays, without a provider table.
  int16_t count = 77;
  // The address of count serves only as a recognisable non-null value, to show whether the call
  // writes to list.
  char** list = reinterpret_cast<char**>(&count);
  EXPECT_EQ(PLRGetServiceProviderFQNs("Images", &count, &list), PLR_NO_PROVIDERS);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(list, reinterpret_cast<char**>(&count));
  // The table went away with its last provider, so the status names the missing table and not a
  // missing provider.
  EXPECT_EQ(PLRUnregisterProperty("Images", a, "FQN.A"), PLR_NO_PROVIDER_TABLE);
  // Unlike the case without providers above, an unknown service resets both outputs.
  EXPECT_EQ(PLRGetServiceProviderFQNs("Unknown", &count, &list), PLR_NO_SERVICE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, nullptr);
}

// Registering the same object again under one service renames its entry instead of adding a second
// one. Sinks on either side of the rename are affected: one is linked under the old name, the
// other waits for the new one.
TEST_F(PlrTest, RegisteringAProviderAgainMovesItsFQN) {
  ObjectRecord* waiting = keep(newSink("waiting"));
  ObjectRecord* established = keep(newSink("established"));
  ASSERT_EQ(PLRRegisterSink(waiting, "Consumer1", "Images", "new.a"), PLR_OK);
  ASSERT_EQ(PLRRegisterSink(established, "Consumer2", "Images", "OLD.A"), PLR_OK);
  ASSERT_EQ(PLRRegisterProperty("Images", a, "old.a", linkedA), PLR_OK);
  ObjectRecord* linked = nullptr;
  // Consumer names and FQNs are both matched without regard to case, as consumer2 and old.A show
  // here.
  ASSERT_EQ(PLREstablishLink("consumer2", established, "Images", 0, 0, "old.A", &linked), PLR_OK);
  EXPECT_EQ(linked, linkedA);
  listen("Images");
  // Discards the messages caused by the setup, so that the next take holds only those of the
  // rename.
  takeLog();

  EXPECT_EQ(PLRRegisterProperty("Images", a, "NEW.A", linkedB), PLR_OK);
  EXPECT_EQ(fqns("Images"), (Log{"NEW.A"}));
  // The linked sink is handled before the waiting one. The listener logs nothing, since the rename
  // counts neither as an arrival nor as a departure.
  EXPECT_EQ(takeLog(), (Log{"established storeData old.a", "waiting requiredLinkAvailable NEW.A"}));
  ASSERT_EQ(PLREstablishLink("Consumer1", waiting, "Images", 0, 0, "new.a", &linked), PLR_OK);
  EXPECT_EQ(linked, linkedA);  // the linked object of the first registration
}

TEST_F(PlrTest, WaitingSinksAreToldOnceTheirProviderComes) {
  ObjectRecord* owner = keep(newProvider("owner"));
  ObjectRecord* first = keep(newSink("first", owner));
  ObjectRecord* second = keep(newSink("second", owner));
  ObjectRecord* other = keep(newSink("other"));
  ASSERT_EQ(PLRRegisterSink(first, "C1", "Images", "fqn.a"), PLR_OK);
  ASSERT_EQ(PLRRegisterSink(second, "C2", "Images", "FQN.A"), PLR_OK);
  // Wants the same FQN but in another service, so the registration under Images below must not
  // reach it.
  ASSERT_EQ(PLRRegisterSink(other, "C3", "Text", "FQN.A"), PLR_OK);
  // Registering again only replaces the wanted FQN.
  ASSERT_EQ(PLRRegisterSink(other, "c3", "Text", "FQN.B"), PLR_OK);

  EXPECT_EQ(PLRRegisterProperty("Images", a, "FQN.A", linkedA), PLR_OK);
  EXPECT_EQ(takeLog(),
            (Log{"first requiredLinkAvailable FQN.A", "second requiredLinkAvailable FQN.A"}));

  ObjectRecord* linked = nullptr;
  // Establishing the link ends the waiting state of first, which is why the second provider below
  // is announced to second alone.
  EXPECT_EQ(PLREstablishLink("C1", first, "Images", 0, 0, "FQN.A", &linked), PLR_OK);
  // Each of the next three calls gets one name wrong, and the status tells which: the consumer,
  // the FQN or the service.
  EXPECT_EQ(PLREstablishLink("C9", first, "Images", 0, 0, "FQN.A", &linked), PLR_NO_SINK);
  EXPECT_EQ(PLREstablishLink("C1", first, "Images", 0, 0, "FQN.Z", &linked), PLR_NO_PROVIDER);
  EXPECT_EQ(PLREstablishLink("C1", first, "Nothing", 0, 0, "FQN.A", &linked), PLR_NO_SERVICE);

  // Another provider under the same FQN tells the waiting sink only.
  EXPECT_EQ(PLRRegisterProperty("Images", b, "fqn.a", linkedB), PLR_OK);
  EXPECT_EQ(takeLog(), (Log{"second requiredLinkAvailable fqn.a"}));
  // Lookups by FQN find the earlier provider.
  EXPECT_EQ(providerOf("Images", "FQN.a"), a);

  ObjectRecord* owners = nullptr;
  ASSERT_EQ(PLRGetCollectionOfSinks("Images", a, &owners), PLR_OK);
  // Only first is linked to a; second has the same owner but is still waiting. The collection
  // holds the owner of the sink, not the sink itself.
  EXPECT_EQ(vxSendMeth(nullptr, owners, "getCount"), 1);
  EXPECT_EQ(vxSendMeth(nullptr, owners, "getObject", 0), reinterpret_cast<VXWORD>(owner));
  // The collection is the caller's to delete.
  vxDelObject(nullptr, owners);
  owners = nullptr;
  // b shares its FQN with a but has no links: a link belongs to the provider object, not to the
  // name.
  EXPECT_EQ(PLRGetCollectionOfSinks("Images", b, &owners), PLR_NO_LINKED_COMPONENT);
  EXPECT_EQ(owners, nullptr);

  // Ends the link but keeps the sink registered, so the unregistration below still succeeds once.
  EXPECT_EQ(PLRUnestablishLink("c1", "Images", "fqn.A"), PLR_OK);
  EXPECT_EQ(PLRGetCollectionOfSinks("Images", a, &owners), PLR_NO_LINKED_COMPONENT);
  EXPECT_EQ(PLRUnregisterSink(first, "C1", "Images"), PLR_OK);
  EXPECT_EQ(PLRUnregisterSink(first, "C1", "Images"), PLR_NO_SINK);
  EXPECT_EQ(PLRUnestablishLink("C1", "Images", "FQN.A"), PLR_NO_SINK);
}

TEST_F(PlrTest, ASinkThatLeavesWhileOthersAreToldIsNotToldAfterwards) {
  ObjectRecord* first = keep(newSink("first"));
  // Not handed to keep(), because the fixture would then hold a pointer to an object that is
  // already gone.
  ObjectRecord* second = newSink("second");  // deleted by the first
  ASSERT_EQ(PLRRegisterSink(first, "C1", "Images", "FQN.A"), PLR_OK);
  ASSERT_EQ(PLRRegisterSink(second, "C2", "Images", "FQN.A"), PLR_OK);
  setSinkVictim(first, second, "C2", "Images");
  // The sink table changes while the registry is walking it: the handler of first removes second,
  // which is next in line. The walk must not go on to the removed entry.
  EXPECT_EQ(PLRRegisterProperty("Images", a, "FQN.A", linkedA), PLR_OK);
  EXPECT_EQ(takeLog(), (Log{"first requiredLinkAvailable FQN.A"}));
}

TEST_F(PlrTest, FQNsIgnoreCaseExceptInTheExactTest) {
  ASSERT_EQ(PLRRegisterProperty("Images", a, "Scanner.One", linkedA), PLR_OK);
  // This test compares the FQN exactly, whereas providerOf() below finds the same provider in
  // capitals. Service names are case-sensitive in both calls.
  EXPECT_EQ(PLRIsServiceProviderFQN("Images", "Scanner.One"), 1);
  EXPECT_EQ(PLRIsServiceProviderFQN("Images", "scanner.one"), 0);
  EXPECT_EQ(PLRIsServiceProviderFQN("images", "Scanner.One"), 0);
  EXPECT_EQ(PLRIsServiceProviderFQN("Images", nullptr), 0);
  EXPECT_EQ(providerOf("Images", "SCANNER.ONE"), a);

  ObjectRecord* found = nullptr;
  EXPECT_EQ(PLRGetObjectFromLINKID("images", "Scanner.One", &found), PLR_NO_SERVICE);
  EXPECT_EQ(PLRGetObjectFromLINKID("", "Scanner.One", &found), PLR_BAD_ARGUMENT);
  EXPECT_EQ(PLRGetObjectFromLINKID("Images", "Scanner.Two", &found), PLR_NO_PROVIDER);
  // None of the three failed lookups wrote an object to the output.
  EXPECT_EQ(found, nullptr);
}

TEST_F(PlrTest, DisplayNamesComeFromTheProvider) {
  ASSERT_EQ(PLRRegisterProperty("Images", a, "FQN.A", linkedA), PLR_OK);
  const char* name = nullptr;
  EXPECT_EQ(PLRGetDisplayNameFromLINKID("Images", "fqn.a", &name), PLR_OK);
  EXPECT_STREQ(name, "Scanner A");
  // A null LINKID is a valid question with the answer "<None>", not an error.
  EXPECT_EQ(PLRGetDisplayNameFromLINKID("Images", nullptr, &name), PLR_OK);
  EXPECT_STREQ(name, "<None>");
  // Cleared so that the next check proves the failing call itself writes "<None>".
  name = nullptr;
  EXPECT_EQ(PLRGetDisplayNameFromLINKID("Images", "FQN.Z", &name), -1);
  EXPECT_STREQ(name, "<None>");
  EXPECT_EQ(PLRGetDisplayNameFromLINKID(nullptr, "FQN.A", &name), PLR_NO_SERVICE);
  EXPECT_EQ(PLRGetDisplayNameFromLINKID("Images", "FQN.A", nullptr), -1);
}

// The limit is 80 characters. A key of 81 is refused, because cutting it could make two different
// keys equal; a sink's wanted FQN is cut to 80 and accepted.
TEST_F(PlrTest, NamesLongerThanTheFieldsAreRefusedAsKeysAndCutAsWantedFQNs) {
  const std::string long81(81, 'x');
  const std::string cut(80, 'x');
  EXPECT_EQ(PLRRegisterProperty(long81.c_str(), a, "FQN.A", linkedA), PLR_BAD_ARGUMENT);
  EXPECT_EQ(PLRRegisterProperty("Images", a, long81.c_str(), linkedA), PLR_BAD_ARGUMENT);
  EXPECT_EQ(PLRRegisterProperty(cut.c_str(), a, cut.c_str(), linkedA), PLR_OK);
  EXPECT_EQ(fqns(cut.c_str()), (Log{cut}));
  // If lookups cut their arguments, 81 characters would shrink to the registered 80 and find a.
  EXPECT_EQ(providerOf(long81.c_str(), cut.c_str()), nullptr);
  EXPECT_EQ(providerOf(cut.c_str(), long81.c_str()), nullptr);
  EXPECT_EQ(PLRChangeFQN(cut.c_str(), a, long81.c_str()), PLR_BAD_ARGUMENT);

  ObjectRecord* sink = keep(newSink("sink"));
  EXPECT_EQ(PLRRegisterSink(sink, long81.c_str(), "Images", "FQN.A"), PLR_BAD_ARGUMENT);
  EXPECT_EQ(PLRRegisterSink(sink, "C1", long81.c_str(), "FQN.A"), PLR_BAD_ARGUMENT);
  // Passes 83 characters. The stored value cannot be read directly, so the push and pop below make
  // the registry send it back to the sink.
  ASSERT_EQ(PLRRegisterSink(sink, "C1", "Images", (long81 + "yy").c_str()), PLR_OK);
  ASSERT_EQ(PLRPushLink("C1", "Images", "FQN.B"), PLR_OK);
  ASSERT_EQ(PLRPopLink("C1", "Images"), PLR_OK);
  EXPECT_EQ(takeLog(), (Log{"sink storeData FQN.B", "sink storeData " + cut}));
}

// Trace of the wanted FQN: it starts as FQN.A, the pushes make it FQN.B and then FQN.C, and the
// pops bring back FQN.B and then FQN.A. The third pop finds an empty stack and sends the sink
// nothing.
TEST_F(PlrTest, PushesAndPopsRestoreTheWantedFQN) {
  ObjectRecord* sink = keep(newSink("sink"));
  ASSERT_EQ(PLRRegisterSink(sink, "C1", "Images", "FQN.A"), PLR_OK);
  EXPECT_EQ(PLRPushLink("C1", "Images", "FQN.B"), PLR_OK);
  EXPECT_EQ(PLRPushLink("c1", "Images", "FQN.C"), PLR_OK);
  EXPECT_EQ(PLRPopLink("C1", "Images"), PLR_OK);
  EXPECT_EQ(PLRPopLink("C1", "Images"), PLR_OK);
  EXPECT_EQ(PLRPopLink("C1", "Images"), PLR_NOTHING_TO_POP);
  EXPECT_EQ(takeLog(), (Log{"sink storeData FQN.B", "sink storeData FQN.C", "sink storeData FQN.B",
                            "sink storeData FQN.A"}));

  // Push and pop have their own codes for a missing sink, different from PLR_NO_SINK.
  EXPECT_EQ(PLRPushLink("C9", "Images", "FQN.B"), PLR_PUSH_NO_SINK);
  EXPECT_EQ(PLRPopLink("C1", "images"), PLR_POP_NO_SINK);
  EXPECT_EQ(PLRPushLink("C1", "Images", ""), PLR_BAD_ARGUMENT);
  EXPECT_EQ(PLRPopLink(nullptr, "Images"), PLR_BAD_ARGUMENT);

  // A sink that raises an error storing its new source: 34, the error gone.
  setSinkRefuses(sink, true);
  // A refused push still counts: the next pop has an entry to take back and is refused by the sink
  // in turn, and only the pop after that finds nothing.
  EXPECT_EQ(PLRPushLink("C1", "Images", "FQN.B"), PLR_SINK_REFUSED);
  EXPECT_EQ(PLRPopLink("C1", "Images"), PLR_SINK_REFUSED);
  EXPECT_EQ(PLRPopLink("C1", "Images"), PLR_NOTHING_TO_POP);
}

TEST_F(PlrTest, TheDefaultProviderFollowsThePreferences) {
  using Prefs = std::vector<const char*>;
  // Takes the preferences by value so that it can append the null that ends the list for the C
  // call.
  auto pick = [](const char* own, Prefs prefs) -> std::string {
    prefs.push_back(nullptr);
    const char* found = PLRGetDefaultLINKID("Images", own, prefs.data());
    return found ? found : "(null)";
  };
  EXPECT_EQ(pick("FQN.A", {"self"}), "(null)");  // no providers at all

  ASSERT_EQ(PLRRegisterProperty("Images", a, "FQN.A", linkedA), PLR_OK);
  ASSERT_EQ(PLRRegisterProperty("Images", b, "FQN.B", linkedB), PLR_OK);
  // Preferences are tried in order. "any" takes the first provider whose FQN is not the caller's
  // own: for fqn.a it skips a and gives FQN.B. An unmatched entry such as "Missing" falls through
  // to the next, "NONE" stops the search before "any" is reached, and a list that runs out gives
  // null.
  const struct {
    const char* own;
    Prefs prefs;
    std::string expected;
  } cases[] = {
      {"Me", {"OtherProvider", "any"}, "FQN.B"},
      {"Me", {"Missing", "any"}, "FQN.A"},
      {"fqn.a", {"any"}, "FQN.B"},
      {"fqn.b", {"TestProvider"}, "FQN.A"},
      {"Me", {"TestProvider"}, "FQN.A"},
      {"Me", {"NONE", "any"}, ""},
      {"Me", {"Self"}, "Me"},
      {"Me", {"Missing"}, "(null)"},
      {"Me", {}, "(null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick(c.own, c.prefs), c.expected) << c.own;
  const char* none[] = {nullptr};
  EXPECT_EQ(PLRGetDefaultLINKID(nullptr, "Me", none), nullptr);
}

TEST_F(PlrTest, LinkIdsOfOneMomentDifferInTheirCounter) {
  std::vector<std::string> ids;
  // One more than the 96 values of the counter, so the last id shows the wrap-around.
  for (int i = 0; i < 97; ++i) {
    const char* id = nullptr;
    ASSERT_EQ(PLRCreateLINKID(&id), PLR_OK);
    ids.emplace_back(id);
  }
  // Digits are stored as characters counted up from '!'. The largest, 95, becomes 33 + 95 = 128,
  // which a signed char cannot hold, hence the cast to unsigned char.
  auto value = [&](size_t id, size_t position) {
    return static_cast<unsigned char>(ids[id][position]) - '!';
  };
  std::set<int> counters;
  for (size_t i = 0; i < 96; ++i) {
    ASSERT_EQ(ids[i].size(), 9u);
    // If the first counter is 90, the id at index 6 must have (90 + 6) % 96 = 0.
    EXPECT_EQ(value(i, 8), (value(0, 8) + static_cast<int>(i)) % 96);
    counters.insert(value(i, 8));
    EXPECT_GE(value(i, 2), 1);  // month
    EXPECT_LE(value(i, 2), 12);
    // At most 999 / 64, which is 15 in whole numbers.
    EXPECT_LE(value(i, 7), 15);  // milliseconds / 64
  }
  EXPECT_EQ(counters.size(), 96u);
  EXPECT_EQ(ids[96][8], ids[0][8]);
  EXPECT_EQ(PLRCreateLINKID(nullptr), PLR_BAD_ARGUMENT);
}

TEST_F(PlrTest, InitKeepsWhatIsThereAndTermEndsEverything) {
  ASSERT_EQ(PLRRegisterProperty("Images", a, "FQN.A", linkedA), PLR_OK);
  ObjectRecord* notifier = PLRGetNotifierObject();
  // A second init must not replace the tables or the notifier object.
  EXPECT_EQ(PLRInit(), PLR_OK);
  EXPECT_EQ(PLRGetNotifierObject(), notifier);
  EXPECT_EQ(fqns("Images"), (Log{"FQN.A"}));

  ObjectRecord* sink = keep(newSink("sink"));
  ASSERT_EQ(PLRRegisterSink(sink, "C1", "Images", "FQN.A"), PLR_OK);
  // Leaves a saved FQN on the sink's stack, so that PLRTerm() runs with providers, a sink and a
  // stack still present.
  ASSERT_EQ(PLRPushLink("C1", "Images", "FQN.B"), PLR_OK);
  EXPECT_EQ(PLRTerm(), PLR_OK);
  EXPECT_EQ(PLRGetNotifierObject(), nullptr);
  EXPECT_EQ(PLRRegisterProperty("Images", a, "FQN.A", linkedA), PLR_NOT_INITIALISED);
  // Arguments are checked before the state of the registry, so the bad name wins over
  // PLR_NOT_INITIALISED.
  EXPECT_EQ(PLRRegisterProperty("", a, "FQN.A", linkedA), PLR_BAD_ARGUMENT);
  EXPECT_EQ(PLRRegisterSink(sink, "C1", "Images", "FQN.A"), PLR_NOT_INITIALISED);
  EXPECT_EQ(PLRPopLink("C1", "Images"), PLR_NOT_INITIALISED);
  EXPECT_EQ(providerOf("Images", "FQN.A"), nullptr);
  EXPECT_EQ(PLRTerm(), PLR_OK);
  EXPECT_EQ(PLRInit(), PLR_OK);
  // "(failed)" shows that the new registry does not know the service: nothing survived the end of
  // the old one.
  EXPECT_EQ(fqns("Images"), (Log{"(failed)"}));
}

// Every allocation of a round of registrations fails in turn: each failure
// gives its documented status and leaves the tables as they were.
TEST_F(PlrTest, AllocationFailuresLeaveTheTablesWhole) {
  ObjectRecord* sink = keep(newSink("sink"));
  // Undoes everything it adds, so a round without failures can be repeated with the same statuses.
  const auto round = [&]() {
    std::vector<int32_t> statuses;
    statuses.push_back(PLRRegisterSink(sink, "C1", "Images", "FQN.A"));
    statuses.push_back(PLRRegisterProperty("Images", a, "FQN.A", linkedA));
    statuses.push_back(PLRRegisterProperty("Images", b, "FQN.B", linkedB));
    statuses.push_back(PLRPushLink("C1", "Images", "FQN.B"));
    statuses.push_back(PLRPushLink("C1", "Images", "FQN.C"));
    int16_t count = 0;
    char** list = nullptr;
    statuses.push_back(PLRGetServiceProviderFQNs("Images", &count, &list));
    statuses.push_back(PLRPopLink("C1", "Images"));
    statuses.push_back(PLRPopLink("C1", "Images"));
    statuses.push_back(PLRUnregisterProperty("Images", a, "FQN.A"));
    statuses.push_back(PLRUnregisterProperty("Images", b, "FQN.B"));
    statuses.push_back(PLRUnregisterSink(sink, "C1", "Images"));
    return statuses;
  };
  const std::vector<int32_t> clean = round();
  for (int32_t status : clean) ASSERT_EQ(status, PLR_OK);
  // One failure makes later calls fail too, so the set also holds the statuses for missing
  // entries. If the sink could not be registered, for example, the pushes give PLR_PUSH_NO_SINK
  // and the pops PLR_POP_NO_SINK.
  const std::set<int32_t> allowed = {PLR_OK,
                                     PLR_NO_PROVIDER_TABLE_ALLOC,
                                     PLR_NO_PROVIDER_TABLE,
                                     PLR_NO_PROVIDER,
                                     PLR_LIST_ALLOC,
                                     PLR_PROVIDER_TABLE_GROW,
                                     PLR_NO_PROVIDERS,
                                     PLR_NOTHING_TO_POP,
                                     PLR_NO_SINK,
                                     PLR_STACK_GROW,
                                     PLR_STACK_ALLOC,
                                     PLR_SINK_TABLE_GROW,
                                     PLR_POP_NO_SINK,
                                     PLR_SERVICE_TABLE_GROW,
                                     PLR_PUSH_NO_SINK};
  // Stops at the first n that the round does not reach: if a round makes 20 allocations, n = 21
  // stays pending and ends the loop.
  for (uint64_t n = 1;; ++n) {
    vxAllocFailNth(n);
    std::vector<int32_t> statuses = round();
    // Must be read before the next line, which disarms the injection and would make every round
    // look failed.
    bool failed = !vxAllocFailurePending();
    vxAllocFailNth(0);
    for (int32_t status : statuses) EXPECT_TRUE(allowed.count(status)) << n << ": " << status;
    // Whatever a failure left, the registry still works and ends empty.
    PLRUnregisterProperty("Images", a, "FQN.A");
    PLRUnregisterProperty("Images", b, "FQN.B");
    PLRUnregisterSink(sink, "C1", "Images");
    // Equal statuses prove that no entry remained from the failed round.
    EXPECT_EQ(round(), clean) << n;
    if (!failed) break;
  }
  clearErrors(error);
}

}  // namespace
}  // namespace vexo::test
