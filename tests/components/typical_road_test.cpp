// The typical road, end to end: components made by matchmaking from a
// "VEXO.INI", configured and activated by their containers, linked through
// the link registry, talking through the link and its notifications, their
// errors shown, their ends breaking the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include <vexo/classdef.h>
#include <vexo/components.h>
#include <vexo/errors.h>
#include <vexo/host.h>
#include <vexo/match.h>
#include <vexo/plr.h>
#include <vexo/properties.h>

#include "components/support.h"

namespace {
using vexo::test::actorLog;

ClassRecord* implProviderTM = nullptr;
ClassRecord* implConsumerTM = nullptr;

ObjectRecord* propertyOf(ObjectRecord* component, const char* name) {
  return reinterpret_cast<ObjectRecord*>(
      vxSendMeth(nullptr, component, "findPropertyByName", name));
}
}  // namespace

// ProviderTM: offers its "ImageData" property under its FQN.
VX_METHOD(ProviderTM, objInit, void) {
  vxSendParentMethNA(errorSlot, implProviderTM, object, "objInit", args);
  vexo::test::addOwned(errorSlot, object,
                       vxNewObject(errorSlot, "IntProp", 0, object, "ImageData", 1, 0x26));
  return 0;
}
VX_METHOD(ProviderTM, registerProperties, void) {
  VXWORD fqn = vxArg(args);
  vxSendParentMeth(errorSlot, implProviderTM, object, "registerProperties", fqn);
  return vxSendMeth(errorSlot, object, "addService", "ImageData", object, fqn,
                    propertyOf(object, "ImageData"));
}
VX_METHOD_TABLE(providerTMMethods, {"objInit", 0, 1}, {"registerProperties", 0, 1});
VX_REGISTER(ProviderTM) {
  return vx::registerClass(&implProviderTM, "ProviderTM", "TM", 0, &providerTMMethods, nullptr);
}

// ConsumerTM: chooses its image source in "ImageDataSource"; once linked it
// listens to the source's stores and tells its container by event 107 (and
// by event 108, which the container masks).
VX_METHOD(ConsumerTM, objInit, void) {
  vxSendParentMethNA(errorSlot, implConsumerTM, object, "objInit", args);
  vexo::test::addOwned(errorSlot, object,
                       vxNewObject(errorSlot, "SourceProperty", "ImageDataLink", "ImageData",
                                   object, "ImageDataSource", 2, 0x26));
  vexo::test::addOwned(errorSlot, object,
                       vxNewObject(errorSlot, "IntProp", 100, object, "Zoom", 3, 0x26));
  return 0;
}
VX_METHOD(ConsumerTM, storeProperty, void) {
  ArgList all = vxArgRest(args);
  auto* name = reinterpret_cast<const char*>(vxArg(args));
  actorLog().push_back(std::string("consumer store ") + (name ? name : "(null)"));
  return vxSendParentMethNA(errorSlot, implConsumerTM, object, "storeProperty", &all);
}
VX_METHOD(ConsumerTM, OnLinked, void) {
  actorLog().push_back("consumer linked");
  vxAddNotification(errorSlot, reinterpret_cast<ObjectRecord*>(vxArg(args)), "OnStore", object,
                    "OnImageDataChange", 0);
  return 0;
}
VX_METHOD(ConsumerTM, OnUnlinked, void) {
  actorLog().push_back("consumer unlinked");
  vxDeleteNotification(errorSlot, reinterpret_cast<ObjectRecord*>(vxArg(args)), "OnStore", object,
                       "OnImageDataChange");
  return 0;
}
VX_METHOD(ConsumerTM, OnImageDataChange, void) {
  vxArg(args);  // the notifier: the source's property
  vxArg(args);  // "OnStore"
  VXWORD stored = vxArg(args);
  VXWORD seen = vxSendMeth(errorSlot, propertyOf(object, "ImageDataLink"), "fetchData");
  vxSendMeth(errorSlot, object, "fireEvent", 107, stored, seen);
  vxSendMeth(errorSlot, object, "fireEvent", 108, stored, seen);
  return 0;
}
VX_METHOD_TABLE(consumerTMMethods, {"OnImageDataChange", 0, 0}, {"OnLinked", 0, 1},
                {"OnUnlinked", 0, 1}, {"objInit", 0, 1}, {"storeProperty", 0, 2});
VX_REGISTER(ConsumerTM) {
  return vx::registerClass(&implConsumerTM, "ConsumerTM", "TM", 0, &consumerTMMethods, nullptr);
}

namespace vexo::test {
namespace {

constexpr char kVexoIni[] =
    "[Protocols]\r\n"
    "total=2\r\n"
    "Protocol0=ImageSource\r\n"
    "Protocol1=ImageViewer\r\n"
    "[Protocol0]\r\n"
    "default=OCXPO\r\n"
    "total=1\r\n"
    "Personality0=OCXPO\r\n"
    "OCXPO=ProviderTM\r\n"
    "[Protocol1]\r\n"
    "default=VBXPO\r\n"
    "total=1\r\n"
    "Personality0=VBXPO\r\n"
    "VBXPO=ConsumerTM\r\n";

// The containers: control 1 holds the provider, control 2 the consumer.
int32_t container(VXWORD control, int32_t id, ArgList* args) {
  std::string line = "container " + std::to_string(control) + " event " + std::to_string(id);
  if (id == PM_EVENT_DISPLAY_NAME) {
    std::snprintf(reinterpret_cast<char*>(vxArg(args)), 80, "%s",
                  control == 1 ? "Scanner One" : "Viewer One");
    return 0;
  }
  if (id == 107 || id == 108) {
    VXWORD stored = vxArg(args);
    line += " " + std::to_string(stored) + " " + std::to_string(vxArg(args));
  }
  if (id == PM_EVENT_ERROR || id == PM_EVENT_ERROR_DONE) line += " " + std::to_string(vxArg(args));
  actorLog().push_back(line);
  return 0;
}

struct DialogSeen {
  std::string caption, code, description;
};

void readDialog(void* context, VxDialog* dialog) {
  auto* seen = static_cast<DialogSeen*>(context);
  seen->caption = vxDialogCaption(dialog);
  seen->code = vxDialogItemText(dialog, VX_ERRDLG_CODE);
  seen->description = vxDialogItemText(dialog, VX_ERRDLG_DESCRIPTION);
  vxDialogPress(dialog, 1);
}

class TypicalRoad : public ComponentsTest {
 protected:
  void SetUp() override {
    std::ofstream(dir.windows() + "/VEXO.INI", std::ios::binary) << kVexoIni;
    ComponentsTest::SetUp();
  }
  void send(ObjectRecord* pm, const char* method, VXWORD a = 0, VXWORD b = 0, VXWORD c = 0) {
    vxSendMeth(&error, pm, method, a, b, c);
  }
  // A personality module made by matchmaking and configured by its container.
  ObjectRecord* make(const char* protocol, VXWORD control, const char* fqn) {
    ObjectRecord* pm = MatchMake(&error, protocol, nullptr);
    if (!pm) return nullptr;
    send(pm, "storeControl", control);
    send(pm, "registerEventDispatch", reinterpret_cast<VXWORD>(&container));
    send(pm, "storeFQN", reinterpret_cast<VXWORD>(fqn));
    return pm;
  }
};

TEST_F(TypicalRoad, AContainerLinksAViewerToAnImageSource) {
  // Start-up imported the file and removed it.
  EXPECT_FALSE(std::ifstream(dir.windows() + "/VEXO.INI").good());

  // The provider gets a fresh LINKID as its FQN.
  const char* fresh = nullptr;
  ASSERT_EQ(PLRCreateLINKID(&fresh), PLR_OK);
  const std::string linkId = fresh;
  ObjectRecord* provider = make("ImageSource", 1, linkId.c_str());
  ASSERT_NE(provider, nullptr);
  EXPECT_STREQ(provider->cls->name, "OCXPO");
  ObjectRecord* providerTM =
      reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, provider, "activate"));
  ASSERT_NE(providerTM, nullptr);
  EXPECT_STREQ(providerTM->cls->name, "ProviderTM");

  // The viewer is configured before it exists: its choice of source and its
  // zoom wait in placeholders, and event 108 is masked.
  ObjectRecord* viewer = make("ImageViewer", 2, "Viewer.1");
  ASSERT_NE(viewer, nullptr);
  send(viewer, "storeProperty", reinterpret_cast<VXWORD>("ImageDataSource"),
       reinterpret_cast<VXWORD>(linkId.c_str()), UNIPROP_STRING);
  send(viewer, "storeProperty", reinterpret_cast<VXWORD>("Zoom"), 150, UNIPROP_INT);
  send(viewer, "setEventMaskState", 108, 1);
  takeLog();
  auto* viewerTM = reinterpret_cast<ObjectRecord*>(vxSendMeth(&error, viewer, "activate"));
  ASSERT_NE(viewerTM, nullptr);
  EXPECT_EQ(takeLog(),
            (Log{"consumer store ImageDataSource", "consumer linked", "consumer store Zoom"}));
  EXPECT_EQ(vxSendMeth(&error, viewer, "fetchProperty", "Zoom"), 150);
  ObjectRecord* link = propertyOf(viewerTM, "ImageDataLink");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(vxSendMeth(&error, link, "isLinked"), 1);
  ObjectRecord* source = propertyOf(viewerTM, "ImageDataSource");
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(&error, source, "getCurrentEnumString")),
               "Scanner One");
  EXPECT_EQ(error, nullptr);

  // The provider stores an image; the viewer hears of it through the link.
  send(provider, "storeProperty", reinterpret_cast<VXWORD>("ImageData"), 77, UNIPROP_INT);
  EXPECT_EQ(takeLog(), Log{"container 2 event 107 77 77"});

  // A failure of the viewer becomes its container's error events and dialog.
  send(viewer, "storeProperty", reinterpret_cast<VXWORD>("Brightness"), 1, UNIPROP_INT);
  ASSERT_NE(error, nullptr);
  takeLog();
  DialogSeen seen;
  vxHostSetDialogHandler(&readDialog, &seen);
  ObjectRecord* failure = error;
  error = nullptr;
  EXPECT_EQ(vxSendMeth(&error, viewer, "processError", &failure, 0), VX_MSG_PROPERTY_NOT_FOUND);
  vxHostSetDialogHandler(nullptr, nullptr);
  EXPECT_EQ(failure, nullptr);
  EXPECT_EQ(seen.caption, "VEXO ERROR");
  const std::string notFound = std::to_string(VX_MSG_PROPERTY_NOT_FOUND);
  EXPECT_EQ(seen.code, notFound);
  EXPECT_NE(seen.description.find("Brightness"), std::string::npos);
  EXPECT_EQ(takeLog(), (Log{"container 2 event 1 " + notFound, "container 2 event 2 " + notFound}));

  // The provider goes: its services leave, the link breaks.
  vxDelObject(&error, provider);
  EXPECT_EQ(takeLog(), Log{"consumer unlinked"});
  EXPECT_EQ(vxSendMeth(&error, link, "isLinked"), 0);
  ObjectRecord* gone = nullptr;
  EXPECT_EQ(PLRGetObjectFromLINKID("ImageData", linkId.c_str(), &gone), PLR_NO_PROVIDERS);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(&error, source, "getCurrentEnumString")),
               "<None>");
  vxDelObject(&error, viewer);
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
}

// Whether the error or one stacked under it says memory ran out (the
// kernel's own code for instance data counts).
bool holdsOutOfMemory(ObjectRecord* error) {
  for (; error; error = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, error, "getNextESObj")))
    if (codeOf(error) == VX_MSG_OUT_OF_MEMORY ||
        codeOf(error) == VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED)
      return true;
  return false;
}

// The error dialog, pressed at once, as a line of the log.
void logDialog(void*, VxDialog* dialog) {
  actorLog().push_back(std::string("dialog ") + vxDialogItemText(dialog, VX_ERRDLG_CODE));
  vxDialogPress(dialog, 1);
}

// Where an armed allocation failed, and whether the road heard of it.
struct Outcome {
  const char* step = nullptr;  // null while no allocation has failed
  bool reported = false;
};

// Every allocation of a shorter road fails in turn: the road goes on as far
// as it can; when the failure changed what the road saw, it reached an error
// slot, the container, a box or a null result; and nothing is left behind:
// the same road runs clean right after (and the sanitizers see no leak).
TEST_F(TypicalRoad, OutOfMemoryAnywhereOnTheRoadLeavesNothingBehind) {
  const std::string outOfMemory = std::to_string(VX_MSG_OUT_OF_MEMORY);
  auto road = [&](Outcome* outcome) {
    *outcome = Outcome{};
    // Activation and a PM's placeholder lookup drop what their caller's slot
    // holds: each step's errors are looked at, and cleared, before the next.
    auto step = [&](const char* name, auto&& run) {
      bool armed = vxAllocFailurePending();
      bool answered = run();
      if (armed && !vxAllocFailurePending()) outcome->step = name;
      outcome->reported = outcome->reported || answered || holdsOutOfMemory(error);
      clearErrors(error);
    };
    ObjectRecord* provider = nullptr;
    ObjectRecord* viewer = nullptr;
    // A personality that cannot be made answers null.
    step("make the provider", [&] {
      provider = make("ImageSource", 1, "Provider.1");
      return !provider;
    });
    step("make the viewer", [&] {
      viewer = make("ImageViewer", 2, "Viewer.1");
      return !viewer;
    });
    step("choose the viewer's source", [&] {
      if (viewer)
        send(viewer, "storeProperty", reinterpret_cast<VXWORD>("ImageDataSource"),
             reinterpret_cast<VXWORD>("Provider.1"), UNIPROP_STRING);
      return false;
    });
    step("activate", [&] {
      if (provider) vxSendMeth(&error, provider, "activate");
      if (viewer) vxSendMeth(&error, viewer, "activate");
      return false;
    });
    step("store the image", [&] {
      if (provider)
        send(provider, "storeProperty", reinterpret_cast<VXWORD>("ImageData"), 5, UNIPROP_INT);
      return false;
    });
    step("report an error", [&] {
      if (!viewer) return false;
      send(viewer, "storeProperty", reinterpret_cast<VXWORD>("Missing"), 1, UNIPROP_INT);
      ObjectRecord* failure = error;
      error = nullptr;
      bool held = holdsOutOfMemory(failure);
      vxSendMeth(&error, viewer, "processError", &failure, 0);
      clearErrors(failure);
      return held;
    });
    // The kernel's boxes for an error it has no memory to make.
    outcome->reported = outcome->reported || boxes.contains(outOfMemory) ||
                        boxes.contains("Unable to allocate memory for error.") ||
                        boxes.contains("VEXO cannot recover.");
    for (const std::string& line : actorLog())
      outcome->reported = outcome->reported || line.ends_with(" event 1 " + outOfMemory);
    boxes.boxes.clear();
    vxDelObject(nullptr, provider);
    vxDelObject(nullptr, viewer);
    clearErrors(error);
  };
  // Failures the road is not told of, by step or by a line the road saw.
  const std::set<std::string> silent = {
      "activate",  // activation reports no errors of its own
      "dialog ",   // a dialog item without memory for its text shows empty
  };
  vxHostSetDialogHandler(&logDialog, nullptr);
  Outcome outcome;
  road(&outcome);
  const std::string notFound = std::to_string(VX_MSG_PROPERTY_NOT_FOUND);
  const Log clean = {"consumer store ImageDataSource",
                     "consumer linked",
                     "container 2 event 107 5 5",
                     "container 2 event 108 5 5",
                     "consumer store Missing",
                     "container 2 event 1 " + notFound,
                     "dialog " + notFound,
                     "container 2 event 2 " + notFound,
                     "consumer unlinked"};
  ASSERT_EQ(takeLog(), clean);
  uint64_t n = 1;
  for (;; ++n) {
    vxAllocFailNth(n);
    road(&outcome);
    vxAllocFailNth(0);
    Log seen = takeLog();
    bool excused =
        outcome.step &&
        (silent.contains(outcome.step) ||
         std::ranges::any_of(seen, [&](const std::string& line) { return silent.contains(line); }));
    if (outcome.step && seen != clean && !excused) {
      EXPECT_TRUE(outcome.reported) << "allocation " << n << " failed unreported in "
                                    << outcome.step << ": " << ::testing::PrintToString(seen);
    }
    // Nothing is left behind: the same road runs clean again.
    Outcome unused;
    road(&unused);
    EXPECT_EQ(takeLog(), clean) << "after a failure at allocation " << n;
    if (!outcome.step) break;
  }
  vxHostSetDialogHandler(nullptr, nullptr);
  EXPECT_GT(n, 100u);  // the road did reach its allocations
}

}  // namespace
}  // namespace vexo::test
