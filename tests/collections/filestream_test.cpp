// FileStream over real files: mapped paths, short reads, and files that
// cannot be opened or used.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "collections/probe.h"

namespace vexo::test {
namespace {

class FileStreamTest : public CollectionsTest {
 protected:
  void TearDown() override {
    vxDelObject(nullptr, stream);
    CollectionsTest::TearDown();
  }
  void open(const std::string& name, const char* mode) {
    vxDelObject(nullptr, stream);
    stream = vxNewObject(&error, "FileStream", name.c_str(), mode);
    ASSERT_NE(stream, nullptr);
  }
  VXWORD send(const char* method, VXWORD a = 0, VXWORD b = 0) {
    return vxSendMeth(&error, stream, method, a, b);
  }
  void put(const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; }
  // The code errorSystem reported, from "GetLastError returned %ld".
  long lastErrorReported() {
    std::string text = message();
    auto at = text.find("GetLastError returned ");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + 22));
  }

  ObjectRecord* stream = nullptr;
};

TEST_F(FileStreamTest, WritesAndReadsAFileOnTheMappedPath) {
  open("\\data.bin", "wb");
  EXPECT_NE(send("getFilePtr"), 0);
  EXPECT_EQ(send("Write", reinterpret_cast<VXWORD>("abcdef"), 6), 6);
  EXPECT_EQ(send("getPos"), 6);
  vxDelObject(&error, stream);
  stream = nullptr;

  open("\\data.bin", "rb");
  EXPECT_EQ(send("getLength"), 6);
  send("Seek", 2, -2);
  EXPECT_EQ(send("getPos"), 4);
  char buffer[16] = {};
  EXPECT_EQ(send("Read", reinterpret_cast<VXWORD>(buffer), 16), 2);  // short at the end
  EXPECT_STREQ(buffer, "ef");
  EXPECT_EQ(send("Read", reinterpret_cast<VXWORD>(buffer), 16), 0);
  send("Seek", 0, 1);
  send("Seek", 1, 2);
  EXPECT_EQ(send("getPos"), 3);
  EXPECT_EQ(send("getLength"), 6);  // and the position is put back
  EXPECT_EQ(send("getPos"), 3);
  EXPECT_EQ(error, nullptr);
}

TEST_F(FileStreamTest, FilesThatCannotBeOpenedLeaveAStreamThatAnswersZero) {
  std::filesystem::create_directories(dir.drive() + "/folder");
  struct Case {
    std::string name;
    const char* mode;
    long lastError;
  };
  const Case cases[] = {
      {"\\missing.bin", "rb", 2}, {"\\no\\such\\dir\\file.bin", "wb", 2},
      {"\\folder", "rb", 5},      {"\\folder", "wb", 5},
      {"\\folder\\", "r+b", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.mode);
    open(c.name, c.mode);
    EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
    EXPECT_EQ(lastErrorReported(), c.lastError);
    clearErrors(error);
    char byte = 0;
    auto at = reinterpret_cast<VXWORD>(&byte);
    EXPECT_EQ(send("getFilePtr"), 0);
    EXPECT_EQ(send("Read", at, 1), 0);
    EXPECT_EQ(send("Write", at, 1), 0);
    EXPECT_EQ(send("Seek", 0, 0), 0);
    EXPECT_EQ(send("getPos"), 0);
    EXPECT_EQ(send("getLength"), 0);
    EXPECT_EQ(error, nullptr);
  }
  EXPECT_EQ(vxDelObject(&error, vxNewObject(&error, "FileStream", nullptr, "rb")), -1);
  EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
}

// Writing through a stream opened for reading fails at the write: this is
// how a read-only file is met once it is open.
TEST_F(FileStreamTest, WritingAStreamOpenedForReadingFails) {
  put(dir.drive() + "/read-only.bin", "abc");
  chmod((dir.drive() + "/read-only.bin").c_str(), 0444);
  open("\\read-only.bin", "rb");
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(send("Write", reinterpret_cast<VXWORD>("x"), 1), 0);
  EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
  EXPECT_EQ(lastErrorReported(), 6);
  clearErrors(error);
  char buffer[4] = {};
  EXPECT_EQ(send("Read", reinterpret_cast<VXWORD>(buffer), 3), 3);
  EXPECT_EQ(error, nullptr);
}

// The file's permissions bind everyone but the superuser, so a test run as
// root opens it as another user.
TEST_F(FileStreamTest, OpeningAReadOnlyFileForWritingIsDenied) {
  std::string path = dir.drive() + "/read-only.bin";
  put(path, "abc");
  chmod(path.c_str(), 0444);
  chmod(dir.path().c_str(), 0755);
  chmod(dir.drive().c_str(), 0755);
  bool asOther = geteuid() == 0;
  if (asOther && seteuid(65534) != 0) GTEST_SKIP() << "cannot drop root to test permissions";
  open("\\read-only.bin", "r+b");
  if (asOther) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
  EXPECT_EQ(lastErrorReported(), 5);
  clearErrors(error);
  EXPECT_EQ(send("getFilePtr"), 0);
  std::ifstream in(path);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "abc");
}

TEST_F(FileStreamTest, BadSeeksReportTheSystemError) {
  put(dir.drive() + "/f.bin", "abc");
  open("\\f.bin", "rb");
  for (auto [origin, offset] :
       {std::pair{3, 0}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{1, -10}, std::pair{2, -4}}) {
    SCOPED_TRACE(testing::Message() << "Seek(" << origin << ", " << offset << ")");
    EXPECT_EQ(send("Seek", origin, offset), 0);
    EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
    EXPECT_EQ(lastErrorReported(), 87);
    clearErrors(error);
  }
  EXPECT_EQ(send("getPos"), 0);
  send("Seek", 0, 10);  // past the end is allowed for a file
  EXPECT_EQ(send("getPos"), 10);
  EXPECT_EQ(error, nullptr);
}

// A full disk is reported when the write reaches it, and buffered bytes that
// cannot be written when the stream closes are reported then.
TEST_F(FileStreamTest, AFullDiskIsReportedAtTheWriteOrAtTheClose) {
  open("/dev/full", "wb");
  ASSERT_EQ(error, nullptr);
  EXPECT_EQ(send("Write", reinterpret_cast<VXWORD>("x"), 1), 1);  // still in the buffer
  EXPECT_EQ(error, nullptr);
  vxDelObject(&error, stream);
  stream = nullptr;
  EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
  EXPECT_EQ(lastErrorReported(), 112);
  clearErrors(error);

  open("/dev/full", "wb");
  std::vector<char> block(1 << 20, 'x');
  auto size = static_cast<VXWORD>(block.size());
  EXPECT_LT(send("Write", reinterpret_cast<VXWORD>(block.data()), size), size);
  EXPECT_EQ(codeOf(error), VX_MSG_SYSTEM_ERROR);
  EXPECT_EQ(lastErrorReported(), 112);
  EXPECT_NE(message().find("112: No space left on device"), std::string::npos) << message();
}

// The cause is errno's own, not the text of the code it maps to: past the
// file size limit (in a child, whose limit goes with it) a write says
// "File too large".
TEST_F(FileStreamTest, AWriteFailureNamesItsCause) {
  std::string path = dir.drive() + "/limited.bin";
  pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
    open(path, "wb");
    std::vector<char> block(1 << 16, 'x');
    send("Write", reinterpret_cast<VXWORD>(block.data()), static_cast<VXWORD>(block.size()));
    _exit(lastErrorReported() == 112 && message().find("112: File too large") != std::string::npos
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileStreamTest, NullBuffersAreRefused) {
  open("\\f.bin", "w+b");
  EXPECT_EQ(send("Write", 0, 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_POINTER);
  EXPECT_EQ(send("Read", 0, 1), 0);
  EXPECT_EQ(takeError(), VX_MSG_NULL_POINTER);
  EXPECT_EQ(send("Write", 0, 0), 0);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
}  // namespace vexo::test
