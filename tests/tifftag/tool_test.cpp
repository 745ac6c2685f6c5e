// vexo tags edits as a user makes them: how numbers are read, an edit on a
// full disk, and edits of one file made side by side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tifftag/tiff_files.h"
#include "tifftag/tool_run.h"

namespace vexo::test {
namespace {

Bytes onePage() {
  return tiffFile(false, {{numbers(false, 256, VX_TIFF_SHORT, {4}), ascii(305, "tool")}});
}

std::string hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%#x", value);
  return text;
}

// Numbers are decimal, or hexadecimal after 0x: a leading zero is no octal.
TEST(TagsTool, NumbersAreDecimalOrHexadecimal) {
  TempDir dir;
  struct Accepted {
    const char* arguments;
    const char* says;
  };
  const Accepted accepted[] = {
      {"--dir 0 --set ImageWidth=LONG:010", "+ ImageWidth (256) LONG (4) 1<10>"},
      {"--dir 0 --set ImageWidth=LONG:08", "+ ImageWidth (256) LONG (4) 1<8>"},
      {"--dir 0 --set ImageWidth=LONG:0x10", "+ ImageWidth (256) LONG (4) 1<16>"},
      {"--dir 0 --set ImageWidth=SSHORT:-010,-0X1f", "+ ImageWidth (256) SSHORT (8) 2<-10 -31>"},
      {"--dir 0 --set XResolution=RATIONAL:030/010", "+ XResolution (282) RATIONAL (5) 1<3>"},
      {"--dir 00 --set 0400=BYTE:7", "+ 400 (0x190) BYTE (1) 1<0x7>"},
      {"--dir 0 --set 0x190=BYTE:0x7", "+ 400 (0x190) BYTE (1) 1<0x7>"},
      {"--dir 0 --set ImageWidth=004:1", "+ ImageWidth (256) LONG (4) 1<1>"},
      {"--dir 0 --delete 0x100", "- ImageWidth (256) SHORT (3) 1<4>"},
      {"--dir 0 --set XResolution=DOUBLE:010.5,0x1p3", "+ XResolution (282) DOUBLE (12) 2<10.5 8>"},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.arguments);
    writeFile(dir.path() + "/file.tif", onePage());
    ToolRun edited = vexoTags(dir.path(), "file.tif --verbose " + std::string(c.arguments));
    EXPECT_EQ(edited.status, 0) << edited.errors;
    EXPECT_NE(edited.out.find(c.says), std::string::npos) << edited.out;
  }
  Bytes file = onePage();
  writeFile(dir.path() + "/file.tif", file);
  for (const char* refused :
       {"--dir 0 --set ImageWidth=LONG:09x", "--dir 0 --set ImageWidth=LONG:0x",
        "--dir 0 --set ImageWidth=LONG:' 5'", "--dir 0 --set ImageWidth=LONG:5.0",
        "--dir 0 --set ImageWidth=LONG:-", "--dir 0 --set ImageWidth=LONG:0x-5",
        "--dir 0 --set ImageWidth=LONG:0xfffffffff", "--dir 0 --set ImageWidth=LONG:-1",
        "--dir 0 --set ImageWidth=SHORT:1e3", "--dir 0 --set XResolution=FLOAT:' 1.5'",
        "--dir ' 0' --delete 256", "--dir -0x1 --delete 256", "--dir 0 --delete 0x10000",
        "--dir 0 --delete -0"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(vexoTags(dir.path(), "file.tif " + std::string(refused)).status, 2);
    EXPECT_TRUE(readFile(dir.path() + "/file.tif") == file) << "the file changed";
  }
}

// Two editors side by side, each adding tags of its own one edit at a time:
// every edit reports success and is kept, and the file reads whole.
TEST(TagsTool, EditsSideBySideAreAllKept) {
  constexpr int kRounds = 100;
  TempDir dir;
  writeFile(dir.path() + "/file.tif", onePage());
  std::string editors;
  for (int first : {1000, 2000})
    editors += "(for tag in $(seq " + std::to_string(first) + " " +
               std::to_string(first + kRounds - 1) + "); do " +
               vexoTagsCommand("file.tif --dir 0 --set $tag=LONG:$tag") +
               " >/dev/null || echo edit $tag failed; done) & ";
  ToolRun edits = run(dir.path(), "(" + editors + "wait)");
  EXPECT_EQ(edits.out, "");
  ToolRun listing = vexoTags(dir.path(), "file.tif");
  ASSERT_EQ(listing.status, 0) << listing.errors;
  int missing = 0;
  for (int first : {1000, 2000})
    for (int tag = first; tag < first + kRounds; ++tag) {
      std::string line =
          std::to_string(tag) + " (" + hex(tag) + ") LONG (4) 1<" + std::to_string(tag) + ">";
      missing += listing.out.find(line) == std::string::npos;
    }
  EXPECT_EQ(missing, 0) << "edits lost of " << 2 * kRounds << "\n" << listing.out;
}

// Writes `text` to a file; for a child, which must not use gtest.
bool writeText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

// Makes this process a mount namespace of its own, in a user namespace when
// it is not root; what failed, or "".
std::string ownMountNamespace() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  } else {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("unshare of a user namespace: ") + std::strerror(errno);
    if (!writeText("/proc/self/setgroups", "deny") ||
        !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "the user namespace's ids cannot be mapped";
  }
  // Nothing mounted here may reach the namespace the test runs in.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  return "";
}

// Fills the file system of `path` until a write says it is full.
std::string fill(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return std::string("filler: ") + std::strerror(errno);
  static const char kBlock[4096] = {};
  while (write(fd, kBlock, sizeof kBlock) > 0) {
  }
  std::string failure = errno == ENOSPC ? "" : std::string("filling: ") + std::strerror(errno);
  close(fd);
  return failure;
}

// An edit on a full disk: refused with the reason the system gave, and the
// file keeps its bytes. The disk is a small tmpfs mounted in a mount
// namespace that a child makes, gone with it.
TEST(TagsTool, AFullDiskIsNamed) {
  TempDir dir;
  std::string full = dir.path() + "/full";
  ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
  Bytes file = onePage();
  std::string edit = "full/file.tif --dir 0 --set ImageDescription=ASCII:" + std::string(9000, 'x');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string failure = ownMountNamespace();
    if (failure.empty() && mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
      failure = std::string("mount: ") + std::strerror(errno);
    if (failure.empty()) {
      writeFile(full + "/file.tif", file);
      failure = fill(full + "/filler");
    }
    if (failure.empty()) {
      ToolRun edited = vexoTags(dir.path(), edit);
      writeFile(dir.path() + "/after.tif", readFile(full + "/file.tif"));
      writeText(dir.path() + "/status.txt", std::to_string(edited.status));
      writeText(dir.path() + "/errors.txt", edited.errors);
    }
    writeText(dir.path() + "/failure.txt", failure);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(contents(dir.path() + "/failure.txt"), "") << "a full file system could not be made";
  EXPECT_EQ(contents(dir.path() + "/status.txt"), "1");
  std::string errors = contents(dir.path() + "/errors.txt");
  EXPECT_NE(errors.find("vexo tags: full/file.tif: A filestream write error has occurred\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
  EXPECT_TRUE(readFile(dir.path() + "/after.tif") == file) << "the file changed";
}

}  // namespace
}  // namespace vexo::test
