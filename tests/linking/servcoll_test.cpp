// ServColl: a component's services in the link registry.
#include <gtest/gtest.h>

#include <string>

#include <vexo/plr.h>

#include "linking/actors.h"

namespace vexo::test {
namespace {

using Log = std::vector<std::string>;

// Checks that a ServColl object and the link registry stay in step. addService registers a
// provider and keeps an entry for it, changeProviderFQN renames the matching entries, and deleting
// the collection unregisters what it still holds. The tests watch three places: the error object,
// lookups in the registry and the log of announcements. The collection is the first object the
// fixture owns, so a test that deletes it must also remove or replace the front of owned.
class ServCollTest : public LinkingTest {
 protected:
  void SetUp() override {
    LinkingTest::SetUp();
    // Has to be kept before the others, since the tests reach it as the first element of owned.
    services = keep(vxNewObject(&error, "ServColl"));
    provider = keep(newProvider("provider"));
    linked = keep(newProvider("linked"));
    ASSERT_NE(services, nullptr);
  }
  void add(const char* service, const char* fqn, ObjectRecord* linkedObject) {
    vxSendMeth(&error, services, "addService", service, provider, fqn, linkedObject);
  }
  // A missing text becomes an empty string, so a search in it fails the check instead of reading
  // through null.
  std::string message() {
    auto* text = reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage"));
    return text ? text : "";
  }
  ObjectRecord* providerOf(const char* service, const char* linkId) {
    ObjectRecord* found = nullptr;
    PLRGetObjectFromLINKID(service, linkId, &found);
    return found;
  }

  ObjectRecord *services, *provider, *linked;
};

TEST_F(ServCollTest, AddServiceChecksItsArgumentsInOrder) {
  // The rows for the provider and the FQN also leave out later arguments, so they pass only if the
  // earliest bad argument is the one reported.
  const struct {
    const char* service;
    bool withProvider;
    const char* fqn;
    bool withLinked;
    int32_t code;
    const char* parameter;
  } cases[] = {
      {"", true, "FQN", true, VX_MSG_INVALID_STRING_PARAMETER, "Service Name"},
      {"Images", false, "", false, VX_MSG_INVALID_NUMERIC_PARAMETER, "Provider's Object Reference"},
      {"Images", true, nullptr, false, VX_MSG_INVALID_STRING_PARAMETER, "Provider FQN"},
      {"Images", true, "FQN", false, VX_MSG_INVALID_NUMERIC_PARAMETER,
       "Object Reference of Linked Object"},
  };
  for (const auto& c : cases) {
    vxSendMeth(&error, services, "addService", c.service, c.withProvider ? provider : nullptr,
               c.fqn, c.withLinked ? linked : nullptr);
    EXPECT_EQ(codeOf(error), c.code) << c.parameter;
    EXPECT_NE(message().find(c.parameter), std::string::npos) << message();
    clearErrors(error);
  }
  int16_t count = 0;
  char** list = nullptr;
  // No refused call got as far as the registry, which does not even know the service.
  EXPECT_EQ(PLRGetServiceProviderFQNs("Images", &count, &list), PLR_NO_SERVICE);
}

TEST_F(ServCollTest, ARefusedServiceRaises3480AndLeavesNoEntry) {
  // One character more than the registry accepts as a service name, so the refusal comes from the
  // registry and not from the argument checks.
  const std::string tooLong(81, 's');
  add(tooLong.c_str(), "FQN", linked);
  EXPECT_EQ(codeOf(error), VX_MSG_SERVICE_NOT_REGISTERED);
  clearErrors(error);
  listen("Images");
  add("Images", "FQN", linked);
  EXPECT_EQ(error, nullptr);
  takeLog();
  vxDelObject(nullptr, services);
  // The object is already deleted; left in owned, it would be deleted again with the fixture's
  // other objects.
  owned.erase(owned.begin());
  // One unregistration: the refused service left no entry behind.
  EXPECT_EQ(takeLog(), (Log{"plr heard Images 1 FQN"}));
}

TEST_F(ServCollTest, EndingUnregistersEveryService) {
  listen("Images");
  listen("Text");
  add("Images", "Comp.1", linked);
  add("Text", "Comp.1", provider);
  EXPECT_EQ(providerOf("Text", "comp.1"), provider);
  takeLog();
  vxDelObject(nullptr, services);
  owned.erase(owned.begin());
  // Services are unregistered in the order in which they were added.
  EXPECT_EQ(takeLog(), (Log{"plr heard Images 1 Comp.1", "plr heard Text 1 Comp.1"}));
  EXPECT_EQ(providerOf("Images", "Comp.1"), nullptr);
}

TEST_F(ServCollTest, ChangingTheFQNMovesTheMatchingEntries) {
  // Registered under a different FQN, to show that a rename leaves entries that do not match
  // alone.
  ObjectRecord* other = keep(newProvider("other"));
  add("Images", "Old.Name", linked);
  add("Text", "OLD.NAME", linked);
  vxSendMeth(&error, services, "addService", "Pages", other, "Other.Name", linked);
  // The registry loses one registration behind the collection's back.
  ASSERT_EQ(PLRUnregisterProperty("Text", provider, "old.name"), PLR_OK);

  // Matches Images and Text without regard to case. The rename fails for Text, which the registry
  // no longer has, yet Images still moves: one failure raises the error but does not undo the
  // other entry.
  vxSendMeth(&error, services, "changeProviderFQN", "old.name", "New.Name");
  EXPECT_EQ(codeOf(error), VX_MSG_PROVIDER_FQN_NOT_CHANGED);
  EXPECT_NE(message().find("New.Name"), std::string::npos);
  clearErrors(error);
  EXPECT_EQ(providerOf("Images", "new.name"), provider);
  EXPECT_EQ(providerOf("Pages", "Other.Name"), other);

  // The moved entry unregisters under its new name.
  listen("Images");
  vxSendMeth(&error, services, "changeProviderFQN", "new.name", "Third");
  EXPECT_EQ(error, nullptr);  // the lost one kept its old name
  takeLog();
  vxDelObject(nullptr, services);
  owned.erase(owned.begin());
  EXPECT_EQ(takeLog(), (Log{"plr heard Images 1 Third"}));

  // The previous collection is gone, and the argument checks below need a live one.
  services = keep(vxNewObject(&error, "ServColl"));
  vxSendMeth(&error, services, "changeProviderFQN", "", "x");
  EXPECT_EQ(codeOf(error), VX_MSG_INVALID_STRING_PARAMETER);
  EXPECT_NE(message().find("Old Provider FQN"), std::string::npos);
  clearErrors(error);
  vxSendMeth(&error, services, "changeProviderFQN", "x", nullptr);
  EXPECT_NE(message().find("New Provider FQN"), std::string::npos);
}

TEST_F(ServCollTest, DisplayNameChangesAreAnnouncedForEveryService) {
  listen("Images");
  listen("Text");
  add("Images", "Comp.1", linked);
  add("Text", "Comp.1", linked);
  takeLog();
  vxSendMeth(&error, services, "OnDisplayNameChanged");
  // Event kind 2 is a changed display name. It is sent once per service and carries no FQN.
  EXPECT_EQ(takeLog(), (Log{"plr heard Images 2 (null)", "plr heard Text 2 (null)"}));
}

// A service whose entry cannot be kept is taken back from the registry:
// otherwise it would outlive the collection.
TEST_F(ServCollTest, OutOfMemoryLeavesNoRegistrationWithoutAnEntry) {
  // Fails the first allocation, then the second, and so on, until adding a service needs fewer
  // than n.
  for (uint64_t n = 1;; ++n) {
    vxAllocFailNth(n);
    add("Images", "Comp.1", linked);
    bool failed = !vxAllocFailurePending();
    vxAllocFailNth(0);
    bool registered = providerOf("Images", "Comp.1") == provider;
    // Either the service is registered and no error was raised, or an error was raised and nothing
    // is registered.
    EXPECT_EQ(registered, codeOf(error) == 0) << n;
    clearErrors(error);
    vxDelObject(nullptr, services);
    EXPECT_EQ(providerOf("Images", "Comp.1"), nullptr) << n;
    services = vxNewObject(&error, "ServColl");
    // Replaces the pointer to the collection deleted above, so that the fixture owns the new one.
    owned.front() = services;
    if (!failed) break;
  }
}

}  // namespace
}  // namespace vexo::test
