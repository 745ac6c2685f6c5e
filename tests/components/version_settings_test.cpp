// Baron's version check per component class, decided by the version control
// settings in the registry store. The test writes the settings with the
// platform's own registry functions, so it is a program of its own: it links
// the platform beside the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/components.h>

#include "platform/registry.h"
#include "support/kernel_fixture.h"

namespace {
std::vector<std::string>& versionChecks() {
  static std::vector<std::string> checks;
  return checks;
}
ClassRecord* implChecked = nullptr;
} // namespace

// Checked: a component whose checkVersionAPI records its arguments.
VX_METHOD(Checked, checkVersionAPI, void) {
  VXWORD firstUse = vxArg(args);
  VXWORD level = vxArg(args);
  versionChecks().push_back(std::string(object->cls->name) + " " + std::to_string(firstUse) + " " +
                            std::to_string(level));
  return 0;
}
VX_METHOD_TABLE(checkedMethods, {"checkVersionAPI", 0, 2});
VX_REGISTER(Checked) {
  return vx::registerClass(&implChecked, "Checked", "Baron", 0, &checkedMethods, nullptr);
}
VX_REGISTER(CheckedChild) {
  static ClassRecord* impl = nullptr;
  return vx::registerClass(&impl, "CheckedChild", "Checked", 0, nullptr, nullptr);
}
VX_REGISTER(Unchecked) {
  static ClassRecord* impl = nullptr;
  return vx::registerClass(&impl, "Unchecked", "Checked", 0, nullptr, nullptr);
}

namespace vexo::test {
namespace {

class VersionSettings : public KernelTest {
 protected:
  void TearDown() override {
    for (ObjectRecord* object : objects) vxDelObject(nullptr, object);
    KernelTest::TearDown();
  }
  void setting(const char* name, const char* value) {
    std::string key = std::string("VEXO\\VersionControl\\") + name;
    ASSERT_EQ(platform::RegSetValueA(platform::HKEY_CLASSES_ROOT, key.c_str(), platform::REG_SZ,
                                     value, 0),
              platform::ERROR_SUCCESS);
  }
  ObjectRecord* make(const char* className) {
    objects.push_back(vxNewObject(&error, className));
    return objects.back();
  }
  std::vector<ObjectRecord*> objects;
};

TEST_F(VersionSettings, TheCheckRunsForTheFirstObjectOfEachClass) {
  setting("VersionChecking\\OnFirstUse", "3");
  setting("VersionChecking\\OnStartUp", "1");
  make("Checked");
  make("Checked");
  setting("VersionChecking\\OnFirstUse", "0");
  make("CheckedChild");
  setting("VersionChecking\\OnStartUp", "0");
  ObjectRecord* unchecked = make("Unchecked");
  EXPECT_EQ(versionChecks(), (std::vector<std::string>{"Checked 1 3", "CheckedChild 0 1"}));
  // The class is marked even when no check ran.
  EXPECT_TRUE(unchecked->cls->flags & CLASS_VERSION_CHECKED);
  EXPECT_EQ(error, nullptr);
}

TEST_F(VersionSettings, ProcessErrorChecksAfterAnErrorWhenAsked) {
  setting("VersionChecking\\OnError", "2");
  ObjectRecord* pm = make("PM");
  ObjectRecord* raised = vxMakeError(3443);
  vxSendMeth(&error, pm, "processError", &raised, PM_NO_DIALOG | PM_NO_ERROR_EVENT | PM_NO_DONE_EVENT);
  EXPECT_EQ(raised, nullptr);
  EXPECT_EQ(error, nullptr); // the check's -99 (no module) is not reported
}

} // namespace
} // namespace vexo::test
