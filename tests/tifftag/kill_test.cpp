// A flush killed at any point: a child process edits two directories of a
// three-page file and flushes, and is killed at its n-th system call stop
// (ptrace), for every n until it finishes. Each time the file must read
// whole, every directory as it was or as the edit made it. And a reader
// that comes while the flush is stopped sees the file as it was or as the
// edit made it (the two directories' links are two writes), or waits.
// Both for classic files and for BigTIFF ones.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tifftag/tiff_files.h"

namespace vexo::test {
namespace {

Bytes threePages(bool bigTIFF) {
  std::vector<std::vector<Field>> pages;
  for (uint64_t page = 0; page < 3; ++page)
    pages.push_back({numbers(false, 256, VX_TIFF_SHORT, {page + 1}),
                     numbers(false, 297, VX_TIFF_SHORT, {page, 3}),
                     ascii(305, "written by the test, page " + std::to_string(page))});
  return tiffFile(false, pages, bigTIFF);
}

// Adds a tag and replaces a long value in pages 0 and 2; true when the
// flush reported nothing.
bool edit(const std::string& path) {
  ObjectRecord* error = nullptr;
  ObjectRecord* tiff = vxNewObject(&error, "TiffTag");
  vxSendMeth(&error, tiff, "openTIFF", path.c_str(), VX_TIFF_UPDATE);
  for (int page : {0, 2}) {
    vxSendMeth(&error, tiff, "setCurIndex", page);
    std::string text = "a longer text that the edit put in place of the old one";
    uint32_t value = 1000u + static_cast<uint32_t>(page);
    vxSendMeth(&error, tiff, "addTag", 305, VX_TIFF_ASCII, text.size() + 1, text.c_str());
    vxSendMeth(&error, tiff, "addTag", 254, VX_TIFF_LONG, 1, &value);
  }
  vxSendMeth(&error, tiff, "flushIFDs");
  bool clean = error == nullptr;
  clearErrors(error);
  vxDelObject(nullptr, tiff);
  return clean;
}

// Every directory of the file with every tag and value, one line each.
std::vector<std::string> describe(const std::string& path) {
  ObjectRecord* error = nullptr;
  ObjectRecord* tiff = vxNewObject(&error, "TiffTag");
  std::vector<std::string> lines;
  if (vxSendMeth(&error, tiff, "openTIFF", path.c_str(), VX_TIFF_READ) != 1)
    lines.push_back("unreadable");
  for (VXWORD d = 0; d < vxSendMeth(&error, tiff, "getIFDCount"); ++d) {
    vxSendMeth(&error, tiff, "setCurIndex", d);
    std::string line = "directory " + std::to_string(d) + ":";
    for (VXWORD e = 0; e < vxSendMeth(&error, tiff, "getIFDTagCount"); ++e) {
      line += " " + std::to_string(vxSendMeth(&error, tiff, "setCurTag", e)) + "=";
      uint8_t values[256] = {};
      VXWORD n = vxSendMeth(&error, tiff, "getTagData", 64, values);
      line += std::to_string(n) + ":" + std::string(reinterpret_cast<char*>(values), 64);
    }
    lines.push_back(line);
  }
  if (error) lines.push_back("error " + std::to_string(codeOf(error)));
  clearErrors(error);
  vxDelObject(nullptr, tiff);
  return lines;
}

constexpr int kNotTraced = 77;

// Runs the edit in a traced child stopped at its stop-th system call stop,
// where atStop runs and the child is killed; true when the child finished
// first.
bool editStoppedAt(const std::string& path, int stop, const std::function<void()>& atStop) {
  pid_t child = fork();
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNotTraced);
    raise(SIGSTOP);
    _exit(edit(path) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotTraced) {
    ADD_FAILURE() << "this system does not let a process trace its child (ptrace)";
    return true;
  }
  for (int stops = 0;; ++stops) {
    if (stops == stop) {
      atStop();
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP
                     ? WSTOPSIG(status)
                     : 0;
    ptrace(PTRACE_SYSCALL, child, nullptr, signal);
    waitpid(child, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the edit failed";
      return true;
    }
  }
}

class KilledFlush : public TiffTagTest, public testing::WithParamInterface<bool> {
 protected:
  Bytes threePages() const { return vexo::test::threePages(GetParam()); }
};

TEST_P(KilledFlush, AKilledFlushLeavesEveryDirectoryOldOrNew) {
  std::string path = file("pages.tif");
  writeFile(path, threePages());
  std::vector<std::string> before = describe(path);
  ASSERT_TRUE(edit(path));
  std::vector<std::string> after = describe(path);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  ASSERT_NE(before, after);
  EXPECT_EQ(before[1], after[1]);

  int stop = 1;
  for (bool finished = false; !finished; ++stop) {
    SCOPED_TRACE(testing::Message() << "killed at system call stop " << stop);
    writeFile(path, threePages());
    finished = editStoppedAt(path, stop, [] {});
    std::vector<std::string> seen = describe(path);
    ASSERT_EQ(seen.size(), 3u) << (seen.empty() ? "" : seen.back());
    for (size_t d = 0; d < 3; ++d)
      EXPECT_TRUE(seen[d] == before[d] || seen[d] == after[d]) << "directory " << d << " is torn";
    if (finished) {
      EXPECT_EQ(seen, after);
    }
    if (testing::Test::HasFailure()) break;
  }
  RecordProperty("stops", stop);
  EXPECT_GT(stop, 20) << "the child made hardly any system call";
}

// What a reader in another process sees of the file while the editor is
// stopped: the directories, or nothing when it waits for a lock.
std::vector<std::string> readWhileStopped(const std::string& path, uint64_t inode) {
  int lines[2];
  if (pipe(lines) != 0) return {"no pipe"};
  pid_t reader = fork();
  if (reader == 0) {
    std::string seen;
    for (const std::string& line : describe(path)) seen += line + "\n";
    _exit(write(lines[1], seen.data(), seen.size()) == ssize_t(seen.size()) ? 0 : 1);
  }
  close(lines[1]);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(reader, &status, WNOHANG) == 0) {
    if (lockAwaited(inode) || std::chrono::steady_clock::now() > deadline) {
      kill(reader, SIGKILL);
      waitpid(reader, &status, 0);
      close(lines[0]);
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t got; (got = read(lines[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
  close(lines[0]);
  std::vector<std::string> described;
  for (size_t start = 0, end; (end = seen.find('\n', start)) != std::string::npos; start = end + 1)
    described.push_back(seen.substr(start, end - start));
  return described;
}

TEST_P(KilledFlush, AReaderSeesNoFlushHalfDone) {
  std::string path = file("pages.tif");
  writeFile(path, threePages());
  std::vector<std::string> before = describe(path);
  ASSERT_TRUE(edit(path));
  std::vector<std::string> after = describe(path);
  int waited = 0;
  int stop = 1;
  for (bool finished = false; !finished; ++stop) {
    SCOPED_TRACE(testing::Message() << "read at system call stop " << stop);
    writeFile(path, threePages());
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    finished = editStoppedAt(path, stop, [&] {
      std::vector<std::string> seen = readWhileStopped(path, status.st_ino);
      waited += seen.empty();
      EXPECT_TRUE(seen.empty() || seen == before || seen == after) << testing::PrintToString(seen);
    });
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(waited, 0) << "no reader came while the flush held the file";
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledFlush, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& bigTIFF) {
                           return bigTIFF.param ? "BigTIFF" : "Classic";
                         });

}  // namespace
}  // namespace vexo::test
