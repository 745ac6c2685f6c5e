// Paths, the Windows directory, files and libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <vector>

#include <vexo/files.h>

#include "platform/platform.h"
#include "support/kernel_fixture.h"

namespace vexo::platform {
namespace {

// Gives the mapped path as a string; "<too long>" stands for any refusal by mapPath.
std::string mapped(const char* path) {
  char out[kMaxPath];
  return mapPath(path, out, sizeof out) ? std::string(out) : std::string("<too long>");
}

TEST(Paths, BackslashesAndDriveRoot) {
  // The root ends in a slash on purpose: the results below must have one slash where root and path
  // meet.
  setenv("VEXO_DRIVE_ROOT", "/srv/drive/", 1);
  EXPECT_EQ(mapped("\\classdump.txt"), "/srv/drive/classdump.txt");
  EXPECT_EQ(mapped("C:\\dir\\file.ini"), "/srv/drive/dir/file.ini");
  // A drive without a separator is still taken from the root, as there is no current directory per
  // drive. A path with neither drive nor leading separator, like the next one, stays relative and
  // just gets its backslashes turned.
  EXPECT_EQ(mapped("c:file"), "/srv/drive/file");
  EXPECT_EQ(mapped("dir\\file"), "dir/file");
  EXPECT_EQ(mapped("/abs/path"), "/abs/path");
  EXPECT_EQ(mapped(""), "");
  char tiny[4];
  EXPECT_FALSE(mapPath("\\long", tiny, sizeof tiny));
  EXPECT_FALSE(mapPath(nullptr, tiny, sizeof tiny));
  unsetenv("VEXO_DRIVE_ROOT");
}

TEST(Paths, WindowsDirectoryFromTheEnvironment) {
  char buffer[256];
  setenv("VEXO_WINDIR", "/opt/win", 1);
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 8u);
  EXPECT_STREQ(buffer, "/opt/win");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 8), 9u);  // too small: the size needed
  unsetenv("VEXO_WINDIR");
  setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  GetWindowsDirectoryA(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/home/u/.cfg/vexo");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  GetWindowsDirectoryA(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/home/u/.config/vexo");
}

TEST(Files, AttributesAndDeletion) {
  vexo::test::TempDir dir;
  std::string file = dir.windows() + "/f.txt";
  std::ofstream(file) << "x";
  EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  struct stat st {};
  stat(file.c_str(), &st);
  // Read-only means that no write bit is left for owner, group or others.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A directory exists but is no file to delete, so the error is access denied and not file not
  // found.
  EXPECT_FALSE(DeleteFileA(dir.windows().c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetFileAttributesA(nullptr, 0));
}

// A file that cannot be opened reads as an empty string, so compare with non-empty content to
// prove that it exists.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sorted because a directory is listed in no particular order.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool replaced(const std::string& path, const std::string& content) {
  FilePiece piece{content.data(), content.size()};
  return replaceFile(path.c_str(), &piece, 1, 0);
}

TEST(Files, ReplacementsFitTheNameLimitAndKeepPermissions) {
  vexo::test::TempDir dir;
  // The name fits the usual limit of 255 bytes, but a plain suffix such as ".12345.0.tmp" would
  // add 12 and make 257. The temporary name therefore has to be shortened.
  std::string path = dir.drive() + "/" + std::string(245, 'n');
  ASSERT_TRUE(replaced(path, "first"));
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(replaced(path, "second"));
  EXPECT_EQ(contentOf(path), "second");
  struct stat st {};
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The target is alone in the directory, so no temporary file was left under any name.
  EXPECT_EQ(namesIn(dir.drive()), std::vector<std::string>{std::string(245, 'n')});
}

// Temporary files of a killed writer go with the next write of the same
// target; those of a live process, and other files, stay.
TEST(Files, ReplacementsRemoveWhatDeadWritersLeft) {
  vexo::test::TempDir dir;
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::string dead = std::to_string(child);
  std::string d = dir.drive() + "/";
  for (const std::string& name :
       {"t.txt." + dead + ".0.tmp", "t.txt." + dead + ".17.tmp", std::string("t.txt.1.0.tmp"),
        "u.txt." + dead + ".0.tmp", "t.txt." + dead + ".x.tmp"})
    std::ofstream(d + name) << "partial";
  ASSERT_TRUE(replaced(d + "t.txt", "whole"));
  std::vector<std::string> kept = {"t.txt", "t.txt." + dead + ".x.tmp", "t.txt.1.0.tmp",
                                   "u.txt." + dead + ".0.tmp"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(dir.drive()), kept);
}

// A full disk (here: the file size limit) fails the write, keeps the old file
// whole and leaves no temporary file.
TEST(Files, AFailedReplacementKeepsTheOldFile) {
  vexo::test::TempDir dir;
  std::string path = dir.drive() + "/kept.txt";
  ASSERT_TRUE(replaced(path, "old contents"));
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error instead.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers the soft limit alone, so that the saved value can be set again without privileges. The
  // 1000 bytes written below are well past 64.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  bool result = replaced(path, std::string(1000, 'n'));
  // Taken at once, before the calls that restore the limit and the signal can change it. Both are
  // restored before the checks, so that output from the test program is not cut off too.
  DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(result);
  EXPECT_EQ(error, ERROR_DISK_FULL);
  EXPECT_EQ(contentOf(path), "old contents");
  EXPECT_EQ(namesIn(dir.drive()), std::vector<std::string>{"kept.txt"});
}

// A replacement leaves the file with its owner and group, as cp's
// overwrite does: the superuser's replacement of someone else's file
// leaves it theirs, and anyone's keeps a group of their own that is not
// the one new files get.
TEST(Files, ReplacementsKeepTheOwner) {
  vexo::test::TempDir dir;
  std::string path = dir.drive() + "/theirs.txt";
  std::ofstream(path) << "theirs";
  uid_t owner = geteuid() == 0 ? 65534 : geteuid();
  gid_t group = getegid();
  gid_t groups[64];
  int count = getgroups(64, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] != getegid()) group = groups[i];
  if (geteuid() == 0) group = 65534;
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  ASSERT_TRUE(replaced(path, "replaced"));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(contentOf(path), "replaced");
}

// Through a symbolic link the file it names is replaced; the link stays.
TEST(Files, ReplacementsFollowSymbolicLinks) {
  vexo::test::TempDir dir;
  std::string target = dir.drive() + "/target.txt", link = dir.drive() + "/link.txt";
  std::ofstream(target) << "old";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(replaced(link, "new"));
  EXPECT_EQ(contentOf(target), "new");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report the regular file either way.
  lstat(link.c_str(), &st);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A replacement takes only what cp would overwrite, and says why not
// before anything is written.
TEST(Files, ReplacementsRefuseWhatTheCallerMayNotWrite) {
  vexo::test::TempDir dir;
  std::string d = dir.drive() + "/";
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "dir").c_str(), 0700), 0);
  std::ofstream(d + "readonly") << "kept";
  chmod((d + "readonly").c_str(), 0444);
  for (auto [name, error] :
       {std::pair{"fifo", EINVAL}, std::pair{"dir", EISDIR}, std::pair{"readonly", EACCES}}) {
    errno = 0;
    EXPECT_FALSE(replaced(d + name, "new")) << name;
    EXPECT_EQ(errno, error) << name;
  }
  EXPECT_EQ(contentOf(d + "readonly"), "kept");
  // Someone else's file, writable only by its owner.
  if (geteuid() == 0) {
    chmod(dir.path().c_str(), 0711);
    chmod(dir.drive().c_str(), 0777);
    std::ofstream(d + "theirs") << "theirs";
    chmod((d + "theirs").c_str(), 0644);
    pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(!replaced(d + "theirs", "mine") && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(contentOf(d + "theirs"), "theirs");
  }
  std::vector<std::string> names = {"dir", "fifo", "readonly"};
  if (geteuid() == 0) names.push_back("theirs");
  EXPECT_EQ(namesIn(dir.drive()), names) << "no temporary file is left";
}

// A new file takes only a free name: never an existing file, never a link
// (planted or dangling), and not a name taken while it was being written.
TEST(Files, NewFilesTakeOnlyAFreeName) {
  vexo::test::TempDir dir;
  std::string d = dir.drive() + "/";
  std::ofstream(d + "existing") << "existing";
  ASSERT_EQ(symlink((d + "elsewhere").c_str(), (d + "planted").c_str()), 0);
  for (const char* name : {"existing", "planted"}) {
    VxReplacement* replacement = nullptr;
    errno = 0;
    EXPECT_EQ(vxCreateBegin((d + name).c_str(), &replacement), nullptr) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(d + "elsewhere"));

  // A new file has no name until it is complete: a kill leaves nothing.
  std::vector<std::string> before = namesIn(dir.drive());
  VxReplacement* fresh = nullptr;
  FILE* out = vxCreateBegin((d + "fresh").c_str(), &fresh);
  ASSERT_NE(out, nullptr);
  std::fputs("fresh", out);
  std::fflush(out);
  EXPECT_EQ(namesIn(dir.drive()), before);
  EXPECT_EQ(vxReplaceEnd(fresh, 1), 1);
  EXPECT_EQ(contentOf(d + "fresh"), "fresh");
  // Left for the caller to flush (keep 2), it is named all the same.
  VxReplacement* deferred = nullptr;
  out = vxCreateBegin((d + "deferred").c_str(), &deferred);
  ASSERT_NE(out, nullptr);
  std::fputs("later", out);
  EXPECT_EQ(vxReplaceEnd(deferred, 2), 1);
  EXPECT_EQ(contentOf(d + "deferred"), "later");

  VxReplacement* raced = nullptr;
  out = vxCreateBegin((d + "raced").c_str(), &raced);
  ASSERT_NE(out, nullptr);
  std::fputs("late", out);
  std::ofstream(d + "raced") << "first";
  errno = 0;
  EXPECT_EQ(vxReplaceEnd(raced, 1), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contentOf(d + "raced"), "first");
  EXPECT_EQ(namesIn(dir.drive()),
            (std::vector<std::string>{"deferred", "existing", "fresh", "planted", "raced"}));
}

// Outside files are read only when they are regular files: a FIFO or a
// device would block or never end.
TEST(Files, OnlyRegularFilesAreOpenedForReading) {
  vexo::test::TempDir dir;
  std::string fifo = dir.drive() + "/fifo";
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a missing
  // check would show as a test that hangs.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    int error;
  };
  // A directory has its own error, EISDIR; other files that are not regular give EINVAL.
  for (const Case& c : {Case{fifo, EINVAL}, Case{"/dev/zero", EINVAL}, Case{dir.drive(), EISDIR},
                        Case{dir.drive() + "/none", ENOENT}}) {
    // Cleared so that a value left by the previous case cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(openRegularFile(c.path.c_str(), "rb"), nullptr) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  std::string plain = dir.drive() + "/plain.txt";
  std::ofstream(plain) << "text";
  FILE* file = openRegularFile(plain.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 4u);
  std::fclose(file);
}

TEST(Libraries, MissingLibrariesAndProcedures) {
  EXPECT_EQ(LoadLibraryA("NOSUCHLB.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  HMODULE program = programModule();
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(GetProcAddress(program, "noSuchSymbol"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  char path[kMaxPath];
  EXPECT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  // Depends on the name of the test executable; renaming that target means changing this text.
  EXPECT_NE(std::string(path).find("platform_tests"), std::string::npos);
  char small[4];
  // A short buffer is filled and terminated: the return value is its size, 4, and the string holds
  // 3 characters.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 4u);
  EXPECT_EQ(std::string(small).size(), 3u);
}

TEST(Libraries, HandlesThatAreNoModuleAreRefused) {
  int notAModule = 0;
  // One handle is an arbitrary address, the other a readable one that is no module. Both must be
  // refused by checking them against real modules, since reading through the first could crash.
  for (HMODULE bogus : {reinterpret_cast<HMODULE>(0x1230), static_cast<HMODULE>(&notAModule)}) {
    EXPECT_EQ(GetProcAddress(bogus, "cos"), nullptr);
    EXPECT_FALSE(FreeLibrary(bogus));
    char path[64];
    EXPECT_EQ(GetModuleFileNameA(bogus, path, sizeof path), 0u);
  }
}

TEST(Libraries, TheKernelNameIsTheKernelItself) {
  // Linked statically here, the kernel is the program.
  HMODULE kernel = LoadLibraryA("vexo32.dll");
  EXPECT_EQ(kernel, kernelModule());
  EXPECT_TRUE(FreeLibrary(kernel));
}

TEST(Libraries, SystemLibrariesByTheLoadersRules) {
  HMODULE libm = LoadLibraryA("libm.so.6");
  ASSERT_NE(libm, nullptr);
  EXPECT_NE(GetProcAddress(libm, "cos"), nullptr);
  // Only what the module itself defines: the program's own lookup does not
  // land in a library.
  EXPECT_EQ(GetProcAddress(programModule(), "cos"), nullptr);
  EXPECT_TRUE(FreeLibrary(libm));
}

// Files the loader would map past their end, or is not meant to map at all,
// are refused before it sees them, with the loader's kind of message.
TEST(Libraries, TruncatedAndForeignFilesAreRefusedBeforeLoading) {
  HMODULE libm = LoadLibraryA("libm.so.6");
  ASSERT_NE(libm, nullptr);
  char libmPath[kMaxPath];
  ASSERT_GT(GetModuleFileNameA(libm, libmPath, sizeof libmPath), 0u);
  FreeLibrary(libm);
  std::ifstream in(libmPath, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), 4096u);
  std::string wrongClass = image;
  wrongClass[4] = 1;  // ELFCLASS32
  std::string wrongMachine = image;
  wrongMachine[18] = 3;  // EM_386

  vexo::test::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"half.so", image.substr(0, image.size() / 2), "file too short"},
      {"headers.so", image.substr(0, 100), "file too short"},
      {"empty.so", "", "file too short"},
      {"text.so", std::string(200, 'x'), "invalid ELF header"},
      {"class32.so", wrongClass, "wrong ELF class"},
      {"machine.so", wrongMachine, "wrong machine"},
  };
  for (const Case& c : cases) {
    std::string path = dir.path() + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.content;
    EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << c.name;
    EXPECT_EQ(std::string(lastLoaderText()), path + ": " + c.cause) << c.name;
  }
  EXPECT_EQ(LoadLibraryA(dir.path().c_str()), nullptr);
  EXPECT_EQ(std::string(lastLoaderText()), dir.path() + ": not a regular file");
}

}  // namespace
}  // namespace vexo::platform
