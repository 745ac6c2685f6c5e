// Baron's version check per component class, decided by the version control
// settings that start-up imports from "VEXO.INI".
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <vexo/classdef.h>
#include <vexo/components.h>

#include "support/kernel_fixture.h"

namespace {
std::vector<std::string>& versionChecks() {
  static std::vector<std::string> checks;
  return checks;
}
ClassRecord* implChecked = nullptr;
}  // namespace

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
  // A new start of the kernel with these [VersionChecking] settings.
  void restartWith(const std::string& settings) {
    for (ObjectRecord* object : objects) vxDelObject(nullptr, object);
    objects.clear();
    clearErrors(error);
    vxTerminate();
    std::ofstream(dir.windows() + "/VEXO.INI") << "[VersionChecking]\n" << settings;
    vxInitialize();
  }
  ObjectRecord* make(const char* className) {
    objects.push_back(vxNewObject(&error, className));
    return objects.back();
  }
  std::vector<ObjectRecord*> objects;
};

TEST_F(VersionSettings, TheCheckRunsForTheFirstObjectOfEachClass) {
  restartWith("OnFirstUse=3\nOnStartUp=1\n");
  make("Checked");
  make("Checked");
  make("CheckedChild");
  restartWith("OnFirstUse=0\nOnStartUp=1\n");
  make("CheckedChild");
  restartWith("OnStartUp=0\n");
  ObjectRecord* unchecked = make("Unchecked");
  EXPECT_EQ(versionChecks(),
            (std::vector<std::string>{"Checked 1 3", "CheckedChild 1 3", "CheckedChild 0 1"}));
  // The class is marked even when no check ran.
  EXPECT_TRUE(unchecked->cls->flags & CLASS_VERSION_CHECKED);
  EXPECT_EQ(error, nullptr);
}

TEST_F(VersionSettings, ProcessErrorChecksAfterAnErrorWhenAsked) {
  restartWith("OnError=2\n");
  ObjectRecord* pm = make("PM");
  ObjectRecord* raised = vxMakeError(VX_MSG_INVALID_INPUT);
  vxSendMeth(&error, pm, "processError", &raised,
             PM_NO_DIALOG | PM_NO_ERROR_EVENT | PM_NO_DONE_EVENT);
  EXPECT_EQ(raised, nullptr);
  EXPECT_EQ(error, nullptr);  // the check's -99 (no module) is not reported
}

}  // namespace
}  // namespace vexo::test
