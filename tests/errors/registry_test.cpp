// The error registry: files, resources and libraries, by handle.
#include <dlfcn.h>
#include <fstream>

#include <vexo/errregistry.h>
#include <vexo/host.h>

#include "support/kernel_fixture.h"

namespace vexo::test {
namespace {

// Tests the error registry through its plain C functions: registering a table from a file, library
// or resource gives a handle, and messages, help and release go by that handle. The registry lives
// as long as the process and is shared by the tests, so each uses its own module ids and gives its
// handles back. The message helper fills its buffer beforehand, because a lookup of an unknown id
// also returns VX_ERR_OK and just leaves the buffer alone; "untouched" therefore means no such
// message.
std::string message(uint16_t handle, uint16_t id, uint16_t size = 256) {
  char buffer[300] = "untouched";
  EXPECT_EQ(ErrGetMsg(handle, id, buffer, size), VX_ERR_OK);
  return buffer;
}

std::string statusText(int32_t status) {
  char buffer[128];
  ErrGetRegErrorString(status, buffer, sizeof buffer);
  return buffer;
}

class Registry : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir.path() + "/" + name;
    // Binary mode keeps \r\n and null bytes as given. The stream is a temporary, so the file is
    // written and closed before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  TempDir dir;
};

TEST_F(Registry, FilesRegisterTheirValidLinesAndReportInvalidOnes) {
  std::string path =
      file("msgs.txt", std::to_string(VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED) +
                           " \"Allocation failed\" 4001 trailing words\nno number here\n");
  uint16_t handle = 0xABCD;
  // An invalid line is reported, but the valid one before it is registered and the handle can be
  // used, so it must be released too.
  EXPECT_EQ(ErrRegisterFile("files", path.c_str(), "FILES.HLP", &handle), VX_ERR_INVALID_LINE);
  EXPECT_EQ(message(handle, VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED), "Allocation failed");
  uint16_t context = 0;
  char help[64];
  EXPECT_EQ(
      ErrGetHelpInfo(handle, VX_MSG_INSTANCE_DATA_ALLOCATION_FAILED, &context, help, sizeof help),
      VX_ERR_OK);
  EXPECT_EQ(context, 4001);
  EXPECT_STREQ(help, "FILES.HLP");
  // Size 4 gives three characters and the null.
  EXPECT_EQ(ErrGetHelpInfo(handle, 1, &context, help, 4), VX_ERR_NO_MESSAGE);
  EXPECT_STREQ(help, "FIL");  // the help file is still copied
  EXPECT_EQ(message(handle, 9999), "untouched");
  EXPECT_EQ(ErrUnRegisterFile(handle), VX_ERR_OK);
}

// Exits with 0 when two fresh module ids get the handles 0 and 1.
[[noreturn]] void registerTwiceAndExit(const std::string& path) {
  uint16_t first = 0xABCD, second = 0xABCD;
  ErrRegisterFile("first", path.c_str(), "", &first);
  ErrRegisterFile("second", path.c_str(), "", &second);
  std::exit(first == 0 && second == 1 ? 0 : 1);
}

// A re-executed child is a fresh process, whatever ran before in this one.
TEST_F(Registry, TheFirstRegistrationsOfAProcessGetHandlesZeroAndOne) {
  // The default style forks, and the child would inherit the ids already registered here, so its
  // handles could be other than 0 and 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = file("m.txt", "1 \"one\" 11");
  EXPECT_EXIT(registerTwiceAndExit(path), ::testing::ExitedWithCode(0), "");
}

TEST_F(Registry, HandlesCountReferencesPerModuleId) {
  std::string path = file("m.txt", "1 \"one\" 11");
  uint16_t first = 0, again = 0, other = 0;
  ASSERT_EQ(ErrRegisterFile("shared", path.c_str(), "", &first), VX_ERR_OK);
  // The id is known, so the path is not opened: the call adds a reference and returns the same
  // handle.
  ASSERT_EQ(ErrRegisterFile("shared", "/no/such/file", "", &again), VX_ERR_OK);  // nothing read
  ASSERT_EQ(ErrRegisterFile("other", path.c_str(), "", &other), VX_ERR_OK);
  EXPECT_EQ(again, first);
  EXPECT_EQ(other, first + 1);
  EXPECT_EQ(ErrUnRegisterFile(first), VX_ERR_OK);
  EXPECT_EQ(message(first, 1), "one");  // one reference left
  // The second release drops the record. The three release functions work on the same count,
  // whichever way the table was registered, so a third call finds nothing.
  EXPECT_EQ(ErrUnRegisterDLL(first), VX_ERR_OK);
  char buffer[8];
  EXPECT_EQ(ErrGetMsg(first, 1, buffer, sizeof buffer), VX_ERR_RECORD_NOT_FOUND);
  EXPECT_EQ(ErrUnRegisterRes(first), VX_ERR_NOT_REGISTERED);
  EXPECT_EQ(message(other, 1), "one");  // the others keep their handles
  EXPECT_EQ(ErrUnRegisterFile(other), VX_ERR_OK);
}

TEST_F(Registry, BadHandlesAndMissingFiles) {
  char buffer[8];
  uint16_t context;
  // 0xFFFF is refused as a handle outright, while 1234 below is a possible handle that nobody
  // holds. The two cases give different statuses.
  EXPECT_EQ(ErrGetMsg(0xFFFF, 1, buffer, sizeof buffer), VX_ERR_INVALID_HANDLE);
  EXPECT_EQ(ErrGetHelpInfo(0xFFFF, 1, &context, nullptr, 0), VX_ERR_INVALID_HANDLE);
  EXPECT_EQ(ErrShowHelp(0xFFFF, 1), VX_ERR_INVALID_HANDLE);
  EXPECT_EQ(ErrUnRegisterFile(0xFFFF), VX_ERR_INVALID_HANDLE);
  EXPECT_EQ(ErrUnRegisterFile(1234), VX_ERR_NOT_REGISTERED);
  EXPECT_EQ(ErrGetMsg(1234, 1, buffer, sizeof buffer), VX_ERR_RECORD_NOT_FOUND);
  uint16_t handle = 77;
  EXPECT_EQ(ErrRegisterFile("missing", (dir.path() + "/none.txt").c_str(), "", &handle),
            VX_ERR_CANT_OPEN_FILE);
  // A failed registration leaves the caller's variable as it was.
  EXPECT_EQ(handle, 77);
  EXPECT_EQ(ErrRegisterFile("dir", dir.path().c_str(), "", &handle), VX_ERR_CANT_OPEN_FILE);
  EXPECT_EQ(handle, 77);
}

TEST_F(Registry, HostileFilesAreReadWithinBounds) {
  std::string longText(300, 'x');
  std::string content = "1 \"" + longText + "\" 5\n" +               // text cut to 255
                        "2 \"" + std::string(600, 'y') + "\" 6\n" +  // line over 510: invalid
                        "3 \"no closing quote 7\n" + std::string("4 \"with\0nul\" 8\r\n", 16) +
                        "5 \"last\" 9";  // no final newline
  std::string path = file("hostile.txt", content);
  uint16_t handle = 0;
  EXPECT_EQ(ErrRegisterFile("hostile", path.c_str(), "", &handle), VX_ERR_INVALID_LINE);
  EXPECT_EQ(message(handle, 1), std::string(255, 'x'));
  EXPECT_EQ(message(handle, 2), "untouched");
  EXPECT_EQ(message(handle, 3), "untouched");
  // The text ends at the null byte inside the quotes.
  EXPECT_EQ(message(handle, 4), "with");
  EXPECT_EQ(message(handle, 5), "last");
  EXPECT_EQ(message(handle, 1, 10), std::string(9, 'x'));
  ErrUnRegisterFile(handle);
}

TEST_F(Registry, LibrariesHandTheirTableOver) {
  // Makes ERRLIB.DLL resolve to the test library in ERRLIB_DIR.
  setenv("VEXO_LIBRARY_PATH", ERRLIB_DIR, 1);
  uint16_t handle = 0;
  EXPECT_EQ(ErrRegisterDLL("printer", "ERRLIB.DLL", "getErrorTable", "PRN.HLP", &handle),
            VX_ERR_OK);
  EXPECT_EQ(message(handle, 7001), "Paper jam in tray %ld");
  EXPECT_EQ(message(handle, 7002), "Cover open");
  EXPECT_EQ(message(handle, 7003), "untouched");  // after the empty line
  uint16_t none = 0;
  // A library that cannot be found still registers, with an empty table. The caller sees this only
  // in the message count.
  EXPECT_EQ(ErrRegisterDLL("missing", "NOSUCHLB.DLL", "getErrorTable", "", &none), VX_ERR_OK);
  // Starts at 9 so that the 0 checked below must have been written by the call.
  uint16_t count = 9;
  EXPECT_EQ(vxErrGetMessageCount(none, &count), VX_ERR_OK);
  EXPECT_EQ(count, 0);
  uint16_t failed = 0;
  EXPECT_EQ(ErrRegisterDLL("failing", "ERRLIB.DLL", "failErrorTable", "", &failed), VX_ERR_OK);
  EXPECT_EQ(vxErrGetMessageCount(failed, &count), VX_ERR_OK);
  EXPECT_EQ(count, 0);
  // The empty registrations hold references as well and are released like the full one.
  for (uint16_t h : {handle, none, failed}) ErrUnRegisterDLL(h);
}

TEST_F(Registry, ResourcesStopAtTheFirstInvalidLine) {
  setenv("VEXO_LIBRARY_PATH", ERRLIB_DIR, 1);
  // The resource call takes an open library instead of a name, so the test opens it and closes it
  // at the end.
  void* library = dlopen(ERRLIB_DIR "/liberrlib.so", RTLD_NOW);
  ASSERT_NE(library, nullptr);
  uint16_t handle = 0;
  EXPECT_EQ(ErrRegisterRes("res", library, "GOODTABLE", "ERRORS", "", &handle), VX_ERR_OK);
  EXPECT_EQ(message(handle, 8001), "Toner low");
  ErrUnRegisterRes(handle);
  EXPECT_EQ(ErrRegisterRes("bad", library, "BADTABLE", "ERRORS", "", &handle), VX_ERR_INVALID_LINE);
  // Unlike a file with a bad line, a bad resource leaves no registration behind, so there is
  // nothing to release.
  EXPECT_EQ(ErrUnRegisterRes(handle), VX_ERR_NOT_REGISTERED);
  EXPECT_EQ(ErrRegisterRes("nores", library, "NOSUCH", "ERRORS", "", &handle),
            VX_ERR_RESOURCE_NOT_FOUND);
  EXPECT_EQ(ErrRegisterRes("null", nullptr, "GOODTABLE", "ERRORS", "", &handle),
            VX_ERR_NULL_INSTANCE);
  dlclose(library);
}

TEST_F(Registry, HelpGoesToTheHost) {
  std::string path = file("h.txt", "12 \"twelve\" 1212\n");
  uint16_t handle = 0;
  ErrRegisterFile("help", path.c_str(), "APP.HLP", &handle);
  // The message exists, so this status comes from the host having no handler and not from the
  // lookup.
  EXPECT_EQ(ErrShowHelp(handle, 12), VX_ERR_HELP_FAILED);  // no help handler
  std::string seen;
  // A lambda without captures converts to a function pointer; the result gets out through the
  // context, which is the address of seen.
  vxHostSetHelpHandler(
      [](void* context, const char* file, unsigned command, uintptr_t data) -> int {
        *static_cast<std::string*>(context) =
            std::string(file) + ":" + std::to_string(command) + ":" + std::to_string(data);
        return 1;
      },
      &seen);
  EXPECT_EQ(ErrShowHelp(handle, 12), VX_ERR_OK);
  // The data is the context number from the line in the file, 1212, and not the message id 12.
  EXPECT_EQ(seen, "APP.HLP:1:1212");
  EXPECT_EQ(ErrShowHelp(handle, 13), VX_ERR_NO_MESSAGE);
  // seen is a local, so the handler must be gone before the test returns.
  vxHostSetHelpHandler(nullptr, nullptr);
  ErrUnRegisterFile(handle);
}

TEST_F(Registry, StatusTexts) {
  EXPECT_EQ(statusText(0), "No error");
  EXPECT_EQ(statusText(17), "Invalid Error Registry Handle.");
  // Numbers outside the table, above or below, share one text.
  EXPECT_EQ(statusText(99), "Unknown error in Error Registry.");
  EXPECT_EQ(statusText(-1), "Unknown error in Error Registry.");
  char small[5];
  ErrGetRegErrorString(0, small, sizeof small);
  // Five bytes hold four characters and the null.
  EXPECT_STREQ(small, "No e");
}

TEST_F(Registry, OutOfMemoryLeavesNoRecord) {
  std::string path = file("oom.txt", "1 \"a\" 1\n2 \"b\" 2\n");
  // Fails the k-th allocation in turn, up to the seventh, and stops early once a registration
  // finishes without reaching it.
  for (uint64_t k = 1; k < 8; ++k) {
    uint16_t handle = 0xFFFF;
    vxAllocFailNth(k);
    int32_t status = ErrRegisterFile("oom", path.c_str(), "", &handle);
    // Read before the reset on the next line, which would hide whether the failure took place.
    bool failed = vxAllocFailurePending() == 0;
    vxAllocFailNth(0);
    if (status == VX_ERR_MEMORY) {
      // The starting value is still there, so no handle was given out that would need a release.
      EXPECT_EQ(handle, 0xFFFF);
    } else {
      EXPECT_EQ(status, VX_ERR_OK);
      // Released in each round: if the id stayed registered, the next call would only count a
      // reference and not read the file.
      EXPECT_EQ(ErrUnRegisterFile(handle), VX_ERR_OK);
    }
    if (!failed) break;
  }
}

}  // namespace
}  // namespace vexo::test
