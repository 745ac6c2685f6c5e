// Version control's settings and the start-up check of the kernel's list.
#include <cstdio>
#include <cstring>

#include "version/version_fixture.h"

namespace vexo::test {
namespace {

std::string text(const char* name) {
  char value[VX_VERSION_SETTING_SIZE] = "untouched";
  return vxGetRegistrySetting(name, value, 0) ? value : "<absent>";
}

// An absent setting reads as 0: the out is reset first.
int32_t number(const char* name) {
  int32_t value = -12345;
  vxGetRegistrySetting(name, &value, 1);
  return value;
}

using Settings = VersionTest;

TEST_F(Settings, AreImportedFromTheIniFileAndAStarLeavesThemAlone) {
  settings({{"VersionChecking", "OnStartUp", "1"},
            {"VersionChecking", "OnFirstUse", "0"},
            {"versionchecking", "onerror", "12abc"},  // sections and keys ignore case
            {"VersionChecking", "OnOccasion", "-7"},
            {"VersionReporting", "VerbosityLevel", "2"},
            {"VersionReporting", "Dialog", "1"},
            {"VersionReporting", "LogFile", "C:\\logs\\version.log"}});
  EXPECT_EQ(number("VersionChecking\\OnStartUp"), 1);
  EXPECT_EQ(number("VersionChecking\\OnFirstUse"), 0);
  EXPECT_EQ(number("VersionChecking\\OnError"), 12);
  EXPECT_EQ(number("VersionChecking\\OnOccasion"), -7);
  EXPECT_EQ(number("VersionReporting\\VerbosityLevel"), 2);
  EXPECT_EQ(number("VersionReporting\\Dialog"), 1);
  EXPECT_EQ(text("VersionReporting\\LogFile"), "C:\\logs\\version.log");
  EXPECT_EQ(text("versionreporting\\logfile"), "C:\\logs\\version.log");

  settings({{"VersionChecking", "OnStartUp", "*"},
            {"VersionReporting", "LogFile", "*anything after the star"},
            {"VersionReporting", "Dialog", ""}});
  EXPECT_EQ(number("VersionChecking\\OnStartUp"), 1);
  EXPECT_EQ(text("VersionReporting\\LogFile"), "C:\\logs\\version.log");
  EXPECT_EQ(text("VersionReporting\\Dialog"), "");  // an empty value is a value
  EXPECT_EQ(number("VersionReporting\\Dialog"), 0);
}

TEST_F(Settings, MissingSettingsReadAsZeroOrAbsent) {
  EXPECT_EQ(number("VersionChecking\\OnStartUp"), 0);
  EXPECT_EQ(text("VersionReporting\\LogFile"), "<absent>");
  EXPECT_EQ(text("No\\Such"), "<absent>");
  int32_t value = 5;
  EXPECT_EQ(vxGetRegistrySetting(nullptr, &value, 1), 0);
  EXPECT_EQ(vxGetRegistrySetting("VersionChecking\\OnStartUp", nullptr, 1), 0);
  EXPECT_EQ(value, 5);
}

TEST_F(Settings, ShutdownClearsTheFirstUseSetting) {
  settings({{"VersionChecking", "OnFirstUse", "1"}});
  EXPECT_EQ(vxVersionControlTerm(), 1);
  EXPECT_EQ(text("VersionChecking\\OnFirstUse"), "0");
}

TEST(SettingsStore, AStoreThatCannotBeUsedFailsEveryCall) {
  TempDir dir;
  std::ofstream(dir.windows() + "/registry.db") << "not a registry store";
  EXPECT_EQ(vxVersionControlTerm(), 0);
  EXPECT_EQ(vxVersionControlInit(), 0);
  int32_t value = 5;
  EXPECT_EQ(vxGetRegistrySetting("VersionChecking\\OnStartUp", &value, 1), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(readFile(dir.windows() + "/registry.db"), "not a registry store");  // left untouched
}

// The start-up check runs on the kernel's own list (itself and the example
// library, both at the project's version) when the settings ask for it.
class StartUpCheck : public ::testing::Test {
 protected:
  std::string log() const { return dir.path() + "/startup.log"; }
  std::vector<std::string> startAndStop() {
    vxInitialize();
    vxTerminate();
    std::vector<std::string> written = lines(readFile(log()));
    std::remove(log().c_str());
    return written;
  }
  TempDir dir;
  BoxRecorder boxes;
};

TEST_F(StartUpCheck, FirstUseComesBeforeStartUpAndRunsOnce) {
  writeIni(dir, {{"VersionChecking", "OnFirstUse", "1"},
                 {"VersionChecking", "OnStartUp", "1"},
                 {"VersionReporting", "LogFile", log()}});
  std::vector<std::string> first = startAndStop();
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first[0], "Version Control - VEXO32.DLL - On First Use - All Version Info");
  char expected[128];
  std::snprintf(expected, sizeof expected, "%-32s %-19s %-19s ", "VEXO32.DLL", VEXO_VERSION4,
                VEXO_VERSION4);
  EXPECT_EQ(first[4].rfind(expected, 0), 0u) << first[4];
  EXPECT_EQ(first[5], "");  // the example library is no part of what the kernel expects

  // The first use is over; the next start-up checks "On StartUp".
  std::vector<std::string> next = startAndStop();
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0], "Version Control - VEXO32.DLL - On StartUp - All Version Info");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartUpCheck, NoCheckRunsUnlessASettingAsksForIt) {
  writeIni(dir, {{"VersionChecking", "OnStartUp", "0"}, {"VersionReporting", "LogFile", log()}});
  EXPECT_TRUE(startAndStop().empty());
  // Errors only: the kernel's list matches, so nothing is reported.
  writeIni(dir,
           {{"VersionChecking", "OnStartUp", "1"}, {"VersionReporting", "VerbosityLevel", "1"}});
  EXPECT_TRUE(startAndStop().empty());
}

TEST_F(StartUpCheck, LaterUsersDoNotCheckAgain) {
  writeIni(dir, {{"VersionChecking", "OnStartUp", "1"}, {"VersionReporting", "LogFile", log()}});
  vxInitialize();
  std::remove(log().c_str());
  vxInitialize();
  EXPECT_TRUE(readFile(log()).empty());
  vxTerminate();
  vxTerminate();
}

}  // namespace
}  // namespace vexo::test
