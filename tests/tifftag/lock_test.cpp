// Edits of one file by several TiffTag objects: an editor waits for one in
// another process and edits the file that the path then names, one in this
// process is refused, and a writer that takes no lock and changes the
// file's length makes the flush refuse.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tifftag/tiff_files.h"

namespace vexo::test {
namespace {

Bytes widthFile(uint64_t width) {
  return tiffFile(false, {{numbers(false, 256, VX_TIFF_SHORT, {width})}});
}

// A child holds the file open for update until this process waits for it,
// then renames another file over the path and closes: the edit made here
// must go to the file the path names, not to the one it replaced.
TEST_F(TiffTagTest, AFileReplacedWhileTheLockIsAwaitedIsOpenedAgain) {
  std::string path = make("edited.tif", widthFile(1));
  std::string replacement = make("replacement.tif", widthFile(2));
  struct stat first {};
  ASSERT_EQ(stat(path.c_str(), &first), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ObjectRecord* holder = vxNewObject(nullptr, "TiffTag");
    bool opened = vxSendMeth(nullptr, holder, "openTIFF", path.c_str(), VX_TIFF_UPDATE) == 1;
    char byte = opened ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1 || !opened) _exit(2);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (; !lockAwaited(first.st_ino); std::this_thread::sleep_for(std::chrono::milliseconds(1)))
      if (std::chrono::steady_clock::now() > deadline) _exit(3);
    int renamed = std::rename(replacement.c_str(), path.c_str());
    vxDelObject(nullptr, holder);
    _exit(renamed == 0 ? 0 : 4);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(byte, 1) << "the child could not open the file";
  EXPECT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  send("setCurIndex", 0);
  EXPECT_EQ(values<uint16_t>(256), std::vector<uint16_t>{2}) << "the replacement is edited";
  uint16_t length = 7;
  send("addTag", 257, VX_TIFF_SHORT, 1, &length);
  send("flushIFDs");
  ASSERT_EQ(error, nullptr);
  send("closeTIFF");
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_READ), 1);
  send("setCurIndex", 0);
  EXPECT_EQ(values<uint16_t>(257), std::vector<uint16_t>{7}) << "the edit is in the file";
}

// The lock is the file's, not the process's: a second editor in this
// process would wait for ever for the first, so it is refused; a reader
// is not.
TEST_F(TiffTagTest, OneProcessEditsAFileThroughOneObjectAtATime) {
  std::string path = make("edited.tif", widthFile(1));
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  ObjectRecord* other = vxNewObject(&error, "TiffTag");
  EXPECT_EQ(vxSendMeth(&error, other, "openTIFF", path.c_str(), VX_TIFF_UPDATE), 0);
  ASSERT_EQ(codeOf(error), VX_MSG_NO_REQUIRED_OBJECT);
  auto* reason = reinterpret_cast<ObjectRecord*>(vxSendMeth(nullptr, error, "getNextESObj"));
  ASSERT_NE(reason, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(nullptr, reason, "getMessage")),
               "Error: the file is open for update by another object");
  clearErrors(error);
  EXPECT_EQ(vxSendMeth(&error, other, "openTIFF", path.c_str(), VX_TIFF_READ), 1);
  send("closeTIFF");
  EXPECT_EQ(vxSendMeth(&error, other, "openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  EXPECT_EQ(error, nullptr);
  vxDelObject(nullptr, other);
}

TEST_F(TiffTagTest, AFileLengthenedUnderneathIsNotWritten) {
  std::string path = make("edited.tif", widthFile(1));
  ASSERT_EQ(send("openTIFF", path.c_str(), VX_TIFF_UPDATE), 1);
  std::ofstream(path, std::ios::binary | std::ios::app) << "appended by another program";
  Bytes changed = readFile(path);
  send("setCurIndex", 0);
  uint16_t length = 7;
  send("addTag", 257, VX_TIFF_SHORT, 1, &length);
  send("flushIFDs");
  ASSERT_EQ(codeOf(error), VX_MSG_ERROR);
  EXPECT_STREQ(reinterpret_cast<const char*>(vxSendMeth(nullptr, error, "getMessage")),
               "Error: the file changed since it was read");
  EXPECT_TRUE(readFile(path) == changed);
}

}  // namespace
}  // namespace vexo::test
