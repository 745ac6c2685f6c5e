// Links and source properties: choosing a provider, linking by itself,
// forwarding, unlinking when the source ends, the enumeration of providers.
#include <gtest/gtest.h>

#include <string>

#include <vexo/classdef.h>
#include <vexo/plr.h>

#include "linking/actors.h"

namespace {
using vexo::test::actorLog;

ClassRecord* implConsumer = nullptr;
ClassRecord* implProducer = nullptr;
ClassRecord* implRecorder = nullptr;

// Link events pass the property as a word; its name is what tells the links apart in the log.
std::string nameOf(VXWORD property) {
  auto* name = reinterpret_cast<const char*>(
      vxSendMeth(nullptr, reinterpret_cast<ObjectRecord*>(property), "getName"));
  return name ? name : "(null)";
}

struct ProducerSlice {
  const char* displayName;
};
struct RecorderSlice {
  int32_t value;
};
}  // namespace

// Consumer: a component that logs the links made and broken for it.
VX_METHOD(Consumer, OnLinked, void) {
  actorLog().push_back("consumer OnLinked " + nameOf(vxArg(args)));
  return 0;
}
VX_METHOD(Consumer, OnUnlinked, void) {
  actorLog().push_back("consumer OnUnlinked " + nameOf(vxArg(args)));
  return 0;
}
VX_METHOD_TABLE(consumerMethods, {"OnLinked", 0, 1}, {"OnUnlinked", 0, 1});
VX_REGISTER(Consumer) {
  return vx::registerClass(&implConsumer, "Consumer", "Baron", 0, &consumerMethods, nullptr);
}

// Producer(displayName): a component with a display name.
VX_METHOD(Producer, objInit, ProducerSlice) {
  self->displayName = reinterpret_cast<const char*>(vxArg(args));
  // Baron's objInit must still run, and it gets just the words after the display name.
  ArgList rest = vxArgRest(args);
  return vxSendParentMethNA(errorSlot, implProducer, object, "objInit", &rest);
}
VX_METHOD(Producer, getDisplayName, ProducerSlice) {
  return reinterpret_cast<VXWORD>(self->displayName);
}
VX_METHOD_TABLE(producerMethods, {"getDisplayName", 0, 0}, {"objInit", 0, 1});
VX_REGISTER(Producer) {
  return vx::registerClass(&implProducer, "Producer", "Baron", sizeof(ProducerSlice),
                           &producerMethods, nullptr);
}

// Recorder(value): a linked object that answers ping with its value, logs
// addNotification, and fires OnTerm when it ends.
VX_METHOD(Recorder, objInit, RecorderSlice) {
  self->value = static_cast<int32_t>(vxArg(args));
  return 0;
}
// Adding the argument makes the answer identify the object: a Recorder of 10 answers ping(1) with
// 11, one of 20 with 21.
VX_METHOD(Recorder, ping, RecorderSlice) { return self->value + vxArg(args); }
// Logs and subscribes nobody, so a log line proves that the send reached this object and was not
// handled by the link in front of it.
VX_METHOD(Recorder, addNotification, RecorderSlice) {
  actorLog().push_back("recorder addNotification " + std::to_string(self->value));
  return 0;
}
VX_METHOD(Recorder, objTerm, RecorderSlice) {
  // Fired before the parent's objTerm, while the object can still be used by whoever is listening.
  vxFireNotification(errorSlot, object, "OnTerm");
  return vxSendParentMeth(errorSlot, implRecorder, object, "objTerm");
}
VX_METHOD_TABLE(recorderMethods, {"addNotification", 0, 4}, {"objInit", 0, 1}, {"objTerm", 0, 0},
                {"ping", 0, 1});
VX_REGISTER(Recorder) {
  return vx::registerClass(&implRecorder, "Recorder", "Object", sizeof(RecorderSlice),
                           &recorderMethods, nullptr);
}

namespace vexo::test {
namespace {

using Log = std::vector<std::string>;

// Sets up a consumer with a source property for the service "Images" and a link called
// "ImageLink"; provide() supplies the other end. Linking takes three things: a sink FQN on the
// source, a provider's FQN stored in it, and a provider registered under that FQN. The tests vary
// the order in which these come and go.
class LinkTest : public LinkingTest {
 protected:
  void SetUp() override {
    LinkingTest::SetUp();
    consumer = keep(vxNewObject(&error, "Consumer"));
    // Not passed to keep(): the consumer deletes it, and a second deletion at tear-down would hit
    // a dead object.
    source = vxNewObject(&error, "SourceProperty", "ImageLink", "Images", consumer, "ImageSource",
                         0, 0x26);
    ASSERT_EQ(vxSendMeth(&error, consumer, "addProperty", source), 0);
    ASSERT_EQ(error, nullptr);
  }
  // A provider component offering "Images" under `fqn` with a Recorder.
  ObjectRecord* provide(const char* fqn, const char* shown, int32_t value) {
    // The producer is kept before its Recorder. Tear-down deletes in reverse, so the Recorder ends
    // first, then the producer, and the consumer last.
    ObjectRecord* producer = keep(vxNewObject(&error, "Producer", shown));
    ObjectRecord* linked = keep(vxNewObject(&error, "Recorder", value));
    vxSendMeth(&error, producer, "addService", "Images", producer, fqn, linked);
    return producer;
  }
  // Looked up by name on each call, so a test sees the link as the consumer has it now. The result
  // may be null, which linked() allows for.
  ObjectRecord* link() {
    return reinterpret_cast<ObjectRecord*>(
        vxSendMeth(nullptr, consumer, "findPropertyByName", "ImageLink"));
  }
  // Sends one word even to methods that need none; it is then 0.
  VXWORD onSource(const char* method, VXWORD a = 0) {
    return vxSendMeth(&error, source, method, a);
  }
  VXWORD store(const char* value) { return onSource("storeData", reinterpret_cast<VXWORD>(value)); }
  std::string textOn(const char* method, VXWORD a = 0) {
    auto* text = reinterpret_cast<const char*>(onSource(method, a));
    return text ? text : "(null)";
  }
  bool linked() { return link() && vxSendMeth(nullptr, link(), "isLinked") == 1; }

  ObjectRecord* consumer = nullptr;
  ObjectRecord* source = nullptr;  // owned by the consumer's collection
};

TEST_F(LinkTest, ASourceSetBeforeItsProviderLinksWhenTheProviderComes) {
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  // No provider is registered yet, so storing the name makes no link and logs nothing.
  store("Provider.A");
  EXPECT_FALSE(linked());
  EXPECT_EQ(takeLog(), Log{});
  // The provider's arrival alone completes the link; nothing is sent to the source after this.
  provide("Provider.A", "Scanner A", 10);
  EXPECT_TRUE(linked());
  EXPECT_EQ(takeLog(), Log{"consumer OnLinked ImageLink"});
  EXPECT_EQ(vxSendMeth(&error, link(), "ping", 1), 11);
  EXPECT_EQ(error, nullptr);
}

TEST_F(LinkTest, ASendToAnUnlinkedLinkLinksFirstOrRaises3451) {
  provide("Provider.A", "Scanner A", 10);
  store("Provider.A");  // no sink FQN yet: the link waits
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));  // neither links nor unlinks
  ObjectRecord* l = link();
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(linked());
  // The waiting link is made by this send and then forwards it: 10 + 2 = 12.
  EXPECT_EQ(vxSendMeth(&error, l, "ping", 2), 12);
  EXPECT_TRUE(linked());
  EXPECT_EQ(vxSendMeth(&error, l, "respondsTo", "ping"), 1);
  EXPECT_EQ(vxSendMeth(&error, l, "respondsTo", "makeLink"), 0);  // the source's methods
  vxSendMeth(&error, l, "addNotification", 1, 2, 3, 4);
  // A single OnLinked line shows that the later sends used the link ping had made.
  EXPECT_EQ(takeLog(), (Log{"consumer OnLinked ImageLink", "recorder addNotification 10"}));
  EXPECT_EQ(onSource("fireMethodOnLinkedProperty", reinterpret_cast<VXWORD>("ping")), 0);
  EXPECT_EQ(error, nullptr);

  // Nobody provides this name, so the old link breaks and no new one can be made. Each send below
  // tries again and raises an error; ping then returns 0 and respondsTo returns -1.
  store("Provider.Z");
  EXPECT_EQ(takeLog(), Log{"consumer OnUnlinked ImageLink"});
  EXPECT_EQ(vxSendMeth(&error, l, "ping", 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_REQUIRED_LINK_MISSING);
  EXPECT_EQ(vxSendMeth(&error, l, "respondsTo", "ping"), -1);
  EXPECT_EQ(takeError(), VX_MSG_REQUIRED_LINK_MISSING);
}

TEST_F(LinkTest, TheLinkBreaksWhenItsSourceEnds) {
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  // Neither object is passed to keep(), because the test deletes both itself.
  ObjectRecord* producer = vxNewObject(&error, "Producer", "Scanner A");
  ObjectRecord* recorder = vxNewObject(&error, "Recorder", 10);
  vxSendMeth(&error, producer, "addService", "Images", producer, "Provider.A", recorder);
  store("Provider.A");
  ASSERT_TRUE(linked());
  takeLog();

  vxDelObject(&error, recorder);
  vxDelObject(&error, producer);
  EXPECT_FALSE(linked());
  EXPECT_EQ(takeLog(), Log{"consumer OnUnlinked ImageLink"});
  // The source keeps the provider's name after the link is gone.
  EXPECT_EQ(textOn("fetchData"), "Provider.A");
  // Asking for the linked object returns 0 and raises nothing, unlike a ping sent to an unlinked
  // link.
  EXPECT_EQ(vxSendMeth(&error, link(), "getLinkedObject"), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(LinkTest, StoringNothingStoresNoneAndUnlinks) {
  ObjectRecord* listener = keep(newListener("source"));
  vxAddNotification(nullptr, source, "OnStore", listener, "heardText", 0);
  vxAddNotification(nullptr, source, "OnIndexChange", listener, "heardText", 0);
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  provide("Provider.A", "Scanner A", 10);
  store("Provider.A");
  ASSERT_TRUE(linked());
  takeLog();
  EXPECT_EQ(textOn("storeData", reinterpret_cast<VXWORD>("")), "<None>");
  // The property's own listeners hear of the change before the consumer hears that the link is
  // broken. The space after OnStore comes from the empty string sent with it; OnIndexChange
  // carries no further word.
  EXPECT_EQ(takeLog(), (Log{"source heard OnStore ", "source heard OnIndexChange",
                            "consumer OnUnlinked ImageLink"}));
  EXPECT_FALSE(linked());
  EXPECT_EQ(textOn("fetchData"), "<None>");
}

TEST_F(LinkTest, TheEnumerationListsTheProvidersAfterNone) {
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  provide("Provider.A", "Scanner A", 10);
  provide("Provider.B", "Reader B", 20);
  // Two providers plus the "<None>" row, which always has index 0 here.
  EXPECT_EQ(onSource("getCount"), 3);
  EXPECT_EQ(textOn("getString", 0), "<None>");
  EXPECT_EQ(textOn("getString", 1), "Scanner A");
  EXPECT_EQ(textOn("getIndexedEnumString", 2), "Reader B");
  // Rows show the display name, while the cookie holds the FQN that is stored when the row is
  // chosen.
  EXPECT_EQ(textOn("getIndexedCookie", 1), "Provider.A");
  EXPECT_EQ(onSource("getCurIndex"), 0);

  // Choosing a row has the effect of storing its FQN: row 2 links to Provider.B, whose Recorder
  // answers ping(0) with 20.
  onSource("setCurIndex", 2);
  EXPECT_TRUE(linked());
  EXPECT_EQ(vxSendMeth(&error, link(), "ping", 0), 20);
  EXPECT_EQ(onSource("getCurIndex"), 2);
  EXPECT_EQ(textOn("getCurrentEnumString"), "Reader B");
  onSource("setCurIndex", 3);  // the row count: nothing
  EXPECT_EQ(textOn("fetchData"), "Provider.B");
  EXPECT_EQ(error, nullptr);
  // The rows are 0 to 2. Index 3, equal to the count, is ignored without an error, but anything
  // beyond it, such as 5, raises one; both leave the stored value alone.
  onSource("setCurIndex", 5);
  EXPECT_EQ(takeError(), VX_MSG_INVALID_INDEX);
  EXPECT_EQ(textOn("fetchData"), "Provider.B");

  EXPECT_EQ(onSource("isA", reinterpret_cast<VXWORD>("StrEnumProp")), 1);
  // Class names match without regard to case.
  EXPECT_EQ(onSource("isA", reinterpret_cast<VXWORD>("strlistprop")), 1);
  EXPECT_NE(onSource("isA", reinterpret_cast<VXWORD>("SourceProperty")), 0);
  EXPECT_EQ(onSource("isA", reinterpret_cast<VXWORD>("IntProp")), 0);
}

TEST_F(LinkTest, TheEnumerationFollowsTheRegistry) {
  ObjectRecord* listener = keep(newListener("source"));
  vxAddNotification(nullptr, source, "OnTableChange", listener, "heardText", 0);
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  // Deleted within the test, so it must not be passed to keep(); its Recorder is kept and outlives
  // it.
  ObjectRecord* a = vxNewObject(&error, "Producer", "Scanner A");
  ObjectRecord* recorder = keep(vxNewObject(&error, "Recorder", 10));
  vxSendMeth(&error, a, "addService", "Images", a, "Provider.A", recorder);
  store("Provider.A");
  EXPECT_EQ(onSource("getCount"), 2);
  // Drops the lines logged so far, leaving just the two table changes below to compare.
  takeLog();

  provide("Provider.B", "Reader B", 20);
  vxDelObject(&error, a);  // unregisters Provider.A
  // One event for Provider.B's arrival and one for Provider.A's departure.
  EXPECT_EQ(takeLog(), (Log{"source heard OnTableChange", "source heard OnTableChange"}));
  // The count is 2 again, but row 1 now belongs to Provider.B, so a row number held across a
  // change can mean another provider.
  EXPECT_EQ(onSource("getCount"), 2);
  EXPECT_EQ(textOn("getString", 1), "Reader B");
  EXPECT_EQ(textOn("getCurrentEnumString"), "<None>");
  // With its row gone, the current choice falls back to "<None>" and the stored name goes with it.
  EXPECT_EQ(textOn("fetchData"), "<None>");
  EXPECT_EQ(error, nullptr);
}

TEST_F(LinkTest, PushAndPopRePointTheSource) {
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  provide("Provider.A", "Scanner A", 10);
  provide("Provider.B", "Reader B", 20);
  store("Provider.A");
  // The push puts Provider.B in place of the stored Provider.A, so ping(0) changes from 10 to 20;
  // the pop brings Provider.A back.
  EXPECT_EQ(PLRPushLink("Consumer.1", "Images", "Provider.B"), PLR_OK);
  EXPECT_EQ(vxSendMeth(&error, link(), "ping", 0), 20);
  // The sink's FQN is matched without regard to case.
  EXPECT_EQ(PLRPopLink("consumer.1", "Images"), PLR_OK);
  EXPECT_EQ(vxSendMeth(&error, link(), "ping", 0), 10);
  // One push allows one pop; a further pop is reported by its status and raises no error.
  EXPECT_EQ(PLRPopLink("Consumer.1", "Images"), PLR_NOTHING_TO_POP);
  EXPECT_EQ(error, nullptr);
}

TEST_F(LinkTest, AProviderThatMovesLeavesItsSinksWaitingForTheOldName) {
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  ObjectRecord* producer = provide("Provider.A", "Scanner A", 10);
  store("Provider.A");
  ASSERT_TRUE(linked());
  // The source does not follow the provider to its new name: it unlinks and goes on holding
  // "Provider.A".
  vxSendMeth(&error, producer, "changeFQN", "Provider.A", "Provider.Z");
  EXPECT_FALSE(linked());
  EXPECT_EQ(textOn("fetchData"), "Provider.A");
  EXPECT_EQ(error, nullptr);
}

TEST_F(LinkTest, ALinkNeedsItsNames) {
  // This link starts without a service name, source FQN or sink FQN. Each step below supplies one
  // more, which shows the order of the checks: sink FQN first, then source FQN, then service name.
  ObjectRecord* bare = keep(vxNewObject(&error, "Link", "", nullptr, consumer, "Bare", 0, 0));
  EXPECT_EQ(vxSendMeth(&error, bare, "makeLink"), 0);  // no sink FQN: waits silently
  EXPECT_EQ(error, nullptr);
  vxSendMeth(&error, bare, "setSinkFQN", "Consumer.1");
  EXPECT_EQ(vxSendMeth(&error, bare, "makeLink"), 0);
  EXPECT_EQ(takeError(), VX_MSG_LINK_SOURCE_FQN_NOT_SET);
  // Setting the source FQN tries to link at once, so the lack of a service name is raised by this
  // call without a makeLink.
  EXPECT_EQ(vxSendMeth(&error, bare, "setSourceFQN", "Provider.A"), 0);
  EXPECT_EQ(takeError(), VX_MSG_LINK_SERVICE_NAME_NOT_SET);
  ObjectRecord* named =
      keep(vxNewObject(&error, "Link", "Images", nullptr, consumer, "Named", 0, 0));
  vxSendMeth(&error, named, "setSinkFQN", "Consumer.1");
  // Returns 1 although no link can be made yet, and raises nothing: having no provider is a normal
  // state to wait in.
  EXPECT_EQ(vxSendMeth(&error, named, "setSourceFQN", "Provider.A"), 1);  // no such provider
  EXPECT_EQ(vxSendMeth(&error, named, "requiredLinkAvailable", "provider.a"), 0);
  // The name keeps the case it was set with, although the call above used "provider.a".
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(&error, named, "getSourceFQN")),
               "Provider.A");
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(&error, named, "getServiceName")),
               "Images");
  EXPECT_EQ(error, nullptr);
}

// Makes each allocation of the linking sequence fail in turn, then checks that the registry is
// empty again and still able to link. Every pass must therefore end as it began, unlinked and with
// the sink FQN "Other".
TEST_F(LinkTest, OutOfMemoryWhileLinkingLeavesNothingBehind) {
  ObjectRecord* producer = provide("Provider.A", "Scanner A", 10);
  // The components the registry holds as linked to the producer.
  auto sinks = [&] {
    ObjectRecord* collection = nullptr;
    // Having no linked component is the wanted result and counts as 0. Any other failure gives -1,
    // so it cannot pass for an empty registry. The collection belongs to the caller, who deletes
    // it after counting.
    int32_t status = PLRGetCollectionOfSinks("Images", producer, &collection);
    if (status == PLR_NO_LINKED_COMPONENT) return VXWORD{0};
    if (status != PLR_OK || !collection) return VXWORD{-1};
    VXWORD count = vxSendMeth(nullptr, collection, "getCount");
    vxDelObject(nullptr, collection);
    return count;
  };
  // The registry holds no sink record for the source under the old FQN.
  auto noSinkRecord = [&] {
    // Tests by trying to remove the record: PLR_NO_SINK means there was none. A record that did
    // exist is gone afterwards, so the check cannot be repeated for the same leftover.
    return PLRUnregisterSink(source, "Consumer.1", "Images") == PLR_NO_SINK;
  };
  // One full cycle without forced failures. It remembers whether the link was made, then undoes
  // everything, so the checks after it start from the same state.
  auto linkAndUnlink = [&] {
    onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
    store("Provider.A");
    bool wasLinked = linked();
    store("");
    onSource("setSinkFQN", reinterpret_cast<VXWORD>("Other"));
    return wasLinked;
  };
  int points = 0;
  // Has no upper bound of its own. If the sequence makes five allocations, passes 1 to 5 each fail
  // one, and pass 6 finds nothing to fail and ends the loop with `points` at 5.
  for (uint64_t n = 1;; ++n) {
    vxAllocFailNth(n);
    onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
    store("Provider.A");
    // A failure still pending was never reached. This has to be read before the next line, which
    // switches the failure off and would lose the answer.
    bool failed = !vxAllocFailurePending();
    vxAllocFailNth(0);
    // A failure is either reported or survived: never a link half made.
    if (!linked()) {
      EXPECT_NE(error, nullptr) << "failure at allocation " << n << " went unreported";
    }
    clearErrors(error);
    // Undone whether or not the link was made, so a half-finished attempt is taken back in the
    // same way as a full one.
    store("");
    // Moving the source to another FQN should withdraw its record under "Consumer.1", which is the
    // name noSinkRecord asks about.
    onSource("setSinkFQN", reinterpret_cast<VXWORD>("Other"));
    clearErrors(error);
    // Nothing is left in the registry, which still links as before.
    EXPECT_FALSE(linked()) << n;
    EXPECT_EQ(sinks(), 0) << "failure at allocation " << n << " left a link behind";
    EXPECT_TRUE(noSinkRecord()) << "failure at allocation " << n << " left a sink record behind";
    EXPECT_TRUE(linkAndUnlink()) << n;
    EXPECT_EQ(sinks(), 0) << n;
    EXPECT_TRUE(noSinkRecord()) << n;
    clearErrors(error);
    takeLog();
    // Comes after the checks, so the final pass, in which nothing failed, is checked as well.
    if (!failed) break;
    ++points;
  }
  // Without at least one forced failure the loop would have passed without testing anything.
  EXPECT_GT(points, 0);
}

// Both services share one Recorder and the one FQN "both", so the service name is all that
// separates the two registrations.
TEST_F(LinkTest, OneObjectOfferedUnderTwoServicesLinksUnderBoth) {
  ObjectRecord* producer = keep(vxNewObject(&error, "Producer", "Both"));
  ObjectRecord* linkedObject = keep(vxNewObject(&error, "Recorder", 7));
  vxSendMeth(&error, producer, "addService", "Images", producer, "both", linkedObject);
  vxSendMeth(&error, producer, "addService", "Pages", producer, "both", linkedObject);
  // A second source property on the same consumer; like the first, it belongs to the consumer once
  // added and is not passed to keep().
  ObjectRecord* pages =
      vxNewObject(&error, "SourceProperty", "PageLink", "Pages", consumer, "PageSource", 0, 0x26);
  ASSERT_EQ(vxSendMeth(&error, consumer, "addProperty", pages), 0);
  onSource("setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  vxSendMeth(&error, pages, "setSinkFQN", reinterpret_cast<VXWORD>("Consumer.1"));
  store("both");
  vxSendMeth(&error, pages, "storeData", reinterpret_cast<VXWORD>("both"));
  EXPECT_TRUE(linked());
  auto* pageLink = reinterpret_cast<ObjectRecord*>(
      vxSendMeth(nullptr, consumer, "findPropertyByName", "PageLink"));
  ASSERT_NE(pageLink, nullptr);
  EXPECT_EQ(vxSendMeth(nullptr, pageLink, "isLinked"), 1);
  // Both links reach the same Recorder, so each ping(1) gives 7 + 1 = 8. Making the second link
  // must not have replaced the first, which is why the first is pinged last.
  EXPECT_EQ(vxSendMeth(&error, pageLink, "ping", 1), 8);
  EXPECT_EQ(vxSendMeth(&error, link(), "ping", 1), 8);
  EXPECT_EQ(error, nullptr);
}
}  // namespace
}  // namespace vexo::test
