// Technology and personality modules: placeholders before activation, the
// replay into the TM, FQNs and services, events, errors, painting.
#include <gtest/gtest.h>

#include <string>

#include <vexo/classdef.h>
#include <vexo/components.h>
#include <vexo/errors.h>
#include <vexo/plr.h>
#include <vexo/properties.h>
#include <vexo/surface.h>

#include "components/support.h"

namespace {
using vexo::test::actorLog;

ClassRecord* implTestTM = nullptr;

// Null words become "(null)", since a std::string can't be built from a null pointer; log lines
// and comparisons can then take a missing text as well.
std::string text(VXWORD word) {
  auto* p = reinterpret_cast<const char*>(word);
  return p ? p : "(null)";
}
}  // namespace

// TestTM: a TM with the properties Zoom and Caption that logs the stores,
// windows and paints it receives.
VX_METHOD(TestTM, objInit, void) {
  vxSendParentMethNA(errorSlot, implTestTM, object, "objInit", args);
  vexo::test::addOwned(errorSlot, object,
                       vxNewObject(errorSlot, "IntProp", 100, object, "Zoom", 1, 0x26));
  vexo::test::addOwned(errorSlot, object,
                       vxNewObject(errorSlot, "StrProp", "", object, "Caption", 2, 0x26));
  return 0;
}
VX_METHOD(TestTM, storeProperty, void) {
  // Taken before the name is read, because each vxArg moves args on by one word. The parent must
  // get the list from the name onward, not from the value.
  ArgList all = vxArgRest(args);
  std::string name = text(vxArg(args));
  // Logged before the parent decides, so a store that the TM refuses shows up in the log too.
  actorLog().push_back("tm store " + name);
  return vxSendParentMethNA(errorSlot, implTestTM, object, "storeProperty", &all);
}
VX_METHOD(TestTM, setHWND, void) {
  actorLog().push_back("tm setHWND " + std::to_string(vxArg(args)));
  return 0;
}
VX_METHOD(TestTM, paint, void) {
  actorLog().push_back("tm paint " + std::to_string(vxArg(args)));
  return 0;
}
VX_METHOD(TestTM, setPropertyDefaults, void) {
  actorLog().push_back("tm setPropertyDefaults");
  return 1;
}
VX_METHOD_TABLE(testTMMethods, {"objInit", 0, 1}, {"paint", 0, 3}, {"setHWND", 0, 1},
                {"setPropertyDefaults", 0, 0}, {"storeProperty", 0, 2});
VX_REGISTER(TestTM) {
  return vx::registerClass(&implTestTM, "TestTM", "TM", 0, &testTMMethods, nullptr);
}

namespace vexo::test {
namespace {

// The container's side: its event procedure logs each event and answers
// event 1 with `cancelAnswer` and event 3 with the display name.
int16_t cancelAnswer = 0;
// The words are taken one to a statement: vxArg reads the list in order, and C++ doesn't fix the
// order in which the operands of a + are evaluated. The answer 7 lets the tests recognise a reply
// that came from here.
int32_t dispatch(VXWORD control, int32_t id, ArgList* args) {
  std::string line = "event " + std::to_string(id) + " control " + std::to_string(control);
  if (id == PM_EVENT_ERROR || id == PM_EVENT_ERROR_DONE) {
    VXWORD code = vxArg(args);
    std::string description = text(vxArg(args));
    auto status = static_cast<int32_t>(vxArg(args));
    std::string source = text(vxArg(args));
    std::string helpFile = text(vxArg(args));
    VXWORD context = vxArg(args);
    line += " " + std::to_string(code) + " " + std::to_string(status) + " " + source + " " +
            helpFile + " " + std::to_string(context) + " [" + description + "]";
    // For the first error event the last word is the address of a 16-bit cancel answer, and
    // writing through it is how the container replies. The list of the done event is not read that
    // far.
    if (id == PM_EVENT_ERROR) *reinterpret_cast<int16_t*>(vxArg(args)) = cancelAnswer;
  } else if (id == PM_EVENT_DISPLAY_NAME) {
    std::snprintf(reinterpret_cast<char*>(vxArg(args)), 80, "Viewer One");
  } else {
    line += " " + std::to_string(vxArg(args));
  }
  actorLog().push_back(line);
  return 7;
}

class PMTest : public ComponentsTest {
 protected:
  // The base set-up runs first. pm then becomes the first object the test keeps, and the deletion
  // test at the end relies on finding it at the front of the owned list.
  void SetUp() override {
    ComponentsTest::SetUp();
    cancelAnswer = 0;
    pm = vxNewObject(&error, "OCXPO");
    ASSERT_NE(pm, nullptr);
    keep(pm);
    vxSendMeth(&error, pm, "setTMName", "TestTM");
  }
  void connect() {
    vxSendMeth(&error, pm, "storeControl", 42);
    vxSendMeth(&error, pm, "registerEventDispatch", &dispatch);
  }
  ObjectRecord* activate() {
    return reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, pm, "activate"));
  }
  VXWORD send(const char* method, VXWORD a = 0, VXWORD b = 0, VXWORD c = 0) {
    return vxSendMeth(&error, pm, method, a, b, c);
  }
  VXWORD word(const char* s) { return reinterpret_cast<VXWORD>(s); }
  // The registry's answer code is dropped; found stays null when nobody provides the service under
  // that name.
  ObjectRecord* providerOf(const char* service, const char* fqn) {
    ObjectRecord* found = nullptr;
    PLRGetObjectFromLINKID(service, fqn, &found);
    return found;
  }

  ObjectRecord* pm = nullptr;
};

TEST_F(PMTest, PlaceholdersHoldValuesUntilTheTMTakesThemOnce) {
  EXPECT_EQ(send("fetchProperty", word("Zoom")), 0);
  EXPECT_EQ(send("fetchProperty", word("Zoom")), 0);  // created nothing
  send("storeProperty", word("Zoom"), 150, UNIPROP_INT);
  send("storeProperty", word("Caption"), word("first"), UNIPROP_STRING);
  // Overwrites 150 instead of adding a second entry, so the replay has one store for Zoom, in its
  // original first place.
  send("storeProperty", word("zoom"), 175, UNIPROP_INT);  // the same placeholder
  send("storeProperty", word("Unknown"), 1, UNIPROP_INT);
  EXPECT_EQ(send("fetchProperty", word("ZOOM")), 175);
  EXPECT_EQ(text(send("fetchProperty", word("Caption"))), "first");
  EXPECT_EQ(error, nullptr);
  takeLog();

  ObjectRecord* tm = activate();
  ASSERT_NE(tm, nullptr);
  EXPECT_STREQ(tm->cls->name, "TestTM");
  EXPECT_EQ(reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, tm, "getPM")), pm);
  // Defaults come before the replayed stores, so they can't overwrite the values that were held
  // for the TM. The three stores follow in the order in which the names were first used.
  EXPECT_EQ(takeLog(), (Log{"tm setPropertyDefaults", "tm store Zoom", "tm store Caption",
                            "tm store Unknown"}));
  EXPECT_EQ(error, nullptr);  // the TM's refusal of Unknown is not reported
  EXPECT_EQ(send("fetchProperty", word("Zoom")), 175);
  EXPECT_EQ(text(send("fetchProperty", word("caption"))), "first");
  EXPECT_EQ(activate(), tm);  // once only
  EXPECT_EQ(takeLog(), Log{});

  // Active: requests go to the TM.
  send("storeProperty", word("Zoom"), 200, UNIPROP_INT);
  EXPECT_EQ(send("fetchProperty", word("Zoom")), 200);
  EXPECT_STREQ(reinterpret_cast<ObjectRecord*>(send("findPropertyByName", word("Zoom")))->cls->name,
               "IntProp");
  EXPECT_EQ(send("fireMethod", word("getRunMode")), 1);
}

TEST_F(PMTest, FindingANameWithoutATMMakesItsPlaceholder) {
  // Unlike fetchProperty, which answers 0 and makes nothing, findPropertyByName answers an object
  // and so makes a UniProp. The second search, in another case, gives the same one.
  auto* held = reinterpret_cast<ObjectRecord*>(send("findPropertyByName", word("Zoom")));
  ASSERT_NE(held, nullptr);
  EXPECT_STREQ(held->cls->name, "UniProp");
  EXPECT_EQ(send("findPropertyByName", word("zoom")), reinterpret_cast<VXWORD>(held));
  EXPECT_EQ(send("fireMethod", word("getRunMode")), 0);
  EXPECT_EQ(error, nullptr);
}

// A placeholder's lookup misses quietly and keeps what the caller's slot held.
TEST_F(PMTest, PlaceholderLookupsKeepTheCallersError) {
  ObjectRecord* pending = vxMakeError(VX_MSG_INVALID_INPUT);
  ASSERT_NE(pending, nullptr);
  error = pending;
  send("storeProperty", word("Zoom"), 150, UNIPROP_INT);
  EXPECT_EQ(send("fetchProperty", word("Zoom")), 150);
  EXPECT_EQ(send("fetchProperty", word("Missing")), 0);
  send("findPropertyByName", word("Zoom"));
  // Compared as pointers: the quiet misses must neither replace the caller's error nor put another
  // in front of it.
  EXPECT_EQ(error, pending);
}

TEST_F(PMTest, TheFirstFQNRegistersServicesAndLaterOnesMoveThem) {
  vxSendMeth(&error, pm, "addService", "Pages", pm, "Viewer.1", pm);  // a service of its own
  EXPECT_EQ(send("storeFQN", word("")), 0);
  EXPECT_EQ(send("storeFQN", word("Viewer.1")), 1);
  EXPECT_EQ(text(send("fetchFQN")), "Viewer.1");
  // The TM provides WidgetConnection, so without a TM there is nobody to register. activate makes
  // up for it below, under the name already stored.
  EXPECT_EQ(providerOf("WidgetConnection", "Viewer.1"), nullptr);

  ObjectRecord* tm = activate();
  EXPECT_EQ(providerOf("WidgetConnection", "viewer.1"), tm);
  EXPECT_EQ(text(vxSendMeth(nullptr, tm, "fetchFQN")), "Viewer.1");

  // One call moves the services of both modules: WidgetConnection with the TM and Pages with the
  // PM.
  EXPECT_EQ(send("storeFQN", word("Viewer.2")), 1);
  EXPECT_EQ(providerOf("WidgetConnection", "Viewer.2"), tm);
  EXPECT_EQ(providerOf("Pages", "Viewer.2"), pm);
  EXPECT_EQ(providerOf("WidgetConnection", "Viewer.1"), nullptr);
  EXPECT_EQ(error, nullptr);
}

TEST_F(PMTest, ANameThatCannotBeCopiedIsReportedAndTheOldOneStays) {
  vxSendMeth(&error, pm, "addService", "Pages", pm, "Viewer.1", pm);
  EXPECT_EQ(send("storeFQN", word("Viewer.1")), 1);
  // Fails the very next allocation, the copy of the name. The storeFQN above has already found the
  // method, so the send itself doesn't use up the failure.
  vxAllocFailNth(1);
  EXPECT_EQ(send("storeFQN", word("Viewer.2")), 0);
  vxAllocFailNth(0);
  EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
  EXPECT_EQ(text(send("fetchFQN")), "Viewer.1");
  EXPECT_EQ(providerOf("Pages", "Viewer.1"), pm);
  EXPECT_EQ(providerOf("Pages", "Viewer.2"), nullptr);

  vxAllocFailNth(1);
  send("setTMName", word("NoSuchEngine"));
  vxAllocFailNth(0);
  EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
  EXPECT_NE(activate(), nullptr);  // still the TestTM
}

TEST_F(PMTest, AFirstFQNThatCannotBeCopiedIsReportedAndTheNextOneIsTheFirst) {
  ObjectRecord* tm = activate();
  send("storeFQN", word(""));  // the send has found its method
  vxAllocFailNth(1);
  EXPECT_EQ(send("storeFQN", word("Viewer.1")), 0);
  vxAllocFailNth(0);
  EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
  // The failed store leaves no name behind, so the next one still counts as the first and
  // registers the service, instead of moving a registration that was never made.
  EXPECT_EQ(send("fetchFQN"), 0);
  EXPECT_EQ(providerOf("WidgetConnection", "Viewer.1"), nullptr);
  EXPECT_EQ(send("storeFQN", word("Viewer.1")), 1);
  EXPECT_EQ(providerOf("WidgetConnection", "Viewer.1"), tm);
}

// Each allocation of a store fails in turn: the value is held, or the store
// reports the memory it lacked.
TEST_F(PMTest, APlaceholderThatCannotBeMadeIsReported) {
  send("storeProperty", word("Zoom"), 150, UNIPROP_INT);  // the sends have found their methods
  send("fetchProperty", word("Zoom"));
  for (uint64_t n = 1;; ++n) {
    // A new name for each round, so that a placeholder left from an earlier one can't pass for
    // this round's.
    const std::string name = "Value" + std::to_string(n);
    vxAllocFailNth(n);
    send("storeProperty", word(name.c_str()), 7, UNIPROP_INT);
    bool failed = !vxAllocFailurePending();
    vxAllocFailNth(0);
    if (!failed) break;
    bool reported = false;
    for (ObjectRecord* e = error; e;
         e = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, e, "getNextESObj")))
      reported = reported || codeOf(e) == VX_MSG_OUT_OF_MEMORY ||
                 codeOf(e) == VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED;
    clearErrors(error);
    EXPECT_TRUE(reported || send("fetchProperty", word(name.c_str())) == 7)
        << "at allocation " << n;
    clearErrors(error);
  }
}

TEST_F(PMTest, ActivationReplaysTheConfigurationIntoTheTM) {
  send("setRunMode", 3);
  EXPECT_EQ(send("getRunMode"), 3);
  send("setHWND", 0x5000);
  takeLog();
  ObjectRecord* tm = activate();
  EXPECT_EQ(vxSendMeth(nullptr, tm, "getRunMode"), 3);
  // 0x5000 is 20480 in the log. The PM kept the window handle it was given earlier and passes it
  // on after the defaults.
  EXPECT_EQ(takeLog(), (Log{"tm setPropertyDefaults", "tm setHWND 20480"}));
  send("setRunMode", 4);
  EXPECT_EQ(send("getRunMode"), 4);
  EXPECT_EQ(vxSendMeth(nullptr, tm, "getRunMode"), 4);
}

TEST_F(PMTest, AMissingTechnologyLeavesThePMInactive) {
  send("setTMName", word("NoSuchEngine"));
  EXPECT_EQ(activate(), nullptr);
  EXPECT_EQ(send("getTM"), 0);
  EXPECT_TRUE(boxes.contains("NoSuchEngine"));
  send("setTMName", word(""));
  EXPECT_EQ(activate(), nullptr);
  // A failed activation isn't final: once the errors are cleared and a known name is set, the same
  // PM activates.
  clearErrors(error);
  send("setTMName", word("TestTM"));
  EXPECT_NE(activate(), nullptr);
}

TEST_F(PMTest, EventsReachTheContainerUnlessMasked) {
  // The control is checked before the dispatch procedure, so storing the control moves the failure
  // on to the second error.
  EXPECT_EQ(send("fireEvent", 5, 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_CONTROL_HANDLE_NOT_INITIALIZED);
  send("storeControl", 42);
  EXPECT_EQ(send("fireEvent", 5, 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_EVENT_DISPATCH_NOT_INITIALIZED);
  connect();
  EXPECT_EQ(send("fireEvent", 5, 9), 7);
  // Masking is a state, not a count: set twice here, event 5 is free again after one reset, and
  // event 6 stays masked.
  send("setEventMaskState", 5, 1);
  send("setEventMaskState", 5, 1);
  send("setEventMaskState", 6, 1);
  EXPECT_EQ(send("getEventMaskState", 5), 1);
  EXPECT_EQ(send("fireEvent", 5, 9), 0);
  send("setEventMaskState", 5, 0);
  send("setEventMaskState", 8, 0);  // not masked: nothing
  EXPECT_EQ(send("getEventMaskState", 5), 0);
  EXPECT_EQ(send("getEventMaskState", 6), 1);

  // A TM's events go through its PM.
  ObjectRecord* tm = activate();
  EXPECT_EQ(vxSendMeth(&error, tm, "fireEvent", 11, 3), 7);
  EXPECT_EQ(text(vxSendMeth(&error, tm, "getDisplayName")), "Viewer One");
  // The masked send of event 5 has left no line. getDisplayName turns into event 3, whose buffer
  // the container fills.
  EXPECT_EQ(takeLog(), (Log{"event 5 control 42 9", "tm setPropertyDefaults",
                            "event 11 control 42 3", "event 3 control 42"}));
  EXPECT_EQ(error, nullptr);
}

TEST_F(PMTest, ProcessErrorReportsByEventsAndTheDialog) {
  connect();
  int dialogs = 0;
  vxHostSetDialogHandler([](void* context, VxDialog*) { ++*static_cast<int*>(context); }, &dialogs);
  // done decides two things at once: the second event, and the result, which is the error's code
  // when done and 0 when not. In the rows without flags, answer 0 gives the dialog and done, 1 the
  // dialog alone, and -1 done without the dialog.
  const struct {
    int16_t answer;
    VXWORD flags;
    bool dialog;
    bool done;
  } cases[] = {
      {0, 0, true, true},
      {1, 0, true, false},
      {-1, 0, false, true},
      {0, PM_NO_DIALOG | PM_NO_ERROR_EVENT, false, true},
      {0, PM_NO_DONE_EVENT, true, false},
  };
  for (const auto& c : cases) {
    cancelAnswer = c.answer;
    dialogs = 0;
    ObjectRecord* raised = vxMakeError(VX_MSG_INVALID_NUMERIC_PARAMETER, "Count", 7);
    // Gets the address of the error pointer, because processError takes the error over and sets
    // the caller's pointer to null unless PM_KEEP_ERROR is given.
    VXWORD result = send("processError", reinterpret_cast<VXWORD>(&raised), c.flags);
    EXPECT_EQ(raised, nullptr);
    EXPECT_EQ(result, c.done ? VX_MSG_INVALID_NUMERIC_PARAMETER : 0) << c.answer;
    EXPECT_EQ(dialogs, c.dialog ? 1 : 0) << c.answer;
    Log log = takeLog();
    // The status is the code combined with 0x80040000 and read as a signed 32-bit number, so it is
    // logged as a negative one.
    const std::string details =
        " " + std::to_string(VX_MSG_INVALID_NUMERIC_PARAMETER) + " " +
        std::to_string(static_cast<int32_t>(VX_MSG_INVALID_NUMERIC_PARAMETER | 0x80040000u)) +
        " vxMakeError VEXOERR.HLP 4054 [Invalid numerical input; "
        "Parameter Count = 7]";
    Log expected;
    if (!(c.flags & PM_NO_ERROR_EVENT)) expected.push_back("event 1 control 42" + details);
    if (c.done) expected.push_back("event 2 control 42" + details);
    EXPECT_EQ(log, expected) << c.answer;
  }
  ObjectRecord* kept = vxMakeError(VX_MSG_INVALID_INPUT);
  EXPECT_EQ(send("processError", reinterpret_cast<VXWORD>(&kept), PM_KEEP_ERROR | PM_NO_DIALOG),
            VX_MSG_INVALID_INPUT);
  EXPECT_NE(kept, nullptr);
  // With PM_KEEP_ERROR the error stays the caller's to delete.
  vxDelObject(nullptr, kept);
  EXPECT_EQ(send("processError", 0, 0), 0);
  // Cleared before the test ends, because the handler writes to a local counter.
  vxHostSetDialogHandler(nullptr, nullptr);
  EXPECT_EQ(error, nullptr);
}

TEST_F(PMTest, AnErrorWithoutMemoryForItsDialogIsReported) {
  int dialogs = 0;
  vxHostSetDialogHandler([](void* context, VxDialog*) { ++*static_cast<int*>(context); }, &dialogs);
  // displayError gets the error itself, not its address, and leaves it with the caller, so one
  // object serves both calls and is deleted at the end. The first call accounts for the one dialog
  // counted below.
  ObjectRecord* shown = vxMakeError(VX_MSG_INVALID_INPUT);
  EXPECT_EQ(send("displayError", reinterpret_cast<VXWORD>(shown)), 1);
  vxAllocFailNth(1);
  EXPECT_EQ(send("displayError", reinterpret_cast<VXWORD>(shown)), 0);
  vxAllocFailNth(0);
  vxHostSetDialogHandler(nullptr, nullptr);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(takeError(), VX_MSG_OUT_OF_MEMORY);
  EXPECT_EQ(send("displayError", 0), 0);  // no error, nothing to report
  EXPECT_EQ(error, nullptr);
  vxDelObject(nullptr, shown);
}

TEST_F(PMTest, PaintingWithoutATMFillsTheBackColor) {
  void* window = vxHostCreateWindow(4, 2);
  void* dc = vxHostGetDC(window);
  // Each is left, top, right, bottom, and together they cover the 4 by 2 window. Pixel (3,1) lies
  // in the right half and (1,1) in the left.
  int32_t left[4] = {0, 0, 2, 2}, right[4] = {2, 0, 4, 2};
  send("storeProperty", word("BackColor"), 0x000000FF, UNIPROP_INT);  // red, as 0x00BBGGRR
  send("paint", 0, reinterpret_cast<VXWORD>(dc), reinterpret_cast<VXWORD>(right));
  // Red is the low byte of the property but the third byte of the pixel, so 0x000000FF comes out
  // as 0x00FF0000.
  EXPECT_EQ(vxHostWindowPixel(window, 3, 1), 0x00FF0000u);
  EXPECT_EQ(vxHostWindowPixel(window, 1, 1), 0x00FFFFFFu);
  send("storeProperty", word("BackColor"), 0x00000000, UNIPROP_INT);
  send("paint", 0, reinterpret_cast<VXWORD>(dc), reinterpret_cast<VXWORD>(right));
  // A BackColor of 0 paints white, not black: the pixel that was red is white again.
  EXPECT_EQ(vxHostWindowPixel(window, 3, 1), 0x00FFFFFFu);

  activate();
  takeLog();
  send("paint", 1, reinterpret_cast<VXWORD>(dc), reinterpret_cast<VXWORD>(left));
  EXPECT_EQ(takeLog(), Log{"tm paint 1"});
  vxHostReleaseDC(window, dc);
  vxHostDestroyWindow(window);
  EXPECT_EQ(error, nullptr);
}

TEST_F(PMTest, PushAndPopOutOfBalanceAnswerTheirCodes) {
  EXPECT_EQ(send("popLink", word("Viewer.1"), word("Images")), PLR_POP_NO_SINK);
  EXPECT_EQ(send("pushLink", word("Viewer.1"), word("Images"), word("X")), PLR_PUSH_NO_SINK);
  ObjectRecord* sink = keep(newSink("sink"));
  PLRRegisterSink(sink, "Viewer.1", "Images", "A");
  EXPECT_EQ(send("pushLink", word("Viewer.1"), word("Images"), word("B")), PLR_OK);
  // One push allows one pop. The next pop finds only what the sink was registered with, which was
  // never pushed and can't be popped.
  EXPECT_EQ(send("popLink", word("Viewer.1"), word("Images")), PLR_OK);
  EXPECT_EQ(send("popLink", word("Viewer.1"), word("Images")), PLR_NOTHING_TO_POP);
  EXPECT_EQ(send("pushLink", 0, word("Images"), word("B")), PLR_BAD_ARGUMENT);
  PLRUnregisterSink(sink, "Viewer.1", "Images");
}

TEST_F(PMTest, TheControlBaseClassesArePersonalities) {
  for (const char* name : {"OCXPO", "VBXPO"}) {
    ObjectRecord* module = vxNewObject(&error, name);
    ASSERT_NE(module, nullptr) << name;
    vxSendMeth(&error, module, "setTMName", "TestTM");
    EXPECT_NE(vxSendMeth(&error, module, "activate"), 0) << name;
    EXPECT_EQ(vxSendMeth(&error, module, "isA", "PM"), -1) << name;
    vxDelObject(&error, module);
  }
  EXPECT_EQ(error, nullptr);
}

TEST_F(PMTest, DeletingThePMDeletesItsTM) {
  send("storeFQN", word("Viewer.1"));
  ObjectRecord* tm = activate();
  takeLog();
  watchTermination(tm, [] { return std::string("tm"); });
  // pm was the first object kept, in SetUp. It must leave the list before it is deleted here, or
  // the fixture would still hold a deleted object.
  owned.erase(owned.begin());
  vxDelObject(&error, pm);
  EXPECT_EQ(takeLog(), Log{"OnTerm tm"});
  EXPECT_EQ(providerOf("WidgetConnection", "Viewer.1"), nullptr);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
